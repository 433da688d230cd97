// Entries decided by content: programs start directly in their folder,
// desktop entries through their Exec line, everything else goes to the
// opener, whatever the execute bits say.

#include <sys/stat.h>

#include "app/Entries.h"
#include "tests/app/LauncherTestSupport.h"

using namespace platform;
using launcher::TEntryKind;
using Kind = TShellRequest::TKind;

namespace {

// Fixture whose only addition is Entry, which lays out entry files under data/ with a chosen
// execute mode.
class EntriesTest : public launchertest::LauncherFixture {
protected:
  // Writes the file, sets mode 0755 or 0644 and returns the full path that EntryKind,
  // DesktopCommand and OpenEntry take; writing an existing name again truncates it and sets the
  // mode anew.
  std::string Entry(const std::string& name, const std::string& content, bool executable) {
    Write("data/" + name, content);
    const std::string path = folder_ + "data/" + name;
    chmod(path.c_str(), executable ? 0755 : 0644);
    return path;
  }
};

// Shebang or binary header plus the execute bit make a Program, and the bit alone does not; a
// desktop file with an Exec line is a DesktopEntry even without the bit, while a Link entry is
// Other.
TEST_F(EntriesTest, KindFollowsTheContentNotTheModeAlone) {
  struct TCase {
    const char* Name;
    std::string Content;
    bool Executable;
    TEntryKind Kind;
  } cases[] = {
      {"setup.sh", "#!/bin/sh\necho hi\n", true, TEntryKind::Program},
      {"tool", std::string("\x7F" "ELF\x02\x01\x01", 7), true, TEntryKind::Program},
      {"setup-not-executable.sh", "#!/bin/sh\n", false, TEntryKind::Other},
      // A FAT stick: every file executable, documents stay documents.
      {"readme.txt", "Read me first\n", true, TEntryKind::Other},
      {"empty", "", true, TEntryKind::Other},
      {"app.desktop", "[Desktop Entry]\nType=Application\nExec=run.sh %U\n", false, TEntryKind::DesktopEntry},
      {"link.desktop", "[Desktop Entry]\nType=Link\nURL=https://example.org/\n", false, TEntryKind::Other},
  };
  for (const auto& c : cases) {
    // The case name labels a failure, since the loop has no SCOPED_TRACE.
    EXPECT_EQ(launcher::EntryKind(Entry(c.Name, c.Content, c.Executable)), c.Kind) << c.Name;
  }
  // A folder is Other, although folders normally carry execute bits.
  MakeFolder("data/Tools");
  EXPECT_EQ(launcher::EntryKind(folder_ + "data/Tools"), TEntryKind::Other);
}

// Cases: %f, %U and %k are dropped and %% becomes %; quoted words with escaped quotes stay one
// word; Path= sets the directory; only [Desktop Entry] counts, its first Exec wins and a trailing
// CR is cut; a relative program is resolved against the entry's folder.
TEST_F(EntriesTest, DesktopExecLinesLoseTheirFieldCodes) {
  struct TCase {
    std::string Content;
    std::vector<std::string> Command;
    std::string Directory;  // "" = the entry's folder
  } cases[] = {
      {"[Desktop Entry]\nExec=viewer --open %f\n", {"viewer", "--open"}, ""},
      {"[Desktop Entry]\nExec=\"my tool\" \"a \\\"quoted\\\" word\" 100%% %U\nPath=/tmp\n",
       {"my tool", "a \"quoted\" word", "100%"}, "/tmp"},
      {"[Other Group]\nExec=wrong\n[Desktop Entry]\nExec=right\r\nExec=second\n", {"right"}, ""},
      {"[Desktop Entry]\nExec=bin/start.sh --x=%k\n", {folder_ + "data/bin/start.sh", "--x="}, ""},
  };
  for (const auto& c : cases) {
    // Every case rewrites the same file, so no earlier content remains.
    const std::string path = Entry("entry.desktop", c.Content, false);
    std::string directory;
    EXPECT_EQ(launcher::DesktopCommand(path, directory), c.Command) << c.Content;
    // An empty Directory means the expected directory is the entry's own folder, data/.
    EXPECT_EQ(directory, c.Directory.empty() ? folder_ + "data/" : c.Directory) << c.Content;
  }
}

// Terminal=true runs the command in the desktop's terminal when there is one.
TEST_F(EntriesTest, TerminalEntriesGoThroughTheTerminalWhenThereIsOne) {
  const std::string path = Entry("tool.desktop", "[Desktop Entry]\nExec=htop\nTerminal=true\n", false);
  // PATH is saved so the real search path comes back after each lookup.
  const char* saved = std::getenv("PATH");
  const std::string oldPath = saved ? saved : "";
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "with a terminal" : "without one");
    // Separate folders keep the emulator written for the first pass out of the second pass's PATH.
    const std::string bin = root_ + (terminal ? "/bin" : "/empty");
    std::filesystem::create_directories(bin);
    if (terminal) {
      std::ofstream(bin + "/x-terminal-emulator") << "#!/bin/sh\n";
      chmod((bin + "/x-terminal-emulator").c_str(), 0755);
    }
    // PATH holds only the test folder, so the terminal is found exactly when it was written there.
    setenv("PATH", bin.c_str(), 1);
    std::string directory;
    const auto command = launcher::DesktopCommand(path, directory);
    // Restored right after the call, before any check, so nothing else runs with the test PATH.
    setenv("PATH", oldPath.c_str(), 1);
    const std::vector<std::string> expected =
        terminal ? std::vector<std::string>{"x-terminal-emulator", "-e", "htop"} : std::vector<std::string>{"htop"};
    EXPECT_EQ(command, expected);
  }
}

// The recorder keeps requests in call order, so index 0, 1 and 2 match the three OpenEntry calls.
TEST_F(EntriesTest, ClickStartsProgramsAndOpensTheRest) {
  const std::string program = Entry("setup.sh", "#!/bin/sh\n", true);
  const std::string document = Entry("readme.txt", "text\n", true);
  const std::string desktop = Entry("app.desktop", "[Desktop Entry]\nExec=sh -c true %F\n", false);
  launcher::OpenEntry(program);
  launcher::OpenEntry(document);
  launcher::OpenEntry(desktop);
  const auto requests = shell_->Requests();
  ASSERT_EQ(requests.size(), 3u);
  // The program starts directly, with its path as the whole argv and its own folder as working
  // directory.
  EXPECT_EQ(requests[0].Kind, Kind::Start);
  EXPECT_EQ(requests[0].Argv, std::vector<std::string>{program});
  EXPECT_EQ(requests[0].Directory, folder_ + "data/");
  // The document goes to the opener although it has mode 0755.
  EXPECT_EQ(requests[1].Kind, Kind::Execute);
  EXPECT_EQ(requests[1].File, document);
  EXPECT_EQ(requests[2].Kind, Kind::Start);
  // The desktop entry starts with its Exec words, the %F field code dropped.
  EXPECT_EQ(requests[2].Argv, (std::vector<std::string>{"sh", "-c", "true"}));
}

}  // namespace
