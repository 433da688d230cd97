#include "gif/encode/ColorLookup.h"

#include <algorithm>
#include <cstdlib>

namespace gif {

TFastColorLookup::TFastColorLookup(std::span<const platform::PALETTEENTRY> Palette)
    : Entries(new platform::PALETTEENTRY[256]()), CellCache(new int16_t[32768]) {
  ColorCount = static_cast<int32_t>(std::min<size_t>(Palette.size(), 256));
  std::copy_n(Palette.begin(), ColorCount, Entries.get());
  FillCache();
}

void TFastColorLookup::FillCache() {
  std::fill_n(CellCache.get(), 32768, int16_t{-1});
  // The first entry lying in a cell answers for the whole cell.
  for (int32_t i = 0; i < ColorCount; ++i) {
    const platform::PALETTEENTRY& e = Entries[static_cast<size_t>(i)];
    int16_t& cell = CellCache[CellOf(e.peRed, e.peGreen, e.peBlue)];
    if (cell < 0) cell = static_cast<int16_t>(i);
  }
}

uint8_t TFastColorLookup::MatchColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& OutRed,
                                     uint8_t& OutGreen, uint8_t& OutBlue) {
  int16_t& cell = CellCache[CellOf(Red, Green, Blue)];
  if (cell < 0) {
    int32_t best = 0, bestDistance = 0x30000;
    for (int32_t i = 0; i < ColorCount; ++i) {
      const platform::PALETTEENTRY& e = Entries[static_cast<size_t>(i)];
      const int32_t d = std::abs(e.peRed - Red) + std::abs(e.peGreen - Green) + std::abs(e.peBlue - Blue);
      if (d < bestDistance) {
        bestDistance = d;
        best = i;
      }
    }
    cell = static_cast<int16_t>(best);
  }
  const platform::PALETTEENTRY& e = Entries[static_cast<size_t>(cell)];
  OutRed = e.peRed;
  OutGreen = e.peGreen;
  OutBlue = e.peBlue;
  return static_cast<uint8_t>(cell);
}

}  // namespace gif

namespace gif {

TExactColorLookup::TExactColorLookup(std::span<const platform::PALETTEENTRY> Palette)
    : Entries(new platform::PALETTEENTRY[256]()), Cells(new uint64_t[32768]()) {
  ColorCount = static_cast<int32_t>(std::min<size_t>(Palette.size(), 256));
  std::copy_n(Palette.begin(), ColorCount, Entries.get());
  Repeated.assign(static_cast<size_t>(ColorCount), false);
  for (int32_t i = 0; i < ColorCount; ++i) {
    const platform::PALETTEENTRY& a = Entries[static_cast<size_t>(i)];
    for (int32_t j = 0; j < i && !Repeated[static_cast<size_t>(i)]; ++j) {
      const platform::PALETTEENTRY& b = Entries[static_cast<size_t>(j)];
      Repeated[static_cast<size_t>(i)] = a.peRed == b.peRed && a.peGreen == b.peGreen && a.peBlue == b.peBlue;
    }
  }
  Candidates.reserve(4096);
}

uint64_t TExactColorLookup::FillCell(uint8_t Red, uint8_t Green, uint8_t Blue) {
  // The cell spans lo .. lo + 7 in each component. An entry can be nearest
  // to some colour of the cell only if its least distance to the cell is no
  // more than the smallest greatest distance of any entry to it.
  const int32_t lo[3] = {Red & 0xF8, Green & 0xF8, Blue & 0xF8};
  auto span = [&](const platform::PALETTEENTRY& e, int32_t& least, int32_t& most) {
    least = most = 0;
    const int32_t v[3] = {e.peRed, e.peGreen, e.peBlue};
    for (int c = 0; c < 3; ++c) {
      const int32_t below = lo[c] - v[c], above = v[c] - (lo[c] + 7);
      least += std::max({below, above, 0});
      most += std::max(std::abs(v[c] - lo[c]), std::abs(v[c] - lo[c] - 7));
    }
  };
  int32_t bound = 0x30000;
  int32_t least[256];
  for (int32_t i = 0; i < ColorCount; ++i) {
    int32_t most;
    span(Entries[static_cast<size_t>(i)], least[i], most);
    bound = std::min(bound, most);
  }
  const size_t offset = Candidates.size();
  for (int32_t i = 0; i < ColorCount; ++i)
    if (least[i] <= bound && !Repeated[static_cast<size_t>(i)]) Candidates.push_back(static_cast<uint8_t>(i));
  // No entries at all: one list holding index 0, which reads as black.
  if (Candidates.size() == offset) Candidates.push_back(0);
  const uint64_t cell = (uint64_t{offset} << 9) | (Candidates.size() - offset);
  Cells[TFastColorLookup::CellOf(Red, Green, Blue)] = cell;
  return cell;
}

uint8_t TExactColorLookup::MatchColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& OutRed,
                                      uint8_t& OutGreen, uint8_t& OutBlue) {
  const uint8_t index = Nearest(Red, Green, Blue);
  const platform::PALETTEENTRY& e = Entries[index];
  OutRed = e.peRed;
  OutGreen = e.peGreen;
  OutBlue = e.peBlue;
  return index;
}

}  // namespace gif
