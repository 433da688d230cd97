// The connection: the display, atoms, properties and the event loop that
// hands X events to the forms.

#include "platform/ui/x11/X11Internal.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/graphics/Gdi.h"
#include "platform/threads/Messages.h"

namespace platform::x11 {

namespace {

// Opens the backend on an X display and dispatches its events. The constructor installs an error
// handler that ignores X errors, makes a hidden 1x1 owner window and hooks the connection's
// descriptor into the main loop. The owner window acts as selection owner, conversion requestor,
// window-group leader and the target of messages from other instances. Handle sends selection and
// property events to the clipboard code, owner-window client messages to HandleActivate, and
// events for registered form windows to their sinks as posted window messages. A caches interned
// atoms, ReadProperty and its helpers read window properties, and Flush posts to the pump window
// when Xlib already holds events the descriptor will not report.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

// The virtual-key code of a key the forms handle; 0 for any other.
WPARAM VirtualKey(KeySym key) {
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
  // Letters and digits give their upper-case character code; for example, XK_c gives 'C' (0x43)
  // and XK_7 gives '7'.
  if (key >= XK_a && key <= XK_z) return 'A' + (key - XK_a);
  if (key >= XK_0 && key <= XK_9) return '0' + (key - XK_0);
  return 0;
}

// Puts x in the low 16 bits and y in the high 16 bits, each cut to 16 bits; for example, (-1, 5)
// gives 0x0005FFFF.
LPARAM PointParam(int x, int y) {
  return static_cast<LPARAM>((static_cast<uint32_t>(x) & 0xFFFF) | ((static_cast<uint32_t>(y) & 0xFFFF) << 16));
}

}  // namespace

// ---- The connection ----

TX11Backend::TX11Backend(Display* display) : dpy_(display) {
  screen_ = DefaultScreen(dpy_);
  root_ = RootWindow(dpy_, screen_);
  // The default Xlib handler ends the program; with this one, a failed request, such as one on a
  // window another client just destroyed, is ignored.
  XSetErrorHandler(IgnoreXErrors);

  // Off-screen and not mapped here; it exists to hold properties, own the selection and receive
  // events.
  owner_ = XCreateSimpleWindow(dpy_, root_, -100, -100, 1, 1, 0, 0, 0);
  // Its PropertyNotify events supply the timestamps kept in lastTime_ and the INCR pieces that
  // ConvertSelection waits for.
  XSelectInput(dpy_, owner_, PropertyChangeMask);
  XClassHint hint;
  // instance must live until XSetClassHint has read res_name through it.
  std::string instance = program_invocation_short_name;
  hint.res_name = instance.data();
  hint.res_class = const_cast<char*>("TApplication");
  XSetClassHint(dpy_, owner_, &hint);
  long pid = getpid();
  XChangeProperty(dpy_, owner_, A("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);

  // Only the size, depth and planes of the current settings are replaced.
  TScreenSettings settings = GetScreenSettings();
  settings.Width = DisplayWidth(dpy_, screen_);
  settings.Height = DisplayHeight(dpy_, screen_);
  // The real depth: an 8-bit screen makes the pictures palette-aware.
  settings.BitsPerPixel = DefaultDepth(dpy_, screen_);
  settings.Planes = 1;
  if (DefaultVisual(dpy_, screen_)->c_class == PseudoColor) SetUpPseudoColor();
  SetScreenSettings(settings);

  // pumpPosted_ is cleared before draining, so a Flush during ProcessEvents can post again.
  pump_ = AllocateHWnd([this](UINT, WPARAM, LPARAM) -> LRESULT {
    pumpPosted_ = false;
    ProcessEvents();
    return 0;
  });
  AddMainLoopDescriptor(ConnectionNumber(dpy_), [this] { ProcessEvents(); });
  Flush();
}

TX11Backend::~TX11Backend() {
  // The descriptor leaves the main loop before its display is closed.
  RemoveMainLoopDescriptor(ConnectionNumber(dpy_));
  DeallocateHWnd(pump_);
  for (auto& [shape, cursor] : cursors_) XFreeCursor(dpy_, cursor);
  if (!paletteCells_.empty())
    XFreeColors(dpy_, DefaultColormap(dpy_, screen_), paletteCells_.data(), static_cast<int>(paletteCells_.size()), 0);
  XDestroyWindow(dpy_, owner_);
  XCloseDisplay(dpy_);
}

Atom TX11Backend::A(const char* name) {
  // Each new name costs one XInternAtom round trip; repeat names come from atoms_. Passing False
  // creates the atom if it does not exist.
  auto it = atoms_.find(name);
  if (it != atoms_.end()) return it->second;
  Atom atom = XInternAtom(dpy_, name, False);
  atoms_.emplace(name, atom);
  return atom;
}

void TX11Backend::SetName(Window w, const std::string& name) {
  // WM_NAME is written by XStoreName and _NET_WM_NAME as UTF-8 bytes.
  XStoreName(dpy_, w, name.c_str());
  XChangeProperty(dpy_, w, A("_NET_WM_NAME"), A("UTF8_STRING"), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(name.data()), static_cast<int>(name.size()));
}

void TX11Backend::Unregister(Window w, TX11Window* window) {
  windows_.erase(w);
  // Dropping the property lets another program's MainOf fall back to our owner window.
  if (main_ == window) {
    main_ = nullptr;
    XDeleteProperty(dpy_, owner_, A("_PELLISTO_MAIN_WINDOW"));
  }
}

void TX11Backend::SetMainWindow(TBackendWindow* window) {
  main_ = static_cast<TX11Window*>(window);
  if (main_) {
    // Published on the owner window so another of our programs can find the main window from it.
    long id = static_cast<long>(main_->NativeHandle());
    XChangeProperty(dpy_, owner_, A("_PELLISTO_MAIN_WINDOW"), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&id), 1);
  } else {
    XDeleteProperty(dpy_, owner_, A("_PELLISTO_MAIN_WINDOW"));
  }
  Flush();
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
  // Sent to the root with the substructure masks so the window manager receives it; about names
  // the window the message concerns.
  XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
}

bool TX11Backend::ReadProperty(Window w, Atom property, bool remove, Atom& type, int& format,
                               std::vector<uint8_t>& data) {
  data.clear();
  long offset = 0;
  // Reads in requests of up to 2^20 32-bit units, repeating while bytes remain after the part
  // read.
  for (;;) {
    unsigned long count = 0, after = 0;
    unsigned char* bytes = nullptr;
    if (XGetWindowProperty(dpy_, w, property, offset, 1 << 20, False, AnyPropertyType, &type, &format,
                           &count, &after, &bytes) != Success) {
      return false;
    }
    // A property that does not exist comes back with type None.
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
      // Format 16 items are 2 bytes and format 8 items 1 byte.
      size_t unit = format == 16 ? 2 : 1;
      data.insert(data.end(), bytes, bytes + count * unit);
    }
    XFree(bytes);
    // offset counts 32-bit units: 4096 bytes of format 8 move it by 1024, and 10 items of format
    // 32 move it by 10.
    offset += static_cast<long>(count * static_cast<unsigned long>(format) / 32);
    if (after == 0 || count == 0) break;
  }
  // The property is deleted only after all of it has been read.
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
  // Only 8-bit data counts as a string; anything else reads as empty.
  if (!ReadProperty(w, property, false, type, format, data) || format != 8) return {};
  return std::string(data.begin(), data.end());
}

void TX11Backend::Flush() {
  XFlush(dpy_);
  // pumpPosted_ keeps this to a single posted message until the pump has run.
  if (!pumpPosted_ && XEventsQueued(dpy_, QueuedAlready) > 0) {
    pumpPosted_ = true;
    PostMessage(pump_, WM_USER, 0, 0);
  }
}

void TX11Backend::ProcessEvents() {
  // XPending also flushes and reads the connection, so events arriving during the loop are handled
  // in the same pass.
  while (XPending(dpy_) > 0) {
    XEvent ev;
    XNextEvent(dpy_, &ev);
    Handle(ev);
  }
  XFlush(dpy_);
}

void TX11Backend::Handle(XEvent& ev) {
  // These concern the owner window or other clients' windows, so they are handled before the
  // lookup in windows_.
  if (ev.type == SelectionRequest) {
    ServeSelection(ev.xselectionrequest);
    return;
  }
  if (ev.type == SelectionClear) {
    // Another client took the CLIPBOARD, so our data is dropped and GetClipboard asks the new
    // owner from then on.
    if (ev.xselectionclear.selection == A("CLIPBOARD")) {
      ownsClipboard_ = false;
      clipboard_.clear();
    }
    return;
  }
  if (ev.type == PropertyNotify) {
    // Property events from the owner window and the form windows alike refresh lastTime_, which
    // later selection claims and activation requests use.
    lastTime_ = ev.xproperty.time;
    if (ev.xproperty.state == PropertyDelete) ContinueTransfer(ev.xproperty.window, ev.xproperty.atom);
    return;
  }
  if (ev.type == ClientMessage && ev.xclient.window == owner_) {
    if (ev.xclient.message_type == A("_PELLISTO_ACTIVATE")) HandleActivate(ev.xclient.data.l[0]);
    return;
  }
  auto it = windows_.find(ev.xany.window);
  // Events for windows that are not registered are dropped.
  if (it == windows_.end()) return;
  TX11Window& window = *it->second;
  HWND hwnd = window.Sink().BackendHandle();
  switch (ev.type) {
    case Expose:
      // Passed on as left, top, right, bottom.
      window.Sink().BackendExpose(ev.xexpose.x, ev.xexpose.y, ev.xexpose.x + ev.xexpose.width,
                                  ev.xexpose.y + ev.xexpose.height);
      break;
    case ButtonPress:
    case ButtonRelease: {
      lastTime_ = ev.xbutton.time;
      bool down = ev.type == ButtonPress;
      UINT message = 0;
      // Other buttons, such as 4 and 5, post nothing.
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
      // Index 0 is the unshifted keysym, so Shift+C still reads as XK_c; Shift is reported in
      // lParam as KeyShiftFlag.
      WPARAM vk = VirtualKey(XLookupKeysym(&ev.xkey, 0));
      if (vk) PostMessage(hwnd, WM_KEYDOWN, vk, (ev.xkey.state & ShiftMask) ? KeyShiftFlag : 0);
      break;
    }
    case LeaveNotify:
      // NotifyInferior means the pointer moved into a child window and is still inside.
      if (ev.xcrossing.detail != NotifyInferior) PostMessage(hwnd, WM_MOUSELEAVE, 0, 0);
      break;
    case ClientMessage:
      if (ev.xclient.message_type == A("WM_PROTOCOLS") &&
          static_cast<Atom>(ev.xclient.data.l[0]) == A("WM_DELETE_WINDOW")) {
        PostMessage(hwnd, WM_CLOSE, 0, 0);
      }
      break;
    default:
      break;
  }
}

}  // namespace platform::x11

namespace platform {

std::unique_ptr<TWindowBackend> CreateX11Backend(const char* displayName, std::string& error) {
  Display* dpy = XOpenDisplay(displayName);
  if (!dpy) {
    // XDisplayName gives the name that was tried, such as the DISPLAY value when displayName is
    // null.
    error = std::string("cannot open display \"") + XDisplayName(displayName) + "\"";
    return nullptr;
  }
  return std::make_unique<x11::TX11Backend>(dpy);
}

}  // namespace platform
