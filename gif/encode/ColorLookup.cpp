/*
 * Two palette lookups turn an RGB colour into a palette index and that entry's colour, both
 * dividing colour space into 32768 cells through CellOf and answering once per cell. The fast
 * lookup seeds each cell with the first palette entry lying in it. An empty cell is filled at its
 * first use by a linear search on summed channel differences, and that answer then serves the
 * whole cell. The exact lookup keeps each distinct colour once; at a cell's first use it lists, in
 * index order, every entry that could be nearest to some colour of the cell, in groups of sixteen
 * lanes (the first in the cell, the rest in Extra, found through More). Bitsets record which cells
 * are filled and which need only one group.
 */
#include "gif/encode/ColorLookup.h"

#include <algorithm>
#include <cstdlib>

namespace gif {

TFastColorLookup::TFastColorLookup(std::span<const platform::PALETTEENTRY> Palette)
    : Entries(new platform::PALETTEENTRY[256]()), CellCache(new int16_t[32768]) {
  // Palettes longer than 256 are cut to 256; the unused entries stay zero-initialised.
  ColorCount = static_cast<int32_t>(std::min<size_t>(Palette.size(), 256));
  std::copy_n(Palette.begin(), ColorCount, Entries.get());
  FillCache();
}

void TFastColorLookup::FillCache() {
  // -1 marks a cell that has no answer yet.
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
    // 0x30000 exceeds any summed difference (at most 3 × 255 = 765), so the first entry is always
    // taken; the strict < keeps the lower index on ties. With no entries best stays 0, the zeroed
    // entry, which reads as black.
    int32_t best = 0, bestDistance = 0x30000;
    for (int32_t i = 0; i < ColorCount; ++i) {
      const platform::PALETTEENTRY& e = Entries[static_cast<size_t>(i)];
      const int32_t d = std::abs(e.peRed - Red) + std::abs(e.peGreen - Green) + std::abs(e.peBlue - Blue);
      if (d < bestDistance) {
        bestDistance = d;
        best = i;
      }
    }
    // The answer found for this colour is reused by every later colour of the cell, so it is exact
    // only for the colour that filled it.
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
    : Entries(new platform::PALETTEENTRY[256]()), Cells(new TCell[32768]) {
  ColorCount = static_cast<int32_t>(std::min<size_t>(Palette.size(), 256));
  std::copy_n(Palette.begin(), ColorCount, Entries.get());
  // A colour that repeats keeps only its first index in Distinct.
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
    // Red, green and blue bytes with the index in the top byte, the form MatchColor unpacks.
    Colors[static_cast<size_t>(i)] = uint32_t{e.peRed} | (uint32_t{e.peGreen} << 8) | (uint32_t{e.peBlue} << 16) |
                                     (static_cast<uint32_t>(i) << 24);
  }
  for (uint8_t i : Distinct) {
    DistinctRed.push_back(Entries[i].peRed);
    DistinctGreen.push_back(Entries[i].peGreen);
    DistinctBlue.push_back(Entries[i].peBlue);
  }
  // Far enough that no padding lane is ever a candidate or sets the bound,
  // near enough that its sums of three stay inside 16 bits.
  constexpr int16_t Far = 4000;
  while (DistinctRed.size() % 8 != 0) {
    DistinctRed.push_back(Far);
    DistinctGreen.push_back(Far);
    DistinctBlue.push_back(Far);
  }
}

void TExactColorLookup::FillCell(TCell& Cell, uint8_t Red, uint8_t Green, uint8_t Blue) {
  // An entry can be nearest to some colour of the cube only if its least
  // distance to the cube is no more than the smallest greatest distance of
  // any entry to it. The greatest distance of v to a side lo .. hi is
  // |2v - lo - hi| / 2 + (hi - lo) / 2; all in halves here.
  constexpr int32_t High = 7;
  // The cell's cube spans low to low + 7 on each channel. Example: Red 13 gives the side 8 .. 15;
  // an entry red of 20 lies 5 outside it (10 halves), and its far term is |40 - 16 - 7| = 17,
  // which with 7 added is 24 halves, 12 at most.
  const int32_t low[3] = {Red & 0xF8, Green & 0xF8, Blue & 0xF8};
  const size_t n = DistinctRed.size();
  const int16_t* channels[3] = {DistinctRed.data(), DistinctGreen.data(), DistinctBlue.data()};
  alignas(16) int16_t least[256];
  int32_t bound = 0x7FFF;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  __m128i lows[3], highs[3], mids[3];
  for (int c = 0; c < 3; ++c) {
    lows[c] = _mm_set1_epi16(static_cast<int16_t>(low[c]));
    highs[c] = _mm_set1_epi16(static_cast<int16_t>(low[c] + High));
    mids[c] = _mm_set1_epi16(static_cast<int16_t>(2 * low[c] + High));
  }
  __m128i most = _mm_set1_epi16(0x7FFF);
  for (size_t k = 0; k < n; k += 8) {
    __m128i outside = zero, far = zero;
    for (int c = 0; c < 3; ++c) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(channels[c] + k));
      // Below the side or above it, never both.
      outside = _mm_add_epi16(outside, _mm_max_epi16(_mm_max_epi16(_mm_sub_epi16(lows[c], v), _mm_sub_epi16(v, highs[c])), zero));
      const __m128i d = _mm_sub_epi16(_mm_add_epi16(v, v), mids[c]);
      far = _mm_add_epi16(far, _mm_max_epi16(d, _mm_sub_epi16(zero, d)));
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(least + k), _mm_add_epi16(outside, outside));
    most = _mm_min_epi16(most, far);
  }
  // Horizontal minimum of the eight lanes: swap the 64-bit halves, then 32-bit pairs, then
  // neighbours, leaving the minimum in lane 0.
  most = _mm_min_epi16(most, _mm_shuffle_epi32(most, _MM_SHUFFLE(1, 0, 3, 2)));
  most = _mm_min_epi16(most, _mm_shuffle_epi32(most, _MM_SHUFFLE(2, 3, 0, 1)));
  most = _mm_min_epi16(most, _mm_shufflelo_epi16(most, _MM_SHUFFLE(2, 3, 0, 1)));
  bound = static_cast<int16_t>(_mm_cvtsi128_si32(most));
