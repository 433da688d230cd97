// Rectangle arithmetic.

#include <algorithm>

#include "platform/graphics/Geometry.h"

namespace platform {

// For example, (0,0,10,10) and (5,5,20,20) give (5,5,10,10); disjoint rectangles give an all-zero
// Dest and false.
bool IntersectRect(TRect& Dest, const TRect& A, const TRect& B) {
  Dest = {std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right),
          std::min(A.Bottom, B.Bottom)};
  if (Dest.IsEmpty()) {
    Dest = {};
    return false;
  }
  return true;
}

bool UnionRect(TRect& Dest, const TRect& A, const TRect& B) {
  // An empty operand is skipped instead of stretching the union toward its coordinates.
  if (A.IsEmpty()) Dest = B;
  else if (B.IsEmpty()) Dest = A;
  else Dest = {std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right),
               std::max(A.Bottom, B.Bottom)};
  if (Dest.IsEmpty()) {
    Dest = {};
    return false;
  }
  return true;
}

void OffsetRect(TRect& R, int32_t dx, int32_t dy) {
  R.Left += dx; R.Right += dx; R.Top += dy; R.Bottom += dy;
}

void InflateRect(TRect& R, int32_t dx, int32_t dy) {
  // Negative dx or dy shrink the rectangle.
  R.Left -= dx; R.Right += dx; R.Top -= dy; R.Bottom += dy;
}

}  // namespace platform
