// Frames: the Image Descriptor, local tables, and writing frames back.

#include <gtest/gtest.h>

#include "gif/decode/ColorMap.h"
#include "gif/picture/Settings.h"
#include "tests/gif/decode/GifTestUtil.h"

namespace {

using giftest::Bytes;
using giftest::GifBuilder;
using giftest::Load;
using giftest::Screen;

Bytes Saved(gif::TGIFImage& image) {
  platform::TMemoryStream out;
  image.SaveToStream(out);
  return giftest::BytesOf(out);
}

TEST(Frame, DescriptorCases) {
  const struct {
    const char* name;
    int screen_w, screen_h, left, top, w, h, packed;
    int want_w, want_h, local_colors;
    std::vector<std::string> warnings;
  } cases[] = {
      {"ZeroWidth", 320, 200, 0, 0, 0, 50, 0, 320, 200, 0, {"TGIFSubImage: Image exceeds Logical Screen size"}},
      {"OutsideTheScreen", 100, 100, 200, 200, 4, 4, 0, 4, 4, 0, {}},
      {"LocalTable256", 4, 4, 0, 0, 4, 4, 0x87, 4, 4, 256, {}},
      {"LocalTable2", 4, 4, 0, 0, 4, 4, 0x80, 4, 4, 2, {}},
  };
  for (const auto& c : cases) {
    GifBuilder b;
    b.Header(c.screen_w, c.screen_h, 0x81).ColorTable(4).Descriptor(c.left, c.top, c.w, c.h, c.packed);
    if (c.packed & 0x80) b.ColorTable(2 << (c.packed & 7));
    b.Pixels(giftest::Ramp(c.want_w * c.want_h, 2)).Trailer();
    auto loaded = Load(b.bytes);
    ASSERT_EQ(loaded.error, "") << c.name;
    EXPECT_EQ(loaded.warnings, c.warnings) << c.name;
    const auto& f = loaded.Frame(0);
    EXPECT_EQ(f.BoundValue(3), c.want_w) << c.name;
    EXPECT_EQ(f.BoundValue(4), c.want_h) << c.name;
    EXPECT_EQ(f.BoundValue(1), c.left) << c.name;
    EXPECT_EQ(f.BoundValue(5), 0) << c.name;
    EXPECT_EQ(f.LocalColorMap->EntryCount, c.local_colors) << c.name;
    EXPECT_EQ(f.EffectiveColorMap()->EntryCount, c.local_colors ? c.local_colors : 4) << c.name;
    EXPECT_EQ(Bytes(f.Pixels.get(), f.Pixels.get() + f.PixelBytes), giftest::Ramp(c.want_w * c.want_h, 2)) << c.name;
  }
}

TEST(Frame, SavedAndLoadedAgain) {
  // Interlaced, local table read with the sort flag, reserved bits set,
  // aspect ratio and background kept; a comment alone before the trailer.
  GifBuilder b;
  b.Header(9, 5, 0x81, 2, 77).ColorTable(4).Gce(7, 1, true, 1);
  b.Descriptor(1, 0, 8, 5, 0x80 | 0x40 | 0x20 | 0x18 | 2).ColorTable(8).Pixels(giftest::Ramp(40, 8), 3);
  b.Comment({"tail"}).Trailer();
  auto loaded = Load(b.bytes);
  ASSERT_EQ(loaded.error, "");
  ASSERT_EQ(loaded.FrameCount(), 2);
  const Bytes saved = Saved(*loaded.image);
  auto again = Load(saved);
  ASSERT_EQ(again.error, "");
  ASSERT_EQ(again.FrameCount(), 2);
  const auto& f = again.Frame(0);
  EXPECT_EQ(f.ImageDescriptor.PackedFields, 0x80 | 0x40 | 0x18 | 2);  // sort flag cleared, rest kept
  const auto& first = loaded.Frame(0);
  EXPECT_EQ(Bytes(f.Pixels.get(), f.Pixels.get() + f.PixelBytes),
            Bytes(first.Pixels.get(), first.Pixels.get() + first.PixelBytes));
  EXPECT_EQ(f.ControlExtension->DelayTime(), 7);
  EXPECT_TRUE(again.Frame(1).IsEmptyFrame());
  EXPECT_EQ(again.image->Header->Descriptor.PixelAspectRatio, 77);
  EXPECT_EQ(again.image->Header->Descriptor.BackgroundColorIndex, 2);
  EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 6), (Bytes{'G', 'I', 'F', '8', '9', 'a'}));
  // The extension-only frame is written as its comment alone, then the trailer.
  const Bytes tail = GifBuilder().Comment({"tail"}).Trailer().bytes;
  EXPECT_EQ(Bytes(saved.end() - static_cast<long>(tail.size()), saved.end()), tail);
  EXPECT_EQ(Saved(*again.image), saved);
}

