// Rendering a frame's colour indices into a bitmap and a transparency mask,
// and drawing the rendered frame into a canvas rectangle.

#include "gif/render/FrameRender.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "gif/decode/Extensions.h"
#include "gif/decode/Frame.h"
#include "gif/picture/GIFImage.h"
#include "gif/render/DIB.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/GdiHandles.h"
#include "platform/rtl/CpuFeatures.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/ScopeExit.h"
#include "platform/rtl/SysUtils.h"

namespace gif {

using platform::HBITMAP;
using platform::HDC;
using platform::HPALETTE;
using platform::TBitmap;
using platform::TPixelFormat;
using platform::TPoint;
using platform::TProgressStage;
using platform::TRect;

namespace {

constexpr char kRendering[] = "Rendering...";
constexpr int32_t kDirectPixelLimit = 500000;

// Reports rendering progress on every 32nd row.
struct TRowProgress {
  TGIFImage* image;
  TGIFSubImage* frame;
  int32_t height;
  void operator()(int32_t Row) const {
    if (image != nullptr && (Row & 31) == 0)
      image->Progress(frame, TProgressStage::psRunning, static_cast<uint8_t>(platform::MulDiv(Row, 100, height)),
                      false, TRect{}, kRendering);
  }
};

inline void SetMaskBit(uint8_t* MaskRow, int32_t X) { MaskRow[X >> 3] |= static_cast<uint8_t>(0x80 >> (X & 7)); }

#if defined(__x86_64__) && defined(__GNUC__)
#define PELLISTO_MASK_SIMD 1
// Thirty-two pixels a step: the bytes equal to the key, each group of eight
// reversed so that the sign bits gathered put the first pixel on top.
__attribute__((target("avx2"))) int32_t MaskBytesAvx2(const uint8_t* Src, int32_t Width, uint8_t Key,
                                                      uint8_t* MaskRow, uint32_t& Any) {
  const __m256i keys = _mm256_set1_epi8(static_cast<char>(Key));
  const __m256i reverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1,
                                           0, 15, 14, 13, 12, 11, 10, 9, 8);
  int32_t x = 0;
  uint32_t any = 0;
  for (; x + 32 <= Width; x += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src + x));
    const auto bits = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_shuffle_epi8(_mm256_cmpeq_epi8(v, keys), reverse)));
    std::memcpy(MaskRow + (x >> 3), &bits, 4);  // byte k covers pixels 8k to 8k + 7
    any |= bits;
  }
  Any |= any;
  return x;
}

// The row copied to Dst, zeros after it up to DstBytes (its padding, three
// bytes at most), and, with a MaskRow, its mask made in the same pass:
// sixty-four pixels a step with plain loads and stores, then the last
// pixels and the padding through masked ones; the missing bytes of the
// masked load are never the key. Most rows of small frames take only the
// last step, with no call to a copy routine.
__attribute__((target("avx2,avx512f,avx512bw,avx512vl"))) bool CopyMaskRowAvx512(const uint8_t* Src, int32_t Width,
                                                                                 uint8_t Key, uint8_t* Dst,
                                                                                 size_t DstBytes,
                                                                                 uint8_t* MaskRow) {
  const __m512i keys = _mm512_set1_epi8(static_cast<char>(Key));
  // Each group of eight reversed, so that bit k of the compare is the top
  // bit first.
  const __m512i reverse = _mm512_set4_epi32(0x08090A0B, 0x0C0D0E0F, 0x00010203, 0x04050607);
  auto maskBits = [&](__m512i v) __attribute__((target("avx2,avx512f,avx512bw,avx512vl"))) {
    return static_cast<uint64_t>(_mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(v, reverse), keys));
  };
  uint64_t any = 0;
  int32_t x = 0;
  for (; x + 64 <= Width; x += 64) {
    const __m512i v = _mm512_loadu_si512(Src + x);
    _mm512_storeu_si512(Dst + x, v);
    if (MaskRow == nullptr) continue;
    const uint64_t bits = maskBits(v);
    std::memcpy(MaskRow + x / 8, &bits, 8);
    any |= bits;
  }
  // A row of whole steps has no padding: its width is a multiple of four.
  if (x == Width) return any != 0;
  const int32_t n = Width - x;  // 1 to 63
  const __mmask64 valid = (__mmask64{1} << n) - 1;
  const size_t stored = DstBytes - static_cast<size_t>(x);  // n to 64
  const __mmask64 written = stored == 64 ? ~__mmask64{0} : (__mmask64{1} << stored) - 1;
  const __m512i v = _mm512_mask_loadu_epi8(_mm512_set1_epi8(static_cast<char>(Key ^ 1)), valid, Src + x);
  _mm512_mask_storeu_epi8(Dst + x, written, _mm512_maskz_mov_epi8(valid, v));
  if (MaskRow == nullptr) return false;
  const uint64_t bits = maskBits(v);
  const auto bytes = static_cast<__mmask16>((1u << ((n + 7) / 8)) - 1);
  _mm_mask_storeu_epi8(MaskRow + x / 8, bytes, _mm_cvtsi64_si128(static_cast<long long>(bits)));
  return (any | bits) != 0;
}
#endif

