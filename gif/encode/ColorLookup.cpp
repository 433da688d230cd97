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
    : Entries(new platform::PALETTEENTRY[256]()), CoarseSlots(new uint16_t[32768]()), Supers(new uint64_t[4096]()) {
  ColorCount = static_cast<int32_t>(std::min<size_t>(Palette.size(), 256));
  std::copy_n(Palette.begin(), ColorCount, Entries.get());
  for (int32_t i = 0; i < ColorCount; ++i) {
    const platform::PALETTEENTRY& a = Entries[static_cast<size_t>(i)];
    bool repeated = false;
    for (int32_t j = 0; j < i && !repeated; ++j) {
      const platform::PALETTEENTRY& b = Entries[static_cast<size_t>(j)];
      repeated = a.peRed == b.peRed && a.peGreen == b.peGreen && a.peBlue == b.peBlue;
    }
    if (!repeated) Distinct.push_back(static_cast<uint8_t>(i));
  }
  // No entries at all: index 0, which reads as black.
  if (Distinct.empty()) Distinct.push_back(0);
  for (int32_t i = 0; i < ColorCount; ++i) {
    const platform::PALETTEENTRY& e = Entries[static_cast<size_t>(i)];
    Packed[static_cast<size_t>(i)] = uint32_t{e.peRed} | (uint32_t{e.peGreen} << 8) | (uint32_t{e.peBlue} << 16);
  }
  Candidates.reserve(16384);
}

uint64_t TExactColorLookup::FillList(const int32_t Low[3], int32_t Size, std::span<const uint8_t> From) {
  // An entry can be nearest to some colour of the cube only if its least
  // distance to the cube is no more than the smallest greatest distance of
  // any entry to it. The greatest distance of v to a side lo .. hi is
  // |2v - lo - hi| / 2 + (hi - lo) / 2; all in halves here.
  const int32_t high = Size - 1;
  const int32_t hi[3] = {Low[0] + high, Low[1] + high, Low[2] + high};
  const int32_t mid[3] = {2 * Low[0] + high, 2 * Low[1] + high, 2 * Low[2] + high};
  const size_t n = From.size();
  int32_t red[256], green[256], blue[256], least[256], most[256];
  for (size_t k = 0; k < n; ++k) {
    const platform::PALETTEENTRY& e = Entries[From[k]];
    red[k] = e.peRed, green[k] = e.peGreen, blue[k] = e.peBlue;
  }
  for (size_t k = 0; k < n; ++k) {
    least[k] = 2 * (std::max(Low[0] - red[k], 0) + std::max(red[k] - hi[0], 0) + std::max(Low[1] - green[k], 0) +
                    std::max(green[k] - hi[1], 0) + std::max(Low[2] - blue[k], 0) + std::max(blue[k] - hi[2], 0));
    most[k] = std::abs(2 * red[k] - mid[0]) + std::abs(2 * green[k] - mid[1]) + std::abs(2 * blue[k] - mid[2]);
  }
  int32_t bound = 0x7FFFFFFF;
  for (size_t k = 0; k < n; ++k) bound = std::min(bound, most[k]);
  bound += 3 * high;
  const size_t offset = Candidates.size();
  for (size_t k = 0; k < n; ++k)
    if (least[k] <= bound) Candidates.push_back(From[k]);
  const size_t count = Candidates.size() - offset;
  if (count > 6) return (uint64_t{offset} << 9) | count;
  uint64_t cell = Inline | count;
  for (size_t i = 0; i < count; ++i) cell |= uint64_t{Candidates[offset + i]} << (8 + 8 * i);
  Candidates.resize(offset);
  return cell;
}

size_t TExactColorLookup::ListOf(uint64_t Cell, uint8_t* To) const {
  if (Cell & Inline) {
    const size_t count = Cell & 7;
    for (size_t i = 0; i < count; ++i) To[i] = static_cast<uint8_t>(Cell >> (8 + 8 * i));
    return count;
  }
  const size_t count = Cell & 0x1FF;
  std::copy_n(Candidates.begin() + static_cast<ptrdiff_t>(Cell >> 9), count, To);
  return count;
}

uint64_t TExactColorLookup::FillCell(uint8_t Red, uint8_t Green, uint8_t Blue) {
  uint16_t& slot = CoarseSlots[TFastColorLookup::CellOf(Red, Green, Blue)];
  if (slot == 0) slot = AddBlock(Red, Green, Blue);
  uint64_t& fine = Blocks[slot - 1u].Fine[FineOf(Red, Green, Blue)];
  if (fine == 0) fine = FillFine(CoarseLists[slot - 1u], Red, Green, Blue);
  return fine;
}

uint16_t TExactColorLookup::AddBlock(uint8_t Red, uint8_t Green, uint8_t Blue) {
  // The list of the cell of side 16 around, drawn from the whole palette,
  // gives the cell's.
  uint64_t& super = Supers[(size_t{Red} >> 4 << 8) | (size_t{Green} >> 4 << 4) | (size_t{Blue} >> 4)];
  if (super == 0) {
    const int32_t low[3] = {Red & 0xF0, Green & 0xF0, Blue & 0xF0};
    super = FillList(low, 16, Distinct);
  }
  uint8_t from[256];
  const size_t count = ListOf(super, from);
  const int32_t low[3] = {Red & 0xF8, Green & 0xF8, Blue & 0xF8};
  CoarseLists.push_back(FillList(low, 8, std::span<const uint8_t>(from, count)));
  Blocks.push_back(TBlock{});
  return static_cast<uint16_t>(Blocks.size());
}

uint64_t TExactColorLookup::FillFine(uint64_t Coarse, uint8_t Red, uint8_t Green, uint8_t Blue) {
  // A short coarse list serves the fine cell as it is.
  if ((Coarse & Inline) && (Coarse & 7) <= 2) return Coarse;
  // Copied: filling the fine list may move the candidates.
  uint8_t from[256];
  const size_t count = ListOf(Coarse, from);
  const int32_t low[3] = {Red & 0xFC, Green & 0xFC, Blue & 0xFC};
  return FillList(low, 4, std::span<const uint8_t>(from, count));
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
