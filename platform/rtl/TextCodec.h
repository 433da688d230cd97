#pragma once
// The character conversions that files from Windows need: UTF-8 output and
// the Windows-1252 code page (the ANSI code page of western Windows systems).

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Appends one code point in UTF-8.
void AppendUtf8(std::string& Out, char32_t C);
std::string Utf8FromUtf32(std::u32string_view Text);

// The code point of a Windows-1252 byte; the five unassigned bytes keep
// their C1 code.
char32_t Windows1252ToUnicode(uint8_t Byte);

}  // namespace platform
