/*
 * Drives forms through an X server and stands in for the desktop services of other programs'
 * windows and of the clipboard. Each form has a TX11Window whose Present copies part of the form's
 * back buffer to the server. Meanwhile the backend turns server events into window messages posted
 * to the form's handle. A hidden owner window, made first, leads every form window's group and
 * carries the title, the icon and the published main window; it also receives activation requests
 * from other instances and owns the CLIPBOARD selection. Events are drained when the connection's
 * descriptor is readable and, through a pump window, when Flush finds events Xlib has already
 * queued.
 */
#include "platform/ui/x11/X11Backend.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>

#include "platform/graphics/Gdi.h"
#include "platform/graphics/Clipboard.h"  // format numbers and names
#include "platform/threads/Messages.h"

namespace platform {

namespace {

// Commands carried in the first long of an activation message sent to an application's owner
// window. HandleActivate acts on them.
constexpr long kActivateRestore = 1;
constexpr long kActivateRaise = 2;
constexpr long kActivateForeground = 3;
// How long, in milliseconds, a clipboard read waits for another program's answer or its next INCR
// piece.
constexpr int kClipboardTimeoutMs = 3000;
// Data above this size is served in INCR pieces of this size; smaller data goes in one property.
constexpr size_t kIncrChunk = 64 * 1024;  // pieces of a large selection transfer

// Returns without acting, so a failing request, such as one on another program's window that has
// gone, does not end the process through Xlib's default handler.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

// The virtual-key code of a key the forms handle; 0 for any other.
WPARAM VirtualKey(KeySym key) {
  // Letters map to the upper-case codes ('a' to 'A'), digits to themselves, and the keypad's
  // arrows and Enter to the main keys. Every other key gives 0, and Handle posts nothing for it.
  switch (key) {
    case XK_Tab:
    case XK_ISO_Left_Tab: return 0x09;  // VK_TAB (Shift+Tab is the second)
    case XK_Return:
    case XK_KP_Enter: return 0x0D;      // VK_RETURN
    case XK_Escape: return 0x1B;        // VK_ESCAPE
    case XK_space: return 0x20;         // VK_SPACE
    case XK_Left:
    case XK_KP_Left: return 0x25;       // VK_LEFT
    case XK_Up:
    case XK_KP_Up: return 0x26;         // VK_UP
    case XK_Right:
    case XK_KP_Right: return 0x27;      // VK_RIGHT
    case XK_Down:
    case XK_KP_Down: return 0x28;       // VK_DOWN
    default: break;
  }
  if (key >= XK_a && key <= XK_z) return 'A' + (key - XK_a);
  if (key >= XK_0 && key <= XK_9) return '0' + (key - XK_0);
  return 0;
}

// Same packing as the form decodes: x in the low 16 bits, y in the high 16. For example (3, 5)
// gives 0x00050003.
LPARAM PointParam(int x, int y) {
  return static_cast<LPARAM>((static_cast<uint32_t>(x) & 0xFFFF) | ((static_cast<uint32_t>(y) & 0xFFFF) << 16));
}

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

  // The window's position and size as last set, already clamped; WriteSizeHints sends these
  // numbers.
  TX11Backend& backend_;
  TWindowSink& sink_;
  Window win_ = 0;
  bool mapped_ = false, stayOnTop_ = false, decorated_ = true, dialog_ = false;
  // Starting at 1 by 1 matches the size the window is created with, until SetBounds runs.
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
    // Keeps the top five bits of each channel to form a 15-bit index, red highest. For example
    // 0x00FF8040 gives 31 << 10 | 16 << 5 | 8 = 32264. Call this only when PaletteScreen is true,
    // because the table is empty otherwise.
    return nearestPixel_[((rgb >> 9) & 0x7C00) | ((rgb >> 6) & 0x3E0) | ((rgb >> 3) & 0x1F)];
  }

  // For the windows.
  Display* Dpy() const { return dpy_; }
  int ScreenNumber() const { return screen_; }
  Window Root() const { return root_; }
  Window Owner() const { return owner_; }
  // Caches each interned atom by name, so repeated lookups make no server round trip.
  Atom A(const char* name);
  void SetName(Window w, const std::string& name);
  void Register(Window w, TX11Window* window) { windows_[w] = window; }
  void Unregister(Window w, TX11Window* window);
  Cursor CursorFor(TCursor cursor);
  // Builds a 32-bit client message about a window and sends it to the root window with the
  // redirect and notify masks, which is how the window manager is asked to change state, activate
  // or restack.
  void SendRootMessage(Window about, Atom type, long l0, long l1 = 0, long l2 = 0, long l3 = 0, long l4 = 0);
  // Gives the first 32-bit item of the property, or the fallback when the property is missing, has
  // another type or format, or is empty.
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
  // Latest server timestamp seen in input or property events; it is used when taking or converting
  // the selection and in activation requests. It starts as CurrentTime before any event arrives.
  Time lastTime_ = CurrentTime;
  std::map<std::string, Atom> atoms_;
  // Maps server window ids to form windows; Handle delivers form events only through this map.
  std::map<Window, TX11Window*> windows_;
  std::map<TCursor, Cursor> cursors_;
  TX11Window* main_ = nullptr;
  std::vector<uint32_t> icon_;
  void SetUpPseudoColor();
  std::vector<unsigned long> paletteCells_;   // allocated in the default colormap
  std::vector<unsigned long> nearestPixel_;   // by 15-bit colour: the nearest cell's pixel

  TClipboardData clipboard_;
  bool ownsClipboard_ = false;
  // One INCR transfer in progress: the requestor's window and property, the target type, the whole
  // data and how much of it has been sent.
  struct TTransfer {
    Window Requestor;
    Atom Property, Type;
    std::vector<uint8_t> Data;
    size_t Offset;
  };
  std::vector<TTransfer> transfers_;
};

// ---- The backend ----

