#pragma once
// Row access to bitmaps in a fixed pixel format. TDIBReader works on the
// bitmap itself through its scan lines; TDIBWriter works on a private DIB
// copy of the pixels and loads the copy back into the bitmap when it is
// destroyed, so a row costs only an address computation.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Gdi.h"
#include "platform/rtl/ByteBuffer.h"
#include "platform/rtl/Object.h"

namespace gif {

class TDIB : public platform::TObject {
public:
  TDIB(platform::TBitmap* Bitmap, platform::TPixelFormat Format) : SourceBitmap(Bitmap), RowFormat(Format) {}
  const char* ClassName() const noexcept override { return "TDIB"; }
  // The address of row Row's first byte (rows from the top).
  virtual uint8_t* RowPointer(int32_t Row) = 0;

  platform::TBitmap* SourceBitmap;  // not owned; must outlive this object
  platform::TPixelFormat RowFormat;
};

class TDIBReader : public TDIB {
public:
  // Converts the bitmap to Format at once.
  TDIBReader(platform::TBitmap* Bitmap, platform::TPixelFormat Format);
  const char* ClassName() const noexcept override { return "TDIBReader"; }
  uint8_t* RowPointer(int32_t Row) override;
};

class TDIBWriter : public TDIB {
public:
  // Leaves the bitmap alone until the first row is asked for.
  TDIBWriter(platform::TBitmap* Bitmap, platform::TPixelFormat Format);
  // Writes the copy, if one was taken, back into the bitmap.
  ~TDIBWriter() override;
  TDIBWriter(const TDIBWriter&) = delete;
  TDIBWriter& operator=(const TDIBWriter&) = delete;
  const char* ClassName() const noexcept override { return "TDIBWriter"; }
  // The row as the bitmap holds it.
  uint8_t* RowPointer(int32_t Row) override;
  // For a caller that writes every pixel of the row: the bitmap's pixels are
  // not copied into it first. Rows never asked for in either way are copied
  // from the bitmap when the first is asked for with RowPointer, or at the
  // latest when the copy is stored (unless RowsToOverwrite took them all).
  uint8_t* RowToOverwrite(int32_t Row);
  // Every row at once, for a caller that writes every byte of every row:
  // the pixels, then zeros in the padding up to Bytes. Nothing is taken from
  // the bitmap: a row the caller leaves unwritten holds undefined bytes,
  // which reach the bitmap when the writer is destroyed, so a caller that
  // stops early (an error) must give the bitmap up.
  struct TRows {
    uint8_t* First;
    ptrdiff_t Step;  // to the next row down; negative in a bottom-up block
    size_t Bytes;    // of a row, its padding included
    uint8_t* operator[](int32_t Row) const { return First + Row * Step; }
  };
  TRows RowsToOverwrite();

  // A BITMAPINFOHEADER and its colour table (or bit-field masks), in its
  // first InfoBlockSize bytes; 0 while absent. The table holds 256 entries
  // at most, so the block lives in the writer.
  platform::TBitmapInfoBlock InfoBlock{};
  size_t InfoBlockSize = 0;
  // Empty while absent; the bitmap takes it over when the copy is stored.
  // Its bytes are left unset: each row is overwritten or captured first, or
  // left to a caller of RowsToOverwrite to write.
  platform::TByteBuffer PixelBlock;
  size_t PixelBlockSize = 0;

private:
  bool DescribesUnmadeBitmap();
  void PrepareBlocks();
  void CaptureRest();
  uint8_t* RowAddress(int32_t Row);
  void StoreBits();
  void ReleaseBits();

  // Per row, 1 once taken to be overwritten; empty once the bitmap's pixels
  // are in every other row.
  std::vector<uint8_t> Overwritten;
  bool Captured = false;
  // Bytes of a stored row, and of the pixels at its start.
  size_t Stride = 0;
  size_t PixelBytes = 0;
};

// Bytes per row of Width pixels of BitCount bits, padded to Alignment bits.
constexpr int32_t RowBytes(int32_t Width, int32_t BitCount, int32_t Alignment = 32) {
  const int64_t bits = static_cast<int64_t>(Width) * BitCount + (Alignment - 1);
  return static_cast<int32_t>((bits & ~static_cast<int64_t>(Alignment - 1)) / 8);
}

// Bits per pixel of a row format: 1, 4, 8 or 24; raises GIFException
// "Unsupported PixelFormat" for any other.
int32_t FormatBitCount(platform::TPixelFormat Format);

void FillInfoHeader(platform::HBITMAP Bitmap, platform::BITMAPINFOHEADER& Header, platform::TPixelFormat Format);
void MeasureDIB(platform::HBITMAP Bitmap, size_t& InfoSize, size_t& ImageSize, platform::TPixelFormat Format);
bool ReadDIBits(platform::HBITMAP Bitmap, platform::HPALETTE Palette, void* InfoBlock,
                platform::TPixelFormat Format, void* Bits);
// Rewrites Count palette entries in place as colour-table entries
// (red, green, blue, flags -> blue, green, red, 0).
void PaletteToColorTable(void* Entries, size_t Count);

// For 8 bits: an empty 8-bit bitmap of the same size; otherwise a plain
// pixel-format change.
void SetBitmapFormat(platform::TBitmap* Bitmap, platform::TPixelFormat Format);
// Shut-down: frees the shared empty 8-bit bitmap.
void FreeEightBitTemplate();

// A failed GDI object creation becomes EOutOfResources with the system's
// text for the last error ("Out of system resources" when there is none).
[[noreturn]] void RaiseLastResourceError();
template <class THandle>
THandle RequireHandle(THandle Handle) {
  if (!Handle) RaiseLastResourceError();
  return Handle;
}

}  // namespace gif
