// options.ini in the encodings sticks carry.

#include <gtest/gtest.h>

#include "app/SettingsText.h"
#include "tests/app/LauncherTestSupport.h"

namespace {

using launcher::SettingsTextToUtf8;

// Utf16 writes the byte order mark for the chosen order and then each UTF-16 code unit as two
// bytes, high byte first when big-endian. For example, u"A" little-endian gives FF FE 41 00, and
// big-endian gives FE FF 00 41.
std::string Utf16(const std::u16string& text, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t c : text) {
    const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
  }
  return out;
}

TEST(SettingsTextTest, DecodesEachEncodingIntoUtf8) {
  // The euro sign and the two é are in UTF-8 here; the UTF-16 and Windows-1252 cases spell the
  // same text in their own bytes and must come back as these bytes.
  const std::string euro = "Prix 5\xE2\x82\xAC \xC3\xA9t\xC3\xA9";  // "Prix 5€ été"
  const struct {
    const char* Name;
    std::string Bytes, Text;
  } cases[] = {
      {"UTF-8", euro, euro},
      {"UTF-8 with BOM", "\xEF\xBB\xBF" + euro, euro},
      {"UTF-16LE", Utf16(u"Prix 5\u20AC \u00E9t\u00E9", false), euro},
      {"UTF-16BE", Utf16(u"Prix 5\u20AC \u00E9t\u00E9", true), euro},
      {"UTF-16 beyond the BMP", Utf16(u"\U0001F600", false), "\xF0\x9F\x98\x80"},
      {"UTF-16 lone surrogate", Utf16(u"a\xD800" u"b", false), "a\xEF\xBF\xBD" "b"},
      {"Windows-1252", "Prix 5\x80 \xE9t\xE9", euro},
      {"Windows-1252 quotes and unassigned", "\x93q\x94\x81", "\xE2\x80\x9Cq\xE2\x80\x9D\xC2\x81"},
      // Bytes that only look like UTF-8.
      {"overlong", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
      {"cut sequence", "caf\xC3", "caf\xC3\x83"},
      {"plain ASCII", "[kelvane1]\r\nlabel=Install\r\n", "[kelvane1]\r\nlabel=Install\r\n"},
  };
  // The case name goes into the failure message, so a mismatch says which encoding failed. Bytes
  // that are not valid UTF-8 are read one byte each as Windows-1252, so C3 at the end of "caf"
  // becomes C3 83 and an unassigned 81 becomes U+0081.
  for (const auto& c : cases) EXPECT_EQ(SettingsTextToUtf8(c.Bytes), c.Text) << c.Name;
}

class SettingsFileTest : public launchertest::LauncherFixture {};

// Each encoding is written as options.ini and the launcher is started. The label must show the
// euro sign in UTF-8, and the colour key on the next line must still read as red, so decoding
// keeps the following lines intact.
TEST_F(SettingsFileTest, TheLauncherReadsUtf16AndWindows1252Files) {
  const struct {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"UTF-16LE", Utf16(u"[kelvane1]\r\nlabel=Prix 5\u20AC\r\nlabelcolor=clRed\r\n", false)},
      {"Windows-1252", "[kelvane1]\r\nlabel=Prix 5\x80\r\nlabelcolor=clRed\r\n"},
      {"UTF-8 with BOM", "\xEF\xBB\xBF[kelvane1]\nlabel=Prix 5\xE2\x82\xAC\nlabelcolor=clRed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Write("options.ini", c.Bytes);
    launcher::TForm1& form = Start();
    EXPECT_EQ(form.Label1->Caption(), "Prix 5\xE2\x82\xAC");
    EXPECT_EQ(form.Label1->Font().Color(), platform::clRed);
    // Destroying the launcher lets the next case start a new one that reads the rewritten file.
    app_.reset();
  }
}

}  // namespace
