/*
 * Turns names written on Windows into paths that exist here. ResolveStickName walks the name part
 * by part, and MatchInFolder looks each part up in the folder resolved so far, first exactly, then
 * ignoring case. ResolveTarget leaves addresses and absolute paths alone and resolves the rest.
 */
#include "app/StickPaths.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/rtl/SysUtils.h"

namespace launcher {

namespace fs = std::filesystem;

namespace {

bool HasScheme(const std::string& text) {
  // RFC 3986: a letter, then letters, digits, "+", "-" or "."; two letters
  // at least, so that "C:" of a Windows path is no scheme.
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon < 2) return false;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  return std::all_of(text.begin() + 1, text.begin() + static_cast<ptrdiff_t>(colon), [](unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '-' || c == '.';
  });
}

// The entry of Folder named Part, or matching it without regard to case.
std::string MatchInFolder(const std::string& folder, const std::string& part) {
  std::error_code error;
  if (fs::exists(fs::path(folder) / part, error)) return part;
  const std::string wanted = platform::LowerCase(part);
  std::vector<std::string> matches;
  // An unreadable folder ends the listing quietly, and the part stays as written.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (platform::LowerCase(name) == wanted) matches.push_back(name);
  }
  if (matches.empty()) return part;
  // Matches are chosen in byte order, so "PICTURE.GIF" comes before "picture.gif".
  return *std::min_element(matches.begin(), matches.end());
}

}  // namespace

std::string ResolveStickName(const std::string& folder, const std::string& name) {
  std::string relative = name;
  std::replace(relative.begin(), relative.end(), '\\', '/');
  // Name is appended directly, so Folder must supply its own trailing separator.
  std::string resolved = folder;
  size_t start = 0;
  // The loop runs up to and including the end, so the part after the last slash is matched too;
  // ".", ".." and the empty parts from "//" are copied as they are.
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    const std::string part = relative.substr(start, end - start);
    if (!part.empty() && part != "." && part != "..") resolved += MatchInFolder(resolved, part);
    else resolved += part;
    if (end < relative.size()) resolved += '/';
    start = end + 1;
  }
  return resolved;
}

std::string ResolveTarget(const std::string& folder, const std::string& target) {
  if (target.empty() || HasScheme(target)) return target;
  std::string path = target;
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path[0] == '/') return path;
  return ResolveStickName(folder, path);
}

}  // namespace launcher
