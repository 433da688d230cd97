// The window platform on a real X server with a real window manager.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <thread>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/ui/headless/HeadlessBackend.h"
#include "tests/e2e/ProbeForm.h"
#include "tests/e2e/XSession.h"

// Last: Xlib's macros (None, Status) would clash with our names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace platform;

namespace {

const std::string kProbe = PELLISTO_UI_PROBE;
// Bounds for waiting on a loaded two-core machine: reached only on failure.
constexpr int kGenerousMs = 60000;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Records every probe it starts and every file it names, so TearDown can clean up after a failed
// assertion ends a test early.
class UiE2ETest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!x_.Ok()) GTEST_SKIP() << x_.Error();
    out_ = testing::TempDir() + "/probe-" + std::to_string(getpid()) + ".out";
  }
  // Tests remove a pid from started_ once its process has exited, so only probes still running are
  // stopped here.
  void TearDown() override {
    for (pid_t pid : started_) e2e::Stop(pid);
    for (const auto& file : outputs_) std::remove(file.c_str());
  }

  // Starts the probe form; returns its X window id. Its standard error
  // goes to the file after its output's.
  unsigned long ShowProbe(const std::string& title) {
    // The suffix is the count of probes started before this one, so the first probe writes out_.0
    // and out_.0.err; outputs_ then holds each probe's output and error file in pairs, e.g.
    // outputs_[3] is the second probe's error file.
    std::string out = out_ + "." + std::to_string(started_.size());
    outputs_.push_back(out);
    outputs_.push_back(out + ".err");
    started_.push_back(x_.Spawn({kProbe, "show", title}, out, out + ".err"));
    // The probe announces its window as "window <id>" on standard output; 0 means that line did
    // not come within the bound or could not be parsed.
    if (!e2e::WaitForText(out, "window ", kGenerousMs)) return 0;
    std::smatch m;
    std::string text = e2e::ReadFile(out);
    if (!std::regex_search(text, m, std::regex("window (\\d+)"))) return 0;
    unsigned long id = std::stoul(m[1]);
    // Mapped and placed by the window manager.
    Eventually([&] { return Prop(id, "WM_STATE").find("Normal") != std::string::npos; });
    return id;
  }

  // The window manager's close (its Alt+F4, on the active window) ends the
  // probe by itself: exit code 0, nothing on standard error.
  void CloseByWindowManager(unsigned long id, pid_t pid, const std::string& errors) {
    // A key the busy manager missed is pressed once more, as a person would.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (ActiveWindow().find(Hex(id)) == std::string::npos)
        x_.Run("xdotool windowactivate " + std::to_string(id) + " 2>/dev/null");
      // On failure the message shows the root's _NET_ACTIVE_WINDOW line as xprop printed it.
      ASSERT_TRUE(Eventually([&] { return ActiveWindow().find(Hex(id)) != std::string::npos; })) << ActiveWindow();
      x_.Run("xdotool key alt+F4");
      // 15 s per attempt; if the first Alt+F4 was missed, the window is activated again and the
      // key repeated.
      if (e2e::HasEnded(pid, 15000)) break;
    }
    const int code = e2e::WaitForExit(pid, kGenerousMs);
    EXPECT_EQ(code, 0) << "-1: still running; above 128: ended by signal " << code - 128;
    // Only an exited probe leaves started_; one still running stays there for TearDown to stop.
    if (code != -1) started_.erase(std::remove(started_.begin(), started_.end(), pid), started_.end());
    EXPECT_EQ(e2e::ReadFile(errors), "");
  }

  std::string Prop(unsigned long id, const std::string& name) {
    return x_.Run("xprop -id " + std::to_string(id) + " " + name + " 2>/dev/null");
  }

  // Polls until Check holds (the window manager acts asynchronously).
  template <class F>
  bool Eventually(F check, int timeoutMs = kGenerousMs) {
    for (int waited = 0; waited < timeoutMs; waited += 25) {
      if (check()) return true;
      SleepMs(25);
    }
    return check();
  }

  // Returns xprop's raw line for the root window; callers search it for Hex(id).
  std::string ActiveWindow() { return x_.Run("xprop -root _NET_ACTIVE_WINDOW 2>/dev/null"); }

  // Lowercase with a 0x prefix and no padding, as xprop prints window ids: 4194317 gives 0x40000d.
  static std::string Hex(unsigned long id) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%lx", id);
    return buffer;
  }

  e2e::XSession x_;
  std::string out_;  // output files are named from it
  std::vector<std::string> outputs_;
  std::vector<pid_t> started_;
};

