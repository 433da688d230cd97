// Colour lookups and the two dither engines on plain row buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "gif/encode/ColorLookup.h"
#include "gif/encode/Dither.h"

namespace gif {
namespace {

struct LookupCase {
  const char* name;
  uint8_t r, g, b;
  uint8_t index, outR, outG, outB;
};

void Check(TColorLookup& lookup, const LookupCase& c) {
  uint8_t r = 1, g = 1, b = 1;
  EXPECT_EQ(lookup.MatchColor(c.r, c.g, c.b, r, g, b), c.index) << c.name;
  EXPECT_EQ(r, c.outR) << c.name;
  EXPECT_EQ(g, c.outG) << c.name;
  EXPECT_EQ(b, c.outB) << c.name;
}

TEST(ColorLookup, ArithmeticLookups) {
  TNetscapeColorLookup web;
  TGrayScaleLookup grey;
  TMonochromeLookup mono;
  EXPECT_EQ(web.ColorCount, 216);
  EXPECT_EQ(grey.ColorCount, 256);
  EXPECT_EQ(mono.ColorCount, 2);
  for (const LookupCase& c : {
           LookupCase{"web thresholds", 47, 48, 255, 11, 0, 51, 255},
           LookupCase{"web white", 255, 255, 255, 215, 255, 255, 255},
           LookupCase{"web 252 is top", 252, 251, 0, 204, 255, 204, 0},
       })
    Check(web, c);
  for (const LookupCase& c : {
           LookupCase{"grey white", 255, 255, 255, 255, 255, 255, 255},
           LookupCase{"grey red", 255, 0, 0, 76, 76, 76, 76},
           LookupCase{"grey green", 0, 255, 0, 149, 149, 149, 149},
       })
    Check(grey, c);
  for (const LookupCase& c : {
           LookupCase{"mono 127 at the bound", 127, 127, 127, 0, 0, 0, 0},
           LookupCase{"mono 128", 128, 128, 128, 1, 255, 255, 255},
       })
    Check(mono, c);
}

TEST(ColorLookup, FastLookupNearestCachedPerCell) {
  const std::vector<platform::PALETTEENTRY> pal = {
      {10, 10, 10, 0}, {200, 0, 0, 0}, {10, 10, 10, 0}, {0, 0, 0, 0}, {100, 100, 100, 0}, {120, 100, 100, 0}};
  TFastColorLookup fast{std::span<const platform::PALETTEENTRY>(pal)};
  EXPECT_EQ(fast.ColorCount, 6);
  for (const LookupCase& c : {
           LookupCase{"duplicate goes to the lower index", 10, 10, 10, 0, 10, 10, 10},
           // (15,15,15) shares the cell of (10,10,10), which entry 0 pre-filled.
           LookupCase{"first entry of a cell answers it", 15, 15, 15, 0, 10, 10, 10},
           LookupCase{"nearest by absolute sum", 190, 20, 5, 1, 200, 0, 0},
           // 110 is 10 from both 100 and 120: the lower index wins the tie.
           LookupCase{"ties go low", 110, 100, 100, 4, 100, 100, 100},
           // Same cell as (110, 100, 100) but nearer entry 5: the cell keeps its answer.
           LookupCase{"cell cache", 111, 100, 100, 4, 100, 100, 100},
       })
    Check(fast, c);

  TFastColorLookup none{std::span<const platform::PALETTEENTRY>()};
  EXPECT_EQ(none.ColorCount, 0);
  Check(none, {"no entries", 50, 60, 70, 0, 0, 0, 0});
}

// Remembers the red value of every pixel it maps, in order; every colour is
// its own match, so no error spreads.
class RecordingLookup final : public TColorLookup {
public:
  uint8_t MatchColor(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) override {
    seen.push_back(Red);
    R = Red, G = Green, B = Blue;
    return Red;
  }
  std::vector<uint8_t> seen;
};

struct Rows {
  int32_t width, height;
  std::vector<uint8_t> src, dst;
  Rows(int32_t w, int32_t h) : width(w), height(h), src(size_t(w) * h * 3), dst(size_t(w) * h, 0xEE) {}
  void Fill(uint8_t r, uint8_t g, uint8_t b) {
    for (size_t i = 0; i < src.size(); i += 3) src[i] = b, src[i + 1] = g, src[i + 2] = r;
  }
  void Run(TDitherEngine& e) {
    DitherRows(
        e, [&](int32_t y) { return src.data() + size_t(y) * width * 3; },
        [&](int32_t y) { return dst.data() + size_t(y) * width; }, height);
  }
};

TEST(Dither, RowsAlternateDirectionWithAndWithoutDiffusion) {
  for (bool fs : {false, true}) {
    Rows rows(3, 3);
    for (int i = 0; i < 9; ++i) rows.src[size_t(i) * 3 + 2] = static_cast<uint8_t>(i);  // red = position
    RecordingLookup rec;
    std::unique_ptr<TDitherEngine> e =
        fs ? std::make_unique<TFloydSteinbergEngine>(3, &rec) : std::make_unique<TDitherEngine>(3, &rec);
    rows.Run(*e);
    EXPECT_EQ(rec.seen, (std::vector<uint8_t>{0, 1, 2, 5, 4, 3, 6, 7, 8})) << fs;
    // Each pixel lands at its own place whichever way the row runs.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(rows.dst[i], i) << fs;
  }
  // One pixel wide: every row still maps its pixel.
  Rows narrow(1, 4);
  RecordingLookup rec;
  TDitherEngine e(1, &rec);
  narrow.Run(e);
  EXPECT_EQ(rec.seen.size(), 4u);
}

TEST(Dither, FloydSteinbergExactIndicesBothWays) {
  // Web palette, pixel (x, y) = (20 + x + 3y, 90 + 2x - y, 200 - x + 2y); row
  // 1 runs right to left. Swapping the 3/16 and 1/16 weights, reading the
  // error from the cursor's own slot or dropping the rounding each change
  // some of these indices.
  Rows rows(6, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) {
      uint8_t* p = rows.src.data() + (size_t(y) * 6 + x) * 3;
      p[2] = static_cast<uint8_t>(20 + x + 3 * y);
      p[1] = static_cast<uint8_t>(90 + 2 * x - y);
      p[0] = static_cast<uint8_t>(200 - x + 2 * y);
    }
  TNetscapeColorLookup web;
  TFloydSteinbergEngine fs(rows.width, &web);
  rows.Run(fs);
  EXPECT_EQ(rows.dst, (std::vector<uint8_t>{9, 16, 10, 15, 16, 15,  //
                                            16, 52, 16, 52, 46, 16,  //
                                            10, 52, 52, 16, 52, 52}));
}

// The nearest entry by a search of the whole palette (sum of absolute
// differences, ties to the lower index).
int FullSearch(const std::vector<platform::PALETTEENTRY>& pal, int r, int g, int b) {
  int best = 0, bestDistance = 1 << 30;
  for (size_t i = 0; i < pal.size(); ++i) {
    const int d = std::abs(pal[i].peRed - r) + std::abs(pal[i].peGreen - g) + std::abs(pal[i].peBlue - b);
    if (d < bestDistance) bestDistance = d, best = static_cast<int>(i);
  }
  return best;
}

TEST(ColorLookup, ExactLookupMatchesAFullSearch) {
  // A crowded palette with duplicates and near neighbours: every colour of a
  // coarse grid and every entry itself gets the nearest entry, ties low.
  std::vector<platform::PALETTEENTRY> pal;
  uint32_t seed = 12345;
  auto next = [&] { return static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16); };
  for (int i = 0; i < 250; ++i) pal.push_back({next(), next(), next(), 0});
  for (int i = 0; i < 6; ++i) pal.push_back(pal[static_cast<size_t>(i * 7)]);  // repeats
  TExactColorLookup exact{std::span<const platform::PALETTEENTRY>(pal)};
  EXPECT_EQ(exact.ColorCount, 256);
  auto full = [&](int r, int g, int b) { return FullSearch(pal, r, g, b); };
  for (int r = 0; r < 256; r += 5)
    for (int g = 0; g < 256; g += 3)
      for (int b = 0; b < 256; b += 7) {
        uint8_t o[3];
        ASSERT_EQ(exact.MatchColor(uint8_t(r), uint8_t(g), uint8_t(b), o[0], o[1], o[2]), full(r, g, b))
            << r << "," << g << "," << b;
      }
  for (int i = 0; i < 256; ++i) {
    uint8_t o[3];
    const int index = exact.MatchColor(pal[i].peRed, pal[i].peGreen, pal[i].peBlue, o[0], o[1], o[2]);
    EXPECT_EQ(index, i < 250 ? i : (i - 250) * 7) << i;
    EXPECT_EQ(o[0], pal[i].peRed);
  }
  // The case the per-cell answer got wrong: 111 lies in the cell of 110 but is nearer entry 1.
  const std::vector<platform::PALETTEENTRY> two = {{100, 100, 100, 0}, {120, 100, 100, 0}};
  TExactColorLookup near{std::span<const platform::PALETTEENTRY>(two)};
  Check(near, {"tie goes low", 110, 100, 100, 0, 100, 100, 100});
  Check(near, {"same cell, other entry", 111, 100, 100, 1, 120, 100, 100});
  TExactColorLookup none{std::span<const platform::PALETTEENTRY>()};
  Check(none, {"no entries", 50, 60, 70, 0, 0, 0, 0});
}

TEST(ColorLookup, ExactLookupInCrowdedCells) {
  // Palettes packed into a few cells, so that a cell holds far more than
  // sixteen candidates, and one of repeats on a coarse grid: every colour of
  // the crowded region and its margin gets the nearest entry, ties low,
  // through the exact lookup alone and through the plain row loop.
  struct Case {
    const char* name;
    int low[3], spread, step;
  };
  for (const Case& c : {Case{"cluster of 24", {100, 50, 200}, 24, 1}, Case{"cluster of 9", {0, 240, 120}, 9, 1},
                        Case{"grid of repeats", {0, 0, 0}, 8, 4}}) {
    uint32_t seed = 99;
    auto next = [&] { return static_cast<int>((seed = seed * 1103515245u + 12345u) >> 16); };
    std::vector<platform::PALETTEENTRY> pal;
    for (int i = 0; i < 256; ++i) {
      pal.push_back({static_cast<uint8_t>(c.low[0] + next() % c.spread * c.step),
                     static_cast<uint8_t>(c.low[1] + next() % c.spread * c.step),
                     static_cast<uint8_t>(c.low[2] + next() % c.spread * c.step), 0});
    }
    auto full = [&](int r, int g, int b) { return FullSearch(pal, r, g, b); };
    const int span = c.spread * c.step + 16;
    Rows rows(span, span * span);
    std::vector<uint8_t> expected;
    for (int b = 0; b < span; ++b)
      for (int g = 0; g < span; ++g)
        for (int r = 0; r < span; ++r) {
          const auto at = [](int low, int v) { return static_cast<uint8_t>(std::clamp(low - 8 + v, 0, 255)); };
          uint8_t* p = rows.src.data() + expected.size() * 3;
          p[2] = at(c.low[0], r), p[1] = at(c.low[1], g), p[0] = at(c.low[2], b);
          expected.push_back(static_cast<uint8_t>(full(p[2], p[1], p[0])));
        }
    TExactColorLookup exact{std::span<const platform::PALETTEENTRY>(pal)};
    for (size_t i = 0; i < expected.size(); ++i) {
      const uint8_t* p = rows.src.data() + i * 3;
      ASSERT_EQ(exact.Nearest(p[2], p[1], p[0]), expected[i]) << c.name << " " << int(p[2]) << "," << int(p[1])
                                                              << "," << int(p[0]);
    }
    // A fresh lookup through the plain row loop fills its cells there.
    TExactColorLookup fresh{std::span<const platform::PALETTEENTRY>(pal)};
    TDitherEngine plain(rows.width, &fresh);
    rows.Run(plain);
    EXPECT_EQ(rows.dst, expected) << c.name;
  }
}

TEST(Dither, FloydSteinbergSpreadsTheError) {
  // A grey of 128 on black and white becomes a pattern, and over a larger
  // area the mean of the output follows the input.
  struct Case {
    uint8_t grey;
  };
  for (Case c : {Case{128}, Case{100}, Case{30}}) {
    Rows rows(40, 40);
    rows.Fill(c.grey, c.grey, c.grey);
    TMonochromeLookup mono;
    TFloydSteinbergEngine fs(rows.width, &mono);
    rows.Run(fs);
    double whites = 0;
    for (uint8_t v : rows.dst) whites += v;
    const double mean = 255.0 * whites / double(rows.dst.size());
    EXPECT_GT(whites, 0);
    EXPECT_LT(whites, double(rows.dst.size()));
    EXPECT_NEAR(mean, c.grey, 4.0) << int(c.grey);
  }
  // A colour of the palette itself spreads nothing.
  Rows exact(17, 5);
  exact.Fill(51, 102, 153);
  TNetscapeColorLookup web;
  TFloydSteinbergEngine fs(exact.width, &web);
  exact.Run(fs);
  for (uint8_t v : exact.dst) EXPECT_EQ(v, 1 * 36 + 2 * 6 + 3);
}

}  // namespace
}  // namespace gif
