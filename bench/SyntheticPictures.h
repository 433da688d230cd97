#pragma once
// Pictures the benchmarks make themselves, as 8-bit indices: a smooth
// plasma (photo-like runs, all 256 indices) and a flat logo (long runs),
// and GIFs of them written by giflib.

#include <gif_lib.h>

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <vector>

namespace bench {

inline std::vector<uint8_t> Plasma(int w, int h, int phase = 0) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double v = std::sin((x + phase) * 0.013) + std::sin(y * 0.021) + std::sin((x + y) * 0.007) +
                       std::sin(std::sqrt(double(x) * x + double(y) * y) * 0.011);
      p[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(static_cast<int>((v + 4) * 31.9) & 255);
    }
  return p;
}

inline std::vector<uint8_t> Logo(int w, int h) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h, 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int dx = x - w / 2, dy = y - h / 2;
      uint8_t c = 1;
      if (dx * dx + dy * dy < (h / 3) * (h / 3)) c = 5;
      if (dx * dx + dy * dy < (h / 5) * (h / 5)) c = 9;
      if ((y / 150) % 3 == 0 && x % 400 < 300) c = static_cast<uint8_t>(c + 2);
      p[static_cast<size_t>(y) * w + x] = c;
    }
  return p;
}

inline int WriteVector(GifFileType* file, const GifByteType* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(file->UserData);
  out->insert(out->end(), data, data + size);
  return size;
}

// A GIF of the given frames (all W x H, one global table of 256 greys and
// colours) written by giflib.
inline std::vector<uint8_t> MakeGif(int w, int h, const std::vector<std::vector<uint8_t>>& frames) {
  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* file = EGifOpen(&out, &WriteVector, &error);
  GifColorType colors[256];
  for (int i = 0; i < 256; ++i)
    colors[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>((i * 7) & 255),
                 static_cast<GifByteType>(255 - i)};
  ColorMapObject* map = GifMakeMapObject(256, colors);
  bool ok = EGifPutScreenDesc(file, w, h, 8, 0, map) == GIF_OK;
  for (const auto& pixels : frames) {
    ok = ok && EGifPutImageDesc(file, 0, 0, w, h, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < h; ++y)
      ok = EGifPutLine(file, const_cast<GifPixelType*>(pixels.data()) + static_cast<size_t>(y) * w, w) == GIF_OK;
  }
  if (EGifCloseFile(file, &error) != GIF_OK || !ok) std::abort();
  GifFreeMapObject(map);
  return out;
}

}  // namespace bench
