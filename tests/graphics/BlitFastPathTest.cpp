// Every fast path of the blitter gives the same bytes as the general path:
// random surfaces of every format, random colour tables, random raster
// operations, offsets that clip, stretches that mirror, masks that do not
// reach. The general path is the reference; the switch turns the fast
// paths off for it.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "platform/graphics/Gdi.h"
#include "platform/graphics/GdiObjects.h"
#include "platform/graphics/Raster.h"
#include "platform/rtl/CpuFeatures.h"

namespace {

using namespace platform;

constexpr int kFormats[] = {1, 4, 8, 16, 24, 32};

// A DIB section in a memory DC with random pixels and colour table.
class TSurface {
 public:
  TSurface(int bpp, int32_t w, int32_t h, std::mt19937& rng, bool topDown = false) : bpp_(bpp) {
    std::vector<uint8_t> block(sizeof(BITMAPINFOHEADER) + 4 * 256, 0);
    auto* info = reinterpret_cast<BITMAPINFO*>(block.data());
    info->bmiHeader = {};
    info->bmiHeader.biWidth = w;
    info->bmiHeader.biHeight = topDown ? -h : h;
    info->bmiHeader.biBitCount = static_cast<uint16_t>(bpp);
    for (size_t i = 0; i < 4 * 256; ++i) block[sizeof(BITMAPINFOHEADER) + i] = static_cast<uint8_t>(rng());
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bytes_ = static_cast<size_t>(((w * bpp + 31) / 32) * 4) * static_cast<size_t>(h);
    bits_ = static_cast<uint8_t*>(bits);
    for (size_t i = 0; i < bytes_; ++i) bits_[i] = static_cast<uint8_t>(rng());
    dc_ = CreateCompatibleDC(nullptr);
    old_ = SelectObject(dc_, bitmap_);
  }
  ~TSurface() {
    SelectObject(dc_, old_);
    DeleteDC(dc_);
    DeleteObject(bitmap_);
  }
  TSurface(const TSurface&) = delete;
  TSurface& operator=(const TSurface&) = delete;

  HDC DC() const { return dc_; }
  HBITMAP Bitmap() const { return bitmap_; }
  std::vector<uint8_t> Bytes() const { return {bits_, bits_ + bytes_}; }
  void SetBytes(const std::vector<uint8_t>& b) { std::memcpy(bits_, b.data(), bytes_); }
  // Mostly whole bytes of 0 or 1 bits, as the masks of real pictures are.
  void FillRuns(std::mt19937& rng) {
    for (size_t i = 0; i < bytes_; ++i) {
      const uint32_t r = rng() % 8;
      bits_[i] = r < 3 ? 0x00 : r < 6 ? 0xFF : static_cast<uint8_t>(rng());
    }
  }

 private:
  int bpp_;
  HBITMAP bitmap_ = nullptr;
  HBITMAP old_ = nullptr;
  HDC dc_ = nullptr;
  uint8_t* bits_ = nullptr;
  size_t bytes_ = 0;
};

// Runs Draw on a copy of the destination with the fast paths on, at each
// processor level (the wide loops, and the narrower ones another machine
// takes), and again with them off; the results must match byte for byte.
template <class F>
void ExpectSameAsGeneral(TSurface& dst, F draw, const std::string& what) {
  const std::vector<uint8_t> before = dst.Bytes();
  gdi::UseBlitFastPaths(false);
  draw();
  gdi::UseBlitFastPaths(true);
  const std::vector<uint8_t> general = dst.Bytes();
  for (TCpuLevel level : {TCpuLevel::Avx512Vbmi, TCpuLevel::Avx512, TCpuLevel::Avx2, TCpuLevel::Baseline}) {
    dst.SetBytes(before);
    LimitCpuLevel(level);
    draw();
    LimitCpuLevel(TCpuLevel::Avx512Vbmi);
    EXPECT_EQ(dst.Bytes(), general) << what << ", processor level " << static_cast<int>(level);
  }
}

class BlitFastPath : public ::testing::TestWithParam<std::tuple<int, int>> {
 protected:
  void TearDown() override {
    gdi::UseBlitFastPaths(true);
    LimitCpuLevel(TCpuLevel::Avx512Vbmi);
  }
  std::mt19937 rng_{static_cast<uint32_t>(std::get<0>(GetParam()) * 64 + std::get<1>(GetParam()))};
  int32_t Rand(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng_); }
  std::string Case(const char* name) const {
    return std::string(name) + " " + std::to_string(std::get<0>(GetParam())) + " -> " +
           std::to_string(std::get<1>(GetParam()));
  }
};

