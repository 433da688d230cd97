#pragma once
// The loops of a masked copy's row, over a copier that knows its pixels:
// Range(a, b) copies offsets [a, b) of the row, Select(i, Take) copies
// offset i when Take holds and keeps the destination otherwise. A mask
// byte covers eight pixels, the first in its top bit; a pixel is copied
// where its bit XOR Flip is set. Private to platform/graphics.

#include <cstdint>

namespace platform::gdi {

// Count whole mask bytes from pixel offset i on.
template <class Copier>
void MaskBytes(const Copier& copy, int32_t i, const uint8_t* Mask, int32_t Count, uint8_t Flip) {
  for (int32_t k = 0; k < Count; ++k, i += 8) {
    const uint8_t take = Mask[k] ^ Flip;
    if (take == 0) continue;
    if (take == 0xFF) {
      copy.Range(i, i + 8);
      continue;
    }
    for (int b = 0; b < 8; ++b) copy.Select(i + b, (take >> (7 - b)) & 1);
  }
}

// The last Count (under 8) pixels from offset i on, copied where the top
// Count bits of Take are set: one at a time, as a wide step for a few
// pixels costs more.
template <class Copier>
void MaskTail(const Copier& copy, int32_t i, uint8_t Take, int32_t Count) {
  for (int b = 0; b < Count; ++b) copy.Select(i + b, (Take >> (7 - b)) & 1);
}

// Count pixels from offset i on, whose bits start at the top of Mask[0].
template <class Copier>
void MaskPixels(const Copier& copy, int32_t i, const uint8_t* Mask, int32_t Count, uint8_t Flip) {
  const int32_t whole = Count / 8;
  MaskBytes(copy, i, Mask, whole, Flip);
  if (Count % 8 != 0) MaskTail(copy, i + 8 * whole, static_cast<uint8_t>(Mask[whole] ^ Flip), Count % 8);
}

}  // namespace platform::gdi
