/*
 * Decides from a file's content what an entry of the data folder is, then starts it. EntryKind
 * accepts a ".desktop" file that has an Exec key, or an executable file that begins with an ELF or
 * "#!" head. DesktopCommand turns the first [Desktop Entry] keys into words, a working folder and
 * an optional terminal. OpenEntry starts both kinds with StartProgram and hands anything else, or
 * a failed start, to ShellExecute.
 */
#include "app/Entries.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "platform/rtl/SysUtils.h"
#include "platform/shell/Shell.h"

namespace launcher {

using namespace platform;

namespace {

// The folder keeps its trailing slash so a name can be appended: "/m/a.desktop" gives "/m/", and a
// path without a slash gives ".".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

bool EndsWithDesktop(const std::string& path) {
  const std::string lower = LowerCase(path);
  // The name is compared in lower case, so ".DESKTOP" counts, but a bare ".desktop" of exactly
  // eight characters does not.
  return lower.size() > 8 && lower.compare(lower.size() - 8, 8, ".desktop") == 0;
}

// The keys of the [Desktop Entry] group, first occurrence of each.
struct TDesktopKeys {
  std::string Exec, Path;
  bool Terminal = false, HasExec = false;
};

TDesktopKeys ReadDesktopKeys(const std::string& path) {
  TDesktopKeys keys;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  bool inGroup = false, hasPath = false, hasTerminal = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Any header ends the group; only an exact "[Desktop Entry]" line, with no blanks, starts
      // it.
      inGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inGroup) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Trim(line.substr(0, eq));
    std::string value = Trim(line.substr(eq + 1));
    // The first occurrence wins. An "Exec=" with an empty value still sets HasExec, so the file is
    // a DesktopEntry whose command is empty.
    if (key == "Exec" && !keys.HasExec) {
      keys.Exec = value;
      keys.HasExec = true;
    } else if (key == "Path" && !hasPath) {
      keys.Path = value;
      hasPath = true;
    } else if (key == "Terminal" && !hasTerminal) {
      keys.Terminal = value == "true";
      hasTerminal = true;
    }
  }
  return keys;
}

// The Exec value's words: blanks separate, double quotes group, and inside
// quotes a backslash keeps the next character. Field codes (%f, %U, ...)
// go; "%%" is a percent sign; a word that was only a field code is dropped.
std::vector<std::string> ExecWords(const std::string& exec) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false, onlyCodes = true;
  auto finish = [&] {
    // A word is kept unless it held nothing but field codes: "--x %f" gives one word, while an
    // empty quoted "" gives an empty word.
    if (inWord && !(onlyCodes && word.empty())) words.push_back(word);
    word.clear();
    inWord = false;
    onlyCodes = true;
  };
  for (size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (quoted) {
      if (c == '"') quoted = false;
      else if (c == '\\' && i + 1 < exec.size()) word += exec[++i], onlyCodes = false;
      else word += c, onlyCodes = false;
      continue;
    }
    if (c == ' ' || c == '\t') {
      finish();
      continue;
    }
    inWord = true;
    if (c == '"') {
      quoted = true;
      onlyCodes = false;
    } else if (c == '%' && i + 1 < exec.size()) {
      if (exec[++i] == '%') word += '%', onlyCodes = false;
    } else {
      word += c;
      onlyCodes = false;
    }
  }
  finish();
  return words;
}

}  // namespace

TEntryKind EntryKind(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return TEntryKind::Other;
  // This is decided before the execute check, so an entry without exec rights still counts.
  if (EndsWithDesktop(path)) return ReadDesktopKeys(path).HasExec ? TEntryKind::DesktopEntry : TEntryKind::Other;
  // Past the mode, the first bytes decide: a three-byte "#!x" file already counts as a script,
  // while "\x7FELF" needs all four bytes.
  if (access(path.c_str(), X_OK) != 0) return TEntryKind::Other;
  char head[4] = {};
  std::ifstream in(path, std::ios::binary);
  in.read(head, sizeof head);
  const auto got = in.gcount();
  const bool elf = got == 4 && std::memcmp(head, "\x7F" "ELF", 4) == 0;
  const bool script = got >= 2 && head[0] == '#' && head[1] == '!';
  return elf || script ? TEntryKind::Program : TEntryKind::Other;
}

std::vector<std::string> DesktopCommand(const std::string& path, std::string& directory) {
  const TDesktopKeys keys = ReadDesktopKeys(path);
  std::vector<std::string> words = ExecWords(keys.Exec);
  directory = keys.Path.empty() ? FolderOf(path) : keys.Path;
  if (words.empty()) return words;
  // A program named relative to the entry, as on a stick, is found beside it.
  if (words[0].find('/') != std::string::npos && words[0][0] != '/') words[0] = FolderOf(path) + words[0];
  // Without x-terminal-emulator the command runs as it is, with no terminal.
  if (keys.Terminal && !SearchProgram("x-terminal-emulator").empty())
    words.insert(words.begin(), {"x-terminal-emulator", "-e"});
  return words;
}

void OpenEntry(const std::string& path) {
  switch (EntryKind(path)) {
    case TEntryKind::Program:
      if (StartProgram({path}, FolderOf(path)) == SE_ERR_SUCCESS) return;
      break;
    case TEntryKind::DesktopEntry: {
      std::string directory;
      const std::vector<std::string> command = DesktopCommand(path, directory);
      if (!command.empty() && StartProgram(command, directory) == SE_ERR_SUCCESS) return;
      break;
    }
    case TEntryKind::Other:
      break;
  }
  // Anything else, or a program that could not start (a stick mounted
  // without exec rights): the desktop's opener decides.
  ShellExecute(nullptr, nullptr, path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace launcher
