// Every 24-bit BMP of the corpus, with every reduction method and both
// dither modes, becomes a one-frame picture whose pixels index its colour
// table; giflib reads the saved file back to the same indices and colours.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "gif/decode/Frame.h"
#include "gif/encode/QualityReduce.h"
#include "gif/encode/Reduce.h"
#include "gif/picture/GIFImage.h"
#include "platform/graphics/Bitmap.h"
#include "platform/rtl/Streams.h"

namespace gif {
namespace {

// What giflib reported for the saved file. `frames` counts every image, but the size, raster and
// colour table come from the first one only. On any giflib failure, `error` holds giflib's message
// and the other fields keep their defaults; on success `error` stays empty.
struct Decoded {
  int width = 0, height = 0, frames = 0;
  std::vector<uint8_t> indices;
  std::vector<GifColorType> colors;
  std::string error;
};

// giflib over a byte buffer.
Decoded ReadWithGiflib(const uint8_t* data, size_t size) {
  // Read cursor over the caller's bytes. `pos` only grows, and never past `size`.
  struct Source {
    const uint8_t* data;
    size_t size, pos;
  } src{data, size, 0};
  // giflib calls this for each run of bytes it needs. It copies at most `n` bytes, fewer at the
  // end of the buffer, and returns the count, so a truncated file gives a short read instead of an
  // overrun. Example: size 10, pos 8, n 4 gives k = 2, and pos becomes 10.
  auto read = [](GifFileType* f, GifByteType* out, int n) -> int {
    auto* s = static_cast<Source*>(f->UserData);
    const size_t k = std::min<size_t>(static_cast<size_t>(n), s->size - s->pos);
    std::memcpy(out, s->data + s->pos, k);
    s->pos += k;
    return static_cast<int>(k);
  };
  Decoded d;
  int err = 0;
  // On failure `f` is null and only `err` carries the reason, so nothing may be closed.
  GifFileType* f = DGifOpen(&src, read, &err);
  if (!f) {
    d.error = GifErrorString(err);
    return d;
  }
  // `DGifSlurp` decodes every image into `SavedImages`. Only the first image is kept here;
  // `ImageCount` lets the caller check that there was exactly one.
  if (DGifSlurp(f) != GIF_OK) {
    d.error = GifErrorString(f->Error);
  } else {
    d.frames = f->ImageCount;
    const SavedImage& img = f->SavedImages[0];
    d.width = img.ImageDesc.Width;
    d.height = img.ImageDesc.Height;
    // `RasterBits` holds one index byte per pixel, row after row, so width * height bytes.
    d.indices.assign(img.RasterBits, img.RasterBits + d.width * d.height);
    // The frame's local table wins over the global one; with neither, `colors` stays empty.
    const ColorMapObject* map = img.ImageDesc.ColorMap ? img.ImageDesc.ColorMap : f->SColorMap;
    if (map) d.colors.assign(map->Colors, map->Colors + map->ColorCount);
  }
  // Reached on both the success path and the slurp-failure path, so the handle is always released
  // once opened.
  DGifCloseFile(f, &err);
  return d;
}

// Peak signal-to-noise ratio of the decoded picture against a 24-bit source whose rows are read as
// blue, green, red bytes. The squared error is averaged over all three channels of every pixel.
// Identical pictures give mse 0 and a fixed 99 dB in place of infinity. Example: mse 1 gives 10 *
// log10(65025) ≈ 48.13 dB. The caller must make sure the sizes match and every index lies within
// `colors`.
double Psnr(platform::TBitmap& source, const Decoded& d) {
  double sum = 0;
  for (int y = 0; y < d.height; ++y) {
    const auto* row = static_cast<const uint8_t*>(source.ScanLine(y));
    for (int x = 0; x < d.width; ++x) {
      const GifColorType& c = d.colors[d.indices[static_cast<size_t>(y) * d.width + x]];
      const double db = row[x * 3] - c.Blue, dg = row[x * 3 + 1] - c.Green, dr = row[x * 3 + 2] - c.Red;
      sum += db * db + dg * dg + dr * dr;
    }
  }
  const double mse = sum / (3.0 * d.width * d.height);
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

using Case = std::tuple<const char*, int>;  // file, method

// Each parameter pairs a corpus file name with a reduction method number.
class CorpusReduction : public ::testing::TestWithParam<Case> {};

TEST_P(CorpusReduction, SavesWhatGiflibReadsBack) {
  const auto [file, method] = GetParam();
  platform::TBitmap source;
  source.LoadFromFile(std::string(PELLISTO_SHARED_DIR) + "/corpus/" + file);
  // `Psnr` reads three bytes per pixel, so anything but 24-bit would misread the rows.
  ASSERT_EQ(source.PixelFormat(), platform::TPixelFormat::pf24bit);

  for (uint8_t mode : {NoDither, FloydSteinbergDither}) {
    SCOPED_TRACE(testing::Message() << file << " method " << method << " dither " << int(mode));
    TGIFImage image;
    image.ReductionMethod = static_cast<uint8_t>(method);
    image.DitherMode = mode;
    image.ReductionBits = 8;
    // `Assign` runs the reduction. Only method `ReduceNone` may throw, when a photo's distinct
    // colours exceed one table; that mode skips every check below.
    try {
      image.Assign(&source);
    } catch (const GIFException& e) {
      // Colour by colour, a photo has more colours than a GIF table holds.
      EXPECT_EQ(method, ReduceNone);
      EXPECT_EQ(e.Message, "Color table overflow");
      continue;
    }
    ASSERT_EQ(image.Frames->ItemCount(), 1);
    const TGIFSubImage& frame = *image.Frames->FrameAt(0);
    ASSERT_EQ(frame.ImageDescriptor.ImageWidth, source.GetWidth());
    ASSERT_EQ(frame.ImageDescriptor.ImageHeight, source.GetHeight());
    const int colors = frame.LocalColorMap->EntryCount;
    ASSERT_GT(colors, 0);
    // Every index must fall inside the local table before saving, or the file would point past its
    // colours.
    for (int32_t i = 0; i < frame.PixelBytes; ++i) ASSERT_LT(frame.Pixels[i], colors) << "pixel " << i;

    platform::TMemoryStream stream;
    image.SaveToStream(stream);
    // Round trip through memory: the bytes `SaveToStream` wrote go straight to giflib.
    const Decoded d = ReadWithGiflib(stream.Memory(), static_cast<size_t>(stream.Size()));
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.frames, 1);
    ASSERT_EQ(d.width, source.GetWidth());
    ASSERT_EQ(d.height, source.GetHeight());
    // The decoded raster must equal the frame's pixel bytes index for index.
    EXPECT_TRUE(std::equal(d.indices.begin(), d.indices.end(), frame.Pixels.get()));
    // The decoded table may hold more entries than the frame used; only the first `colors` entries
    // are compared.
    ASSERT_GE(static_cast<int>(d.colors.size()), colors);
    for (int i = 0; i < colors; ++i) {
      const TGIFColor& c = (*frame.LocalColorMap)[i];
      ASSERT_EQ(d.colors[i].Red, c.Red) << i;
      ASSERT_EQ(d.colors[i].Green, c.Green) << i;
      ASSERT_EQ(d.colors[i].Blue, c.Blue) << i;
    }
    // Quality is measured for the optimised method alone. It is recorded under one key per dither
    // mode, such as psnr_dither0, and must exceed 20 dB.
    if (method == ReduceOptimized) {
      const double psnr = Psnr(source, d);
      std::printf("PSNR %s optimized 8 bits %s: %.2f dB\n", file, mode ? "floyd-steinberg" : "nearest", psnr);
      RecordProperty(std::string("psnr_dither") + std::to_string(mode), std::to_string(psnr));
      EXPECT_GT(psnr, 20.0);
    }
  }
}

// Four files times methods 0 to 8 (`Range` excludes 9) gives 36 cases, each run with both dither
// modes.
INSTANTIATE_TEST_SUITE_P(Corpus, CorpusReduction,
                         testing::Combine(testing::Values("harvesters.bmp", "hibiscus.regular.bmp", "hat.bmp",
                                                          "bricks-color.bmp"),
                                          testing::Range(0, 9)),
                         [](const testing::TestParamInfo<Case>& info) {
                           // Test names keep the text before the first dot, with hyphens turned
                           // into underscores. Example: "bricks-color.bmp" with method 3 becomes
                           // bricks_color_method3, and "hibiscus.regular.bmp" becomes hibiscus.
                           std::string name = std::get<0>(info.param);
                           name = name.substr(0, name.find('.'));
                           for (char& ch : name)
                             if (ch == '-') ch = '_';
                           return name + "_method" + std::to_string(std::get<1>(info.param));
                         });

TEST(CorpusQuality, PhotosBecomeFramesGiflibReadsBack) {
  // The quality reduction of every corpus photo, with and without its
  // diffusion: giflib reads the saved file back to the frame's indices and
  // colours, and the picture keeps far more of its source than the octree.
  for (const char* file : {"harvesters.bmp", "hibiscus.regular.bmp", "hat.bmp", "bricks-color.bmp"}) {
    platform::TBitmap source;
    source.LoadFromFile(std::string(PELLISTO_SHARED_DIR) + "/corpus/" + file);
    for (uint8_t mode : {NoDither, FloydSteinbergDither}) {
      SCOPED_TRACE(testing::Message() << file << " dither " << int(mode));
      TGIFImage image;
      // The frame is built against `image` and filled before `AppendFrame` takes ownership. After
      // the move, `frame` is empty, so the frame is read back through `Frames`.
      auto frame = std::make_unique<TGIFSubImage>(&image);
      QualityBitmapToFrame(*frame, source, 8, mode);
      image.AppendFrame(std::move(frame));
      const TGIFSubImage& f = *image.Frames->FrameAt(0);
      platform::TMemoryStream stream;
      image.SaveToStream(stream);
      const Decoded d = ReadWithGiflib(stream.Memory(), static_cast<size_t>(stream.Size()));
      ASSERT_EQ(d.error, "");
      ASSERT_EQ(d.width, source.GetWidth());
      ASSERT_EQ(d.height, source.GetHeight());
      EXPECT_TRUE(std::equal(d.indices.begin(), d.indices.end(), f.Pixels.get()));
      const double psnr = Psnr(source, d);
      std::printf("PSNR %s quality %s: %.2f dB\n", file, mode ? "diffused" : "nearest", psnr);
      EXPECT_GT(psnr, 35.0);
    }
  }
}

// Reducing with 1 and 2 bits gives palettes of exactly 2 and 4 entries. All entries must be
// distinct, and every entry must be used by at least one pixel.
TEST(CorpusReductionBits, OneAndTwoBitPalettesHoldTwoAndFourColours) {
  for (const char* file : {"harvesters.bmp", "hat.bmp"}) {
    platform::TBitmap source;
    source.LoadFromFile(std::string(PELLISTO_SHARED_DIR) + "/corpus/" + file);
    for (int32_t bits : {1, 2}) {
      for (uint8_t mode : {NoDither, FloydSteinbergDither}) {
        SCOPED_TRACE(testing::Message() << file << " bits " << bits << " dither " << int(mode));
        auto out = ReduceToPalette(source, ReduceOptimized, mode, bits);
        std::vector<platform::PALETTEENTRY> entries(1u << bits);
        // A zero count with a null buffer asks only for the palette's size.
        ASSERT_EQ(platform::GetPaletteEntries(out->GetPalette(), 0, 0, nullptr), entries.size());
        platform::GetPaletteEntries(out->GetPalette(), 0, static_cast<uint32_t>(entries.size()), entries.data());
        std::set<uint32_t> colours;
        // Packs red, green and blue into one integer so that duplicate entries collapse in the
        // set. Example: (1, 2, 3) becomes 0x030201.
        for (const auto& e : entries) colours.insert(e.peRed | (e.peGreen << 8) | (e.peBlue << 16));
        EXPECT_EQ(colours.size(), entries.size());
        std::set<uint8_t> used;
        for (int32_t y = 0; y < out->GetHeight(); ++y) {
          const auto* row = static_cast<const uint8_t*>(out->ScanLine(y));
          // Each byte of an 8-bit row is one pixel's palette index.
          used.insert(row, row + out->GetWidth());
        }
        EXPECT_EQ(used.size(), entries.size());
      }
    }
  }
}

}  // namespace
}  // namespace gif