TX11Backend::TX11Backend(Display* display) : dpy_(display) {
  // All X errors are dropped from here on, for every request this process makes.
  screen_ = DefaultScreen(dpy_);
  root_ = RootWindow(dpy_, screen_);
  XSetErrorHandler(IgnoreXErrors);

  // A 1-by-1 window off screen that is never mapped. PropertyChangeMask gives it PropertyNotify
  // events, which carry timestamps and step INCR reads.
  owner_ = XCreateSimpleWindow(dpy_, root_, -100, -100, 1, 1, 0, 0, 0);
  XSelectInput(dpy_, owner_, PropertyChangeMask);
  XClassHint hint;
  // The instance name must live until XSetClassHint copies the hint, so it is held in a local
  // string. The class "TApplication" is what FindWindow searches for to find another instance.
  std::string instance = program_invocation_short_name;
  hint.res_name = instance.data();
  hint.res_class = const_cast<char*>("TApplication");
  XSetClassHint(dpy_, owner_, &hint);
  long pid = getpid();
  XChangeProperty(dpy_, owner_, A("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);

  TScreenSettings settings = GetScreenSettings();
  settings.Width = DisplayWidth(dpy_, screen_);
  settings.Height = DisplayHeight(dpy_, screen_);
  // The real depth: an 8-bit screen makes the pictures palette-aware.
  settings.BitsPerPixel = DefaultDepth(dpy_, screen_);
  settings.Planes = 1;
  // The colour cells must be set up before the settings are published, so anything that checks the
  // screen depth finds the palette ready.
  if (DefaultVisual(dpy_, screen_)->c_class == PseudoColor) SetUpPseudoColor();
  SetScreenSettings(settings);

  // The pump handles events that Xlib read into its queue while waiting for a reply. The
  // descriptor watch below cannot see those, because the socket is no longer readable. Clearing
  // pumpPosted_ first lets Flush post again while the events are being handled.
  pump_ = AllocateHWnd([this](UINT, WPARAM, LPARAM) -> LRESULT {
    pumpPosted_ = false;
    ProcessEvents();
    return 0;
  });
  AddMainLoopDescriptor(ConnectionNumber(dpy_), [this] { ProcessEvents(); });
  Flush();
}

// Teardown goes in reverse: stop watching the socket and drop the pump before freeing server
// resources, and close the display last.
TX11Backend::~TX11Backend() {
  RemoveMainLoopDescriptor(ConnectionNumber(dpy_));
  DeallocateHWnd(pump_);
  for (auto& [shape, cursor] : cursors_) XFreeCursor(dpy_, cursor);
  if (!paletteCells_.empty())
    XFreeColors(dpy_, DefaultColormap(dpy_, screen_), paletteCells_.data(), static_cast<int>(paletteCells_.size()), 0);
  XDestroyWindow(dpy_, owner_);
  XCloseDisplay(dpy_);
}

// The atom is made if it does not exist yet (only_if_exists is False), so the result is never None
// for a valid name.
Atom TX11Backend::A(const char* name) {
  auto it = atoms_.find(name);
  if (it != atoms_.end()) return it->second;
  Atom atom = XInternAtom(dpy_, name, False);
  atoms_.emplace(name, atom);
  return atom;
}

// Writes both the legacy name and the UTF-8 name, so old window managers and FindWindow's fallback
// read the same text.
void TX11Backend::SetName(Window w, const std::string& name) {
  XStoreName(dpy_, w, name.c_str());
  XChangeProperty(dpy_, w, A("_NET_WM_NAME"), A("UTF8_STRING"), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(name.data()), static_cast<int>(name.size()));
}

// When the main window goes, its published id is removed from the owner window; other programs'
// MainOf then falls back to the owner itself.
void TX11Backend::Unregister(Window w, TX11Window* window) {
  windows_.erase(w);
  if (main_ == window) {
    main_ = nullptr;
    XDeleteProperty(dpy_, owner_, A("_PELLISTO_MAIN_WINDOW"));
  }
}

// Publishes the main window's id on the owner window. MainOf in another instance reads it to turn
// an owner handle, found by class, into the window that should be restored or activated.
void TX11Backend::SetMainWindow(TBackendWindow* window) {
  main_ = static_cast<TX11Window*>(window);
  if (main_) {
    long id = static_cast<long>(main_->NativeHandle());
    XChangeProperty(dpy_, owner_, A("_PELLISTO_MAIN_WINDOW"), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&id), 1);
  } else {
    XDeleteProperty(dpy_, owner_, A("_PELLISTO_MAIN_WINDOW"));
  }
  Flush();
}

// Allocates up to 236 shared read-only colours: 20 from the stock palette and 216 from six levels
// per channel (0, 51, …, 255). It then builds a 32768-entry table from each 15-bit colour to the
// pixel of the nearest cell obtained. If no cell can be had, the table stays empty and the screen
// is treated as true colour.
void TX11Backend::SetUpPseudoColor() {
  // The colours: the 20 static ones of the stock palette, then the 216 of
  // the web palette (six levels per channel).
  std::vector<PALETTEENTRY> colours(20);
  GetPaletteEntries(static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), 0, 20, colours.data());
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        colours.push_back({static_cast<uint8_t>(r * 51), static_cast<uint8_t>(g * 51), static_cast<uint8_t>(b * 51), 0});
  Colormap map = DefaultColormap(dpy_, screen_);
  std::vector<PALETTEENTRY> got;
  for (const PALETTEENTRY& c : colours) {
    XColor x{};
    // Multiplying by 257 widens 8 bits to X's 16 (0xFF to 0xFFFF). The colour the server grants is
    // read back, so nearest-colour matching uses real cell values.
    x.red = static_cast<unsigned short>(c.peRed * 257);
    x.green = static_cast<unsigned short>(c.peGreen * 257);
    x.blue = static_cast<unsigned short>(c.peBlue * 257);
    x.flags = DoRed | DoGreen | DoBlue;
    // A full colormap gives us fewer cells; the nearest of those serve.
    if (!XAllocColor(dpy_, map, &x)) continue;
    paletteCells_.push_back(x.pixel);
    got.push_back({static_cast<uint8_t>(x.red >> 8), static_cast<uint8_t>(x.green >> 8),
                   static_cast<uint8_t>(x.blue >> 8), 0});
  }
  if (paletteCells_.empty()) return;
  // Every 15-bit colour to its nearest cell, once: Present then looks up.
  nearestPixel_.resize(32768);
  for (int i = 0; i < 32768; ++i) {
    // Each 5-bit channel is widened to 0..255, for example 31 to 255 and 16 to 131. The distance
    // weighs green most, then red, then blue.
    const int r = ((i >> 10) & 31) * 255 / 31, g = ((i >> 5) & 31) * 255 / 31, b = (i & 31) * 255 / 31;
    int best = 0, bestDistance = INT32_MAX;
    for (size_t k = 0; k < got.size(); ++k) {
      const int dr = r - got[k].peRed, dg = g - got[k].peGreen, db = b - got[k].peBlue;
      const int distance = dr * dr * 3 + dg * dg * 4 + db * db * 2;
      if (distance < bestDistance) bestDistance = distance, best = static_cast<int>(k);
    }
    nearestPixel_[static_cast<size_t>(i)] = paletteCells_[static_cast<size_t>(best)];
  }
}

