/*
 * Tests how a GIF frame is rendered and drawn. Each test builds a small GIF in memory with
 * BuildGif, loads it, and sets the picture's DrawFlags. RenderFrame makes and caches the frame's
 * bitmap and, when a transparent index is used, its mask. DrawFrame then draws that bitmap opaque,
 * masked or tiled onto a canvas. The cases cover dithering to the web palette, large frames,
 * palette changes that drop the cache, progress callbacks and aborts, mask building at each
 * processor level, the two paths of MaskedStretchBlt, the tile and scaling geometry, and assigning
 * frames and pictures to bitmaps.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "gif/decode/Frame.h"
#include "gif/render/DIB.h"
#include "gif/render/FrameRender.h"
#include "platform/rtl/CpuFeatures.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/ScopeExit.h"
#include "platform/rtl/SysUtils.h"
#include "tests/gif/render/RenderTestUtil.h"

namespace gif {
namespace {

using platform::TBitmap;
using platform::TRect;
using rendertest::Bytes;
using rendertest::BuildGif;
using rendertest::Filled;
using rendertest::LoadGif;
using rendertest::Pixels32;
using rendertest::Repeat;
using rendertest::TFrameDef;

// A fixture that only gives each test the checks of rendertest::GdiLeakCheck.
class FrameRender : public rendertest::GdiLeakCheck {};

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;
// kDirect keeps the frame's own palette indices. kDithered forces error-diffused mapping onto the
// 6 x 6 x 6 web palette, whose index is 36 * r + 6 * g + b for levels 0 to 5 in steps of 51.
constexpr TGIFDrawFlags kDirect = DrawTransparent;                // no web palette
constexpr TGIFDrawFlags kDithered = DrawTransparent | DrawWebPalette;  // always the web palette

// A 10 x 3 frame: index = x mod 3, with the transparent index 3 in the
// cells listed.
Bytes TenByThree(const std::vector<int>& TransparentCells) {
  Bytes pixels(30);
  for (int i = 0; i < 30; ++i) pixels[static_cast<size_t>(i)] = static_cast<uint8_t>((i % 10) % 3);
  for (int c : TransparentCells) pixels[static_cast<size_t>(c)] = 3;
  return pixels;
}

// The 8-bit bitmap must carry exactly the decoded indices, transparent ones included. The mask is
// built and current, and a second RenderFrame returns the cached bitmap.
TEST_F(FrameRender, DirectRenderingKeepsTheIndicesAndMasksTheTransparentOnes) {
  // Transparent pixels only in the last (10 mod 8) columns still give a mask.
  auto image = LoadGif(BuildGif(10, 3, {kRed, kGreen, kBlue, kWhite},
                                {{0, 0, 10, 3, TenByThree({8, 9, 19, 29}), 5, 0, 3}}));
  image->DrawFlags = kDirect;
  TGIFSubImage& frame = *image->Frames->FrameAt(0);
  TBitmap* bitmap = frame.RenderFrame();
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->PixelFormat(), platform::TPixelFormat::pf8bit);
  EXPECT_EQ(rendertest::Indices8(*bitmap), TenByThree({8, 9, 19, 29}));
  ASSERT_NE(frame.MaskHandle, nullptr);
  EXPECT_FALSE(frame.MaskStale);
  EXPECT_EQ(frame.RenderFrame(), bitmap);  // cached

  // Drawn transparent onto black: masked pixels keep the black.
  auto canvas = Filled(10, 3, 0x000000);
  // The third argument to DrawFrame asks for tiling and the fourth for a transparent draw.
  frame.DrawFrame(canvas->Canvas(), TRect{0, 0, 10, 3}, false, true);
  const auto px = Pixels32(*canvas);
  EXPECT_EQ(px[0], kRed);
  EXPECT_EQ(px[1], kGreen);
  EXPECT_EQ(px[7], kGreen);
  EXPECT_EQ(px[8], 0u);
  EXPECT_EQ(px[9], 0u);
  // Column 8 of row 1 holds index 8 % 3 = 2, which is blue.
  EXPECT_EQ(px[18], kBlue);  // row 1, x 8 is opaque
  EXPECT_EQ(px[19], 0u);
}

// The transparent index 3 is in the palette but in no cell, so no mask is made, and x 9 (index 0)
// is drawn red over the black.
TEST_F(FrameRender, ATransparentIndexThatNoPixelUsesGivesNoMaskAndAnOpaqueDraw) {
  auto image = LoadGif(BuildGif(10, 3, {kRed, kGreen, kBlue, kWhite}, {{0, 0, 10, 3, TenByThree({}), 5, 0, 3}}));
  image->DrawFlags = kDirect;
  TGIFSubImage& frame = *image->Frames->FrameAt(0);
  EXPECT_FALSE(frame.MaskReady());
  EXPECT_EQ(frame.MaskHandle, nullptr);
  auto canvas = Filled(10, 3, 0x000000);
  frame.DrawFrame(canvas->Canvas(), TRect{0, 0, 10, 3}, false, true);
  EXPECT_EQ(Pixels32(*canvas)[9], kRed);
}

// (51, 102, 255) sits exactly on web levels 1, 2 and 5, so the mapping leaves no error to spread.
// Every pixel gets entry 36 + 12 + 5 = 53.
TEST_F(FrameRender, DitheringAWebColourGivesThatEntryEverywhere) {
  constexpr uint32_t kWeb = 0x3366FF;  // 51, 102, 255
  auto image = LoadGif(BuildGif(9, 7, {kWeb, kWeb}, {{0, 0, 9, 7, Repeat(0, 63)}}));
  image->DrawFlags = kDithered;
  TBitmap* bitmap = image->Frames->FrameAt(0)->RenderFrame();
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(rendertest::Indices8(*bitmap), Repeat(36 * 1 + 6 * 2 + 5, 63));
  EXPECT_EQ(Pixels32(*bitmap)[30], kWeb);
}

// No web level equals 100, 150 or 200, so single pixels differ from the colour. The mean over the
// 1024 pixels must still land within 3 of each channel.
TEST_F(FrameRender, DitheringKeepsTheAverageColour) {
  constexpr uint32_t kOdd = 0x6496C8;  // 100, 150, 200: between web levels
  auto image = LoadGif(BuildGif(32, 32, {kOdd, kOdd}, {{0, 0, 32, 32, Repeat(0, 1024)}}));
  image->DrawFlags = kDithered;
  TBitmap* bitmap = image->Frames->FrameAt(0)->RenderFrame();
  ASSERT_NE(bitmap, nullptr);
  long sum[3] = {};
  for (uint32_t p : Pixels32(*bitmap)) {
    sum[0] += p >> 16 & 0xFF;
    sum[1] += p >> 8 & 0xFF;
    sum[2] += p & 0xFF;
  }
  EXPECT_NEAR(sum[0] / 1024.0, 100, 3);
  EXPECT_NEAR(sum[1] / 1024.0, 150, 3);
  EXPECT_NEAR(sum[2] / 1024.0, 200, 3);
}

// Cells 9, 18, 27, 36 and 45 hold the transparent index 1. Each must take its colour's nearest
// entry on its own: 200 to level 4 (204), 10 to 0 and 90 to 2 (102), which is index 146. Errors
// carried from neighbours must not move it.
TEST_F(FrameRender, ATransparentPixelKeepsItsOwnWebEntryAmidErrors) {
  // Index 1 (200, 10, 90) is transparent among neighbours that carry errors.
  Bytes pixels = Repeat(0, 64);
  for (int i : {9, 18, 27, 36, 45}) pixels[static_cast<size_t>(i)] = 1;
  auto image = LoadGif(BuildGif(8, 8, {0x1E1E1E, 0xC80A5A}, {{0, 0, 8, 8, pixels, 5, 0, 1}}));
  image->DrawFlags = kDithered;
  TGIFSubImage& frame = *image->Frames->FrameAt(0);
  TBitmap* bitmap = frame.RenderFrame();
  ASSERT_NE(bitmap, nullptr);
  const auto indices = rendertest::Indices8(*bitmap);
  for (int i : {9, 18, 27, 36, 45}) EXPECT_EQ(indices[static_cast<size_t>(i)], 36 * 4 + 0 + 2) << i;
  ASSERT_NE(frame.MaskHandle, nullptr);
  // The dark grey around dithers to a mix of black and (51, 51, 51).
  int grey = 0;
  for (size_t i = 0; i < 64; ++i)
    if (pixels[i] == 0) {
      // Grey 30 lies between levels 0 and 1, so the error diffusion mixes entry 0 with entry 43
      // (51, 51, 51). At least one grey pixel shows that the diffusion ran.
      EXPECT_TRUE(indices[i] == 0 || indices[i] == 36 + 6 + 1) << i;
      grey += indices[i] != 0;
    }
  EXPECT_GT(grey, 0);
}

// 1000 x 501 is 501000 pixels. The single 0 in the last cell checks that the final pixel is still
// stored right.
TEST_F(FrameRender, AFrameAbove500000PixelsRendersTheSame) {
  Bytes pixels = Repeat(1, 1000 * 501);
  pixels.back() = 0;
  auto image = LoadGif(BuildGif(1000, 501, {kRed, kGreen}, {{0, 0, 1000, 501, pixels}}));
  image->DrawFlags = kDirect;
  TBitmap* bitmap = image->Frames->FrameAt(0)->RenderFrame();
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->PixelFormat(), platform::TPixelFormat::pf8bit);
  EXPECT_EQ(rendertest::Indices8(*bitmap), pixels);
}

// PaletteDeviceDraw is a global, so it is saved and set back around each pass. With the default
// flags it alone decides whether the web palette is used, and that shows in whether every channel
// is a multiple of 51.
TEST_F(FrameRender, ThePaletteDisplayDecidesTheWebPaletteByDefault) {
  for (bool paletteDisplay : {false, true}) {
    const bool saved = PaletteDeviceDraw;
    PaletteDeviceDraw = paletteDisplay;
    auto image = LoadGif(BuildGif(2, 1, {0x6496C8, 0x6496C8}, {{0, 0, 2, 1, Repeat(0, 2)}}));
    EXPECT_EQ(image->UsesWebPalette(), paletteDisplay);
    TBitmap* bitmap = image->Frames->FrameAt(0)->RenderFrame();
    ASSERT_NE(bitmap, nullptr);
    // Dithered pixels hold web colours only, multiples of 51 in every channel.
    const uint32_t p = Pixels32(*bitmap)[0];
    EXPECT_EQ((p >> 16) % 51 == 0 && (p >> 8 & 0xFF) % 51 == 0 && (p & 0xFF) % 51 == 0, paletteDisplay) << std::hex << p;
    image.reset();
    PaletteDeviceDraw = saved;
  }
}

// The frame sits at (10, 20) with size 30 x 40 on a 100 x 100 screen. Each axis is scaled by
// target size over screen size and offset by the target's origin: doubling gives (20, 40, 80,
// 120), and a 100 x 200 target scales only y.
TEST_F(FrameRender, ScaleFrameRectMapsTheFrameIntoTheTarget) {
  auto image = LoadGif(BuildGif(100, 100, {kRed, kGreen}, {{10, 20, 30, 40, Repeat(0, 1200)}}));
  EXPECT_EQ(image->Frames->FrameAt(0)->ScaleFrameRect(TRect{0, 0, 200, 200}), (TRect{20, 40, 80, 120}));
  EXPECT_EQ(image->Frames->FrameAt(0)->ScaleFrameRect(TRect{5, 5, 105, 105}), (TRect{15, 25, 45, 65}));
  EXPECT_EQ(image->Frames->FrameAt(0)->ScaleFrameRect(TRect{0, 0, 100, 200}), (TRect{10, 40, 40, 120}));
}

// The arguments are a rectangle, a start point and x and y steps. Positions run down each column
// before moving right: x 0, 20 and 40, each with y 0 and 20. Starting at y 25, the next row (45)
// falls outside the height of 30, so only three positions remain.
TEST_F(FrameRender, TilesRunColumnByColumn) {
  using platform::TPoint;
  const std::vector<TPoint> expected = {{0, 0}, {0, 20}, {20, 0}, {20, 20}, {40, 0}, {40, 20}};
  EXPECT_EQ(TilePositions(TRect{0, 0, 50, 30}, 0, 0, 20, 20), expected);
  EXPECT_EQ(TilePositions(TRect{0, 0, 50, 30}, 5, 25, 20, 20), (std::vector<TPoint>{{5, 25}, {25, 25}, {45, 25}}));
  // Even with both steps 0 the call ends, here with three positions for a 3 x 1 rectangle.
  EXPECT_EQ(TilePositions(TRect{0, 0, 3, 1}, 0, 0, 0, 0).size(), 3u);  // a zero step cannot hang

  // A 10 x 10 red frame on a 20 x 20 screen, tiled into (0, 0, 50, 30).
  auto image = LoadGif(BuildGif(20, 20, {kRed, kGreen}, {{0, 0, 10, 10, Repeat(0, 100)}}));
  image->DrawFlags = kDirect;
  auto canvas = Filled(50, 30, kWhite);
  // Each 20 x 20 screen tile has the 10 x 10 red frame in its top-left corner. So (49, 29) falls
  // in the frame of the tile at (40, 20), while (39, 29) lies in the empty half of the tile at
  // (20, 20).
  image->Frames->FrameAt(0)->DrawFrame(canvas->Canvas(), TRect{0, 0, 50, 30}, true, false);
  const auto px = Pixels32(*canvas);
  auto at = [&](int x, int y) { return px[static_cast<size_t>(y * 50 + x)]; };
  for (auto [x, y] : {std::pair{0, 0}, {9, 9}, {20, 0}, {40, 20}, {49, 29}, {29, 29}}) EXPECT_EQ(at(x, y), kRed) << x << "," << y;
  for (auto [x, y] : {std::pair{10, 0}, {0, 10}, {15, 15}, {39, 29}}) EXPECT_EQ(at(x, y), kWhite) << x << "," << y;
}

// Index 1 is green at first. A new frame palette must drop the cached bitmap, and the next render
// shows index 1 as blue.
TEST_F(FrameRender, ANewFramePaletteRendersAgain) {
  auto image = LoadGif(BuildGif(4, 4, {kRed, kGreen}, {{0, 0, 4, 4, Repeat(1, 16)}}));
  image->DrawFlags = kDirect;
  TGIFSubImage& frame = *image->Frames->FrameAt(0);
  ASSERT_NE(frame.RenderFrame(), nullptr);
  EXPECT_EQ(Pixels32(*frame.FrameBitmap)[0], kGreen);
  const platform::PALETTEENTRY blue[2] = {{0, 0, 0, 0}, {0, 0, 255, 0}};
  frame.SetFramePalette(platform::CreatePalette(std::span<const platform::PALETTEENTRY>(blue)));
  EXPECT_FALSE(frame.HasBitmap());
  ASSERT_NE(frame.RenderFrame(), nullptr);
  EXPECT_EQ(Pixels32(*frame.FrameBitmap)[0], kBlue);
}

// Throwing EAbort at the starting stage makes RenderFrame return null and keep no bitmap. A later
// full render reports the starting stage (0) at 0 %, the running stage (1) at 0 % and the ending
// stage (2) at 100 %.
TEST_F(FrameRender, AnAbortFromTheProgressHandlerLeavesNoBitmap) {
  auto image = LoadGif(BuildGif(4, 4, {kRed, kGreen}, {{0, 0, 4, 4, Repeat(1, 16)}}));
  image->DrawFlags = kDirect;
  std::vector<std::string> seen;
  bool abort = true;
  image->OnProgress = [&](platform::TObject*, platform::TProgressStage stage, uint8_t percent, bool, const TRect&,
                          const std::string& msg) {
    seen.push_back(msg + " " + std::to_string(static_cast<int>(stage)) + " " + std::to_string(percent));
    if (abort && stage == platform::TProgressStage::psStarting) throw platform::EAbort("stop");
  };
  TGIFSubImage& frame = *image->Frames->FrameAt(0);
  EXPECT_EQ(frame.RenderFrame(), nullptr);
  EXPECT_FALSE(frame.HasBitmap());
  abort = false;
  seen.clear();
  EXPECT_NE(frame.RenderFrame(), nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"Rendering... 0 0", "Rendering... 1 0", "Rendering... 2 100"}));
}

// The rows are copied and the mask is built many pixels at a time with a
// tail: widths around the byte and step boundaries, random indices, each
// drawn transparent over black (or opaque, without a key), at each
// processor level the machine has.
TEST_F(FrameRender, MasksOfEveryWidthKeepTheBackgroundExactlyWhereTheKeyIs) {
  // A fixed seed makes the random indices repeat from run to run. ScopeExit puts the processor
  // level back to Avx512Vbmi even when an ASSERT leaves the test early.
  std::srand(7);
  const auto restore = platform::ScopeExit([] { platform::LimitCpuLevel(platform::TCpuLevel::Avx512Vbmi); });
  for (int width : {1, 5, 7, 8, 9, 15, 16, 17, 31, 33, 63, 64, 65, 70, 127, 129}) {
    // A key of -1 builds a frame without a transparent index, drawn opaque. No byte compares equal
    // to -1, so every pixel is then expected in its colour. The widths straddle 8, 16, 32 and 64
    // so that both the wide steps and the tail are reached.
    for (auto [key, level] : {std::pair{0, platform::TCpuLevel::Avx512Vbmi}, std::pair{3, platform::TCpuLevel::Avx512Vbmi},
                              std::pair{3, platform::TCpuLevel::Avx512}, std::pair{3, platform::TCpuLevel::Avx2},
                              std::pair{0, platform::TCpuLevel::Baseline}, std::pair{-1, platform::TCpuLevel::Avx512},
                              std::pair{-1, platform::TCpuLevel::Baseline}}) {
      platform::LimitCpuLevel(level);
      Bytes pixels(static_cast<size_t>(width) * 3);
      for (uint8_t& p : pixels) p = static_cast<uint8_t>(std::rand() % 4);
      if (key >= 0) pixels[0] = static_cast<uint8_t>(key);  // a mask in every keyed case
      auto image = LoadGif(BuildGif(width, 3, {kRed, kGreen, kBlue, kWhite}, {{0, 0, width, 3, pixels, 5, 0, key}}));
      image->DrawFlags = kDirect;
      auto canvas = Filled(width, 3, 0x000000);
      const auto stride = static_cast<size_t>(RowBytes(width, 8));
      // Memory the rows are likely to reuse, dirtied. The allocator may hand
      // it to another block first; the AddressSanitizer build fills every
      // new block with non-zero bytes, which makes the check certain there.
      { std::vector<uint8_t> dirty(stride * 3, 0xFF); }
      TGIFSubImage& frame = *image->Frames->FrameAt(0);
      frame.DrawFrame(canvas->Canvas(), TRect{0, 0, width, 3}, false, true);
      const auto px = Pixels32(*canvas);
      const uint32_t colors[4] = {kRed, kGreen, kBlue, kWhite};
      for (size_t i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(px[i], pixels[i] == key ? 0u : colors[pixels[i]])
            << "width " << width << " key " << key << " level " << static_cast<int>(level) << " at " << i;
      // The frame's rows are padded with zeros.
      TBitmap* bitmap = frame.RenderFrame();
      for (int32_t y = 0; y < 3; ++y) {
        const auto* row = static_cast<const uint8_t*>(bitmap->ScanLine(y));
        for (size_t x = static_cast<size_t>(width); x < stride; ++x)
          ASSERT_EQ(row[x], 0) << "width " << width << " level " << static_cast<int>(level) << " row " << y;
      }
    }
  }
}

// A render cancelled while its rows are written has stored no mask; the
// frame must still know that it needs one, or it is drawn opaque for good.
TEST_F(FrameRender, AnAbortDuringTheRowsLeavesTheMaskToBeBuiltLater) {
  // Throwing at the running stage aborts while the rows are being written, with and without
  // dithering. There is no bitmap and no mask afterwards, and MaskStale stays true.
  for (TGIFDrawFlags flags : {kDirect, kDithered}) {
    auto image = LoadGif(BuildGif(10, 3, {kRed, kGreen, kBlue, kWhite},
                                  {{0, 0, 10, 3, TenByThree({8, 9, 19, 29}), 5, 0, 3}}));
    image->DrawFlags = flags;
    bool abort = true;
    image->OnProgress = [&](platform::TObject*, platform::TProgressStage stage, uint8_t, bool, const TRect&,
                            const std::string&) {
      if (abort && stage == platform::TProgressStage::psRunning) throw platform::EAbort("stop");
    };
    TGIFSubImage& frame = *image->Frames->FrameAt(0);
    EXPECT_EQ(frame.RenderFrame(), nullptr) << flags;
    EXPECT_FALSE(frame.HasBitmap()) << flags;
    EXPECT_EQ(frame.MaskHandle, nullptr) << flags;
    EXPECT_TRUE(frame.MaskStale) << flags;

    // A later request starts over: drawn transparent, the masked cells keep the black.
    abort = false;
    auto canvas = Filled(10, 3, 0x000000);
    frame.DrawFrame(canvas->Canvas(), TRect{0, 0, 10, 3}, false, true);
    EXPECT_NE(frame.MaskHandle, nullptr) << flags;
    EXPECT_FALSE(frame.MaskStale) << flags;
    const auto px = Pixels32(*canvas);
    EXPECT_EQ(px[9], 0u) << flags;
    EXPECT_EQ(px[29], 0u) << flags;
    EXPECT_NE(px[0], 0u) << flags;
  }
}

// The 1-bit mask rows are 2 bytes each. 0xA0 sets x 0 and 2 of row 0, and 0x50 sets x 1 and 3 of
// row 1. Where a bit is set the white destination stays; elsewhere the source shows, including the
// blue pixel at (1, 0).
TEST_F(FrameRender, MaskedStretchBltGivesTheSameResultOnBothPaths) {
  // A 4 x 2 source, mask bits set on the diagonal-ish cells.
  auto source = Filled(4, 2, kRed);
  source->Canvas().SetPixel(1, 0, rendertest::AsColor(kBlue));
  const uint8_t maskBits[4] = {0xA0, 0, 0x50, 0};  // rows padded to 16 bits: x 0, 2 | x 1, 3
  const platform::HBITMAP mask = platform::CreateBitmap(4, 2, 1, 1, maskBits);
  const platform::HDC maskDC = platform::CreateCompatibleDC(nullptr);
  const platform::HBITMAP old = platform::SelectObject(maskDC, mask);
  std::vector<std::vector<uint32_t>> results;
  // Win32Platform picks one of the two paths in MaskedStretchBlt. It is set back before the result
  // is read so that later code sees the real platform.
  for (int32_t platformId : {platform::VER_PLATFORM_WIN32_NT, platform::VER_PLATFORM_WIN32_WINDOWS}) {
    const int32_t saved = platform::Win32Platform;
    platform::Win32Platform = platformId;
    auto dest = Filled(4, 2, kWhite);
    MaskedStretchBlt(dest->Canvas().Handle(), 0, 0, 4, 2, source->Canvas().Handle(), 0, 0, 4, 2, maskDC, 0, 0);
    platform::Win32Platform = saved;
    results.push_back(Pixels32(*dest));
  }
  EXPECT_EQ(results[0], (std::vector<uint32_t>{kWhite, kBlue, kWhite, kRed, kRed, kWhite, kRed, kWhite}));
  EXPECT_EQ(results[1], results[0]);
  // Stretched twice as wide: every source pixel becomes two.
  auto wide = Filled(8, 2, kWhite);
  MaskedStretchBlt(wide->Canvas().Handle(), 0, 0, 8, 2, source->Canvas().Handle(), 0, 0, 4, 2, maskDC, 0, 0);
  const auto px = Pixels32(*wide);
  EXPECT_EQ(px[0], kWhite);
  EXPECT_EQ(px[2], kBlue);
  EXPECT_EQ(px[3], kBlue);
  EXPECT_EQ(px[8], kRed);
  EXPECT_EQ(px[10], kWhite);
  // The old bitmap is selected back into the DC before the DC and the mask are deleted.
  platform::SelectObject(maskDC, old);
  platform::DeleteDC(maskDC);
  platform::DeleteObject(mask);
}

// A frame and a whole picture both assign their rendered pixels to a bitmap. A picture with no
// frames leaves the bitmap empty.
TEST_F(FrameRender, FramesAndPicturesAssignToBitmaps) {
  auto image = LoadGif(BuildGif(6, 4, {kRed, kGreen}, {{0, 0, 6, 4, Repeat(1, 24)}}));
  image->DrawFlags = kDirect;
  TBitmap fromFrame, fromPicture;
  fromFrame.Assign(image->Frames->FrameAt(0));
  fromPicture.Assign(image.get());
  EXPECT_EQ(fromFrame.GetWidth(), 6);
  EXPECT_EQ(Pixels32(fromFrame)[23], kGreen);
  EXPECT_EQ(fromPicture.GetHeight(), 4);
  EXPECT_EQ(Pixels32(fromPicture)[0], kGreen);
  TGIFImage empty;
  TBitmap nothing;
  nothing.Assign(&empty);
  EXPECT_TRUE(nothing.GetEmpty());
}

}  // namespace
}  // namespace gif
