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
// index) of any palette: a colour of the palette maps to itself. Per colour
// cell it keeps, once the cell is first met, the short list of the entries
// that can be nearest to some colour of the cell; a lookup searches only
// that list. The lists of 6-6-6 cells are drawn from those of the 5-5-5
// cells around them, drawn from those of the 4-4-4 cells, drawn from the
// whole palette.
class TExactColorLookup final : public TColorLookup {
public:
  explicit TExactColorLookup(platform::HPALETTE Palette);  // up to 256 of its entries
  explicit TExactColorLookup(std::span<const platform::PALETTEENTRY> Palette);
  const char* ClassName() const noexcept override { return "TExactColorLookup"; }
  uint8_t MatchColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& OutRed, uint8_t& OutGreen,
                     uint8_t& OutBlue) override;

  // The index alone.
  [[gnu::always_inline]] uint8_t Nearest(uint8_t Red, uint8_t Green, uint8_t Blue) {
    const uint32_t slot = CoarseSlots[TFastColorLookup::CellOf(Red, Green, Blue)];
    uint64_t cell = slot ? Blocks[slot - 1].Fine[FineOf(Red, Green, Blue)] : 0;
    if (__builtin_expect(cell == 0, 0)) cell = FillCell(Red, Green, Blue);
    const uint32_t colour = uint32_t{Red} | (uint32_t{Green} << 8) | (uint32_t{Blue} << 16);
    if (cell & Inline) {
      // Up to six indices in the cell itself, the first in bits 8 to 15.
      const auto count = static_cast<uint32_t>(cell & 7);
      uint32_t best = static_cast<uint8_t>(cell >> 8);
      if (count == 1) return static_cast<uint8_t>(best);
      int32_t bestDistance = Distance(Packed[best], colour);
      uint64_t rest = cell >> 16;
      for (uint32_t i = 1; i < count; ++i, rest >>= 8) {
        const auto index = static_cast<uint8_t>(rest);
        const int32_t d = Distance(Packed[index], colour);
        const bool nearer = d < bestDistance;
        best = nearer ? index : best;
        bestDistance = nearer ? d : bestDistance;
      }
      return static_cast<uint8_t>(best);
    }
    const auto count = static_cast<uint32_t>(cell & 0x1FF);
    const uint8_t* list = Candidates.data() + (cell >> 9);
    uint32_t best = list[0];
    int32_t bestDistance = Distance(Packed[best], colour);
    for (uint32_t i = 1; i < count; ++i) {
      const int32_t d = Distance(Packed[list[i]], colour);
      if (d < bestDistance) {
        bestDistance = d;
        best = list[i];
      }
    }
    return static_cast<uint8_t>(best);
  }

  std::unique_ptr<platform::PALETTEENTRY[]> Entries;  // 256

private:
  // Sum of the absolute differences of the bytes of two packed colours.
  static int32_t Distance(uint32_t A, uint32_t B) {
#if defined(__SSE2__)
    return _mm_cvtsi128_si32(
        _mm_sad_epu8(_mm_cvtsi32_si128(static_cast<int>(A)), _mm_cvtsi32_si128(static_cast<int>(B))));
#else
    int32_t d = 0;
    for (int shift = 0; shift < 24; shift += 8)
      d += std::abs(static_cast<int32_t>((A >> shift) & 0xFF) - static_cast<int32_t>((B >> shift) & 0xFF));
    return d;
#endif
  }
  // The cell of side 4 within its block.
  static uint32_t FineOf(uint8_t Red, uint8_t Green, uint8_t Blue) {
    return ((Red >> 2) & 1) | ((Green >> 1) & 2) | (Blue & 4);
  }
  // The list of a colour's fine cell, made with the lists around it.
  [[gnu::noinline, gnu::cold]] uint64_t FillCell(uint8_t Red, uint8_t Green, uint8_t Blue);
  // A block for the 5-5-5 cell of a colour: its list and its eight fine
  // cells unfilled. Returns its number from 1.
  uint16_t AddBlock(uint8_t Red, uint8_t Green, uint8_t Blue);
  uint64_t FillFine(uint64_t Coarse, uint8_t Red, uint8_t Green, uint8_t Blue);
  // The indices of a cell's list into To (room for 256); their count.
  size_t ListOf(uint64_t Cell, uint8_t* To) const;
  // The list of the entries of From that can be nearest to a colour of the
  // cube of side Size from Low.
  uint64_t FillList(const int32_t Low[3], int32_t Size, std::span<const uint8_t> From);

  // Per cell: 0 = not met yet; a short list is kept in the cell (Inline
  // set, count in bits 0 to 2, indices from bit 8), a longer one as
  // (offset into Candidates << 9) | count.
  static constexpr uint64_t Inline = uint64_t{1} << 63;
  // Per 5-5-5 cell (side 8) the number from 1 of its block, 0 when not
  // met yet; the blocks, in the order met, hold the cell's list and those
  // of its eight cells of side 4. Small tables, used close together.
  struct alignas(64) TBlock {
    uint64_t Fine[8];
  };
  std::array<uint32_t, 256> Packed{};  // red | green << 8 | blue << 16
  std::unique_ptr<uint16_t[]> CoarseSlots;
  std::vector<TBlock> Blocks;
  std::vector<uint64_t> CoarseLists;  // per block
  std::unique_ptr<uint64_t[]> Supers;  // 4096 cells of side 16
  std::vector<uint8_t> Candidates;    // longer candidate lists, each in index order
  // The entries, less those repeating an earlier one (ties go low).
  std::vector<uint8_t> Distinct;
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
