#include "app/LauncherIcon.h"

#include <algorithm>
#include <cmath>

namespace launcher {

namespace {

constexpr uint32_t kTransparent = 0x00000000;
constexpr uint32_t kFace = 0xFF1E5AA8;   // the launcher's blue
constexpr uint32_t kEdge = 0xFF123A70;
constexpr uint32_t kArrow = 0xFFFFFFFF;

// A rounded square with a white arrow pointing right: "start".
void Draw(std::vector<uint32_t>& out, int size) {
  out.push_back(static_cast<uint32_t>(size));
  out.push_back(static_cast<uint32_t>(size));
  const double radius = size / 5.0;
  const double c = (size - 1) / 2.0;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // Distance outside the square shrunk by the radius.
      const double dx = std::max(0.0, std::abs(x - c) - (c - radius));
      const double dy = std::max(0.0, std::abs(y - c) - (c - radius));
      const double d = std::sqrt(dx * dx + dy * dy);
      uint32_t pixel = d > radius ? kTransparent : d > radius - std::max(1.0, size / 16.0) ? kEdge : kFace;
      // The arrow: a triangle in the middle third, tip to the right.
      const double left = size * 0.36, right = size * 0.72, half = size * 0.22;
      if (x >= left && x <= right) {
        const double reach = half * (right - x) / (right - left);
        if (std::abs(y - c) <= reach) pixel = kArrow;
      }
      out.push_back(pixel);
    }
  }
}

}  // namespace

std::vector<uint32_t> LauncherIcon() {
  std::vector<uint32_t> icon;
  for (int size : {16, 32, 48}) Draw(icon, size);
  return icon;
}

}  // namespace launcher
