// Writing GIFs: our SaveToStream (LZW and RLE) of one frame beside giflib's
// EGifPutLine and cgif encoding the same frame indices with the same colour
// table: the harvesters.gif photo, a large flat logo and a large smooth
// plasma made here. After the benchmarks the time and output-size ratios
// are printed per frame (ours / peer; below 1 is faster or smaller).

#include <benchmark/benchmark.h>
#include <cgif.h>
#include <gif_lib.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "gif/decode/ColorMap.h"
#include "gif/decode/Extensions.h"
#include "gif/decode/Frame.h"
#include "bench/SyntheticPictures.h"
#include "gif/picture/GIFImage.h"

namespace {

// The picture and its first frame's indices and colour table, loaded once.
struct Source {
  std::string Name;
  std::unique_ptr<gif::TGIFImage> Image = std::make_unique<gif::TGIFImage>();
  int Width = 0, Height = 0, Colors = 0;
  std::vector<uint8_t> Indices;
  std::vector<uint8_t> Palette;  // RGB triplets
};

using bench::Logo;
using bench::MakeGif;
using bench::WriteVector;
using bench::Plasma;

Source FromStream(const std::string& name, platform::TMemoryStream& file) {
  Source s;
  s.Name = name;
  s.Image->LoadFromStream(file);
  gif::TGIFSubImage& frame = *s.Image->Frames->FrameAt(0);
  // Only the frame's indices and colour table, as the peers write them.
  frame.ExtensionList->ClearItems();
  s.Width = frame.ImageDescriptor.ImageWidth;
  s.Height = frame.ImageDescriptor.ImageHeight;
  s.Indices.assign(frame.Pixels.get(), frame.Pixels.get() + frame.PixelBytes);
  const gif::TGIFColorMap& map = *frame.EffectiveColorMap();
  s.Colors = 1 << map.BitDepth();
  s.Palette.assign(static_cast<size_t>(s.Colors) * 3, 0);
  std::memcpy(s.Palette.data(), map.ColorEntries.get(), static_cast<size_t>(map.EntryCount) * 3);
  return s;
}

// The corpus photo and two made pictures, loaded once.
const std::vector<Source>& Sources() {
  static std::vector<Source> sources = [] {
    std::vector<Source> out;
    platform::TMemoryStream file;
    file.LoadFromFile(std::string(PELLISTO_SHARED_DIR) + "/corpus/harvesters.gif");
    out.push_back(FromStream("harvesters.gif", file));
    const std::tuple<const char*, int, int, std::vector<uint8_t>> made[] = {
        {"made: logo 2400x1800", 2400, 1800, Logo(2400, 1800)},
        {"made: plasma 1500x1000", 1500, 1000, Plasma(1500, 1000)}};
    for (const auto& [name, w, h, pixels] : made) {
      const std::vector<uint8_t> bytes = MakeGif(w, h, {pixels});
      platform::TMemoryStream stream;
      stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
      stream.SetPosition(0);
      out.push_back(FromStream(name, stream));
    }
    return out;
  }();
  return sources;
}

int g_source = 0;  // the source that the savers below write
const Source& Current() { return Sources()[static_cast<size_t>(g_source)]; }

size_t SaveOurs(uint8_t encoderKind) {
  const Source& s = Current();
  s.Image->EncoderKind = encoderKind;
  platform::TMemoryStream out;
  s.Image->SaveToStream(out);
  return static_cast<size_t>(out.Size());
}

size_t SaveOursLZW() { return SaveOurs(0); }
size_t SaveOursRLE() { return SaveOurs(1); }


size_t SaveGiflib() {
  const Source& s = Current();
  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* file = EGifOpen(&out, &WriteVector, &error);
  if (file == nullptr) std::abort();
  ColorMapObject* map = GifMakeMapObject(s.Colors, reinterpret_cast<const GifColorType*>(s.Palette.data()));
  bool ok = EGifPutScreenDesc(file, s.Width, s.Height, 8, 0, map) == GIF_OK &&
            EGifPutImageDesc(file, 0, 0, s.Width, s.Height, false, nullptr) == GIF_OK;
  for (int y = 0; ok && y < s.Height; ++y)
    ok = EGifPutLine(file, const_cast<GifPixelType*>(s.Indices.data()) + static_cast<size_t>(y) * s.Width,
                     s.Width) == GIF_OK;
  if (EGifCloseFile(file, &error) != GIF_OK || !ok) std::abort();
  GifFreeMapObject(map);
  return out.size();
}

int WriteCgif(void* context, const uint8_t* data, const size_t size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  out->insert(out->end(), data, data + size);
  return 0;
}

size_t SaveCgif() {
  const Source& s = Current();
  std::vector<uint8_t> out;
  CGIF_Config config{};
  config.pGlobalPalette = const_cast<uint8_t*>(s.Palette.data());
  config.width = static_cast<uint16_t>(s.Width);
  config.height = static_cast<uint16_t>(s.Height);
  config.numGlobalPaletteEntries = static_cast<uint16_t>(s.Colors);
  config.pWriteFn = &WriteCgif;
  config.pContext = &out;
  CGIF* gif = cgif_newgif(&config);
  if (gif == nullptr) std::abort();
  CGIF_FrameConfig frame{};
  frame.pImageData = const_cast<uint8_t*>(s.Indices.data());
  if (cgif_addframe(gif, &frame) != 0 || cgif_close(gif) != 0) std::abort();
  return out.size();
}

template <size_t (*Save)()>
void BM_Save(benchmark::State& state) {
  g_source = static_cast<int>(state.range(0));
  size_t size = 0;
  for (auto _ : state) benchmark::DoNotOptimize(size = Save());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Current().Indices.size()));
  state.counters["bytes"] = static_cast<double>(size);
  state.SetLabel(Current().Name);
}

