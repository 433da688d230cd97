// pellisto-gif convert as a user runs it: every reduction method, options,
// errors; GIFs frame by frame with their timing, places, loop count and
// transparency, icons with theirs, colour tables no larger than needed. The
// results are read back with giflib.

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <vector>
#include <string>

namespace {

const std::string kCorpus = std::string(PELLISTO_SHARED_DIR) + "/corpus/";

struct ToolResult {
  int code;
  std::string err;
};

// Files apart per test: ctest runs the tests of this file at the same time.
std::string TempFile(const std::string& suffix) {
  return testing::TempDir() + "/convert-" + testing::UnitTest::GetInstance()->current_test_info()->name() + suffix;
}

ToolResult Convert(const std::string& args) {
  const std::string err = TempFile(".err");
  const int status = std::system((std::string(PELLISTO_GIF_TOOL) + " convert " + args + " 2>" + err).c_str());
  std::ifstream in(err);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(std::istreambuf_iterator<char>(in), {})};
}

// Frames, width and height as giflib reads them; -1 frames when it cannot.
struct Shape {
  int frames = -1, width = 0, height = 0, colors = 0;
};
Shape ReadBack(const std::string& path) {
  Shape s;
  int error = 0;
  GifFileType* f = DGifOpenFileName(path.c_str(), &error);
  if (!f) return s;
  if (DGifSlurp(f) == GIF_OK) {
    s = {f->ImageCount, f->SavedImages[0].ImageDesc.Width, f->SavedImages[0].ImageDesc.Height,
         f->SavedImages[0].ImageDesc.ColorMap ? f->SavedImages[0].ImageDesc.ColorMap->ColorCount : 0};
  }
  DGifCloseFile(f, &error);
  return s;
}

TEST(ConvertTool, EveryMethodGivesAGif) {
  // Tables hold the colours used, rounded up to a power of two.
  const struct {
    std::string in, options;
    int width, height, colors, frames = 1;
  } cases[] = {
      {"hat.bmp", "", 90, 112, 256},  // quality by default
      {"hat.bmp", "--reduce quality --bits 3 --dither none", 90, 112, 8},
      {"hat.bmp", "--reduce web216", 90, 112, 64},
      {"hat.bmp", "--reduce system20", 90, 112, 16},
      {"hat.bmp", "--reduce halftone --dither fs", 90, 112, 128},
      {"hat.bmp", "--reduce gray4", 90, 112, 4},
      {"hat.bmp", "--reduce bw --dither fs", 90, 112, 2},
      {"hat.bmp", "--reduce gray256", 90, 112, 256},
      {"hat.bmp", "--reduce optimized --bits 4 --dither fs", 90, 112, 16},
      {"hat.bmp", "--reduce optimized-system", 90, 112, 256},
      {"bricks-color.bmp", "--dither none --reduce optimized", 160, 120, 256},
      // A GIF frame by frame (the first frame's shape here).
      {"animated-red-blue.gif", "--reduce optimized --bits 2", 64, 48, 4, 4},
      {"animated-red-blue.gif", "", 64, 48, 256, 4},
      {"pjw-thumbnail.gif", "", 32, 32, 2},
      {"hippopotamus.regular.ico", "--reduce gray4", 36, 28, 4},
  };
  for (const auto& c : cases) {
    const std::string out = TempFile(".gif");
    std::remove(out.c_str());
    const ToolResult r = Convert(kCorpus + c.in + " " + out + " " + c.options);
    ASSERT_EQ(r.code, 0) << c.in << " " << c.options << ": " << r.err;
    const Shape s = ReadBack(out);
    EXPECT_EQ(s.frames, c.frames) << c.in << " " << c.options;
    EXPECT_EQ(s.width, c.width) << c.options;
    EXPECT_EQ(s.height, c.height) << c.options;
    EXPECT_EQ(s.colors, c.colors) << c.options;
  }
}

