// Sticks prepared on Windows: "\" in names, other letter case, relative
// picture targets.

#include "app/StickPaths.h"
#include "platform/graphics/Graphic.h"
#include "tests/app/LauncherTestSupport.h"

using namespace platform;
using launcher::TForm1;

namespace {

class StickPathsTest : public launchertest::LauncherFixture {};

// The cases cover backslash separators, a different letter case in the image value, the settings
// file name in capitals, and a picture named under a folder that does not exist. In the last case
// pic.bmp sits at the top and is not used, so the folder part of the name is kept and not dropped.
TEST_F(StickPathsTest, PictureAndSettingsAreFoundWhateverTheSeparatorAndCase) {
  struct TCase {
    const char* Settings;  // options.ini's file name
    std::string Content;
    const char* Picture;   // where the bitmap is
    bool Shown;
  } cases[] = {
      {"options.ini", "[kelvane1]\nimage=art\\logo.bmp\n", "art/logo.bmp", true},
      {"options.ini", "[kelvane1]\nimage=ART\\Logo.BMP\n", "art/logo.bmp", true},
      {"OPTIONS.INI", "[kelvane1]\nlabel=Found\nimage=pic.bmp\n", "Pic.Bmp", true},
      {"Options.ini", "[kelvane1]\nlabel=Found\nimage=missing\\pic.bmp\n", "pic.bmp", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Content);
    // The whole folder is wiped and made the program folder again, so a file from an earlier case,
    // perhaps under another letter case, cannot satisfy a later one.
    std::filesystem::remove_all(root_);
    UseProgramFolder(root_ + "/");
    Write(c.Settings, c.Content);
    WriteBitmap(c.Picture, 8, 8);
    TForm1& form = Start();
    EXPECT_EQ(form.Image1->Picture().Graphic() != nullptr, c.Shown);
    // Only cases whose settings hold label=Found check the caption; this shows the settings file
    // was found even when the picture is not.
    if (c.Content.find("label=Found") != std::string::npos) {
      EXPECT_EQ(form.Label1->Caption(), "Found");
    }
    app_.reset();
  }
}

// A file-like imageURL is resolved against the program folder one part at a time, ignoring case,
// so docs\manual.html becomes Docs/Manual.html. A name that matches no file keeps its own spelling
// under the folder, as with notes/new.txt. Web and mailto addresses and absolute paths pass
// through unchanged, backslash included.
TEST_F(StickPathsTest, RelativeTargetsNameFilesBesideTheProgram) {
  MakeFolder("Docs");
  Write("Docs/Manual.html", "<p>");
  const std::string f = folder_;
  const struct {
    std::string Value, Hint;
  } cases[] = {
      {"docs\\manual.html", f + "Docs/Manual.html"},
      {"docs/manual.html", f + "Docs/Manual.html"},
      {"notes\\new.txt", f + "notes/new.txt"},
      {"https://example.org/a\\b", "https://example.org/a\\b"},
      {"mailto:someone@example.org", "mailto:someone@example.org"},
      {"/usr/share/doc", "/usr/share/doc"},
  };
  for (const auto& c : cases) {
    Write("options.ini", "[kelvane1]\nimageURL=" + c.Value + "\n");
    TForm1& form = Start();
    EXPECT_EQ(form.Image1->Hint(), c.Hint) << c.Value;
    app_.reset();
  }
}

// mkdtemp replaces the XXXXXX in place to make a fresh folder. ResolveStickName turns backslashes
// into slashes and matches each existing part regardless of case. Where a part has no match, as
// with none.gif, the prefix already resolved (Art/) is kept and the rest is used as written.
TEST(StickNamesTest, EachPartFallsBackToACaseInsensitiveMatch) {
  char pattern[] = "/tmp/pellisto-names-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = std::string(pattern) + "/";
  std::filesystem::create_directories(root + "Art/Small");
  std::ofstream(root + "Art/Small/Logo.gif") << "x";
  EXPECT_EQ(launcher::ResolveStickName(root, "art\\small\\LOGO.GIF"), root + "Art/Small/Logo.gif");
  EXPECT_EQ(launcher::ResolveStickName(root, "Art/Small/Logo.gif"), root + "Art/Small/Logo.gif");
  EXPECT_EQ(launcher::ResolveStickName(root, "art\\none.gif"), root + "Art/none.gif");
  std::filesystem::remove_all(root);
}

}  // namespace
