/*
 * Forms paint themselves and their graphic controls into a 32-bit back-buffer bitmap and copy
 * dirty areas to a backend window. A window message queue drives painting, mouse input, keys and
 * closing. InvalidateRect accumulates one dirty rectangle and posts a single WM_PAINT. WndProc
 * then calls UpdateForm, which repaints that area into the buffer and presents it. Handles are
 * kept in a map so a DC obtained for a form's window draws into its buffer. TApplication runs the
 * main message loop until a quit message arrives, while ShowModal runs a nested loop until a modal
 * result is set; exceptions from handlers reach an error box.
 */
#include "platform/ui/Forms.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Gdi.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Clipbrd.h"
#include "platform/ui/Dialogs.h"

namespace platform {

// Set by the TApplication constructor and cleared by its destructor.
TApplication* Application = nullptr;

namespace {

// Posted by Close for caFree. WndProc deletes the form only when this arrives, after the handler
// that closed it has returned.
constexpr UINT CM_RELEASE = 0xB021;

// A window's DC (GetDC) draws on its form's back buffer.
std::map<HWND, TForm*>& FormsByHandle() {
  // A function-local static, so the map exists on first use whatever the order of static
  // initialisation.
  static std::map<HWND, TForm*> forms;
  return forms;
}

void RegisterForm(HWND handle, TForm* form) {
  // The surface provider is installed once, at the first registration. It returns null for handles
  // not in the map.
  static bool installed = false;
  if (!installed) {
    installed = true;
    SetWindowSurfaceProvider([](HWND window) -> HBITMAP {
      auto it = FormsByHandle().find(window);
      return it == FormsByHandle().end() ? nullptr : it->second->BackBuffer().Handle();
    });
  }
  // A null form removes the handle.
  if (form) FormsByHandle()[handle] = form;
  else FormsByHandle().erase(handle);
}

// Signed 16-bit halves make positions left of or above the window negative: 0xFFFF becomes -1.
int16_t LowWord(LPARAM l) { return static_cast<int16_t>(l & 0xFFFF); }
int16_t HighWord(LPARAM l) { return static_cast<int16_t>((l >> 16) & 0xFFFF); }

}  // namespace

// ---- TForm ----

TForm::TForm(TComponent* owner) : TWinControl(owner), backBuffer_(std::make_unique<TBitmap>()) {
  // Present reads rows as uint32_t and copies 4 bytes per pixel, so the buffer must stay 32-bit.
  backBuffer_->SetPixelFormat(TPixelFormat::pf32bit);
  handle_ = AllocateHWnd([this](UINT message, WPARAM w, LPARAM l) { return WndProc(message, w, l); });
  // Registered at once, so drawing through the handle reaches this form's buffer.
  RegisterForm(handle_, this);
  SetColor(clBtnFace);
  SetBounds(0, 0, 320, 240);
}

TForm::~TForm() {
  if (OnDestroy) {
    try {
      OnDestroy(this);
    } catch (...) {
      // A destructor cannot report; the error box would need this form.
    }
  }
  // The backend drops its main window before that window is released.
  if (Application && Application->MainForm() == this && HasBackend()) Backend().SetMainWindow(nullptr);
  window_.reset();
  RegisterForm(handle_, nullptr);
  DeallocateHWnd(handle_);
}

TCanvas& TForm::Canvas() { return backBuffer_->Canvas(); }

void TForm::SetBorderStyle(TFormBorderStyle value) {
  borderStyle_ = value;
  // A live window changes at once. Before EnsureWindow, Show applies the stored value.
  if (window_) window_->SetDecorated(value != TFormBorderStyle::bsNone);
}

void TForm::SetFormStyle(TFormStyle value) {
  formStyle_ = value;
  if (window_) window_->SetStayOnTop(value == TFormStyle::fsStayOnTop);
}

void TForm::SetBounds(int left, int top, int width, int height) {
  // No display takes a window side beyond 32767 pixels.
  width = std::clamp(width, 0, 32767);
  height = std::clamp(height, 0, 32767);
  TWinControl::SetBounds(left, top, width, height);
}

void TForm::BoundsChanged() {
  // The buffer is resized before the base class and window see the new size, and the whole form is
  // then repainted.
  if (backBuffer_->Width() != Width() || backBuffer_->Height() != Height()) {
    backBuffer_->SetSize(Width(), Height());
  }
  TWinControl::BoundsChanged();
  if (window_) window_->SetBounds(Left(), Top(), Width(), Height());
  InvalidateForm();
}

std::string TForm::WindowName() const {
  // A main window without a title bar never shows its caption: the
  // taskbar and the window switcher name it after the application.
  if (borderStyle_ == TFormBorderStyle::bsNone && Application && Application->MainForm() == this)
    return Application->Title();
  return Caption();
}

void TForm::UpdateWindowName() {
  if (window_) window_->SetCaption(WindowName());
}

void TForm::CaptionChanged() { UpdateWindowName(); }

void TForm::EnsureWindow() {
  if (window_) return;
  // The backend window is created lazily, on the first Show.
  window_ = Backend().CreateWindow(*this, ClassName());
  window_->SetCaption(WindowName());
  window_->SetBounds(Left(), Top(), Width(), Height());
}

void TForm::DoCreate() {
  try {
    if (OnCreate) OnCreate(this);
  } catch (...) {
    // OnCreate errors go to the application's handler; with no application they propagate.
    if (Application) Application->HandleException(std::current_exception());
    else throw;
  }
}

void TForm::Show() {
  EnsureWindow();
  // Placement happens only on the first Show, so later shows keep the position. A 320-wide form on
  // a 1920-wide screen gets left 800.
  if (!placed_) {
    placed_ = true;
    if (position_ == TPosition::poScreenCenter) {
      int screenWidth = 0, screenHeight = 0;
      Backend().ScreenSize(screenWidth, screenHeight);
      // A form larger than the screen keeps to its top or left edge.
      SetBounds(std::max(0, (screenWidth - Width()) / 2), std::max(0, (screenHeight - Height()) / 2), Width(),
                Height());
    }
  }
  // Every Show pushes all stored state, since setters called before the window existed only stored
  // their values.
  window_->SetBounds(Left(), Top(), Width(), Height());
  window_->SetDecorated(borderStyle_ != TFormBorderStyle::bsNone);
  window_->SetStayOnTop(formStyle_ == TFormStyle::fsStayOnTop);
  window_->SetCaption(WindowName());
  // Dialog forms are tied to the visible main form's window.
  if (borderStyle_ == TFormBorderStyle::bsDialog) window_->SetTransientFor(DialogOwner());
  if (Application && Application->MainForm() == this) Backend().SetMainWindow(window_.get());
  bool first = !shown_;
  shown_ = true;
  InvalidateForm();
  window_->Show();
  // OnShow fires only the first time.
  if (first && OnShow) OnShow(this);
}

TBackendWindow* TForm::DialogOwner() const {
  TForm* main = Application ? Application->MainForm() : nullptr;
  // Null: the application's owner window, while no main window shows.
  return main && main != this && main->FormVisible() ? main->BackendWindow() : nullptr;
}

void TForm::Hide() {
  if (!shown_) return;
  shown_ = false;
  if (window_) window_->Hide();
}

void TForm::Close() {
  // caHide is the default. OnClose may change it, and caNone cancels the close.
  TCloseAction action = TCloseAction::caHide;
  if (OnClose) OnClose(this, action);
  if (action == TCloseAction::caNone) return;
  // During ShowModal, closing only sets mrCancel (unless a result is already set). The modal loop
  // then ends and hides the form.
  if (inModal_) {
    if (modalResult_ == mrNone) modalResult_ = mrCancel;
    return;
  }
  // Closing the main form ends the application whatever the action.
  if (Application && Application->MainForm() == this) {
    Application->Terminate();
    return;
  }
  switch (action) {
    case TCloseAction::caMinimize:
      if (window_) window_->Minimize();
      break;
    case TCloseAction::caFree:
      Hide();
      // Deletion is deferred through the queue, so the form is not deleted while its own handler
      // is still running.
      PostMessage(handle_, CM_RELEASE, 0, 0);
      break;
    default:
      Hide();
      break;
  }
}

TModalResult TForm::ShowModal() {
  inModal_ = true;
  modalResult_ = mrNone;
  Show();
  while (modalResult_ == mrNone) {
    MSG msg;
    // GetMessage returns false on WM_QUIT. The quit is posted again so TApplication's loop also
    // ends, with the same exit code.
    if (!GetMessage(msg, nullptr, 0, 0)) {
      // The program ends: leave the quit for the outer loop too.
      PostQuitMessage(static_cast<int>(msg.wParam));
      modalResult_ = mrCancel;
      break;
    }
    TranslateMessage(msg);
    try {
      // A handler's exception is reported and the modal loop keeps running; it is rethrown only
      // when there is no application.
      DispatchMessage(msg);
    } catch (...) {
      if (!Application) throw;
      Application->HandleException(std::current_exception());
    }
  }
  inModal_ = false;
  Hide();
  return modalResult_;
}

void TForm::InvalidateRect(const TRect& r) {
  TRect clipped;
  // Areas outside the client are dropped. The rest joins one bounding rectangle, and paintPosted_
  // keeps it to one WM_PAINT in the queue.
  if (!IntersectRect(clipped, r, ClientRect())) return;
  UnionRect(invalid_, invalid_, clipped);
  if (!paintPosted_) {
    paintPosted_ = true;
    PostMessage(handle_, WM_PAINT, 0, 0);
  }
}

void TForm::UpdateForm() {
  if (invalid_.IsEmpty()) return;
  // The area is cleared before painting, so invalidations made during the paint collect anew.
  TRect r = invalid_;
  invalid_ = {};
  PaintRect(r);
  Present(r);
}

void TForm::Paint() {
  TCanvas& canvas = Canvas();
  canvas.Brush().SetStyle(TBrushStyle::bsSolid);
  canvas.Brush().SetColor(Color());
  // painting_ is set by PaintRect, so only the dirty area is filled.
  canvas.FillRect(painting_);
  if (OnPaint) {
    HDC dc = canvas.Handle();
    int saved = SaveDC(dc);
    // OnPaint is clipped to the dirty area. The DC is restored on both the normal and the throwing
    // path, so the clip does not persist.
    IntersectClipRect(dc, painting_.Left, painting_.Top, painting_.Right, painting_.Bottom);
    try {
      OnPaint(this);
    } catch (...) {
      RestoreDC(dc, saved);
      throw;
    }
    RestoreDC(dc, saved);
  }
}

void TForm::PaintRect(const TRect& r) {
  if (!IntersectRect(painting_, r, ClientRect())) return;
  Paint();
  for (int i = 0; i < ControlCount(); ++i) {
    TControl* control = Controls(i);
    if (!control->Visible()) continue;
    // Only visible TGraphicControl children are painted into the buffer, in control order, so
    // later ones cover earlier ones.
    if (auto* graphic = dynamic_cast<TGraphicControl*>(control)) graphic->PaintOnto(*backBuffer_, painting_);
  }
}

void TForm::Present(const TRect& r) {
  // With no window or while hidden nothing is copied, though the dirty area is already cleared.
  // Show invalidates the whole form for this reason.
  if (!window_ || !shown_) return;
  int w = Width(), h = Height();
  if (w <= 0 || h <= 0) return;
  // Only rows inside r are copied, always at full width. Other rows keep their earlier contents,
  // and the stride equals the width.
  presentBuffer_.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int y = std::max(0, r.Top); y < std::min(h, r.Bottom); ++y) {
    const auto* row = static_cast<const uint32_t*>(backBuffer_->ScanLine(y));
    std::memcpy(presentBuffer_.data() + static_cast<size_t>(y) * w, row, static_cast<size_t>(w) * 4);
  }
  window_->Present(TPixelView{presentBuffer_.data(), w, h, w}, r.Left, r.Top, r.Right, r.Bottom);
}

