// Other programs' windows: finding them and bringing them forward, and
// answering another of our programs that asks the same of us.

#include "platform/ui/x11/X11Internal.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <strings.h>

#include <algorithm>

namespace platform::x11 {

// ---- Other programs' windows ----

HWND TX11Backend::FindWindow(const char* className, const char* windowName) {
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
  long main = ReadCardinal(w, A("_PELLISTO_MAIN_WINDOW"), XA_WINDOW, 0);
  return main ? static_cast<Window>(main) : w;
}

bool TX11Backend::IsIconic(HWND window) {
  if (!IsForeignWindowHandle(window)) return false;
  Window w = MainOf(static_cast<Window>(ForeignWindowNative(window)));
  long state = ReadCardinal(w, A("WM_STATE"), A("WM_STATE"), 0);
  Flush();
  return state == IconicState;
}

bool TX11Backend::ShowWindow(HWND window, int showCmd) {
  if (!IsForeignWindowHandle(window)) return false;
  Window given = static_cast<Window>(ForeignWindowNative(window));
  Window w = MainOf(given);
  bool wasVisible = ReadCardinal(w, A("WM_STATE"), A("WM_STATE"), 0) == NormalState;
  switch (showCmd) {
    case SW_HIDE:
      XWithdrawWindow(dpy_, w, screen_);
      break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      XIconifyWindow(dpy_, w, screen_);
      break;
    default:  // restore and the showing commands
      if (w != given) AskOwner(given, kActivateRestore);
      XMapRaised(dpy_, w);
      SendRootMessage(w, A("_NET_ACTIVE_WINDOW"), 2, static_cast<long>(lastTime_), 0);
      break;
  }
  Flush();
  return wasVisible;
}

// Asks another of our programs, through its owner window, to act on its
// main window itself: only the owning client may restore or activate it.
void TX11Backend::AskOwner(Window owner, long command) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = owner;
  ev.xclient.message_type = A("_PELLISTO_ACTIVATE");
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = command;
  XSendEvent(dpy_, owner, False, NoEventMask, &ev);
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
  if (w != given) AskOwner(given, kActivateForeground);
  SendRootMessage(w, A("_NET_ACTIVE_WINDOW"), 2, static_cast<long>(lastTime_), 0);
  Flush();
  return true;
}


void TX11Backend::HandleActivate(long command) {
  if (!main_) return;
  Window w = static_cast<Window>(main_->NativeHandle());
  if (command == kActivateRestore) {
    XMapRaised(dpy_, w);
    SendRootMessage(w, A("_NET_ACTIVE_WINDOW"), 2, static_cast<long>(lastTime_), 0);
  } else if (command == kActivateRaise) {
    XRaiseWindow(dpy_, w);
  } else if (command == kActivateForeground) {
    SendRootMessage(w, A("_NET_ACTIVE_WINDOW"), 2, static_cast<long>(lastTime_), 0);
  }
  XFlush(dpy_);
}

}  // namespace platform::x11
