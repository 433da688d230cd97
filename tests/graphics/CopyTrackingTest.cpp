// Whole-surface copies between bitmaps copy only where the two may differ
// since they were last copied so. Whatever was drawn in between, and in
// whichever way, the result must be what a full copy gives: random programs
// of draws and whole copies over a few bitmaps run once with the tracking
// (the blitter's fast paths) and once without, and every bitmap must hold
// the same pixels after every step.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/ChangeLog.h"
#include "platform/graphics/Gdi.h"
#include "platform/graphics/GdiObjects.h"

namespace {

using namespace platform;

constexpr int32_t kW = 37, kH = 23;

// A 32-bit device bitmap or a DIB section (bits not handed out) of 8, 16 or
// 24 bits, bottom-up or top-down, in its own memory DC.
struct TLayout {
  int bpp;
  bool topDown;
  bool mixed = false;  // 32 bits: device bitmaps and bottom-up DIB sections in turn
};

class TTracked {
 public:
  explicit TTracked(TLayout layout, int index = 0) {
    const int bpp = layout.bpp;
    dc_ = CreateCompatibleDC(nullptr);
    if (bpp == 32 && !(layout.mixed && index % 2 == 1)) {
      const HDC screen = GetDC(nullptr);
      bitmap_ = CreateCompatibleBitmap(screen, kW, kH);
      ReleaseDC(nullptr, screen);
    } else {
      std::vector<uint8_t> block(sizeof(BITMAPINFOHEADER) + 4 * 256, 0);
      auto* info = reinterpret_cast<BITMAPINFO*>(block.data());
      info->bmiHeader = {};
      info->bmiHeader.biWidth = kW;
      info->bmiHeader.biHeight = layout.topDown ? -kH : kH;
      info->bmiHeader.biBitCount = static_cast<uint16_t>(bpp);
      for (size_t i = 0; i < 256; ++i) {
        block[sizeof(BITMAPINFOHEADER) + 4 * i] = static_cast<uint8_t>(i);
        block[sizeof(BITMAPINFOHEADER) + 4 * i + 1] = static_cast<uint8_t>(255 - i);
        block[sizeof(BITMAPINFOHEADER) + 4 * i + 2] = static_cast<uint8_t>(i * 7);
      }
      bitmap_ = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, nullptr, nullptr, 0);
    }
    EXPECT_NE(bitmap_, nullptr) << bpp << " bits";
    old_ = SelectObject(dc_, bitmap_);
  }
  ~TTracked() {
    SelectObject(dc_, old_);
    DeleteDC(dc_);
    DeleteObject(bitmap_);
  }
  TTracked(const TTracked&) = delete;
  TTracked& operator=(const TTracked&) = delete;

  HDC DC() const { return dc_; }
  HBITMAP Bitmap() const { return bitmap_; }
  // The pixels as 32-bit colours, read without handing out the bits.
  std::vector<uint32_t> Pixels() const {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kW;
    info.bmiHeader.biHeight = -kH;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    std::vector<uint32_t> out(static_cast<size_t>(kW) * kH);
    GetDIBits(dc_, bitmap_, 0, kH, out.data(), &info, DIB_RGB_COLORS);
    return out;
  }

 private:
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  HDC dc_ = nullptr;
};

// Some draw: every way pixels of a bitmap change, partial copies among them.
void RandomDraw(std::mt19937& rng, std::vector<std::unique_ptr<TTracked>>& all, TTracked& t) {
  auto coord = [&](int32_t limit) { return static_cast<int32_t>(rng() % static_cast<uint32_t>(limit + 8)) - 4; };
  const COLORREF color = rng() & 0xFFFFFF;
  switch (rng() % 10) {
    case 0: {
      const HBRUSH brush = CreateSolidBrush(color);
      const HGDIOBJ old = SelectObject(t.DC(), brush);
      PatBlt(t.DC(), coord(kW), coord(kH), coord(kW), coord(kH), PATCOPY);
      SelectObject(t.DC(), old);
      DeleteObject(brush);
      break;
    }
    case 1:
      SetPixel(t.DC(), coord(kW), coord(kH), color);
      break;
    case 2: {
      const HBRUSH brush = CreateHatchBrush(static_cast<int>(rng() % 6), color);
      const HGDIOBJ old = SelectObject(t.DC(), brush);
      Rectangle(t.DC(), coord(kW), coord(kH), coord(kW), coord(kH));
      SelectObject(t.DC(), old);
      DeleteObject(brush);
      break;
    }
    case 3: {
      const TTracked& from = *all[rng() % all.size()];
      BitBlt(t.DC(), coord(kW), coord(kH), coord(kW), coord(kH), from.DC(), coord(kW), coord(kH),
             rng() % 2 ? SRCCOPY : SRCINVERT);
      break;
    }
    case 4: {
      std::vector<uint32_t> rows(static_cast<size_t>(kW) * 3);
      for (uint32_t& p : rows) p = rng() & 0xFFFFFF;
      BITMAPINFO info{};
      info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
      info.bmiHeader.biWidth = kW;
      info.bmiHeader.biHeight = kH;
      info.bmiHeader.biPlanes = 1;
      info.bmiHeader.biBitCount = 32;
      // Not while selected on Windows; the platform allows it, and it must be seen.
      SetDIBits(t.DC(), t.Bitmap(), rng() % kH, 3, rows.data(), &info, DIB_RGB_COLORS);
      break;
    }
    case 5: {
      const TTracked& from = *all[rng() % all.size()];
      StretchBlt(t.DC(), coord(kW), coord(kH), coord(kW), coord(kH), from.DC(), 0, 0, kW, kH, SRCCOPY);
      break;
    }
    case 6: {
      // Over itself: the areas may meet.
      BitBlt(t.DC(), coord(kW), coord(kH), coord(kW), coord(kH), t.DC(), coord(kW), coord(kH), SRCCOPY);
      break;
    }
    case 7: {
      const TTracked& from = *all[rng() % all.size()];
      std::vector<uint8_t> bits(static_cast<size_t>((kW + 15) / 16 * 2) * kH);
      for (uint8_t& b : bits) b = static_cast<uint8_t>(rng());
      const HBITMAP mask = CreateBitmap(kW, kH, 1, 1, bits.data());
      MaskBlt(t.DC(), coord(kW), coord(kH), coord(kW), coord(kH), from.DC(), coord(kW), coord(kH), mask, 0, 0,
              MAKEROP4(SRCCOPY, 0x00AA0029));
      DeleteObject(mask);
      break;
    }
    case 8: {
      const HPEN pen = CreatePen(PS_SOLID, 1 + static_cast<int>(rng() % 3), color);
      const HGDIOBJ old = SelectObject(t.DC(), pen);
      MoveToEx(t.DC(), coord(kW), coord(kH), nullptr);
      LineTo(t.DC(), coord(kW), coord(kH));
      SelectObject(t.DC(), old);
      DeleteObject(pen);
      break;
    }
    default: {
      const uint8_t coverage[4] = {255, 128, 0, 255};
      GdiBlendCoverage(t.DC(), coord(kW), coord(kH), coverage, 2, 2, 2, color);
      break;
    }
  }
}