int TX11Backend::ScreenPixelsPerInch() {
  // The desktop's setting lives in the root window's resources as
  // "Xft.dpi:\t192"; desktops write it when the user scales.
  const char* resources = XResourceManagerString(dpy_);
  if (!resources) return 96;
  std::string text = resources;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.rfind("Xft.dpi:", 0) != 0) continue;
    const double dpi = std::strtod(line.c_str() + 8, nullptr);
    if (dpi >= 24 && dpi <= 960) return static_cast<int>(std::lround(dpi));
  }
  return 96;
}

// The icon goes on the owner window and on every form window already made; windows made later get
// it in their constructor through WriteIcon.
void TX11Backend::SetApplicationIcon(const std::vector<uint32_t>& icon) {
  icon_ = icon;
  WriteIcon(owner_);
  for (auto& [w, window] : windows_) WriteIcon(w);
  Flush();
}

// An empty icon writes nothing, so an earlier icon stays on the window.
void TX11Backend::WriteIcon(Window w) {
  if (icon_.empty()) return;
  // Format 32 travels as longs on the client side.
  std::vector<long> data(icon_.begin(), icon_.end());
  XChangeProperty(dpy_, w, A("_NET_WM_ICON"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(data.data()), static_cast<int>(data.size()));
}

// Only the hand pointer gets a shape of its own, made once and cached. Every other cursor gives
// None, which makes the window use its parent's cursor.
Cursor TX11Backend::CursorFor(TCursor cursor) {
  if (cursor != crHandPoint) return None;
  auto it = cursors_.find(cursor);
  if (it != cursors_.end()) return it->second;
  Cursor c = XCreateFontCursor(dpy_, XC_hand2);
  cursors_[cursor] = c;
  return c;
}

void TX11Backend::SendRootMessage(Window about, Atom type, long l0, long l1, long l2, long l3, long l4) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = about;
  ev.xclient.message_type = type;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = l0;
  ev.xclient.data.l[1] = l1;
  ev.xclient.data.l[2] = l2;
  ev.xclient.data.l[3] = l3;
  ev.xclient.data.l[4] = l4;
  XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
}

// Reads the property in chunks of up to 2^20 32-bit units into a flat byte buffer and gives false
// when the property is missing. The offset advances in 32-bit units: 4096 bytes of format 8 move
// it by 1024. Delete it only after every piece has been read, because deleting is also the INCR
// signal.
bool TX11Backend::ReadProperty(Window w, Atom property, bool remove, Atom& type, int& format,
                               std::vector<uint8_t>& data) {
  data.clear();
  long offset = 0;
  for (;;) {
    unsigned long count = 0, after = 0;
    unsigned char* bytes = nullptr;
    if (XGetWindowProperty(dpy_, w, property, offset, 1 << 20, False, AnyPropertyType, &type, &format,
                           &count, &after, &bytes) != Success) {
      return false;
    }
    if (type == None) {
      if (bytes) XFree(bytes);
      return false;
    }
    // Format 32 comes as longs; keep 32-bit items in our buffer.
    if (format == 32) {
      const long* items = reinterpret_cast<const long*>(bytes);
      for (unsigned long i = 0; i < count; ++i) {
        uint32_t v = static_cast<uint32_t>(items[i]);
        data.insert(data.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4);
      }
    } else {
      size_t unit = format == 16 ? 2 : 1;
      data.insert(data.end(), bytes, bytes + count * unit);
    }
    XFree(bytes);
    offset += static_cast<long>(count * static_cast<unsigned long>(format) / 32);
    if (after == 0 || count == 0) break;
  }
  if (remove) XDeleteProperty(dpy_, w, property);
  return true;
}

long TX11Backend::ReadCardinal(Window w, Atom property, Atom type, long fallback) {
  Atom actual;
  int format;
  std::vector<uint8_t> data;
  if (!ReadProperty(w, property, false, actual, format, data) || actual != type || format != 32 ||
      data.size() < 4) {
    return fallback;
  }
  uint32_t v;
  std::memcpy(&v, data.data(), 4);
  return static_cast<long>(v);
}

std::string TX11Backend::ReadString(Window w, Atom property) {
  Atom type;
  int format;
  std::vector<uint8_t> data;
  if (!ReadProperty(w, property, false, type, format, data) || format != 8) return {};
  return std::string(data.begin(), data.end());
}

// XFlush sends requests but does not read the socket; events Xlib already queued while waiting for
// replies would sit unnoticed, so one pump message is posted for them, and at most one is pending
// at a time.
void TX11Backend::Flush() {
  XFlush(dpy_);
  if (!pumpPosted_ && XEventsQueued(dpy_, QueuedAlready) > 0) {
    pumpPosted_ = true;
    PostMessage(pump_, WM_USER, 0, 0);
  }
}

// XPending also reads what the socket holds, so everything available is handled before returning.
void TX11Backend::ProcessEvents() {
  while (XPending(dpy_) > 0) {
    XEvent ev;
    XNextEvent(dpy_, &ev);
    Handle(ev);
  }
  XFlush(dpy_);
}

