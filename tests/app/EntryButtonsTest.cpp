// Entry buttons from the data folder: placement, growth, the limit, captions.

#include <map>

#include "platform/ui/ExtCtrls.h"
#include "tests/app/LauncherTestSupport.h"

using namespace platform;
using launcher::TForm1;

namespace {

// The exact text of the limit dialog, lines separated by carriage returns.
const std::string LimitText =
    "Max is 9 buttons.\rPlease get Kelvane3 for Web-like presentations with unlimited buttons.\rpellisto.org";

class EntryButtonsTest : public launchertest::LauncherFixture {};

TEST_F(EntryButtonsTest, PlacesUpToNineButtonsAndGrowsTheWindowBeyondFour) {
  struct TCase {
    const char* Height;  // "buttonheight", nullptr for none
    int Step, Top;       // template height + 8, and the first top
  };
  // Step is template height plus 8: default 33 gives 41, buttonheight=50 gives 58; the first top
  // is 83 in both. The second layout's options.ini stays for all of its entry counts.
  for (const TCase& layout : {TCase{nullptr, 41, 83}, TCase{"50", 58, 83}}) {
    if (layout.Height) Write("options.ini", std::string("[kelvane1]\nbuttonheight=") + layout.Height + "\n");
    // 0 to 11 entries cross both the growth threshold after four and the nine-button limit.
    for (int entries = 0; entries <= 11; ++entries) {
      SCOPED_TRACE(std::to_string(entries) + " entries, step " + std::to_string(layout.Step));
      // The data folder is emptied each pass so entries from the last count do not remain.
      std::filesystem::remove_all(folder_ + "data");
      MakeEntries(entries);
      // The backend keeps dialogs across starts; clearing makes the count below belong to this
      // start only.
      headless_->ClearDialogs();
      TForm1& form = Start();

      const int n = std::min(entries, 9);
      std::vector<int> tops, expected;
      for (auto* b : EntryButtons(form)) tops.push_back(b->Top());
      for (int i = 0; i < n; ++i) expected.push_back(layout.Top + i * layout.Step);
      // Creation follows the file system's listing, so tops are compared sorted.
      std::sort(tops.begin(), tops.end());
      EXPECT_EQ(tops, expected);

      // Example: 7 entries, default layout: extra = 41 * 3 = 123, height 477, picture top 374.
      const int extra = n > 4 ? layout.Step * (n - 4) : 0;
      EXPECT_EQ(form.ClientHeight(), 354 + extra);
      EXPECT_EQ(form.Image1->Top(), 251 + extra);
      // Nothing else moves.
      EXPECT_EQ(form.OutLabel1->Top(), 332);
      EXPECT_EQ(form.SpeedButton2->Top(), 24);
      EXPECT_EQ(form.SpeedButton3->Top(), 24);
      EXPECT_EQ(form.Label1->Top(), 8);

      // More than nine entries give exactly one notice, the rest no dialog.
      if (entries > 9) {
        ASSERT_EQ(headless_->Dialogs().size(), 1u);
        EXPECT_EQ(headless_->Dialogs()[0], (TDialogRequest{"Pellisto", LimitText, TDialogRequest::TIcon::None, {"OK"}}));
      } else {
        EXPECT_TRUE(headless_->Dialogs().empty());
      }
      app_.reset();
    }
  }
}

TEST_F(EntryButtonsTest, WindowHeightsAndPictureTopsWithTheLayoutValues) {
  // From five entries on, each adds 41: height 354 + 41 * (n - 4), picture 251 + 41 * (n - 4).
  const int heights[] = {354, 354, 354, 354, 354, 395, 436, 477, 518, 559};
  const int pictures[] = {251, 251, 251, 251, 251, 292, 333, 374, 415, 456};
  for (int n = 0; n <= 9; ++n) {
    std::filesystem::remove_all(folder_ + "data");
    MakeEntries(n);
    TForm1& form = Start();
    EXPECT_EQ(form.ClientHeight(), heights[n]) << n;
    EXPECT_EQ(form.Image1->Top(), pictures[n]) << n;
    app_.reset();
  }
}

// Nine entries with extreme heights: the sums neither wrap nor overflow,
// the window is held to what a display accepts, zero and negative heights
// are applied as they are, and a window taller than the screen sits at its top.
TEST_F(EntryButtonsTest, ExtremeButtonHeightsKeepTheWindowWithinTheDisplay) {
  // Template is each button's height, Window the client and backend height, WindowTop the backend
  // top, SecondTop the second button's top.
  struct TCase {
    const char* Height;
    int Template, Window, WindowTop, SecondTop;
  };
  // 100000 and above hold to 32767; 800 gives step 808, window 354 + 808 * 5 = 4394 at top 0; 0
  // gives 394 centred at (768 - 394) / 2; -100000 keeps its template but the window floors at 0
  // and the second top at -32767.
  const TCase cases[] = {
      {"100000", 32767, 32767, 0, 32767},
      {"2147483647", 32767, 32767, 0, 32767},
      {"800", 800, 354 + 808 * 5, 0, 83 + 808},
      {"0", 0, 354 + 8 * 5, (768 - 394) / 2, 83 + 8},
      {"-50", -50, 354 - 42 * 5, (768 - 144) / 2, 83 - 42},
      {"-100000", -100000, 0, 768 / 2, -32767},
  };
  // Nine entries are made once; only options.ini changes per case.
  MakeEntries(9);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Height);
    Write("options.ini", std::string("[kelvane1]\nbuttonheight=") + c.Height + "\n");
    TForm1& form = Start();
    // Shown so the backend holds a window state to read.
    form.Show();
    EXPECT_EQ(form.SpeedButton1->Height(), c.Template);
    std::vector<int> tops;
    for (auto* b : EntryButtons(form)) {
      EXPECT_EQ(b->Height(), c.Template);
      tops.push_back(b->Top());
    }
    ASSERT_EQ(tops.size(), 9u);
    std::sort(tops.begin(), tops.end());
    // With a negative step later buttons sit higher, so the second-made button is second from the
    // bottom, index 7.
    EXPECT_EQ(c.Template >= 0 ? tops[1] : tops[7], c.SecondTop);
    EXPECT_EQ(form.ClientHeight(), c.Window);
    const auto* state = headless_->WindowState(form.BackendWindow());
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->Height, c.Window);
    EXPECT_EQ(state->Top, c.WindowTop);
    // The left stays 255 in every case; only the vertical values vary.
    EXPECT_EQ(state->Left, 255);
    app_.reset();
  }
}