#else
  for (size_t k = 0; k < n; ++k) {
    int32_t outside = 0, far = 0;
    for (int c = 0; c < 3; ++c) {
      const int32_t v = channels[c][k];
      outside += std::max({low[c] - v, v - low[c] - High, 0});
      far += std::abs(2 * v - 2 * low[c] - High);
    }
    least[k] = static_cast<int16_t>(2 * outside);
    bound = std::min(bound, far);
  }
#endif
  // Adds hi - lo = 7 halves for each of the three sides, turning the least summed |2v - lo - hi|
  // into the smallest greatest distance. The entry that sets it has a least distance no larger, so
  // at least one entry is always a candidate.
  bound += 3 * High;
  uint8_t list[256];
  size_t count = 0;
#if defined(__SSE2__)
  // Eight entries a step, visiting only the candidates (padding lanes never are).
  const __m128i limit = _mm_set1_epi16(static_cast<int16_t>(bound));
  for (size_t k = 0; k < n; k += 8) {
    const __m128i over = _mm_cmpgt_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(least + k)), limit);
    // Packing against zero leaves only the low eight mask bits; inverted, they mark lanes not
    // above the bound, visited lowest first so the list stays in index order.
    for (uint32_t in = ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(over, zero))) & 0xFF; in != 0;
         in &= in - 1)
      list[count++] = Distinct[k + static_cast<size_t>(__builtin_ctz(in))];
  }
#else
  for (size_t k = 0; k < Distinct.size(); ++k)
    if (least[k] <= bound) list[count++] = Distinct[k];
#endif

  // Groups of sixteen, the last one padded with its last candidate.
  auto fillGroup = [&](TCell& Group, size_t First) {
    for (size_t lane = 0; lane < 16; ++lane) {
      // Lanes past the last candidate repeat it and so cannot change the result; count is at least
      // one, as the bound guarantees.
      const uint8_t index = list[std::min(First + lane, count - 1)];
      const platform::PALETTEENTRY& e = Entries[index];
      Group.Red[lane] = e.peRed, Group.Green[lane] = e.peGreen, Group.Blue[lane] = e.peBlue;
      Group.Index[lane] = index;
    }
  };
  fillGroup(Cell, 0);
  if (count <= 16) return;
  if (!More) More.reset(new uint32_t[32768]());
  // Low byte: the number of extra groups; the bits above: where they start in Extra. Example: 40
  // candidates give (40 - 1) / 16 = 2 groups after the first. The value is never zero here, so
  // zero in More means one group.
  More[&Cell - Cells.get()] = static_cast<uint32_t>(Extra.size() << 8 | (count - 1) / 16);
  for (size_t first = 16; first < count; first += 16) fillGroup(Extra.emplace_back(), first);
}

uint32_t TExactColorLookup::NearestAfterFill(uint8_t Red, uint8_t Green, uint8_t Blue) {
  const uint32_t i = TFastColorLookup::CellOf(Red, Green, Blue);
  const uint64_t bit = uint64_t{1} << (i & 63);
  TCell& cell = Cells[i];
  // One bit per cell in 64-bit words; a cell is filled only on its first lookup.
  if (!(FilledCells[i >> 6] & bit)) {
    FillCell(cell, Red, Green, Blue);
    FilledCells[i >> 6] |= bit;
    if (!More || More[i] == 0) ShortCells[i >> 6] |= bit;
  }
  uint32_t best = BestOf(cell, Red, Green, Blue);
  // The key's low four bits pick the lane; the bits above are what is compared.
  uint8_t index = cell.Index[best & 15];
  if (ShortCells[i >> 6] & bit) return Colors[index];
  // Further groups in index order: only a strictly nearer one wins.
  for (uint32_t k = 0; k < (More[i] & 0xFF); ++k) {
    const TCell& group = Extra[(More[i] >> 8) + k];
    const uint32_t key = BestOf(group, Red, Green, Blue);
    // Strict: later groups hold later indices, so on a tie the earlier index stands, as in the
    // first group.
    if ((key >> 4) < (best >> 4)) {
      best = key;
      index = group.Index[key & 15];
    }
  }
  return Colors[index];
}

uint8_t TExactColorLookup::MatchColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& OutRed,
                                      uint8_t& OutGreen, uint8_t& OutBlue) {
  const uint32_t color = NearestColor(Red, Green, Blue);
  // Unpacks the entry from Colors: red, green and blue in the low bytes, the index in the top one.
  OutRed = static_cast<uint8_t>(color);
  OutGreen = static_cast<uint8_t>(color >> 8);
  OutBlue = static_cast<uint8_t>(color >> 16);
  return static_cast<uint8_t>(color >> 24);
}

}  // namespace gif
