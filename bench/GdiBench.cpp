// BitBlt, StretchBlt and MaskBlt on a picture of the corpus photo's size,
// beside a plain memcpy of the same bytes, so the blitter's overhead shows in
// one run. The blits a GIF frame takes (8 bits with a colour table to 32
// bits, plain and through a transparency mask) run with the fast paths and
// again through the general path (argument 0), and the ratio is printed.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/graphics/Gdi.h"
#include "platform/graphics/GdiHandles.h"
#include "platform/graphics/GdiObjects.h"  // the switch for the general path

namespace {

using namespace platform;

constexpr int32_t kWidth = 1165;
constexpr int32_t kHeight = 859;

// A DIB section in a memory DC; 1 and 8 bits get a colour table.
struct Dib {
  TOwnedBitmap bitmap;
  TOwnedDC dc{CreateCompatibleDC(nullptr)};
  uint8_t* bits = nullptr;
  Dib(int32_t w, int32_t h, int bpp = 32) {
    std::vector<uint8_t> block(sizeof(BITMAPINFOHEADER) + 4 * 256, 0);
    auto* info = reinterpret_cast<BITMAPINFO*>(block.data());
    info->bmiHeader = {};
    info->bmiHeader.biWidth = w;
    info->bmiHeader.biHeight = h;
    info->bmiHeader.biBitCount = static_cast<uint16_t>(bpp);
    for (size_t i = 0; i < 4 * 256; ++i) block[sizeof(BITMAPINFOHEADER) + i] = static_cast<uint8_t>(i * 13);
    void* p = nullptr;
    bitmap.Reset(CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &p, nullptr, 0));
    bits = static_cast<uint8_t*>(p);
    const size_t bytes = static_cast<size_t>(((w * bpp + 31) / 32) * 4) * h;
    for (size_t i = 0; i < bytes; ++i) bits[i] = static_cast<uint8_t>(i * 7);
    selected = std::make_unique<TSelectObject>(dc.Get(), bitmap.Get());
  }
  HDC DC() const { return dc.Get(); }
  std::unique_ptr<TSelectObject> selected;  // declared last: undone before the DC and bitmap go
};

constexpr size_t kBytes = static_cast<size_t>(kWidth) * kHeight * 4;

void BM_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> a(kBytes, 1), b(kBytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), kBytes);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_Memcpy);