// -1 marks a field that xwininfo's output did not contain.
struct TGeometry {
  int X = -1, Y = -1, Width = -1, Height = -1;
};

// Each field is searched on its own, and its first match is taken; the upper-left regexes accept a
// minus sign because a window can start off screen.
TGeometry ParseXwininfo(const std::string& text) {
  TGeometry g;
  std::smatch m;
  if (std::regex_search(text, m, std::regex("Absolute upper-left X:\\s+(-?\\d+)"))) g.X = std::stoi(m[1]);
  if (std::regex_search(text, m, std::regex("Absolute upper-left Y:\\s+(-?\\d+)"))) g.Y = std::stoi(m[1]);
  if (std::regex_search(text, m, std::regex("Width:\\s+(\\d+)"))) g.Width = std::stoi(m[1]);
  if (std::regex_search(text, m, std::regex("Height:\\s+(\\d+)"))) g.Height = std::stoi(m[1]);
  return g;
}

TEST_F(UiE2ETest, ShowsABorderlessStayOnTopCentredForm) {
  unsigned long id = ShowProbe("PellistoProbe");
  ASSERT_NE(id, 0u);
  const std::string out = outputs_[0];

  TGeometry g = ParseXwininfo(x_.Run("xwininfo -id " + std::to_string(id)));
  EXPECT_EQ(g.Width, kProbeWidth);
  EXPECT_EQ(g.Height, kProbeHeight);
  // Centred on the 1024×768 root: a width of 300 would give X = 362.
  EXPECT_EQ(g.X, (1024 - kProbeWidth) / 2);
  EXPECT_EQ(g.Y, (768 - kProbeHeight) / 2);
  // No decorations: the window manager's frame adds nothing around it.
  EXPECT_TRUE(Eventually([&] { return Prop(id, "_NET_FRAME_EXTENTS").find("= 0, 0, 0, 0") != std::string::npos; }))
      << Prop(id, "_NET_FRAME_EXTENTS");
  // The Motif hint's first three fields are flags, functions and decorations: flags 0x2 says the
  // decorations field is in use, and decorations 0 asks for none.
  EXPECT_NE(Prop(id, "_MOTIF_WM_HINTS").find("0x2, 0x0, 0x0"), std::string::npos) << Prop(id, "_MOTIF_WM_HINTS");
  EXPECT_TRUE(Eventually([&] { return Prop(id, "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE") != std::string::npos; }))
      << Prop(id, "_NET_WM_STATE");
  EXPECT_NE(Prop(id, "WM_CLASS").find("\"TProbeForm\""), std::string::npos);

  // A click on "X" runs its handler; one on "N" leaves the stay-on-top style.
  x_.Run("xdotool mousemove --window " + std::to_string(id) + " 264 28 click 1");
  // The probe writes "clicked" to its output when the X button's handler runs; that output is
  // shown if it never comes.
  EXPECT_TRUE(e2e::WaitForText(out, "clicked", kGenerousMs)) << e2e::ReadFile(out);
  // A click at (208, 28) in window coordinates presses the N button, after which the probe writes
  // "normal".
  x_.Run("xdotool mousemove --window " + std::to_string(id) + " 208 28 click 1");
  EXPECT_TRUE(e2e::WaitForText(out, "normal", kGenerousMs));
  EXPECT_TRUE(Eventually([&] { return Prop(id, "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE") == std::string::npos; }))
      << Prop(id, "_NET_WM_STATE");

  // The window manager's close closes the main form and ends the program.
  CloseByWindowManager(id, started_[0], out + ".err");
}

