/*
 * Holds a GIF color table of red, green and blue entries in a block of at most 256 that grows on
 * demand, and moves it to and from streams, three bytes per entry, and to and from platform
 * palettes. Lookups, additions and the usage sort keep EntryCount, EntryCapacity and UsageSorted
 * consistent, and each change to the entries ends in NotifyChanged. The global and local
 * subclasses send that notice, and any warnings, to their owning image or frame. The usage sort
 * reorders a frame's pixels, its transparent index and the entries together, so that the frame's
 * colors stay the same.
 */
#include "gif/decode/ColorMap.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "gif/decode/Extensions.h"
#include "gif/decode/Frame.h"
#include "gif/decode/ByteIO.h"
#include "gif/decode/Header.h"
#include "gif/picture/GIFImage.h"

namespace gif {

using platform::TStream;

// Frees the storage as well. Clearing UsageSorted makes FindColor go back to searching from the
// end.
void TGIFColorMap::ClearEntries() {
  ColorEntries.reset();
  EntryCount = 0;
  EntryCapacity = 0;
  UsageSorted = false;
}

// Also reallocates when N equals the capacity. Sizes are rounded: N up to 16 gives 16, 17 gives 32
// and 40 gives 64, never more than 256. The existing entries are copied into the new block.
void TGIFColorMap::EnsureCapacity(int N) {
  if (N < EntryCapacity) return;
  int capacity = N <= 16 ? 16 : (N + 31) / 32 * 32;
  capacity = std::min(capacity, 256);
  auto block = std::make_unique<TGIFColor[]>(static_cast<size_t>(capacity));
  if (ColorEntries && EntryCapacity > 0)
    std::memcpy(block.get(), ColorEntries.get(),
                sizeof(TGIFColor) * static_cast<size_t>(std::min(EntryCapacity, capacity)));
  ColorEntries = std::move(block);
  EntryCapacity = capacity;
}

// The array is filled as raw bytes, three per entry. If ReadExact raises, EntryCount stays 0, so
// the table is left empty.
void TGIFColorMap::ReadEntries(TStream& Stream, int Count) {
  ClearEntries();
  EnsureCapacity(Count);
  ReadExact(Stream, ColorEntries.get(), Count * 3);
  EntryCount = Count;
}

// An empty table writes nothing, not even padding.
void TGIFColorMap::WriteEntries(TStream& Stream) const {
  if (EntryCount == 0) return;
  Stream.WriteBuffer(ColorEntries.get(), EntryCount * 3);
  // Pad to the power of two that the size field announces.
  static constexpr TGIFColor kBlack{0, 0, 0};
  for (int i = EntryCount; i < (1 << BitDepth()); ++i) Stream.WriteBuffer(&kBlack, 3);
}

// Gives the smallest n from 1 to 8 with 2^n at least Count: 1 and 2 give 1, 5 gives 3, 256 gives
// 8. Any count above 256 also gives 8.
int TGIFColorMap::BitsForColors(int Count) {
  if (Count <= 0) return 0;
  for (int n = 1; n <= 8; ++n)
    if ((1 << n) >= Count) return n;
  return 8;
}

// Gives -1 when the color is absent. In an unsorted table the search runs from the end, so the
// latest of equal entries wins.
int TGIFColorMap::FindColor(uint32_t Color) const {
  const TGIFColor c = ColorToTriplet(Color);
  auto same = [&](int i) {
    const TGIFColor& e = ColorEntries[static_cast<size_t>(i)];
    return e.Red == c.Red && e.Green == c.Green && e.Blue == c.Blue;
  };
  if (UsageSorted) {
    // The first of equal entries is the most used one.
    for (int i = 0; i < EntryCount; ++i)
      if (same(i)) return i;
  } else {
    for (int i = EntryCount - 1; i >= 0; --i)
      if (same(i)) return i;
  }
  return -1;
}

// A color already present is not added twice. A new entry is appended at the end, which breaks the
// usage order, so the sorted flag drops.
int TGIFColorMap::AddColor(uint32_t Color) {
  const int found = FindColor(Color);
  if (found >= 0) return found;
  if (EntryCount >= 256) RaiseGIFError(msg::ColorTableOverflow);
  if (EntryCount >= EntryCapacity) EnsureCapacity(EntryCount + 1);
  ColorEntries[static_cast<size_t>(EntryCount)] = ColorToTriplet(Color);
  ++EntryCount;
  UsageSorted = false;
  NotifyChanged();
  return EntryCount - 1;
}

// An index out of range is reported and replaced by entry 0. An empty table raises after the
// warning.
uint32_t TGIFColorMap::ColorAt(int Index) {
  if (Index < 0 || Index >= EntryCount) {
    ReportWarning(1, msg::InvalidColorIndex);
    if (EntryCount == 0) RaiseGIFError(msg::ColorTableEmpty);
    Index = 0;
  }
  return TripletToColor(ColorEntries[static_cast<size_t>(Index)]);
}

// A failed or empty palette read leaves the table empty without a change notice.
void TGIFColorMap::ImportFromPalette(platform::HPALETTE Palette) {
  ClearEntries();
  platform::PALETTEENTRY entries[256];
  const int n = static_cast<int>(platform::GetPaletteEntries(Palette, 0, 256, entries));
  if (n <= 0) return;
  EnsureCapacity(n);
  for (int i = 0; i < n; ++i)
    ColorEntries[static_cast<size_t>(i)] = {entries[i].peRed, entries[i].peGreen, entries[i].peBlue};
  EntryCount = n;
  NotifyChanged();
}

// An empty table gives a null handle. Every entry is flagged PC_NOCOLLAPSE.
platform::HPALETTE TGIFColorMap::ExportToPalette() const {
  if (EntryCount == 0) return platform::HPALETTE{};
  std::vector<platform::PALETTEENTRY> entries(static_cast<size_t>(EntryCount));
  for (int i = 0; i < EntryCount; ++i) {
    const TGIFColor& c = ColorEntries[static_cast<size_t>(i)];
    entries[static_cast<size_t>(i)] = {c.Red, c.Green, c.Blue, platform::PC_NOCOLLAPSE};
  }
  return platform::CreatePalette(std::span<const platform::PALETTEENTRY>(entries), 0x300);
}

// Copies the source's capacity, count and sort flag, and only its used entries. Other source types
// go to the base Assign.
void TGIFColorMap::Assign(const platform::TPersistent* Source) {
  if (auto* source = dynamic_cast<const TGIFColorMap*>(Source)) {
    if (source == this) return;
    ClearEntries();
    EntryCapacity = source->EntryCapacity;
    EntryCount = source->EntryCount;
    UsageSorted = source->UsageSorted;
    if (EntryCapacity > 0) {
      ColorEntries = std::make_unique<TGIFColor[]>(static_cast<size_t>(EntryCapacity));  // zeroed
      std::memcpy(ColorEntries.get(), source->ColorEntries.get(),
                  sizeof(TGIFColor) * static_cast<size_t>(EntryCount));
    }
    NotifyChanged();
    return;
  }
  TPersistent::Assign(Source);
}

namespace {
// The number of frame pixels that use an entry, and that entry's index before the sort.
struct UsagePair {
  int Count;
  int OldIndex;
};

// Quicksort by use count, largest first (Hoare partition on the middle pivot).
void SortPairs(UsagePair* pairs, int L, int R) {
  // The left part is sorted by recursion and the right part by the outer loop, which sets L to I.
  // Equal counts may swap places.
  int I;
  do {
    I = L;
    int J = R;
    const int P = pairs[(L + R) / 2].Count;
    do {
      while (pairs[I].Count > P) ++I;
      while (pairs[J].Count < P) --J;
      if (I <= J) {
        std::swap(pairs[I], pairs[J]);
        ++I;
        --J;
      }
    } while (I <= J);
    if (L < J) SortPairs(pairs, L, J);
    L = I;
  } while (I < R);
}
}  // namespace

// Gives false only for a table of 0 or 1 entries. The table is flagged sorted even when its order
// stays the same. Example: counts {2,5,0} sort to (5,1),(2,0),(0,2), so remap takes 1 to 0, 0 to 1
// and 2 to 2. Pixels equal to 1 become 0, and with DropUnused the count becomes 2.
bool TGIFColorMap::SortByFrameUsage(TGIFSubImage& Frame, bool DropUnused) {
  if (EntryCount <= 1) return false;
  UsageSorted = true;
  std::array<UsagePair, 256> pairs{};
  for (int i = 0; i < EntryCount; ++i) pairs[static_cast<size_t>(i)] = {0, i};
  const uint8_t* pixels = Frame.Pixels.get();
  for (int32_t k = 0; pixels != nullptr && k < Frame.PixelBytes; ++k)
    if (pixels[k] < EntryCount) ++pairs[pixels[k]].Count;
  SortPairs(pairs.data(), 0, EntryCount - 1);
  bool unchanged = true;
  // When the sort moved no entry, the order already matches and nothing is rewritten.
  for (int k = 0; k < EntryCount; ++k)
    if (pairs[static_cast<size_t>(k)].OldIndex != k) unchanged = false;
  if (unchanged) return true;

  // Pixels beyond the table have no new index; they are left as they are.
  std::array<uint8_t, 256> remap{};
  for (int i = 0; i < 256; ++i) remap[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  for (int k = 0; k < EntryCount; ++k)
    remap[static_cast<size_t>(pairs[static_cast<size_t>(k)].OldIndex)] = static_cast<uint8_t>(k);
  uint8_t* out = Frame.Pixels.get();
  for (int32_t k = 0; out != nullptr && k < Frame.PixelBytes; ++k) out[k] = remap[out[k]];
  if (Frame.HasTransparency && Frame.ControlExtension != nullptr)
    Frame.ControlExtension->SetTransparentColorIndex(
        remap[Frame.ControlExtension->TransparentColorIndex()]);

  // The old colors are copied out first, because moving them in place would overwrite entries that
  // have not moved yet.
  std::array<TGIFColor, 256> old{};
  std::memcpy(old.data(), ColorEntries.get(), sizeof(TGIFColor) * static_cast<size_t>(EntryCount));
  for (int i = 0; i < EntryCount; ++i)
    ColorEntries[remap[static_cast<size_t>(i)]] = old[static_cast<size_t>(i)];

  // Counts are in descending order, so the first zero marks the start of the unused tail. If there
  // is no zero, every entry stays.
  int used = EntryCount;
  for (int k = 0; k < EntryCount; ++k)
    if (pairs[static_cast<size_t>(k)].Count == 0) {
      used = k;
      break;
    }
  if (DropUnused) EntryCount = used;
  NotifyChanged();
  return true;
}

// --- global and local maps ---

TGIFGlobalColorMap::~TGIFGlobalColorMap() {
  // Notifies after clearing, so the owning image drops its palette handle.
  ClearEntries();
  NotifyChanged();
}

// Without an owning header and image, the warning is dropped.
void TGIFGlobalColorMap::ReportWarning(uint8_t Severity, const std::string& Message) {
  if (OwnerHeader != nullptr && OwnerHeader->OwnerImage != nullptr)
    OwnerHeader->OwnerImage->ReportWarning(this, Severity, Message);
}

// Only frame 0's pixels are counted. Unused entries are dropped only when that frame is the
// image's sole frame.
bool TGIFGlobalColorMap::ReorderByUsage() {
  TGIFImage* image = OwnerHeader != nullptr ? OwnerHeader->OwnerImage : nullptr;
  if (image == nullptr || image->Frames->ItemCount() == 0) return false;
  return SortByFrameUsage(*image->Frames->FrameAt(0), image->Frames->ItemCount() == 1);
}

// Clears the owning image's palette handle after any change to the entries.
void TGIFGlobalColorMap::NotifyChanged() {
  if (OwnerHeader != nullptr && OwnerHeader->OwnerImage != nullptr)
    OwnerHeader->OwnerImage->SetPalette(platform::HPALETTE{});
}

TGIFLocalColorMap::~TGIFLocalColorMap() {
  ClearEntries();
  NotifyChanged();
}

void TGIFLocalColorMap::ReportWarning(uint8_t Severity, const std::string& Message) {
  if (OwnerFrame != nullptr && OwnerFrame->OwnerImage != nullptr)
    OwnerFrame->OwnerImage->ReportWarning(this, Severity, Message);
}

// Counts only its own frame's pixels and always drops unused entries. Without an owner frame it
// gives false.
bool TGIFLocalColorMap::ReorderByUsage() {
  return OwnerFrame != nullptr && SortByFrameUsage(*OwnerFrame, true);
}

// Clears the owning frame's palette handle.
void TGIFLocalColorMap::NotifyChanged() {
  if (OwnerFrame != nullptr) OwnerFrame->SetFramePalette(platform::HPALETTE{});
}

}  // namespace gif
