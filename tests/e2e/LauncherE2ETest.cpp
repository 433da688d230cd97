// The real launcher binary, copied into a launcher folder of its own, on a
// private X display with openbox. A stand-in xdg-open early on PATH writes
// down what the launcher asks the desktop to open. Every test ends the
// launcher as a person does and expects exit code 0 and a silent standard
// error; only a failed test leaves it to the teardown's SIGTERM.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/e2e/XSession.h"

namespace fs = std::filesystem;

namespace {

const std::string kLauncher = PELLISTO_LAUNCHER;
// Bounds for waiting on a loaded two-core machine: reached only on failure.
constexpr int kGenerousMs = 60000;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

struct TGeometry {
  int X = -1, Y = -1, Width = -1, Height = -1;
};

TGeometry ParseXwininfo(const std::string& text) {
  TGeometry g;
  std::smatch m;
  if (std::regex_search(text, m, std::regex("Absolute upper-left X:\\s+(-?\\d+)"))) g.X = std::stoi(m[1]);
  if (std::regex_search(text, m, std::regex("Absolute upper-left Y:\\s+(-?\\d+)"))) g.Y = std::stoi(m[1]);
  if (std::regex_search(text, m, std::regex("Width:\\s+(\\d+)"))) g.Width = std::stoi(m[1]);
  if (std::regex_search(text, m, std::regex("Height:\\s+(\\d+)"))) g.Height = std::stoi(m[1]);
  return g;
}

std::string Hex(unsigned long id) {
  std::ostringstream out;
  out << "0x" << std::hex << id;
  return out.str();
}

class LauncherE2ETest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!x_.Ok()) GTEST_SKIP() << x_.Error();
    char pattern[] = "/tmp/pellisto-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    cd_ = root_ + "/my cd/";
    fs::create_directories(cd_);
    fs::copy_file(kLauncher, cd_ + "pellisto");
    opened_ = root_ + "/opened.log";
    errors_ = root_ + "/launcher.err";
    fs::create_directories(root_ + "/bin");
    std::ofstream(root_ + "/bin/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << opened_ << "'\n";
    fs::permissions(root_ + "/bin/xdg-open", fs::perms::owner_all);
    fs::create_directories(root_ + "/windows");
    // What the launcher starts finds the stand-in first.
    path_ = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (root_ + "/bin:" + path_).c_str(), 1);
    setenv("PELLISTO_WINDOWS_DIR", (root_ + "/windows").c_str(), 1);
  }

  void TearDown() override {
    for (pid_t pid : started_) e2e::Stop(pid);
    if (!root_.empty()) {
      setenv("PATH", path_.c_str(), 1);
      unsetenv("PELLISTO_WINDOWS_DIR");
      std::error_code ignored;
      fs::remove_all(root_, ignored);
    }
  }

  void Entries(int count) {
    fs::create_directories(cd_ + "data");
    for (int i = 0; i < count; ++i) std::ofstream(cd_ + "data/entry " + std::to_string(i) + ".txt") << "x";
  }

  // Starts the launcher; its standard error goes to errors_.
  void Launch() {
    pid_ = x_.Spawn({cd_ + "pellisto"}, root_ + "/launcher.out", errors_);
    started_.push_back(pid_);
  }
  // Waits for the launcher's window to be mapped; its X id.
  unsigned long LauncherWindow() {
    unsigned long id = 0;
    Eventually([&] {
      std::string found = x_.Run("xdotool search --onlyvisible --class '^TForm1$' 2>/dev/null");
      if (found.empty()) return false;
      id = std::stoul(found);
      return Prop(id, "WM_STATE").find("Normal") != std::string::npos;
    });
    return id;
  }
  unsigned long Start() {
    Launch();
    return LauncherWindow();
  }

  // The ways a person ends the launcher.
  void CloseByX(unsigned long id) { ClickAt(id, 448 + 24, 24 + 12); }
  void CloseByWindowManager(unsigned long id) {
    // The window manager's close key acts on the active window. On a busy
    // machine the manager may miss a key while it is still settling the
    // window; a person then presses it once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!Active(id)) x_.Run("xdotool windowactivate " + std::to_string(id) + " 2>/dev/null");
      ASSERT_TRUE(Eventually([&] { return Active(id); })) << ActiveWindow();
      x_.Run("xdotool key alt+F4");
      if (e2e::HasEnded(pid_, 15000)) return;
    }
  }
  // The first entry button: left 104, top 83, 305 x 33.
  void ClickFirstEntry(unsigned long id) { ClickAt(id, 104 + 150, 83 + 16); }

  // The launcher ended by itself with exit code 0 and said nothing.
  void ExpectEndedCleanly() {
    const int code = e2e::WaitForExit(pid_, kGenerousMs);
    EXPECT_EQ(code, 0) << "-1: still running; above 128: ended by signal " << code - 128;
    if (code != -1) started_.erase(std::remove(started_.begin(), started_.end(), pid_), started_.end());
    EXPECT_EQ(e2e::ReadFile(errors_), "");
  }

  // The number of colours in a part of the window.
  int Colours(unsigned long id, int left, int top, int width, int height) {
    std::string n = x_.Run("/usr/bin/import -window " + std::to_string(id) + " -crop " + std::to_string(width) + "x" +
                           std::to_string(height) + "+" + std::to_string(left) + "+" + std::to_string(top) +
                           " -format %k info:- 2>/dev/null");
    return n.empty() ? 0 : std::stoi(n);
  }

  std::string Prop(unsigned long id, const std::string& name) {
    return x_.Run("xprop -id " + std::to_string(id) + " " + name + " 2>/dev/null");
  }
  bool Above(unsigned long id) { return Prop(id, "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE") != std::string::npos; }
  std::string ActiveWindow() { return x_.Run("xprop -root _NET_ACTIVE_WINDOW 2>/dev/null"); }
  bool Active(unsigned long id) { return ActiveWindow().find(Hex(id)) != std::string::npos; }
  // Top-level clients, bottom to top.
  std::string Stacking() { return x_.Run("xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null"); }
  bool StackedAbove(unsigned long upper, unsigned long lower) {
    std::string s = Stacking();
    size_t u = s.find(Hex(upper)), l = s.find(Hex(lower));
    return u != std::string::npos && l != std::string::npos && u > l;
  }

  void ClickAt(unsigned long id, int x, int y) {
    x_.Run("xdotool mousemove --window " + std::to_string(id) + " " + std::to_string(x) + " " + std::to_string(y) +
           " click 1");
  }

  // Another program's window, made active; CloseOtherWindow ends it.
  unsigned long OtherWindow() {
    started_.push_back(
        x_.Spawn({"xmessage", "-geometry", "600x500+200+150", "-buttons", "okay:0", "-default", "okay", "another program"}));
    unsigned long id = 0;
    Eventually([&] {
      std::string found = x_.Run("xdotool search --onlyvisible --class '^Xmessage$' 2>/dev/null");
      if (found.empty()) return false;
      id = std::stoul(found);
      return true;
    });
    if (id) {
      x_.Run("xdotool windowactivate " + std::to_string(id) + " 2>/dev/null");
      Eventually([&] { return ActiveWindow().find(Hex(id)) != std::string::npos; });
    }
    return id;
  }

  // The message boxes shown (their window ids, a line each); empty when none.
  std::string VisibleBoxes() { return x_.Run("xdotool search --onlyvisible --class '^TForm$' 2>/dev/null"); }

  // Waits for a message box of the launcher; its window id, or 0 if none came.
  unsigned long WaitForBox() {
    std::string found;
    if (!Eventually([&] {
          found = VisibleBoxes();
          return !found.empty();
        }))
      return 0;
    return std::stoul(found);
  }

  // Return on the other program's window presses its default button, which
  // ends it with exit code 0.
  void CloseOtherWindow(unsigned long other) {
    const pid_t pid = started_.back();
    for (int attempt = 0; attempt < 2; ++attempt) {
      x_.Run("xdotool windowactivate " + std::to_string(other) + " 2>/dev/null");
      ASSERT_TRUE(Eventually([&] { return Active(other); })) << ActiveWindow();
      x_.Run("xdotool key Return");
      if (e2e::HasEnded(pid, 15000)) break;
    }
    const int code = e2e::WaitForExit(pid, kGenerousMs);
    EXPECT_EQ(code, 0) << "-1: still running; above 128: ended by signal " << code - 128;
    if (code != -1) started_.pop_back();
  }

  template <class F>
  bool Eventually(F check, int timeoutMs = kGenerousMs) {
    for (int waited = 0; waited < timeoutMs; waited += 25) {
      if (check()) return true;
      SleepMs(25);
    }
    return check();
  }

  e2e::XSession x_;
  std::string root_, cd_, opened_, errors_, path_;
  pid_t pid_ = 0;
  std::vector<pid_t> started_;
};

