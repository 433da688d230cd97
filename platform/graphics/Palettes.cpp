// Palettes: the fixed ones of the platform, creating, reading and copying
// logical palettes, and selecting them into DCs.

#include <algorithm>
#include <array>
#include <vector>

#include "platform/graphics/Gdi.h"
#include "platform/graphics/GdiObjects.h"

namespace platform {

using namespace gdi;

namespace {

// Twenty fixed entries. CreateHalftonePalette puts the first ten at the start of its 256-entry
// palette and the last ten at the end.
constexpr std::array<PALETTEENTRY, 20> kStaticColors = {{
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},
    {0, 0, 128, 0},     {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0},
    {192, 220, 192, 0}, {166, 202, 240, 0}, {255, 251, 240, 0}, {160, 160, 164, 0},
    {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},     {255, 255, 0, 0},
    {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
}};

constexpr std::array<PALETTEENTRY, 16> kVgaColors = {{
    {0, 0, 0, 0},       {128, 0, 0, 0},   {0, 128, 0, 0},   {128, 128, 0, 0},
    {0, 0, 128, 0},     {128, 0, 128, 0}, {0, 128, 128, 0}, {192, 192, 192, 0},
    {128, 128, 128, 0}, {255, 0, 0, 0},   {0, 255, 0, 0},   {255, 255, 0, 0},
    {0, 0, 255, 0},     {255, 0, 255, 0}, {0, 255, 255, 0}, {255, 255, 255, 0},
}};

}  // namespace

namespace gdi {
// Both return read-only spans over constexpr arrays with static storage, so a caller may keep the
// span for as long as it likes.
std::span<const PALETTEENTRY> StaticColors() { return kStaticColors; }
std::span<const PALETTEENTRY> VgaColors() { return kVgaColors; }
}  // namespace gdi

HPALETTE CreatePalette(std::span<const PALETTEENTRY> Entries, uint16_t Version) {
  // A count above 0xFFFF could not be stored in LOGPALETTE's 16-bit palNumEntries. Register takes
  // ownership of the new object and hands back its handle.
  if (Entries.empty() || Entries.size() > 0xFFFF) return Fail(ERROR_INVALID_PARAMETER), nullptr;
  auto p = std::make_unique<gdi::Palette>();
  p->version = Version;
  p->entries.assign(Entries.begin(), Entries.end());
  return static_cast<HPALETTE>(Register(std::move(p)));
}

HPALETTE CreatePalette(const LOGPALETTE* LogPalette) {
  if (!LogPalette) return Fail(ERROR_INVALID_PARAMETER), nullptr;
  // The count comes only from palNumEntries. A count of zero fails in the span overload with
  // ERROR_INVALID_PARAMETER.
  return CreatePalette(std::span<const PALETTEENTRY>(LogPalette->palPalEntry, LogPalette->palNumEntries),
                       LogPalette->palVersion);
}

uint32_t GetPaletteEntries(HPALETTE Palette, uint32_t Start, uint32_t Count, PALETTEENTRY* Entries) {
  gdi::Palette* p = AsPalette(Palette);
  if (!p) return Fail(ERROR_INVALID_HANDLE), 0;
  const uint32_t size = static_cast<uint32_t>(p->entries.size());
  // A null buffer is a size query: it returns the entry count and copies nothing.
  if (!Entries) return size;
  if (Start >= size) return 0;
  // The request is clipped to the palette. With 16 entries, Start 10 and Count 100, six entries
  // are copied and 6 is returned. A Start at or past the end returns 0 without setting an error.
  const uint32_t n = std::min(Count, size - Start);
  std::copy_n(p->entries.begin() + Start, n, Entries);
  return n;
}

uint32_t SetPaletteEntries(HPALETTE Palette, uint32_t Start, uint32_t Count, const PALETTEENTRY* Entries) {
  gdi::Palette* p = AsPalette(Palette);
  // A null handle and a null source buffer both report ERROR_INVALID_HANDLE.
  if (!p || !Entries) return Fail(ERROR_INVALID_HANDLE), 0;
  const uint32_t size = static_cast<uint32_t>(p->entries.size());
  if (Start >= size) return 0;
  const uint32_t n = std::min(Count, size - Start);
  std::copy_n(Entries, n, p->entries.begin() + Start);
  return n;
}

HPALETTE CopyPalette(HPALETTE Palette) {
  gdi::Palette* p = AsPalette(Palette);
  // Unlike its neighbours, this returns null for a bad handle without setting an error.
  if (!p) return nullptr;
  // Straight into a new object: the entries are valid already.
  auto copy = std::make_unique<gdi::Palette>();
  copy->version = p->version;
  copy->entries = p->entries;
  return static_cast<HPALETTE>(Register(std::move(copy)));
}

HPALETTE CreateHalftonePalette(HDC) {
  std::vector<PALETTEENTRY> entries(256);
  // Layout of the 256 entries: 10 fixed entries, then a 216-entry cube, then 20 greys, then the
  // other 10 fixed entries at 246..255. 10 + 216 + 20 + 10 = 256. The HDC is not used.
  for (size_t i = 0; i < 10; ++i) {
    entries[i] = kStaticColors[i];
    entries[246 + i] = kStaticColors[10 + i];
  }
  size_t k = 10;
  // Steps of 51 cover 0..255 in six levels, filling indices 10..225.
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        entries[k++] = {static_cast<uint8_t>(51 * r), static_cast<uint8_t>(51 * g), static_cast<uint8_t>(51 * b), 0};
  // Twenty greys between the cube's six.
  for (int i = 0; i < 20; ++i) {
    // Rounded division by 21 puts each grey strictly between two of the cube's levels. For
    // example, i = 0 gives 265/21 = 12 and i = 19 gives 5110/21 = 243. These fill indices
    // 226..245.
    const uint8_t v = static_cast<uint8_t>(((i + 1) * 255 + 10) / 21);
    entries[k++] = {v, v, v, 0};
  }
  return CreatePalette(entries);
}

uint32_t GetNearestPaletteIndex(HPALETTE Palette, COLORREF Color) {
  gdi::Palette* p = AsPalette(Palette);
  if (!p) return CLR_INVALID;
  // The quad table is rebuilt on every call, so each lookup costs time linear in the palette size.
  std::vector<uint32_t> table(p->entries.size());
  for (size_t i = 0; i < table.size(); ++i) table[i] = QuadFromEntry(p->entries[i]);
  return NearestIndex(table.data(), table.size(), QuadFromColorRef(Color));
}

HPALETTE SelectPalette(HDC DC, HPALETTE Palette, bool) {
  gdi::DC* dc = AsDC(DC);
  if (!dc || !AsPalette(Palette)) return Fail(ERROR_INVALID_HANDLE), nullptr;
  // Only the handle is stored. The previous one is returned, and the bool argument is ignored.
  HPALETTE old = dc->st.palette;
  dc->st.palette = Palette;
  return old;
}

uint32_t RealizePalette(HDC DC) {
  gdi::DC* dc = AsDC(DC);
  if (!dc) return Fail(ERROR_INVALID_HANDLE), 0;
  // Nothing is mapped here. It only reports the entry count of the palette that DCPalette gives
  // for this DC.
  return static_cast<uint32_t>(DCPalette(dc)->entries.size());
}

}  // namespace platform