// Every frame of a GIF as giflib reads it.
struct GifFrame {
  int left = 0, top = 0, width = 0, height = 0, delay = -1, disposal = -1, transparent = -1, tableSize = 0;
  std::vector<uint8_t> indices;
  std::vector<GifColorType> colors;
};
struct GifFile {
  bool ok = false;
  int width = 0, height = 0, loop = -1;  // loop: -1 without a NETSCAPE2.0 block
  std::vector<GifFrame> frames;
};
GifFile ReadGif(const std::string& path) {
  GifFile g;
  int error = 0;
  GifFileType* f = DGifOpenFileName(path.c_str(), &error);
  if (!f) return g;
  if (DGifSlurp(f) == GIF_OK) {
    g.ok = true;
    g.width = f->SWidth, g.height = f->SHeight;
    for (int i = 0; i < f->ImageCount; ++i) {
      const SavedImage& img = f->SavedImages[i];
      GifFrame fr;
      fr.left = img.ImageDesc.Left, fr.top = img.ImageDesc.Top;
      fr.width = img.ImageDesc.Width, fr.height = img.ImageDesc.Height;
      GraphicsControlBlock gcb;
      if (DGifSavedExtensionToGCB(f, i, &gcb) == GIF_OK) {
        fr.delay = gcb.DelayTime, fr.disposal = gcb.DisposalMode, fr.transparent = gcb.TransparentColor;
      }
      const ColorMapObject* map = img.ImageDesc.ColorMap ? img.ImageDesc.ColorMap : f->SColorMap;
      if (map) fr.colors.assign(map->Colors, map->Colors + map->ColorCount), fr.tableSize = map->ColorCount;
      fr.indices.assign(img.RasterBits, img.RasterBits + fr.width * fr.height);
      for (int e = 0; e < img.ExtensionBlockCount; ++e) {
        const ExtensionBlock& b = img.ExtensionBlocks[e];
        if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
            std::string(reinterpret_cast<const char*>(b.Bytes), 11) == "NETSCAPE2.0" &&
            e + 1 < img.ExtensionBlockCount && img.ExtensionBlocks[e + 1].ByteCount >= 3)
          g.loop = img.ExtensionBlocks[e + 1].Bytes[1] | (img.ExtensionBlocks[e + 1].Bytes[2] << 8);
      }
      g.frames.push_back(std::move(fr));
    }
  }
  DGifCloseFile(f, &error);
  return g;
}

TEST(ConvertTool, GifsKeepFramesTimingTransparencyAndColours) {
  // The default method and a named one: each frame keeps its place, size,
  // delay and disposal, the loop count stays, transparent pixels stay
  // transparent and (for the quality method, as the frames hold no more
  // than 256 colours) every other pixel keeps its colour exactly.
  for (const char* file : {"animated-red-blue.gif", "muybridge.gif", "hippopotamus.masked-with-muybridge.gif",
                           "pjw-thumbnail.gif"}) {
    for (const std::string options : {"", "--reduce web216"}) {
      SCOPED_TRACE(testing::Message() << file << " " << options);
      const std::string out = TempFile(".gif");
      std::remove(out.c_str());
      const ToolResult r = Convert(kCorpus + file + " " + out + " " + options);
      ASSERT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(r.err, "");
      const GifFile a = ReadGif(kCorpus + file), b = ReadGif(out);
      ASSERT_TRUE(a.ok);
      ASSERT_TRUE(b.ok);
      EXPECT_EQ(b.width, a.width);
      EXPECT_EQ(b.height, a.height);
      EXPECT_EQ(b.loop, a.loop);
      ASSERT_EQ(b.frames.size(), a.frames.size());
      for (size_t i = 0; i < a.frames.size(); ++i) {
        const GifFrame &fa = a.frames[i], &fb = b.frames[i];
        EXPECT_EQ(fb.left, fa.left) << i;
        EXPECT_EQ(fb.top, fa.top) << i;
        ASSERT_EQ(fb.width, fa.width) << i;
        ASSERT_EQ(fb.height, fa.height) << i;
        EXPECT_EQ(fb.delay, fa.delay) << i;
        EXPECT_EQ(fb.disposal, fa.disposal) << i;
        EXPECT_EQ(fb.transparent >= 0, fa.transparent >= 0) << i;
        std::set<int> used;
        for (size_t p = 0; p < fa.indices.size(); ++p) {
          used.insert(fb.indices[p]);
          const bool clearA = fa.indices[p] == fa.transparent, clearB = fb.indices[p] == fb.transparent;
          ASSERT_EQ(clearB, clearA) << "frame " << i << " pixel " << p;
          if (clearA || !options.empty()) continue;
          const GifColorType &ca = fa.colors[fa.indices[p]], &cb = fb.colors[fb.indices[p]];
          ASSERT_TRUE(ca.Red == cb.Red && ca.Green == cb.Green && ca.Blue == cb.Blue)
              << "frame " << i << " pixel " << p;
        }
        // The smallest table that holds the colours used.
        int size = 2;
        while (size < static_cast<int>(used.size())) size *= 2;
        EXPECT_EQ(fb.tableSize, size) << i;
      }
    }
  }
  // Two colours stay a small file.
  const std::string out = TempFile(".gif");
  ASSERT_EQ(Convert(kCorpus + "pjw-thumbnail.gif " + out).code, 0);
  std::ifstream in(out, std::ios::binary | std::ios::ate);
  EXPECT_LT(static_cast<long>(in.tellg()), 300);
}

