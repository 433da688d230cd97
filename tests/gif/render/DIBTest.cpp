/*
 * Tests the DIB helpers. RowBytes gives the padded stride of a row. TDIBWriter copies a bitmap
 * into an info block (header and colour table) and a pixel block, hands out row pointers in
 * top-row-first order and, once rows have been taken, stores the block back into the bitmap in the
 * requested format when it is destroyed. A writer that was never asked for rows leaves the bitmap
 * as it was. TDIBReader converts the bitmap to its format as it is made. SetBitmapFormat and
 * RequireHandle are the small helpers checked at the end.
 */
#include "gif/render/DIB.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "gif/decode/Items.h"
#include "platform/rtl/Exceptions.h"
#include "tests/gif/render/RenderTestUtil.h"

namespace gif {
namespace {

using platform::TBitmap;
using platform::TPixelFormat;
using rendertest::Filled;
using rendertest::Pixels32;

class DIB : public rendertest::GdiLeakCheck {};

// Each row is rounded up to whole 32-bit words: 33 pixels at 1 bit take 33 bits, so two words and
// 8 bytes; 3 pixels at 24 bits take 72 bits, so three words and 12 bytes; a width of 0 takes no
// bytes.
TEST_F(DIB, RowBytesPadsTo32Bits) {
  struct Case {
    int32_t width, bits, bytes;
  } cases[] = {{1, 1, 4}, {32, 1, 4}, {33, 1, 8}, {3, 4, 4}, {9, 4, 8}, {5, 8, 8}, {1, 24, 4}, {3, 24, 12}, {0, 8, 0}};
  for (const Case& c : cases) EXPECT_EQ(RowBytes(c.width, c.bits, 32), c.bytes) << c.width << "x" << c.bits;
}

// Only creating and destroying a writer that asks for 8 bits must change neither the pixel format
// nor any pixel.
TEST_F(DIB, AWriterDestroyedUnusedLeavesTheBitmapAlone) {
  auto bitmap = Filled(7, 5, 0x0000FF);
  const auto before = Pixels32(*bitmap);
  const auto format = bitmap->PixelFormat();
  { TDIBWriter writer(bitmap.get(), TPixelFormat::pf8bit); }
  EXPECT_EQ(bitmap->PixelFormat(), format);
  EXPECT_EQ(Pixels32(*bitmap), before);
}

// With a positive biHeight the copy is bottom-up, so in this 4-row bitmap row 0 starts 3 strides
// into the pixel block; with a negative height it starts at offset 0. The two-argument RowBytes
// gives that stride: 6 pixels at 24 bits are 18 bytes, padded to 20.
TEST_F(DIB, Row0IsTheTopRowWhateverTheStorageOrder) {
  auto bitmap = Filled(6, 4, 0x000000);
  {
    TDIBWriter writer(bitmap.get(), TPixelFormat::pf24bit);
    uint8_t* row0 = writer.RowPointer(0);
    const auto* header = reinterpret_cast<const platform::BITMAPINFOHEADER*>(writer.InfoBlock.data());
    const size_t stride = static_cast<size_t>(RowBytes(6, 24));
    // A bottom-up copy keeps row 0 last.
    const size_t expected = header->biHeight > 0 ? 3 * stride : 0;
    EXPECT_EQ(row0, writer.PixelBlock.data() + expected);
    for (int x = 0; x < 6; ++x) {
      row0[3 * x] = 0xFF;  // blue, green, red
      row0[3 * x + 1] = 0x80;
      row0[3 * x + 2] = 0x10;
    }
  }
  // After the writer's scope the bitmap is 24-bit. The top row holds red 0x10, green 0x80, blue
  // 0xFF, which reads back as 0x1080FF, and the bottom row (index 6 * 3) stays black.
  EXPECT_EQ(bitmap->PixelFormat(), TPixelFormat::pf24bit);
  const auto pixels = Pixels32(*bitmap);
  for (int x = 0; x < 6; ++x) {
    EXPECT_EQ(pixels[x], 0x1080FFu);
    EXPECT_EQ(pixels[6 * 3 + x], 0u);
  }
}

// Rows taken to be overwritten hold what was written; every other row, also
// one asked for later with RowPointer, keeps the bitmap's pixels, and the
// padding of a row stored is zero.
TEST_F(DIB, OverwrittenRowsLeaveTheOthersAsTheBitmapHasThem) {
  // Each case runs twice: once storing right after the rows are overwritten, and once after
  // reading rows back through RowPointer. The reads must see the bitmap's own pixels for the
  // untouched rows and the written bytes for the others.
  for (bool readAfter : {false, true}) {
    SCOPED_TRACE(readAfter);
    auto bitmap = Filled(5, 4, 0x00FF00);  // 24-bit rows: 15 bytes, 1 of padding
    {
      TDIBWriter writer(bitmap.get(), TPixelFormat::pf24bit);
      for (int32_t y : {1, 3}) {
        uint8_t* row = writer.RowToOverwrite(y);
        std::memset(row, 0xFF, 15);
        row[15] = 0x55;  // a careless caller; the padding is cleared when the row is taken
        // Taking row y a second time zeroes its padding byte again, which undoes the 0x55 written
        // above. The second fill decides the row's colour: 0x20 for row 1 and 0x60 for row 3.
        std::memset(writer.RowToOverwrite(y), 0x20 * y, 15);
      }
      if (readAfter) {
        const uint8_t* row2 = writer.RowPointer(2);
        // Bytes are stored blue, green, red, so byte 1 of an untouched green row is 0xFF.
        EXPECT_EQ(row2[1], 0xFF);  // green, from the bitmap
        EXPECT_EQ(writer.RowPointer(3)[0], 0x60);
        for (int32_t y : {1, 3}) EXPECT_EQ(writer.RowPointer(y)[15], 0) << y;
      }
    }
    const auto pixels = Pixels32(*bitmap);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 5; ++x) {
        // Odd rows end up grey at 0x20 * y in every channel. Even rows keep the 0x00FF00 they were
        // filled with.
        const uint32_t v = static_cast<uint32_t>(0x20 * y);
        const uint32_t expected = y % 2 == 1 ? (v << 16 | v << 8 | v) : 0x00FF00u;
        EXPECT_EQ(pixels[static_cast<size_t>(y * 5 + x)], expected) << x << "," << y;
      }
  }
}

// All rows taken at once are the rows RowPointer gives, in the block's
// order (bottom-up, or top-down as a top-down DIB section keeps them), with
// their padding; what is written is stored.
TEST_F(DIB, AllRowsTakenAtOnceAreStoredAsWritten) {
  // The cases are a 4-row bottom-up bitmap, a single row (where Step is not checked), and a 4-row
  // top-down DIB section made through TDibImage.
  for (const auto& [height, topDown] : {std::pair{4, false}, std::pair{1, false}, std::pair{4, true}}) {
    SCOPED_TRACE(testing::Message() << height << (topDown ? " rows, top-down" : " rows"));
    auto bitmap = Filled(5, height, 0x00FF00);  // 24-bit rows: 15 bytes, 1 of padding
    if (topDown) {
      platform::TDibImage image;
      image.Allocate(5, height, 24);
      image.TopDown = true;
      bitmap->LoadFromDib(image);
    }
    {
      TDIBWriter writer(bitmap.get(), TPixelFormat::pf24bit);
      const TDIBWriter::TRows rows = writer.RowsToOverwrite();
      // Bytes is the padded stride of 16 bytes. Step is the signed distance from rows[y] to rows[y
      // + 1]: +16 when the rows are stored top-down and -16 when they are stored bottom-up.
      EXPECT_EQ(rows.Bytes, 16u);
      if (height > 1) {
        EXPECT_EQ(rows.Step, topDown ? 16 : -16);
      }
      for (int32_t y = 0; y < height; ++y) {
        EXPECT_EQ(rows[y], writer.RowPointer(y)) << y;
        std::memset(rows[y], 0x20 * (y + 1), 15);
        rows[y][15] = 0;
      }
    }
    const auto pixels = Pixels32(*bitmap);
    for (int y = 0; y < height; ++y) {
      const auto v = static_cast<uint32_t>(0x20 * (y + 1));
      for (int x = 0; x < 5; ++x)
        EXPECT_EQ(pixels[static_cast<size_t>(y * 5 + x)], v << 16 | v << 8 | v) << x << "," << y;
    }
  }
}

// The copy is made before the index is checked, so after both rejected indices (-1 and 3 for a
// height of 3) the pixel block is already filled.
TEST_F(DIB, RowsOutsideTheBitmapAreRefusedAfterTheCopy) {
  auto bitmap = Filled(4, 3, 0xFFFFFF);
  TDIBWriter writer(bitmap.get(), TPixelFormat::pf8bit);
  for (int32_t row : {-1, 3}) {
    try {
      writer.RowPointer(row);
      ADD_FAILURE() << row;
    } catch (const platform::EInvalidGraphicOperation& e) {
      EXPECT_EQ(e.Message, "Scan line index out of range");
    }
  }
  EXPECT_FALSE(writer.PixelBlock.empty());
}

// A 300-entry palette checks that only the first 256 entries reach the table; a 20-entry one
// checks that the rest of the table is zero. The info block is always a 40-byte header plus 256
// four-byte entries at 8 bits.
TEST_F(DIB, TheColourTableIsTheBitmapsLogicalPalette) {
  for (int entries : {300, 20}) {
    SCOPED_TRACE(entries);
    auto bitmap = Filled(2, 2, 0);
    std::vector<platform::PALETTEENTRY> pal(static_cast<size_t>(entries));
    for (int i = 0; i < entries; ++i)
      pal[static_cast<size_t>(i)] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i / 2), static_cast<uint8_t>(255 - i % 256), 0};
    bitmap->SetPalette(platform::CreatePalette(std::span<const platform::PALETTEENTRY>(pal)));
    TDIBWriter writer(bitmap.get(), TPixelFormat::pf8bit);
    writer.RowPointer(0);
    ASSERT_EQ(writer.InfoBlockSize, 40u + 4 * 256);
    const uint8_t* table = writer.InfoBlock.data() + 40;
    for (int i = 0; i < 256; ++i) {
      const uint8_t* q = table + 4 * i;  // blue, green, red, 0
      if (i < entries) {
        EXPECT_EQ(q[2], static_cast<uint8_t>(i)) << i;
        EXPECT_EQ(q[1], static_cast<uint8_t>(i / 2)) << i;
        // 255 - i % 256 and 255 - i give the same byte for every i below 256, the only entries
        // checked here.
        EXPECT_EQ(q[0], static_cast<uint8_t>(255 - i)) << i;
      } else {
        EXPECT_EQ(q[0] | q[1] | q[2] | q[3], 0) << i;
      }
    }
  }
}

