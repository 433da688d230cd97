/*
 * Integer parsing and scaling, ASCII case and blank handling, and file-name splitting, all on
 * string_views and all returning fresh strings. ExtractFileExt and ChangeFileExt share
 * ExtensionDot, so both find an extension the same way. StrToInt wraps TryStrToInt and throws
 * EConvertError where TryStrToInt reports false.
 */
#include "platform/rtl/SysUtils.h"

#include <cstdlib>
#include <limits>

#include "platform/rtl/Exceptions.h"

namespace platform {

// Computes a*b/c in 64 bits and rounds halves away from zero. Returns -1 when c is 0 or the result
// leaves int32 range. Example: 5*1/2 has quotient 2 and remainder 1, and 2*1 >= 2 rounds it to 3.
// For -5*1/2 the quotient is -2 and the remainder -1, and the differing signs step it to -3.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  if (b == c) return a;  // exact, and common (scaling to the same size): no division
  const int64_t product = static_cast<int64_t>(a) * b;
  int64_t quotient = product / c;
  const int64_t remainder = product % c;
  if (2 * std::llabs(remainder) >= std::llabs(static_cast<int64_t>(c)))
    quotient += ((product < 0) != (c < 0)) ? -1 : 1;
  if (quotient > std::numeric_limits<int32_t>::max() ||
      quotient < std::numeric_limits<int32_t>::min())
    return -1;
  return static_cast<int32_t>(quotient);
}

namespace {

int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

// Only ASCII letters change; bytes of UTF-8 sequences pass through unchanged.
char ToUpper(char ch) { return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 32) : ch; }
char ToLower(char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch + 32) : ch; }

// Position of the extension's dot in the name part, or npos.
size_t ExtensionDot(std::string_view fileName) {
  // The last '.' or '/' decides. A slash after the last dot means the name part has no extension,
  // so "dir.d/file" has none, while ".bashrc" is all extension.
  const size_t dot = fileName.find_last_of("./");
  if (dot == std::string_view::npos || fileName[dot] != '.') return std::string_view::npos;
  return dot;
}

}  // namespace

// Leading blanks are skipped. Then comes either '$' with 1 to 8 hex digits, stored bit for bit so
// "$FFFFFFFF" gives -1, or an optional sign and decimal digits. Any other character, trailing
// blanks included, fails and leaves value untouched.
bool TryStrToInt(std::string_view s, int32_t& value) {
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  if (i == s.size()) return false;

  if (s[i] == '$') {
    ++i;
    const size_t digits = s.size() - i;
    if (digits < 1 || digits > 8) return false;
    uint32_t result = 0;
    for (; i < s.size(); ++i) {
      const int digit = HexDigit(s[i]);
      if (digit < 0) return false;
      result = (result << 4) | static_cast<uint32_t>(digit);
    }
    value = static_cast<int32_t>(result);
    return true;
  }

  bool negative = false;
  if (s[i] == '+' || s[i] == '-') {
    negative = s[i] == '-';
    ++i;
  }
  if (i == s.size()) return false;
  // Accumulate the magnitude; the limit allows exactly -2147483648.
  const int64_t limit = negative ? int64_t{1} << 31 : (int64_t{1} << 31) - 1;
  int64_t magnitude = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    magnitude = magnitude * 10 + (s[i] - '0');
    // The check after each digit keeps magnitude far from int64 overflow: "2147483648" fails while
    // "-2147483648" passes.
    if (magnitude > limit) return false;
  }
  value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return true;
}

int32_t StrToInt(std::string_view s) {
  int32_t value = 0;
  if (!TryStrToInt(s, value)) {
    const std::string text(s);
    throw EConvertError(Format("'%s' is not a valid integer value", text.c_str()));
  }
  return value;
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

std::string UpperCase(std::string_view s) {
  std::string result(s);
  for (char& ch : result) ch = ToUpper(ch);
  return result;
}

std::string LowerCase(std::string_view s) {
  std::string result(s);
  for (char& ch : result) ch = ToLower(ch);
  return result;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ToLower(a[i]) != ToLower(b[i])) return false;
  return true;
}

std::string TrimLeft(std::string_view s) {
  // Every byte up to ' ' counts as blank, control characters included; the unsigned cast keeps
  // bytes from 0x80 up.
  size_t first = 0;
  while (first < s.size() && static_cast<unsigned char>(s[first]) <= ' ') ++first;
  return std::string(s.substr(first));
}

std::string TrimRight(std::string_view s) {
  size_t last = s.size();
  while (last > 0 && static_cast<unsigned char>(s[last - 1]) <= ' ') --last;
  return std::string(s.substr(0, last));
}

std::string Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

// The result keeps the delimiter, so ExtractFilePath(n) + ExtractFileName(n) rebuilds n.
std::string ExtractFilePath(std::string_view fileName) {
  const size_t slash = fileName.rfind(PathDelim);
  return slash == std::string_view::npos ? std::string() : std::string(fileName.substr(0, slash + 1));
}

std::string ExtractFileName(std::string_view fileName) {
  const size_t slash = fileName.rfind(PathDelim);
  return std::string(slash == std::string_view::npos ? fileName : fileName.substr(slash + 1));
}

std::string ExtractFileExt(std::string_view fileName) {
  const size_t dot = ExtensionDot(fileName);
  return dot == std::string_view::npos ? std::string() : std::string(fileName.substr(dot));
}

// The extension is appended as given, so the caller supplies the dot: ("a.txt", ".bak") gives
// "a.bak", and a name without an extension just gains one.
std::string ChangeFileExt(std::string_view fileName, std::string_view extension) {
  const size_t dot = ExtensionDot(fileName);
  std::string result(dot == std::string_view::npos ? fileName : fileName.substr(0, dot));
  result += extension;
  return result;
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
  std::string result(path);
  if (result.empty() || result.back() != PathDelim) result += PathDelim;
  return result;
}

}  // namespace platform