// Selection and property events may concern the owner window or other programs' windows, so they
// are handled before the lookup of form windows; events for unknown windows are dropped.
void TX11Backend::Handle(XEvent& ev) {
  if (ev.type == SelectionRequest) {
    ServeSelection(ev.xselectionrequest);
    return;
  }
  if (ev.type == SelectionClear) {
    if (ev.xselectionclear.selection == A("CLIPBOARD")) {
      ownsClipboard_ = false;
      clipboard_.clear();
    }
    return;
  }
  if (ev.type == PropertyNotify) {
    // Property changes on any selected window carry a server time, which keeps lastTime_ fresh
    // even without input.
    lastTime_ = ev.xproperty.time;
    if (ev.xproperty.state == PropertyDelete) ContinueTransfer(ev.xproperty.window, ev.xproperty.atom);
    return;
  }
  if (ev.type == ClientMessage && ev.xclient.window == owner_) {
    if (ev.xclient.message_type == A("_PELLISTO_ACTIVATE")) HandleActivate(ev.xclient.data.l[0]);
    return;
  }
  auto it = windows_.find(ev.xany.window);
  if (it == windows_.end()) return;
  TX11Window& window = *it->second;
  HWND hwnd = window.Sink().BackendHandle();
  switch (ev.type) {
    case Expose:
      // X gives origin and size; the sink takes left, top, right and bottom, so x 10 with width 20
      // becomes 10..30.
      window.Sink().BackendExpose(ev.xexpose.x, ev.xexpose.y, ev.xexpose.x + ev.xexpose.width,
                                  ev.xexpose.y + ev.xexpose.height);
      break;
    case ButtonPress:
    case ButtonRelease: {
      lastTime_ = ev.xbutton.time;
      bool down = ev.type == ButtonPress;
      UINT message = 0;
      // Only the first three buttons become messages; other buttons, such as the wheel's, post
      // nothing.
      if (ev.xbutton.button == Button1) message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
      if (ev.xbutton.button == Button2) message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
      if (ev.xbutton.button == Button3) message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
      if (message) PostMessage(hwnd, message, 0, PointParam(ev.xbutton.x, ev.xbutton.y));
      break;
    }
    case MotionNotify:
      lastTime_ = ev.xmotion.time;
      // Only the newest position of a burst matters.
      while (XCheckTypedWindowEvent(dpy_, ev.xany.window, MotionNotify, &ev)) {
      }
      PostMessage(hwnd, WM_MOUSEMOVE, 0, PointParam(ev.xmotion.x, ev.xmotion.y));
      break;
    case KeyPress: {
      lastTime_ = ev.xkey.time;
      // Index 0 gives the unshifted keysym, so a letter maps the same with or without Shift; Shift
      // is passed separately as a flag in LParam.
      WPARAM vk = VirtualKey(XLookupKeysym(&ev.xkey, 0));
      if (vk) PostMessage(hwnd, WM_KEYDOWN, vk, (ev.xkey.state & ShiftMask) ? KeyShiftFlag : 0);
      break;
    }
    case LeaveNotify:
      // Leaving into a child window is not a leave of the form, so only other crossings post
      // WM_MOUSELEAVE.
      if (ev.xcrossing.detail != NotifyInferior) PostMessage(hwnd, WM_MOUSELEAVE, 0, 0);
      break;
    case ClientMessage:
      // The close button arrives as a WM_DELETE_WINDOW protocol message, because the constructor
      // registered that protocol; the form decides what a close does.
      if (ev.xclient.message_type == A("WM_PROTOCOLS") &&
          static_cast<Atom>(ev.xclient.data.l[0]) == A("WM_DELETE_WINDOW")) {
        PostMessage(hwnd, WM_CLOSE, 0, 0);
      }
      break;
    default:
      break;
  }
}

// Runs in the instance that received an activation request from another one. Restore maps, raises
// and asks for activation; raise only restacks; foreground only asks for activation. Without a
// main window nothing happens.
void TX11Backend::HandleActivate(long command) {
  if (!main_) return;
  Window w = static_cast<Window>(main_->NativeHandle());
  if (command == kActivateRestore) {
    XMapRaised(dpy_, w);
    // In the activation request the first long, 2, marks the source as a pager, which window
    // managers honour more readily than requests from an application; the second long is the
    // timestamp.
    SendRootMessage(w, A("_NET_ACTIVE_WINDOW"), 2, static_cast<long>(lastTime_), 0);
  } else if (command == kActivateRaise) {
    XRaiseWindow(dpy_, w);
  } else if (command == kActivateForeground) {
    SendRootMessage(w, A("_NET_ACTIVE_WINDOW"), 2, static_cast<long>(lastTime_), 0);
  }
  XFlush(dpy_);
}

// ---- Other programs' windows ----

HWND TX11Backend::FindWindow(const char* className, const char* windowName) {
  // The class is compared without regard to case. The name is taken from _NET_WM_NAME and, when
  // that is empty, from WM_NAME, then compared exactly; a null criterion is not checked.
  auto matches = [&](Window w) {
    if (className) {
      XClassHint hint{};
      if (!XGetClassHint(dpy_, w, &hint)) return false;
      bool same = hint.res_class && strcasecmp(hint.res_class, className) == 0;
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
      if (!same) return false;
    }
    if (windowName) {
      std::string name = ReadString(w, A("_NET_WM_NAME"));
      if (name.empty()) name = ReadString(w, XA_WM_NAME);
      if (name != windowName) return false;
    }
    return true;
  };
  auto children = [&](Window parent) {
    std::vector<Window> list;
    Window rootReturn, parentReturn;
    Window* kids = nullptr;
    unsigned int count = 0;
    if (XQueryTree(dpy_, parent, &rootReturn, &parentReturn, &kids, &count) && kids) {
      list.assign(kids, kids + count);
      XFree(kids);
    }
    // XQueryTree lists children from bottom to top, so the list is reversed to test the topmost
    // window first.
    std::reverse(list.begin(), list.end());  // topmost first
    return list;
  };
  Window found = 0;
  for (Window top : children(root_)) {
    if (matches(top)) {
      found = top;
      break;
    }
    // A window manager's frame holds the program's window one level down.
    XClassHint hint{};
    // A top-level window with a class hint is a program's window that did not match, so its
    // children are not searched; only unlabelled frames are opened one level down.
    if (XGetClassHint(dpy_, top, &hint)) {
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
      continue;
    }
    for (Window inner : children(top)) {
      if (matches(inner)) {
        found = inner;
        break;
      }
    }
    if (found) break;
  }
  Flush();
  return found ? ForeignWindowHandle(found) : nullptr;
}

// An application's owner window stands for its main window.
Window TX11Backend::MainOf(Window w) {
  // Returns the window the property names; with no property, as for any program other than our
  // own, it returns the given window.
  long main = ReadCardinal(w, A("_PELLISTO_MAIN_WINDOW"), XA_WINDOW, 0);
  return main ? static_cast<Window>(main) : w;
}

bool TX11Backend::IsIconic(HWND window) {
  if (!IsForeignWindowHandle(window)) return false;
  Window w = MainOf(static_cast<Window>(ForeignWindowNative(window)));
  // The first item of WM_STATE is the window manager's state for the window; a window without the
  // property reads as 0 and so never as iconic.
  long state = ReadCardinal(w, A("WM_STATE"), A("WM_STATE"), 0);
  Flush();
  return state == IconicState;
}

