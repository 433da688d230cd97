// The quality reduction: exact nearest entries, pictures of few colours
// kept exactly, a palette of little error on a photo, error diffusion that
// keeps the mean without crossing edges, transparency, and frames that
// giflib reads back.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "gif/decode/Extensions.h"
#include "gif/decode/Frame.h"
#include "gif/encode/QualityReduce.h"
#include "gif/encode/Reduce.h"
#include "gif/picture/GIFImage.h"
#include "platform/graphics/Bitmap.h"
#include "platform/rtl/Streams.h"

namespace gif {
namespace {

struct Rgb {
  uint8_t r, g, b;
};

// Rows of blue, green, red.
struct Picture {
  int32_t width, height;
  std::vector<uint8_t> bgr;
  Picture(int32_t w, int32_t h, const std::function<Rgb(int, int)>& colour)
      : width(w), height(h), bgr(size_t(w) * h * 3) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const Rgb c = colour(x, y);
        uint8_t* p = &bgr[(size_t(y) * w + x) * 3];
        p[0] = c.b, p[1] = c.g, p[2] = c.r;
      }
  }
  TQualityResult Reduce(int32_t colors, bool dither, const uint8_t* opaque = nullptr) const {
    return QualityReduce(bgr.data(), size_t(width) * 3, width, height, colors, dither, opaque);
  }
  Rgb At(int x, int y) const {
    const uint8_t* p = &bgr[(size_t(y) * width + x) * 3];
    return {p[2], p[1], p[0]};
  }
};

Rgb Out(const TQualityResult& r, const Picture& p, int x, int y) {
  const platform::PALETTEENTRY& e = r.Palette[r.Indices[size_t(y) * p.width + x]];
  return {e.peRed, e.peGreen, e.peBlue};
}

double Psnr(const Picture& p, const TQualityResult& r) {
  double sum = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const Rgb a = p.At(x, y), b = Out(r, p, x, y);
      sum += double(a.r - b.r) * (a.r - b.r) + double(a.g - b.g) * (a.g - b.g) + double(a.b - b.b) * (a.b - b.b);
    }
  const double mse = sum / (3.0 * p.width * p.height);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(NearestEntry, MatchesAFullSearch) {
  std::vector<std::array<uint8_t, 3>> entries;
  uint32_t seed = 99;
  auto next = [&] { return static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16); };
  for (int i = 0; i < 200; ++i) entries.push_back({next(), next(), next()});
  entries.push_back(entries[3]);  // a repeat never wins
  TNearestEntry nearest(entries);
  for (int r = 0; r < 256; r += 3)
    for (int g = 0; g < 256; g += 5)
      for (int b = 0; b < 256; b += 7) {
        int best = 0, bestDistance = 1 << 30;
        for (int i = 0; i < int(entries.size()); ++i) {
          const int dr = entries[i][0] - r, dg = entries[i][1] - g, db = entries[i][2] - b;
          const int d = dr * dr + dg * dg + db * db;
          if (d < bestDistance) bestDistance = d, best = i;
        }
        ASSERT_EQ(nearest.Nearest(r, g, b), best) << r << "," << g << "," << b;
      }
}

TEST(QualityReduce, FewColoursComeBackExactly) {
  // 256 colours in 256 entries, and 255 beside transparent pixels.
  Picture p(64, 16, [](int x, int y) {
    const uint32_t h = uint32_t((x + y * 64) & 255) * 2654435761u;
    return Rgb{uint8_t(h >> 24), uint8_t(h >> 16), uint8_t(h >> 8)};
  });
  for (bool dither : {false, true}) {
    const TQualityResult r = p.Reduce(256, dither);
    EXPECT_EQ(r.Palette.size(), 256u);
    EXPECT_EQ(r.TransparentIndex, -1);
    EXPECT_EQ(Psnr(p, r), 99) << dither;
  }
  std::vector<uint8_t> opaque(size_t(p.width) * p.height, 1);
  for (size_t i = 0; i < opaque.size(); ++i)
    if ((i & 255) == 7) opaque[i] = 0;  // one colour of the 256 only on transparent pixels
  const TQualityResult r = p.Reduce(256, true, opaque.data());
  ASSERT_EQ(r.Palette.size(), 256u);
  ASSERT_GE(r.TransparentIndex, 0);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const uint8_t index = r.Indices[size_t(y) * p.width + x];
      if (!opaque[size_t(y) * p.width + x]) {
        EXPECT_EQ(index, r.TransparentIndex);
        continue;
      }
      ASSERT_NE(index, r.TransparentIndex);
      const Rgb a = p.At(x, y), b = Out(r, p, x, y);
      ASSERT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b) << x << "," << y;
    }
  // Two colours in a 2-entry table; a table of one colour.
  Picture two(8, 8, [](int x, int) { return x < 4 ? Rgb{10, 20, 30} : Rgb{200, 100, 0}; });
  EXPECT_EQ(Psnr(two, two.Reduce(2, true)), 99);
  EXPECT_EQ(two.Reduce(1, true).Palette.size(), 1u);
}