BENCHMARK(BM_Save<SaveOursLZW>)->Name("OursLZW")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save<SaveOursRLE>)->Name("OursRLE")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save<SaveGiflib>)->Name("GiflibEGifPutLine")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save<SaveCgif>)->Name("Cgif")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// Best of several rounds of this thread's CPU time, so that other work on a
// shared machine does not count against either side.
double BestSeconds(size_t (*save)(), size_t& size) {
  double best = 1e9;
  for (int round = 0; round < 15; ++round) {
    const double start = ThreadSeconds();
    size = save();
    best = std::min(best, ThreadSeconds() - start);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  // --repeat=SAVER:SOURCE:ROUNDS only runs one saver (lzw, rle, giflib or
  // cgif) on one source, for counting cycles and instructions under perf or
  // callgrind (ROUNDS 0 gives the cost of the setup alone).
  if (argc == 2 && std::strncmp(argv[1], "--repeat=", 9) == 0) {
    char saver[16] = {};
    int rounds = 0;
    if (std::sscanf(argv[1] + 9, "%15[a-z]:%d:%d", saver, &g_source, &rounds) != 3 || g_source < 0 ||
        g_source >= static_cast<int>(Sources().size()))
      return 1;
    const std::string name = saver;
    size_t (*save)() = name == "lzw" ? SaveOursLZW : name == "rle" ? SaveOursRLE
                     : name == "giflib" ? SaveGiflib : name == "cgif" ? SaveCgif : nullptr;
    if (save == nullptr) return 1;
    size_t size = 0;
    for (int i = 0; i < rounds; ++i) size += save();
    std::printf("%zu\n", size);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("best thread CPU time of 15 rounds; ratios ours / peer (time, size)\n");
  double worst = 0;
  for (g_source = 0; g_source < static_cast<int>(Sources().size()); ++g_source) {
    size_t lzwSize = 0, rleSize = 0, giflibSize = 0, cgifSize = 0;
    const double lzw = BestSeconds(SaveOursLZW, lzwSize), rle = BestSeconds(SaveOursRLE, rleSize);
    const double giflib = BestSeconds(SaveGiflib, giflibSize), cgif = BestSeconds(SaveCgif, cgifSize);
    worst = std::max(worst, lzw / cgif);
    std::printf("%s frame, %d x %d, %d colours\n", Current().Name.c_str(), Current().Width, Current().Height,
                Current().Colors);
    std::printf("  ours LZW  %8.3f ms %9zu bytes\n", lzw * 1e3, lzwSize);
    std::printf("  ours RLE  %8.3f ms %9zu bytes\n", rle * 1e3, rleSize);
    std::printf("  giflib    %8.3f ms %9zu bytes\n", giflib * 1e3, giflibSize);
    std::printf("  cgif      %8.3f ms %9zu bytes\n", cgif * 1e3, cgifSize);
    std::printf("  LZW / giflib: time %.2f  size %.3f\n", lzw / giflib, double(lzwSize) / giflibSize);
    std::printf("  LZW / cgif:   time %.2f  size %.3f\n", lzw / cgif, double(lzwSize) / cgifSize);
    std::printf("  RLE / giflib: time %.2f  size %.3f\n", rle / giflib, double(rleSize) / giflibSize);
  }
  std::printf("worst LZW / cgif time: %.2f\n", worst);
  return 0;
}
