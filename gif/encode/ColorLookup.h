#pragma once
// Colour lookups: each maps a colour to an index of its palette and reports
// the colour of that entry, which the dither engines need for the error.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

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
// entries that can be nearest to some colour of the cell; a lookup searches
// only that list.
class TExactColorLookup final : public TColorLookup {
public:
  explicit TExactColorLookup(platform::HPALETTE Palette);  // up to 256 of its entries
  explicit TExactColorLookup(std::span<const platform::PALETTEENTRY> Palette);
  const char* ClassName() const noexcept override { return "TExactColorLookup"; }
  uint8_t MatchColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& OutRed, uint8_t& OutGreen,
                     uint8_t& OutBlue) override;

  // The index alone.
  uint8_t Nearest(uint8_t Red, uint8_t Green, uint8_t Blue) {
    uint64_t cell = Cells[TFastColorLookup::CellOf(Red, Green, Blue)];
    if (cell == 0) cell = FillCell(Red, Green, Blue);
    const auto count = static_cast<uint32_t>(cell & 0x1FF);
    const uint8_t* list = Candidates.data() + (cell >> 9);
    if (count == 1) return list[0];
    uint32_t best = list[0];
    int32_t bestDistance = DistanceTo(best, Red, Green, Blue);
    for (uint32_t i = 1; i < count && bestDistance > 0; ++i) {
      const int32_t d = DistanceTo(list[i], Red, Green, Blue);
      if (d < bestDistance) {
        bestDistance = d;
        best = list[i];
      }
    }
    return static_cast<uint8_t>(best);
  }

  std::unique_ptr<platform::PALETTEENTRY[]> Entries;  // 256

private:
  int32_t DistanceTo(uint32_t Index, int32_t Red, int32_t Green, int32_t Blue) const {
    const platform::PALETTEENTRY& e = Entries[Index];
    return std::abs(e.peRed - Red) + std::abs(e.peGreen - Green) + std::abs(e.peBlue - Blue);
  }
  uint64_t FillCell(uint8_t Red, uint8_t Green, uint8_t Blue);

  // Per cell: 0 = not met yet, else (offset into Candidates << 9) | count.
  std::unique_ptr<uint64_t[]> Cells;
  std::vector<uint8_t> Candidates;  // candidate lists, each in index order
  // An entry repeating an earlier one never wins (ties go low).
  std::vector<bool> Repeated;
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