TEST(QualityReduce, PhotoPaletteBeatsTheOctree) {
  platform::TBitmap source;
  source.LoadFromFile(std::string(PELLISTO_SHARED_DIR) + "/corpus/hat.bmp");
  source.SetPixelFormat(platform::TPixelFormat::pf24bit);
  Picture p(source.GetWidth(), source.GetHeight(), [&](int x, int y) {
    const auto* row = static_cast<const uint8_t*>(source.ScanLine(y));
    return Rgb{row[x * 3 + 2], row[x * 3 + 1], row[x * 3]};
  });
  // The octree's nearest-colour mapping, 8 bits.
  auto octree = ReduceToPalette(source, ReduceOptimized, NoDither, 8);
  std::vector<platform::PALETTEENTRY> entries(256);
  platform::GetPaletteEntries(octree->GetPalette(), 0, 256, entries.data());
  TQualityResult mapped;
  mapped.Palette = entries;
  for (int y = 0; y < p.height; ++y) {
    const auto* row = static_cast<const uint8_t*>(octree->ScanLine(y));
    mapped.Indices.insert(mapped.Indices.end(), row, row + p.width);
  }
  const double octreePsnr = Psnr(p, mapped);
  const double plain = Psnr(p, p.Reduce(256, false)), dithered = Psnr(p, p.Reduce(256, true));
  std::printf("hat: octree %.2f dB, quality %.2f dB, dithered %.2f dB\n", octreePsnr, plain, dithered);
  EXPECT_GT(plain, octreePsnr + 1.5);
  EXPECT_GT(dithered, plain - 0.5);
  // Small tables hold as many colours as they may.
  for (int32_t colors : {2, 4, 16}) EXPECT_EQ(p.Reduce(colors, true).Palette.size(), size_t(colors)) << colors;
}

TEST(QualityReduce, DiffusionKeepsTheMeanAndStopsAtEdges) {
  // Top: a slow gradient of reds that 8 colours cannot hold; bottom: flat
  // blue, a colour of its own. Band means follow the gradient with
  // diffusion (not without), and no error crosses into the blue. The two
  // end bands lie partly beyond the outermost entries (the means of their
  // clusters), which no diffusion can reach.
  Picture p(512, 48, [](int x, int y) {
    return y < 32 ? Rgb{uint8_t(40 + x * 160 / 512), uint8_t(20 + x * 40 / 512), 10} : Rgb{0, 0, 255};
  });
  auto bandError = [&](const TQualityResult& r) {
    double worst = 0;
    for (int x0 = 32; x0 < 480; x0 += 32) {
      double a = 0, b = 0;
      for (int y = 0; y < 32; ++y)
        for (int x = x0; x < x0 + 32; ++x) a += p.At(x, y).r, b += Out(r, p, x, y).r;
      worst = std::max(worst, std::abs(a - b) / (32 * 32));
    }
    return worst;
  };
  const TQualityResult plain = p.Reduce(8, false), dithered = p.Reduce(8, true);
  EXPECT_GT(bandError(plain), 3.0);
  EXPECT_LT(bandError(dithered), 1.5);
  for (int y = 32; y < 48; ++y)
    for (int x = 0; x < 512; ++x) {
      const Rgb c = Out(dithered, p, x, y);
      ASSERT_TRUE(c.r == 0 && c.g == 0 && c.b == 255) << x << "," << y;
    }
}