// One row of the mask, eight pixels to a byte (most significant bit first):
// 1 where the index is Key. The row starts cleared. Returns whether any bit
// was set. Avx2: whether the processor has it, asked once a frame.
bool MaskRowOf(const uint8_t* Src, int32_t Width, uint8_t Key, uint8_t* MaskRow, [[maybe_unused]] bool Avx2) {
  uint64_t any = 0;
  int32_t x = 0;
#ifdef PELLISTO_MASK_SIMD
  if (Avx2) {
    uint32_t simdAny = 0;
    x = MaskBytesAvx2(Src, Width, Key, MaskRow, simdAny);
    any = simdAny;
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    // Eight pixels at once: 0x80 in each byte equal to the Key, then the
    // eight flags gathered into one byte, the first pixel in the top bit.
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    const uint64_t keys = 0x0101010101010101ULL * Key;
    for (; x + 8 <= Width; x += 8) {
      uint64_t v;
      std::memcpy(&v, Src + x, 8);
      v ^= keys;  // zero bytes where the Key is
      const uint64_t zero = ~(((v & kLow7) + kLow7) | v | kLow7);
      const auto bits = static_cast<uint8_t>(((zero >> 7) * 0x8040201008040201ULL) >> 56);
      MaskRow[x >> 3] = bits;
      any |= bits;
    }
  }
  for (; x < Width; ++x)
    if (Src[x] == Key) {
      SetMaskBit(MaskRow, x);
      any = 1;
    }
  return any != 0;
}

// Rows of indices copied unchanged; returns whether any pixel was transparent.
bool RenderDirectRows(const TGIFSubImage& Frame, TDIBWriter& Writer, int Transparent, uint8_t* Mask,
                      const TRowProgress& Progress) {
  const int32_t width = Frame.ImageDescriptor.ImageWidth;
  const int32_t height = Frame.ImageDescriptor.ImageHeight;
  const int32_t maskRow = RowBytes(width, 1);
  const bool keyed = Mask != nullptr && Transparent >= 0 && Transparent <= 255;
  // Asked once a frame, not a row.
  const bool avx2 = platform::HasAvx2();
#ifdef PELLISTO_MASK_SIMD
  const bool wide = platform::HasAvx512();
#endif
  if (height <= 0) return false;
  // The first report comes before the writer makes its copy, as it did when
  // the rows were asked for one at a time.
  Progress(0);
  const TDIBWriter::TRows rows = Writer.RowsToOverwrite();
  bool any = false;
  for (int32_t y = 0; y < height; ++y) {
    if (y != 0) Progress(y);
    const uint8_t* src = Frame.Pixels.get() + static_cast<size_t>(y) * static_cast<size_t>(width);
    uint8_t* row = rows[y];
    uint8_t* rowMask = keyed ? Mask + static_cast<size_t>(y) * static_cast<size_t>(maskRow) : nullptr;
#ifdef PELLISTO_MASK_SIMD
    if (wide) {
      any |= CopyMaskRowAvx512(src, width, static_cast<uint8_t>(keyed ? Transparent : 0), row, rows.Bytes, rowMask);
      continue;
    }
#endif
    // The padding, under four bytes, lies in the row's last 32-bit word:
    // that word is cleared and the pixels copied over its start.
    std::memset(row + rows.Bytes - 4, 0, 4);
    std::memcpy(row, src, static_cast<size_t>(width));
    if (rowMask != nullptr && MaskRowOf(src, width, static_cast<uint8_t>(Transparent), rowMask, avx2)) any = true;
  }
  return any;
}

