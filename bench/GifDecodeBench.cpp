// Loading GIFs from memory: our LoadFromStream beside giflib's DGifSlurp and
// Wuffs decoding every frame of the same bytes into an indexed buffer, in the
// same run. The files are the corpus's GIFs plus pictures made here with
// giflib (a large smooth photo-like plasma, a large flat logo, a tiny icon
// and a small animation). After the benchmarks the median thread CPU time of
// each reader is printed per file with the ratios ours / peer (below 1 is
// faster). For a single-frame file the Wuffs ratio compares the LZW decoding
// of that frame.

#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/SyntheticPictures.h"
#include "gif/picture/GIFImage.h"

#include "wuffs-v0.4.c"  // declarations only; the peer is built as its own C object

namespace {

struct File {
  std::string Name;
  std::vector<uint8_t> Bytes;
};

using bench::Logo;
using bench::MakeGif;
using bench::Plasma;

const std::vector<File>& Files() {
  static std::vector<File> files = [] {
    std::vector<File> out;
    const std::string dir = std::string(PELLISTO_SHARED_DIR) + "/corpus/";
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        // The truncated file is left out: giflib refuses it.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".gif") == 0 && name.find("truncated") == std::string::npos)
          names.push_back(name);
      }
      closedir(d);
    }
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
      std::ifstream in(dir + name, std::ios::binary);
      out.push_back({name, std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})});
    }
    out.push_back({"made: plasma 1500x1000", MakeGif(1500, 1000, {Plasma(1500, 1000, 0)})});
    out.push_back({"made: logo 2400x1800", MakeGif(2400, 1800, {Logo(2400, 1800)})});
    out.push_back({"made: icon 16x16", MakeGif(16, 16, {Plasma(16, 16, 0)})});
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 40; ++i) frames.push_back(Plasma(120, 90, i * 5));
    out.push_back({"made: 40 frames 120x90", MakeGif(120, 90, frames)});
    return out;
  }();
  return files;
}

// The bytes in a memory stream, made once per file: the peers read the
// same bytes straight from memory too.
platform::TMemoryStream& StreamOf(const std::vector<uint8_t>& bytes) {
  static std::vector<std::pair<const std::vector<uint8_t>*, std::unique_ptr<platform::TMemoryStream>>> streams;
  for (auto& [b, s] : streams)
    if (b == &bytes) return *s;
  auto stream = std::make_unique<platform::TMemoryStream>();
  stream->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  streams.emplace_back(&bytes, std::move(stream));
  return *streams.back().second;
}

void LoadOurs(const std::vector<uint8_t>& bytes) {
  platform::TMemoryStream& stream = StreamOf(bytes);
  stream.SetPosition(0);
  gif::TGIFImage image;
  image.LoadFromStream(stream);
  benchmark::DoNotOptimize(image.Frames->ItemCount());
}

struct Reader {
  const std::vector<uint8_t>* bytes;
  size_t position;
};

int ReadMemory(GifFileType* file, GifByteType* out, int size) {
  auto* r = static_cast<Reader*>(file->UserData);
  const size_t n = std::min(static_cast<size_t>(size), r->bytes->size() - r->position);
  std::memcpy(out, r->bytes->data() + r->position, n);
  r->position += n;
  return static_cast<int>(n);
}

void LoadGiflib(const std::vector<uint8_t>& bytes) {
  Reader reader{&bytes, 0};
  int error = 0;
  GifFileType* file = DGifOpen(&reader, &ReadMemory, &error);
  if (file == nullptr || DGifSlurp(file) != GIF_OK) std::abort();
  benchmark::DoNotOptimize(file->ImageCount);
  DGifCloseFile(file, &error);
}