TEST_F(LauncherE2ETest, WindowIsCentredUndecoratedAndAboveOtherWindows) {
  unsigned long id = Start();
  ASSERT_NE(id, 0u);
  TGeometry g = ParseXwininfo(x_.Run("xwininfo -id " + std::to_string(id)));
  EXPECT_EQ(g.Width, 514);
  EXPECT_EQ(g.Height, 354);
  EXPECT_EQ(g.X, (1024 - 514) / 2);
  EXPECT_EQ(g.Y, (768 - 354) / 2);
  EXPECT_TRUE(Eventually([&] { return Prop(id, "_NET_FRAME_EXTENTS").find("= 0, 0, 0, 0") != std::string::npos; }))
      << Prop(id, "_NET_FRAME_EXTENTS");
  EXPECT_TRUE(Eventually([&] { return Above(id); })) << Prop(id, "_NET_WM_STATE");
  // Named after the application, with its icon, for the taskbar and Alt+Tab.
  EXPECT_EQ(Prop(id, "WM_NAME"), "WM_NAME(STRING) = \"Pellisto\"\n");
  EXPECT_EQ(Prop(id, "_NET_WM_NAME"), "_NET_WM_NAME(UTF8_STRING) = \"Pellisto\"\n");
  const std::string icon = Prop(id, "_NET_WM_ICON");
  for (const char* size : {"Icon (16 x 16)", "Icon (32 x 32)", "Icon (48 x 48)"})
    EXPECT_NE(icon.find(size), std::string::npos) << size;

  // An active window of another program stays below it.
  unsigned long other = OtherWindow();
  ASSERT_NE(other, 0u);
  EXPECT_TRUE(Eventually([&] { return StackedAbove(id, other); })) << Stacking();
  CloseOtherWindow(other);
  CloseByX(id);
  ExpectEndedCleanly();
}

