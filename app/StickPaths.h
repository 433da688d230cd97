#pragma once
// Names from sticks prepared on Windows: "\" separates folders, and letter
// case may differ from what the settings say ("Picture.GIF").

#include <string>

namespace launcher {

// Folder + Name, with "\" read as "/"; a part of the name that does not
// exist as written is replaced by the one entry of its folder that matches
// it without regard to case (the first in name order when several do).
std::string ResolveStickName(const std::string& Folder, const std::string& Name);

// The picture's target: an address with a scheme ("https:", "mailto:") or
// an absolute path stays as it is; anything else names a file relative to
// the program's Folder.
std::string ResolveTarget(const std::string& Folder, const std::string& Target);

}  // namespace launcher