TEST(Frame, PlainFramesAreWrittenAsGif87a) {
  GifBuilder b;
  b.Header(2, 2, 0x81).ColorTable(4).Frame(0, 0, 2, 2, {3, 2, 1, 0}).Trailer();
  auto loaded = Load(b.bytes);
  const Bytes saved = Saved(*loaded.image);
  EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 6), (Bytes{'G', 'I', 'F', '8', '7', 'a'}));
  EXPECT_EQ(Load(saved).Frame(0).Pixels[0], 3);
}

TEST(Frame, ResetKeepsPositionFlagsAndPalette) {
  auto loaded = Load(GifBuilder().Header(4, 4, 0x81).ColorTable(4).Gce(0, 0, true, 1)
                         .Frame(1, 2, 3, 2, {0, 1, 2, 3, 0, 1}, 0x40).Trailer().bytes);
  auto& f = loaded.Frame(0);
  f.ResetFrame();
  EXPECT_TRUE(f.IsEmptyFrame());
  EXPECT_EQ(f.BoundValue(1), 1);
  EXPECT_EQ(f.BoundValue(2), 2);
  EXPECT_EQ(f.BoundValue(3), 0);
  EXPECT_TRUE(f.IsInterlaced());
  EXPECT_FALSE(f.HasTransparency);
  EXPECT_EQ(f.ControlExtension, nullptr);
  EXPECT_EQ(f.ExtensionList->ItemCount(), 0);
  EXPECT_TRUE(f.MaskStale);
}

// Frames of W x H whose data are a clear code, value 1 and the end code: a
// few bytes that announce a whole frame (the rest keeps the fill value).
Bytes TinyFrames(int count, int w, int h, const Bytes& before_each = {}) {
  GifBuilder one;
  one.Raw(before_each).Descriptor(0, 0, w, h).Codes(2, {{4, 3}, {1, 3}, {5, 3}});
  auto b = giftest::Screen(w, h);
  b.bytes.reserve(b.bytes.size() + one.bytes.size() * static_cast<size_t>(count) + 1);
  for (int i = 0; i < count; ++i) b.Raw(one.bytes);
  return b.Trailer().bytes;
}

TEST(Frame, LoadingIsLinearInTheNumberOfFrames) {
  // The pixel budget is a running total: every frame costs the same check,
  // however many came before it.
  auto terms_for = [](int count) {
    const int64_t before = gif::PixelBudgetTerms.load();
    auto loaded = Load(TinyFrames(count, 1, 1));
    EXPECT_EQ(loaded.error, "");
    EXPECT_EQ(loaded.FrameCount(), count);
    return gif::PixelBudgetTerms.load() - before;
  };
  const int64_t small = terms_for(6000), large = terms_for(60000);
  EXPECT_GE(small, 6000);
  EXPECT_LE(large, 11 * small);
}