TEST_F(LauncherE2ETest, FiveEntriesMakeTheWindowTaller) {
  Entries(5);
  unsigned long id = Start();
  ASSERT_NE(id, 0u);
  TGeometry g = ParseXwininfo(x_.Run("xwininfo -id " + std::to_string(id)));
  EXPECT_EQ(g.Width, 514);
  EXPECT_EQ(g.Height, 395);
  EXPECT_EQ(g.Y, (768 - 395) / 2);
  CloseByWindowManager(id);
  ExpectEndedCleanly();
}

// A window taller than the screen asks for the screen's top; huge heights
// are held to what the display takes. (openbox lifts a window taller than
// ten screens by a tenth of the excess: its own placement.)
TEST_F(LauncherE2ETest, TallWindowsStartAtTheTopWithinWhatTheDisplayTakes) {
  Entries(9);
  struct TCase {
    const char* ButtonHeight;
    int Height;
    bool Placed;  // openbox keeps the asked position
  };
  for (const TCase& c : {TCase{"150", 354 + 158 * 5, true}, TCase{"100000", 32767, false}}) {
    SCOPED_TRACE(c.ButtonHeight);
    std::ofstream(cd_ + "options.ini") << "[kelvane1]\nbuttonheight=" << c.ButtonHeight << "\n";
    unsigned long id = Start();
    ASSERT_NE(id, 0u);
    TGeometry g = ParseXwininfo(x_.Run("xwininfo -id " + std::to_string(id)));
    EXPECT_EQ(g.Width, 514);
    EXPECT_EQ(g.Height, c.Height);
    EXPECT_EQ(g.X, (1024 - 514) / 2);
    if (c.Placed) {
      EXPECT_EQ(g.Y, 0);
    }
    EXPECT_NE(Prop(id, "WM_NORMAL_HINTS").find("user specified location: 255, 0"), std::string::npos)
        << Prop(id, "WM_NORMAL_HINTS");
    CloseByWindowManager(id);
    ExpectEndedCleanly();
  }
}

TEST_F(LauncherE2ETest, EntryButtonOpensTheEntryAndTheLauncherExits) {
  Entries(1);
  unsigned long id = Start();
  ASSERT_NE(id, 0u);
  ClickFirstEntry(id);
  EXPECT_TRUE(e2e::WaitForText(opened_, cd_ + "data/entry 0.txt", kGenerousMs)) << e2e::ReadFile(opened_);
  ExpectEndedCleanly();
}

// The keyboard: Down then Return opens the first entry, Escape closes.
TEST_F(LauncherE2ETest, KeysOpenTheFocusedEntryOrClose) {
  Entries(1);
  for (const char* keys : {"Down Return", "Tab Shift+Tab Tab space", "Escape"}) {
    SCOPED_TRACE(keys);
    std::ofstream(opened_, std::ios::trunc).close();
    unsigned long id = Start();
    ASSERT_NE(id, 0u);
    if (!Active(id)) x_.Run("xdotool windowactivate " + std::to_string(id) + " 2>/dev/null");
    ASSERT_TRUE(Eventually([&] { return Active(id); })) << ActiveWindow();
    x_.Run(std::string("xdotool key ") + keys);
    ExpectEndedCleanly();
    // The opener runs detached: it may write after the launcher has ended.
    if (std::string(keys) != "Escape") {
      EXPECT_TRUE(e2e::WaitForText(opened_, "entry 0.txt", kGenerousMs));
    }
    EXPECT_EQ(e2e::ReadFile(opened_), std::string(keys) == "Escape" ? "" : cd_ + "data/entry 0.txt\n");
  }
}