// The nearest of the six web levels (0, 51, ..., 255) to V, clamped. V / 51
// never lies exactly half-way, as 51 is odd.
inline int WebLevel(int V) { return V <= 0 ? 0 : std::min(5, (V + 25) / 51); }

// Floyd-Steinberg error diffusion to the 216-colour web palette with a
// serpentine scan; errors in fixed point, scaled by 1024.
bool RenderDitheredRows(const TGIFSubImage& Frame, TDIBWriter& Writer, int Transparent, uint8_t* Mask,
                        const TRowProgress& Progress) {
  const int32_t width = Frame.ImageDescriptor.ImageWidth;
  const int32_t height = Frame.ImageDescriptor.ImageHeight;
  const int32_t maskRow = RowBytes(width, 1);
  // Index colours; indices the colour map does not hold stay black.
  uint8_t colors[256][3] = {};
  if (const TGIFColorMap* map = Frame.EffectiveColorMap()) {
    const int n = std::min<int>(map->EntryCount, 256);
    for (int i = 0; i < n; ++i) {
      colors[i][0] = (*map)[i].Red;
      colors[i][1] = (*map)[i].Green;
      colors[i][2] = (*map)[i].Blue;
    }
  }
  const size_t span = static_cast<size_t>(width) + 2;  // entry x + 1 is pixel x
  std::vector<int> buffers(6 * span, 0);
  int* current[3] = {&buffers[0], &buffers[span], &buffers[2 * span]};
  int* next[3] = {&buffers[3 * span], &buffers[4 * span], &buffers[5 * span]};
  bool any = false;
  for (int32_t y = 0; y < height; ++y) {
    Progress(y);
    for (int* n : next) std::fill(n, n + span, 0);
    const uint8_t* src = Frame.Pixels.get() + static_cast<size_t>(y) * static_cast<size_t>(width);
    uint8_t* dst = Writer.RowToOverwrite(y);
    uint8_t* m = Mask != nullptr ? Mask + static_cast<size_t>(y) * static_cast<size_t>(maskRow) : nullptr;
    const bool forward = (y & 1) == 0;
    const int dir = forward ? 1 : -1;
    for (int32_t i = 0; i < width; ++i) {
      const int32_t x = forward ? i : width - 1 - i;
      const uint8_t index = src[x];
      const uint8_t* c = colors[index];
      if (m != nullptr && index == Transparent) {
        // Kept out of the diffusion: its own colour's entry, no error spread.
        dst[x] = static_cast<uint8_t>(36 * WebLevel(c[0]) + 6 * WebLevel(c[1]) + WebLevel(c[2]));
        SetMaskBit(m, x);
        any = true;
        continue;
      }
      int level[3];
      const size_t at = static_cast<size_t>(x) + 1;
      for (int ch = 0; ch < 3; ++ch) {
        const int v = c[ch] + current[ch][at] / 1024;
        level[ch] = WebLevel(v);
        const int e = (v - 51 * level[ch]) * 1024;
        current[ch][at + dir] += 7 * e / 16;
        next[ch][at - dir] += 3 * e / 16;
        next[ch][at] += 5 * e / 16;
        next[ch][at + dir] += e / 16;
      }
      dst[x] = static_cast<uint8_t>(36 * level[0] + 6 * level[1] + level[2]);
    }
    for (int ch = 0; ch < 3; ++ch) std::swap(current[ch], next[ch]);
  }
  return any;
}

