/*
 * Tests TBitmap against GDI: format conversion, resizing and brush fills, the deferred creation of
 * the handle, palettes, row access, copying, drawing, and stream and clipboard round trips, each
 * under the GdiLeakTest fixture. Pixels are checked through the canvas or as packed 24-bit rows
 * from Rows24, which converts a copy so the bitmap under test keeps its own format and handle
 * state. The deferred-handle tests build each bitmap twice, once forcing the pixels early, and
 * require identical bytes. That means any path reaching the pixels must first apply a pending fill
 * or palette.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/rtl/Exceptions.h"
#include "tests/graphics/GdiLeakCheck.h"

namespace platform {
namespace {

using test::GdiLeakTest;

// Every component of each colour is either zero or full, so the 1-bit case below can predict black
// or white by counting full components.
constexpr TColor kPure[] = {clBlack, clWhite, clRed, clLime, clBlue, clYellow, clAqua, clFuchsia};

// Diagonal pattern: pixel (x, y) takes kPure[(x + 3*y) % 8], so (2, 1) gets index 5, clYellow, and
// each row starts three colours further on.
void Paint(TBitmap& b) {
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) b.Canvas().SetPixel(x, y, kPure[(x + 3 * y) % 8]);
}

// Rows as 24-bit bytes, whatever the bitmap's format (taken from a copy).
std::vector<uint8_t> Rows24(const TBitmap& source) {
  TBitmap copy;
  // The conversion works on a copy, so reading rows never changes the source's format or makes its
  // handle.
  copy.Assign(&source);
  copy.SetPixelFormat(TPixelFormat::pf24bit);
  std::vector<uint8_t> out;
  for (int y = 0; y < copy.Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(copy.ScanLine(y));
    // Only the 3*Width pixel bytes are kept and the row padding is dropped, so bitmaps of equal
    // pixels compare equal; width 5 keeps 15 of a 16-byte row.
    out.insert(out.end(), row, row + 3 * copy.Width());
  }
  return out;
}

TEST_F(GdiLeakTest, PixelFormatConversionsKeepTheColours) {
  struct Case {
    TPixelFormat format;
    bool onlyBlackAndWhite;
  };
  const Case cases[] = {
      {TPixelFormat::pf1bit, true},  {TPixelFormat::pf4bit, false},  {TPixelFormat::pf8bit, false},
      {TPixelFormat::pf15bit, false}, {TPixelFormat::pf16bit, false}, {TPixelFormat::pf24bit, false},
      {TPixelFormat::pf32bit, false}, {TPixelFormat::pfDevice, false},
  };
  for (const Case& c : cases) {
    TBitmap b;
    // Painted at 24 bits first, so every colour is exact before the conversion under test.
    b.SetPixelFormat(TPixelFormat::pf24bit);
    b.SetSize(5, 3);
    Paint(b);
    b.SetPixelFormat(c.format);
    EXPECT_EQ(b.PixelFormat(), c.format);
    EXPECT_EQ(b.Width(), 5);
    EXPECT_EQ(b.Height(), 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        TColor want = kPure[(x + 3 * y) % 8];
        // Nearest of black and white: white needs two full components.
        const int full = ((want & 0xFF) == 0xFF) + ((want >> 8 & 0xFF) == 0xFF) + ((want >> 16 & 0xFF) == 0xFF);
        if (c.onlyBlackAndWhite) want = full >= 2 ? clWhite : clBlack;
        ASSERT_EQ(b.Canvas().Pixel(x, y), want) << static_cast<int>(c.format) << " at " << x << "," << y;
      }
  }
  TBitmap b;
  // A default bitmap refuses the custom format with EInvalidGraphic.
  EXPECT_THROW(b.SetPixelFormat(TPixelFormat::pfCustom), EInvalidGraphic);
}

TEST_F(GdiLeakTest, WideningAPaletteBitmapKeepsItsOwnColours) {
  TBitmap b;
  b.SetPixelFormat(TPixelFormat::pf4bit);
  b.SetSize(2, 1);
  // A 4-bit table has 16 entries; all are black except entry 3, so only that index can give the
  // expected colour.
  std::vector<PALETTEENTRY> entries(16, PALETTEENTRY{0, 0, 0, 0});
  entries[3] = {12, 34, 56, 0};
  b.SetPalette(CreatePalette(entries));
  static_cast<uint8_t*>(b.ScanLine(0))[0] = 0x30;  // pixel 0 = index 3
  // Widening must carry the index and its table entry over, not remap the pixel to some other
  // entry.
  b.SetPixelFormat(TPixelFormat::pf8bit);
  EXPECT_EQ(static_cast<uint8_t*>(b.ScanLine(0))[0], 3);
  EXPECT_EQ(b.Canvas().Pixel(0, 0), RGB(12, 34, 56));
}

TEST_F(GdiLeakTest, ResizingKeepsTheTopLeftAndFillsWithTheBrush) {
  TBitmap b;
  b.SetPixelFormat(TPixelFormat::pf32bit);
  b.SetSize(2, 2);
  Paint(b);
  // The brush colour is set before resizing, so the column that width 3 adds is gray, while row 0
  // keeps the Paint colours kPure[0] and kPure[1].
  b.Canvas().Brush().SetColor(clGray);
  b.SetWidth(3);
  b.SetHeight(1);
  EXPECT_EQ(b.Canvas().Pixel(0, 0), kPure[0]);
  EXPECT_EQ(b.Canvas().Pixel(1, 0), kPure[1]);
  EXPECT_EQ(b.Canvas().Pixel(2, 0), clGray);
  EXPECT_EQ(b.Height(), 1);
  b.SetHeight(0);
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf32bit);  // an empty bitmap remembers its format
}

// A bitmap sized from nothing is made in the brush colour in one go: every
// pixel the nearest colour the format has, the row padding zero, in every
// format; growing it again keeps the old pixels.
TEST_F(GdiLeakTest, NewPixelsTakeTheBrushColourInEveryFormat) {
  struct Case {
    TPixelFormat Format;
    int Bits;
  };
  const Case cases[] = {{TPixelFormat::pfDevice, 32}, {TPixelFormat::pf1bit, 1},  {TPixelFormat::pf4bit, 4},
                        {TPixelFormat::pf8bit, 8},    {TPixelFormat::pf15bit, 16}, {TPixelFormat::pf16bit, 16},
                        {TPixelFormat::pf24bit, 24},  {TPixelFormat::pf32bit, 32}};
  // The expected colour of each format comes from GetNearestColor, so this one need not be exactly
  // representable.
  const COLORREF color = RGB(200, 30, 90);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Bits);
    TBitmap b;
    b.SetPixelFormat(c.Format);
    b.Canvas().Brush().SetColor(static_cast<TColor>(color));
    b.SetSize(13, 3);
    const COLORREF nearest = GetNearestColor(b.Canvas().Handle(), color);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 13; ++x) EXPECT_EQ(b.Canvas().Pixel(x, y), nearest);
    // Device bitmaps are skipped, as ScanLine turns them into 32-bit DIBs (see the row-access
    // test) and would change the case.
    if (c.Format != TPixelFormat::pfDevice) {
      // For 4 bits: used = (52+7)/8 = 7 and stride = ((52+31)/32)*4 = 8, so byte 7 of each row
      // must be zero; for 24 bits, 39 and 40; for 1 bit, bytes 2 and 3.
      const size_t used = (13 * static_cast<size_t>(c.Bits) + 7) / 8, stride = ((13 * c.Bits + 31) / 32) * 4;
      for (int y = 0; y < 3; ++y)
        for (size_t i = used; i < stride; ++i) EXPECT_EQ(static_cast<uint8_t*>(b.ScanLine(y))[i], 0) << y;
    }
    b.Canvas().SetPixel(0, 0, clBlack);
    b.Canvas().Brush().SetColor(clWhite);
    // Growing keeps (0, 0) black and (12, 2) in the first colour, and fills only the new area,
    // reaching (19, 3), with white.
    b.SetSize(20, 4);
    EXPECT_EQ(b.Canvas().Pixel(0, 0), GetNearestColor(b.Canvas().Handle(), RGB(0, 0, 0)));
    EXPECT_EQ(b.Canvas().Pixel(12, 2), nearest);
    EXPECT_EQ(b.Canvas().Pixel(19, 3), GetNearestColor(b.Canvas().Handle(), RGB(255, 255, 255)));
  }
}

// A device bitmap's fill waits for its pixels' first use, and a copy of a
// whole surface into it makes them instead. Whatever comes first, the
// pixels are those of the same bitmap whose pixels were made at once.
TEST_F(GdiLeakTest, ADeviceBitmapsFillWaitsForItsPixelsFirstUse) {
  // An odd width makes the rows need padding in most formats.
  constexpr int W = 19, H = 7;
  const TRect all{0, 0, W, H};
  TBitmap dib, device, small;
  dib.SetPixelFormat(TPixelFormat::pf32bit);
  dib.SetSize(W, H);
  Paint(dib);
  // With no format set, this is a device bitmap.
  device.SetSize(W, H);
  Paint(device);
  // Three columns and two rows short, so a whole-area copy from it reaches past its edge.
  small.SetSize(W - 3, H - 2);
  Paint(small);
  struct Case {
    const char* Name;
    std::function<void(TBitmap&)> Act;
  };
  const Case cases[] = {
      {"nothing", [](TBitmap&) {}},
      {"a whole copy from a DIB", [&](TBitmap& b) { b.Canvas().CopyRect(all, dib.Canvas(), all); }},
      {"a whole copy from a device bitmap", [&](TBitmap& b) { b.Canvas().CopyRect(all, device.Canvas(), all); }},
      {"a copy of a part", [&](TBitmap& b) { b.Canvas().CopyRect(TRect{2, 1, 10, 5}, dib.Canvas(), TRect{0, 0, 8, 4}); }},
      {"a whole copy from a smaller bitmap", [&](TBitmap& b) { b.Canvas().CopyRect(all, small.Canvas(), all); }},
      {"a whole copy inverted",
       [&](TBitmap& b) {
         b.Canvas().SetCopyMode(SRCINVERT);
         b.Canvas().CopyRect(all, device.Canvas(), all);
       }},
      {"a filled rectangle", [](TBitmap& b) { b.Canvas().FillRect(TRect{3, 2, 7, 6}); }},
      {"a copy out of it",
       [](TBitmap& b) {
         TBitmap other;
         other.SetSize(W, H);
         other.Canvas().CopyRect(TRect{0, 0, W, H}, b.Canvas(), TRect{0, 0, W, H});
         b.Assign(&other);
       }},
  };
  for (const Case& c : cases) {
    auto make = [&](bool madeFirst) {
      auto b = std::make_unique<TBitmap>();
      // Teal is the pending fill; switching to olive afterwards must not change it, but olive is
      // what the FillRect case paints with.
      b->Canvas().Brush().SetColor(clTeal);
      b->SetSize(W, H);
      // Without this read the fill stays pending until the case's action, so both orders must give
      // the same rows.
      if (madeFirst) b->Canvas().Pixel(0, 0);  // reading a pixel makes them
      b->Canvas().Brush().SetColor(clOlive);
      c.Act(*b);
      return Rows24(*b);
    };
    EXPECT_EQ(make(false), make(true)) << c.Name;
  }
  // A device bitmap whose whole area is covered by a copy from a DIB ends up with exactly the
  // DIB's pixels.
  TBitmap copied;
  copied.SetSize(W, H);
  copied.Canvas().CopyRect(all, dib.Canvas(), all);
  EXPECT_EQ(Rows24(copied), Rows24(dib));
}

// A bitmap sized from nothing makes its handle when first used; until then
// it is not empty, and whatever reaches it first (its canvas, a copy, a new
// format, a second size in another brush colour) sees the pixels an
// immediate handle would have had.
TEST_F(GdiLeakTest, ASizeFromNothingMakesItsHandleWhenUsed) {
  TBitmap b;
  b.Canvas().Brush().SetColor(clRed);
  b.SetSize(4, 2);
  // The size is known without a handle, so the bitmap already counts as not empty.
  EXPECT_FALSE(b.HandleAllocated());
  EXPECT_FALSE(b.Empty());
  b.Canvas().Brush().SetColor(clBlue);
  // Widening before the handle exists must lay down the red 4x2 first, then blue only in columns 4
  // and 5.
  b.SetWidth(6);  // the red part first, then the blue strip
  TBitmap copy;
  copy.Assign(&b);
  for (TBitmap* bitmap : {&b, &copy}) {
    EXPECT_EQ(bitmap->Canvas().Pixel(3, 1), clRed);
    EXPECT_EQ(bitmap->Canvas().Pixel(5, 1), clBlue);
  }

  TBitmap converted;
  // SetPixelFormat makes the pending handle, and the default fill reads as white at 1 bit.
  converted.SetSize(3, 3);
  converted.SetPixelFormat(TPixelFormat::pf1bit);
  EXPECT_TRUE(converted.HandleAllocated());
  EXPECT_EQ(converted.Canvas().Pixel(2, 2), clWhite);

  TBitmap dropped;
  dropped.SetSize(3, 3);
  // Dropping to zero height empties the bitmap, and no handle is ever made.
  dropped.SetHeight(0);
  EXPECT_TRUE(dropped.Empty());
  EXPECT_EQ(dropped.Handle(), nullptr);
}

// The 8-bit rows and colour table, as GetDIBits gives them.
struct Indexed {
  std::vector<uint8_t> rows;
  std::vector<uint8_t> table;
  friend bool operator==(const Indexed&, const Indexed&) = default;
};
Indexed IndexedOf(TBitmap& b) {
  // The header plus room for a full 256-entry colour table of 4-byte entries.
  std::vector<uint8_t> block(sizeof(BITMAPINFOHEADER) + 256 * 4);
  auto* info = reinterpret_cast<BITMAPINFO*>(block.data());
  info->bmiHeader.biSize = 40;
  info->bmiHeader.biWidth = b.Width();
  // A negative height requests top-down rows, so rows[0] holds the top row.
  info->bmiHeader.biHeight = -b.Height();
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biBitCount = 8;
  Indexed out;
  // 8-bit rows pad to four bytes: width 5 gives 8 bytes per row, 24 for three rows.
  out.rows.resize(static_cast<size_t>(((b.Width() + 3) & ~3) * b.Height()));
  HDC dc = CreateCompatibleDC(nullptr);
  GetDIBits(dc, b.Handle(), 0, static_cast<uint32_t>(b.Height()), out.rows.data(), info, DIB_RGB_COLORS);
  DeleteDC(dc);
  // The colour table follows the 40-byte header that GetDIBits filled in.
  out.table.assign(block.begin() + 40, block.end());
  return out;
}

// Entry i is (Seed+i, 3i, 255-i) truncated to bytes, so Ramp(256, 7) wraps: entry 255 starts with
// 6, and 3*100 becomes 44.
HPALETTE Ramp(int Count, uint8_t Seed) {
  std::vector<PALETTEENTRY> entries(static_cast<size_t>(Count));
  for (int i = 0; i < Count; ++i)
    entries[static_cast<size_t>(i)] = {static_cast<uint8_t>(Seed + i), static_cast<uint8_t>(3 * i),
                                       static_cast<uint8_t>(255 - i), 0};
  return CreatePalette(entries);
}

// A palette set while the handle waits is taken into the table when the
// handle is made: what follows sees what it would see had the handle been
// made first.
TEST_F(GdiLeakTest, APaletteSetBeforeTheHandleIsMadeGivesTheSameBitmap) {
  struct Case {
    const char* name;
    void (*then)(TBitmap&);
  } cases[] = {
      {"nothing more", [](TBitmap&) {}},
      {"another palette", [](TBitmap& b) { b.SetPalette(Ramp(256, 7)); }},
      {"no palette", [](TBitmap& b) { b.SetPalette(nullptr); }},
      {"wider", [](TBitmap& b) { b.SetWidth(b.Width() + 3); }},
      {"24 bits", [](TBitmap& b) { b.SetPixelFormat(TPixelFormat::pf24bit); }},
      {"4 bits", [](TBitmap& b) { b.SetPixelFormat(TPixelFormat::pf4bit); }},
      {"palette released", [](TBitmap& b) { DeleteObject(b.ReleasePalette()); }},
      {"handle dropped, then sized again",
       [](TBitmap& b) {
         b.SetHandle(nullptr);
         b.SetSize(4, 2);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Indexed indexed[2];
    std::vector<uint8_t> rgb[2];
    // false indexes slot 0 and true slot 1 of the result arrays.
    for (bool madeFirst : {false, true}) {
      TBitmap b;
      b.SetPixelFormat(TPixelFormat::pf8bit);
      b.SetSize(5, 3);
      if (madeFirst) b.Handle();
      // 100 entries, fewer than the 256 an 8-bit table holds, so the padding of the table is
      // compared too.
      b.SetPalette(Ramp(100, 40));
      // Setting a palette must not by itself make a pending handle.
      EXPECT_EQ(b.HandleAllocated(), madeFirst);
      c.then(b);
      indexed[madeFirst] = IndexedOf(b);
      rgb[madeFirst] = Rows24(b);
    }
    EXPECT_EQ(indexed[0], indexed[1]);
    EXPECT_EQ(rgb[0], rgb[1]);
  }
}

TEST_F(GdiLeakTest, AssignGivesAnIndependentCopy) {
  TBitmap a;
  a.SetPixelFormat(TPixelFormat::pf8bit);
  a.SetSize(4, 4);
  Paint(a);
  TBitmap b;
  b.Assign(&a);
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf8bit);
  // Assign duplicates the handle and palette rather than sharing them, so a write to one leaves
  // the other alone.
  EXPECT_NE(b.Handle(), a.Handle());
  EXPECT_NE(b.Palette(), a.Palette());
  b.Canvas().SetPixel(0, 0, clWhite);
  EXPECT_EQ(a.Canvas().Pixel(0, 0), clBlack);
  EXPECT_EQ(b.Canvas().Pixel(0, 0), clWhite);
  // Assigning null empties the target.
  b.Assign(nullptr);
  EXPECT_TRUE(b.Empty());
}

TEST_F(GdiLeakTest, ScanLineAddressesRowsFromTheTop) {
  TBitmap b;
  b.SetPixelFormat(TPixelFormat::pf24bit);
  b.SetSize(2, 3);
  b.Canvas().SetPixel(1, 2, clRed);
  auto* row = static_cast<uint8_t*>(b.ScanLine(2));
  EXPECT_EQ(row[3 + 2], 255);  // B, G, R
  row[0] = 255;  // blue at (0, 2)
  row[1] = 0;
  row[2] = 0;
  EXPECT_EQ(b.Canvas().Pixel(0, 2), clBlue);
  // Row -1 and row 3 (the height) both fall outside, and must raise with this exact message.
  for (int bad : {-1, 3}) {
    try {
      b.ScanLine(bad);
      ADD_FAILURE() << bad;
    } catch (const EInvalidGraphicOperation& e) {
      EXPECT_EQ(e.Message, "Scan line index out of range");
    }
  }
  TBitmap device;  // a device bitmap becomes a 32-bit DIB for row access
  device.SetSize(2, 2);
  EXPECT_EQ(device.PixelFormat(), TPixelFormat::pfDevice);
  device.ScanLine(0);
  EXPECT_EQ(device.PixelFormat(), TPixelFormat::pf32bit);
}

TEST_F(GdiLeakTest, ThePaletteBelongsToTheBitmapAndFeedsItsColourTable) {
  TBitmap b;
  b.SetPixelFormat(TPixelFormat::pf8bit);
  b.SetSize(2, 1);
  // More entries than an 8-bit table can hold; only index 1 is written and checked.
  std::vector<PALETTEENTRY> entries(300, PALETTEENTRY{0, 0, 0, 0});
  entries[1] = {10, 20, 30, 0};
  b.SetPalette(CreatePalette(entries));
  static_cast<uint8_t*>(b.ScanLine(0))[0] = 1;
  EXPECT_EQ(b.Canvas().Pixel(0, 0), RGB(10, 20, 30));
  EXPECT_TRUE(b.PaletteModified());
  // ReleasePalette gives the handle to the caller, who must delete it.
  HPALETTE p = b.ReleasePalette();
  EXPECT_NE(p, nullptr);
  DeleteObject(p);
}

TEST_F(GdiLeakTest, MonochromeAndHandleTypes) {
  TBitmap b;
  b.SetSize(3, 1);
  b.Canvas().SetPixel(0, 0, clWhite);
  b.Canvas().SetPixel(1, 0, clRed);
  // Going monochrome turns white white and red black, and the handle becomes a DDB; asking for a
  // DIB then yields 1 bit.
  b.SetMonochrome(true);
  EXPECT_TRUE(b.Monochrome());
  EXPECT_EQ(b.HandleType(), TBitmapHandleType::bmDDB);
  EXPECT_EQ(b.Canvas().Pixel(0, 0), clWhite);
  EXPECT_EQ(b.Canvas().Pixel(1, 0), clBlack);
  b.SetHandleType(TBitmapHandleType::bmDIB);
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf1bit);
}

TEST_F(GdiLeakTest, DrawStretchesAndHonoursTransparency) {
  TBitmap src;
  src.SetPixelFormat(TPixelFormat::pf24bit);
  src.SetSize(2, 1);
  src.Canvas().SetPixel(0, 0, clRed);
  src.Canvas().SetPixel(1, 0, clLime);
  TBitmap dst;
  dst.SetPixelFormat(TPixelFormat::pf32bit);
  dst.SetSize(4, 2);
  dst.Canvas().Brush().SetColor(clBlue);
  dst.Canvas().FillRect(Rect(0, 0, 4, 2));
  // Each source pixel covers a 2x2 block, so (1, 1) falls in the red half and (2, 0) in the lime
  // half.
  dst.Canvas().StretchDraw(Rect(0, 0, 4, 2), &src);
  EXPECT_EQ(dst.Canvas().Pixel(1, 1), clRed);
  EXPECT_EQ(dst.Canvas().Pixel(2, 0), clLime);
  dst.Canvas().FillRect(Rect(0, 0, 4, 2));
  src.SetTransparentColor(clLime);
  src.SetTransparent(true);
  // Drawn at (1, 1): red lands there, the transparent lime pixel leaves (2, 1) blue, and (0, 0) is
  // outside the drawing.
  dst.Canvas().Draw(1, 1, &src);
  EXPECT_EQ(dst.Canvas().Pixel(1, 1), clRed);
  EXPECT_EQ(dst.Canvas().Pixel(2, 1), clBlue);
  EXPECT_EQ(dst.Canvas().Pixel(0, 0), clBlue);
}

std::vector<std::filesystem::path> CorpusBitmaps() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(PELLISTO_SHARED_DIR "/corpus"))
    if (entry.path().extension() == ".bmp") files.push_back(entry.path());
  // Directory order is unspecified; sorting keeps the order, and files.front() below, the same on
  // every run.
  std::sort(files.begin(), files.end());
  return files;
}

TEST_F(GdiLeakTest, EveryCorpusBitmapLoadsAndSurvivesSaveAndReload) {
  const auto files = CorpusBitmaps();
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) {
    TBitmap a;
    a.LoadFromFile(file.string());
    EXPECT_FALSE(a.Empty()) << file;
    TMemoryStream stream;
    a.SaveToStream(stream);
    // The stream is rewound, as the load reads from the current position.
    stream.SetPosition(0);
    TBitmap b;
    b.LoadFromStream(stream);
    EXPECT_EQ(b.Width(), a.Width()) << file;
    EXPECT_EQ(b.Height(), a.Height()) << file;
    EXPECT_EQ(b.PixelFormat(), a.PixelFormat()) << file;
    EXPECT_TRUE(Rows24(a) == Rows24(b)) << file;
  }
}

TEST_F(GdiLeakTest, ATruncatedBitmapRaisesAndLeavesTheBitmapAsItWas) {
  const auto files = CorpusBitmaps();
  ASSERT_FALSE(files.empty());
  TMemoryStream whole;
  whole.LoadFromFile(files.front().string());
  TBitmap b;
  b.SetPixelFormat(TPixelFormat::pf8bit);
  b.SetSize(3, 2);
  Paint(b);
  const auto before = Rows24(b);
  // 10 bytes ends inside the 14-byte file header; the other cuts end later in the file, the last
  // half-way through the pixels.
  for (int64_t cut : {int64_t{10}, int64_t{60}, whole.Size() / 2}) {
    TMemoryStream part;
    part.WriteBuffer(whole.Memory(), static_cast<int32_t>(cut));
    part.SetPosition(0);
    try {
      b.LoadFromStream(part);
      ADD_FAILURE() << "cut at " << cut;
    } catch (const EInvalidGraphic& e) {
      EXPECT_EQ(e.Message, "Bitmap image is not valid");
    }
    // A failed load must leave size, format and pixels exactly as they were before.
    EXPECT_EQ(b.Width(), 3);
    EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_TRUE(Rows24(b) == before);
  }
}

TEST_F(GdiLeakTest, TheClipboardFormIsAPackedDib) {
  TBitmap a;
  a.SetPixelFormat(TPixelFormat::pf4bit);
  a.SetSize(3, 3);
  Paint(a);
  uint16_t format = 0;
  std::vector<uint8_t> data;
  HPALETTE palette = nullptr;
  // The format, data and palette are all outputs.
  a.SaveToClipboardFormat(format, data, palette);
  EXPECT_EQ(format, CF_DIB);
  TBitmap b;
  b.LoadFromClipboardFormat(format, data, palette);
  // The palette returned is the caller's to delete.
  DeleteObject(palette);
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf4bit);
  EXPECT_TRUE(Rows24(a) == Rows24(b));
  // Any format other than CF_DIB is refused.
  EXPECT_THROW(b.LoadFromClipboardFormat(0xC123, data, nullptr), EInvalidGraphic);
}

}  // namespace
}  // namespace platform