// The limit message comes before the launcher is shown: a fixed-size
// dialog of the application's owner window, answered with Return.
TEST_F(LauncherE2ETest, LimitMessageIsADialogOfTheApplication) {
  Entries(10);
  Launch();
  const unsigned long box = WaitForBox();
  ASSERT_NE(box, 0u) << "no message box";
  EXPECT_NE(Prop(box, "WM_NAME").find("\"Pellisto\""), std::string::npos) << Prop(box, "WM_NAME");
  EXPECT_NE(Prop(box, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos);
  const std::string owner = x_.Run("xdotool search --class '^TApplication$' 2>/dev/null");
  ASSERT_FALSE(owner.empty());
  EXPECT_NE(Prop(box, "WM_TRANSIENT_FOR").find(Hex(std::stoul(owner))), std::string::npos)
      << Prop(box, "WM_TRANSIENT_FOR") << " owner " << owner;
  const std::string hints = Prop(box, "WM_NORMAL_HINTS");
  std::smatch min, max;
  ASSERT_TRUE(std::regex_search(hints, min, std::regex("minimum size: (\\d+ by \\d+)"))) << hints;
  ASSERT_TRUE(std::regex_search(hints, max, std::regex("maximum size: (\\d+ by \\d+)"))) << hints;
  EXPECT_EQ(min[1], max[1]);
  if (!Active(box)) x_.Run("xdotool windowactivate " + std::to_string(box) + " 2>/dev/null");
  ASSERT_TRUE(Eventually([&] { return Active(box); })) << ActiveWindow();
  x_.Run("xdotool key Return");
  const unsigned long id = LauncherWindow();
  ASSERT_NE(id, 0u);
  CloseByX(id);
  ExpectEndedCleanly();
}

// Programs start directly in their folder; a document with the execute
// bit (as every file on a FAT stick) still goes to the opener.
TEST_F(LauncherE2ETest, ProgramEntriesRunAndDocumentsGoToTheOpener) {
  const std::string ran = root_ + "/ran.log";
  struct TCase {
    std::string Name, Content;
    bool Runs;
  } cases[] = {
      {"setup.sh", "#!/bin/sh\npwd > '" + ran + "'\n", true},
      {"start.desktop", "[Desktop Entry]\nType=Application\nName=Start\nExec=sh -c \"pwd > '" + ran + "'\" %U\n", true},
      {"readme.txt", "Read me first.\n", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(cd_ + "data");
    fs::create_directories(cd_ + "data");
    std::ofstream(cd_ + "data/" + c.Name) << c.Content;
    fs::permissions(cd_ + "data/" + c.Name, fs::perms::owner_all);
    std::ofstream(opened_, std::ios::trunc).close();
    fs::remove(ran);
    unsigned long id = Start();
    ASSERT_NE(id, 0u);
    ClickFirstEntry(id);
    ExpectEndedCleanly();
    if (c.Runs) {
      EXPECT_TRUE(e2e::WaitForText(ran, cd_ + "data", kGenerousMs)) << e2e::ReadFile(ran);
      EXPECT_EQ(e2e::ReadFile(opened_), "");
    } else {
      EXPECT_TRUE(e2e::WaitForText(opened_, c.Name, kGenerousMs));
      EXPECT_EQ(e2e::ReadFile(opened_), cd_ + "data/" + c.Name + "\n");
      EXPECT_FALSE(fs::exists(ran));
    }
  }
}

// A stick prepared on Windows: "\\" and other letter case in "image", a
// relative "imageURL" that names a file beside the program.
TEST_F(LauncherE2ETest, WindowsNamesFindThePictureAndTheDocument) {
  fs::create_directories(cd_ + "art");
  fs::copy_file(std::string(PELLISTO_SHARED_DIR) + "/corpus/hat.bmp", cd_ + "art/hat.bmp");
  fs::create_directories(cd_ + "Docs");
  std::ofstream(cd_ + "Docs/Manual.html") << "<p>manual";
  std::ofstream(cd_ + "Options.INI") << "[kelvane1]\r\nimage=ART\\Hat.BMP\r\nimageURL=docs\\manual.html\r\n";
  unsigned long id = Start();
  ASSERT_NE(id, 0u);
  EXPECT_TRUE(Eventually([&] { return Colours(id, 64, 251, 36, 28) > 1; })) << "no picture";
  // On a busy machine the first click may land while the window is still
  // settling; a person clicks once more when nothing opens.
  bool opened = false;
  for (int attempt = 0; attempt < 2 && !opened; ++attempt) {
    ClickAt(id, 64 + 20, 251 + 20);
    opened = e2e::WaitForText(opened_, cd_ + "Docs/Manual.html", attempt == 0 ? 15000 : kGenerousMs);
  }
  EXPECT_TRUE(opened) << e2e::ReadFile(opened_);
  CloseByX(id);
  ExpectEndedCleanly();
}

// options.ini saved as UTF-16 or Windows-1252 shows the same title as UTF-8.
TEST_F(LauncherE2ETest, Utf16AndWindows1252SettingsShowTheSameTitle) {
  const std::string utf16le = [] {
    const std::u16string text = u"[kelvane1]\r\nlabel=Caf\u00E9 5\u20AC\r\n";
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) bytes += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    return bytes;
  }();
  const struct {
    const char* Name;
    std::string Bytes;
  } files[] = {
      {"UTF-8", "[kelvane1]\nlabel=Caf\xC3\xA9 5\xE2\x82\xAC\n"},
      {"UTF-16LE", utf16le},
      {"Windows-1252", "[kelvane1]\r\nlabel=Caf\xE9 5\x80\r\n"},
  };
  std::string reference;
  for (const auto& f : files) {
    SCOPED_TRACE(f.Name);
    std::ofstream(cd_ + "options.ini", std::ios::binary) << f.Bytes;
    unsigned long id = Start();
    ASSERT_NE(id, 0u);
    // The title's area, once painted.
    std::string shot;
    ASSERT_TRUE(Eventually([&] {
      shot = x_.Run("/usr/bin/import -window " + std::to_string(id) + " -crop 300x70+0+0 -depth 8 rgb:- 2>/dev/null");
      return shot.size() == 300u * 70 * 3 && Colours(id, 0, 0, 300, 70) > 2;
    }));
    if (reference.empty()) reference = shot;
    else EXPECT_TRUE(shot == reference) << "the title differs from the UTF-8 one";
    CloseByX(id);
    ExpectEndedCleanly();
  }
}

// At Xft.dpi 192 everything is twice as large, and the "X" where it is drawn closes.
TEST_F(LauncherE2ETest, DoubleDotsPerInchDoubleTheWindow) {
  x_.Run("xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER 'Xft.dpi:\t192\n'");
  ASSERT_NE(x_.Run("xprop -root RESOURCE_MANAGER").find("Xft.dpi"), std::string::npos);
  unsigned long id = Start();
  ASSERT_NE(id, 0u);
  TGeometry g = ParseXwininfo(x_.Run("xwininfo -id " + std::to_string(id)));
  EXPECT_EQ(g.Width, 1028);
  EXPECT_EQ(g.Height, 708);
  EXPECT_EQ(g.X, 0);  // wider than the screen: its left edge
  EXPECT_EQ(g.Y, (768 - 708) / 2);
  ClickAt(id, 2 * (448 + 24), 2 * (24 + 12));
  ExpectEndedCleanly();
}

// The advert label, 13 pixels high with its text at (1, 1), shows whole
// descenders: "pellisto.org" does not read "pellisto.orq". Its last row
// holds no text colour, only the outline (black) over the background.
TEST_F(LauncherE2ETest, AdvertLabelShowsWholeDescenders) {
  unsigned long id = Start();
  ASSERT_NE(id, 0u);
  auto row = [&](int y) {
    return x_.Run("/usr/bin/import -window " + std::to_string(id) + " -crop 386x1+68+" + std::to_string(y) +
                  " -depth 8 rgb:- 2>/dev/null");
  };
  auto whites = [](const std::string& rgb) {
    int n = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
      n += static_cast<unsigned char>(rgb[i]) > 160 && static_cast<unsigned char>(rgb[i + 1]) > 160 &&
           static_cast<unsigned char>(rgb[i + 2]) > 160;
    return n;
  };
  // The label's text is painted once its top rows show white.
  ASSERT_TRUE(Eventually([&] { return whites(row(332 + 4)) > 0; }));
  EXPECT_EQ(whites(row(332 + 12)), 0) << "text reaches the label's last row";
  EXPECT_GT(whites(row(332 + 11)) + whites(row(332 + 10)), 0) << "no descenders";
  CloseByX(id);
  ExpectEndedCleanly();
}

// Message boxes follow the desktop's scale like the launcher does.
TEST_F(LauncherE2ETest, MessageBoxesScaleWithTheDesktop) {
  Entries(10);
  int widths[2] = {0, 0};
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    x_.Run("xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER 'Xft.dpi:\t" + std::to_string(96 * scale) + "\n'");
    Launch();
    const unsigned long box = WaitForBox();
    ASSERT_NE(box, 0u) << "no message box";
    widths[scale - 1] = ParseXwininfo(x_.Run("xwininfo -id " + std::to_string(box))).Width;
    if (!Active(box)) x_.Run("xdotool windowactivate " + std::to_string(box) + " 2>/dev/null");
    ASSERT_TRUE(Eventually([&] { return Active(box); })) << ActiveWindow();
    x_.Run("xdotool key Return");
    const unsigned long id = LauncherWindow();
    ASSERT_NE(id, 0u);
    ClickAt(id, scale * (448 + 24), scale * (24 + 12));
    ExpectEndedCleanly();
  }
  EXPECT_NEAR(widths[1], 2 * widths[0], 4) << widths[0] << " at 96 dpi";
}

