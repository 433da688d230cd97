// Loading a GIF and composing every frame to 32-bit pixels: our picture
// played once by its painter (in this thread, delays skipped) beside Wuffs
// and the stb_image GIF reader doing the same, in the same run. Real files
// from the corpus and pictures made here (giflib writes them): a plasma, a
// small animation of whole frames, and an animation of partial frames with
// transparency and both restoring disposals.
//
// After the benchmarks a table gives, per file, the thread CPU time (median
// of 15 rounds in which ours and Wuffs take turns) of our load alone, our
// load plus composition, their difference (our composition) and the peers'
// whole decode plus composition, with the ratios to Wuffs. Options of our
// own, before the benchmark's:
//   --table-only          skip the benchmark library's runs
//   --file=PATH           add a GIF of your own to the set (repeatable), named
//                         by its file name
//   --profile=FILE[,SEC]  only compose FILE (a name from the table) for SEC
//                         seconds, for a profiler

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "bench/WuffsPeer.h"
#include "gif/picture/GIFImage.h"
#include "platform/graphics/Bitmap.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Streams.h"

#include <gif_lib.h>

#define STBI_ONLY_GIF
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace {

using Bytes = std::vector<uint8_t>;

// --- pictures made here -------------------------------------------------

struct TFrameSpec {
  int left, top, width, height;
  int delay;
  int disposal;     // 0 to 3
  int transparent;  // -1: none
  Bytes pixels;
};

int WriteToVector(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

Bytes WriteGif(int W, int H, const std::vector<GifColorType>& Colors, const std::vector<TFrameSpec>& Frames,
               bool Loop) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, WriteToVector, &error);
  if (gif == nullptr) std::abort();
  EGifSetGifVersion(gif, true);
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(Colors.size()), Colors.data());
  if (EGifPutScreenDesc(gif, W, H, 8, 0, map) != GIF_OK) std::abort();
  if (Loop) {
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
    const uint8_t loop[3] = {1, 0, 0};
    EGifPutExtensionBlock(gif, 3, loop);
    EGifPutExtensionTrailer(gif);
  }
  for (const TFrameSpec& f : Frames) {
    const uint8_t gce[4] = {static_cast<uint8_t>((f.disposal << 2) | (f.transparent >= 0 ? 1 : 0)),
                            static_cast<uint8_t>(f.delay & 0xFF), static_cast<uint8_t>(f.delay >> 8),
                            static_cast<uint8_t>(std::max(f.transparent, 0))};
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce);
    if (EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, false, nullptr) != GIF_OK) std::abort();
    Bytes row;
    for (int y = 0; y < f.height; ++y) {
      row.assign(f.pixels.begin() + static_cast<long>(y) * f.width,
                 f.pixels.begin() + static_cast<long>(y + 1) * f.width);
      if (EGifPutLine(gif, row.data(), f.width) != GIF_OK) std::abort();
    }
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

std::vector<GifColorType> Rainbow() {
  std::vector<GifColorType> colors(256);
  for (int i = 0; i < 256; ++i) {
    const double t = i / 256.0 * 2 * M_PI;
    colors[static_cast<size_t>(i)] = {static_cast<GifByteType>(127.5 + 127.5 * std::sin(t)),
                                      static_cast<GifByteType>(127.5 + 127.5 * std::sin(t + 2.1)),
                                      static_cast<GifByteType>(127.5 + 127.5 * std::sin(t + 4.2))};
  }
  return colors;
}

// Smooth colour bands, as a photo's gradients compress.
Bytes Plasma(int W, int H, double Phase, int Levels = 256) {
  Bytes pixels(static_cast<size_t>(W) * static_cast<size_t>(H));
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const double v = std::sin(x / 37.0 + Phase) + std::sin(y / 23.0 - Phase) + std::sin((x + y) / 51.0) +
                       std::sin(std::hypot(x - W / 2.0, y - H / 2.0) / 29.0 + 2 * Phase);
      pixels[static_cast<size_t>(y) * static_cast<size_t>(W) + static_cast<size_t>(x)] =
          static_cast<uint8_t>(static_cast<int>((v + 4) / 8 * Levels) % Levels);
    }
  return pixels;
}

Bytes MakePlasma() { return WriteGif(1500, 1000, Rainbow(), {{0, 0, 1500, 1000, 0, 0, -1, Plasma(1500, 1000, 0)}}, false); }

Bytes MakeSmallAnimation() {
  std::vector<TFrameSpec> frames;
  for (int i = 0; i < 4; ++i) frames.push_back({0, 0, 200, 150, 10, 1, -1, Plasma(200, 150, i * 0.7)});
  return WriteGif(200, 150, Rainbow(), frames, true);
}

