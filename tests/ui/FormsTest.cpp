/*
 * Tests the form and application classes against a headless backend that records instead of
 * displaying. Each test builds forms, shows or paints them, then reads what the backend kept: a
 * window's state, the message dialogs it logged, or pixels in back buffers and saved bitmaps. The
 * fixture supplies headless_, app_ and Pump, and painting waits until Pump runs the loop.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/graphics/Bitmap.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/Dialogs.h"
#include "tests/ui/UiTestSupport.h"

using namespace platform;

namespace {

class FormsTest : public uitest::HeadlessTest {};

TEST_F(FormsTest, FirstShowCentresOnTheScreenOrKeepsToItsEdges) {
  struct TCase {
    int ScreenWidth, ScreenHeight, Width, Height, Left, Top;
  };
  // Left is (ScreenWidth - Width) / 2 rounded down, Top likewise, never below 0: (1024 - 514) / 2
  // = 255, (768 - 354) / 2 = 207, (1024 - 515) / 2 = 254.5 gives 254, and 400 - 514 is negative,
  // so 0.
  const TCase cases[] = {
      {1024, 768, 514, 354, 255, 207},
      {1024, 768, 515, 355, 254, 206},  // the half pixel is dropped
      {400, 768, 514, 354, 0, 207},    // wider than the screen: left edge
      {1024, 300, 514, 354, 255, 0},   // higher than the screen: top edge
  };
  for (const auto& c : cases) {
    TScreenSettings screen;
    screen.Width = c.ScreenWidth;
    screen.Height = c.ScreenHeight;
    SetScreenSettings(screen);
    TForm form(nullptr);
    form.SetPosition(TPosition::poScreenCenter);
    form.SetClientWidth(c.Width);
    form.SetClientHeight(c.Height);
    form.Show();
    auto* state = headless_->WindowState(form.BackendWindow());
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->Left, c.Left) << c.ScreenWidth << " " << c.Width;
    EXPECT_EQ(state->Top, c.Top) << c.ScreenHeight << " " << c.Height;
    EXPECT_EQ(state->Width, c.Width);
    EXPECT_EQ(state->Height, c.Height);
    // Only the first show places the form.
    form.Hide();
    form.SetLeft(3);
    form.Show();
    EXPECT_EQ(state->Left, 3);
  }
}

// Styles set before the first Show reach the backend window; a form style or client height changed
// afterwards reaches it at once, and the back buffer follows the new height.
TEST_F(FormsTest, BorderAndStayOnTopFollowTheFormAtRunTime) {
  TForm form(nullptr);
  form.SetBorderStyle(TFormBorderStyle::bsNone);
  form.SetFormStyle(TFormStyle::fsStayOnTop);
  form.SetCaption("Install");
  form.Show();
  auto* state = headless_->WindowState(form.BackendWindow());
  EXPECT_FALSE(state->Decorated);
  EXPECT_TRUE(state->StayOnTop);
  EXPECT_TRUE(state->Visible);
  EXPECT_EQ(state->Caption, "Install");
  EXPECT_EQ(state->ClassName, "TForm");
  form.SetFormStyle(TFormStyle::fsNormal);
  EXPECT_FALSE(state->StayOnTop);
  form.SetClientHeight(395);
  EXPECT_EQ(state->Height, 395);
  EXPECT_EQ(form.BackBuffer().Height(), 395);
}

// A dialog belongs to the shown main window, or to the application's
// owner window before there is one.
TEST_F(FormsTest, DialogsBelongToTheShownMainWindowOrToTheApplication) {
  TForm* main = nullptr;
  // CreateForm makes main the application's main form, but a dialog is given to it only once it is
  // shown.
  app_->CreateForm(main);
  for (bool mainShown : {false, true}) {
    SCOPED_TRACE(mainShown ? "main window shown" : "before the main window");
    if (mainShown) main->Show();
    TForm box(nullptr);
    box.SetBorderStyle(TFormBorderStyle::bsDialog);
    box.Show();
    auto* state = headless_->WindowState(box.BackendWindow());
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->Dialog);
    EXPECT_EQ(state->TransientFor, mainShown ? main->BackendWindow()->NativeHandle() : headless_->OwnerNative());
  }
  EXPECT_FALSE(headless_->WindowState(main->BackendWindow())->Dialog);
}

// The desktop names a borderless main window after the application: its
// caption is never seen. Other windows show their caption.
TEST_F(FormsTest, ABorderlessMainWindowIsNamedAfterTheApplication) {
  // The backend caption follows the application title even when the title changes later, while
  // Caption() keeps the form's text; with a single border again, the next Show brings that text
  // back.
  app_->SetTitle("Pellisto");
  TForm* main = nullptr;
  app_->CreateForm(main);
  main->SetBorderStyle(TFormBorderStyle::bsNone);
  main->SetCaption("Install");
  TForm other(nullptr);
  other.SetBorderStyle(TFormBorderStyle::bsNone);
  other.SetCaption("Other");
  main->Show();
  other.Show();
  EXPECT_EQ(main->Caption(), "Install");
  EXPECT_EQ(headless_->WindowState(main->BackendWindow())->Caption, "Pellisto");
  EXPECT_EQ(headless_->WindowState(other.BackendWindow())->Caption, "Other");
  app_->SetTitle("Renamed");
  EXPECT_EQ(headless_->WindowState(main->BackendWindow())->Caption, "Renamed");
  main->SetBorderStyle(TFormBorderStyle::bsSingle);
  main->Show();
  EXPECT_EQ(headless_->WindowState(main->BackendWindow())->Caption, "Install");
}

// Pixel (10, 10) lies in neither invalidated rectangle but inside their bounding box, and it still
// turns red with a single present, so the one repaint covers at least that box. The count starts
// after the first Pump, leaving out the initial show's present.
TEST_F(FormsTest, InvalidationsAreGatheredIntoOneRepaint) {
  TForm form(nullptr);
  form.SetColor(clBlack);
  form.Show();
  Pump();
  auto* state = headless_->WindowState(form.BackendWindow());
  int before = state->Presents;
  EXPECT_EQ(Pixel(form, 10, 10), clBlack);
  form.SetColor(clRed);
  form.InvalidateRect(Rect(0, 0, 5, 5));
  form.InvalidateRect(Rect(100, 100, 120, 120));
  EXPECT_EQ(Pixel(form, 10, 10), clBlack);  // nothing painted before the loop runs
  Pump();
  EXPECT_EQ(state->Presents, before + 1);
  EXPECT_EQ(Pixel(form, 10, 10), clRed);
}

// OnCreate copies the static Global into SeenByCreate as it runs, showing whether CreateForm had
// already stored the new form in the reference it was given; with Fail set it throws
// EInvalidGraphic carrying FailMessage. The statics are shared, so tests set Fail before each
// CreateForm.
class TCreatedForm : public TForm {
public:
  explicit TCreatedForm(TComponent* owner) : TForm(owner) {
    OnCreate = [this](TObject*) {
      SeenByCreate = Global;
      if (Fail) throw EInvalidGraphic(FailMessage);
    };
  }
  static TCreatedForm* Global;
  static bool Fail;
  static std::string FailMessage;
  TCreatedForm* SeenByCreate = nullptr;
};
TCreatedForm* TCreatedForm::Global = nullptr;
bool TCreatedForm::Fail = false;
std::string TCreatedForm::FailMessage;

TEST_F(FormsTest, CreateFormSetsTheReferenceFirstAndShowsCreationErrors) {
  app_->SetTitle("Pellisto");
  TCreatedForm::Fail = false;
  app_->CreateForm(TCreatedForm::Global);
  EXPECT_EQ(TCreatedForm::Global->SeenByCreate, TCreatedForm::Global);
  EXPECT_EQ(app_->MainForm(), TCreatedForm::Global);
  EXPECT_TRUE(headless_->Dialogs().empty());

  struct TCase {
    std::string Message, Shown;
  };
  // A full stop is added in the second and third cases, but not after ')' or an existing '.', and
  // an empty message stays empty; the dialog's caption is the application title.
  const TCase cases[] = {
      {"Unknown picture file extension (.jpg)", "Unknown picture file extension (.jpg)"},
      {"Image is not a valid GIF", "Image is not a valid GIF."},
      {"Version 9", "Version 9."},
      {"Done.", "Done."},
      {"", ""},
  };
  for (const auto& c : cases) {
    headless_->ClearDialogs();
    TCreatedForm::Fail = true;
    TCreatedForm::FailMessage = c.Message;
    TCreatedForm* second = nullptr;
    app_->CreateForm(second);
    ASSERT_NE(second, nullptr);  // the form stays
    ASSERT_EQ(headless_->Dialogs().size(), 1u);
    const TDialogRequest& box = headless_->Dialogs()[0];
    EXPECT_EQ(box.Caption, "Pellisto");
    EXPECT_EQ(box.Text, c.Shown);
    EXPECT_EQ(box.Icon, TDialogRequest::TIcon::Error);
    EXPECT_EQ(box.Buttons, std::vector<std::string>{"OK"});
  }
  EXPECT_EQ(app_->MainForm(), TCreatedForm::Global);
}

TEST_F(FormsTest, DefaultTitleAndOwnerWindow) {
  struct TCase {
    const char* Path;
    const char* Title;
  };
  // With these paths the title is the file name up to its first dot, capitalised (PELLISTO.EXE
  // gives Pellisto, MyApp.Tool.bin gives Myapp), while a name without a dot is kept as it is.
  const TCase cases[] = {{"/media/cd/PELLISTO.EXE", "Pellisto"},
                         {"/opt/x/pellisto", "pellisto"},
                         {"/opt/x/MyApp.Tool.bin", "Myapp"}};
  for (const auto& c : cases) {
    SetProgramPath(c.Path);
    TApplication app;
    EXPECT_EQ(app.Title(), c.Title);
  }
  SetProgramPath("");
  app_ = std::make_unique<TApplication>();
  app_->SetTitle("Pellisto");
  // The application's owner window is found by class and title; unlike the class, the title must
  // match in case.
  HWND owner = headless_->FindWindow("TApplication", "Pellisto");
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(headless_->FindWindow("tapplication", "Pellisto"), owner);  // class names ignore case
  EXPECT_EQ(headless_->FindWindow("TApplication", "pellisto"), nullptr);
}

// Here the backend answers each dialog with its first button, Yes and OK, and records caption,
// text, icon and buttons; ShowMessage uses the application title as caption and keeps the \r
// breaks verbatim, and the confirmation dialog gets the caption Confirm.
TEST_F(FormsTest, MessageDialogsAreRecordedWithTheirLooks) {
  app_->SetTitle("Pellisto");
  ShowMessage("Max is 9 buttons.\rline two\rhost");
  EXPECT_EQ(MessageDlg("Sure?", TMsgDlgType::mtConfirmation, mbYes | mbNo), mrYes);
  EXPECT_EQ(MessageBox(nullptr, "Gone", "Caption", MB_OKCANCEL | MB_ICONWARNING), IDOK);
  ASSERT_EQ(headless_->Dialogs().size(), 3u);
  const auto& d = headless_->Dialogs();
  EXPECT_EQ(d[0], (TDialogRequest{"Pellisto", "Max is 9 buttons.\rline two\rhost", TDialogRequest::TIcon::None, {"OK"}}));
  EXPECT_EQ(d[1].Caption, "Confirm");
  EXPECT_EQ(d[1].Icon, TDialogRequest::TIcon::Question);
  EXPECT_EQ(d[2], (TDialogRequest{"Caption", "Gone", TDialogRequest::TIcon::Warning, {"OK", "Cancel"}}));
}

// The button spans x 10 to 60 and y 10 to 30, so a click at (20, 15) lands on it and closes the
// form.
class TClosingForm : public TForm {
public:
  explicit TClosingForm(TComponent* owner) : TForm(owner) {
    auto* button = new TSpeedButton(this);
    button->SetBounds(10, 10, 50, 20);
    button->OnClick = [this](TObject*) { Close(); };
    button->SetParent(this);
  }
};

TEST_F(FormsTest, ClosingTheMainFormEndsTheLoop) {
  for (bool byWindowManager : {false, true}) {
    // A fresh application each pass, so the first pass's termination cannot make Run return at
    // once in the second.
    app_ = std::make_unique<TApplication>();
    TClosingForm* form = nullptr;
    app_->CreateForm(form);
    form->Show();
    Pump();
    if (byWindowManager) HeadlessCloseRequest(*form);
    else HeadlessClick(*form, 20, 15);
    app_->Run();  // returns once the close was handled
    EXPECT_TRUE(app_->Terminated());
  }
}

// The bitmap shows the form's colour at (0, 0) and OnPaint's red fill at (7, 7), inside Rect(5, 5,
// 10, 10).
TEST_F(FormsTest, RendersToABitmapFileWithoutADisplay) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 40, 30);
  form.SetColor(RGB(10, 20, 30));
  form.OnPaint = [&form](TObject*) {
    form.Canvas().Brush().SetColor(clRed);
    form.Canvas().FillRect(Rect(5, 5, 10, 10));
  };
  std::string file = testing::TempDir() + "/form.bmp";
  form.SaveToBitmapFile(file);
  TBitmap back;
  back.LoadFromFile(file);
  EXPECT_EQ(back.Width(), 40);
  EXPECT_EQ(back.Height(), 30);
  EXPECT_EQ(back.Canvas().Pixel(0, 0), RGB(10, 20, 30));
  EXPECT_EQ(back.Canvas().Pixel(7, 7), clRed);
  std::remove(file.c_str());
}

}  // namespace

namespace {

// A device context got from the form's handle draws into the same back buffer that the form's
// canvas reads.
TEST_F(FormsTest, AWindowDCDrawsOnTheFormsBackBuffer) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 40, 30);
  form.PaintAll();
  HDC dc = GetDC(form.Handle());
  ASSERT_NE(dc, nullptr);
  SetPixel(dc, 3, 4, clRed);
  ReleaseDC(form.Handle(), dc);
  EXPECT_EQ(form.Canvas().Pixel(3, 4), clRed);
}

}  // namespace

namespace {

TEST_F(FormsTest, ShowModalRunsUntilAResultIsSet) {
  TForm dialog(nullptr);
  auto* ok = new TSpeedButton(&dialog);
  ok->SetBounds(10, 10, 40, 20);
  ok->OnClick = [&dialog](TObject*) { dialog.SetModalResult(mrOk); };
  ok->SetParent(&dialog);
  // Queued before ShowModal and handled inside its loop: the button spans (10, 10) to (50, 30), so
  // (20, 20) hits it and sets mrOk, which ends the loop and hides the dialog.
  HeadlessClick(dialog, 20, 20);
  EXPECT_EQ(dialog.ShowModal(), mrOk);
  EXPECT_FALSE(dialog.FormVisible());
  // Closing it answers Cancel; a quit ends it and stays for the outer loop.
  HeadlessCloseRequest(dialog);
  EXPECT_EQ(dialog.ShowModal(), mrCancel);
  PostQuitMessage(0);
  EXPECT_EQ(dialog.ShowModal(), mrCancel);
  Pump();
  EXPECT_TRUE(app_->Terminated());
}

}  // namespace
