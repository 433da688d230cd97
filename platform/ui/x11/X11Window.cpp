// One X window per form: creation, hints, mapping, presenting pixels
// (true colour or through the colormap), cursor and icon.

#include "platform/ui/x11/X11Internal.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "platform/graphics/Gdi.h"

namespace platform::x11 {

// ---- Form windows ----

TX11Window::TX11Window(TX11Backend& backend, TWindowSink& sink, const std::string& className)
    : backend_(backend), sink_(sink) {
  // Gives each form a top-level X window. The constructor creates it with its hints and registers
  // it with the backend, so Handle can route the window's events to the sink. Window-manager
  // settings such as size, decoration and stay-on-top are kept in members and written as
  // properties; Show writes all of them before the first map, because the window manager reads
  // them at that point. Present copies a rectangle of the form's 32-bit 0x00RRGGBB buffer to the
  // window, either directly, through the visual's masks, or through the colormap cells chosen by
  // SetUpPseudoColor. The backend part reads the desktop's DPI, gives the application icon to
  // every window and caches the hand cursor.
  Display* dpy = backend_.Dpy();
  XSetWindowAttributes attributes{};
  attributes.background_pixmap = None;  // the back buffer paints everything
  // On a resize, the existing contents stay at the top-left instead of being discarded.
  attributes.bit_gravity = NorthWestGravity;
  // PropertyChangeMask lets this window's property events refresh the backend's lastTime_.
  attributes.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                          EnterWindowMask | LeaveWindowMask | StructureNotifyMask | PropertyChangeMask;
  // The window is 1x1 at 0,0 until SetBounds gives it its real geometry.
  win_ = XCreateWindow(dpy, backend_.Root(), 0, 0, 1, 1, 0, CopyFromParent, InputOutput, CopyFromParent,
                       CWBackPixmap | CWBitGravity | CWEventMask, &attributes);
  XClassHint hint;
  // instance must live until XSetClassHint has read res_name through it.
  std::string instance = program_invocation_short_name;
  hint.res_name = instance.data();
  hint.res_class = const_cast<char*>(className.c_str());
  XSetClassHint(dpy, win_, &hint);
  Atom deleteWindow = backend_.A("WM_DELETE_WINDOW");
  // With WM_DELETE_WINDOW, the close button arrives as a ClientMessage that Handle turns into
  // WM_CLOSE, in place of the window manager's default close.
  XSetWMProtocols(dpy, win_, &deleteWindow, 1);
  XWMHints wmHints{};
  wmHints.flags = InputHint | StateHint | WindowGroupHint;
  wmHints.input = True;
  wmHints.initial_state = NormalState;
  // All form windows share the owner window as group leader and client leader.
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
  // Registered before any of its events can be dispatched.
  backend_.Register(win_, this);
  backend_.WriteIcon(win_);
  backend_.Flush();
}

TX11Window::~TX11Window() {
  // Unregistered first, so events still queued for the destroyed window find no entry in Handle
  // and are dropped.
  backend_.Unregister(win_, this);
  XDestroyWindow(backend_.Dpy(), win_);
  backend_.Flush();
}

void TX11Window::SetCaption(const std::string& caption) {
  backend_.SetName(win_, caption);
  backend_.Flush();
}

void TX11Window::WriteSizeHints() {
  XSizeHints hints{};
  // A minimum and maximum equal to the size keep the window manager from resizing the window; the
  // US flags ask it to honour the given position and size.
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

void TX11Window::WriteState() {
  // Before mapping the window manager reads the state from the property.
  long above = static_cast<long>(backend_.A("_NET_WM_STATE_ABOVE"));
  XChangeProperty(backend_.Dpy(), win_, backend_.A("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&above), stayOnTop_ ? 1 : 0);
}

void TX11Window::SetBounds(int left, int top, int width, int height) {
  // The protocol carries positions in 16 bits with a sign and sizes that
  // servers take up to 32767: beyond them a value would wrap.
  constexpr int kMaxCoordinate = 32767;
  // For example, a left of 40000 becomes 32767 and a width of 0 becomes 1.
  left_ = std::clamp(left, -kMaxCoordinate - 1, kMaxCoordinate);
  top_ = std::clamp(top, -kMaxCoordinate - 1, kMaxCoordinate);
  width_ = std::clamp(width, 1, kMaxCoordinate);
  height_ = std::clamp(height, 1, kMaxCoordinate);
  // The size hints are rewritten so their fixed minimum and maximum match the new size.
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
    // Once the window is mapped, the window manager owns the state, so it is asked through
    // _NET_WM_STATE with action 1 (add) or 0 (remove) and source indication 1.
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
  // dialog_ makes WriteMotifHints offer only move and close.
  dialog_ = true;
  WriteMotifHints();
  backend_.Flush();
}

void TX11Window::Show() {
  // Already mapped, so it is only raised; the setters have kept the hints up to date since the
  // first map.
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
  // XWithdrawWindow also tells the window manager. Because mapped_ is cleared, the next Show
  // rewrites every hint before mapping again.
  XWithdrawWindow(backend_.Dpy(), win_, backend_.ScreenNumber());
  mapped_ = false;
  backend_.Flush();
}

void TX11Window::Minimize() {
  // The window manager is asked to iconify the window; mapped_ is left as it is.
  XIconifyWindow(backend_.Dpy(), win_, backend_.ScreenNumber());
  backend_.Flush();
}

bool TX11Window::IsIconic() {
  // The window manager writes WM_STATE; a missing property reads as 0, which is not IconicState.
  long state = backend_.ReadCardinal(win_, backend_.A("WM_STATE"), backend_.A("WM_STATE"), 0);
  backend_.Flush();
  return state == IconicState;
}

void TX11Window::Present(const TPixelView& pixels, int left, int top, int right, int bottom) {
  // Clipped to the buffer, whose coordinates are the window's; for example, left -5 and right 900
  // on an 800-wide buffer become 0 to 800. Nothing is drawn while unmapped.
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, pixels.Width);
  bottom = std::min(bottom, pixels.Height);
  if (left >= right || top >= bottom || !mapped_) return;
  Display* dpy = backend_.Dpy();
  Visual* visual = DefaultVisual(dpy, backend_.ScreenNumber());
  int depth = DefaultDepth(dpy, backend_.ScreenNumber());
  GC gc = DefaultGC(dpy, backend_.ScreenNumber());
  // The buffer can be shown as it is only on a 24- or 32-bit visual with masks 0xFF0000, 0xFF00
  // and 0xFF.
  bool direct = (depth == 24 || depth == 32) && visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 &&
                visual->blue_mask == 0xFF;
  int w = right - left, h = bottom - top;
  if (backend_.PaletteScreen()) {
    PresentThroughPalette(pixels, left, top, w, h);
  } else if (direct) {
    // Wraps the whole buffer without copying it; XPutImage then takes the part starting at left,
    // top.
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
      auto scale = [](uint32_t value, unsigned long mask) -> unsigned long {
        if (!mask) return 0;
        int shift = __builtin_ctzl(mask);
        unsigned long bits = mask >> shift;
        // Scales 0..255 into the mask's field with rounding; for a 5-bit mask 0xF800 (shift 11,
        // bits 31), 255 gives 31 and 128 gives (3968+127)/255 = 16.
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
  // At 8 bits per pixel, bytes are written straight into each row at bytes_per_line; any other
  // layout goes through XPutPixel.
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

void TX11Window::SetCursor(TCursor cursor) {
  // An unchanged shape sends nothing.
  if (cursor == cursor_) return;
  cursor_ = cursor;
  Cursor shape = backend_.CursorFor(cursor);
  // None removes the window's own cursor, so the parent's cursor shows.
  if (shape == None) XUndefineCursor(backend_.Dpy(), win_);
  else XDefineCursor(backend_.Dpy(), win_, shape);
  backend_.Flush();
}

// ---- What the windows share: scaling, icon, cursors, colormap ----

void TX11Backend::SetUpPseudoColor() {
  // The colours: the 20 static ones of the stock palette, then the 216 of
  // the web palette (six levels per channel).
  std::vector<PALETTEENTRY> colours(20);
  // The first 20 entries of the stock palette, followed by levels 0, 51, ..., 255 on each channel:
  // 236 colours are requested in all.
  GetPaletteEntries(static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), 0, 20, colours.data());
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        colours.push_back({static_cast<uint8_t>(r * 51), static_cast<uint8_t>(g * 51), static_cast<uint8_t>(b * 51), 0});
  Colormap map = DefaultColormap(dpy_, screen_);
  std::vector<PALETTEENTRY> got;
  for (const PALETTEENTRY& c : colours) {
    XColor x{};
    // Multiplying by 257 stretches 8 bits to X's 16, so 255 becomes 65535.
    x.red = static_cast<unsigned short>(c.peRed * 257);
    x.green = static_cast<unsigned short>(c.peGreen * 257);
    x.blue = static_cast<unsigned short>(c.peBlue * 257);
    x.flags = DoRed | DoGreen | DoBlue;
    // A full colormap gives us fewer cells; the nearest of those serve.
    if (!XAllocColor(dpy_, map, &x)) continue;
    paletteCells_.push_back(x.pixel);
    // got keeps the colour actually allocated, which may differ from the one asked for, so the
    // nearest-colour search uses what the screen really shows.
    got.push_back({static_cast<uint8_t>(x.red >> 8), static_cast<uint8_t>(x.green >> 8),
                   static_cast<uint8_t>(x.blue >> 8), 0});
  }
  // With no cell allocated, nearestPixel_ stays empty, PaletteScreen is false and Present uses its
  // other paths.
  if (paletteCells_.empty()) return;
  // Every 15-bit colour to its nearest cell, once: Present then looks up.
  nearestPixel_.resize(32768);
  for (int i = 0; i < 32768; ++i) {
    // Index i holds 5 bits each of red, green and blue, stretched to 0..255; for example, i =
    // 0x7C00 gives 255, 0, 0.
    const int r = ((i >> 10) & 31) * 255 / 31, g = ((i >> 5) & 31) * 255 / 31, b = (i & 31) * 255 / 31;
    int best = 0, bestDistance = INT32_MAX;
    for (size_t k = 0; k < got.size(); ++k) {
      const int dr = r - got[k].peRed, dg = g - got[k].peGreen, db = b - got[k].peBlue;
      // A weighted squared distance with green counted most and blue least; among equally near
      // cells, the first one wins.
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
    // rfind from position 0 tests only the start of the line, so only lines beginning with
    // "Xft.dpi:" are read.
    if (line.rfind("Xft.dpi:", 0) != 0) continue;
    // strtod skips the tab before the number, so "Xft.dpi:\t192" gives 192.
    const double dpi = std::strtod(line.c_str() + 8, nullptr);
    // Values outside 24..960 are passed over and the search goes on; if none is found, the result
    // is 96.
    if (dpi >= 24 && dpi <= 960) return static_cast<int>(std::lround(dpi));
  }
  return 96;
}

void TX11Backend::SetApplicationIcon(const std::vector<uint32_t>& icon) {
  icon_ = icon;
  // The owner window and every registered window get the icon; windows created later get it in
  // their constructor.
  WriteIcon(owner_);
  for (auto& [w, window] : windows_) WriteIcon(w);
  Flush();
}

void TX11Backend::WriteIcon(Window w) {
  // With no icon set, nothing is written.
  if (icon_.empty()) return;
  // Format 32 travels as longs on the client side.
  std::vector<long> data(icon_.begin(), icon_.end());
  XChangeProperty(dpy_, w, A("_NET_WM_ICON"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(data.data()), static_cast<int>(data.size()));
}

Cursor TX11Backend::CursorFor(TCursor cursor) {
  // Only the hand pointer has a shape of its own; it is created once, kept in cursors_ and freed
  // by the backend's destructor.
  if (cursor != crHandPoint) return None;
  auto it = cursors_.find(cursor);
  if (it != cursors_.end()) return it->second;
  Cursor c = XCreateFontCursor(dpy_, XC_hand2);
  cursors_[cursor] = c;
  return c;
}

}  // namespace platform::x11