// An area the backend reports is simply invalidated and painted through the queue.
void TForm::BackendExpose(int left, int top, int right, int bottom) { InvalidateRect(Rect(left, top, right, bottom)); }

void TForm::SaveToBitmapFile(const std::string& fileName) {
  PaintAll();
  TBitmap copy;
  copy.Assign(backBuffer_.get());
  // The copy is converted to 24-bit, so the back buffer stays 32-bit.
  copy.SetPixelFormat(TPixelFormat::pf24bit);
  copy.SaveToFile(fileName);
}

void TForm::ForgetControl(TControl* control) {
  // Clears pointers to a control that is going away, so hover and capture never refer to it.
  if (hover_ == control) hover_ = nullptr;
  if (captured_ == control) captured_ = nullptr;
}

void TForm::SetHover(TControl* control) {
  if (control == hover_) return;
  TControl* old = hover_;
  hover_ = control;
  // The old control gets MouseLeave before the new one gets MouseEnter.
  if (old) old->MouseLeave();
  if (hover_) hover_->MouseEnter();
  ShowCursor();
}

void TForm::ShowCursor() {
  if (!window_) return;
  // The hovered control's cursor wins unless it is crDefault; otherwise the form's own cursor is
  // used.
  window_->SetCursor(hover_ && hover_->Cursor() != crDefault ? hover_->Cursor() : Cursor());
}