// Compares the probe's window pixel by pixel with the same form painted by the headless backend.
TEST_F(UiE2ETest, TheScreenShowsTheHeadlessBackBuffer) {
  unsigned long id = ShowProbe("PellistoProbe");
  ASSERT_NE(id, 0u);
  // Move the pointer away so that no button shows its hover look.
  x_.Run("xdotool mousemove 0 0");

  // The same form painted without a display.
  UseHeadlessBackend();
  // The inner block ends the application and form while the headless backend is still in use;
  // ResetBackend comes only after them.
  TBitmap expected;
  {
    TApplication application;
    TProbeForm form(nullptr);
    form.PaintAll();
    expected.Assign(&form.BackBuffer());
  }
  ResetBackend();

  Display* display = XOpenDisplay(x_.Display().c_str());
  ASSERT_NE(display, nullptr);
  // The form's place on the 1024×768 root, the same one the first test checks.
  int left = (1024 - kProbeWidth) / 2, top = (768 - kProbeHeight) / 2;
  int differing = -1;
  TRect box{};  // where they differ
  // The screen is grabbed again on each poll because painting may lag the window's mapping; the
  // count and box restart each time.
  bool same = Eventually([&] {
    XImage* shot = XGetImage(display, DefaultRootWindow(display), left, top, kProbeWidth, kProbeHeight, AllPlanes,
                             ZPixmap);
    if (!shot) return false;
    differing = 0;
    // The box starts inverted so that the first differing pixel sets all four sides; with no
    // difference it stays inverted.
    box = {kProbeWidth, kProbeHeight, 0, 0};
    for (int y = 0; y < kProbeHeight; ++y)
      for (int x = 0; x < kProbeWidth; ++x) {
        unsigned long p = XGetPixel(shot, x, y);
        // Reads the pixel as 24-bit RGB, red in bits 16 to 23, before comparing with the expected
        // bitmap.
        TColor c = RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
        if (c == expected.Canvas().Pixel(x, y)) continue;
        ++differing;
        // Right and bottom are exclusive: a lone difference at (5, 7) gives the box (5, 7, 6, 8).
        box = {std::min(box.Left, x), std::min(box.Top, y), std::max(box.Right, x + 1), std::max(box.Bottom, y + 1)};
      }
    XDestroyImage(shot);
    return differing == 0;
  });
  XCloseDisplay(display);
  // On failure the count, the box and both window trees help to locate the stray pixels.
  EXPECT_TRUE(same) << differing << " pixels differ within (" << box.Left << ", " << box.Top << ", " << box.Right
                    << ", " << box.Bottom << ")\n"
                    << x_.Run("xwininfo -id " + std::to_string(id)) << x_.Run("xwininfo -root -tree");
  CloseByWindowManager(id, started_[0], outputs_[1]);
}