// A full first frame, then sprites of 120 x 90 moving over it: a third of
// each sprite transparent (a disc cut out of it), disposals cycling through
// none, restore to background and restore to previous.
Bytes MakeSprites() {
  constexpr int W = 400, H = 300, SW = 120, SH = 90, kKey = 255;
  std::vector<TFrameSpec> frames;
  frames.push_back({0, 0, W, H, 8, 1, -1, Plasma(W, H, 0, 255)});
  for (int i = 1; i < 24; ++i) {
    Bytes sprite = Plasma(SW, SH, i * 0.4, 255);
    for (int y = 0; y < SH; ++y)
      for (int x = 0; x < SW; ++x)
        if (std::hypot(x - SW / 2.0, y - SH / 2.0) < 38 || (x + y + i) % 7 == 0)
          sprite[static_cast<size_t>(y * SW + x)] = kKey;
    const int left = (i * 53) % (W - SW), top = (i * 37) % (H - SH);
    frames.push_back({left, top, SW, SH, 8, i % 3 + 1, kKey, sprite});
  }
  return WriteGif(W, H, Rainbow(), frames, true);
}

struct TInput {
  std::string name;
  Bytes bytes;
  bool stbSafe = true;
};

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(2);
  }
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes ReadCorpus(const std::string& name) { return ReadFile(std::string(PELLISTO_SHARED_DIR) + "/corpus/" + name); }

std::vector<std::string>& ExtraFiles() {
  static std::vector<std::string> files;
  return files;
}

std::vector<TInput>& Inputs() {
  static std::vector<TInput> inputs = [] {
    std::vector<TInput> v;
    for (const std::string& path : ExtraFiles()) v.push_back({path.substr(path.find_last_of('/') + 1), ReadFile(path)});
    for (const char* name : {"harvesters.gif", "gifplayer-muybridge.gif", "hibiscus.regular.gif"})
      v.push_back({name, ReadCorpus(name)});
    v.push_back({"plasma 1500x1000", MakePlasma()});
    v.push_back({"4 frames 200x150", MakeSmallAnimation()});
    v.push_back({"24 sprites 400x300", MakeSprites()});
    return v;
  }();
  return inputs;
}

// --- the contenders ------------------------------------------------------

// Time jumps over every delay.
class TInstantClock : public platform::TClock {
public:
  uint32_t Milliseconds() override { return now_; }
  void Sleep(uint32_t ms) override { now_ += ms; }
  bool ElapseWait(uint32_t ms) override {
    now_ += ms;
    return true;
  }

private:
  uint32_t now_ = 0;
};

void LoadInto(gif::TGIFImage& image, const Bytes& bytes) {
  platform::TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  stream.SetPosition(0);
  image.LoadFromStream(stream);
}

int LoadOurs(const Bytes& bytes) {
  gif::TGIFImage image;
  LoadInto(image, bytes);
  return image.Frames->ItemCount();
}

// Returns the frames composed.
int ComposeOurs(const Bytes& bytes) {
  gif::TGIFImage image;
  LoadInto(image, bytes);
  image.DrawFlags = gif::DrawTransparent | gif::DrawAnimated;  // one pass, in this thread
  const int32_t w = image.GetWidth(), h = image.GetHeight();
  platform::TBitmap screen;
  screen.SetPixelFormat(platform::TPixelFormat::pf32bit);
  screen.SetSize(w, h);
  int frames = 0;
  image.FrameHandler = [&](platform::TObject*) { ++frames; };
  TInstantClock clock;
  platform::SetClock(&clock);
  image.Draw(screen.Canvas(), platform::TRect{0, 0, w, h});
  platform::SetClock(nullptr);
  if (frames == 0) frames = 1;  // a still picture is drawn without a painter
  benchmark::DoNotOptimize(screen.ScanLine(0));
  return frames;
}

int ComposeWuffs(const Bytes& bytes) {
  uint32_t sum = 0;
  const int frames = WuffsCompose(bytes.data(), bytes.size(), &sum);
  if (frames < 0) std::abort();
  benchmark::DoNotOptimize(sum);
  return frames;
}

int ComposeStb(const Bytes& bytes) {
  int* delays = nullptr;
  int w = 0, h = 0, frames = 0, channels = 0;
  stbi_uc* pixels = stbi_load_gif_from_memory(bytes.data(), static_cast<int>(bytes.size()), &delays, &w, &h,
                                              &frames, &channels, 4);
  if (pixels == nullptr) std::abort();
  benchmark::DoNotOptimize(pixels[0]);
  stbi_image_free(pixels);
  STBI_FREE(delays);
  return frames;
}

// stb_image is tried in a child process first: on some inputs it crashes.
void CheckStb() {
  for (TInput& input : Inputs()) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      ComposeStb(input.bytes);
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    input.stbSafe = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
}

using TContender = int (*)(const Bytes&);

