/*
 * Keeps the state of windows and of a simulated desktop in memory instead of talking to a display.
 * Each form's THeadlessWindow records what the form asks for in a TWindowState, and the backend
 * keeps a list of these windows so tests can read them. Desktop entries live in one vector whose
 * end is the top of the z-order; the application's owner entry is added first, and window services
 * find entries by handle and log each call. The Headless* input helpers only post messages to a
 * form's handle, so nothing reaches the form until the message loop runs.
 */
#include "platform/ui/headless/HeadlessBackend.h"

#include <algorithm>

#include "platform/graphics/Gdi.h"
#include "platform/rtl/SysUtils.h"
#include "platform/threads/Messages.h"
#include "platform/ui/Forms.h"
#include "platform/ui/ShowCommands.h"

namespace platform {

// A form's window that only remembers its requests; pixels are never copied, and only the number
// of presents is counted.
class THeadlessWindow : public TBackendWindow {
public:
  // Registering in the backend's list is what lets WindowState and Windows find this window, and
  // its state, by pointer.
  THeadlessWindow(THeadlessBackend& backend, TWindowSink& sink, const std::string& className, uint64_t native)
      : backend_(backend), sink_(sink), native_(native) {
    state_.ClassName = className;
    backend_.windows_.push_back(this);
  }
  // Removes itself from the list, and clears the main window if it was this one, so the backend
  // never keeps a pointer to a destroyed window.
  ~THeadlessWindow() override {
    auto& list = backend_.windows_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (backend_.main_ == this) backend_.main_ = nullptr;
  }

  void SetCaption(const std::string& caption) override { state_.Caption = caption; }
  void SetBounds(int left, int top, int width, int height) override {
    state_.Left = left;
    state_.Top = top;
    state_.Width = width;
    state_.Height = height;
  }
  void SetDecorated(bool decorated) override { state_.Decorated = decorated; }
  void SetStayOnTop(bool stayOnTop) override { state_.StayOnTop = stayOnTop; }
  // Without an owner the dialog belongs to the application's hidden owner entry, so TransientFor
  // is never zero after this call.
  void SetTransientFor(TBackendWindow* owner) override {
    state_.Dialog = true;
    state_.TransientFor = owner ? owner->NativeHandle() : backend_.ownerNative_;
  }
  // First is true only when the window was hidden, so showing a window that is already visible
  // asks for no repaint. A show after Hide asks for the whole window again.
  void Show() override {
    bool first = !state_.Visible;
    state_.Visible = true;
    state_.Iconic = false;
    // A display would ask for the whole window once it is mapped.
    if (first) sink_.BackendExpose(0, 0, state_.Width, state_.Height);
  }
  void Hide() override { state_.Visible = false; }
  void Minimize() override { state_.Iconic = true; }
  bool IsIconic() override { return state_.Iconic; }
  // The pixels are ignored; tests read Presents to see how many times a form pushed its back
  // buffer out.
  void Present(const TPixelView&, int, int, int, int) override { ++state_.Presents; }
  void SetCursor(TCursor cursor) override { state_.Cursor = cursor; }
  uint64_t NativeHandle() const override { return native_; }