// Captions lose only the last extension; a folder keeps its name and a leading-dot name gives an
// empty caption.
TEST_F(EntryButtonsTest, CaptionsPathsAndLooksOfTheButtons) {
  Write("options.ini", "[kelvane1]\nlabelcolor=clYellow\nbuttoncolor=clAqua\n");
  const std::map<std::string, std::string> captions = {
      {"setup.exe", "setup"}, {"archive.tar.gz", "archive.tar"}, {"Tools", "Tools"},
      {".profile", ""},       {"README", "README"},             {"Read me.txt", "Read me"},
  };
  for (const auto& [name, caption] : captions) {
    if (name == "Tools") MakeFolder("data/" + name);
    else Write("data/" + name, "x");
  }
  TForm1& form = Start();
  std::map<std::string, std::string> got;
  for (auto* b : EntryButtons(form)) {
    // A prefix check: the hint holds the entry's full path under data/.
    ASSERT_EQ(b->Hint().rfind(folder_ + "data/", 0), 0u) << b->Hint();
    // Skipping folder_ and the five characters of "data/" leaves the file name as the key.
    got[b->Hint().substr(folder_.size() + 5)] = b->Caption();
    SCOPED_TRACE(b->Hint());
    EXPECT_EQ(b->Left(), 104);
    EXPECT_EQ(b->Width(), 305);
    EXPECT_EQ(b->Height(), 33);
    EXPECT_TRUE(b->Flat());
    EXPECT_TRUE(b->Visible());
    EXPECT_EQ(b->Parent(), &form);
    EXPECT_EQ(b->Font().Name(), "Arial");
    EXPECT_EQ(b->Font().Size(), 14);
    EXPECT_EQ(b->Font().Style(), 0);
    // "buttoncolor" colours every button; "labelcolor" only the title.
    EXPECT_EQ(b->Font().Color(), clAqua);
  }
  // Equal maps mean one button per name, each with its caption and none extra.
  EXPECT_EQ(got, captions);
  EXPECT_EQ(form.SpeedButton2->Font().Color(), clAqua);
  EXPECT_EQ(form.SpeedButton3->Font().Color(), clAqua);
  EXPECT_EQ(form.Label1->Font().Color(), clYellow);
  // The advert label stays white whatever the options say.
  EXPECT_EQ(form.OutLabel1->Font().Color(), clWhite);
  // Five buttons and more: the window has grown by two steps.
  EXPECT_EQ(form.ClientHeight(), 354 + 2 * 41);
}

TEST_F(EntryButtonsTest, MissingOrEmptyDataFolderGivesNoButtons) {
  for (bool folder : {false, true}) {
    // The first pass has no data folder at all, the second an empty one.
    if (folder) MakeFolder("data");
    TForm1& form = Start();
    EXPECT_TRUE(EntryButtons(form).empty());
    EXPECT_TRUE(headless_->Dialogs().empty());
    // 354 is the base height with no growth.
    EXPECT_EQ(form.ClientHeight(), 354);
    app_.reset();
  }
}

}  // namespace