void BM_BitBltSrcCopy32(benchmark::State& state) {
  Dib src(kWidth, kHeight), dst(kWidth, kHeight);
  for (auto _ : state) {
    BitBlt(dst.DC(), 0, 0, kWidth, kHeight, src.DC(), 0, 0, SRCCOPY);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_BitBltSrcCopy32);

void BM_BitBltSrcInvert32(benchmark::State& state) {
  Dib src(kWidth, kHeight), dst(kWidth, kHeight);
  for (auto _ : state) {
    BitBlt(dst.DC(), 0, 0, kWidth, kHeight, src.DC(), 0, 0, SRCINVERT);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_BitBltSrcInvert32);

// Same size (a copy through the stretch path's set-up), half size and double size.
void BM_StretchBlt32(benchmark::State& state) {
  const int32_t dw = static_cast<int32_t>(kWidth * state.range(0) / 100);
  const int32_t dh = static_cast<int32_t>(kHeight * state.range(0) / 100);
  Dib src(kWidth, kHeight), dst(dw, dh);
  for (auto _ : state) {
    StretchBlt(dst.DC(), 0, 0, dw, dh, src.DC(), 0, 0, kWidth, kHeight, SRCCOPY);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * dw * dh * 4);
}
BENCHMARK(BM_StretchBlt32)->Arg(50)->Arg(100)->Arg(200);

// A generic ROP3 (no fast path) for comparison.
void BM_BitBltGenericRop32(benchmark::State& state) {
  Dib src(kWidth, kHeight), dst(kWidth, kHeight);
  for (auto _ : state) {
    BitBlt(dst.DC(), 0, 0, kWidth, kHeight, src.DC(), 0, 0, 0x00E20746);  // DSPDxax
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_BitBltGenericRop32);

// ---- What a GIF frame takes: 8 bits with a colour table into 32 bits ----

// A transparency mask with runs of every length, as real frames have.
struct Mask : Dib {
  Mask() : Dib(kWidth, kHeight, 1) {
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; x += 8) {
        const size_t at = static_cast<size_t>(y) * static_cast<size_t>(((kWidth + 31) / 32) * 4) + x / 8;
        bits[at] = (x / 64 + y / 16) % 3 == 0 ? 0xFF : (x / 64) % 5 == 0 ? 0x3C : 0x00;
      }
  }
};

void Blit8To32(const Dib& src, const Dib& dst, const Mask* mask) {
  if (!mask) {
    BitBlt(dst.DC(), 0, 0, kWidth, kHeight, src.DC(), 0, 0, SRCCOPY);
    return;
  }
  // MaskBlt takes the mask as a bitmap that no DC holds: 1 bits keep the
  // destination, 0 bits copy the source.
  const TOwnedBitmap placeholder(CreateBitmap(1, 1, 1, 1, nullptr));
  const TSelectObject away(mask->DC(), placeholder.Get());
  MaskBlt(dst.DC(), 0, 0, kWidth, kHeight, src.DC(), 0, 0, mask->bitmap.Get(), 0, 0,
          MAKEROP4(0x00AA0029, SRCCOPY));
}

void BM_BitBlt8To32(benchmark::State& state) {
  Dib src(kWidth, kHeight, 8), dst(kWidth, kHeight);
  gdi::UseBlitFastPaths(state.range(0) != 0);
  for (auto _ : state) {
    Blit8To32(src, dst, nullptr);
    benchmark::ClobberMemory();
  }
  gdi::UseBlitFastPaths(true);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_BitBlt8To32)->Arg(0)->Arg(1);

void BM_MaskBlt8To32(benchmark::State& state) {
  Dib src(kWidth, kHeight, 8), dst(kWidth, kHeight);
  Mask mask;
  gdi::UseBlitFastPaths(state.range(0) != 0);
  for (auto _ : state) {
    Blit8To32(src, dst, &mask);
    benchmark::ClobberMemory();
  }
  gdi::UseBlitFastPaths(true);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_MaskBlt8To32)->Arg(0)->Arg(1);

// Scrolling a small area of a large picture by one row: only the rows the
// blit reads are copied aside.
void BM_BitBltWithinOneSurface(benchmark::State& state) {
  Dib one(kWidth, kHeight);
  for (auto _ : state) {
    BitBlt(one.DC(), 10, 11, 100, 100, one.DC(), 10, 10, SRCCOPY);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BitBltWithinOneSurface);

void BM_CopyPalette(benchmark::State& state) {
  std::vector<PALETTEENTRY> entries(256);
  for (size_t i = 0; i < entries.size(); ++i) entries[i] = {uint8_t(i), uint8_t(i * 3), uint8_t(i * 7), 0};
  const TOwnedPalette palette(CreatePalette(entries));
  for (auto _ : state) DeleteObject(CopyPalette(palette.Get()));
}
BENCHMARK(BM_CopyPalette);

template <class F>
double BestSeconds(F f) {
  double best = 1e9;
  for (int round = 0; round < 7; ++round) {
    const auto start = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The frame blits beside memcpy of the 32-bit result, and the fast paths
  // beside the general path, in this run.
  Dib src(kWidth, kHeight, 8), dst(kWidth, kHeight);
  Mask mask;
  std::vector<uint8_t> a(kBytes, 1), b(kBytes);
  const double copy = BestSeconds([&] {
    std::memcpy(b.data(), a.data(), kBytes);
    benchmark::DoNotOptimize(b.data());
  });
  const Mask* const masks[] = {nullptr, &mask};
  for (const Mask* m : masks) {
    const double fast = BestSeconds([&] { Blit8To32(src, dst, m); });
    gdi::UseBlitFastPaths(false);
    const double general = BestSeconds([&] { Blit8To32(src, dst, m); });
    gdi::UseBlitFastPaths(true);
    std::printf("%-22s fast %7.3f ms  general %7.3f ms  memcpy %7.3f ms  fast/memcpy %.2f  general/fast %.2f\n",
                m ? "MaskBlt 8 -> 32 bits" : "BitBlt 8 -> 32 bits", fast * 1e3, general * 1e3, copy * 1e3,
                fast / copy, general / fast);
  }
  return 0;
}
