// The launcher's first frame on the screen: how long it takes from exec on
// a private Xvfb with openbox (a figure for the report, not a timed
// assertion), and that an 8-bit screen shows it in colour.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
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
    e2e::TStartedProgram guard(pid);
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
    if (code != -1) guard.Ended();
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

namespace {

// An 8-bit screen with a colour table: the launcher shows its picture in
// colour through the web palette, not as a black window.
TEST(PaletteScreenE2ETest, PictureShowsInColourOnAnEightBitScreen) {
  e2e::XSession x(1024, 768, 8);
  if (!x.Ok()) GTEST_SKIP() << x.Error();
  ASSERT_NE(x.Run("xdpyinfo").find("depth of root window:    8 planes"), std::string::npos);
  char pattern[] = "/tmp/pellisto-palette-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string cd = std::string(pattern) + "/";
  fs::copy_file(PELLISTO_LAUNCHER, cd + "pellisto");
  fs::copy_file(std::string(PELLISTO_SOURCE_DIR) + "/demo/picture.gif", cd + "picture.gif");
  const pid_t pid = x.Spawn({cd + "pellisto"}, "/dev/null", cd + "err.txt");
  e2e::TStartedProgram guard(pid);
  // The picture's area after the shift up: blue, yellow and white in the
  // demo picture; count the pixels that are clearly blue.
  const std::string crop = "-crop 437x81+" + std::to_string((1024 - 514) / 2 + 64) + "+" +
                           std::to_string((768 - 354) / 2 + 251);
  int blue = 0;
  for (int waited = 0; waited < kGenerousMs && blue < 100; waited += 100) {
    const std::string rgb = x.Run("/usr/bin/import -window root " + crop + " -depth 8 rgb:- 2>/dev/null");
    blue = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
      const int r = static_cast<unsigned char>(rgb[i]), b = static_cast<unsigned char>(rgb[i + 2]);
      blue += b > r + 60;
    }
    if (blue < 100) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_GE(blue, 100) << "the picture is not shown in colour";
  x.Run("xdotool mousemove " + std::to_string((1024 - 514) / 2 + 448 + 24) + " " +
        std::to_string((768 - 354) / 2 + 24 + 12) + " click 1");
  const int code = e2e::WaitForExit(pid, kGenerousMs);
  if (code != -1) guard.Ended();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(e2e::ReadFile(cd + "err.txt"), "");
  fs::remove_all(cd);
}

}  // namespace