TEST_F(LauncherE2ETest, XEndsTheLauncher) {
  unsigned long id = Start();
  ASSERT_NE(id, 0u);
  CloseByX(id);
  ExpectEndedCleanly();
  EXPECT_EQ(e2e::ReadFile(opened_), "");
}

TEST_F(LauncherE2ETest, CDOpensTheProgramFolderAndTheWindowIsNoLongerAbove) {
  unsigned long id = Start();
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(Eventually([&] { return Above(id); }));
  ClickAt(id, 392 + 24, 24 + 12);
  // The folder with its trailing separator, blank included, as one argument.
  EXPECT_TRUE(e2e::WaitForText(opened_, cd_, kGenerousMs)) << e2e::ReadFile(opened_);
  EXPECT_EQ(e2e::ReadFile(opened_), cd_ + "\n");
  EXPECT_TRUE(Eventually([&] { return !Above(id); })) << Prop(id, "_NET_WM_STATE");
  // Still running, and now another window can cover it.
  EXPECT_EQ(e2e::WaitForExit(pid_, 200), -1);
  unsigned long other = OtherWindow();
  ASSERT_NE(other, 0u);
  EXPECT_TRUE(Eventually([&] { return StackedAbove(other, id); })) << Stacking();
  CloseOtherWindow(other);
  CloseByWindowManager(id);
  ExpectEndedCleanly();
}