template <TContender F>
void BM_Compose(benchmark::State& state) {
  const TInput& input = Inputs()[static_cast<size_t>(state.range(0))];
  if (F == ComposeStb && !input.stbSafe) {
    state.SkipWithError("stb_image crashes on this file");
    return;
  }
  int frames = 0;
  for (auto _ : state) frames = F(input.bytes);
  state.counters["frames"] = frames;
  state.SetLabel(input.name);
}

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Our load, our load plus composition and Wuffs take turns, one run each a
// round, so that a slow spell of the machine falls on all of them alike
// rather than on one contender's runs. stb_image has rounds of its own
// afterwards: it holds every frame of an animation at once (hundreds of
// megabytes for a long one), which leaves whichever run follows it with
// cold caches.
constexpr int kRounds = 15;

struct TTimes {
  std::vector<double> load, whole, wuffs, stb;
};

double Median(std::vector<double> times) {
  std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2), times.end());
  return times[times.size() / 2];
}

double TimeOnce(TContender f, const Bytes& bytes) {
  const double start = ThreadSeconds();
  f(bytes);
  return ThreadSeconds() - start;
}

TTimes TimeInTurns(const TInput& input) {
  for (TContender f : {LoadOurs, ComposeOurs, ComposeWuffs}) f(input.bytes);  // warm-up
  TTimes t;
  for (int round = 0; round < kRounds; ++round) {
    t.load.push_back(TimeOnce(LoadOurs, input.bytes));
    t.whole.push_back(TimeOnce(ComposeOurs, input.bytes));
    t.wuffs.push_back(TimeOnce(ComposeWuffs, input.bytes));
  }
  if (!input.stbSafe) return t;
  ComposeStb(input.bytes);  // its own warm-up, after the turns
  for (int round = 0; round < kRounds; ++round) t.stb.push_back(TimeOnce(ComposeStb, input.bytes));
  return t;
}

void PrintTable() {
  std::printf("\nThread CPU time, median of %d rounds, ours and Wuffs in turns (ms). Composition = load+compose - load.\n",
              kRounds);
  std::printf("%-24s %7s %9s %9s %8s %8s %8s %8s %8s\n", "file", "load", "load+comp", "our comp", "wuffs",
              "stb", "total/w", "comp/w", "total/stb");
  for (const TInput& input : Inputs()) {
    const TTimes t = TimeInTurns(input);
    const double load = Median(t.load);
    const double whole = Median(t.whole);
    const double wuffs = Median(t.wuffs);
    const double compose = std::max(0.0, whole - load);
    char stbText[16] = "crashes", stbRatio[16] = "-";
    if (!t.stb.empty()) {
      const double stb = Median(t.stb);
      std::snprintf(stbText, sizeof stbText, "%.3f", stb * 1e3);
      std::snprintf(stbRatio, sizeof stbRatio, "%.2f", whole / stb);
    }
    std::printf("%-24s %7.3f %9.3f %9.3f %8.3f %8s %8.2f %8.2f %8s\n", input.name.c_str(), load * 1e3, whole * 1e3,
                compose * 1e3, wuffs * 1e3, stbText, whole / wuffs, compose / wuffs, stbRatio);
  }
}

void Profile(const std::string& option) {
  const size_t comma = option.find(',');
  const std::string name = option.substr(0, comma);
  const double seconds = comma == std::string::npos ? 5 : std::atof(option.c_str() + comma + 1);
  for (const TInput& input : Inputs()) {
    if (input.name != name) continue;
    const double end = ThreadSeconds() + seconds;
    int runs = 0;
    while (ThreadSeconds() < end) {
      ComposeOurs(input.bytes);
      ++runs;
    }
    std::printf("%s composed %d times\n", name.c_str(), runs);
    return;
  }
  std::fprintf(stderr, "no input named '%s'\n", name.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  bool tableOnly = false;
  std::vector<char*> rest;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--file=", 7) == 0) ExtraFiles().push_back(argv[i] + 7);
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--file=", 7) == 0) continue;
    if (std::strcmp(argv[i], "--table-only") == 0) {
      tableOnly = true;
    } else if (std::strncmp(argv[i], "--profile=", 10) == 0) {
      Profile(argv[i] + 10);
      return 0;
    } else {
      rest.push_back(argv[i]);
    }
  }
  CheckStb();
  if (!tableOnly) {
    const int count = static_cast<int>(Inputs().size());
    benchmark::RegisterBenchmark("BM_Ours", BM_Compose<ComposeOurs>)->DenseRange(0, count - 1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_OursLoadOnly", BM_Compose<LoadOurs>)->DenseRange(0, count - 1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Wuffs", BM_Compose<ComposeWuffs>)->DenseRange(0, count - 1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Stb", BM_Compose<ComposeStb>)->DenseRange(0, count - 1)->Unit(benchmark::kMillisecond);
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    if (benchmark::ReportUnrecognizedArguments(n, rest.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  PrintTable();
  return 0;
}