bool TX11Backend::ShowWindow(HWND window, int showCmd) {
  if (!IsForeignWindowHandle(window)) return false;
  Window given = static_cast<Window>(ForeignWindowNative(window));
  Window w = MainOf(given);
  // The result is whether the window was in the normal state before the call, read before anything
  // changes.
  bool wasVisible = ReadCardinal(w, A("WM_STATE"), A("WM_STATE"), 0) == NormalState;
  switch (showCmd) {
    case 0:  // SW_HIDE
      XWithdrawWindow(dpy_, w, screen_);
      break;
    case 2:  // SW_SHOWMINIMIZED
    case 6:  // SW_MINIMIZE
    case 7:  // SW_SHOWMINNOACTIVE
      XIconifyWindow(dpy_, w, screen_);
      break;
    default:  // restore and the showing commands
      // The given window is another instance's owner window, so that instance is asked to restore
      // its own main window as well as the direct map and activation here.
      if (w != given) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = given;
        ev.xclient.message_type = A("_PELLISTO_ACTIVATE");
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = kActivateRestore;
        XSendEvent(dpy_, given, False, NoEventMask, &ev);
      }
      XMapRaised(dpy_, w);
      SendRootMessage(w, A("_NET_ACTIVE_WINDOW"), 2, static_cast<long>(lastTime_), 0);
      break;
  }
  Flush();
  return wasVisible;
}

bool TX11Backend::BringWindowToTop(HWND window) {
  if (!IsForeignWindowHandle(window)) return false;
  Window given = static_cast<Window>(ForeignWindowNative(window));
  Window w = MainOf(given);
  XRaiseWindow(dpy_, w);
  // The window manager restacks on request from a pager-like source.
  SendRootMessage(w, A("_NET_RESTACK_WINDOW"), 2, None, Above);
  Flush();
  return true;
}

bool TX11Backend::SetForegroundWindow(HWND window) {
  if (!IsForeignWindowHandle(window)) return false;
  Window given = static_cast<Window>(ForeignWindowNative(window));
  Window w = MainOf(given);
  if (w != given) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = given;
    ev.xclient.message_type = A("_PELLISTO_ACTIVATE");
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = kActivateForeground;
    XSendEvent(dpy_, given, False, NoEventMask, &ev);
  }
  SendRootMessage(w, A("_NET_ACTIVE_WINDOW"), 2, static_cast<long>(lastTime_), 0);
  Flush();
  return true;
}

// ---- The CLIPBOARD selection ----

std::vector<uint8_t> TX11Backend::TargetData(uint16_t format) const {
  auto it = clipboard_.find(format);
  if (it == clipboard_.end()) return {};
  const std::vector<uint8_t>& data = it->second;
  bool bitmap = format == 2 || format == 8;  // CF_BITMAP, CF_DIB
  if (!bitmap || (data.size() >= 2 && data[0] == 'B' && data[1] == 'M') || data.size() < 40) return data;
  // A packed DIB goes out as a BMP file: a file header in front.
  uint32_t headerSize;
  std::memcpy(&headerSize, data.data(), 4);
  uint16_t bits;
  std::memcpy(&bits, data.data() + 14, 2);
  uint32_t used;
  std::memcpy(&used, data.data() + 32, 4);
  uint32_t compression;
  std::memcpy(&compression, data.data() + 16, 4);
  // At 8 bits or fewer, zero colours in use means the full table of 2^bits entries; above 8 bits
  // only the stated count is present.
  uint32_t colors = bits <= 8 ? (used ? used : (1u << bits)) : used;
  uint32_t masks = compression == 3 && headerSize == 40 ? 12 : 0;
  uint32_t offset = 14 + headerSize + masks + colors * 4;
  uint32_t fileSize = static_cast<uint32_t>(14 + data.size());
  std::vector<uint8_t> out(14);
  out[0] = 'B';
  out[1] = 'M';
  std::memcpy(out.data() + 2, &fileSize, 4);
  std::memcpy(out.data() + 10, &offset, 4);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// Ownership is read back after the request, because the server may refuse it. A refused claim
// empties the stored data, so GetClipboard never answers from data the desktop does not hold. Any
// transfer still in progress is dropped.
void TX11Backend::SetClipboard(TClipboardData formats) {
  clipboard_ = std::move(formats);
  transfers_.clear();
  XSetSelectionOwner(dpy_, A("CLIPBOARD"), owner_, lastTime_);
  ownsClipboard_ = XGetSelectionOwner(dpy_, A("CLIPBOARD")) == owner_;
  if (!ownsClipboard_) clipboard_.clear();
  Flush();
}

// Answers every request, even one it cannot serve. A reply whose property is None tells the
// requestor the conversion failed, which is the case for another selection, a lost claim or an
// unknown target.
void TX11Backend::ServeSelection(const XSelectionRequestEvent& request) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  reply.property = None;
  Atom property = request.property == None ? request.target : request.property;  // old clients

  if (request.selection == A("CLIPBOARD") && ownsClipboard_) {
    if (request.target == A("TARGETS")) {
      // Lists TARGETS and TIMESTAMP, then each stored format's target once; the two bitmap formats
      // share image/bmp, and the duplicate check keeps it from appearing twice.
      std::vector<long> targets{static_cast<long>(A("TARGETS")), static_cast<long>(A("TIMESTAMP"))};
      for (auto& [format, data] : clipboard_) {
        long atom = static_cast<long>(A(ClipboardTarget(format).c_str()));
        if (std::find(targets.begin(), targets.end(), atom) == targets.end()) targets.push_back(atom);
      }
      XChangeProperty(dpy_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(targets.data()), static_cast<int>(targets.size()));
      reply.property = property;
    } else if (request.target == A("TIMESTAMP")) {
      long time = static_cast<long>(lastTime_);
      XChangeProperty(dpy_, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&time), 1);
      reply.property = property;
    } else {
      for (auto& [format, stored] : clipboard_) {
        if (A(ClipboardTarget(format).c_str()) != request.target) continue;
        std::vector<uint8_t> data = TargetData(format);
        if (data.size() > kIncrChunk) {
          // Too large for one property: hand it over in pieces (INCR).
          XSelectInput(dpy_, request.requestor, PropertyChangeMask);
          long size = static_cast<long>(data.size());
          XChangeProperty(dpy_, request.requestor, property, A("INCR"), 32, PropModeReplace,
                          reinterpret_cast<unsigned char*>(&size), 1);
          transfers_.push_back({request.requestor, property, request.target, std::move(data), 0});
        } else {
          XChangeProperty(dpy_, request.requestor, property, request.target, 8, PropModeReplace, data.data(),
                          static_cast<int>(data.size()));
        }
        reply.property = property;
        break;
      }
    }
  }
  XSendEvent(dpy_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  XFlush(dpy_);
}

