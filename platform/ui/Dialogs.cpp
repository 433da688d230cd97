/*
 * Shows message boxes. MessageBox and MessageDlg turn their flags into a TDialogRequest holding
 * the text, caption, icon and button captions, and keep a parallel list of result codes.
 * AskBackend lets the backend answer first. Only when it gives no answer does RunDialogForm build
 * a modal form with a TDialogIcon, a label and one speed button per caption. Either path yields
 * the chosen button's index, which the caller clamps into its list and maps to a result code.
 */
#include "platform/ui/Dialogs.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/graphics/Canvas.h"
#include "platform/ui/Backend.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

namespace platform {

namespace {

using TIcon = TDialogRequest::TIcon;

// The box's icon: a disc with a sign, drawn row by row.
class TDialogIcon : public TGraphicControl {
public:
  // Paint draws in a fixed 32 by 32 square, so the bounds match it.
  TDialogIcon(TComponent* owner, TIcon icon) : TGraphicControl(owner), icon_(icon) { SetBounds(0, 0, 32, 32); }

protected:
  void Paint() override {
    TCanvas& canvas = Canvas();
    // Error and Warning each get their own disc colour; Information and Question share the third.
    TColor disc = icon_ == TIcon::Error ? RGB(0xD0, 0x20, 0x20)
                  : icon_ == TIcon::Warning ? RGB(0xF0, 0xC0, 0x00)
                                            : RGB(0x20, 0x50, 0xC0);
    canvas.Brush().SetStyle(TBrushStyle::bsSolid);
    canvas.Brush().SetColor(disc);
    for (int y = 0; y < 32; ++y) {
      // Each row fills the chord of a radius-16 circle centred at (16,16), measured at the row's
      // middle. For y=0, dy=-15.5 and sqrt(15.75)+0.5 truncates to 4, so pixels 12..20 are filled.
      // For y=15 the half-width is 16 and the whole row is filled.
      double dy = y + 0.5 - 16;
      int half = static_cast<int>(std::sqrt(std::max(0.0, 16.0 * 16.0 - dy * dy)) + 0.5);
      if (half > 0) canvas.FillRect(Rect(16 - half, y, 16 + half, y + 1));
    }
    // With a clear brush, the sign is drawn without a background box over the disc.
    canvas.Brush().SetStyle(TBrushStyle::bsClear);
    canvas.Font().SetName("Arial");
    canvas.Font().SetHeight(-22);
    canvas.Font().SetColor(icon_ == TIcon::Warning ? clBlack : clWhite);
    const char* sign = icon_ == TIcon::Error ? "X" : icon_ == TIcon::Warning ? "!" : icon_ == TIcon::Question ? "?" : "i";
    // Centres the sign from its measured extent, using integer division.
    canvas.TextOut((32 - canvas.TextWidth(sign)) / 2, (32 - canvas.TextHeight(sign)) / 2, sign);
  }

private:
  TIcon icon_;
};

// A modal form with the icon, the text and a row of buttons.
int RunDialogForm(const TDialogRequest& request) {
  // The form lives on this stack frame for the whole modal run, and every control is given it as
  // owner and parent.
  TForm form(nullptr);
  form.SetBorderStyle(TFormBorderStyle::bsDialog);
  form.SetPosition(TPosition::poScreenCenter);
  form.SetFormStyle(TFormStyle::fsStayOnTop);
  form.SetCaption(request.Caption);
  form.SetColor(clBtnFace);
  constexpr int margin = 12, buttonWidth = 75, buttonHeight = 25, gap = 8;
  int textLeft = margin;
  TDialogIcon* icon = nullptr;
  // With an icon, the text starts past it and a second margin: 12+32+12 = 56.
  if (request.Icon != TIcon::None) {
    icon = new TDialogIcon(&form, request.Icon);
    icon->SetBounds(margin, margin, 32, 32);
    icon->SetParent(&form);
    textLeft = margin + 32 + margin;
  }
  auto* label = new TLabel(&form);
  label->SetShowAccelChar(false);
  label->Font().SetName("MS Sans Serif");
  label->Font().SetHeight(-11);
  label->SetLeft(textLeft);
  label->SetTop(margin);
  label->SetCaption(request.Text);
  label->SetParent(&form);
  int buttons = static_cast<int>(request.Buttons.size());
  // Example: three buttons give 3*75 + 2*8 = 241. With no buttons the max keeps the gap term at 0.
  int rowWidth = buttons * buttonWidth + std::max(0, buttons - 1) * gap;
  // The form is as wide as the label plus a right margin or the button row plus both margins,
  // whichever is wider. The next line raises that to at least 160.
  int contentWidth = std::max(label->Left() + label->Width() + margin, rowWidth + 2 * margin);
  // Buttons sit one margin below whichever is lower, the label or the icon.
  int contentTop = std::max(label->Top() + label->Height(), icon ? margin + 32 : 0) + margin;
  form.SetBounds(0, 0, std::max(contentWidth, 160), contentTop + buttonHeight + margin);
  // -1 means no button was pressed.
  int result = -1;
  // Centres the row. A 265-wide form with a 241-wide row gives x=12.
  int x = (form.Width() - rowWidth) / 2;
  for (int i = 0; i < buttons; ++i) {
    auto* button = new TSpeedButton(&form);
    button->SetCaption(request.Buttons[static_cast<size_t>(i)]);
    button->Font().SetName("MS Sans Serif");
    button->Font().SetHeight(-11);
    button->SetBounds(x + i * (buttonWidth + gap), contentTop, buttonWidth, buttonHeight);
    // The form and result are captured by reference. This is valid because ShowModal returns
    // before either goes out of scope. Any modal result ends ShowModal's loop.
    button->OnClick = [&form, &result, i](TObject*) {
      result = i;
      form.SetModalResult(mrOk);
    };
    button->SetParent(&form);
  }
  // Enter answers with the first button, Escape with the last.
  form.OnKeyDown = [&form, &result, buttons](TObject*, uint16_t& key) {
    if (key == VK_RETURN || key == VK_ESCAPE) {
      // With no buttons both keys give -1, and the callers clamp it.
      result = key == VK_RETURN ? 0 : buttons - 1;
      form.SetModalResult(mrOk);
    }
  };
  // Laid out at 96 dpi like every form; the desktop's scale applies.
  form.ScaleBy(ScreenScaleQuarters(), 4);
  form.ShowModal();
  // Closing the box another way answers like its last button (Cancel/No/OK).
  return result >= 0 ? result : buttons - 1;
}

int AskBackend(const TDialogRequest& request) {
  std::optional<int> answer = Backend().AnswerDialog(request);
  // When the backend gives an answer, no form is built.
  return answer ? *answer : RunDialogForm(request);
}

// Without an Application the caption is empty.
std::string Title() { return Application ? Application->Title() : std::string(); }

}  // namespace

int MessageBox(HWND, const char* text, const char* caption, unsigned type) {
  TDialogRequest request;
  // A null text becomes empty and a null caption becomes "Error".
  request.Text = text ? text : "";
  request.Caption = caption ? caption : "Error";
  // Only the icon bits are tested. Other icon values leave the request's Icon untouched.
  switch (type & 0xF0) {
    case MB_ICONERROR: request.Icon = TIcon::Error; break;
    case MB_ICONQUESTION: request.Icon = TIcon::Question; break;
    case MB_ICONWARNING: request.Icon = TIcon::Warning; break;
    case MB_ICONINFORMATION: request.Icon = TIcon::Information; break;
    default: break;
  }
  std::vector<int> ids;
  // Any button code other than the three listed gives a single OK.
  switch (type & 0x0F) {
    case MB_OKCANCEL: request.Buttons = {"OK", "Cancel"}; ids = {IDOK, IDCANCEL}; break;
    case MB_YESNOCANCEL: request.Buttons = {"Yes", "No", "Cancel"}; ids = {IDYES, IDNO, IDCANCEL}; break;
    case MB_YESNO: request.Buttons = {"Yes", "No"}; ids = {IDYES, IDNO}; break;
    default: request.Buttons = {"OK"}; ids = {IDOK}; break;
  }
  int index = AskBackend(request);
  // The clamp keeps an out-of-range index from the backend inside the list: index 5 with two ids
  // gives ids[1].
  return ids.at(static_cast<size_t>(std::clamp(index, 0, static_cast<int>(ids.size()) - 1)));
}

int MessageDlg(const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons, int) {
  TDialogRequest request;
  request.Text = msg;
  // mtCustom uses the application title and no icon.
  switch (type) {
    case TMsgDlgType::mtWarning: request.Caption = "Warning"; request.Icon = TIcon::Warning; break;
    case TMsgDlgType::mtError: request.Caption = "Error"; request.Icon = TIcon::Error; break;
    case TMsgDlgType::mtInformation: request.Caption = "Information"; request.Icon = TIcon::Information; break;
    case TMsgDlgType::mtConfirmation: request.Caption = "Confirm"; request.Icon = TIcon::Question; break;
    case TMsgDlgType::mtCustom: request.Caption = Title(); break;
  }
  struct TChoice {
    TMsgDlgButtons Flag;
    const char* Caption;
    int Result;
  };
  // The table fixes the button order as Yes, No, OK, Cancel. Enter therefore picks the first
  // present and Escape the last, which is Cancel whenever it is included.
  static const TChoice choices[] = {
      {mbYes, "Yes", mrYes}, {mbNo, "No", mrNo}, {mbOK, "OK", mrOk}, {mbCancel, "Cancel", mrCancel}};
  std::vector<int> results;
  for (const auto& c : choices) {
    if (buttons & c.Flag) {
      request.Buttons.push_back(c.Caption);
      results.push_back(c.Result);
    }
  }
  // When no flag is recognised, a single OK button is used.
  if (results.empty()) {
    request.Buttons = {"OK"};
    results = {mrOk};
  }
  int index = AskBackend(request);
  return results.at(static_cast<size_t>(std::clamp(index, 0, static_cast<int>(results.size()) - 1)));
}

void ShowMessage(const std::string& msg) { MessageDlg(msg, TMsgDlgType::mtCustom, mbOK, 0); }

}  // namespace platform