void TForm::CursorChanged(TControl* control) {
  if (control == this || control == hover_) ShowCursor();
}

void TForm::MouseAt(UINT message, int x, int y) {
  TPoint p{x, y};
  // Moves and left-button messages map to mbLeft.
  TMouseButton button = message == WM_RBUTTONDOWN || message == WM_RBUTTONUP ? TMouseButton::mbRight
                        : message == WM_MBUTTONDOWN || message == WM_MBUTTONUP ? TMouseButton::mbMiddle
                                                                               : TMouseButton::mbLeft;
  switch (message) {
    case WM_MOUSEMOVE:
      SetHover(ControlAtPos(p));
      // A captured control receives moves even outside itself. Coordinates are made local: a
      // control at (10,20) with the mouse at (15,25) gets (5,5).
      if (TControl* c = captured_ ? captured_ : hover_) c->MouseMove(x - c->Left(), y - c->Top());
      else TControl::MouseMove(x, y);
      break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: {
      SetHover(ControlAtPos(p));
      TControl* c = hover_;
      // The control under the press is captured, or none when the press is on the form itself.
      captured_ = c;
      if (c) c->MouseDown(button, x - c->Left(), y - c->Top());
      else TControl::MouseDown(button, x, y);
      break;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      // The release goes to the captured control even when the pointer is elsewhere.
      TControl* c = captured_;
      captured_ = nullptr;
      if (!c) {
        TControl::MouseUp(button, x, y);
        break;
      }
      TPoint local{x - c->Left(), y - c->Top()};
      c->MouseUp(button, local.X, local.Y);
      // A click is a press and a release inside the same control.
      if (button == TMouseButton::mbLeft && c->ClientRect().Contains(local) && c->Parent() == this) c->Click();
      break;
    }
  }
}