  const THeadlessBackend::TWindowState& State() const { return state_; }

private:
  THeadlessBackend& backend_;
  TWindowSink& sink_;
  uint64_t native_;
  THeadlessBackend::TWindowState state_;
};

// The owner entry takes the first native number, and its caption becomes the application title
// through SetApplicationTitle. Its class name lets FindWindow("TApplication", title) find it as it
// would find another instance's owner.
THeadlessBackend::THeadlessBackend() {
  TDesktopWindow owner;
  owner.Native = ownerNative_ = nextNative_++;
  owner.ClassName = "TApplication";
  owner.Visible = false;
  desktop_.push_back(owner);
}

THeadlessBackend::~THeadlessBackend() = default;

// Form windows and desktop entries draw from the same counter, so no two of them ever share a
// native number.
std::unique_ptr<TBackendWindow> THeadlessBackend::CreateWindow(TWindowSink& sink, const std::string& className) {
  return std::make_unique<THeadlessWindow>(*this, sink, className, nextNative_++);
}

// Reports whatever the screen settings hold, so a test decides the screen size by changing those
// settings.
void THeadlessBackend::ScreenSize(int& width, int& height) {
  TScreenSettings settings = GetScreenSettings();
  width = settings.Width;
  height = settings.Height;
}

void THeadlessBackend::SetApplicationTitle(const std::string& title) {
  for (auto& w : desktop_)
    if (w.Native == ownerNative_) w.Caption = title;
}

HWND THeadlessBackend::AddDesktopWindow(const std::string& className, const std::string& caption, bool iconic) {
  TDesktopWindow window;
  window.Native = nextNative_++;
  window.ClassName = className;
  window.Caption = caption;
  window.Iconic = iconic;
  desktop_.push_back(window);
  return ForeignWindowHandle(window.Native);
}

// Turns the handle back into a native number and searches by value; a handle from no entry gives
// null.
THeadlessBackend::TDesktopWindow* THeadlessBackend::Find(HWND window) {
  uint64_t native = ForeignWindowNative(window);
  for (auto& w : desktop_)
    if (w.Native == native) return &w;
  return nullptr;
}

const THeadlessBackend::TDesktopWindow* THeadlessBackend::DesktopWindow(HWND window) const {
  return const_cast<THeadlessBackend*>(this)->Find(window);
}

// A null class name or caption matches anything. The class name is compared without regard to
// case, the caption exactly.
HWND THeadlessBackend::FindWindow(const char* className, const char* windowName) {
  // Newest first, as the topmost window of a desktop would be.
  for (auto it = desktop_.rbegin(); it != desktop_.rend(); ++it) {
    if (className && !SameText(it->ClassName, className)) continue;
    if (windowName && it->Caption != windowName) continue;
    return ForeignWindowHandle(it->Native);
  }
  return nullptr;
}

bool THeadlessBackend::IsIconic(HWND window) {
  calls_.push_back("IsIconic");
  TDesktopWindow* w = Find(window);
  return w && w->Iconic;
}

// The result is whether the window was shown and not minimised before the call. For example,
// SW_RESTORE (9) on a minimised entry records "ShowWindow 9", clears Iconic, sets Visible and
// returns false. The minimising commands leave Visible as it was.
bool THeadlessBackend::ShowWindow(HWND window, int showCmd) {
  calls_.push_back("ShowWindow " + std::to_string(showCmd));
  TDesktopWindow* w = Find(window);
  if (!w) return false;
  bool wasVisible = w->Visible && !w->Iconic;
  if (showCmd == SW_HIDE) w->Visible = false;
  else if (showCmd == SW_SHOWMINIMIZED || showCmd == SW_MINIMIZE || showCmd == SW_SHOWMINNOACTIVE) w->Iconic = true;
  else {
    w->Visible = true;
    w->Iconic = false;
  }
  return wasVisible;
}

// Moving the entry to the end raises it. The copy has to be made first, because the erase
// invalidates w.
bool THeadlessBackend::BringWindowToTop(HWND window) {
  calls_.push_back("BringWindowToTop");
  TDesktopWindow* w = Find(window);
  if (!w) return false;
  // The end of the list is the top of the z-order.
  TDesktopWindow copy = *w;
  desktop_.erase(desktop_.begin() + (w - desktop_.data()));
  desktop_.push_back(copy);
  return true;
}

bool THeadlessBackend::SetForegroundWindow(HWND window) {
  calls_.push_back("SetForegroundWindow");
  if (!Find(window)) return false;
  foreground_ = window;
  return true;
}

bool THeadlessBackend::GetClipboard(uint16_t format, std::vector<uint8_t>& data) {
  auto it = clipboard_.find(format);
  if (it == clipboard_.end()) return false;
  data = it->second;
  return true;
}

std::vector<uint16_t> THeadlessBackend::ClipboardFormats() {
  std::vector<uint16_t> formats;
  for (auto& [format, data] : clipboard_) formats.push_back(format);
  return formats;
}

// Records the request and answers 0, the first button, so a modal box never waits for a user.
std::optional<int> THeadlessBackend::AnswerDialog(const TDialogRequest& request) {
  dialogs_.push_back(request);
  return 0;
}

// Null for a window that no THeadlessWindow of this backend created.
const THeadlessBackend::TWindowState* THeadlessBackend::WindowState(const TBackendWindow* window) const {
  for (auto* w : windows_)
    if (w == window) return &w->State();
  return nullptr;
}

std::vector<const THeadlessBackend::TWindowState*> THeadlessBackend::Windows() const {
  std::vector<const TWindowState*> list;
  for (auto* w : windows_) list.push_back(&w->State());
  return list;
}

// If another backend is in use it is replaced, so the result is always a headless backend.
THeadlessBackend& UseHeadlessBackend() {
  if (!HasBackend()) SetBackend(std::make_unique<THeadlessBackend>());
  auto* headless = dynamic_cast<THeadlessBackend*>(&Backend());
  if (!headless) {
    SetBackend(std::make_unique<THeadlessBackend>());
    headless = static_cast<THeadlessBackend*>(&Backend());
  }
  return *headless;
}

namespace {
// Packs both coordinates into 16 bits each. For example (10, 20) gives 0x0014000A, and x = -1
// gives 0xFFFF in the low word.
LPARAM PointParam(int x, int y) {
  return static_cast<LPARAM>((static_cast<uint32_t>(x) & 0xFFFF) | ((static_cast<uint32_t>(y) & 0xFFFF) << 16));
}
}  // namespace

void HeadlessMouseMove(TForm& form, int x, int y) { PostMessage(form.Handle(), WM_MOUSEMOVE, 0, PointParam(x, y)); }
void HeadlessMouseDown(TForm& form, int x, int y) { PostMessage(form.Handle(), WM_LBUTTONDOWN, 0, PointParam(x, y)); }
void HeadlessMouseUp(TForm& form, int x, int y) { PostMessage(form.Handle(), WM_LBUTTONUP, 0, PointParam(x, y)); }
void HeadlessMouseLeave(TForm& form) { PostMessage(form.Handle(), WM_MOUSELEAVE, 0, 0); }
// The move comes first so the control under the point becomes the hovered one before the press.
void HeadlessClick(TForm& form, int x, int y) {
  HeadlessMouseMove(form, x, y);
  HeadlessMouseDown(form, x, y);
  HeadlessMouseUp(form, x, y);
}
void HeadlessCloseRequest(TForm& form) { PostMessage(form.Handle(), WM_CLOSE, 0, 0); }
// The virtual-key code travels in WParam; the Shift state travels as a flag in LParam, which the
// form reads for KeyShift.
void HeadlessKey(TForm& form, uint16_t key, bool shift) {
  PostMessage(form.Handle(), WM_KEYDOWN, key, shift ? KeyShiftFlag : 0);
}

}  // namespace platform