TEST_F(LauncherE2ETest, SecondStartBringsTheFirstToTheFrontAndExits) {
  unsigned long id = Start();
  ASSERT_NE(id, 0u);
  auto secondStart = [&] {
    int status = -1;
    auto begin = std::chrono::steady_clock::now();
    // Arguments make no difference.
    const std::string said = x_.Run("'" + cd_ + "pellisto' --some argument 2>&1", &status);
    EXPECT_EQ(said, "");
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));
    return status;
  };

  // Behind another program's active window.
  unsigned long other = OtherWindow();
  ASSERT_NE(other, 0u);
  ASSERT_EQ(ActiveWindow().find(Hex(id)), std::string::npos);
  EXPECT_EQ(secondStart(), 0);
  EXPECT_TRUE(Eventually([&] { return ActiveWindow().find(Hex(id)) != std::string::npos; })) << ActiveWindow();

  // Minimised: restored and made active.
  x_.Run("xdotool windowminimize " + std::to_string(id));
  ASSERT_TRUE(Eventually([&] { return Prop(id, "WM_STATE").find("Iconic") != std::string::npos; }));
  EXPECT_EQ(secondStart(), 0);
  EXPECT_TRUE(Eventually([&] { return Prop(id, "WM_STATE").find("Normal") != std::string::npos; }))
      << Prop(id, "WM_STATE");
  EXPECT_TRUE(Eventually([&] { return ActiveWindow().find(Hex(id)) != std::string::npos; })) << ActiveWindow();

  // Only the first launcher has a window.
  std::string windows = x_.Run("xdotool search --class '^TForm1$' 2>/dev/null");
  EXPECT_EQ(std::count(windows.begin(), windows.end(), '\n'), 1) << windows;
  EXPECT_EQ(e2e::WaitForExit(pid_, 100), -1);
  CloseOtherWindow(other);
  CloseByX(id);
  ExpectEndedCleanly();
}

TEST_F(LauncherE2ETest, GifPictureIsShownAndNothingIsReported) {
#ifndef PELLISTO_LAUNCHER_GIF
  GTEST_SKIP() << "the launcher is built without the GIF module";
#endif
  fs::copy_file(std::string(PELLISTO_SOURCE_DIR) + "/demo/picture.gif", cd_ + "picture.gif");
  unsigned long id = Start();
  ASSERT_NE(id, 0u);
  // No error box.
  EXPECT_EQ(VisibleBoxes(), "");
  // The picture's area (moved up by the advert label's height) shows more
  // than the black background.
  std::string colours;
  EXPECT_TRUE(Eventually([&] {
    colours = x_.Run("/usr/bin/import -window " + std::to_string(id) + " -crop 437x86+64+251 -format %k info:- 2>/dev/null");
    return !colours.empty() && std::stoi(colours) > 8;
  })) << colours;
  CloseByX(id);
  ExpectEndedCleanly();
}