LRESULT TForm::WndProc(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_PAINT:
      // The flag is cleared before painting, so invalidations made during UpdateForm post a new
      // WM_PAINT.
      paintPosted_ = false;
      UpdateForm();
      return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      MouseAt(message, LowWord(l), HighWord(l));
      return 0;
    case WM_MOUSELEAVE:
      // While a control holds capture, it stays hovered after the pointer leaves the window.
      if (!captured_) SetHover(nullptr);
      return 0;
    case WM_KEYDOWN:
      if (OnKeyDown) {
        uint16_t key = static_cast<uint16_t>(w);
        // keyShift_ is true only while OnKeyDown runs. Changes the handler makes to key are
        // discarded.
        keyShift_ = (l & KeyShiftFlag) != 0;
        OnKeyDown(this, key);
        keyShift_ = false;
      }
      return 0;
    case WM_CLOSE:
      Close();
      return 0;
    case CM_RELEASE:
      // Nothing touches the form after the delete.
      delete this;
      return 0;
    default:
      return 0;
  }
}

// ---- TApplication ----

namespace {

std::string DefaultTitle() {
  // The title is the program file name up to its first dot, with letters after the first lowered.
  // "MyProg.exe" gives "Myprog".
  std::string name = ExtractFileName(ProgramPath());
  size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  for (size_t i = 1; i < name.size(); ++i)
    if (name[i] >= 'A' && name[i] <= 'Z') name[i] = static_cast<char>(name[i] - 'A' + 'a');
  return name;
}

}  // namespace

