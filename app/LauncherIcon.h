#pragma once
// The launcher's own icon, drawn in code at the sizes desktops ask for.

#include <cstdint>
#include <vector>

namespace launcher {

// 16, 32 and 48 pixels square, in _NET_WM_ICON's layout (width, height,
// then ARGB pixels, rows from the top).
std::vector<uint32_t> LauncherIcon();

}  // namespace launcher
