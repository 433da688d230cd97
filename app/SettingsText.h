#pragma once
// options.ini as sticks carry it: UTF-8 with or without a byte order mark,
// UTF-16 with one (as Windows' Notepad saves "Unicode"), or, when the bytes
// are not valid UTF-8, Windows-1252 (what older Windows editors wrote).

#include <string>
#include <string_view>

namespace launcher {

// The settings text in UTF-8, without a byte order mark.
std::string SettingsTextToUtf8(std::string_view Bytes);

// The settings file's text in UTF-8; empty when it cannot be read.
std::string ReadSettingsText(const std::string& FileName);

}  // namespace launcher
