// The quality reduction as a way of filling a frame from a bitmap.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "gif/decode/Extensions.h"
#include "gif/decode/Frame.h"
#include "gif/decode/Items.h"
#include "gif/encode/QualityReduce.h"
#include "gif/render/DIB.h"
#include "platform/graphics/Bitmap.h"

namespace gif {

// Rebuilds Frame from Source: the bitmap is read as 24-bit rows, reduced to at most 1 << Bits
// colours (Bits clamped to 1..8, so Bits 4 gives 16), and the indices and palette become the
// frame's pixels and local colour map. A graphic control extension is added only when some pixel
// is transparent.
void QualityBitmapToFrame(TGIFSubImage& Frame, platform::TBitmap& Source, int32_t Bits, uint8_t DitherMode,
                          const uint8_t* Opaque) {
  Frame.ResetFrame();
  if (Source.GetEmpty()) return;
  const int32_t width = Source.GetWidth(), height = Source.GetHeight();
  // Both sides must fit the 16-bit image descriptor fields.
  if (width > 0xFFFF || height > 0xFFFF) RaiseGIFError("Bitmap too large for a GIF frame");

  // Reading as 24 bits converts the bitmap read; the caller's keeps its format.
  platform::TBitmap copy;
  copy.Assign(&Source);
  // Rows are packed with no padding, so the stride passed on is width * 3.
  std::vector<uint8_t> rows(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  {
    TDIBReader reader(&copy, platform::TPixelFormat::pf24bit);
    const size_t stride = static_cast<size_t>(width) * 3;
    for (int32_t y = 0; y < height; ++y)
      std::memcpy(rows.data() + stride * static_cast<size_t>(y), reader.RowPointer(y), stride);
  }
  // Only DitherMode 1 selects error diffusion; Opaque, when given, holds one byte per pixel in row
  // order, and zero marks a transparent pixel.
  const TQualityResult reduced = QualityReduce(rows.data(), static_cast<size_t>(width) * 3, width, height,
                                               1 << std::clamp<int32_t>(Bits, 1, 8), DitherMode == 1, Opaque);

  Frame.ImageDescriptor.ImageWidth = static_cast<uint16_t>(width);
  Frame.ImageDescriptor.ImageHeight = static_cast<uint16_t>(height);
  Frame.AllocatePixels();
  // One index byte per pixel, rows from the top.
  std::memcpy(Frame.Pixels.get(), reduced.Indices.data(), reduced.Indices.size());
  TGIFColorMap& map = *Frame.LocalColorMap;
  map.ClearEntries();
  map.EnsureCapacity(static_cast<int>(reduced.Palette.size()));
  for (const platform::PALETTEENTRY& e : reduced.Palette)
    map.ColorEntries[map.EntryCount++] = {e.peRed, e.peGreen, e.peBlue};
  map.NotifyChanged();
  // A negative TransparentIndex means no pixel is transparent, so no extension is added.
  if (reduced.TransparentIndex >= 0) {
    auto control = std::make_unique<TGIFGraphicControlExtension>(&Frame);
    control->Block.PackedFields = 1;  // transparent colour
    control->Block.TransparentColorIndex = static_cast<uint8_t>(reduced.TransparentIndex);
    Frame.HasTransparency = true;
    Frame.ExtensionList->AddItem(std::move(control));
  }
}

}  // namespace gif
