#pragma once
// Colour lookups: each maps a colour to an index of its palette and reports
// the colour of that entry, which the dither engines need for the error.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/graphics/Gdi.h"
#include "platform/rtl/Object.h"

namespace gif {

class TColorLookup : public platform::TObject {
public:
  const char* ClassName() const noexcept override { return "TColorLookup"; }
  // The index of the palette entry for (Red, Green, Blue); that entry's
  // colour goes to the three outputs.
  virtual uint8_t MatchColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& OutRed, uint8_t& OutGreen,
                             uint8_t& OutBlue) = 0;

  int32_t ColorCount = 0;
};

// Nearest colour (sum of absolute differences) of any palette, computed once
// per 5-5-5 colour cell: every colour of a cell gets the answer found (or
// pre-filled by an entry lying in it) for that cell first.
class TFastColorLookup final : public TColorLookup {
public:
  explicit TFastColorLookup(platform::HPALETTE Palette);  // up to 256 of its entries
  explicit TFastColorLookup(std::span<const platform::PALETTEENTRY> Palette);
  const char* ClassName() const noexcept override { return "TFastColorLookup"; }
  uint8_t MatchColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& OutRed, uint8_t& OutGreen,
                     uint8_t& OutBlue) override;

  static uint32_t CellOf(uint8_t Red, uint8_t Green, uint8_t Blue) {
    return (uint32_t{Blue} >> 3 << 10) | (uint32_t{Green} >> 3 << 5) | (uint32_t{Red} >> 3);
  }

  std::unique_ptr<platform::PALETTEENTRY[]> Entries;  // 256
  std::unique_ptr<int16_t[]> CellCache;               // 32768; -1 = not yet known

private:
  void FillCache();
};

// Exact nearest colour (sum of absolute differences, ties to the lower
// index) of any palette: a colour of the palette maps to itself. Per 5-5-5
// colour cell it keeps, once the cell is first met, the short list of the
// entries that can be nearest to some colour of the cell; a lookup measures
// those sixteen at a time side by side. The cells met stay few and small
// enough to sit in the cache even for a dithered photo.
class TExactColorLookup final : public TColorLookup {
public:
  explicit TExactColorLookup(platform::HPALETTE Palette);  // up to 256 of its entries
  explicit TExactColorLookup(std::span<const platform::PALETTEENTRY> Palette);
  const char* ClassName() const noexcept override { return "TExactColorLookup"; }
  uint8_t MatchColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& OutRed, uint8_t& OutGreen,
                     uint8_t& OutBlue) override;

  // The index alone.
  [[gnu::always_inline]] uint8_t Nearest(uint8_t Red, uint8_t Green, uint8_t Blue) {
    return static_cast<uint8_t>(NearestColor(Red, Green, Blue) >> 24);
  }
  // The entry as red | green << 8 | blue << 16 | index << 24.
  [[gnu::always_inline]] uint32_t NearestColor(uint8_t Red, uint8_t Green, uint8_t Blue) {
    // The cell's offset in bytes straight from the colour: one step less
    // between a dithered colour and its cell.
    const uint32_t offset = ((uint32_t{Blue} & 0xF8) << 13) | ((uint32_t{Green} & 0xF8) << 8) | ((uint32_t{Red} & 0xF8) << 3);
    static_assert(sizeof(TCell) == 64);
    const uint32_t i = offset >> 6;  // = TFastColorLookup::CellOf
    // The flag comes from a small table apart from the cell, so the cell's
    // lanes can load before the test is known.
    if (__builtin_expect(!((ShortCells[i >> 6] >> (i & 63)) & 1), 0)) return NearestAfterFill(Red, Green, Blue);
    const TCell& cell = *reinterpret_cast<const TCell*>(reinterpret_cast<const char*>(Cells.get()) + offset);
    return Colors[cell.Index[BestOf(cell, Red, Green, Blue) & 15]];
  }

  std::unique_ptr<platform::PALETTEENTRY[]> Entries;  // 256

