#pragma once
// The best-quality reduction, beside the nine methods of ReduceToPalette: a
// palette chosen to minimise the squared error of the whole picture (Wu's
// variance split, refined by k-means over every colour of the picture) and
// an error diffusion that keeps the mean of flat areas without carrying
// error across edges.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "platform/graphics/Gdi.h"

namespace platform {
class TBitmap;
}

namespace gif {

class TGIFSubImage;

// Exact nearest palette entry by squared distance in RGB (ties to the lower
// index). Per 5-5-5 colour cell it keeps, once met, the short list of
// entries that can be nearest to some colour of the cell.
class TNearestEntry {
public:
  explicit TNearestEntry(const std::vector<std::array<uint8_t, 3>>& Entries);
  int32_t Count() const { return static_cast<int32_t>(Entries.size()); }
  uint8_t Nearest(int32_t Red, int32_t Green, int32_t Blue) {
    uint64_t cell = Cells[CellOf(Red, Green, Blue)];
    if (cell == 0) cell = FillCell(Red, Green, Blue);
    const auto count = static_cast<uint32_t>(cell & 0x1FF);
    const uint8_t* list = Candidates.data() + (cell >> 9);
    if (count == 1) return list[0];
    uint32_t best = list[0];
    int32_t bestDistance = DistanceTo(best, Red, Green, Blue);
    for (uint32_t i = 1; i < count; ++i) {
      const int32_t d = DistanceTo(list[i], Red, Green, Blue);
      if (d < bestDistance) {
        bestDistance = d;
        best = list[i];
      }
    }
    return static_cast<uint8_t>(best);
  }

  std::vector<std::array<uint8_t, 3>> Entries;  // red, green, blue

private:
  static uint32_t CellOf(int32_t Red, int32_t Green, int32_t Blue) {
    return (static_cast<uint32_t>(Red) >> 3 << 10) | (static_cast<uint32_t>(Green) >> 3 << 5) |
           (static_cast<uint32_t>(Blue) >> 3);
  }
  int32_t DistanceTo(uint32_t Index, int32_t Red, int32_t Green, int32_t Blue) const {
    const std::array<uint8_t, 3>& e = Entries[Index];
    const int32_t dr = e[0] - Red, dg = e[1] - Green, db = e[2] - Blue;
    return dr * dr + dg * dg + db * db;
  }
  uint64_t FillCell(int32_t Red, int32_t Green, int32_t Blue);

  // The entries of From that can be nearest to a colour of the cube of
  // side Size from Low, appended to Candidates: their offset and count.
  std::pair<size_t, size_t> FillList(const int32_t Low[3], int32_t Size, std::span<const uint8_t> From);

  std::unique_ptr<uint64_t[]> Cells;   // 32768; 0 = not met, else (offset << 9) | count
  std::unique_ptr<uint64_t[]> Supers;  // 4096 cells of side 16, the same way
  std::vector<uint8_t> Candidates;
  std::vector<uint8_t> Distinct;  // the entries less repeats of earlier ones (ties go low)
};

// The picture reduced: Palette (at most Colors entries, the transparent one
// last when there is one) and one index per pixel, rows from the top.
struct TQualityResult {
  std::vector<platform::PALETTEENTRY> Palette;
  std::vector<uint8_t> Indices;
  int32_t TransparentIndex = -1;  // -1: none
};

// Reduces Height rows of Width 24-bit pixels (blue, green, red), row y at
// Pixels + y * Stride, to at most Colors (1 to 256) colours. Opaque is null
// or one byte per pixel (rows of Width), 0 for a transparent pixel: those
// take no part in the palette and get an entry of their own. Dither spreads
// the error of each pixel to its neighbours.
TQualityResult QualityReduce(const uint8_t* Pixels, size_t Stride, int32_t Width, int32_t Height, int32_t Colors,
                             bool Dither, const uint8_t* Opaque = nullptr);

// Fills Frame from Source (any format; read as 24-bit from a copy, Source
// is left as it is) with the quality reduction to 2^Bits colours (Bits held
// to 1 .. 8), dithering for DitherMode 1. Opaque as for QualityReduce (null:
// all opaque); a transparent pixel makes the frame transparent through its
// graphic control extension.
void QualityBitmapToFrame(TGIFSubImage& Frame, platform::TBitmap& Source, int32_t Bits, uint8_t DitherMode,
                          const uint8_t* Opaque = nullptr);

}  // namespace gif
