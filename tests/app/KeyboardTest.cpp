// The launcher by keyboard: the focus order, activation and Escape.

#include "platform/ui/headless/HeadlessBackend.h"
#include "tests/app/LauncherTestSupport.h"

using namespace platform;
using launcher::TForm1;

namespace {

class KeyboardTest : public launchertest::LauncherFixture {
protected:
  void Key(TForm1& form, uint16_t key, bool shift = false) {
    HeadlessKey(form, key, shift);
    Pump();
  }
  // The buttons that show the focus, by caption.
  static std::vector<std::string> Focused(TForm1& form) {
    std::vector<std::string> captions;
    for (int i = 0; i < form.ComponentCount(); ++i)
      if (auto* b = dynamic_cast<TSpeedButton*>(form.Components(i)); b && b->Focused())
        captions.push_back(b->Caption());
    return captions;
  }
};

TEST_F(KeyboardTest, FocusMovesThroughEntriesThenCDThenX) {
  MakeEntries(2);
  TForm1& form = Shown();
  const auto before = form.BackBuffer().Canvas().Pixel(104 + 2, 83 + 2);
  EXPECT_TRUE(Focused(form).empty());  // nothing shows until a key is used
  // The listing's order is the file system's: follow the buttons as made.
  std::vector<std::string> made;
  for (auto* b : EntryButtons(form)) made.push_back(b->Caption());
  std::vector<std::string> expected = made;
  expected.push_back("CD");
  expected.push_back("X");
  struct TStep {
    uint16_t Key;
    bool Shift;
    int Index;  // into expected
  };
  const TStep steps[] = {{VK_TAB, false, 0}, {VK_TAB, false, 1}, {VK_DOWN, false, 2}, {VK_TAB, false, 3},
                         {VK_TAB, false, 0}, {VK_UP, false, 3},  {VK_TAB, true, 2},   {VK_UP, false, 1}};
  for (const TStep& s : steps) {
    Key(form, s.Key, s.Shift);
    EXPECT_EQ(Focused(form), std::vector<std::string>{expected[static_cast<size_t>(s.Index)]});
  }
  // The focused entry shows a frame inside its edge.
  form.PaintAll();
  EXPECT_NE(form.BackBuffer().Canvas().Pixel(104 + 2, 83 + 41 + 2), before);
  EXPECT_FALSE(app_->Terminated());
}

TEST_F(KeyboardTest, ReturnOrSpaceClicksTheFocusedButton) {
  for (uint16_t key : {VK_RETURN, VK_SPACE}) {
    SCOPED_TRACE(key);
    MakeEntries(1);
    TForm1& form = Shown();
    Key(form, key);  // no focus yet: nothing happens
    EXPECT_TRUE(shell_->Requests().empty());
    EXPECT_FALSE(app_->Terminated());
    Key(form, VK_DOWN);
    Key(form, key);
    ASSERT_EQ(shell_->Requests().size(), 1u);
    EXPECT_EQ(shell_->Requests()[0].File, folder_ + "data/entry0");
    EXPECT_TRUE(app_->Terminated());
    shell_->Clear();
    app_.reset();
  }
  // Up from nothing reaches "X", which closes without opening anything.
  TForm1& form = Shown();
  Key(form, VK_UP);
  Key(form, VK_RETURN);
  EXPECT_TRUE(shell_->Requests().empty());
  EXPECT_TRUE(app_->Terminated());
}

TEST_F(KeyboardTest, EscapeCloses) {
  TForm1& form = Shown();
  Key(form, VK_ESCAPE);
  EXPECT_TRUE(app_->Terminated());
}

}  // namespace