private:
  // Up to sixteen candidates of a cell, in index order, as byte lanes; the
  // lanes past the last candidate repeat it, which changes no answer.
  struct alignas(64) TCell {
    uint8_t Red[16], Green[16], Blue[16], Index[16];
  };

  // Distance * 16 + lane of the candidate of Cell nearest (Red, Green, Blue),
  // the first lane among equals.
  [[gnu::always_inline]] static uint32_t BestOf(const TCell& Cell, uint8_t Red, uint8_t Green, uint8_t Blue) {
#if defined(__SSE2__)
    __m128i colour = _mm_cvtsi32_si128(static_cast<int>(Red | (Green << 8) | (Blue << 16)));
    colour = _mm_unpacklo_epi8(colour, colour);
    colour = _mm_unpacklo_epi16(colour, colour);  // four of each byte
    const __m128i zero = _mm_setzero_si128();
    __m128i low = zero, high = zero;
    auto add = [&](const uint8_t* Lanes, __m128i Value) {
      const __m128i lanes = _mm_load_si128(reinterpret_cast<const __m128i*>(Lanes));
      const __m128i d = _mm_or_si128(_mm_subs_epu8(lanes, Value), _mm_subs_epu8(Value, lanes));
      low = _mm_add_epi16(low, _mm_unpacklo_epi8(d, zero));
      high = _mm_add_epi16(high, _mm_unpackhi_epi8(d, zero));
    };
    add(Cell.Red, _mm_shuffle_epi32(colour, _MM_SHUFFLE(0, 0, 0, 0)));
    add(Cell.Green, _mm_shuffle_epi32(colour, _MM_SHUFFLE(1, 1, 1, 1)));
    add(Cell.Blue, _mm_shuffle_epi32(colour, _MM_SHUFFLE(2, 2, 2, 2)));
    // At most 765 * 16 + 15: the keys stay inside 16 bits.
    __m128i key = _mm_min_epi16(_mm_add_epi16(_mm_slli_epi16(low, 4), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7)),
                                _mm_add_epi16(_mm_slli_epi16(high, 4), _mm_setr_epi16(8, 9, 10, 11, 12, 13, 14, 15)));
    key = _mm_min_epi16(key, _mm_shuffle_epi32(key, _MM_SHUFFLE(1, 0, 3, 2)));
    key = _mm_min_epi16(key, _mm_shuffle_epi32(key, _MM_SHUFFLE(2, 3, 0, 1)));
    key = _mm_min_epi16(key, _mm_shufflelo_epi16(key, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(key)) & 0xFFFF;
#else
    uint32_t best = 0xFFFFFFFF;
    for (uint32_t i = 0; i < 16; ++i) {
      const auto d = static_cast<uint32_t>(std::abs(Cell.Red[i] - Red) + std::abs(Cell.Green[i] - Green) +
                                           std::abs(Cell.Blue[i] - Blue));
      best = std::min(best, d * 16 + i);
    }
    return best;
#endif
  }
  // Fills the colour's cell when it is met first; measures a Long cell.
  [[gnu::noinline]] uint32_t NearestAfterFill(uint8_t Red, uint8_t Green, uint8_t Blue);
  void FillCell(TCell& Cell, uint8_t Red, uint8_t Green, uint8_t Blue);

  // Per 5-5-5 cell, in the order of CellOf; only the cells met are ever
  // written or read, so most of the table is never touched.
  std::unique_ptr<TCell[]> Cells;
  // A cell of more than sixteen candidates keeps the further groups here:
  // the first and their count.
  std::vector<TCell> Extra;
  std::unique_ptr<uint32_t[]> More;
  std::array<uint32_t, 256> Colors{};  // per entry, as NearestColor gives it
  // Per cell a bit: filled; filled with no more than sixteen candidates.
  std::array<uint64_t, 512> FilledCells{}, ShortCells{};
  // The distinct entries (those repeating an earlier one left out: ties go
  // low) as 16-bit lanes, in index order, padded to a multiple of eight
  // with colours far outside the cube.
  std::vector<uint8_t> Distinct;
  std::vector<int16_t> DistinctRed, DistinctGreen, DistinctBlue;
};

// The 216-colour web palette: index 36r + 6g + b for levels r, g, b of 0-5.
class TNetscapeColorLookup final : public TColorLookup {
public:
  explicit TNetscapeColorLookup(platform::HPALETTE = {}) { ColorCount = 216; }  // palette not needed
  const char* ClassName() const noexcept override { return "TNetscapeColorLookup"; }
  uint8_t MatchColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& OutRed, uint8_t& OutGreen,
                     uint8_t& OutBlue) override {
    // Thresholds 48, 99, 150, 201, 252 rather than the midpoints.
    const int r = (Red + 3) / 51, g = (Green + 3) / 51, b = (Blue + 3) / 51;
    OutRed = static_cast<uint8_t>(r * 51);
    OutGreen = static_cast<uint8_t>(g * 51);
    OutBlue = static_cast<uint8_t>(b * 51);
    return static_cast<uint8_t>(r * 36 + g * 6 + b);
  }
};

// 256 greys: index = luminance.
class TGrayScaleLookup final : public TColorLookup {
public:
  explicit TGrayScaleLookup(platform::HPALETTE = {}) { ColorCount = 256; }
  const char* ClassName() const noexcept override { return "TGrayScaleLookup"; }
  uint8_t MatchColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& OutRed, uint8_t& OutGreen,
                     uint8_t& OutBlue) override {
    const auto grey = static_cast<uint8_t>((Red * 77 + Green * 150 + Blue * 29) >> 8);
    OutRed = OutGreen = OutBlue = grey;
    return grey;
  }
};

// Black (0) or white (1) by luminance.
class TMonochromeLookup final : public TColorLookup {
public:
  explicit TMonochromeLookup(platform::HPALETTE = {}) { ColorCount = 2; }
  const char* ClassName() const noexcept override { return "TMonochromeLookup"; }
  uint8_t MatchColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& OutRed, uint8_t& OutGreen,
                     uint8_t& OutBlue) override {
    const bool white = Red * 77 + Green * 150 + Blue * 29 > 32512;
    OutRed = OutGreen = OutBlue = white ? 255 : 0;
    return white ? 1 : 0;
  }
};

}  // namespace gif