// The demo picture animates: two shots a few frame delays apart differ
// inside the picture's area and nowhere else.
TEST_F(LauncherE2ETest, AnimatedPictureChangesOnlyInsideItsArea) {
#ifndef PELLISTO_LAUNCHER_GIF
  GTEST_SKIP() << "the launcher is built without the GIF module";
#endif
  fs::copy_file(std::string(PELLISTO_SOURCE_DIR) + "/demo/picture.gif", cd_ + "picture.gif");
  unsigned long id = Start();
  ASSERT_NE(id, 0u);
  constexpr int kWidth = 514, kHeight = 354;
  // The picture box after the shift up by the advert label's height.
  constexpr int kLeft = 64, kTop = 251, kRight = 64 + 437, kBottom = 251 + 86;
  auto shot = [&](const std::string& name) {
    const std::string file = root_ + "/" + name + ".rgb";
    x_.Run("/usr/bin/import -window " + std::to_string(id) + " -depth 8 rgb:'" + file + "' 2>/dev/null");
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Wait until the painter has drawn something, then take two shots
  // three frame delays (100 ms each) apart.
  ASSERT_TRUE(Eventually([&] { return shot("first").size() == size_t{kWidth * kHeight * 3}; }));
  SleepMs(300);
  const std::string first = shot("first");
  SleepMs(300);
  const std::string second = shot("second");
  ASSERT_EQ(first.size(), size_t{kWidth * kHeight * 3});
  ASSERT_EQ(second.size(), first.size());
  int inside = 0, outside = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const size_t at = static_cast<size_t>(y * kWidth + x) * 3;
      if (first.compare(at, 3, second, at, 3) == 0) continue;
      (x >= kLeft && x < kRight && y >= kTop && y < kBottom ? inside : outside) += 1;
    }
  EXPECT_GT(inside, 0);
  EXPECT_EQ(outside, 0);
  CloseByWindowManager(id);
  ExpectEndedCleanly();
}

