#pragma once
// Opening an entry of the data folder. What an entry is follows from its
// content, never from its mode alone: a FAT stick marks every file
// executable, and a document there must still open in its application.

#include <string>
#include <vector>

namespace launcher {

enum class TEntryKind {
  Program,       // a regular executable file that is an ELF binary or starts with "#!"
  DesktopEntry,  // a ".desktop" file with an Exec line
  Other,         // documents and folders: the desktop's opener
};

TEntryKind EntryKind(const std::string& Path);

// A desktop entry's command: the Exec line split into words with its field
// codes removed, through x-terminal-emulator when Terminal=true and one is
// installed. Directory becomes its Path key, else the entry's folder.
// Empty when the file has no Exec line.
std::vector<std::string> DesktopCommand(const std::string& Path, std::string& Directory);

// Starts a program or a desktop entry directly and detached, in its own
// folder; anything else, or a start that fails, goes to the opener.
void OpenEntry(const std::string& Path);

}  // namespace launcher