// Each deletion by the requestor brings the next piece. For example 153600 bytes go as 65536,
// 65536 and 22528, then a zero-length piece ends the transfer and the property events are turned
// off again.
void TX11Backend::ContinueTransfer(Window requestor, Atom property) {
  for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
    if (it->Requestor != requestor || it->Property != property) continue;
    size_t n = std::min(kIncrChunk, it->Data.size() - it->Offset);
    XChangeProperty(dpy_, requestor, property, it->Type, 8, PropModeReplace, it->Data.data() + it->Offset,
                    static_cast<int>(n));
    it->Offset += n;
    if (n == 0) {
      XSelectInput(dpy_, requestor, NoEventMask);
      transfers_.erase(it);
    }
    XFlush(dpy_);
    return;
  }
}

// Waits on the actual clock for an event of this type on this window that match accepts, for up to
// kClipboardTimeoutMs. Events of that type that match rejects are consumed. Polling in slices of
// at most 100 ms, then reading into Xlib's queue, lets the checks see new events.
bool TX11Backend::WaitForEvent(int type, Window w, XEvent& ev, const std::function<bool(const XEvent&)>& match) {
  // Real time even under a test clock: the other program answers in real time.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kClipboardTimeoutMs);
  for (;;) {
    // Serve requests for our own selection meanwhile, so two of our
    // programs can ask each other.
    while (XCheckTypedEvent(dpy_, SelectionRequest, &ev)) ServeSelection(ev.xselectionrequest);
    while (XCheckTypedWindowEvent(dpy_, w, type, &ev)) {
      if (match(ev)) return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(std::min<long long>(100, left.count())));
    XEventsQueued(dpy_, QueuedAfterReading);
  }
}

// Asks the selection owner to write the target into a property on our owner window and reads it
// back. The property is deleted first so leftover data is not taken as the answer. A refusal,
// timeout or missing property gives false.
bool TX11Backend::ConvertSelection(Atom target, std::vector<uint8_t>& data, Atom* typeOut) {
  Atom property = A("_PELLISTO_SELECTION");
  XDeleteProperty(dpy_, owner_, property);
  XConvertSelection(dpy_, A("CLIPBOARD"), target, property, owner_, lastTime_);
  XFlush(dpy_);
  XEvent ev;
  bool answered = WaitForEvent(SelectionNotify, owner_, ev, [&](const XEvent& e) {
    return e.xselection.selection == A("CLIPBOARD");
  });
  if (!answered || ev.xselection.property == None) {
    Flush();
    return false;
  }
  Atom type;
  int format;
  // Discard property notifications that came before the answer.
  while (XCheckTypedWindowEvent(dpy_, owner_, PropertyNotify, &ev)) {
  }
  if (!ReadProperty(owner_, property, true, type, format, data)) {
    Flush();
    return false;
  }
  // In an INCR answer the first read only gave the size. Each read with removal deletes the
  // property, which tells the owner to send the next piece; an empty piece marks the end.
  if (type == A("INCR")) {
    // The owner sends pieces, each after we delete the previous one.
    data.clear();
    for (;;) {
      bool more = WaitForEvent(PropertyNotify, owner_, ev, [&](const XEvent& e) {
        return e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
      });
      if (!more) {
        Flush();
        return false;
      }
      std::vector<uint8_t> piece;
      if (!ReadProperty(owner_, property, true, type, format, piece)) piece.clear();
      if (piece.empty()) break;
      data.insert(data.end(), piece.begin(), piece.end());
    }
  }
  if (typeOut) *typeOut = type;
  Flush();
  return true;
}

// While we hold the selection the stored bytes are returned without a server round trip. With no
// owner at all the answer is false without asking.
bool TX11Backend::GetClipboard(uint16_t format, std::vector<uint8_t>& data) {
  if (XGetSelectionOwner(dpy_, A("CLIPBOARD")) == owner_ && ownsClipboard_) {
    auto it = clipboard_.find(format);
    if (it == clipboard_.end()) return false;
    data = it->second;
    return true;
  }
  if (XGetSelectionOwner(dpy_, A("CLIPBOARD")) == None) return false;
  if (!ConvertSelection(A(ClipboardTarget(format).c_str()), data)) return false;
  // image/bmp is a BMP file; the bitmap formats hold a packed DIB.
  if ((format == CF_DIB || format == CF_BITMAP) && data.size() > 14 && data[0] == 'B' && data[1] == 'M')
    data.erase(data.begin(), data.begin() + 14);
  return true;
}

// For another owner the TARGETS list is read and only the recognised targets become formats: GIF,
// BMP as CF_DIB and UTF-8 text as CF_TEXT. The others are skipped, and each format appears at most
// once.
std::vector<uint16_t> TX11Backend::ClipboardFormats() {
  std::vector<uint16_t> formats;
  if (XGetSelectionOwner(dpy_, A("CLIPBOARD")) == owner_ && ownsClipboard_) {
    for (auto& [format, data] : clipboard_) formats.push_back(format);
    return formats;
  }
  std::vector<uint8_t> targets;
  if (!ConvertSelection(A("TARGETS"), targets)) return formats;
  for (size_t i = 0; i + 4 <= targets.size(); i += 4) {
    uint32_t atom;
    std::memcpy(&atom, targets.data() + i, 4);
    char* name = XGetAtomName(dpy_, atom);
    if (!name) continue;
    std::string target = name;
    XFree(name);
    uint16_t format = 0;
    if (target == "image/gif") format = RegisterClipboardFormat("GIF Image");
    else if (target == "image/bmp") format = CF_DIB;
    else if (target == "UTF8_STRING") format = 1;  // CF_TEXT
    if (format && std::find(formats.begin(), formats.end(), format) == formats.end()) formats.push_back(format);
  }
  return formats;
}

// ---- Form windows ----