std::unique_ptr<TBitmap> RenderPixels(TGIFSubImage& Frame, bool Dithered) {
  const int32_t width = Frame.ImageDescriptor.ImageWidth;
  const int32_t height = Frame.ImageDescriptor.ImageHeight;
  auto bitmap = std::make_unique<TBitmap>();
  // A large device bitmap would be made only to be converted at once.
  if (int64_t{width} * height > kDirectPixelLimit) bitmap->SetPixelFormat(TPixelFormat::pf1bit);
  bitmap->SetWidth(width);
  bitmap->SetHeight(height);
  if (!Dithered) SetBitmapFormat(bitmap.get(), TPixelFormat::pf8bit);
  bitmap->SetPalette(platform::CopyPalette(Frame.FramePalette()));
  if (Frame.IsEmptyFrame()) return bitmap;

  // MaskStale is cleared only once the mask is stored: a render cancelled
  // in the rows must leave the next one to build it.
  const bool buildMask = Frame.MaskStale && Frame.HasTransparency;
  int transparent = -1;
  // Built in the layout the mask bitmap keeps, which then takes it over.
  platform::TByteBuffer mask;
  if (buildMask) {
    transparent = Frame.ControlExtension != nullptr ? Frame.ControlExtension->TransparentColorIndex() : -1;
    platform::AssignFilled(mask, static_cast<size_t>(RowBytes(width, 1)) * static_cast<size_t>(height), 0);
  }
  const TRowProgress progress{Frame.OwnerImage, &Frame, height};
  {
    TDIBWriter writer(bitmap.get(), TPixelFormat::pf8bit);
    uint8_t* maskRows = buildMask ? mask.data() : nullptr;
    const bool any = Dithered ? RenderDitheredRows(Frame, writer, transparent, maskRows, progress)
                              : RenderDirectRows(Frame, writer, transparent, maskRows, progress);
    if (buildMask && any) {
      if (Frame.MaskHandle) platform::DeleteObject(Frame.MaskHandle);
      Frame.MaskHandle = HBITMAP{};  // not left naming a deleted bitmap if the new one fails
      Frame.MaskHandle = RequireHandle(platform::CreateMonochromeBitmap(width, height, mask));
    }
  }
  Frame.MaskStale = false;
  return bitmap;
}

}  // namespace

TBitmap* TGIFSubImage::RenderFrame() {
  if (FrameBitmap || IsEmptyFrame()) return FrameBitmap.get();
  TGIFImage* image = OwnerImage;
  try {
    if (image != nullptr) image->Progress(this, TProgressStage::psStarting, 0, false, TRect{}, kRendering);
    std::unique_ptr<TBitmap> bitmap;
    try {
      bitmap = RenderPixels(*this, image != nullptr && image->UsesWebPalette());
    } catch (...) {
      if (image != nullptr)
        image->Progress(this, TProgressStage::psEnding, 0, image->PaletteModified(), TRect{}, kRendering);
      throw;
    }
    if (image != nullptr)
      image->Progress(this, TProgressStage::psEnding, 100, image->PaletteModified(), TRect{}, kRendering);
    FrameBitmap = std::move(bitmap);
  } catch (const platform::EAbort&) {
    // Cancelled: no bitmap; the next request starts over.
    FrameBitmap.reset();
    return nullptr;
  }
  return FrameBitmap.get();
}

bool TGIFSubImage::MaskReady() {
  if (MaskStale && HasTransparency) {
    ReleaseBitmap();
    RenderFrame();
  }
  return MaskHandle != nullptr;
}

