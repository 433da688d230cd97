// pellisto-gif play on a private X display with openbox, ended as a person
// ends it: Escape, or the window manager's close. The tool then ends by
// itself with exit code 0 and says nothing on standard error.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/e2e/XSession.h"

namespace {

// Upper bound in milliseconds for each Eventually loop and for the wait on the tool's exit; a
// passing run stops waiting as soon as its condition holds.
constexpr int kGenerousMs = 60000;

// How a case ends the tool: the Escape key, or Alt+F4 handled by the window manager.
enum class TEnd { Escape, WindowManager };

// One test parameter; Name becomes the test-name suffix through the instantiation's lambda and is
// all that PrintTo shows.
struct TPlayCase {
  const char* Name;
  std::string File;
  TEnd End;
};

// Google Test calls this to print a parameter in failure messages, so only the case name appears
// there.
void PrintTo(const TPlayCase& c, std::ostream* out) { *out << c.Name; }

// Two pictures, one still and one animated, each ended both ways: four cases in all.
std::vector<TPlayCase> PlayCases() {
  const std::string still = std::string(PELLISTO_SHARED_DIR) + "/corpus/hat.gif";
  const std::string animated = std::string(PELLISTO_SOURCE_DIR) + "/demo/picture.gif";
  return {{"StillEscape", still, TEnd::Escape},
          {"StillWindowManager", still, TEnd::WindowManager},
          {"AnimatedEscape", animated, TEnd::Escape},
          {"AnimatedWindowManager", animated, TEnd::WindowManager}};
}

class PlayE2ETest : public ::testing::TestWithParam<TPlayCase> {
protected:
  // Skips, rather than fails, when the X session could not start; the process id in the file name
  // keeps concurrent test binaries from sharing one error file.
  void SetUp() override {
    if (!x_.Ok()) GTEST_SKIP() << x_.Error();
    errors_ = testing::TempDir() + "/play-" + std::to_string(getpid()) + ".err";
  }
  // pid_ is still non-zero only when the body did not see the tool exit, so a running tool is
  // stopped here even after a failed assertion.
  void TearDown() override {
    if (pid_) e2e::Stop(pid_);
    std::remove(errors_.c_str());
  }

  template <class F>
  bool Eventually(F check) {
    // Polls every 25 ms, so 60000 ms gives up to 2400 checks; the last check after the loop counts
    // a condition that turns true just at the bound.
    for (int waited = 0; waited < kGenerousMs; waited += 25) {
      if (check()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return check();
  }
  std::string Prop(unsigned long id, const std::string& name) {
    return x_.Run("xprop -id " + std::to_string(id) + " " + name + " 2>/dev/null");
  }
  // xprop prints the active window id as lowercase hex with a 0x prefix, so the id is formatted
  // the same way before the search.
  bool Active(unsigned long id) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", id);
    return x_.Run("xprop -root _NET_ACTIVE_WINDOW 2>/dev/null").find(hex) != std::string::npos;
  }
  // With the %k format, ImageMagick's import prints the number of distinct colours in the window;
  // empty output counts as 0.
  int Colours(unsigned long id) {
    std::string n = x_.Run("/usr/bin/import -window " + std::to_string(id) + " -format %k info:- 2>/dev/null");
    return n.empty() ? 0 : std::stoi(n);
  }

  e2e::XSession x_;
  std::string errors_;
  pid_t pid_ = 0;
};

TEST_P(PlayE2ETest, EndsWithExitCodeZeroAndNothingOnStandardError) {
  const TPlayCase& c = GetParam();
  pid_ = x_.Spawn({PELLISTO_GIF_TOOL, "play", c.File}, "/dev/null", errors_);
  unsigned long id = 0;
  // The tool's window is found by its process id; stoul reads the first id of the output, and
  // WM_STATE Normal shows the manager has mapped it.
  ASSERT_TRUE(Eventually([&] {
    std::string found = x_.Run("xdotool search --onlyvisible --pid " + std::to_string(pid_) + " 2>/dev/null");
    if (found.empty()) return false;
    id = std::stoul(found);
    return Prop(id, "WM_STATE").find("Normal") != std::string::npos;
  })) << "no window";
  // The picture is drawn (an animation is playing then).
  EXPECT_TRUE(Eventually([&] { return Colours(id) > 4; }));
  // Keys go to the active window; one the busy desktop missed is pressed
  // once more, as a person would.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Activation is requested only when needed, and the key is sent only once the window is
    // active.
    if (!Active(id)) x_.Run("xdotool windowactivate " + std::to_string(id) + " 2>/dev/null");
    ASSERT_TRUE(Eventually([&] { return Active(id); }));
    x_.Run(c.End == TEnd::Escape ? "xdotool key Escape" : "xdotool key alt+F4");
    // After 15 s without an exit the loop gives the key a second try; a second miss falls through
    // to the long wait below.
    if (e2e::HasEnded(pid_, 15000)) break;
  }
  const int code = e2e::WaitForExit(pid_, kGenerousMs);
  EXPECT_EQ(code, 0) << "-1: still running; above 128: ended by signal " << code - 128;
  // Cleared only when the tool has ended, so that TearDown stops a tool that is still running.
  if (code != -1) pid_ = 0;
  EXPECT_EQ(e2e::ReadFile(errors_), "");
}

// The name lambda gives each case its Name as suffix, e.g.
// EveryWay/PlayE2ETest.EndsWithExitCodeZeroAndNothingOnStandardError/StillEscape.
INSTANTIATE_TEST_SUITE_P(EveryWay, PlayE2ETest, ::testing::ValuesIn(PlayCases()),
                         [](const ::testing::TestParamInfo<TPlayCase>& info) { return info.param.Name; });

}  // namespace