// A bitmap sized and given a palette but not yet made, as a frame render
// prepares it, is written as the made bitmap would be; its handle is never
// made when every row is overwritten.
TEST_F(DIB, ABitmapNotYetMadeIsWrittenAsTheMadeOne) {
  // Each case is rendered twice, once without the bitmap's handle and once after Handle() has made
  // it. The info blocks, the visible row bytes and the palettes must match. The cases cover all
  // rows or only some of them overwritten, at 8, 4 and 1 bits.
  struct Case {
    int32_t width, height;
    int entries;
    TPixelFormat format;
    std::vector<int32_t> overwritten;
  } cases[] = {{5, 4, 100, TPixelFormat::pf8bit, {0, 1, 2, 3}},
               {5, 4, 256, TPixelFormat::pf8bit, {1, 3}},
               {9, 3, 16, TPixelFormat::pf4bit, {0, 1, 2}},
               {3, 2, 2, TPixelFormat::pf1bit, {1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    std::vector<uint8_t> info[2];
    std::vector<uint8_t> rows[2];
    std::vector<platform::PALETTEENTRY> palettes[2];
    for (bool madeFirst : {false, true}) {
      TBitmap bitmap;
      bitmap.SetPixelFormat(c.format);
      bitmap.SetSize(c.width, c.height);
      std::vector<platform::PALETTEENTRY> pal(static_cast<size_t>(c.entries));
      for (int i = 0; i < c.entries; ++i)
        pal[static_cast<size_t>(i)] = {static_cast<uint8_t>(i), static_cast<uint8_t>(2 * i),
                                       static_cast<uint8_t>(~i), 0};
      bitmap.SetPalette(platform::CreatePalette(std::span<const platform::PALETTEENTRY>(pal)));
      if (madeFirst) bitmap.Handle();
      {
        TDIBWriter writer(&bitmap, c.format);
        const auto bytes = static_cast<size_t>(RowBytes(c.width, FormatBitCount(c.format)));
        // Row y is filled with 0x11 * (y + 1) across its full padded stride.
        for (int32_t y : c.overwritten) std::memset(writer.RowToOverwrite(y), 0x11 * (y + 1), bytes);
        info[madeFirst].assign(writer.InfoBlock.data(), writer.InfoBlock.data() + writer.InfoBlockSize);
        // When every row is overwritten, nothing of the old pixels is needed, so the handle stays
        // unmade.
        if (!madeFirst && c.overwritten.size() == static_cast<size_t>(c.height)) {
          EXPECT_FALSE(bitmap.HandleAllocated());
        }
      }
      EXPECT_EQ(bitmap.PixelFormat(), c.format);
      for (int32_t y = 0; y < c.height; ++y) {
        const auto* row = static_cast<const uint8_t*>(bitmap.ScanLine(y));
        // Only (width * bits + 7) / 8 bytes per row are compared, which leaves out the padding.
        rows[madeFirst].insert(rows[madeFirst].end(), row, row + (c.width * FormatBitCount(c.format) + 7) / 8);
      }
      palettes[madeFirst].resize(256);
      // GetPaletteEntries returns how many entries it copied, and the vector is cut to that count.
      palettes[madeFirst].resize(platform::GetPaletteEntries(bitmap.Palette(), 0, 256, palettes[madeFirst].data()));
    }
    EXPECT_EQ(info[0], info[1]);
    EXPECT_EQ(rows[0], rows[1]);
    EXPECT_EQ(palettes[0], palettes[1]);
  }
}

// Construction accepts any format; the refusal comes at the first RowPointer, before any copy, so
// the pixel block stays empty. Compare RowsOutsideTheBitmapAreRefusedAfterTheCopy, where the copy
// exists before the throw.
TEST_F(DIB, OnlyFourFormatsAreSupported) {
  auto bitmap = Filled(3, 3, 0);
  for (TPixelFormat format : {TPixelFormat::pf15bit, TPixelFormat::pf16bit, TPixelFormat::pf32bit,
                              TPixelFormat::pfDevice}) {
    TDIBWriter writer(bitmap.get(), format);
    try {
      writer.RowPointer(0);
      ADD_FAILURE();
    } catch (const GIFException& e) {
      EXPECT_EQ(e.Message, "Unsupported PixelFormat");
    }
    EXPECT_TRUE(writer.PixelBlock.empty());
  }
  EXPECT_EQ(FormatBitCount(TPixelFormat::pf1bit), 1);
  EXPECT_EQ(FormatBitCount(TPixelFormat::pf4bit), 4);
}

// A bitmap that was never sized has nothing to copy, and the first row request throws.
TEST_F(DIB, AnEmptyBitmapHasNoCopy) {
  TBitmap bitmap;
  TDIBWriter writer(&bitmap, TPixelFormat::pf8bit);
  try {
    writer.RowPointer(0);
    ADD_FAILURE();
  } catch (const GIFException& e) {
    EXPECT_EQ(e.Message, "Bitmap image is not valid");
  }
}

// The reader converts the bitmap as it is constructed, before any row is read. Row 1 of a green
// bitmap reads blue 0, green 0xFF, red 0.
TEST_F(DIB, TheReaderConvertsAndReadsRows) {
  auto bitmap = Filled(5, 2, 0x00FF00);  // green
  TDIBReader reader(bitmap.get(), TPixelFormat::pf24bit);
  EXPECT_EQ(bitmap->PixelFormat(), TPixelFormat::pf24bit);
  const uint8_t* row = reader.RowPointer(1);
  EXPECT_EQ(row[0], 0);
  EXPECT_EQ(row[1], 0xFF);
  EXPECT_EQ(row[2], 0);
}

// Converting down to 8 bits and back up to 24 bits must keep the 100 x 50 size.
TEST_F(DIB, SetBitmapFormatTo8BitKeepsTheSize) {
  auto bitmap = Filled(100, 50, 0x123456);
  SetBitmapFormat(bitmap.get(), TPixelFormat::pf8bit);
  EXPECT_EQ(bitmap->PixelFormat(), TPixelFormat::pf8bit);
  EXPECT_EQ(bitmap->GetWidth(), 100);
  EXPECT_EQ(bitmap->GetHeight(), 50);
  SetBitmapFormat(bitmap.get(), TPixelFormat::pf24bit);
  EXPECT_EQ(bitmap->PixelFormat(), TPixelFormat::pf24bit);
}

// A non-null handle comes back unchanged. A null one throws EOutOfResources, whose message comes
// from the last error code. A code of 0, or a code whose system message is empty, gives "Out of
// system resources".
TEST_F(DIB, RequireHandleTurnsAZeroHandleIntoOutOfResources) {
  int dummy = 0;
  EXPECT_EQ(RequireHandle(&dummy), &dummy);
  struct Case {
    uint32_t error;
    std::string message;
  } cases[] = {{0, "Out of system resources"},
               {platform::ERROR_NOT_ENOUGH_MEMORY, platform::SysErrorMessage(platform::ERROR_NOT_ENOUGH_MEMORY)}};
  for (const Case& c : cases) {
    platform::SetLastError(c.error);
    try {
      RequireHandle(platform::HBITMAP{});
      ADD_FAILURE();
    } catch (const platform::EOutOfResources& e) {
      EXPECT_EQ(e.Message, c.message.empty() ? "Out of system resources" : c.message);
    }
  }
}

}  // namespace
}  // namespace gif