// Without any font the launcher cannot show its window: it says so and
// ends with exit code 1 instead of aborting.
TEST_F(LauncherE2ETest, NoFontIsAClearErrorNotAnAbort) {
  std::ofstream(root_ + "/fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << root_
                                       << "/no-fonts</dir><cachedir>" << root_ << "/font-cache</cachedir></fontconfig>\n";
  setenv("FONTCONFIG_FILE", (root_ + "/fonts.conf").c_str(), 1);
  Launch();
  unsetenv("FONTCONFIG_FILE");
  const int code = e2e::WaitForExit(pid_, kGenerousMs);
  EXPECT_EQ(code, 1);
  if (code != -1) started_.erase(std::remove(started_.begin(), started_.end(), pid_), started_.end());
  EXPECT_EQ(e2e::ReadFile(errors_), "pellisto: No font is installed\n");
}

// Every picture the launcher may show, closed in every way a person closes
// it: the program ends by itself with exit code 0 and a silent standard error.
enum class TPicture { None, StillGif, AnimatedGif, Bitmap, Icon, RefusedGif, TruncatedGif };
enum class TClose { XButton, WindowManager, EntryClick };

struct TClosingCase {
  TPicture Picture;
  TClose Way;
};

std::string Name(TPicture picture) {
  const char* names[] = {"NoPicture", "StillGif", "AnimatedGif", "Bitmap", "Icon", "RefusedGif", "TruncatedGif"};
  return names[static_cast<int>(picture)];
}
std::string Name(TClose way) {
  const char* names[] = {"X", "WindowManager", "EntryClick"};
  return names[static_cast<int>(way)];
}

void PrintTo(const TClosingCase& c, std::ostream* out) { *out << Name(c.Picture) << " closed by " << Name(c.Way); }

std::vector<TClosingCase> ClosingCases() {
  std::vector<TClosingCase> cases;
  for (TPicture p : {TPicture::None, TPicture::StillGif, TPicture::AnimatedGif, TPicture::Bitmap, TPicture::Icon})
    for (TClose way : {TClose::XButton, TClose::WindowManager, TClose::EntryClick}) cases.push_back({p, way});
  // A refused picture leaves a window without entry buttons.
  for (TPicture p : {TPicture::RefusedGif, TPicture::TruncatedGif})
    for (TClose way : {TClose::XButton, TClose::WindowManager}) cases.push_back({p, way});
  return cases;
}

class LauncherClosingTest : public LauncherE2ETest, public ::testing::WithParamInterface<TClosingCase> {
protected:
  // Puts the picture beside the program; false when this build cannot show it.
  bool PlacePicture(TPicture picture) {
    const std::string corpus = std::string(PELLISTO_SHARED_DIR) + "/corpus/";
    auto named = [&](const std::string& source, const std::string& name) {
      fs::copy_file(source, cd_ + name);
      std::ofstream(cd_ + "options.ini") << "[kelvane1]\nimage=" << name << "\n";
    };
#ifndef PELLISTO_LAUNCHER_GIF
    if (picture != TPicture::None && picture != TPicture::Bitmap && picture != TPicture::Icon) return false;
#endif
    switch (picture) {
      case TPicture::None: break;
      case TPicture::StillGif: fs::copy_file(corpus + "hat.gif", cd_ + "picture.gif"); break;
      case TPicture::AnimatedGif: fs::copy_file(std::string(PELLISTO_SOURCE_DIR) + "/demo/picture.gif", cd_ + "picture.gif"); break;
      case TPicture::Bitmap: named(corpus + "hat.bmp", "art.bmp"); break;
      case TPicture::Icon: named(corpus + "hippopotamus.regular.ico", "art.ico"); break;
      case TPicture::RefusedGif: std::ofstream(cd_ + "picture.gif") << "NOTGIF, but named so"; break;
      case TPicture::TruncatedGif:
        fs::copy_file(corpus + "hippopotamus.interlaced.truncated.gif", cd_ + "picture.gif");
        break;
    }
    return true;
  }

  // Answers the error box with its one button, as a person does.
  void DismissErrorBox() {
    const unsigned long box = WaitForBox();
    ASSERT_NE(box, 0u) << "no error box";
    TGeometry g = ParseXwininfo(x_.Run("xwininfo -id " + std::to_string(box)));
    ASSERT_GT(g.Width, 75);
    ClickAt(box, g.Width / 2, g.Height - 24);
    ASSERT_TRUE(Eventually([&] { return VisibleBoxes().empty(); }));
  }
};

TEST_P(LauncherClosingTest, EndsWithExitCodeZeroAndNothingOnStandardError) {
  const TClosingCase c = GetParam();
  if (!PlacePicture(c.Picture)) GTEST_SKIP() << "the launcher is built without the GIF module";
  Entries(1);
  Launch();
  if (c.Picture == TPicture::RefusedGif) DismissErrorBox();
  const unsigned long id = LauncherWindow();
  ASSERT_NE(id, 0u);

  // Shown as it should be before it is closed: the picture drawn (an
  // animation is playing then), or, after a refused picture, no entry
  // button where the first one would be.
  switch (c.Picture) {
    case TPicture::None: break;
    case TPicture::RefusedGif:
      ASSERT_TRUE(Eventually([&] { return Colours(id, 0, 0, 514, 354) > 2; }));
      EXPECT_EQ(Colours(id, 104, 83, 305, 46), 1);
      break;
    default:
      // The picture's corner, after the shift up by the advert label's height.
      EXPECT_TRUE(Eventually([&] { return Colours(id, 64, 251, 36, 28) > 1; }));
      break;
  }

  switch (c.Way) {
    case TClose::XButton: CloseByX(id); break;
    case TClose::WindowManager: CloseByWindowManager(id); break;
    case TClose::EntryClick: ClickFirstEntry(id); break;
  }
  ExpectEndedCleanly();
  if (c.Way == TClose::EntryClick) {
    // The opener runs detached: it may write after the launcher has ended.
    EXPECT_TRUE(e2e::WaitForText(opened_, "entry 0.txt", kGenerousMs));
    EXPECT_EQ(e2e::ReadFile(opened_), cd_ + "data/entry 0.txt\n");
  } else {
    EXPECT_EQ(e2e::ReadFile(opened_), "");
  }
}

INSTANTIATE_TEST_SUITE_P(EveryWay, LauncherClosingTest, ::testing::ValuesIn(ClosingCases()),
                         [](const ::testing::TestParamInfo<TClosingCase>& info) {
                           return Name(info.param.Picture) + "_" + Name(info.param.Way);
                         });

TEST(LauncherNoDisplayTest, FailsWithAClearError) {
  std::string command = "DISPLAY=:199 '" + kLauncher + "' 2>&1 >/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[512] = {};
  size_t n = fread(buffer, 1, sizeof buffer - 1, pipe);
  int rc = pclose(pipe);
  EXPECT_EQ(WEXITSTATUS(rc), 1);
  EXPECT_NE(std::string(buffer, n).find("cannot open display"), std::string::npos) << buffer;
}

}  // namespace