TApplication::TApplication() : TComponent(nullptr), title_(DefaultTitle()) {
  Application = this;
  Clipboard();  // pictures reach the clipboard through the graphics layer
  if (HasBackend()) Backend().SetApplicationTitle(title_);
}

TApplication::~TApplication() {
  // Forms go first: they hold windows of the backend.
  while (ComponentCount() > 0) delete Components(ComponentCount() - 1);
  mainForm_ = nullptr;
  // The global is cleared only if it still points to this application.
  if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {
  // Unlike the constructor and setters, this does not check HasBackend.
  Backend().SetApplicationTitle(title_);
  if (!icon_.empty()) Backend().SetApplicationIcon(icon_);
}

void TApplication::SetTitle(const std::string& value) {
  title_ = value;
  if (HasBackend()) Backend().SetApplicationTitle(title_);
  // The main form's window name may be the title.
  if (mainForm_) mainForm_->UpdateWindowName();
}

void TApplication::SetIcon(std::vector<uint32_t> value) {
  icon_ = std::move(value);
  if (HasBackend()) Backend().SetApplicationIcon(icon_);
}

void TApplication::AddForm(TForm* form) {
  // OnCreate runs when the form is added, and the first form added becomes the main form.
  form->DoCreate();
  if (!mainForm_) mainForm_ = form;
}

void TApplication::Run() {
  // The loop runs until WM_QUIT sets terminated_.
  if (mainForm_) mainForm_->Show();
  while (!terminated_) HandleMessage();
}

bool TApplication::Dispatch(MSG& msg) {
  try {
    TranslateMessage(msg);
    DispatchMessage(msg);
  } catch (...) {
    HandleException(std::current_exception());
  }
  // Handler exceptions are reported, not propagated, and the result is always true.
  return true;
}

void TApplication::ProcessMessages() {
  MSG msg;
  while (PeekMessage(msg, nullptr, 0, 0, PM_REMOVE)) {
    // Here the WM_QUIT is taken from the queue directly, so the flag is set without going through
    // GetMessage.
    if (msg.message == WM_QUIT) {
      terminated_ = true;
      break;
    }
    Dispatch(msg);
  }
}

void TApplication::HandleMessage() {
  MSG msg;
  if (!GetMessage(msg, nullptr, 0, 0)) {
    terminated_ = true;
    return;
  }
  Dispatch(msg);
}

// Only posts the quit. Loops end when it is fetched.
void TApplication::Terminate() { PostQuitMessage(0); }

void TApplication::HandleException(std::exception_ptr error) {
  try {
    // Rethrowing sorts the error by type; EAbort shows nothing.
    std::rethrow_exception(error);
  } catch (const EAbort&) {
    // The silent exception.
  } catch (const std::exception& e) {
    ShowException(e);
  } catch (...) {
    ShowException(Exception("Unknown error"));
  }
}

void TApplication::ShowException(const std::exception& error) {
  // An Exception's Message is preferred to what().
  auto* own = dynamic_cast<const Exception*>(&error);
  std::string text = ExceptionMessageText(own ? own->Message : std::string(error.what()));
  MessageBox(text, nullptr, MB_OK | MB_ICONERROR);
}

int TApplication::MessageBox(const std::string& text, const char* caption, unsigned flags) {
  // Without a caption the box uses the application title.
  return platform::MessageBox(nullptr, text.c_str(), caption ? caption : title_.c_str(), flags);
}

std::string ExceptionMessageText(const std::string& message) {
  // Appends a period when the last byte is above '.', bytes over 127 included: "Disk full" becomes
  // "Disk full.". A text ending in '.', '!' or a space, or an empty text, is returned unchanged.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

}  // namespace platform