TX11Window::TX11Window(TX11Backend& backend, TWindowSink& sink, const std::string& className)
    : backend_(backend), sink_(sink) {
  Display* dpy = backend_.Dpy();
  XSetWindowAttributes attributes{};
  // With no background the server clears nothing before an exposure, so the window shows no blank
  // flash before Present runs. North-west gravity keeps the old pixels in place on a resize.
  attributes.background_pixmap = None;  // the back buffer paints everything
  attributes.bit_gravity = NorthWestGravity;
  attributes.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                          EnterWindowMask | LeaveWindowMask | StructureNotifyMask | PropertyChangeMask;
  win_ = XCreateWindow(dpy, backend_.Root(), 0, 0, 1, 1, 0, CopyFromParent, InputOutput, CopyFromParent,
                       CWBackPixmap | CWBitGravity | CWEventMask, &attributes);
  XClassHint hint;
  std::string instance = program_invocation_short_name;
  hint.res_name = instance.data();
  hint.res_class = const_cast<char*>(className.c_str());
  XSetClassHint(dpy, win_, &hint);
  Atom deleteWindow = backend_.A("WM_DELETE_WINDOW");
  // With WM_DELETE_WINDOW registered, the close button sends a message instead of the window
  // manager ending the connection.
  XSetWMProtocols(dpy, win_, &deleteWindow, 1);
  XWMHints wmHints{};
  wmHints.flags = InputHint | StateHint | WindowGroupHint;
  wmHints.input = True;
  wmHints.initial_state = NormalState;
  // Group and client leader are the owner window, so the desktop treats every form window, with
  // the owner's title and icon, as one application.
  wmHints.window_group = backend_.Owner();
  XSetWMHints(dpy, win_, &wmHints);
  long leader = static_cast<long>(backend_.Owner());
  XChangeProperty(dpy, win_, backend_.A("WM_CLIENT_LEADER"), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&leader), 1);
  long pid = getpid();
  XChangeProperty(dpy, win_, backend_.A("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  long type = static_cast<long>(backend_.A("_NET_WM_WINDOW_TYPE_NORMAL"));
  XChangeProperty(dpy, win_, backend_.A("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&type), 1);
  backend_.Register(win_, this);
  backend_.WriteIcon(win_);
  backend_.Flush();
}

TX11Window::~TX11Window() {
  backend_.Unregister(win_, this);
  XDestroyWindow(backend_.Dpy(), win_);
  backend_.Flush();
}

void TX11Window::SetCaption(const std::string& caption) {
  backend_.SetName(win_, caption);
  backend_.Flush();
}

// Minimum and maximum equal the current size, so the window manager offers no resizing, and the
// position is taken as the one given.
void TX11Window::WriteSizeHints() {
  XSizeHints hints{};
  hints.flags = USPosition | PPosition | USSize | PSize | PMinSize | PMaxSize;
  hints.x = left_;
  hints.y = top_;
  hints.width = hints.min_width = hints.max_width = width_;
  hints.height = hints.min_height = hints.max_height = height_;
  XSetWMNormalHints(backend_.Dpy(), win_, &hints);
}

void TX11Window::WriteMotifHints() {
  // flags = decorations given; decorations = all or none. A dialog also
  // gives its functions: move and close only (no minimise, maximise or
  // resize), with a border and a title.
  long hints[5] = {2, 0, decorated_ ? 1 : 0, 0, 0};
  if (dialog_ && decorated_) {
    hints[0] = 1 | 2;   // functions, decorations
    hints[1] = 4 | 32;  // move, close
    hints[2] = 2 | 8;   // border, title
  }
  Atom atom = backend_.A("_MOTIF_WM_HINTS");
  XChangeProperty(backend_.Dpy(), win_, atom, atom, 32, PropModeReplace, reinterpret_cast<unsigned char*>(hints), 5);
}

// A count of 0 writes an empty list, which clears stay-on-top for the next mapping.
void TX11Window::WriteState() {
  // Before mapping the window manager reads the state from the property.
  long above = static_cast<long>(backend_.A("_NET_WM_STATE_ABOVE"));
  XChangeProperty(backend_.Dpy(), win_, backend_.A("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&above), stayOnTop_ ? 1 : 0);
}

// For example a width of 0 becomes 1, and a left of 40000 becomes 32767. The hints are written
// before the move, so the window manager sees the new fixed size.
void TX11Window::SetBounds(int left, int top, int width, int height) {
  // The protocol carries positions in 16 bits with a sign and sizes that
  // servers take up to 32767: beyond them a value would wrap.
  constexpr int kMaxCoordinate = 32767;
  left_ = std::clamp(left, -kMaxCoordinate - 1, kMaxCoordinate);
  top_ = std::clamp(top, -kMaxCoordinate - 1, kMaxCoordinate);
  width_ = std::clamp(width, 1, kMaxCoordinate);
  height_ = std::clamp(height, 1, kMaxCoordinate);
  WriteSizeHints();
  XMoveResizeWindow(backend_.Dpy(), win_, left_, top_, static_cast<unsigned>(width_), static_cast<unsigned>(height_));
  backend_.Flush();
}

void TX11Window::SetDecorated(bool decorated) {
  decorated_ = decorated;
  WriteMotifHints();
  backend_.Flush();
}

void TX11Window::SetStayOnTop(bool stayOnTop) {
  stayOnTop_ = stayOnTop;
  if (mapped_) {
    // A mapped window's state changes only by request to the window manager: action 1 adds and 0
    // removes the above state, and the last argument, 1, marks the request as coming from an
    // application.
    backend_.SendRootMessage(win_, backend_.A("_NET_WM_STATE"), stayOnTop ? 1 : 0,
                             static_cast<long>(backend_.A("_NET_WM_STATE_ABOVE")), 0, 1);
  } else {
    WriteState();
  }
  backend_.Flush();
}

void TX11Window::SetTransientFor(TBackendWindow* owner) {
  // Before the main window is shown a box belongs to the application's
  // owner window, the group leader of all our windows.
  const Window ownerWindow = owner ? static_cast<Window>(owner->NativeHandle()) : backend_.Owner();
  XSetTransientForHint(backend_.Dpy(), win_, ownerWindow);
  long type = static_cast<long>(backend_.A("_NET_WM_WINDOW_TYPE_DIALOG"));
  XChangeProperty(backend_.Dpy(), win_, backend_.A("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&type), 1);
  dialog_ = true;
  WriteMotifHints();
  backend_.Flush();
}

// The first mapping writes size, decoration and state hints first, because the window manager
// reads them when the window is mapped; a later Show only maps again and raises.
void TX11Window::Show() {
  if (mapped_) {
    XMapRaised(backend_.Dpy(), win_);
    backend_.Flush();
    return;
  }
  WriteSizeHints();
  WriteMotifHints();
  WriteState();
  XMapRaised(backend_.Dpy(), win_);
  mapped_ = true;
  backend_.Flush();
}

void TX11Window::Hide() {
  if (!mapped_) return;
  // Withdrawing unmaps the window and tells the window manager, so it removes the frame as well.
  XWithdrawWindow(backend_.Dpy(), win_, backend_.ScreenNumber());
  mapped_ = false;
  backend_.Flush();
}

void TX11Window::Minimize() {
  XIconifyWindow(backend_.Dpy(), win_, backend_.ScreenNumber());
  backend_.Flush();
}

bool TX11Window::IsIconic() {
  long state = backend_.ReadCardinal(win_, backend_.A("WM_STATE"), backend_.A("WM_STATE"), 0);
  backend_.Flush();
  return state == IconicState;
}

// The rectangle is clipped to the buffer, and nothing is drawn before the window is mapped. A
// palette screen goes through the colour table. A 24- or 32-bit visual with 0xRRGGBB masks takes
// the buffer as it is, since the host-order words already have that layout. Any other visual gets
// each pixel converted.
void TX11Window::Present(const TPixelView& pixels, int left, int top, int right, int bottom) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, pixels.Width);
  bottom = std::min(bottom, pixels.Height);
  if (left >= right || top >= bottom || !mapped_) return;
  Display* dpy = backend_.Dpy();
  Visual* visual = DefaultVisual(dpy, backend_.ScreenNumber());
  int depth = DefaultDepth(dpy, backend_.ScreenNumber());
  GC gc = DefaultGC(dpy, backend_.ScreenNumber());
  bool direct = (depth == 24 || depth == 32) && visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 &&
                visual->blue_mask == 0xFF;
  int w = right - left, h = bottom - top;
  if (backend_.PaletteScreen()) {
    PresentThroughPalette(pixels, left, top, w, h);
  } else if (direct) {
    // The image covers the whole buffer without copying it; XPutImage copies just the clipped
    // rectangle from it.
    XImage* image = XCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                                 reinterpret_cast<char*>(const_cast<uint32_t*>(pixels.Pixels)),
                                 static_cast<unsigned>(pixels.Width), static_cast<unsigned>(pixels.Height), 32,
                                 pixels.Stride * 4);
    if (image) {
      image->byte_order = LSBFirst;  // our pixels are host-order 32-bit words
      XPutImage(dpy, win_, gc, image, left, top, left, top, static_cast<unsigned>(w), static_cast<unsigned>(h));
      image->data = nullptr;  // the pixels stay the form's
      XDestroyImage(image);
    }
  } else {
    // Any other visual: convert the part through the visual's masks.
    XImage* image = XCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                                 static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0);
    if (image) {
      image->data = static_cast<char*>(std::malloc(static_cast<size_t>(image->bytes_per_line) * h));
      // Scales an 8-bit channel to the width of the mask and puts it in place, rounding. For a
      // 5-bit mask 0xF800: 255 gives 31 << 11 = 0xF800, and 128 gives 16 << 11.
      auto scale = [](uint32_t value, unsigned long mask) -> unsigned long {
        if (!mask) return 0;
        int shift = __builtin_ctzl(mask);
        unsigned long bits = mask >> shift;
        return ((static_cast<unsigned long>(value) * bits + 127) / 255) << shift;
      };
      for (int y = 0; y < h; ++y) {
        const uint32_t* row = pixels.Pixels + static_cast<ptrdiff_t>(top + y) * pixels.Stride + left;
        for (int x = 0; x < w; ++x) {
          uint32_t p = row[x];
          XPutPixel(image, x, y,
                    scale((p >> 16) & 0xFF, visual->red_mask) | scale((p >> 8) & 0xFF, visual->green_mask) |
                        scale(p & 0xFF, visual->blue_mask));
        }
      }
      XPutImage(dpy, win_, gc, image, 0, 0, left, top, static_cast<unsigned>(w), static_cast<unsigned>(h));
      XDestroyImage(image);
    }
  }
  backend_.Flush();
}

// Writes the palette cell of each pixel. With 8 bits per pixel the bytes are stored directly;
// otherwise XPutPixel handles the layout. XDestroyImage frees the buffer made here.
void TX11Window::PresentThroughPalette(const TPixelView& pixels, int left, int top, int w, int h) {
  Display* dpy = backend_.Dpy();
  const int screen = backend_.ScreenNumber();
  XImage* image = XCreateImage(dpy, DefaultVisual(dpy, screen), static_cast<unsigned>(DefaultDepth(dpy, screen)),
                               ZPixmap, 0, nullptr, static_cast<unsigned>(w), static_cast<unsigned>(h), 8, 0);
  if (!image) return;
  image->data = static_cast<char*>(std::malloc(static_cast<size_t>(image->bytes_per_line) * h));
  if (!image->data) {
    XDestroyImage(image);
    return;
  }
  const bool bytes = image->bits_per_pixel == 8;
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = pixels.Pixels + static_cast<ptrdiff_t>(top + y) * pixels.Stride + left;
    auto* out = reinterpret_cast<uint8_t*>(image->data) + static_cast<ptrdiff_t>(y) * image->bytes_per_line;
    if (bytes) {
      for (int x = 0; x < w; ++x) out[x] = static_cast<uint8_t>(backend_.PalettePixel(row[x]));
    } else {
      for (int x = 0; x < w; ++x) XPutPixel(image, x, y, backend_.PalettePixel(row[x]));
    }
  }
  XPutImage(dpy, win_, DefaultGC(dpy, screen), image, 0, 0, left, top, static_cast<unsigned>(w),
            static_cast<unsigned>(h));
  XDestroyImage(image);
}

// Repeating the same cursor makes no request.
void TX11Window::SetCursor(TCursor cursor) {
  if (cursor == cursor_) return;
  cursor_ = cursor;
  Cursor shape = backend_.CursorFor(cursor);
  if (shape == None) XUndefineCursor(backend_.Dpy(), win_);
  else XDefineCursor(backend_.Dpy(), win_, shape);
  backend_.Flush();
}

}  // namespace

// Maps a clipboard format to the selection target name that is served and asked for. Text becomes
// UTF8_STRING, both bitmap formats become image/bmp, and a format registered as "GIF Image"
// becomes image/gif. Any other registered format uses its name, and an unnamed one gets a name
// made from the fixed prefix and the number, for example the prefix followed by "49200".
std::string ClipboardTarget(uint16_t format) {
  if (format == 1) return "UTF8_STRING";            // CF_TEXT
  if (format == 2 || format == 8) return "image/bmp";  // CF_BITMAP, CF_DIB
  std::string name = GetClipboardFormatName(format);
  if (name == "GIF Image") return "image/gif";
  if (name.empty()) {
    name = "PELLISTO_FORMAT_";
    name += std::to_string(format);
  }
  return name;
}

std::unique_ptr<TWindowBackend> CreateX11Backend(const char* displayName, std::string& error) {
  Display* dpy = XOpenDisplay(displayName);
  if (!dpy) {
    // XDisplayName gives the display that was tried, including the one taken from DISPLAY when the
    // given name is null.
    error = std::string("cannot open display \"") + XDisplayName(displayName) + "\"";
    return nullptr;
  }
  return std::make_unique<TX11Backend>(dpy);
}

}  // namespace platform