// Plain copies and the byte-wise operations, unstretched, clipped at random;
// rows wide enough for several steps of the widest loops.
TEST_P(BlitFastPath, UnstretchedBlitsMatchTheGeneralPath) {
  const auto [srcBpp, dstBpp] = GetParam();
  static constexpr uint32_t kRops[] = {SRCCOPY, SRCAND, SRCPAINT, SRCINVERT, NOTSRCCOPY, SRCERASE, 0x00E20746};
  for (int round = 0; round < 12; ++round) {
    TSurface src(srcBpp, Rand(1, 150), Rand(1, 30), rng_, round % 2 == 0);
    TSurface dst(dstBpp, Rand(1, 150), Rand(1, 30), rng_, round % 3 == 0);
    for (uint32_t rop : kRops) {
      const int32_t x = Rand(-8, 60), y = Rand(-8, 20), w = Rand(0, 160), h = Rand(0, 35);
      const int32_t sx = Rand(-8, 60), sy = Rand(-8, 20);
      ExpectSameAsGeneral(dst, [&] { BitBlt(dst.DC(), x, y, w, h, src.DC(), sx, sy, rop); }, Case("BitBlt"));
    }
  }
  // Whole rows between surfaces of one width and row order, as a buffer is
  // copied to a window, and into one of the other order.
  for (int round = 0; round < 6; ++round) {
    const int32_t w = Rand(1, 150), h = Rand(2, 30);
    TSurface src(srcBpp, w, h, rng_, round % 2 == 0);
    TSurface dst(dstBpp, w, h + Rand(0, 3), rng_, round % 2 == 0 || round == 3);
    const int32_t y = Rand(-2, 3), sy = Rand(-2, 3);
    ExpectSameAsGeneral(dst, [&] { BitBlt(dst.DC(), 0, y, w, h, src.DC(), 0, sy, SRCCOPY); }, Case("whole rows"));
  }
}

// Stretched and mirrored copies.
TEST_P(BlitFastPath, StretchedCopiesMatchTheGeneralPath) {
  const auto [srcBpp, dstBpp] = GetParam();
  for (int round = 0; round < 12; ++round) {
    TSurface src(srcBpp, Rand(1, 40), Rand(1, 30), rng_);
    TSurface dst(dstBpp, Rand(1, 60), Rand(1, 50), rng_);
    const int32_t x = Rand(-8, 30), y = Rand(-8, 20), w = Rand(-50, 60), h = Rand(-40, 50);
    const int32_t sx = Rand(-4, 30), sy = Rand(-4, 20), sw = Rand(-30, 40), sh = Rand(-30, 30);
    ExpectSameAsGeneral(dst, [&] { StretchBlt(dst.DC(), x, y, w, h, src.DC(), sx, sy, sw, sh, SRCCOPY); },
                        Case("StretchBlt"));
  }
}