// The pixels of every bitmap after every step of one program.
std::vector<std::vector<uint32_t>> RunProgram(uint32_t seed, TLayout layout, bool tracked) {
  gdi::UseBlitFastPaths(tracked);
  std::mt19937 rng(seed);
  std::vector<std::unique_ptr<TTracked>> all;
  for (int i = 0; i < 4; ++i) all.push_back(std::make_unique<TTracked>(layout, i));
  std::vector<std::vector<uint32_t>> seen;
  for (int step = 0; step < 120; ++step) {
    const uint32_t what = rng() % 10;
    TTracked& a = *all[rng() % all.size()];
    TTracked& b = *all[rng() % all.size()];
    if (what < 4) {
      BitBlt(b.DC(), 0, 0, kW, kH, a.DC(), 0, 0, SRCCOPY);  // whole
    } else if (what == 9 && rng() % 4 == 0) {
      all[rng() % all.size()] = std::make_unique<TTracked>(layout);  // a partner goes away
    } else {
      RandomDraw(rng, all, a);
    }
    for (const auto& t : all) seen.push_back(t->Pixels());
  }
  gdi::UseBlitFastPaths(true);
  return seen;
}

TEST(CopyTracking, WholeCopiesGiveWhatFullCopiesGive) {
  for (TLayout layout : {TLayout{32, true}, TLayout{32, false, true}, TLayout{8, false}, TLayout{16, false},
                         TLayout{24, true}})
    for (uint32_t seed = 1; seed <= 30; ++seed) {
      const auto expected = RunProgram(seed, layout, false);
      const auto got = RunProgram(seed, layout, true);
      ASSERT_EQ(got.size(), expected.size());
      for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], expected[i]) << "bits " << layout.bpp << ", seed " << seed << ", step " << i / 4
                                       << ", bitmap " << i % 4;
    }
}

// A scan line hands the bytes out of the GDI: what is written through it
// must reach the next whole copy.
TEST(CopyTracking, WritesThroughAScanLineReachTheNextCopy) {
  for (bool fromSide : {true, false}) {
    SCOPED_TRACE(fromSide);
    TBitmap a, b;
    for (TBitmap* m : {&a, &b}) {
      m->SetPixelFormat(TPixelFormat::pf32bit);
      m->SetSize(8, 4);
    }
    const TRect all{0, 0, 8, 4};
    b.Canvas().CopyRect(all, a.Canvas(), all);
    a.Canvas().CopyRect(all, b.Canvas(), all);
    TBitmap& written = fromSide ? a : b;
    static_cast<uint32_t*>(written.ScanLine(2))[5] = 0x123456;
    b.Canvas().CopyRect(all, a.Canvas(), all);
    const uint32_t expected = fromSide ? 0x123456u : static_cast<uint32_t*>(a.ScanLine(2))[5];
    EXPECT_EQ(static_cast<uint32_t*>(b.ScanLine(2))[5], expected);
  }
}

TEST(CopyTracking, RectSetsCoverWhatWasAdded) {
  gdi::RectSet set;
  std::mt19937 rng(7);
  std::vector<TRect> added;
  for (int i = 0; i < 200; ++i) {
    const int32_t l = static_cast<int32_t>(rng() % 90), t = static_cast<int32_t>(rng() % 90);
    const TRect r{l, t, l + 1 + static_cast<int32_t>(rng() % 10), t + 1 + static_cast<int32_t>(rng() % 10)};
    set.Add(r);
    added.push_back(r);
    ASSERT_LE(set.end() - set.begin(), gdi::RectSet::kCapacity);
    for (const TRect& a : added)
      for (int32_t y = a.Top; y < a.Bottom; ++y)
        for (int32_t x = a.Left; x < a.Right; ++x) {
          bool covered = false;
          for (const TRect& c : set) covered |= x >= c.Left && x < c.Right && y >= c.Top && y < c.Bottom;
          ASSERT_TRUE(covered) << x << "," << y << " after " << i;
        }
  }
  set.Add(TRect{5, 5, 5, 9});  // empty
  set.Clear();
  EXPECT_TRUE(set.Empty());
}

}  // namespace
