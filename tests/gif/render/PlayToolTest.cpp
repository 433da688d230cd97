// pellisto-gif play on a private X display: the window shows the picture
// and it moves; Escape or the window manager's close ends it cleanly.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <signal.h>
#include <unistd.h>

#include "tests/e2e/XSession.h"

namespace {

const std::string kCorpus = std::string(PELLISTO_SHARED_DIR) + "/corpus/";

// The player's window, once it is mapped (generous bound: a loaded machine).
std::string FindWindow(const e2e::XSession& session, const std::string& name) {
  std::string window;
  for (int i = 0; i < 600 && window.empty(); ++i) {
    window = session.Run("xdotool search --onlyvisible --name '" + name + "' 2>/dev/null | head -1");
    if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!window.empty()) window.erase(window.find_last_not_of(" \n") + 1);
  return window;
}

// Gives Window the focus and presses Keys there, as a person would; false
// when the window never became the active one.
bool PressOn(const e2e::XSession& session, const std::string& window, const std::string& keys) {
  std::string active;
  for (int i = 0; i < 600 && active != window; ++i) {
    session.Run("xdotool windowactivate " + window + " 2>/dev/null");
    active = session.Run("xdotool getactivewindow 2>/dev/null");
    active.erase(active.find_last_not_of(" \n") + 1);
    if (active != window) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  session.Run("xdotool key --clearmodifiers " + keys);
  return active == window;
}

TEST(PlayTool, TheWindowShowsThePictureMoving) {
  e2e::XSession session(320, 240);
  if (!session.Ok()) GTEST_SKIP() << session.Error();
  const std::string errors = testing::TempDir() + "pellisto-play-moving-stderr.txt";
  const pid_t play = session.Spawn({PELLISTO_GIF_TOOL, "play", kCorpus + "muybridge.gif"}, "/dev/null", errors);
  e2e::TStartedProgram guard(play);
  const std::string window = FindWindow(session, "muybridge.gif");
  ASSERT_FALSE(window.empty()) << "no window";
  // Where the window manager put it.
  const std::string at = session.Run("xwininfo -id " + window +
                                     " | sed -n 's/.*Absolute upper-left [XY]: *//p' | tr '\\n' ' '");
  int x = 0, y = 0;
  ASSERT_EQ(std::sscanf(at.c_str(), "%d %d", &x, &y), 2) << at;
  const std::string crop = " -crop 30x20+" + std::to_string(x) + "+" + std::to_string(y) + " +repage ";
  // The frames change about every 60 ms; two shots 250 ms apart differ.
  bool moved = false;
  const std::string shot = "import -window root" + crop + "rgb:- 2>/dev/null | md5sum";
  for (int i = 0; i < 20 && !moved; ++i) {
    const std::string first = session.Run(shot);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    moved = session.Run(shot) != first;
  }
  EXPECT_TRUE(moved);
  // The picture is there: not a plain background.
  const std::string colours = session.Run("import -window root" + crop + "-format %k info: 2>/dev/null");
  EXPECT_GT(std::stoi(colours.empty() ? "0" : colours), 4);
  // Done looking: Escape closes it, cleanly.
  EXPECT_TRUE(PressOn(session, window, "Escape"));
  const int code = e2e::WaitForExit(play, 30000);
  if (code != -1) guard.Ended();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(e2e::ReadFile(errors), "");
  unlink(errors.c_str());
}

// Closing an animating picture the way a person does: the program ends by
// itself with exit code 0 and writes nothing to standard error.
TEST(PlayTool, EscapeAndTheWindowManagersCloseEndItCleanly) {
  e2e::XSession session(640, 480);
  if (!session.Ok()) GTEST_SKIP() << session.Error();
  for (const char* keys : {"Escape", "alt+F4"}) {
    SCOPED_TRACE(keys);
    const std::string errors = testing::TempDir() + "pellisto-play-stderr.txt";
    const pid_t play = session.Spawn({"sh", "-c",
                                      "exec '" + std::string(PELLISTO_GIF_TOOL) + "' play '" + kCorpus +
                                          "gifplayer-muybridge.gif' 2>'" + errors + "'"});
    e2e::TStartedProgram guard(play);
    const std::string window = FindWindow(session, "gifplayer-muybridge.gif");
    ASSERT_FALSE(window.empty()) << "no window";
    // Let it animate a while, with the render pool at work.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The key goes to the active window, as a person's would.
    EXPECT_TRUE(PressOn(session, window, keys));
    const int code = e2e::WaitForExit(play, 30000);
    if (code != -1) guard.Ended();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(e2e::ReadFile(errors), "");
    unlink(errors.c_str());
  }
}

}  // namespace