TEST(ConvertTool, IconTransparencyIsKept) {
  // An icon with a transparent surround, written by ImageMagick.
  const std::string ico = TempFile(".ico"), out = TempFile(".gif");
  const std::string make = "/usr/bin/convert -size 24x20 xc:none -fill '#c03020' -draw 'circle 12,10 12,3' "
                           "-fill '#2040c0' -draw 'rectangle 2,2 6,6' '" + ico + "' 2>/dev/null";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "ImageMagick cannot write the icon";
  for (const std::string options : {"", "--reduce optimized --dither fs", "--reduce gray256"}) {
    SCOPED_TRACE(options);
    const ToolResult r = Convert(ico + " " + out + " " + options);
    ASSERT_EQ(r.code, 0) << r.err;
    const GifFile g = ReadGif(out);
    ASSERT_TRUE(g.ok);
    ASSERT_EQ(g.frames.size(), 1u);
    const GifFrame& f = g.frames[0];
    ASSERT_GE(f.transparent, 0);
    // Corners are transparent, the circle's centre and the square are not.
    auto at = [&](int x, int y) { return f.indices[static_cast<size_t>(y) * f.width + x]; };
    EXPECT_EQ(at(0, 0), f.transparent);
    EXPECT_EQ(at(23, 19), f.transparent);
    EXPECT_NE(at(12, 10), f.transparent);
    EXPECT_NE(at(4, 4), f.transparent);
    if (options.empty()) {
      const GifColorType& c = f.colors[at(12, 10)];
      EXPECT_EQ(c.Red, 0xc0);
      EXPECT_EQ(c.Green, 0x30);
      EXPECT_EQ(c.Blue, 0x20);
    }
  }
}

TEST(ConvertTool, Errors) {
  const std::string out = TempFile(".gif");
  const struct {
    std::string args;
    int code;
    std::string err;
  } cases[] = {
      {kCorpus + "hat.bmp", 2, "pellisto-gif: convert needs IN and OUT.gif"},
      {kCorpus + "hat.bmp " + out + " --reduce sepia", 2, "unknown reduction method 'sepia'"},
      {kCorpus + "hat.bmp " + out + " --bits 9", 2, "--bits takes 1 to 8"},
      {kCorpus + "hat.bmp " + out + " --dither ordered", 2, "--dither takes none or fs"},
      {kCorpus + "hat.bmp " + out + " --bits", 2, "--bits needs a value"},
      {kCorpus + "hat.bmp " + out + " --fast", 2, "unknown option '--fast'"},
      {kCorpus + "missing.bmp " + out, 1, "pellisto-gif: Cannot open file"},
      {kCorpus + "README.md " + out, 1, "pellisto-gif: Unknown picture file extension (.md)"},
      // Colour by colour, a photo overflows a GIF colour table.
      {kCorpus + "hat.bmp " + out + " --reduce none", 1, "pellisto-gif: Color table overflow"},
  };
  for (const auto& c : cases) {
    const ToolResult r = Convert(c.args);
    EXPECT_EQ(r.code, c.code) << c.args;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args << ": " << r.err;
  }
}

}  // namespace