TEST(Frame, LongFullHdAnimationLoadsEveryFrame) {
  // 270 frames of 1920 x 1080: 560 million pixels in a few kilobytes.
  auto loaded = Load(TinyFrames(270, 1920, 1080));
  ASSERT_EQ(loaded.error, "");
  EXPECT_EQ(loaded.warnings, std::vector<std::string>{});
  ASSERT_EQ(loaded.FrameCount(), 270);
  const auto& last = loaded.Frame(269);
  EXPECT_EQ(last.PixelBytes, 1920 * 1080);
  EXPECT_EQ(last.Pixels[0], 1);
  EXPECT_EQ(last.Pixels[1920 * 1080 - 1], 0);
}

// Sets MaxPicturePixels for one scope.
struct PixelLimit {
  explicit PixelLimit(int64_t limit) { gif::MaxPicturePixels = limit; }
  ~PixelLimit() { gif::MaxPicturePixels = saved; }
  int64_t saved = gif::MaxPicturePixels;
};

TEST(Frame, PixelBudgetStopsBeforeTheFrameThatPassesIt) {
  const std::string kStop = "TGIFImageList: Image is too large: frames beyond ";
  const struct {
    const char* name;
    int64_t limit;
    int frames_in_file, w, h;
    int frames_loaded;
    std::vector<std::string> warnings;
    std::string error;
  } cases[] = {
      {"WithinTheLimit", 128, 2, 8, 8, 2, {}, ""},
      {"SecondFramePassesIt", 100, 3, 8, 8, 1, {kStop + "100 pixels were not loaded"}, ""},
      {"FirstFramePassesIt", 63, 2, 8, 8, 0, {}, "GIFException: Image is too large"},
  };
  for (const auto& c : cases) {
    PixelLimit limit(c.limit);
    // Every frame has a graphic control extension in front of it.
    auto loaded = Load(TinyFrames(c.frames_in_file, c.w, c.h, GifBuilder().Gce(5, 0, false, 0).bytes));
    EXPECT_EQ(loaded.error, c.error) << c.name;
    EXPECT_EQ(loaded.warnings, c.warnings) << c.name;  // no trailer warning either
    ASSERT_EQ(loaded.FrameCount(), c.frames_loaded) << c.name;
    for (int i = 0; i < c.frames_loaded; ++i) {
      EXPECT_EQ(loaded.Frame(i).PixelBytes, c.w * c.h) << c.name;
      EXPECT_EQ(loaded.Frame(i).ExtensionList->ItemCount(), 1) << c.name;
    }
  }
}

TEST(Frame, OneFrameStaysWithinThirtyTwoBits) {
  // 65535 x 65535 is within the default budget of 2^32 pixels, but not
  // within a frame's 32-bit size.
  auto huge = Screen(65535, 65535);
  huge.Descriptor(0, 0, 65535, 65535).Codes(2, {{4, 3}, {5, 3}});
  auto first = Load(GifBuilder(huge).Trailer().bytes);
  EXPECT_EQ(first.error, "GIFException: Image is too large");

  auto later = Screen(65535, 65535);
  later.Frame(0, 0, 2, 2, {0, 1, 2, 3}).Descriptor(0, 0, 65535, 65535).Codes(2, {{4, 3}, {5, 3}});
  auto second = Load(later.Trailer().bytes);
  EXPECT_EQ(second.error, "");
  EXPECT_EQ(second.warnings,
            std::vector<std::string>{"TGIFImageList: Image is too large: a frame of more than 2147483647 pixels and "
                                     "the frames after it were not loaded"});
  EXPECT_EQ(second.FrameCount(), 1);

  // Sizes whose product wraps in 32 bits are refused, not taken as empty.
  for (int side : {46341, 65535}) {
    gif::TGIFSubImage frame(nullptr);
    frame.SetBoundValue(3, static_cast<uint16_t>(side));
    frame.SetBoundValue(4, static_cast<uint16_t>(side));
    EXPECT_THROW(frame.AllocatePixels(), gif::GIFException) << side;
    EXPECT_EQ(frame.PixelBytes, 0);
  }
}

}  // namespace