// Masked blits that keep the destination or copy the source, with masks
// smaller than the blit and offsets that leave parts of it unmasked; random
// bits and runs of whole bytes, rows wide enough for several steps of the
// widest loop.
TEST_P(BlitFastPath, MaskedCopiesMatchTheGeneralPath) {
  const auto [srcBpp, dstBpp] = GetParam();
  static constexpr uint32_t kKeep = 0x00AA0029;
  static constexpr uint32_t kRop4s[] = {MAKEROP4(kKeep, SRCCOPY), MAKEROP4(SRCCOPY, kKeep), MAKEROP4(SRCCOPY, SRCCOPY),
                                        MAKEROP4(kKeep, kKeep), MAKEROP4(SRCINVERT, SRCCOPY)};
  for (int round = 0; round < 10; ++round) {
    TSurface src(srcBpp, Rand(1, 120), Rand(1, 30), rng_);
    TSurface dst(dstBpp, Rand(1, 120), Rand(1, 30), rng_);
    TSurface mask(1, Rand(1, 120), Rand(1, 30), rng_);
    if (round % 2 == 1) mask.FillRuns(rng_);
    for (uint32_t rop4 : kRop4s) {
      const int32_t x = Rand(-8, 60), y = Rand(-8, 20), w = Rand(1, 130), h = Rand(1, 35);
      const int32_t sx = Rand(-4, 40), sy = Rand(-4, 20), mx = Rand(-12, 40), my = Rand(-6, 20);
      // MaskBlt takes the mask as a bitmap no DC holds.
      const HBITMAP placeholder = CreateBitmap(1, 1, 1, 1, nullptr);
      const HBITMAP maskBitmap = SelectObject(mask.DC(), placeholder);
      ExpectSameAsGeneral(
          dst, [&] { MaskBlt(dst.DC(), x, y, w, h, src.DC(), sx, sy, maskBitmap, mx, my, rop4); }, Case("MaskBlt"));
      SelectObject(mask.DC(), maskBitmap);
      DeleteObject(placeholder);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, BlitFastPath,
                         ::testing::Combine(::testing::ValuesIn(kFormats), ::testing::ValuesIn(kFormats)));

// Solid brushes of any colour into every format, clipped.
TEST(BlitFastPathFill, SolidFillsMatchTheGeneralPath) {
  std::mt19937 rng(7);
  for (int bpp : kFormats) {
    for (int round = 0; round < 20; ++round) {
      TSurface dst(bpp, 1 + rng() % 70, 1 + rng() % 20, rng);
      const HBRUSH brush = CreateSolidBrush(rng() & 0xFFFFFF);
      const HBRUSH old = SelectObject(dst.DC(), brush);
      const int32_t x = static_cast<int32_t>(rng() % 80) - 8, y = static_cast<int32_t>(rng() % 24) - 4;
      const int32_t w = static_cast<int32_t>(rng() % 80), h = static_cast<int32_t>(rng() % 24);
      ExpectSameAsGeneral(dst, [&] { PatBlt(dst.DC(), x, y, w, h, PATCOPY); }, "PatBlt " + std::to_string(bpp));
      SelectObject(dst.DC(), old);
      DeleteObject(brush);
    }
  }
}

// Reading and writing rows of a bitmap in another format (what the DIB
// writer does), whole and from a starting row, in both row orders.
TEST(BlitFastPathDib, DibRowsMatchTheGeneralPath) {
  std::mt19937 rng(11);
  for (int from : kFormats) {
    for (int to : kFormats) {
      TSurface bitmapSurface(from, 1 + rng() % 40, 1 + rng() % 20, rng);
      BITMAP bm;
      ASSERT_NE(GetObject(bitmapSurface.Bitmap(), sizeof bm, &bm), 0);
      std::vector<uint8_t> block(sizeof(BITMAPINFOHEADER) + 4 * 256, 0);
      auto* info = reinterpret_cast<BITMAPINFO*>(block.data());
      info->bmiHeader = {};
      info->bmiHeader.biWidth = bm.bmWidth;
      info->bmiHeader.biHeight = (rng() & 1) ? bm.bmHeight : -bm.bmHeight;
      info->bmiHeader.biBitCount = static_cast<uint16_t>(to);
      const size_t stride = static_cast<size_t>(((bm.bmWidth * to + 31) / 32) * 4);
      const uint32_t start = static_cast<uint32_t>(rng() % static_cast<uint32_t>(bm.bmHeight));
      std::vector<uint8_t> fast(stride * static_cast<size_t>(bm.bmHeight), 0xA5), general = fast;
      gdi::UseBlitFastPaths(true);
      const int rowsFast = GetDIBits(bitmapSurface.DC(), bitmapSurface.Bitmap(), start, 1000, fast.data(), info,
                                     DIB_RGB_COLORS);
      gdi::UseBlitFastPaths(false);
      const int rowsGeneral = GetDIBits(bitmapSurface.DC(), bitmapSurface.Bitmap(), start, 1000, general.data(),
                                        info, DIB_RGB_COLORS);
      gdi::UseBlitFastPaths(true);
      EXPECT_EQ(rowsFast, rowsGeneral);
      EXPECT_EQ(fast, general) << from << " -> " << to;

      // And back in.
      const std::vector<uint8_t> before = bitmapSurface.Bytes();
      SetDIBits(nullptr, bitmapSurface.Bitmap(), start, 1000, fast.data(), info, DIB_RGB_COLORS);
      const std::vector<uint8_t> inFast = bitmapSurface.Bytes();
      bitmapSurface.SetBytes(before);
      gdi::UseBlitFastPaths(false);
      SetDIBits(nullptr, bitmapSurface.Bitmap(), start, 1000, fast.data(), info, DIB_RGB_COLORS);
      gdi::UseBlitFastPaths(true);
      EXPECT_EQ(inFast, bitmapSurface.Bytes()) << from << " <- " << to;
    }
  }
}

// A blit within one surface reads the source as it was before the blit
// started, whatever the overlap: the same as copying through a second
// surface.
TEST(BlitWithinOneSurface, OverlappingAreasReadTheOldPixels) {
  std::mt19937 rng(5);
  for (int bpp : kFormats) {
    for (int round = 0; round < 30; ++round) {
      const int32_t w = 1 + static_cast<int32_t>(rng() % 40), h = 1 + static_cast<int32_t>(rng() % 30);
      // Three equal surfaces: the same colour table and pixels.
      std::mt19937 a = rng, b = rng;
      TSurface one(bpp, w, h, rng, round % 2 == 0);
      TSurface copy(bpp, w, h, a, round % 2 == 0);
      TSurface expected(bpp, w, h, b, round % 2 == 0);
      const int32_t x = static_cast<int32_t>(rng() % 20) - 5, y = static_cast<int32_t>(rng() % 20) - 5;
      const int32_t sx = static_cast<int32_t>(rng() % 20) - 5, sy = static_cast<int32_t>(rng() % 20) - 5;
      const int32_t bw = static_cast<int32_t>(rng() % 40), bh = static_cast<int32_t>(rng() % 30);
      const int32_t sw = round % 3 == 0 ? bw / 2 + 1 : bw, sh = round % 3 == 0 ? -bh : bh;
      StretchBlt(one.DC(), x, y, bw, bh, one.DC(), sx, sy, sw, sh, round % 4 == 0 ? SRCINVERT : SRCCOPY);
      StretchBlt(expected.DC(), x, y, bw, bh, copy.DC(), sx, sy, sw, sh, round % 4 == 0 ? SRCINVERT : SRCCOPY);
      EXPECT_EQ(one.Bytes(), expected.Bytes()) << bpp << " round " << round;
    }
  }
}

// Extents from damaged records: a far edge beyond int32 draws nothing (and
// the arithmetic stays defined: the sanitizer build checks that), and a curve
// billions of units wide gets the most points, not the fewest.
TEST(BlitExtremeExtents, ExtentsBeyondInt32DrawNothing) {
  std::mt19937 rng(7);
  TSurface src(8, 16, 16, rng), dst(32, 16, 16, rng);
  const std::vector<uint8_t> before = dst.Bytes();
  struct TCase {
    int32_t x, w, sx, sw;
  };
  const TCase cases[] = {
      {0, 16, -150994944, -2130706434},  // the mirrored source's start below INT32_MIN
      {0, 16, 5, INT32_MIN},             // an extent whose negation is no int32
      {0, 16, 0, INT32_MIN},
      {5, INT32_MIN, 0, 16},
      {INT32_MAX - 4, 16, 0, 16},        // the far edge beyond INT32_MAX
      {0, 16, INT32_MAX - 4, 16},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.w << " " << c.sx << " " << c.sw);
    StretchBlt(dst.DC(), c.x, 0, c.w, 16, src.DC(), c.sx, 0, c.sw, 16, SRCCOPY);
    EXPECT_EQ(dst.Bytes(), before);
  }
}

TEST(BlitExtremeExtents, HugeEllipsesGetTheMostCurvePoints) {
  EXPECT_EQ(gdi::EllipseRing(0, 0, 4e9, 3e9).size(), 4096u);
  EXPECT_EQ(gdi::EllipseRing(-1e300, -1e300, 1e300, 1e300).size(), 4096u);
  EXPECT_EQ(gdi::EllipseRing(0, 0, 2, 2).size(), 8u);
}

}  // namespace
