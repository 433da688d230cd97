/*
 * Encodes code points as UTF-8 and maps Windows-1252 bytes to code points. Utf8FromUtf32 feeds
 * each code point through AppendUtf8.
 */
#include "platform/rtl/TextCodec.h"

#include <array>

namespace platform {

// The range picks 1 to 4 bytes. Example: U+20AC puts 0x2 into the lead byte 0xE2, followed by 0x82
// and 0xAC.
void AppendUtf8(std::string& Out, char32_t C) {
  if (C < 0x80) {
    Out += static_cast<char>(C);
  } else if (C < 0x800) {
    Out += static_cast<char>(0xC0 | (C >> 6));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else if (C < 0x10000) {
    Out += static_cast<char>(0xE0 | (C >> 12));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (C >> 18));
    Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  }
}

std::string Utf8FromUtf32(std::u32string_view Text) {
  std::string out;
  // One byte per code point is the least the result needs; wider code points grow the string
  // further.
  out.reserve(Text.size());
  for (char32_t c : Text) AppendUtf8(out, c);
  return out;
}

char32_t Windows1252ToUnicode(uint8_t Byte) {
  // Windows-1252's 0x80..0x9F; every other byte is its Latin-1 code point.
  static constexpr std::array<char16_t, 32> kHigh = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  // Only 0x80..0x9F go through the table (byte 0x85 reads entry 5); every other byte is returned
  // unchanged.
  return Byte >= 0x80 && Byte < 0xA0 ? char32_t{kHigh[Byte - 0x80]} : char32_t{Byte};
}

}  // namespace platform