TRect TGIFSubImage::ScaleFrameRect(const TRect& R) const {
  const TImageDescriptor& d = ImageDescriptor;
  int32_t w = OwnerImage != nullptr ? OwnerImage->GetWidth() : 0;
  int32_t h = OwnerImage != nullptr ? OwnerImage->GetHeight() : 0;
  // A picture without a screen size would divide by zero: the frame's own
  // extent stands in for it.
  if (w <= 0) w = std::max(1, d.ImageLeftPosition + d.ImageWidth);
  if (h <= 0) h = std::max(1, d.ImageTopPosition + d.ImageHeight);
  const int32_t rw = R.Right - R.Left;
  const int32_t rh = R.Bottom - R.Top;
  return TRect{R.Left + platform::MulDiv(d.ImageLeftPosition, rw, w),
               R.Top + platform::MulDiv(d.ImageTopPosition, rh, h),
               R.Left + platform::MulDiv(d.ImageLeftPosition + d.ImageWidth, rw, w),
               R.Top + platform::MulDiv(d.ImageTopPosition + d.ImageHeight, rh, h)};
}

namespace {

void PaintFrame(TGIFSubImage& Frame, platform::TCanvas& Canvas, const TRect& R, bool Tiled, bool Transparent) {
  const TImageDescriptor& d = Frame.ImageDescriptor;
  // An untiled frame, the painter's every frame, has one target and
  // allocates nothing for it.
  std::vector<TRect> tiles;
  if (Tiled) {
    const int32_t sw = Frame.OwnerImage != nullptr ? Frame.OwnerImage->GetWidth() : 0;
    const int32_t sh = Frame.OwnerImage != nullptr ? Frame.OwnerImage->GetHeight() : 0;
    for (const TPoint& p : TilePositions(R, d.ImageLeftPosition, d.ImageTopPosition, sw > 0 ? sw : d.ImageWidth,
                                         sh > 0 ? sh : d.ImageHeight))
      tiles.push_back(platform::Bounds(p.X, p.Y, d.ImageWidth, d.ImageHeight));
  }
  const std::span<const TRect> targets = Tiled ? std::span<const TRect>(tiles) : std::span<const TRect>(&R, 1);
  if (Transparent && Frame.HasTransparency && Frame.MaskReady()) {
    TBitmap* bitmap = Frame.RenderFrame();
    if (bitmap == nullptr) return;
    const platform::TOwnedDC maskDC(RequireHandle(platform::CreateCompatibleDC(nullptr)));
    const platform::TSelectObject maskSelected(maskDC.Get(), Frame.MaskHandle);
    const HDC src = bitmap->Canvas().Handle();
    const HDC dst = Canvas.Handle();
    for (const TRect& t : targets)
      MaskedStretchBlt(dst, t.Left, t.Top, t.Width(), t.Height(), src, 0, 0, d.ImageWidth, d.ImageHeight, maskDC.Get(),
                       0, 0);
    Canvas.Changed();
    return;
  }
  TBitmap* bitmap = Frame.RenderFrame();
  if (bitmap == nullptr) return;
  for (const TRect& t : targets) Canvas.StretchDraw(t, bitmap);
}

}  // namespace

void TGIFSubImage::DrawFrame(platform::TCanvas& Canvas, const TRect& Rect, bool Tiled, bool Transparent) {
  try {
    if (Tiled)
      PaintFrame(*this, Canvas, Rect, true, Transparent);
    else
      PaintFrame(*this, Canvas, ScaleFrameRect(Rect), false, Transparent);
  } catch (...) {
    // A frame that cannot be drawn leaves the rectangle as it was.
  }
}

void TGIFSubImage::AssignTo(platform::TPersistent* Dest) const {
  if (auto* bitmap = dynamic_cast<TBitmap*>(Dest)) {
    // Rendering fills the frame's caches; the frame's content stays the same.
    bitmap->Assign(const_cast<TGIFSubImage*>(this)->RenderFrame());
    return;
  }
  TGIFItem::AssignTo(Dest);
}