// Every frame into one indexed buffer of the screen's size, as Wuffs does
// when given one; its own palette plane comes first.
void LoadWuffs(const std::vector<uint8_t>& bytes) {
  static std::vector<uint8_t> decoder_memory(sizeof__wuffs_gif__decoder());
  auto* decoder = reinterpret_cast<wuffs_gif__decoder*>(decoder_memory.data());
  if (wuffs_gif__decoder__initialize(decoder, decoder_memory.size(), WUFFS_VERSION,
                                     WUFFS_INITIALIZE__DEFAULT_OPTIONS).repr != nullptr)
    std::abort();
  wuffs_base__io_buffer src =
      wuffs_base__ptr_u8__reader(const_cast<uint8_t*>(bytes.data()), bytes.size(), true);
  wuffs_base__image_config config{};
  if (wuffs_gif__decoder__decode_image_config(decoder, &config, &src).repr != nullptr) std::abort();
  const uint32_t w = wuffs_base__pixel_config__width(&config.pixcfg);
  const uint32_t h = wuffs_base__pixel_config__height(&config.pixcfg);
  wuffs_base__pixel_config__set(&config.pixcfg, WUFFS_BASE__PIXEL_FORMAT__INDEXED__BGRA_BINARY,
                                WUFFS_BASE__PIXEL_SUBSAMPLING__NONE, w, h);
  std::vector<uint8_t> memory(1024 + static_cast<size_t>(w) * h + 1024);
  wuffs_base__pixel_buffer buffer;
  if (wuffs_base__pixel_buffer__set_from_slice(&buffer, &config.pixcfg,
                                               wuffs_base__make_slice_u8(memory.data(), memory.size()))
          .repr != nullptr)
    std::abort();
  std::vector<uint8_t> work(wuffs_gif__decoder__workbuf_len(decoder).max_incl);
  int frames = 0;
  for (;;) {
    wuffs_base__frame_config frame{};
    const wuffs_base__status status = wuffs_gif__decoder__decode_frame_config(decoder, &frame, &src);
    if (status.repr == wuffs_base__note__end_of_data) break;
    if (status.repr != nullptr) std::abort();
    if (wuffs_gif__decoder__decode_frame(decoder, &buffer, &src, WUFFS_BASE__PIXEL_BLEND__SRC,
                                         wuffs_base__make_slice_u8(work.data(), work.size()), nullptr)
            .repr != nullptr)
      std::abort();
    ++frames;
  }
  benchmark::DoNotOptimize(frames);
}

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// Median thread CPU time of 9 rounds; each round repeats the load enough
// times to last about a millisecond.
double MedianSeconds(void (*load)(const std::vector<uint8_t>&), const std::vector<uint8_t>& bytes) {
  const double once_start = ThreadSeconds();
  load(bytes);
  const double once = std::max(ThreadSeconds() - once_start, 1e-7);
  const int repeat = std::max(1, static_cast<int>(1e-3 / once));
  std::vector<double> rounds;
  for (int round = 0; round < 9; ++round) {
    const double start = ThreadSeconds();
    for (int i = 0; i < repeat; ++i) load(bytes);
    rounds.push_back((ThreadSeconds() - start) / repeat);
  }
  std::nth_element(rounds.begin(), rounds.begin() + 4, rounds.end());
  return rounds[4];
}

}  // namespace

int main(int argc, char** argv) {
  // --repeat=READER:FILE:ROUNDS only runs one reader (ours, giflib or wuffs)
  // on one file (its index in the table below), for counting cycles and
  // instructions under perf or callgrind (ROUNDS 0 gives the cost of the
  // setup alone).
  if (argc == 2 && std::strncmp(argv[1], "--repeat=", 9) == 0) {
    char reader[16] = {};
    int file = 0, rounds = 0;
    if (std::sscanf(argv[1] + 9, "%15[a-z]:%d:%d", reader, &file, &rounds) != 3 || file < 0 ||
        file >= static_cast<int>(Files().size()))
      return 1;
    const std::string name = reader;
    void (*load)(const std::vector<uint8_t>&) = name == "ours" ? LoadOurs : name == "giflib" ? LoadGiflib
                                              : name == "wuffs" ? LoadWuffs : nullptr;
    if (load == nullptr) return 1;
    for (int i = 0; i < rounds; ++i) load(Files()[static_cast<size_t>(file)].Bytes);
    std::printf("%s\n", Files()[static_cast<size_t>(file)].Name.c_str());
    return 0;
  }
  for (size_t i = 0; i < Files().size(); ++i) {
    const File& f = Files()[i];
    benchmark::RegisterBenchmark(("Ours/" + f.Name).c_str(), [&f](benchmark::State& state) {
      for (auto _ : state) LoadOurs(f.Bytes);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Giflib/" + f.Name).c_str(), [&f](benchmark::State& state) {
      for (auto _ : state) LoadGiflib(f.Bytes);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Wuffs/" + f.Name).c_str(), [&f](benchmark::State& state) {
      for (auto _ : state) LoadWuffs(f.Bytes);
    })->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("median thread CPU time of 9 rounds, ms; ratios ours / peer\n");
  std::printf("%-40s %9s %9s %9s %8s %8s\n", "file", "ours", "giflib", "wuffs", "/giflib", "/wuffs");
  double worst_giflib = 0, worst_wuffs = 0;
  for (const File& f : Files()) {
    const double ours = MedianSeconds(LoadOurs, f.Bytes);
    const double giflib = MedianSeconds(LoadGiflib, f.Bytes);
    const double wuffs = MedianSeconds(LoadWuffs, f.Bytes);
    worst_giflib = std::max(worst_giflib, ours / giflib);
    worst_wuffs = std::max(worst_wuffs, ours / wuffs);
    std::printf("%-40s %9.3f %9.3f %9.3f %8.2f %8.2f\n", f.Name.c_str(), ours * 1e3, giflib * 1e3, wuffs * 1e3,
                ours / giflib, ours / wuffs);
  }
  std::printf("worst ratio: %.2f to giflib, %.2f to wuffs\n", worst_giflib, worst_wuffs);
  return 0;
}
