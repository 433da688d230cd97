/*
 * Tests a GDI implementation by drawing into in-memory bitmaps and checking the bytes and pixels
 * that result. They cover raster-operation truth tables, conversions between monochrome, colour
 * and palette formats, stretching, masking and clipping. They also cover DIB transfer, object
 * queries and lifetimes, palettes, error text, device capabilities and basic drawing. Most tests
 * build a Surface (a DIB section selected into its own memory DC), write pixels straight into its
 * bits, call a GDI function on its DC and read the bits back. Objects selected into a DC are put
 * back to what was there before they are deleted, since a bitmap that is still selected cannot be
 * deleted.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/graphics/Gdi.h"
#include "platform/graphics/GdiObjects.h"
#include "tests/graphics/GdiLeakCheck.h"

namespace platform {
namespace {

using test::GdiLeakTest;

// A DIB section selected into its own memory DC.
struct Surface {
  // The bitmap, its DC, and the object the DC held before, which the destructor reselects so the
  // bitmap is no longer selected when it is deleted.
  HBITMAP bitmap = nullptr;
  HDC dc = nullptr;
  HBITMAP old = nullptr;
  // The DIB section's pixel memory as CreateDIBSection returned it; rows lie stride bytes apart.
  uint8_t* bits = nullptr;
  int32_t width = 0, height = 0, bpp = 0, stride = 0;
  bool topDown = false;

  Surface(int32_t w, int32_t h, int b, const std::vector<RGBQUAD>& table = {}, bool td = false)
      : width(w), height(h), bpp(b), topDown(td) {
    // Room for the header and up to 256 four-byte colour-table entries, zero-filled so header
    // fields not set below stay zero.
    std::vector<uint8_t> block(sizeof(BITMAPINFOHEADER) + 4 * 256, 0);
    auto* info = reinterpret_cast<BITMAPINFO*>(block.data());
    info->bmiHeader = {};
    info->bmiHeader.biWidth = w;
    // A negative height asks for a top-down DIB, whose first stored row is row 0.
    info->bmiHeader.biHeight = td ? -h : h;
    info->bmiHeader.biBitCount = static_cast<uint16_t>(b);
    // With an empty table biClrUsed stays zero and no colours are copied.
    info->bmiHeader.biClrUsed = static_cast<uint32_t>(table.size());
    if (!table.empty()) std::memcpy(block.data() + sizeof(BITMAPINFOHEADER), table.data(), 4 * table.size());
    void* p = nullptr;
    bitmap = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<uint8_t*>(p);
    // Rows are padded to 32 bits: a 3-pixel row at 24 bits is (72 + 31) / 32 = 3 words, 12 bytes;
    // at 1 bit it is still 4 bytes.
    stride = ((w * b + 31) / 32) * 4;
    dc = CreateCompatibleDC(nullptr);
    // The previous bitmap is kept for the destructor to reselect.
    old = SelectObject(dc, bitmap);
  }
  // Deselects the DIB first, then deletes the DC and the bitmap.
  ~Surface() {
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  // A bottom-up DIB stores the last row first, so on a 3-row surface y = 0 lies at offset 2 *
  // stride.
  uint8_t* Row(int32_t y) const { return bits + (topDown ? y : height - 1 - y) * stride; }
  // Reads the B, G, R, X bytes as one word and drops X, giving 0xRRGGBB on a little-endian host;
  // this is not COLORREF order.
  uint32_t Get32(int32_t x, int32_t y) const {
    uint32_t v;
    std::memcpy(&v, Row(y) + 4 * x, 4);
    return v & 0xFFFFFF;
  }
  void Set32(int32_t x, int32_t y, uint32_t v) { std::memcpy(Row(y) + 4 * x, &v, 4); }
  // Copies only the low three bytes of v, which are the B, G, R bytes of a 24-bit pixel.
  void Set24(int32_t x, int32_t y, uint32_t v) { std::memcpy(Row(y) + 3 * x, &v, 3); }
};

RGBQUAD Quad(uint8_t r, uint8_t g, uint8_t b) {
  RGBQUAD q;
  q.rgbRed = r;
  q.rgbGreen = g;
  q.rgbBlue = b;
  return q;
}

// The truth table, bit by bit.
uint32_t Reference(uint8_t rop, uint32_t p, uint32_t s, uint32_t d) {
  uint32_t out = 0;
  for (int bit = 0; bit < 24; ++bit) {
    // For each of the 24 colour bits, the pattern, source and destination bits form an index from
    // 0 to 7 that picks one bit of the ROP byte. With SRCCOPY's byte 0xCC the set bits are 2, 3, 6
    // and 7, exactly the indexes whose source bit is 1, so the output equals S.
    const int index = (((p >> bit) & 1) << 2) | (((s >> bit) & 1) << 1) | ((d >> bit) & 1);
    out |= static_cast<uint32_t>((rop >> index) & 1) << bit;
  }
  return out;
}

class GdiRop : public GdiLeakTest, public ::testing::WithParamInterface<int> {};

// Every code on both the same-format path and the converting path, with
// pixel values that give each bit position a different (P, S, D) triple.
TEST_P(GdiRop, EveryRop3CodeFollowsItsTruthTable) {
  // 32 gives a source in the destination's format; 24 makes the blit convert.
  const int srcBpp = GetParam();
  // In each byte of pixel 0, P = 0xF0, S = 0xCC and D = 0xAA give the triples (1,1,1), (1,1,0) and
  // so on down to (0,0,0) from bit 7 to bit 0, so every entry of the truth table is checked.
  // Pixels 1 and 2 add irregular, all-zero and all-one operands.
  constexpr uint32_t kPattern = 0xF0F0F0;
  const uint32_t sources[] = {0xCCCCCC, 0x3355AA, 0x000000};
  const uint32_t dests[] = {0xAAAAAA, 0x0F1E2D, 0xFFFFFF};
  Surface src(3, 1, srcBpp);
  // Set24 for the 24-bit source, Set32 otherwise.
  for (int x = 0; x < 3; ++x) srcBpp == 32 ? src.Set32(x, 0, sources[x]) : src.Set24(x, 0, sources[x]);
  Surface dst(3, 1, 32);
  // Brush colours are COLORREFs: $00BBGGRR; the pattern bytes are all equal.
  HBRUSH brush = CreateSolidBrush(kPattern);
  HBRUSH oldBrush = SelectObject(dst.dc, brush);
  for (int index = 0; index < 256; ++index) {
    // Reset on every pass because the previous blit rewrote the destination.
    for (int x = 0; x < 3; ++x) dst.Set32(x, 0, dests[x]);
    // Reference reads index itself as the truth table, so this expects Rop3FromIndex to give
    // BitBlt the code whose table is that byte.
    ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 3, 1, src.dc, 0, 0, Rop3FromIndex(static_cast<uint8_t>(index))));
    for (int x = 0; x < 3; ++x)
      ASSERT_EQ(dst.Get32(x, 0), Reference(static_cast<uint8_t>(index), kPattern, sources[x], dests[x]))
          << "rop index " << index << " pixel " << x;
  }
  SelectObject(dst.dc, oldBrush);
  DeleteObject(brush);
}
INSTANTIATE_TEST_SUITE_P(SourceFormats, GdiRop, ::testing::Values(32, 24));

TEST_F(GdiLeakTest, MonochromeToColourUsesTextAndBackgroundColours) {
  const uint8_t rows[2] = {0x80, 0x00};  // one row, pixel 0 set; rows padded to 16 bits
  HBITMAP mono = CreateBitmap(2, 1, 1, 1, rows);
  HDC monoDC = CreateCompatibleDC(nullptr);
  HBITMAP oldMono = SelectObject(monoDC, mono);
  Surface dst(2, 1, 32);
  SetTextColor(dst.dc, RGB(255, 0, 0));  // 0 bits
  SetBkColor(dst.dc, RGB(0, 0, 255));    // 1 bits
  // The set bit of pixel 0 takes the destination DC's background colour; the clear bit of pixel 1
  // takes its text colour.
  BitBlt(dst.dc, 0, 0, 2, 1, monoDC, 0, 0, SRCCOPY);
  EXPECT_EQ(dst.Get32(0, 0), 0x0000FFu);  // blue (as B,G,R bytes)
  EXPECT_EQ(dst.Get32(1, 0), 0xFF0000u);  // red
  SelectObject(monoDC, oldMono);
  DeleteDC(monoDC);
  DeleteObject(mono);
}

// The caller's rows are taken as they are; what lies after them in each of
// the bitmap's rows is zero, whatever the memory held before.
TEST_F(GdiLeakTest, ABitmapMadeFromRowsHasZeroPadding) {
  // Widths 1, 3, 17 and 40 at 1 and 32 bits give rows with and without padding in both layouts.
  for (const uint32_t bitCount : {1u, 32u}) {
    for (const int32_t width : {1, 3, 17, 40}) {
      SCOPED_TRACE(testing::Message() << bitCount << " bits, " << width << " wide");
      constexpr int32_t kHeight = 3;
      // The caller's rows are padded to 16 bits and the bitmap's to 32. At 1 bit and width 17 both
      // are 4 bytes, but only 3 hold pixels, so byte 3 must read zero though the caller wrote 0x5A
      // there. At width 1 the caller gives 2 bytes, and bytes 1 to 3 must read zero.
      const size_t callerStride = ((static_cast<size_t>(width) * bitCount + 15) / 16) * 2;
      const size_t rowBytes = (static_cast<size_t>(width) * bitCount + 7) / 8;
      const std::vector<uint8_t> rows(callerStride * kHeight, 0x5A);
      const size_t stride = ((static_cast<size_t>(width) * bitCount + 31) / 32) * 4;
      // Memory of the same size, dirtied and freed, is likely to be reused.
      { std::vector<uint8_t> dirty(stride * kHeight, 0xFF); }
      // Copies rows from a buffer filled with 0x5A, padding included.
      const HBITMAP h = CreateBitmap(width, kHeight, 1, bitCount, rows.data());
      const gdi::Bitmap* b = gdi::AsBitmapInfo(h);
      ASSERT_NE(b, nullptr);
      for (int32_t y = 0; y < kHeight; ++y) {
        // Walks the stored rows at the bitmap's 32-bit stride, not the caller's.
        const uint8_t* row = b->s.data + static_cast<size_t>(y) * stride;
        for (size_t i = 0; i < stride; ++i) EXPECT_EQ(row[i], i < rowBytes ? 0x5A : 0) << "row " << y << ", byte " << i;
      }
      DeleteObject(h);
    }
  }
}

// Rows already in the bitmap's layout (padded to 32 bits) are taken over,
// not copied: the bitmap reads the same pixels as one CreateBitmap makes
// from rows padded to 16 bits. Arguments it refuses leave the rows alone.
TEST_F(GdiLeakTest, AMonochromeBitmapTakesRowsInItsOwnLayout) {
  constexpr int32_t kWidth = 12, kHeight = 2;  // 2 bytes a row padded to 16 bits, 4 padded to 32
  const uint8_t given16[kHeight][2] = {{0xA5, 0x90}, {0x0F, 0x30}};
  const uint8_t given32[kHeight][4] = {{0xA5, 0x90, 0, 0}, {0x0F, 0x30, 0, 0}};
  // The rows come in a buffer that the bitmap can take over.
  platform::TByteBuffer rows(sizeof given32);
  std::memcpy(rows.data(), given32, sizeof given32);
  const uint8_t* pixels = rows.data();
  // The buffer is passed by reference; on success it is left empty and the bitmap points at the
  // same memory.
  const HBITMAP taken = CreateMonochromeBitmap(kWidth, kHeight, rows);
  ASSERT_NE(taken, nullptr);
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(gdi::AsBitmapInfo(taken)->s.data, pixels);
  // The same pixels in rows padded to 16 bits, for comparison.
  const HBITMAP copied = CreateBitmap(kWidth, kHeight, 1, 1, given16);
  HDC dc = CreateCompatibleDC(nullptr);
  for (const HBITMAP h : {taken, copied}) {
    const HGDIOBJ old = SelectObject(dc, h);
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x) {
        // Pixel x is bit 7 - x % 8 of byte x / 8, most significant bit first; set bits read as
        // white and clear bits as black.
        const bool set = (given16[y][x / 8] & (0x80 >> (x % 8))) != 0;
        EXPECT_EQ(GetPixel(dc, x, y), set ? RGB(255, 255, 255) : RGB(0, 0, 0)) << x << "," << y;
      }
    SelectObject(dc, old);
  }
  DeleteDC(dc);
  DeleteObject(taken);
  DeleteObject(copied);

  struct TRefused {
    int32_t width, height;
    size_t bytes;
  };
  // Seven bytes is one short of the 2 x 4 that the 12 x 2 bitmap needs; a zero width and a
  // negative height are refused even with eight bytes.
  for (const TRefused c : {TRefused{kWidth, kHeight, 7}, TRefused{0, kHeight, 8}, TRefused{kWidth, -1, 8}}) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.bytes << " bytes");
    platform::TByteBuffer kept(c.bytes, 0);
    SetLastError(0);
    EXPECT_EQ(CreateMonochromeBitmap(c.width, c.height, kept), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A refused call leaves the buffer's size untouched.
    EXPECT_EQ(kept.size(), c.bytes);
  }
}

TEST_F(GdiLeakTest, ColourToMonochromeSetsPixelsOfTheSourceBackground) {
  // Pixels are in Set32's 0xRRGGBB order, so 0xFF0000 is red and matches the background colour set
  // below.
  Surface src(3, 1, 32);
  src.Set32(0, 0, 0xFFFFFF);
  src.Set32(1, 0, 0xFF0000);  // red
  src.Set32(2, 0, 0x000000);
  SetBkColor(src.dc, RGB(255, 0, 0));
  HBITMAP mono = CreateBitmap(3, 1, 1, 1, nullptr);
  HDC monoDC = CreateCompatibleDC(nullptr);
  HBITMAP oldMono = SelectObject(monoDC, mono);
  // Source pixels equal to the source DC's background colour become 1 (white) and all others 0, so
  // pure white reads black here.
  BitBlt(monoDC, 0, 0, 3, 1, src.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(GetPixel(monoDC, 0, 0), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(monoDC, 1, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(monoDC, 2, 0), RGB(0, 0, 0));
  SelectObject(monoDC, oldMono);
  DeleteDC(monoDC);
  DeleteObject(mono);
}

TEST_F(GdiLeakTest, StretchBltTakesTheNearestPixelUpDownAndMirrored) {
  // Source values are 10 * y + x + 1: row 0 holds 1 to 4 and row 1 holds 11 to 14, so each result
  // names the source pixel it came from.
  Surface src(4, 2, 32);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) src.Set32(x, y, static_cast<uint32_t>(10 * y + x + 1));
  struct Case {
    int32_t dw, dh;
    int32_t sw, sh;
    std::vector<uint32_t> expected;  // rows of the destination, left to right
  };
  // Doubling repeats each pixel twice in both directions. Going from 4 x 2 to 2 x 1 keeps source
  // pixels 0 and 2 of row 0. A negative width mirrors the row.
  const Case cases[] = {
      {8, 4, 4, 2, {1, 1, 2, 2, 3, 3, 4, 4, 1, 1, 2, 2, 3, 3, 4, 4, 11, 11, 12, 12, 13, 13, 14, 14,
                    11, 11, 12, 12, 13, 13, 14, 14}},
      {2, 1, 4, 2, {1, 3}},
      {-4, 1, 4, 1, {4, 3, 2, 1}},
  };
  for (const Case& c : cases) {
    const int32_t w = c.dw < 0 ? -c.dw : c.dw;
    Surface dst(w, c.dh, 32);
    // For the mirrored case the origin is placed on the last column, so the reversed span lands on
    // the 4-pixel surface.
    const int32_t x = c.dw < 0 ? w - 1 : 0;
    ASSERT_TRUE(StretchBlt(dst.dc, x, 0, c.dw, c.dh, src.dc, 0, 0, c.sw, c.sh, SRCCOPY));
    std::vector<uint32_t> got;
    for (int32_t yy = 0; yy < c.dh; ++yy)
      for (int32_t xx = 0; xx < w; ++xx) got.push_back(dst.Get32(xx, yy));
    EXPECT_EQ(got, c.expected) << c.dw << "x" << c.dh;
  }
}

TEST_F(GdiLeakTest, MaskBltLeavesTheDestinationWhereTheMaskIsSet) {
  Surface src(8, 2, 32);
  Surface dst(8, 2, 32);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x) {
      src.Set32(x, y, 0x112233);
      dst.Set32(x, y, 0x445566);
    }
  const uint8_t rows[4] = {0xA5, 0x00, 0x0F, 0x00};  // 16-bit padded rows
  HBITMAP mask = CreateBitmap(8, 2, 1, 1, rows);
  // MAKEROP4 takes the foreground code first. 0x00AA0029, whose table 0xAA equals D in Reference,
  // applies where the mask bit is 1 and leaves the destination. SRCCOPY applies where the bit is
  // 0.
  ASSERT_TRUE(MaskBlt(dst.dc, 0, 0, 8, 2, src.dc, 0, 0, mask, 0, 0, MAKEROP4(0x00AA0029, SRCCOPY)));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x) {
      // Row y's mask byte is rows[2 * y] because each row is padded to two bytes; pixel x is bit 7
      // - x.
      const bool set = (rows[2 * y] >> (7 - x)) & 1;
      EXPECT_EQ(dst.Get32(x, y), set ? 0x445566u : 0x112233u) << x << "," << y;
    }
  DeleteObject(mask);
}

TEST_F(GdiLeakTest, BlitsIntoPaletteBitmapsTakeTheNearestColour) {
  // Index 0 is black, 1 is near red and 2 is near blue.
  Surface dst(2, 1, 8, {Quad(0, 0, 0), Quad(250, 10, 10), Quad(10, 10, 250)});
  Surface src(2, 1, 32);
  src.Set32(0, 0, 0xFF0000);  // red
  src.Set32(1, 0, 0x0000F0);  // blue
  // 0xFF0000 (red in Set32's order) is nearest index 1, and 0x0000F0 is nearest index 2.
  BitBlt(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, SRCCOPY);
  // At 8 bits each byte of the row is a palette index.
  EXPECT_EQ(dst.Row(0)[0], 1);
  EXPECT_EQ(dst.Row(0)[1], 2);
}

TEST_F(GdiLeakTest, BlitsClipToSurfaceClipBoxAndViewport) {
  Surface dst(4, 4, 32);
  HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
  HBRUSH old = SelectObject(dst.dc, brush);
  // Logical (0,0) maps to device (1,1), so the clip rectangle from 0 to 2 across covers device
  // columns 1 and 2, and the 4 x 4 surface limits it to device rows 1 to 3.
  SetViewportOrgEx(dst.dc, 1, 1, nullptr);
  IntersectClipRect(dst.dc, 0, 0, 2, 10);  // device columns 1..2
  PatBlt(dst.dc, -5, -5, 20, 20, PATCOPY);
  TRect box;
  // The clip box comes back in logical units: device rows 1 to 3, less the origin, give top 0 and
  // bottom 3, and the right edge 2 comes from the clip rectangle.
  EXPECT_EQ(GetClipBox(dst.dc, &box), SIMPLEREGION);
  EXPECT_EQ(box, Rect(0, 0, 2, 3));
  // Only device columns 1 and 2 of rows 1 to 3 are painted, though PatBlt asked for -5 to 15.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(dst.Get32(x, y), (x >= 1 && x <= 2 && y >= 1) ? 0x0000FFu : 0u) << x << "," << y;
  SelectObject(dst.dc, old);
  DeleteObject(brush);
}

TEST_F(GdiLeakTest, GetDIBitsRoundTripsEveryFormatAndRowOrder) {
  // Pure colours: exact in every format (the default palette and the VGA
  // colours hold them, 5-5-5 and 5-6-5 keep 0 and 255).
  const uint32_t colors[] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
  // Every DIB depth, in both row orders.
  for (int bpp : {1, 4, 8, 16, 24, 32}) {
    for (bool topDown : {false, true}) {
      Surface src(5, 3, 32);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) src.Set32(x, y, colors[(x + 2 * y) % (bpp == 1 ? 2 : 8)]);
      std::vector<uint8_t> block(sizeof(BITMAPINFOHEADER) + 4 * 256, 0);
      auto* info = reinterpret_cast<BITMAPINFO*>(block.data());
      info->bmiHeader = {};
      info->bmiHeader.biWidth = 5;
      info->bmiHeader.biHeight = topDown ? -3 : 3;
      info->bmiHeader.biBitCount = static_cast<uint16_t>(bpp);
      // Three rows at the target depth's 32-bit padded stride.
      std::vector<uint8_t> bits(3 * (((5 * bpp + 31) / 32) * 4));
      SelectObject(src.dc, src.old);  // a bitmap read by GetDIBits is not selected anywhere
      HDC dc = CreateCompatibleDC(nullptr);
      // Reads the bitmap into bits at the depth and row order that info names; the result is the
      // number of rows copied.
      ASSERT_EQ(GetDIBits(dc, src.bitmap, 0, 3, bits.data(), info, DIB_RGB_COLORS), 3) << bpp;
      if (bpp == 8) {
        // Row order: the first stored row is the bottom row unless top-down.
        const uint32_t first = colors[(0 + 2 * (topDown ? 0 : 2)) % 8];
        // At 8 bits the stored byte indexes the colour table that GetDIBits wrote into info.
        const RGBQUAD q = info->bmiColors[bits[0]];
        EXPECT_EQ((uint32_t{q.rgbRed} << 16) | (uint32_t{q.rgbGreen} << 8) | q.rgbBlue, first);
      }
      Surface back(5, 3, 32);
      SelectObject(back.dc, back.old);
      // Writes the bits back into the unselected bitmap with the same header, then both bitmaps
      // are reselected. Keeping the returned handles in old lets each destructor restore its DC's
      // original bitmap.
      ASSERT_EQ(SetDIBits(dc, back.bitmap, 0, 3, bits.data(), info, DIB_RGB_COLORS), 3);
      back.old = SelectObject(back.dc, back.bitmap);
      src.old = SelectObject(src.dc, src.bitmap);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
          EXPECT_EQ(back.Get32(x, y), src.Get32(x, y)) << bpp << (topDown ? " top-down " : " bottom-up ") << x << "," << y;
      DeleteDC(dc);
    }
  }
}

TEST_F(GdiLeakTest, GetDIBitsDescribesTheBitmapWithoutBits) {
  Surface src(7, 5, 8, {Quad(1, 2, 3)});
  BITMAPINFO info;
  info.bmiHeader = {};
  SelectObject(src.dc, src.old);
  HDC dc = CreateCompatibleDC(nullptr);
  // With null bits only the header is filled in.
  EXPECT_NE(GetDIBits(dc, src.bitmap, 0, 5, nullptr, &info, DIB_RGB_COLORS), 0);
  EXPECT_EQ(info.bmiHeader.biWidth, 7);
  EXPECT_EQ(info.bmiHeader.biHeight, 5);
  EXPECT_EQ(info.bmiHeader.biBitCount, 8);
  // The padded stride times the height: 7 bytes at 8 bits round up to 8, times 5 rows.
  EXPECT_EQ(info.bmiHeader.biSizeImage, 8u * 5u);
  DeleteDC(dc);
  // Reselects the DIB so the destructor's deselect-then-delete order holds.
  src.old = SelectObject(src.dc, src.bitmap);
}

// Part of a DIB section's own header reused for another depth: the masks
// of a 5-6-5 section do not stop a 24-bit read, and empty masks are filled in.
TEST_F(GdiLeakTest, GetDIBitsAcceptsAHeaderTakenFromABitFieldSection) {
  // A header followed by three 4-byte colour masks.
  std::vector<uint8_t> block(sizeof(BITMAPINFOHEADER) + 12, 0);
  auto* info = reinterpret_cast<BITMAPINFO*>(block.data());
  info->bmiHeader = {};
  info->bmiHeader.biWidth = 2;
  info->bmiHeader.biHeight = 1;
  info->bmiHeader.biBitCount = 16;
  info->bmiHeader.biCompression = BI_BITFIELDS;
  const uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
  std::memcpy(block.data() + sizeof(BITMAPINFOHEADER), masks, sizeof masks);
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(section, nullptr);
  // Pure red in 5-6-5.
  const uint16_t red565 = 0xF800;
  std::memcpy(bits, &red565, 2);
  DIBSECTION ds;
  ASSERT_EQ(GetObject(section, sizeof ds, &ds), static_cast<int>(sizeof ds));
  std::vector<uint8_t> request(sizeof(BITMAPINFOHEADER) + 12, 0);
  auto* req = reinterpret_cast<BITMAPINFO*>(request.data());
  // Starts from the section's own header, without its masks, and changes only the depth.
  req->bmiHeader = ds.dsBmih;
  req->bmiHeader.biBitCount = 24;
  HDC dc = CreateCompatibleDC(nullptr);
  uint8_t out[8] = {};
  // A 24-bit read stores B, G, R, and red 0xF800 expands to R = 255 with B = 0.
  ASSERT_EQ(GetDIBits(dc, section, 0, 1, out, req, DIB_RGB_COLORS), 1);
  EXPECT_EQ(out[2], 255);  // B, G, R
  EXPECT_EQ(out[0], 0);
  req->bmiHeader.biBitCount = 16;
  req->bmiHeader.biCompression = BI_BITFIELDS;
  // Zeroed masks, which the call is expected to fill with the section's own.
  std::memset(request.data() + sizeof(BITMAPINFOHEADER), 0, 12);
  ASSERT_EQ(GetDIBits(dc, section, 0, 1, out, req, DIB_RGB_COLORS), 1);
  uint32_t got[3];
  std::memcpy(got, request.data() + sizeof(BITMAPINFOHEADER), sizeof got);
  EXPECT_EQ(got[1], 0x07E0u);
  // Byte 1 is the high byte of the 0xF800 pixel stored low byte first.
  EXPECT_EQ(out[1], 0xF8);
  DeleteDC(dc);
  DeleteObject(section);
}

TEST_F(GdiLeakTest, GetObjectDescribesEachKind) {
  Surface dib(3, 2, 8);
  DIBSECTION ds;
  // For a DIB section GetObject fills a whole DIBSECTION and returns its size.
  EXPECT_EQ(GetObject(dib.bitmap, sizeof ds, &ds), static_cast<int>(sizeof(DIBSECTION)));
  EXPECT_GE(sizeof(DIBSECTION), 64u);
  EXPECT_EQ(ds.dsBmih.biSize, 40u);
  EXPECT_EQ(ds.dsBmih.biBitCount, 8);
  EXPECT_EQ(ds.dsBm.bmBits, dib.bits);
  HBITMAP ddb = CreateBitmap(3, 2, 1, 1, nullptr);
  // For a device-dependent bitmap only a BITMAP is written, though the buffer is larger; the two
  // size checks keep the two return values distinct.
  EXPECT_EQ(GetObject(ddb, sizeof ds, &ds), static_cast<int>(sizeof(BITMAP)));
  EXPECT_LT(sizeof(BITMAP), 64u);
  const PALETTEENTRY entries[3] = {};
  HPALETTE pal = CreatePalette(entries);
  uint16_t count = 0;
  // For a palette, GetObject writes the entry count as a 16-bit word.
  EXPECT_EQ(GetObject(pal, 2, &count), 2);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(GetObjectType(pal), OBJ_PAL);
  EXPECT_EQ(GetObjectType(ddb), OBJ_BITMAP);
  EXPECT_EQ(GetObjectType(dib.dc), OBJ_MEMDC);
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(GetObjectType(screen), OBJ_DC);
  ReleaseDC(nullptr, screen);
  DeleteObject(pal);
  DeleteObject(ddb);
  // After deletion, GetObjectType and GetObject return 0 and a second delete fails.
  EXPECT_EQ(GetObjectType(pal), 0);
  EXPECT_EQ(GetObject(pal, 2, &count), 0);
  EXPECT_FALSE(DeleteObject(pal));
}

TEST_F(GdiLeakTest, ABitmapIsSelectedIntoOneDCAndNotDeletedThere) {
  HBITMAP bmp = CreateBitmap(2, 2, 1, 32, nullptr);
  HDC a = CreateCompatibleDC(nullptr), b = CreateCompatibleDC(nullptr);
  // A new memory DC holds an initial bitmap, so the previous selection is not null.
  HBITMAP oldA = SelectObject(a, bmp);
  EXPECT_NE(oldA, nullptr);
  // A bitmap already selected into a is refused by a second DC.
  EXPECT_EQ(SelectObject(b, bmp), nullptr);
  // Deletion is refused while the bitmap is selected, and succeeds once a has its old bitmap back.
  EXPECT_FALSE(DeleteObject(bmp));
  EXPECT_EQ(SelectObject(a, oldA), bmp);
  EXPECT_TRUE(DeleteObject(bmp));
  DeleteDC(a);
  DeleteDC(b);
}

TEST_F(GdiLeakTest, ADeletedToolStillSelectedFallsBackToTheStockOne) {
  Surface dst(2, 1, 32);
  HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
  SelectObject(dst.dc, brush);
  EXPECT_TRUE(DeleteObject(brush));
  // PatBlt still succeeds, painting with the white stock brush.
  EXPECT_TRUE(PatBlt(dst.dc, 0, 0, 2, 1, PATCOPY));
  EXPECT_EQ(GetPixel(dst.dc, 1, 0), RGB(255, 255, 255));  // the white stock brush
  // Leaves the DC holding a stock brush rather than the deleted handle.
  SelectObject(dst.dc, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
}

TEST_F(GdiLeakTest, PalettesKeepEntriesFlagsAndCopiesAreIndependent) {
  // LOGPALETTE declares one entry, so the block adds room for two more, and entries 1 and 2 are
  // reached through a pointer.
  std::vector<uint8_t> block(sizeof(LOGPALETTE) + 2 * sizeof(PALETTEENTRY));
  auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = 3;
  lp->palPalEntry[0] = {1, 2, 3, PC_NOCOLLAPSE};
  (&lp->palPalEntry[0])[1] = {4, 5, 6, 0};
  (&lp->palPalEntry[0])[2] = {7, 8, 9, PC_RESERVED};
  HPALETTE pal = CreatePalette(lp);
  HPALETTE copy = CopyPalette(pal);
  const PALETTEENTRY changed = {9, 9, 9, 0};
  // Changes entry 1 of the original only; the copy must still hold (4, 5, 6).
  SetPaletteEntries(pal, 1, 1, &changed);
  PALETTEENTRY got[3];
  ASSERT_EQ(GetPaletteEntries(copy, 0, 3, got), 3u);
  EXPECT_EQ(got[0], (PALETTEENTRY{1, 2, 3, PC_NOCOLLAPSE}));
  EXPECT_EQ(got[1], (PALETTEENTRY{4, 5, 6, 0}));
  EXPECT_EQ(got[2].peFlags, PC_RESERVED);
  // From index 2 only one entry remains, so a request for 5 returns 1; a null buffer asks for the
  // entry count.
  EXPECT_EQ(GetPaletteEntries(pal, 2, 5, got), 1u);
  EXPECT_EQ(GetPaletteEntries(pal, 0, 0, nullptr), 3u);
  // Entry 1 is now (9, 9, 9), off by 1 in each channel from (8, 8, 8); entry 2 (7, 8, 9) is off by
  // 1, 0 and 1. That is 2 against 3 whether the differences are summed or squared, so index 2
  // wins.
  EXPECT_EQ(GetNearestPaletteIndex(pal, RGB(8, 8, 8)), 2u);
  HDC dc = CreateCompatibleDC(nullptr);
  HPALETTE old = SelectPalette(dc, pal, false);
  // A new DC starts with the stock default palette.
  EXPECT_EQ(old, GetStockObject(DEFAULT_PALETTE));
  EXPECT_EQ(SelectPalette(dc, old, false), pal);
  DeleteDC(dc);
  DeleteObject(pal);
  DeleteObject(copy);
}

TEST_F(GdiLeakTest, StockAndHalftonePalettesHoldTheStaticColours) {
  PALETTEENTRY stock[20];
  // The default palette's 20 entries: black first, light grey at 7 and white last.
  ASSERT_EQ(GetPaletteEntries(static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), 0, 20, stock), 20u);
  EXPECT_EQ(stock[0], (PALETTEENTRY{0, 0, 0, 0}));
  EXPECT_EQ(stock[7], (PALETTEENTRY{192, 192, 192, 0}));
  EXPECT_EQ(stock[19], (PALETTEENTRY{255, 255, 255, 0}));
  EXPECT_EQ(GetPaletteEntries(SystemPalette16(), 0, 0, nullptr), 16u);
  HPALETTE half = CreateHalftonePalette(nullptr);
  PALETTEENTRY h[256];
  ASSERT_EQ(GetPaletteEntries(half, 0, 256, h), 256u);
  // The halftone palette puts the first ten static colours at 0 to 9 and the last ten at 246 to
  // 255.
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(h[i], stock[i]);
    EXPECT_EQ(h[246 + i], stock[10 + i]);
  }
  // Between them lies a 6 x 6 x 6 cube from index 10, with red stepping by 36 and green by 6, and
  // levels 51 apart: red 5 gives 255 and blue 3 gives 153.
  EXPECT_EQ(h[10 + 36 * 5 + 6 * 0 + 3], (PALETTEENTRY{255, 0, 153, 0}));
  DeleteObject(half);
  // Deleting stock objects changes nothing.
  EXPECT_TRUE(DeleteObject(GetStockObject(DEFAULT_PALETTE)));
  EXPECT_EQ(GetObjectType(GetStockObject(DEFAULT_PALETTE)), OBJ_PAL);
}

TEST_F(GdiLeakTest, FailedCreationSetsTheLastErrorWithItsText) {
  SetLastError(ERROR_SUCCESS);
  // 100000 x 100000 pixels at 4 bytes each is 40 000 000 000 bytes.
  EXPECT_EQ(CreateBitmap(100000, 100000, 1, 32, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  char buffer[256];
  const uint32_t n = FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, GetLastError(), 0x400, buffer,
                                   sizeof buffer, nullptr);
  EXPECT_GT(n, 0u);
  EXPECT_EQ(std::string(buffer), "Not enough memory resources are available to process this command.");
  // An unknown message code gives 0 characters.
  EXPECT_EQ(FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 123456, 0x400, buffer, sizeof buffer, nullptr), 0u);
  // A 4-byte buffer holds three characters and the terminator; the count leaves out the
  // terminator.
  EXPECT_EQ(FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_INVALID_HANDLE, 0, buffer, 4, nullptr), 3u);
  EXPECT_STREQ(buffer, "The");
}

TEST_F(GdiLeakTest, DeviceCapsFollowTheScreenSettings) {
  // The settings are restored at the end so later tests see the defaults.
  const TScreenSettings saved = GetScreenSettings();
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 24);
  EXPECT_EQ(GetDeviceCaps(screen, PLANES), 1);
  EXPECT_EQ(GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE, 0);
  TScreenSettings palette = saved;
  palette.BitsPerPixel = 8;
  palette.Width = 640;
  // At 8 bits the same screen DC reports a palette device with 256 entries.
  SetScreenSettings(palette);
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 8);
  EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 640);
  EXPECT_EQ(GetDeviceCaps(screen, SIZEPALETTE), 256);
  EXPECT_NE(GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE, 0);
  SetScreenSettings(saved);
  ReleaseDC(nullptr, screen);
}

TEST_F(GdiLeakTest, CompatibleBitmapsFollowWhatTheDCDrawsOn) {
  HDC mem = CreateCompatibleDC(nullptr);
  BITMAP bm;
  HBITMAP mono = CreateCompatibleBitmap(mem, 4, 4);  // the initial 1x1 bitmap is monochrome
  GetObject(mono, sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  HDC screen = GetDC(nullptr);
  HBITMAP colour = CreateCompatibleBitmap(screen, 4, 4);
  GetObject(colour, sizeof bm, &bm);
  // A bitmap compatible with the screen DC has 32 bits per pixel.
  EXPECT_EQ(bm.bmBitsPixel, 32);
  ReleaseDC(nullptr, screen);
  Surface dib(2, 2, 8, {Quad(1, 2, 3)});
  // A DC holding a DIB section yields a DIB section of the same depth, so GetObject fills a
  // DIBSECTION.
  HBITMAP same = CreateCompatibleBitmap(dib.dc, 4, 4);
  DIBSECTION ds;
  EXPECT_EQ(GetObject(same, sizeof ds, &ds), static_cast<int>(sizeof ds));
  EXPECT_EQ(ds.dsBmih.biBitCount, 8);
  for (HBITMAP h : {mono, colour, same}) DeleteObject(h);
  DeleteDC(mem);
}

TEST_F(GdiLeakTest, LinesRectanglesAndPixels) {
  Surface dst(6, 6, 32);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  HPEN oldPen = SelectObject(dst.dc, pen);
  HBRUSH brush = CreateSolidBrush(RGB(0, 255, 0));
  HBRUSH oldBrush = SelectObject(dst.dc, brush);
  // The pen draws the outline on columns and rows 0 to 3 and the brush fills inside; the right and
  // bottom edges at 4 are excluded, so (4, 4) is untouched.
  Rectangle(dst.dc, 0, 0, 4, 4);
  EXPECT_EQ(GetPixel(dst.dc, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dst.dc, 3, 3), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dst.dc, 1, 1), RGB(0, 255, 0));
  EXPECT_EQ(GetPixel(dst.dc, 4, 4), RGB(0, 0, 0));
  MoveToEx(dst.dc, 0, 5, nullptr);
  LineTo(dst.dc, 5, 5);  // the end point stays
  EXPECT_EQ(GetPixel(dst.dc, 4, 5), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dst.dc, 5, 5), RGB(0, 0, 0));
  // SetPixel returns the colour it set.
  EXPECT_EQ(SetPixel(dst.dc, 5, 0, RGB(1, 2, 3)), RGB(1, 2, 3));
  EXPECT_EQ(GetPixel(dst.dc, 5, 0), RGB(1, 2, 3));
  // Outside the 6 x 6 surface GetPixel gives CLR_INVALID.
  EXPECT_EQ(GetPixel(dst.dc, 6, 0), CLR_INVALID);
  SelectObject(dst.dc, oldPen);
  SelectObject(dst.dc, oldBrush);
  DeleteObject(pen);
  DeleteObject(brush);
}

}  // namespace
}  // namespace platform
