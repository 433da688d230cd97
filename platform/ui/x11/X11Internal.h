#pragma once
// What the X11 backend's files share: the backend (connection, atoms, event
// loop) and the form windows. Private to platform/ui/x11.

// Our headers before Xlib's: its macros (None, Status, ...) would clash.
#include "platform/ui/Backend.h"
#include "platform/ui/ShowCommands.h"
#include "platform/ui/x11/X11Backend.h"

#include <X11/Xlib.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform::x11 {

// What one of our programs asks another's owner window to do to its main
// window (_PELLISTO_ACTIVATE).
constexpr long kActivateRestore = 1;
constexpr long kActivateRaise = 2;
constexpr long kActivateForeground = 3;

class TX11Backend;

class TX11Window : public TBackendWindow {
public:
  TX11Window(TX11Backend& backend, TWindowSink& sink, const std::string& className);
  ~TX11Window() override;

  void SetCaption(const std::string& caption) override;
  void SetBounds(int left, int top, int width, int height) override;
  void SetDecorated(bool decorated) override;
  void SetStayOnTop(bool stayOnTop) override;
  void SetTransientFor(TBackendWindow* owner) override;
  void Show() override;
  void Hide() override;
  void Minimize() override;
  bool IsIconic() override;
  void Present(const TPixelView& pixels, int left, int top, int right, int bottom) override;
  void SetCursor(TCursor cursor) override;
  uint64_t NativeHandle() const override { return win_; }

  TWindowSink& Sink() { return sink_; }

private:
  void WriteSizeHints();
  void WriteMotifHints();
  void WriteState();
  void PresentThroughPalette(const TPixelView& pixels, int left, int top, int w, int h);

  TX11Backend& backend_;
  TWindowSink& sink_;
  Window win_ = 0;
  bool mapped_ = false, stayOnTop_ = false, decorated_ = true, dialog_ = false;
  int left_ = 0, top_ = 0, width_ = 1, height_ = 1;
  TCursor cursor_ = crDefault;
};

class TX11Backend : public TWindowBackend {
public:
  explicit TX11Backend(Display* display);
  ~TX11Backend() override;

  const char* Name() const override { return "x11"; }
  std::unique_ptr<TBackendWindow> CreateWindow(TWindowSink& sink, const std::string& className) override {
    return std::make_unique<TX11Window>(*this, sink, className);
  }
  void ScreenSize(int& width, int& height) override {
    width = DisplayWidth(dpy_, screen_);
    height = DisplayHeight(dpy_, screen_);
  }
  int ScreenPixelsPerInch() override;
  void SetApplicationTitle(const std::string& title) override {
    SetName(owner_, title);
    Flush();
  }
  void SetMainWindow(TBackendWindow* window) override;
  void SetApplicationIcon(const std::vector<uint32_t>& icon) override;
  // Gives W the application's icon, if it has one.
  void WriteIcon(Window w);

  HWND FindWindow(const char* className, const char* windowName) override;
  bool IsIconic(HWND window) override;
  bool ShowWindow(HWND window, int showCmd) override;
  bool BringWindowToTop(HWND window) override;
  bool SetForegroundWindow(HWND window) override;

  void SetClipboard(TClipboardData formats) override;
  bool GetClipboard(uint16_t format, std::vector<uint8_t>& data) override;
  std::vector<uint16_t> ClipboardFormats() override;

  std::optional<int> AnswerDialog(const TDialogRequest&) override { return std::nullopt; }

  // An 8-bit screen with a colour table (PseudoColor): our pixels are shown
  // through the web palette and the 20 static system colours, allocated in
  // the default colormap; 0 cells means a true-colour screen.
  bool PaletteScreen() const { return !nearestPixel_.empty(); }
  // The screen pixel for 0x00RRGGBB.
  unsigned long PalettePixel(uint32_t rgb) const {
    return nearestPixel_[((rgb >> 9) & 0x7C00) | ((rgb >> 6) & 0x3E0) | ((rgb >> 3) & 0x1F)];
  }

  // For the windows.
  Display* Dpy() const { return dpy_; }
  int ScreenNumber() const { return screen_; }
  Window Root() const { return root_; }
  Window Owner() const { return owner_; }
  Atom A(const char* name);
  void SetName(Window w, const std::string& name);
  void Register(Window w, TX11Window* window) { windows_[w] = window; }
  void Unregister(Window w, TX11Window* window);
  Cursor CursorFor(TCursor cursor);
  void SendRootMessage(Window about, Atom type, long l0, long l1 = 0, long l2 = 0, long l3 = 0, long l4 = 0);
  void AskOwner(Window owner, long command);
  long ReadCardinal(Window w, Atom property, Atom type, long fallback);
  Time LastTime() const { return lastTime_; }
  // Sends what is buffered; events that Xlib already read while waiting
  // for a reply are handed to the loop, since the descriptor will not wake it.
  void Flush();

private:
  void ProcessEvents();
  void Handle(XEvent& ev);
  void HandleActivate(long command);
  void ServeSelection(const XSelectionRequestEvent& request);
  void ContinueTransfer(Window requestor, Atom property);
  bool WaitForEvent(int type, Window w, XEvent& ev, const std::function<bool(const XEvent&)>& match);
  bool ConvertSelection(Atom target, std::vector<uint8_t>& data, Atom* typeOut = nullptr);
  std::string ReadString(Window w, Atom property);
  bool ReadProperty(Window w, Atom property, bool remove, Atom& type, int& format,
                    std::vector<uint8_t>& data);
  Window MainOf(Window w);
  std::vector<uint8_t> TargetData(uint16_t format) const;

  Display* dpy_;
  int screen_;
  Window root_;
  Window owner_;
  HWND pump_ = nullptr;
  bool pumpPosted_ = false;
  Time lastTime_ = CurrentTime;
  std::map<std::string, Atom> atoms_;
  std::map<Window, TX11Window*> windows_;
  std::map<TCursor, Cursor> cursors_;
  TX11Window* main_ = nullptr;
  std::vector<uint32_t> icon_;
  void SetUpPseudoColor();
  std::vector<unsigned long> paletteCells_;   // allocated in the default colormap
  std::vector<unsigned long> nearestPixel_;   // by 15-bit colour: the nearest cell's pixel

  TClipboardData clipboard_;
  bool ownsClipboard_ = false;
  struct TTransfer {
    Window Requestor;
    Atom Property, Type;
    std::vector<uint8_t> Data;
    size_t Offset;
  };
  std::vector<TTransfer> transfers_;
};

}  // namespace platform::x11