std::vector<TPoint> TilePositions(const TRect& R, int32_t OffsetX, int32_t OffsetY, int32_t StepX, int32_t StepY) {
  StepX = std::max(StepX, 1);
  StepY = std::max(StepY, 1);
  std::vector<TPoint> tiles;
  for (int64_t x = int64_t{R.Left} + OffsetX; x < R.Right; x += StepX)
    for (int64_t y = int64_t{R.Top} + OffsetY; y < R.Bottom; y += StepY)
      tiles.push_back({static_cast<int32_t>(x), static_cast<int32_t>(y)});
  return tiles;
}

bool MaskedStretchBlt(HDC DstDC, int32_t DstX, int32_t DstY, int32_t DstW, int32_t DstH, HDC SrcDC, int32_t SrcX,
                      int32_t SrcY, int32_t SrcW, int32_t SrcH, HDC MaskDC, int32_t MaskX, int32_t MaskY) {
  using namespace platform;
  if (Win32Platform == VER_PLATFORM_WIN32_NT && DstW == SrcW && DstH == SrcH) {
    // MaskBlt wants the mask as a bitmap that no DC holds.
    // Declared first, so the mask is selected back before it is deleted.
    const TOwnedBitmap placeholder(RequireHandle(CreateCompatibleBitmap(SrcDC, 1, 1)));
    const TSelectObject maskSelected(MaskDC, placeholder.Get());
    const auto mask = static_cast<HBITMAP>(maskSelected.Previous());
    // 1 bits keep the destination, 0 bits copy the source.
    MaskBlt(DstDC, DstX, DstY, DstW, DstH, SrcDC, SrcX, SrcY, mask, MaskX, MaskY, MAKEROP4(0x00AA0029, SRCCOPY));
    return true;
  }
  // Declared in the reverse order of their clean-up: the palette and the
  // bitmap are selected out before the bitmap and then the DC are deleted.
  const TOwnedDC memDC(RequireHandle(CreateCompatibleDC(nullptr)));
  const TOwnedBitmap memBitmap(RequireHandle(CreateCompatibleBitmap(DstDC, SrcW, SrcH)));
  const TSelectObject memSelected(memDC.Get(), memBitmap.Get());
  std::optional<TSelectPalette> memPalette;
  {
    // The mask inverted: 1 where the source shows.
    const TOwnedDC invDC(RequireHandle(CreateCompatibleDC(nullptr)));
    const TOwnedBitmap inverted(RequireHandle(CreateBitmap(SrcW, SrcH, 1, 1, nullptr)));
    const TSelectObject invSelected(invDC.Get(), inverted.Get());
    BitBlt(invDC.Get(), 0, 0, SrcW, SrcH, MaskDC, MaskX, MaskY, NOTSRCCOPY);
    // The source's current palette, found by selecting another one for a moment.
    HPALETTE srcPalette = SelectPalette(SrcDC, SystemPalette16(), false);
    SelectPalette(SrcDC, srcPalette, false);
    if (!srcPalette) srcPalette = SystemPalette16();
    memPalette.emplace(memDC.Get(), srcPalette, true);
    // Source where opaque, black where transparent.
    BitBlt(memDC.Get(), 0, 0, SrcW, SrcH, invDC.Get(), 0, 0, SRCCOPY);
    BitBlt(memDC.Get(), 0, 0, SrcW, SrcH, SrcDC, SrcX, SrcY, SRCAND);
  }
  const COLORREF oldText = SetTextColor(DstDC, 0x000000);
  const COLORREF oldBk = SetBkColor(DstDC, 0xFFFFFF);
  const auto restoreColours = ScopeExit([&] {
    SetTextColor(DstDC, oldText);
    SetBkColor(DstDC, oldBk);
  });
  // Black where opaque, the destination kept where transparent; then the
  // source ORed in.
  StretchBlt(DstDC, DstX, DstY, DstW, DstH, MaskDC, MaskX, MaskY, SrcW, SrcH, SRCAND);
  StretchBlt(DstDC, DstX, DstY, DstW, DstH, memDC.Get(), 0, 0, SrcW, SrcH, SRCPAINT);
  return true;
}

}  // namespace gif
