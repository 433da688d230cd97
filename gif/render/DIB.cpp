#include "gif/render/DIB.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "gif/decode/Items.h"
#include "platform/graphics/BmpCodec.h"
#include "platform/graphics/ColorTables.h"
#include "platform/graphics/GdiHandles.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/LargePages.h"

namespace gif {

using platform::BITMAPINFOHEADER;
using platform::HBITMAP;
using platform::HPALETTE;
using platform::TPixelFormat;

namespace {
constexpr char kBitmapNotValid[] = "Bitmap image is not valid";
constexpr char kUnsupportedFormat[] = "Unsupported PixelFormat";
constexpr char kNoMemory[] = "Failed to allocate memory for GIF DIB";
constexpr char kNoDIBFromBitmap[] = "Failed to create DIB from Bitmap";
constexpr char kNoDIB[] = "Image has no DIB";
constexpr char kScanLineRange[] = "Scan line index out of range";
constexpr char kOutOfResources[] = "Out of system resources";

// Owned, but a plain pointer: a static destructor would free it before the
// module's shut-down (FreeEightBitTemplate) runs, which then freed it again.
platform::TBitmap* g_eight_bit_template = nullptr;
}  // namespace

int32_t FormatBitCount(TPixelFormat Format) {
  switch (Format) {
    case TPixelFormat::pf1bit: return 1;
    case TPixelFormat::pf4bit: return 4;
    case TPixelFormat::pf8bit: return 8;
    case TPixelFormat::pf24bit: return 24;
    default: RaiseGIFError(kUnsupportedFormat);
  }
}

namespace {

// The header of a plain DIB of the size (bottom-up when Height > 0).
BITMAPINFOHEADER PlainHeader(int32_t Width, int32_t Height) {
  BITMAPINFOHEADER header{};
  header.biSize = 40;
  header.biWidth = Width;
  header.biHeight = Height;
  return header;
}

// Gives Header the format's depth, one plane and the image size they make.
void SetHeaderFormat(BITMAPINFOHEADER& Header, TPixelFormat Format) {
  Header.biBitCount = static_cast<uint16_t>(FormatBitCount(Format));
  Header.biPlanes = 1;
  const int64_t rows = Header.biHeight < 0 ? -int64_t{Header.biHeight} : Header.biHeight;
  Header.biSizeImage = static_cast<uint32_t>(RowBytes(Header.biWidth, Header.biBitCount, 32) * rows);
}

// The bytes of the header block (with its colour table or masks) and of the
// pixels.
void MeasureHeader(const BITMAPINFOHEADER& Header, size_t& InfoSize, size_t& ImageSize) {
  if (Header.biBitCount <= 8) {
    InfoSize = 40 + 4 * (size_t{1} << Header.biBitCount);
  } else {
    InfoSize = 40;
    if ((Header.biCompression & 3) != 0) InfoSize += 12;  // three colour masks
  }
  ImageSize = Header.biSizeImage;
}

}  // namespace

void FillInfoHeader(HBITMAP Bitmap, BITMAPINFOHEADER& Header, TPixelFormat Format) {
  platform::DIBSECTION section{};
  const int got = platform::GetObject(Bitmap, sizeof section, &section);
  if (got == 0) RaiseGIFError(kBitmapNotValid);
  Header = got < 64 || section.dsBmih.biSize < 40 ? PlainHeader(section.dsBm.bmWidth, section.dsBm.bmHeight)
                                                   : section.dsBmih;
  SetHeaderFormat(Header, Format);
}

void MeasureDIB(HBITMAP Bitmap, size_t& InfoSize, size_t& ImageSize, TPixelFormat Format) {
  BITMAPINFOHEADER header;
  FillInfoHeader(Bitmap, header, Format);
  MeasureHeader(header, InfoSize, ImageSize);
}

bool ReadDIBits(HBITMAP Bitmap, HPALETTE Palette, void* InfoBlock, TPixelFormat Format, void* Bits) {
  auto* header = static_cast<BITMAPINFOHEADER*>(InfoBlock);
  FillInfoHeader(Bitmap, *header, Format);
  const platform::TOwnedDC dc(platform::CreateCompatibleDC(nullptr));
  const platform::TSelectPalette selected(dc.Get(), Palette, false);
  const int32_t rows = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  return platform::GetDIBits(dc.Get(), Bitmap, 0, static_cast<uint32_t>(rows), Bits,
                             static_cast<platform::BITMAPINFO*>(InfoBlock), platform::DIB_RGB_COLORS) != 0;
}

void PaletteToColorTable(void* Entries, size_t Count) { platform::CopyColorsSwappingRedBlue(Entries, Entries, Count); }

void SetBitmapFormat(platform::TBitmap* Bitmap, TPixelFormat Format) {
  if (Format != TPixelFormat::pf8bit) {
    Bitmap->SetPixelFormat(Format);
    return;
  }
  const int32_t width = Bitmap->GetWidth();
  const int32_t height = Bitmap->GetHeight();
  if (!g_eight_bit_template) {
    g_eight_bit_template = new platform::TBitmap();
    g_eight_bit_template->SetPixelFormat(TPixelFormat::pf8bit);
  }
  Bitmap->Assign(g_eight_bit_template);
  Bitmap->SetWidth(width);
  Bitmap->SetHeight(height);
}

void FreeEightBitTemplate() {
  delete g_eight_bit_template;
  g_eight_bit_template = nullptr;
}

void RaiseLastResourceError() {
  const uint32_t code = platform::GetLastError();
  char text[256] = {};
  if (code != 0 &&
      platform::FormatMessage(platform::FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0x400, text, sizeof text,
                              nullptr) != 0)
    throw platform::EOutOfResources(text);
  throw platform::EOutOfResources(kOutOfResources);
}

// ---- TDIBReader ----

TDIBReader::TDIBReader(platform::TBitmap* Bitmap, TPixelFormat Format) : TDIB(Bitmap, Format) {
  Bitmap->SetPixelFormat(Format);
}

uint8_t* TDIBReader::RowPointer(int32_t Row) { return static_cast<uint8_t*>(SourceBitmap->ScanLine(Row)); }

// ---- TDIBWriter ----

TDIBWriter::TDIBWriter(platform::TBitmap* Bitmap, TPixelFormat Format) : TDIB(Bitmap, Format) {}

TDIBWriter::~TDIBWriter() {
  try {
    StoreBits();
  } catch (...) {
    // A destructor cannot report; the bitmap keeps its old pixels.
  }
  ReleaseBits();
}

// Whether the bitmap has a size, format and palette but no handle yet. Its
// handle would be a bottom-up DIB of that format whose colour table is the
// palette: the writer describes that DIB itself rather than have its pixels
// filled only to be overwritten.
bool TDIBWriter::DescribesUnmadeBitmap() {
  platform::TBitmap& bitmap = *SourceBitmap;
  const TPixelFormat format = bitmap.PixelFormat();
  if (bitmap.HandleAllocated() || bitmap.GetEmpty() || format != RowFormat) return false;
  if (format != TPixelFormat::pf1bit && format != TPixelFormat::pf4bit && format != TPixelFormat::pf8bit) return false;
  // A size the GDI would refuse takes the other way, to fail as it does.
  const int64_t bytes = int64_t{RowBytes(bitmap.GetWidth(), FormatBitCount(format), 32)} * bitmap.GetHeight();
  if (bytes <= 0 || static_cast<uint64_t>(bytes) > platform::kMaxBitmapBytes) return false;
  // Asking a bitmap without a palette for one makes its handle (and a palette
  // from its table): then there is a handle to read, as for any other.
  return bitmap.Palette() != nullptr && !bitmap.HandleAllocated();
}

// The header, the colour table and a block for the rows; the bitmap's pixels
// come later (CaptureRest), and only into rows nobody overwrote.
void TDIBWriter::PrepareBlocks() {
  ReleaseBits();
  const bool unmade = DescribesUnmadeBitmap();
  const HBITMAP handle = unmade ? HBITMAP{} : SourceBitmap->Handle();
  if (!unmade && !handle) RaiseGIFError(kBitmapNotValid);
  try {
    BITMAPINFOHEADER described{};
    if (unmade) {
      described = PlainHeader(SourceBitmap->GetWidth(), SourceBitmap->GetHeight());
      SetHeaderFormat(described, RowFormat);
      MeasureHeader(described, InfoBlockSize, PixelBlockSize);
    } else {
      MeasureDIB(handle, InfoBlockSize, PixelBlockSize, RowFormat);
    }
    if (InfoBlockSize > InfoBlock.size()) RaiseGIFError(kBitmapNotValid);
    std::memset(InfoBlock.data(), 0, InfoBlockSize);
    try {
      platform::ReserveLargePages(PixelBlock, std::max<size_t>(PixelBlockSize, 1));
      PixelBlock.resize(std::max<size_t>(PixelBlockSize, 1));
      Overwritten.assign(static_cast<size_t>(std::max(SourceBitmap->GetHeight(), 0)), 0);
    } catch (const std::bad_alloc&) {
      throw platform::EOutOfMemory(kNoMemory);
    }
    const HPALETTE palette = SourceBitmap->Palette();
    if (unmade)
      std::memcpy(InfoBlock.data(), &described, sizeof described);
    else if (!ReadDIBits(handle, palette, InfoBlock.data(), RowFormat, nullptr))
      RaiseGIFError(kNoDIBFromBitmap);
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(InfoBlock.data());
    Stride = static_cast<size_t>(RowBytes(header->biWidth, header->biBitCount, 32));
    PixelBytes = (static_cast<size_t>(header->biWidth) * header->biBitCount + 7) / 8;
    if (header->biBitCount <= 8 && palette) {
      uint16_t count = 0;
      if (platform::GetObject(palette, sizeof count, &count) != 0 && count != 0) {
        uint32_t colors = header->biClrUsed != 0 ? header->biClrUsed : (1u << header->biBitCount);
        // The colour table holds 2^bits entries at most.
        colors = std::min<uint32_t>(colors, 1u << header->biBitCount);
        const uint32_t taken = colors != 0 && colors < count ? colors : count;
        uint8_t* table = InfoBlock.data() + 40;
        const uint32_t copied = platform::GetPaletteEntries(palette, 0, std::min(taken, colors),
                                                            reinterpret_cast<platform::PALETTEENTRY*>(table));
        PaletteToColorTable(table, copied);
        if (colors > copied) std::memset(table + 4 * copied, 0, 4 * size_t{colors - copied});
      }
    }
  } catch (...) {
    ReleaseBits();
    throw;
  }
}

// The bitmap's pixels into every row not overwritten. With none overwritten
// they go straight into the block; otherwise through a second one, whose
// header the read is free to rewrite.
void TDIBWriter::CaptureRest() {
  if (Captured) return;
  if (std::find(Overwritten.begin(), Overwritten.end(), 0) == Overwritten.end()) {
    Captured = true;  // nothing left to take from the bitmap
    Overwritten = {};
    return;
  }
  const HBITMAP handle = SourceBitmap->Handle();
  const HPALETTE palette = SourceBitmap->Palette();
  platform::TBitmapInfoBlock info{};
  const bool none = std::find(Overwritten.begin(), Overwritten.end(), 1) == Overwritten.end();
  // The read writes the pixels of each row, not the bits and bytes after
  // them: those start zero, as the block's rows do when overwritten.
  if (none) {
    std::fill(PixelBlock.begin(), PixelBlock.end(), uint8_t{0});
    if (!handle || !ReadDIBits(handle, palette, info.data(), RowFormat, PixelBlock.data()))
      RaiseGIFError(kNoDIBFromBitmap);
  } else {
    platform::TByteBuffer pixels;
    try {
      platform::AssignFilled(pixels, PixelBlock.size(), 0);
    } catch (const std::bad_alloc&) {
      throw platform::EOutOfMemory(kNoMemory);
    }
    if (!handle || !ReadDIBits(handle, palette, info.data(), RowFormat, pixels.data())) RaiseGIFError(kNoDIBFromBitmap);
    for (int32_t row = 0; row < static_cast<int32_t>(Overwritten.size()); ++row) {
      if (Overwritten[static_cast<size_t>(row)]) continue;
      uint8_t* to = RowAddress(row);
      const size_t at = static_cast<size_t>(to - PixelBlock.data());
      std::memcpy(to, pixels.data() + at, std::min(Stride, PixelBlock.size() - at));
    }
  }
  Captured = true;
  Overwritten = {};
}

uint8_t* TDIBWriter::RowAddress(int32_t Row) {
  if (InfoBlockSize == 0) PrepareBlocks();
  if (PixelBlock.empty()) RaiseGIFError(kNoDIB);
  if (Row < 0 || Row >= SourceBitmap->GetHeight()) throw platform::EInvalidGraphicOperation(kScanLineRange);
  platform::GdiFlush();
  const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(InfoBlock.data());
  const int32_t stored = header->biHeight <= 0 ? Row : header->biHeight - Row - 1;
  return PixelBlock.data() + static_cast<size_t>(stored) * Stride;
}

uint8_t* TDIBWriter::RowPointer(int32_t Row) {
  uint8_t* row = RowAddress(Row);
  CaptureRest();
  return row;
}

TDIBWriter::TRows TDIBWriter::RowsToOverwrite() {
  uint8_t* first = RowAddress(0);
  const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(InfoBlock.data());
  const auto stride = static_cast<ptrdiff_t>(Stride);
  const TRows rows{first, header->biHeight <= 0 ? stride : -stride, Stride};
  Captured = true;
  Overwritten = {};
  return rows;
}

uint8_t* TDIBWriter::RowToOverwrite(int32_t Row) {
  uint8_t* row = RowAddress(Row);
  if (!Captured) {
    Overwritten[static_cast<size_t>(Row)] = 1;
    // The caller writes the pixels; the padding after them (three bytes at
    // most) is ours.
    for (size_t i = PixelBytes; i < Stride; ++i) row[i] = 0;
  }
  return row;
}

// The copy goes back as a BMP file would load: decoded by the same reader,
// but straight from the two blocks, with no file image in between.
void TDIBWriter::StoreBits() {
  if (InfoBlockSize == 0 || PixelBlock.empty()) return;
  CaptureRest();
  PixelBlock.resize(PixelBlockSize);
  platform::TDibImage image = platform::ReadDib(InfoBlock.data(), InfoBlockSize, std::move(PixelBlock));
  SourceBitmap->LoadFromDib(image);
}

void TDIBWriter::ReleaseBits() {
  PixelBlock = {};
  Overwritten = {};
  Captured = false;
  Stride = PixelBytes = 0;
  InfoBlockSize = 0;
  PixelBlockSize = 0;
}

}  // namespace gif