TEST_F(UiE2ETest, ASecondProcessFindsTheFirstAndBringsItToTheFront) {
  unsigned long id = ShowProbe("PellistoProbe");
  ASSERT_NE(id, 0u);

  // Minimised: the second start restores it.
  x_.Run("xdotool windowminimize " + std::to_string(id));
  ASSERT_TRUE(Eventually([&] { return Prop(id, "WM_STATE").find("Iconic") != std::string::npos; }));
  int status = -1;
  // The second process asks for the window by title and prints the state in which it found it; Run
  // also gives its exit status.
  std::string said = x_.Run(kProbe + " activate PellistoProbe", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(said, "iconic\n");
  EXPECT_TRUE(Eventually([&] { return Prop(id, "WM_STATE").find("Normal") != std::string::npos; }))
      << Prop(id, "WM_STATE");
  EXPECT_TRUE(Eventually([&] { return ActiveWindow().find(Hex(id)) != std::string::npos; })) << ActiveWindow();

  // Open but not active: raised and activated.
  unsigned long other = ShowProbe("Other");
  ASSERT_NE(other, 0u);
  // The newly shown window must take focus first, so that the next activate has to raise the first
  // one.
  ASSERT_TRUE(Eventually([&] { return ActiveWindow().find(Hex(other)) != std::string::npos; })) << ActiveWindow();
  said = x_.Run(kProbe + " activate PellistoProbe", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(said, "normal\n");
  EXPECT_TRUE(Eventually([&] { return ActiveWindow().find(Hex(id)) != std::string::npos; })) << ActiveWindow();

  // No window with this title: exit status 3 and "none".
  said = x_.Run(kProbe + " activate NoSuchTitle", &status);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(said, "none\n");

  // The pids are read first because each close removes its pid from started_, which shifts the
  // later entries.
  const pid_t first = started_[0], second = started_[1];
  CloseByWindowManager(other, second, outputs_[3]);
  CloseByWindowManager(id, first, outputs_[1]);
}

// An independent X client's view of the CLIPBOARD: the targets offered.
std::vector<std::string> ClipboardTargets(const std::string& displayName) {
  // A 1×1 window that is never mapped serves as the requestor: the CLIPBOARD owner is asked to
  // store its TARGETS list in the property E2E_TARGETS on it.
  std::vector<std::string> names;
  Display* dpy = XOpenDisplay(displayName.c_str());
  if (!dpy) return names;
  Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  Atom property = XInternAtom(dpy, "E2E_TARGETS", False);
  XConvertSelection(dpy, XInternAtom(dpy, "CLIPBOARD", False), XInternAtom(dpy, "TARGETS", False), property, w,
                    CurrentTime);
  XFlush(dpy);
  XEvent ev;
  // Polls up to 200 times at 10 ms, about 2 s; with no SelectionNotify by then the list is empty.
  for (int i = 0; i < 200; ++i) {
    if (XCheckTypedWindowEvent(dpy, w, SelectionNotify, &ev)) {
      Atom type;
      int format;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      // A None property means the owner refused; only format 32 is read as atoms, at most 1024 of
      // them.
      if (ev.xselection.property != None &&
          XGetWindowProperty(dpy, w, property, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after,
                             &data) == Success &&
          format == 32) {
        // Xlib hands format-32 property data back as an array of long, which is the size of Atom.
        auto* atoms = reinterpret_cast<Atom*>(data);
        for (unsigned long k = 0; k < count; ++k) {
          char* name = XGetAtomName(dpy, atoms[k]);
          if (name) names.push_back(name);
          if (name) XFree(name);
        }
      }
      // Freed on every path where XGetWindowProperty returned data, including a format other than
      // 32.
      if (data) XFree(data);
      break;
    }
    SleepMs(10);
  }
  XDestroyWindow(dpy, w);
  XCloseDisplay(dpy);
  return names;
}

TEST_F(UiE2ETest, GifClipboardRoundTripBetweenProcesses) {
  // A small file in one piece, a large one in increments.
  for (const char* name : {"hippopotamus.regular.gif", "harvesters.gif"}) {
    std::string source = std::string(PELLISTO_SHARED_DIR) + "/corpus/" + name;
    // The owner keeps the clipboard until the release file exists.
    std::string ready = out_ + ".copy", release = out_ + ".release";
    outputs_.push_back(ready);
    outputs_.push_back(release);
    pid_t owner = x_.Spawn({kProbe, "copy", source, release}, ready);
    started_.push_back(owner);
    // "ready" means the owner now holds the clipboard, so the targets and the paste below see it.
    ASSERT_TRUE(e2e::WaitForText(ready, "ready", kGenerousMs));
    std::vector<std::string> targets = ClipboardTargets(x_.Display());
    EXPECT_NE(std::find(targets.begin(), targets.end(), "image/gif"), targets.end());
    std::string pasted = out_ + ".gif";
    outputs_.push_back(pasted);
    int status = -1;
    // The paste writes the clipboard's bytes to the file, which must equal the source exactly.
    x_.Run(kProbe + " paste " + pasted, &status);
    EXPECT_EQ(status, 0) << name;
    EXPECT_EQ(e2e::ReadFile(pasted), e2e::ReadFile(source)) << name;
    // Released, the owner ends by itself.
    std::ofstream(release).close();
    // The release file was just created, so the owner can give up the clipboard and end.
    const int code = e2e::WaitForExit(owner, kGenerousMs);
    EXPECT_EQ(code, 0) << "-1: still running; above 128: ended by signal " << code - 128;
    // The owner is the last pid pushed, so pop_back removes exactly it.
    if (code != -1) started_.pop_back();
    std::remove(pasted.c_str());
    // Removed so that the second round's wait for "ready" cannot be satisfied by the first round's
    // file.
    std::remove(ready.c_str());
    std::remove(release.c_str());
  }
}

TEST_F(UiE2ETest, MessageDialogIsModalUntilAnswered) {
  // The same dialog is answered once by a click and once by the Return key.
  for (bool byKey : {false, true}) {
    std::string out = out_ + ".message" + std::to_string(byKey);
    outputs_.push_back(out);
    pid_t pid = x_.Spawn({kProbe, "message", "Max is 9 buttons.\rsecond line\rexample.org"}, out);
    started_.push_back(pid);
    std::string found;
    ASSERT_TRUE(Eventually([&] {
      // The anchors match the class TForm exactly, so the probe's own TProbeForm class cannot
      // match.
      found = x_.Run("xdotool search --onlyvisible --class '^TForm$' 2>/dev/null");
      return !found.empty();
    })) << "no dialog captioned with the title";
    unsigned long id = std::stoul(found);
    // Empty output shows the call that showed the dialog has not yet returned.
    EXPECT_EQ(e2e::ReadFile(out), "");  // still waiting for the answer
    EXPECT_NE(Prop(id, "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE"), std::string::npos);
    TGeometry g = ParseXwininfo(x_.Run("xwininfo -id " + std::to_string(id)));
    // The click below lands at half the width and 24 pixels above the bottom, so the window must
    // have a real size first.
    ASSERT_GT(g.Width, 75);
    if (byKey) {
      x_.Run("xdotool key --window " + std::to_string(id) + " Return");
    } else {
      // The one button sits in the middle of the bottom row.
      x_.Run("xdotool mousemove --window " + std::to_string(id) + " " + std::to_string(g.Width / 2) + " " +
             std::to_string(g.Height - 24) + " click 1");
    }
    EXPECT_TRUE(e2e::WaitForText(out, "closed", kGenerousMs)) << (byKey ? "Return" : "click");
    EXPECT_EQ(e2e::WaitForExit(pid, kGenerousMs), 0);
    // The probe is ended by now, so its pid leaves started_ before the next round.
    started_.pop_back();
  }
}

TEST(UiNoDisplayTest, CannotOpenDisplayExitsWithOne) {
  // :199 is a display on which no test server runs; 2>&1 >/dev/null sends standard error into the
  // pipe and standard output to /dev/null.
  std::string command = "DISPLAY=:199 " + kProbe + " show X 2>&1 >/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[512] = {};
  // At most 511 bytes are read into a zeroed buffer, so printing buffer on failure stays
  // terminated.
  size_t n = fread(buffer, 1, sizeof buffer - 1, pipe);
  int rc = pclose(pipe);
  // pclose returns the shell's wait status, from which WEXITSTATUS takes the probe's exit code.
  EXPECT_EQ(WEXITSTATUS(rc), 1);
  EXPECT_NE(std::string(buffer, n).find("cannot open display \":199\""), std::string::npos) << buffer;
}

}  // namespace