// giflib over a byte buffer: the first frame's indices, table and transparency.
struct Decoded {
  int width = 0, height = 0, transparent = -1;
  std::vector<uint8_t> indices;
  std::vector<GifColorType> colors;
};
Decoded ReadBack(platform::TMemoryStream& stream) {
  struct Source {
    const uint8_t* data;
    size_t size, pos;
  } src{stream.Memory(), size_t(stream.Size()), 0};
  auto read = [](GifFileType* f, GifByteType* out, int n) -> int {
    auto* s = static_cast<Source*>(f->UserData);
    const size_t k = std::min<size_t>(size_t(n), s->size - s->pos);
    std::memcpy(out, s->data + s->pos, k);
    s->pos += k;
    return int(k);
  };
  Decoded d;
  int err = 0;
  GifFileType* f = DGifOpen(&src, read, &err);
  if (!f) return d;
  if (DGifSlurp(f) == GIF_OK) {
    const SavedImage& img = f->SavedImages[0];
    d.width = img.ImageDesc.Width, d.height = img.ImageDesc.Height;
    d.indices.assign(img.RasterBits, img.RasterBits + d.width * d.height);
    const ColorMapObject* map = img.ImageDesc.ColorMap ? img.ImageDesc.ColorMap : f->SColorMap;
    if (map) d.colors.assign(map->Colors, map->Colors + map->ColorCount);
    GraphicsControlBlock gcb;
    if (DGifSavedExtensionToGCB(f, 0, &gcb) == GIF_OK) d.transparent = gcb.TransparentColor;
  }
  DGifCloseFile(f, &err);
  return d;
}

TEST(QualityFrame, BitmapsBecomeFramesGiflibReads) {
  // A 32-bit bitmap of 5 colours, some pixels transparent: 6 entries, an
  // 8-entry table on the wire, the transparent index in the control block.
  platform::TBitmap bmp;
  bmp.SetPixelFormat(platform::TPixelFormat::pf32bit);
  bmp.SetSize(10, 4);
  std::vector<uint8_t> opaque(40, 1);
  const Rgb colours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}, {250, 250, 250}};
  for (int y = 0; y < 4; ++y) {
    auto* row = static_cast<uint8_t*>(bmp.ScanLine(y));
    for (int x = 0; x < 10; ++x) {
      const Rgb c = colours[(x + y) % 5];
      row[x * 4] = c.b, row[x * 4 + 1] = c.g, row[x * 4 + 2] = c.r, row[x * 4 + 3] = 255;
      if (x == y) opaque[size_t(y) * 10 + x] = 0;
    }
  }
  TGIFImage image;
  auto frame = std::make_unique<TGIFSubImage>(&image);
  QualityBitmapToFrame(*frame, bmp, 8, FloydSteinbergDither, opaque.data());
  EXPECT_EQ(bmp.PixelFormat(), platform::TPixelFormat::pf32bit);  // the caller's bitmap stays
  ASSERT_TRUE(frame->HasTransparency);
  ASSERT_EQ(frame->LocalColorMap->EntryCount, 6);
  image.AppendFrame(std::move(frame));
  platform::TMemoryStream stream;
  image.SaveToStream(stream);
  const Decoded d = ReadBack(stream);
  ASSERT_EQ(d.width, 10);
  ASSERT_EQ(d.colors.size(), 8u);
  ASSERT_GE(d.transparent, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 10; ++x) {
      const uint8_t index = d.indices[size_t(y) * 10 + x];
      if (x == y) {
        EXPECT_EQ(index, d.transparent);
        continue;
      }
      const Rgb c = colours[(x + y) % 5];
      EXPECT_EQ(d.colors[index].Red, c.r);
      EXPECT_EQ(d.colors[index].Green, c.g);
      EXPECT_EQ(d.colors[index].Blue, c.b);
    }
  // Bits hold the table: a photo at 1 bit gives 2 colours.
  platform::TBitmap photo;
  photo.LoadFromFile(std::string(PELLISTO_SHARED_DIR) + "/corpus/bricks-color.bmp");
  TGIFSubImage small(&image);
  QualityBitmapToFrame(small, photo, 1, NoDither);
  EXPECT_EQ(small.LocalColorMap->EntryCount, 2);
  EXPECT_FALSE(small.HasTransparency);
}

}  // namespace
}  // namespace gif
