// How long the launcher takes from exec to its first painted frame on a
// private Xvfb with openbox. A figure for the report, not a timed
// assertion: the test only requires that the frame comes.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/e2e/XSession.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 7;
constexpr int kGenerousMs = 60000;

TEST(StartupE2ETest, FirstPaintedFrameAfterExec) {
  e2e::XSession x;
  if (!x.Ok()) GTEST_SKIP() << x.Error();
  char pattern[] = "/tmp/pellisto-startup-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string cd = std::string(pattern) + "/";
  fs::copy_file(PELLISTO_LAUNCHER, cd + "pellisto");
  // A background no root pattern has, and the demo's animated picture.
  std::ofstream(cd + "options.ini") << "[kelvane1]\nbackgroundcolor=$00FF00\n";
  fs::copy_file(std::string(PELLISTO_SOURCE_DIR) + "/demo/picture.gif", cd + "picture.gif");

  Display* dpy = XOpenDisplay(x.Display().c_str());
  ASSERT_NE(dpy, nullptr);
  const Window root = DefaultRootWindow(dpy);
  // A point of the centred window's background, clear of every control.
  const int px = (1024 - 514) / 2 + 30, py = (768 - 354) / 2 + 200;
  std::vector<double> ms;
  for (int run = 0; run < kRuns; ++run) {
    const std::string errors = cd + "err.txt";
    const auto begin = std::chrono::steady_clock::now();
    const pid_t pid = x.Spawn({cd + "pellisto"}, "/dev/null", errors);
    bool painted = false;
    while (!painted && std::chrono::steady_clock::now() - begin < std::chrono::milliseconds(kGenerousMs)) {
      XImage* image = XGetImage(dpy, root, px, py, 1, 1, AllPlanes, ZPixmap);
      if (image) {
        painted = (XGetPixel(image, 0, 0) & 0xFFFFFF) == 0x00FF00;
        XDestroyImage(image);
      }
    }
    const double elapsed =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    ASSERT_TRUE(painted) << "no frame within " << kGenerousMs << " ms";
    ms.push_back(elapsed);
    // Closed as a person does: a click on "X".
    x.Run("xdotool mousemove " + std::to_string((1024 - 514) / 2 + 448 + 24) + " " +
          std::to_string((768 - 354) / 2 + 24 + 12) + " click 1");
    const int code = e2e::WaitForExit(pid, kGenerousMs);
    if (code == -1) e2e::Stop(pid);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(e2e::ReadFile(errors), "");
  }
  XCloseDisplay(dpy);
  fs::remove_all(cd);
  std::sort(ms.begin(), ms.end());
  std::printf("launcher start-up, exec to first painted frame: median %.1f ms (min %.1f, max %.1f, %d runs)\n",
              ms[ms.size() / 2], ms.front(), ms.back(), kRuns);
  testing::Test::RecordProperty("StartupMedianMs", static_cast<int>(ms[ms.size() / 2] + 0.5));
}

}  // namespace
