#pragma once
// The four passes of GIF interlacing: the first row and the row step of each.
// Rows go out (and come in) as 0, 8, 16, ..., then 4, 12, ..., then 2, 6,
// 10, ..., then 1, 3, 5, ...; a pass whose first row lies beyond the frame
// has no rows. Shared by the decoder and the encoders.

#include <cstdint>

namespace gif {

struct TInterlacePass {
  int32_t Start;
  int32_t Step;
};

inline constexpr TInterlacePass InterlacePasses[4] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};

}  // namespace gif
