// Device-independent bitmaps: creating bitmaps and DIB sections, reading
// and writing their rows in any DIB format, and their colour tables.

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "platform/graphics/ColorTables.h"
#include "platform/graphics/Gdi.h"
#include "platform/graphics/GdiObjects.h"
#include "platform/rtl/LargePages.h"

namespace platform {

using namespace gdi;

namespace {

// Builds a bitmap object; null (last error set) when the size is refused or
// memory runs out. A depth of 8 bits or fewer gets its colour table from the
// caller. Pixels, when given and large enough, become its pixels
// (no copy); otherwise they start zeroed, unless Later: then the caller
// gives them (FillNewPixels).
std::unique_ptr<Bitmap> NewBitmap(int32_t width, int32_t height, int bpp, bool topDown,
                                  TByteBuffer* pixels = nullptr, bool later = false) {
  if (width <= 0 || height <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const int64_t stride = ((static_cast<int64_t>(width) * bpp + 31) / 32) * 4;
  const int64_t bytes = stride * height;
  if (bytes <= 0 || static_cast<uint64_t>(bytes) > kMaxBitmapBytes) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  try {
    auto b = std::make_unique<Bitmap>();
    b->s.width = width;
    b->s.height = height;
    b->s.bpp = bpp;
    b->s.topDown = topDown;
    b->s.stride = static_cast<int32_t>(stride);
    if (pixels && pixels->size() >= static_cast<size_t>(bytes)) {
      b->storage = std::move(*pixels);
      b->storage.resize(static_cast<size_t>(bytes));
    } else if (!later) {
      ReserveLargePages(b->storage, static_cast<size_t>(bytes));
      AssignFilled(b->storage, static_cast<size_t>(bytes), 0);
    }
    b->s.data = b->storage.data();
    b->s.log.Attach(&b->changes);
    return b;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

// Gives a new bitmap (made Later) the caller's rows, each padded to 16 bits,
// with the bitmap's own padding zero; false (last error set) when memory
// runs out.
bool TakeCallersRows(Bitmap& b, const uint8_t* Src, uint32_t BitCount) {
  const size_t srcStride = ((static_cast<size_t>(b.s.width) * BitCount + 15) / 16) * 2;
  const size_t rowBytes = (static_cast<size_t>(b.s.width) * BitCount + 7) / 8;
  const size_t stride = static_cast<size_t>(b.s.stride);
  try {
    // Cleared in one sweep rather than a short fill after each row: a mask's
    // rows are a few bytes long.
    ReserveLargePages(b.storage, stride * static_cast<size_t>(b.s.height));
    AssignFilled(b.storage, stride * static_cast<size_t>(b.s.height), 0);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  b.s.data = b.storage.data();
  for (int32_t y = 0; y < b.s.height; ++y)
    std::memcpy(b.s.Row(y), Src + static_cast<size_t>(y) * srcStride, rowBytes);
  return true;
}

// Gives a new bitmap its pixels, every one the native value nearest Quad and
// the row padding zero, writing each byte once; false (last error set) when
// memory runs out.
bool FillNewPixels(Bitmap& b, uint32_t quad) {
  try {
    const size_t stride = static_cast<size_t>(b.s.stride);
    std::vector<uint8_t> row(stride, 0);
    Surface one;
    one.width = b.s.width;
    one.height = 1;
    one.bpp = b.s.bpp;
    one.stride = b.s.stride;
    one.data = row.data();
    FillNativeRow(one, 0, 0, b.s.width, NativeFromQuad(b.s, quad));
    b.storage.clear();
    b.storage.shrink_to_fit();
    const size_t rows = static_cast<size_t>(b.s.height);
    ReserveLargePages(b.storage, stride * rows);
    // A row that starts with one repeated byte (an index, or grey) is
    // written by one fill of the whole block, then the rest of each row.
    const size_t same = static_cast<size_t>(std::find_if(row.begin(), row.end(), [&](uint8_t v) { return v != row[0]; }) -
                                            row.begin());
    if (same * 2 >= stride) {
      AssignFilled(b.storage, stride * rows, row[0]);
      for (size_t y = 0; y < rows && same < stride; ++y)
        std::memcpy(b.storage.data() + y * stride + same, row.data() + same, stride - same);
    } else {
      for (size_t y = 0; y < rows; ++y) AppendBytes(b.storage, row.data(), stride);
    }
    b.s.data = b.storage.data();
    return true;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
}

// The colour table a DIB header describes, as quads padded to 1 << bpp, into
// Table.
void TableFromInfo(DC* dc, const BITMAPINFO* info, uint32_t usage, QuadTable& table) {
  const size_t size = size_t{1} << info->bmiHeader.biBitCount;
  const size_t count = std::min<size_t>(info->bmiHeader.biClrUsed ? info->bmiHeader.biClrUsed : size, size);
  const uint8_t* base = reinterpret_cast<const uint8_t*>(info) + info->bmiHeader.biSize;
  uint32_t* quads = table.Overwrite(size);
  if (usage == DIB_PAL_COLORS) {
    Palette* pal = dc ? DCPalette(dc) : AsPalette(DefaultPalette());
    for (size_t i = 0; i < count; ++i) {
      uint16_t index;
      std::memcpy(&index, base + 2 * i, 2);
      quads[i] = index < pal->entries.size() ? QuadFromEntry(pal->entries[index]) : 0;
    }
  } else {
    CopyColorsClearingFourth(base, quads, count);
  }
  std::fill(quads + count, quads + size, 0u);
}

// Checks a DIB header's format; the bit-field masks of 16/32 bits decide
// 5-6-5 versus 5-5-5 (16) and must be the usual ones for 32.
bool ParseFormat(const BITMAPINFO* info, bool& is565) {
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < 40 || h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1) return false;
  is565 = false;
  switch (h.biBitCount) {
    case 1: case 4: case 8: case 24: return h.biCompression == BI_RGB;
    case 16:
    case 32: {
      if (h.biCompression == BI_RGB) return true;
      if (h.biCompression != BI_BITFIELDS) return false;
      uint32_t masks[3];
      std::memcpy(masks, reinterpret_cast<const uint8_t*>(info) + h.biSize, sizeof masks);
      if (h.biBitCount == 32) return masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF;
      if (masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x001F) { is565 = true; return true; }
      return masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x001F;
    }
    default: return false;
  }
}

// A surface view over caller memory laid out as the header says.
bool ViewFromInfo(DC* dc, const BITMAPINFO* info, uint32_t usage, const void* bits, Surface& view) {
  bool is565 = false;
  if (!info || !ParseFormat(info, is565)) return false;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  view.width = h.biWidth;
  view.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  view.bpp = h.biBitCount;
  view.is565 = is565;
  view.topDown = h.biHeight < 0;
  view.stride = StrideFor(view.width, view.bpp);
  view.data = static_cast<uint8_t*>(const_cast<void*>(bits));
  if (view.bpp <= 8) TableFromInfo(dc, info, usage, view.colors);
  return true;
}

}  // namespace

HBITMAP CreateBitmap(int32_t Width, int32_t Height, uint32_t Planes, uint32_t BitCount, const void* Bits) {
  if (Width == 0 || Height == 0) return StockBitmap1x1();
  if (Width < 0 || Height < 0 || Planes != 1 || BitCount == 0 || BitCount > 32)
    return Fail(ERROR_INVALID_PARAMETER), nullptr;
  const int bpp = BitCount == 1 ? 1 : 32;
  if (Bits && BitCount != 1 && BitCount != 32) return Fail(ERROR_INVALID_PARAMETER), nullptr;
  auto b = NewBitmap(Width, Height, bpp, true, nullptr, Bits != nullptr);
  if (!b) return nullptr;
  if (bpp == 1) b->s.colors = QuadTable::BlackAndWhite();
  if (Bits && !TakeCallersRows(*b, static_cast<const uint8_t*>(Bits), BitCount)) return nullptr;
  return static_cast<HBITMAP>(Register(std::move(b)));
}

HBITMAP CreateMonochromeBitmap(int32_t Width, int32_t Height, TByteBuffer& Rows) {
  if (Width <= 0 || Height <= 0 || Rows.size() < static_cast<size_t>(int64_t{StrideFor(Width, 1)} * Height))
    return Fail(ERROR_INVALID_PARAMETER), nullptr;
  auto b = NewBitmap(Width, Height, 1, true, &Rows);
  if (!b) return nullptr;
  b->s.colors = QuadTable::BlackAndWhite();
  return static_cast<HBITMAP>(Register(std::move(b)));
}

HBITMAP CreateCompatibleBitmap(HDC DC, int32_t Width, int32_t Height) {
  gdi::DC* dc = AsDC(DC);
  if (!dc) return Fail(ERROR_INVALID_HANDLE), nullptr;
  if (Width == 0 || Height == 0) return StockBitmap1x1();
  if (Width < 0 || Height < 0) return Fail(ERROR_INVALID_PARAMETER), nullptr;
  gdi::Bitmap* selected = dc->type == OBJ_MEMDC ? AsBitmapInfo(dc->bitmap) : nullptr;
  if (selected && selected->s.bpp == 1 && !selected->dib) {
    auto b = NewBitmap(Width, Height, 1, true);
    if (!b) return nullptr;
    b->s.colors = QuadTable::BlackAndWhite();
    return static_cast<HBITMAP>(Register(std::move(b)));
  }
  if (selected && selected->dib) {
    auto b = NewBitmap(Width, Height, selected->s.bpp, false);
    if (!b) return nullptr;
    b->dib = true;
    b->s.is565 = selected->s.is565;
    b->s.colors = selected->s.colors;
    b->s.used = selected->s.used;
    b->header = selected->header;
    b->header.biWidth = Width;
    b->header.biHeight = Height;
    b->header.biSizeImage = static_cast<uint32_t>(b->s.stride) * static_cast<uint32_t>(Height);
    std::memcpy(b->bitfields, selected->bitfields, sizeof b->bitfields);
    return static_cast<HBITMAP>(Register(std::move(b)));
  }
  auto b = NewBitmap(Width, Height, 32, true);
  if (!b) return nullptr;
  return static_cast<HBITMAP>(Register(std::move(b)));
}

namespace gdi {

HBITMAP NewDibSection(HDC DC, const BITMAPINFO* Info, uint32_t Usage, void** Bits, TByteBuffer* Pixels,
                      const COLORREF* Fill) {
  if (Bits) *Bits = nullptr;
  bool is565 = false;
  if (!Info || !ParseFormat(Info, is565)) return Fail(ERROR_INVALID_PARAMETER), nullptr;
  const BITMAPINFOHEADER& h = Info->bmiHeader;
  const int32_t height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  auto b = NewBitmap(h.biWidth, height, h.biBitCount, h.biHeight < 0, Pixels, Fill != nullptr);
  if (!b) return nullptr;
  b->dib = true;
  b->s.is565 = is565;
  if (h.biBitCount <= 8) {
    TableFromInfo(AsDC(DC), Info, Usage, b->s.colors);
    b->s.used = std::min<uint32_t>(h.biClrUsed, static_cast<uint32_t>(b->s.colors.size()));
  }
  if (Fill && !FillNewPixels(*b, QuadFromColorRef(*Fill))) return nullptr;
  b->header = h;
  b->header.biSize = 40;
  b->header.biSizeImage = static_cast<uint32_t>(b->s.stride) * static_cast<uint32_t>(height);
  if (h.biCompression == BI_BITFIELDS)
    std::memcpy(b->bitfields, reinterpret_cast<const uint8_t*>(Info) + h.biSize, sizeof b->bitfields);
  void* data = b->s.data;
  HBITMAP handle = static_cast<HBITMAP>(Register(std::move(b)));
  if (Bits) *Bits = data;
  return handle;
}

HBITMAP NewDeviceBitmap(int32_t Width, int32_t Height, bool Monochrome, COLORREF Fill) {
  auto b = NewBitmap(Width, Height, Monochrome ? 1 : 32, true, nullptr, true);
  if (!b) return nullptr;
  if (Monochrome) b->s.colors = QuadTable::BlackAndWhite();
  // A new bitmap is mostly copied into whole at once (a painter's buffers):
  // the fill waits, so that such a copy writes each pixel once.
  b->pendingFill = QuadFromColorRef(Fill);
  b->s.pending.Attach(b.get());
  return static_cast<HBITMAP>(Register(std::move(b)));
}

bool MakePendingPixels(Surface& S) {
  Bitmap* b = S.pending.Get();
  if (b == nullptr) return true;
  if (!FillNewPixels(*b, b->pendingFill)) return false;
  S.pending.Attach(nullptr);
  return true;
}

bool MakePendingPixelsFrom(Surface& S, const Surface& Src) {
  Bitmap* b = S.pending.Get();
  if (b == nullptr) return true;
  const size_t stride = static_cast<size_t>(S.stride);
  const size_t rows = static_cast<size_t>(S.height);
  try {
    b->storage.clear();
    ReserveLargePages(b->storage, stride * rows);
    if (S.topDown == Src.topDown) {
      // One block: a copy that large is written without first reading the
      // lines it fills.
      AssignBytes(b->storage, Src.data, stride * rows);
    } else {
      // Stored rows in S's order, each the same row of Src.
      for (size_t r = 0; r < rows; ++r) {
        const auto y = static_cast<int32_t>(S.topDown ? r : rows - 1 - r);
        const uint8_t* from = Src.Row(y);
        AppendBytes(b->storage, from, stride);
      }
    }
  } catch (const std::bad_alloc&) {
    b->storage = {};
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  S.data = b->storage.data();
  S.pending.Attach(nullptr);
  return true;
}

}  // namespace gdi

HBITMAP CreateDIBSection(HDC DC, const BITMAPINFO* Info, uint32_t Usage, void** Bits, void*, uint32_t) {
  const HBITMAP h = NewDibSection(DC, Info, Usage, Bits, nullptr);
  // The caller may write through the bits' address.
  if (h && Bits) {
    if (Bitmap* b = AsBitmap(h)) b->changes.Expose();
  }
  return h;
}

int GetDIBits(HDC DC, HBITMAP Bitmap, uint32_t Start, uint32_t Lines, void* Bits, BITMAPINFO* Info,
              uint32_t Usage) {
  gdi::DC* dc = AsDC(DC);
  gdi::Bitmap* b = AsBitmap(Bitmap);
  if (!dc || !b || !Info) return Fail(ERROR_INVALID_HANDLE), 0;
  BITMAPINFOHEADER& h = Info->bmiHeader;
  if (h.biSize < 40) return Fail(ERROR_INVALID_PARAMETER), 0;
  if (!Bits && h.biBitCount == 0) {
    // Describe the bitmap.
    h.biWidth = b->s.width;
    h.biHeight = b->dib ? b->header.biHeight : b->s.height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<uint16_t>(b->s.bpp);
    h.biCompression = b->dib ? b->header.biCompression : BI_RGB;
    h.biSizeImage = static_cast<uint32_t>(b->s.stride) * static_cast<uint32_t>(b->s.height);
    h.biClrUsed = 0;
    h.biClrImportant = 0;
    return b->s.height;
  }
  const int bpp = h.biBitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    return Fail(ERROR_INVALID_PARAMETER), 0;
  // The colour table of the result.
  QuadTable table;
  if (bpp <= 8) {
    if (b->s.bpp == bpp && !b->s.colors.empty()) {
      table = b->s.colors;
    } else if (bpp == 1) {
      table = QuadTable::BlackAndWhite();
    } else {
      table.assign(size_t{1} << bpp, 0);
      gdi::Palette* pal = DCPalette(dc);
      if (bpp == 4 && pal == AsPalette(DefaultPalette())) {
        for (size_t i = 0; i < 16; ++i) table[i] = QuadFromEntry(VgaColors()[i]);
      } else if (pal) {
        for (size_t i = 0; i < table.size() && i < pal->entries.size(); ++i)
          table[i] = QuadFromEntry(pal->entries[i]);
      }
    }
    uint8_t* colors = reinterpret_cast<uint8_t*>(Info) + h.biSize;
    if (Usage == DIB_PAL_COLORS) {
      for (size_t i = 0; i < table.size(); ++i) {
        const uint16_t index = static_cast<uint16_t>(i);
        std::memcpy(colors + 2 * i, &index, 2);
      }
    } else {
      CopyColorsClearingFourth(std::as_const(table).data(), colors, table.size());
    }
    h.biClrUsed = 0;
  }
  // A header copied from a bit-field DIB may still say BI_BITFIELDS for a
  // depth without masks: that depth has only the plain layout. For 16 and 32
  // bits the masks are ours to fill in when the caller left them empty.
  if (h.biCompression == BI_BITFIELDS && bpp != 16 && bpp != 32) h.biCompression = BI_RGB;
  if (h.biCompression == BI_BITFIELDS) {
    uint32_t masks[3];
    uint8_t* where = reinterpret_cast<uint8_t*>(Info) + h.biSize;
    std::memcpy(masks, where, sizeof masks);
    if (masks[0] == 0 && masks[1] == 0 && masks[2] == 0) {
      if (bpp == 32) { masks[0] = 0xFF0000; masks[1] = 0xFF00; masks[2] = 0xFF; }
      else if (b->s.bpp == 16 && b->s.is565) { masks[0] = 0xF800; masks[1] = 0x07E0; masks[2] = 0x001F; }
      else { masks[0] = 0x7C00; masks[1] = 0x03E0; masks[2] = 0x001F; }
      std::memcpy(where, masks, sizeof masks);
    }
  }
  if (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS) return Fail(ERROR_INVALID_PARAMETER), 0;
  if (h.biWidth <= 0 || h.biHeight == 0) {
    h.biWidth = b->s.width;
    h.biHeight = b->s.height;
  }
  const int32_t headerHeight = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  h.biSizeImage = static_cast<uint32_t>(StrideFor(h.biWidth, bpp)) * static_cast<uint32_t>(headerHeight);
  if (!Bits) return headerHeight;

  Surface view;
  bool is565 = false;
  if (!ParseFormat(Info, is565)) return Fail(ERROR_INVALID_PARAMETER), 0;
  view.width = h.biWidth;
  view.height = static_cast<int32_t>(Lines);
  view.bpp = bpp;
  view.is565 = is565;
  view.topDown = true;
  view.stride = StrideFor(view.width, bpp);
  view.data = static_cast<uint8_t*>(Bits);
  view.colors = table;
  // DIB rows from Start: counted from the bottom for a bottom-up header.
  const bool bottomUp = h.biHeight > 0;
  const int32_t height = std::min(headerHeight, b->s.height);
  if (Start >= static_cast<uint32_t>(height)) return 0;
  const int32_t lines = static_cast<int32_t>(std::min<uint32_t>(Lines, height - Start));
  const int32_t width = std::min(view.width, b->s.width);
  const int32_t first = bottomUp ? height - 1 - static_cast<int32_t>(Start) : static_cast<int32_t>(Start);
  ConvertRows(b->s, first, view, 0, lines, width, bottomUp ? -1 : 1);
  return lines;
}

int SetDIBits(HDC DC, HBITMAP Bitmap, uint32_t Start, uint32_t Lines, const void* Bits,
              const BITMAPINFO* Info, uint32_t Usage) {
  gdi::Bitmap* b = AsBitmap(Bitmap);
  if (!b || !Info || !Bits) return Fail(ERROR_INVALID_HANDLE), 0;
  Surface view;
  if (!ViewFromInfo(AsDC(DC), Info, Usage, Bits, view)) return Fail(ERROR_INVALID_PARAMETER), 0;
  const int32_t headerHeight = view.height;
  const bool bottomUp = Info->bmiHeader.biHeight > 0;
  const int32_t height = std::min(headerHeight, b->s.height);
  if (Start >= static_cast<uint32_t>(height)) return 0;
  const int32_t lines = static_cast<int32_t>(std::min<uint32_t>(Lines, height - Start));
  // The given rows are stored one after the other from DIB row Start.
  view.height = lines;
  view.topDown = true;
  const int32_t width = std::min(view.width, b->s.width);
  const int32_t first = bottomUp ? height - 1 - static_cast<int32_t>(Start) : static_cast<int32_t>(Start);
  ConvertRows(view, 0, b->s, first, lines, width, 1, bottomUp ? -1 : 1);
  return lines;
}

int StretchDIBits(HDC DC, int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight,
                  int32_t XSrc, int32_t YSrc, int32_t SrcWidth, int32_t SrcHeight, const void* Bits,
                  const BITMAPINFO* Info, uint32_t Usage, uint32_t Rop) {
  gdi::DC* dc = AsDC(DC);
  if (!dc || !Bits) return Fail(ERROR_INVALID_HANDLE), 0;
  Surface view;
  if (!ViewFromInfo(dc, Info, Usage, Bits, view)) return Fail(ERROR_INVALID_PARAMETER), 0;
  Surface* s = DCSurface(dc);
  if (!s) return Fail(ERROR_INVALID_HANDLE), 0;
  BlitParams p = ParamsFor(dc, nullptr);
  p.mode = ConvMode::Colors;
  BlitSurfaces(*s, DeviceClip(dc, *s), XDest + dc->st.origin.X, YDest + dc->st.origin.Y, DestWidth,
               DestHeight, &view, XSrc, YSrc, SrcWidth, SrcHeight, Rop, nullptr, 0, 0, 0, p);
  return std::abs(SrcHeight);
}

uint32_t GetDIBColorTable(HDC DC, uint32_t Start, uint32_t Count, RGBQUAD* Colors) {
  gdi::DC* dc = AsDC(DC);
  gdi::Bitmap* b = dc ? AsBitmap(dc->bitmap) : nullptr;
  if (!b || !b->dib || b->s.bpp > 8 || !Colors) return 0;
  const uint32_t size = static_cast<uint32_t>(b->s.colors.size());
  if (Start >= size) return 0;
  const uint32_t n = std::min(Count, size - Start);
  const QuadTable& table = b->s.colors;
  for (uint32_t i = 0; i < n; ++i) Colors[i] = RgbQuadFromQuad(table[Start + i]);
  return n;
}

uint32_t SetDIBColorTable(HDC DC, uint32_t Start, uint32_t Count, const RGBQUAD* Colors) {
  gdi::DC* dc = AsDC(DC);
  gdi::Bitmap* b = dc ? AsBitmap(dc->bitmap) : nullptr;
  if (!b || !b->dib || b->s.bpp > 8 || !Colors) return 0;
  const uint32_t size = static_cast<uint32_t>(b->s.colors.size());
  if (Start >= size) return 0;
  const uint32_t n = std::min(Count, size - Start);
  for (uint32_t i = 0; i < n; ++i) b->s.colors[Start + i] = QuadFromRgbQuad(Colors[i]);
  return n;
}

}  // namespace platform
