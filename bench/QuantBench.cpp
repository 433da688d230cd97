// Turning a 24-bit picture into a GIF frame. Our quality reduction beside
// libimagequant in the same process (default settings, dithering 1.0) and
// ImageMagick (`convert -dither FloydSteinberg -colors 256`, as a process),
// on the corpus photos and on large pictures made here; our nine-method
// reductions (web palette, optimised octree) on harvesters as before. Every
// case reports its PSNR against the source (RGB) and its mean CIEDE2000;
// a closing table gives per file the PSNR differences and the time ratios.

#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <libimagequant.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gif/decode/Frame.h"
#include "gif/encode/ColorLookup.h"
#include "gif/encode/Dither.h"
#include "gif/encode/QualityReduce.h"
#include "gif/encode/Quantizer.h"
#include "gif/encode/Reduce.h"
#include "gif/picture/GIFImage.h"
#include "platform/graphics/Bitmap.h"

namespace {

// A picture as rows of red, green, blue.
struct Picture {
  // path is left empty by Generated, and Pictures() fills it through SaveBmp for every picture
  // whose path is still empty, so each picture has a BMP on disk before any ImageMagick case runs.
  std::string name, path;  // path: a .bmp the ImageMagick run reads
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// Large pictures: smooth gradients with soft shapes, fine noise and hard
// edges, as a photo has them.
Picture Generated(const std::string& name, int32_t w, int32_t h, uint32_t seed) {
  // Three bytes per pixel, row after row, red first; the same layout is used by Psnr, MeanDeltaE
  // and every decoded result, so index i in one buffer is the same channel of the same pixel in
  // another.
  Picture p{name, "", w, h, std::vector<uint8_t>(size_t(w) * h * 3)};
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // u and v run from 0 up to just below 1, so the shapes keep their place and proportions
      // whatever the size.
      const double u = double(x) / w, v = double(y) / h;
      double r = 120 + 90 * std::sin(6.0 * u + seed) * std::cos(4.0 * v);
      double g = 100 + 80 * std::cos(5.0 * v + 2.0 * u + seed);
      double b = 140 + 100 * std::sin(3.0 * (u + v) + seed * 0.5);
      // The disc is centred at (0.6, 0.4) in the unit square with radius 0.2, since 0.2 squared is
      // 0.04; inside it the smooth colour is replaced outright, which gives the hard edge.
      const double dx = u - 0.6, dy = v - 0.4;
      if (dx * dx + dy * dy < 0.04) r = 230 - 60 * v, g = 40 + 30 * u, b = 50;  // a hard-edged disc
      // Texture appears only in blocks of 97 by 89 pixels whose block column plus block row is a
      // multiple of 7, and only green is changed.
      if ((x / 97 + y / 89) % 7 == 0) g += 25 * std::sin(x * 0.7) * std::cos(y * 0.9);  // texture
      uint32_t hsh = (uint32_t(x) * 73856093u) ^ (uint32_t(y) * 19349663u) ^ seed;
      hsh ^= hsh >> 13;
      hsh *= 0x5bd1e995u;
      // The top byte of the hash, 0 to 255, is scaled to the range -3 to +3: 0 gives -3.0 and 255
      // gives +3.0.
      const double noise = double(hsh >> 24) / 255.0 * 6 - 3;  // sensor noise
      uint8_t* o = &p.rgb[(size_t(y) * w + x) * 3];
      // Clamping before the cast keeps out-of-range sums such as 140 + 100 + 3 = 243 plus texture
      // from wrapping around in the 8-bit channel.
      o[0] = uint8_t(std::clamp(r + noise, 0.0, 255.0));
      o[1] = uint8_t(std::clamp(g + noise, 0.0, 255.0));
      o[2] = uint8_t(std::clamp(b + noise, 0.0, 255.0));
    }
  return p;
}

Picture FromBmp(const std::string& file) {
  Picture p;
  // The name is cut at the first dot, so "hibiscus.regular.bmp" would become "hibiscus"; the next
  // line restores the longer name so that its rows in Outcomes stay apart from any other hibiscus
  // file.
  p.name = file.substr(0, file.find('.'));
  if (file.find("regular") != std::string::npos) p.name = "hibiscus.regular";
  p.path = std::string(PELLISTO_SHARED_DIR) + "/corpus/" + file;
  platform::TBitmap bmp;
  bmp.LoadFromFile(p.path);
  // Forcing 24 bits gives three bytes per pixel in ScanLine, whatever the file held.
  bmp.SetPixelFormat(platform::TPixelFormat::pf24bit);
  p.width = bmp.GetWidth();
  p.height = bmp.GetHeight();
  p.rgb.resize(size_t(p.width) * p.height * 3);
  for (int32_t y = 0; y < p.height; ++y) {
    const auto* row = static_cast<const uint8_t*>(bmp.ScanLine(y));
    for (int32_t x = 0; x < p.width; ++x) {
      uint8_t* o = &p.rgb[(size_t(y) * p.width + x) * 3];
      // Scan lines hold blue, green, red, so bytes 2 and 0 are swapped to fill the red-first
      // buffer.
      o[0] = row[x * 3 + 2], o[1] = row[x * 3 + 1], o[2] = row[x * 3];
    }
  }
  return p;
}

// Writes a generated picture as a 24-bit BMP for ImageMagick.
void SaveBmp(Picture& p) {
  // The process id in the name keeps two runs on one machine from overwriting each other's files;
  // main deletes every picture whose path starts with "/tmp/".
  p.path = "/tmp/pellisto-quant-bench-" + std::to_string(getpid()) + "-" + p.name + ".bmp";
  platform::TBitmap bmp;
  bmp.SetPixelFormat(platform::TPixelFormat::pf24bit);
  bmp.SetSize(p.width, p.height);
  for (int32_t y = 0; y < p.height; ++y) {
    auto* row = static_cast<uint8_t*>(bmp.ScanLine(y));
    for (int32_t x = 0; x < p.width; ++x) {
      const uint8_t* s = &p.rgb[(size_t(y) * p.width + x) * 3];
      // The reverse of the swap in FromBmp: red-first pixels are written back as blue, green, red.
      row[x * 3] = s[2], row[x * 3 + 1] = s[1], row[x * 3 + 2] = s[0];
    }
  }
  bmp.SaveToFile(p.path);
}

std::vector<Picture>& Pictures() {
  // The vector is created on the heap and never deleted, so the references that benchmarks and
  // main take stay valid until the process ends. Its order fixes the file index that Files()
  // passes as state.range(0): 0 is harvesters, 4 and 5 are the generated pictures.
  static std::vector<Picture>* all = [] {
    auto* v = new std::vector<Picture>;
    for (const char* f : {"harvesters.bmp", "hibiscus.regular.bmp", "hat.bmp", "bricks-color.bmp"})
      v->push_back(FromBmp(f));
    v->push_back(Generated("generated-3000x2000", 3000, 2000, 7));
    v->push_back(Generated("generated-2048x1536", 2048, 1536, 3));
    for (Picture& p : *v)
      if (p.path.empty()) SaveBmp(p);
    return v;
  }();
  return *all;
}

// PSNR over all channels of all pixels; for example a mean squared error of 65.025 gives 10 *
// log10(65025 / 65.025) = 30 dB. The reduction's output must be the same size as p.rgb.
double Psnr(const Picture& p, const std::vector<uint8_t>& rgb) {
  double sum = 0;
  for (size_t i = 0; i < rgb.size(); ++i) {
    const double d = double(p.rgb[i]) - rgb[i];
    sum += d * d;
  }
  const double mse = sum / double(rgb.size());
  // An identical result would divide by zero inside log10, so it is reported as 99 dB.
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// CIE L*a*b* of an sRGB colour (D65).
void ToLab(const uint8_t* c, double lab[3]) {
  double v[3];
  for (int i = 0; i < 3; ++i) {
    const double s = c[i] / 255.0;
    // Undoes the sRGB transfer curve, giving linear light from 0 to 1.
    v[i] = s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  }
  // X and Z are divided by the D65 white point, so pure white comes out as X = Y = Z = 1 and L* =
  // 100.
  const double X = (0.4124 * v[0] + 0.3576 * v[1] + 0.1805 * v[2]) / 0.95047;
  const double Y = 0.2126 * v[0] + 0.7152 * v[1] + 0.0722 * v[2];
  const double Z = (0.0193 * v[0] + 0.1192 * v[1] + 0.9505 * v[2]) / 1.08883;
  // Above the threshold 216/24389 the cube root is used; below it the linear segment avoids the
  // cube root's infinite slope near zero.
  auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16) / 116.0; };
  lab[0] = 116 * f(Y) - 16;
  lab[1] = 500 * (f(X) - f(Y));
  lab[2] = 200 * (f(Y) - f(Z));
}

double Ciede2000(const double* l1, const double* l2) {
  constexpr double pi = 3.14159265358979323846;
  auto deg = [](double r) { return r * 180.0 / pi; };
  auto rad = [](double d) { return d * pi / 180.0; };
  // CIEDE2000 colour difference between two L*a*b* colours: a* is stretched by 1 + G for
  // low-chroma colours, hue angles are taken in degrees from 0 to 360, and the lightness, chroma
  // and hue differences are weighted and combined with a rotation term for blue hues.
  const double C1 = std::hypot(l1[1], l1[2]), C2 = std::hypot(l2[1], l2[2]);
  const double Cm = (C1 + C2) / 2, Cm7 = std::pow(Cm, 7);
  const double G = 0.5 * (1 - std::sqrt(Cm7 / (Cm7 + std::pow(25.0, 7))));
  const double a1 = (1 + G) * l1[1], a2 = (1 + G) * l2[1];
  const double c1 = std::hypot(a1, l1[2]), c2 = std::hypot(a2, l2[2]);
  // atan2 of (0, 0) has no meaningful hue, so grey colours get hue 0.
  double h1 = (a1 == 0 && l1[2] == 0) ? 0 : deg(std::atan2(l1[2], a1));
  double h2 = (a2 == 0 && l2[2] == 0) ? 0 : deg(std::atan2(l2[2], a2));
  if (h1 < 0) h1 += 360;
  if (h2 < 0) h2 += 360;
  const double dL = l2[0] - l1[0], dC = c2 - c1;
  double dh = 0;
  // When either chroma is zero the hue difference is left at 0, so two greys differ only in
  // lightness.
  if (c1 * c2 != 0) {
    dh = h2 - h1;
    if (dh > 180) dh -= 360;
    if (dh < -180) dh += 360;
  }
  const double dH = 2 * std::sqrt(c1 * c2) * std::sin(rad(dh / 2));
  const double Lm = (l1[0] + l2[0]) / 2, cm = (c1 + c2) / 2;
  double hm = h1 + h2;
  if (c1 * c2 != 0) {
    // Hues on opposite sides of 0 degrees are averaged the short way round: for 350 and 10, the
    // sum 360 is not below 360, so it becomes 0 and the mean hue is 0 rather than 180.
    if (std::abs(h1 - h2) > 180) hm += hm < 360 ? 360 : -360;
    hm /= 2;
  }
  const double T = 1 - 0.17 * std::cos(rad(hm - 30)) + 0.24 * std::cos(rad(2 * hm)) +
                   0.32 * std::cos(rad(3 * hm + 6)) - 0.20 * std::cos(rad(4 * hm - 63));
  const double dTheta = 30 * std::exp(-std::pow((hm - 275) / 25, 2));
  const double cm7 = std::pow(cm, 7);
  const double Rc = 2 * std::sqrt(cm7 / (cm7 + std::pow(25.0, 7)));
  const double Sl = 1 + 0.015 * (Lm - 50) * (Lm - 50) / std::sqrt(20 + (Lm - 50) * (Lm - 50));
  const double Sc = 1 + 0.045 * cm, Sh = 1 + 0.015 * cm * T;
  const double Rt = -std::sin(rad(2 * dTheta)) * Rc;
  return std::sqrt((dL / Sl) * (dL / Sl) + (dC / Sc) * (dC / Sc) + (dH / Sh) * (dH / Sh) +
                   Rt * (dC / Sc) * (dH / Sh));
}

// Mean CIEDE2000 over at most ~250000 pixels, evenly spread.
double MeanDeltaE(const Picture& p, const std::vector<uint8_t>& rgb) {
  // Only every step-th pixel is compared: a 3000 x 2000 picture has 6,000,000 pixels, so step is
  // 24 and exactly 250,000 pixels are measured; pictures with at most 250,000 pixels are compared
  // in full.
  const size_t n = rgb.size() / 3, step = std::max<size_t>(1, n / 250000);
  double sum = 0;
  size_t count = 0;
  for (size_t i = 0; i < n; i += step, ++count) {
    double a[3], b[3];
    ToLab(&p.rgb[i * 3], a);
    ToLab(&rgb[i * 3], b);
    sum += Ciede2000(a, b);
  }
  return sum / double(count);
}

struct Outcome {
  double seconds = 0, psnr = 0, deltaE = 0;
};
// Results by picture name, then by reader ("ours", "libimagequant", "ImageMagick" or a nine-method
// label); main reads it after all benchmarks have run to print the comparison table.
std::map<std::string, std::map<std::string, Outcome>>& Outcomes() {
  static std::map<std::string, std::map<std::string, Outcome>> all;
  return all;
}

void Record(benchmark::State& state, const Picture& p, const std::string& who, double seconds,
            const std::vector<uint8_t>& rgb) {
  // Seconds are divided by the iteration count to give time per run, while PSNR and colour
  // difference come only from the result of the last iteration.
  Outcome o{seconds / double(state.iterations()), Psnr(p, rgb), MeanDeltaE(p, rgb)};
  state.counters["PSNR"] = o.psnr;
  state.counters["dE2000"] = o.deltaE;
  state.SetLabel(p.name);
  Outcomes()[p.name][who] = o;
}

using Clock = std::chrono::steady_clock;

void Quality(benchmark::State& state) {
  const Picture& p = Pictures()[size_t(state.range(0))];
  // Our reduction reads blue, green, red.
  std::vector<uint8_t> bgr(p.rgb.size());
  for (size_t i = 0; i < p.rgb.size(); i += 3) bgr[i] = p.rgb[i + 2], bgr[i + 1] = p.rgb[i + 1], bgr[i + 2] = p.rgb[i];
  gif::TQualityResult out;
  const auto start = Clock::now();
  for (auto _ : state) {
    // 256 is the palette size; width * 3 is the row stride of the tightly packed BGR copy.
    out = gif::QualityReduce(bgr.data(), size_t(p.width) * 3, p.width, p.height, 256, true);
    benchmark::DoNotOptimize(out.Indices.data());
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<uint8_t> rgb(p.rgb.size());
  // Indices hold one palette index per pixel; they are expanded back to red-first RGB for the
  // quality measures.
  for (size_t i = 0; i < out.Indices.size(); ++i) {
    const platform::PALETTEENTRY& e = out.Palette[out.Indices[i]];
    rgb[i * 3] = e.peRed, rgb[i * 3 + 1] = e.peGreen, rgb[i * 3 + 2] = e.peBlue;
  }
  Record(state, p, "ours", seconds, rgb);
}

void Libimagequant(benchmark::State& state) {
  const Picture& p = Pictures()[size_t(state.range(0))];
  std::vector<uint8_t> rgba(size_t(p.width) * p.height * 4);
  for (size_t i = 0, j = 0; i < p.rgb.size(); i += 3, j += 4)
    rgba[j] = p.rgb[i], rgba[j + 1] = p.rgb[i + 1], rgba[j + 2] = p.rgb[i + 2], rgba[j + 3] = 255;
  std::vector<uint8_t> indices(size_t(p.width) * p.height);
  std::vector<liq_color> palette;
  const auto start = Clock::now();
  // Attributes, image and result are created and destroyed inside the loop, so each timed run
  // includes libimagequant's whole setup, quantisation and remapping.
  for (auto _ : state) {
    liq_attr* attr = liq_attr_create();
    liq_image* image = liq_image_create_rgba(attr, rgba.data(), p.width, p.height, 0);
    liq_result* result = nullptr;
    if (liq_image_quantize(image, attr, &result) != LIQ_OK) {
      state.SkipWithError("libimagequant failed");
      return;
    }
    // The dithering level is set on the result before remapping, which is when it takes effect.
    liq_set_dithering_level(result, 1.0f);
    // Only the last iteration's indices and palette survive the loop and are measured.
    liq_write_remapped_image(result, image, indices.data(), indices.size());
    const liq_palette* pal = liq_get_palette(result);
    palette.assign(pal->entries, pal->entries + pal->count);
    liq_result_destroy(result);
    liq_image_destroy(image);
    liq_attr_destroy(attr);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<uint8_t> rgb(p.rgb.size());
  for (size_t i = 0; i < indices.size(); ++i) {
    const liq_color& c = palette[indices[i]];
    rgb[i * 3] = c.r, rgb[i * 3 + 1] = c.g, rgb[i * 3 + 2] = c.b;
  }
  Record(state, p, "libimagequant", seconds, rgb);
}

// ImageMagick as a separate process, as a user would run it.
void ImageMagick(benchmark::State& state) {
  const Picture& p = Pictures()[size_t(state.range(0))];
  const std::string out = "/tmp/pellisto-quant-bench-" + std::to_string(getpid()) + ".gif";
  // The single quotes keep paths with spaces in one shell argument; stderr is discarded, and a
  // non-zero exit skips this case without an outcome.
  const std::string command =
      "/usr/bin/convert '" + p.path + "' -dither FloydSteinberg -colors 256 '" + out + "' 2>/dev/null";
  const auto start = Clock::now();
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("ImageMagick's convert failed");
      return;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  int error = 0;
  // The result is read back with giflib and only the first frame is measured.
  GifFileType* gif = DGifOpenFileName(out.c_str(), &error);
  if (!gif || DGifSlurp(gif) != GIF_OK) {
    state.SkipWithError("giflib cannot read ImageMagick's result");
    if (gif) DGifCloseFile(gif, &error);
    return;
  }
  const SavedImage& img = gif->SavedImages[0];
  // A frame's local colour table takes precedence over the global one, as the GIF format requires.
  const ColorMapObject* map = img.ImageDesc.ColorMap ? img.ImageDesc.ColorMap : gif->SColorMap;
  std::vector<uint8_t> rgb(p.rgb.size());
  for (size_t i = 0; i < rgb.size() / 3; ++i) {
    const GifColorType& c = map->Colors[img.RasterBits[i]];
    rgb[i * 3] = c.Red, rgb[i * 3 + 1] = c.Green, rgb[i * 3 + 2] = c.Blue;
  }
  DGifCloseFile(gif, &error);
  std::remove(out.c_str());
  Record(state, p, "ImageMagick", seconds, rgb);
}

void Files(benchmark::internal::Benchmark* b) {
  b->ArgName("file");
  // One benchmark instance per picture, indices 0 to 5, matching the six pictures built in
  // Pictures().
  for (int i = 0; i < 6; ++i) b->Arg(i);
}
BENCHMARK(Quality)->Apply(Files)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(Libimagequant)->Apply(Files)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
// Each convert run starts a separate process, so real time is used and two iterations are fixed.
BENCHMARK(ImageMagick)->Apply(Files)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The nine-method reductions through a frame, on harvesters.
void NineMethods(benchmark::State& state) {
  const auto method = static_cast<uint8_t>(state.range(0));
  const auto mode = static_cast<uint8_t>(state.range(1));
  // The BMP is loaded once and shared by every method and dither combination.
  static platform::TBitmap* source = [] {
    auto* b = new platform::TBitmap;
    b->LoadFromFile(std::string(PELLISTO_SHARED_DIR) + "/corpus/harvesters.bmp");
    return b;
  }();
  gif::TGIFImage image;
  image.ReductionMethod = method;
  image.DitherMode = mode;
  const Picture& p = Pictures()[0];
  std::vector<uint8_t> rgb(p.rgb.size());
  const auto start = Clock::now();
  for (auto _ : state) {
    // A new frame each iteration, so the reduction done by Assign is timed from a fresh start.
    gif::TGIFSubImage frame(&image);
    frame.Assign(source);
    benchmark::DoNotOptimize(frame.Pixels.get());
    // Turning indices back into RGB is left out of the benchmark's own timing.
    state.PauseTiming();
    for (size_t i = 0; i < rgb.size() / 3; ++i) {
      const gif::TGIFColor& c = (*frame.LocalColorMap)[frame.Pixels[i]];
      rgb[i * 3] = c.Red, rgb[i * 3 + 1] = c.Green, rgb[i * 3 + 2] = c.Blue;
    }
    state.ResumeTiming();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Only ReduceWeb216 and ReduceOptimized are registered below, so any other method is labelled
  // "optimized".
  Record(state, p, std::string(method == gif::ReduceWeb216 ? "web216" : "optimized") +
                       (mode == gif::FloydSteinbergDither ? "+fs" : ""),
         seconds, rgb);
}
BENCHMARK(NineMethods)
    ->ArgNames({"method", "dither"})
    ->Args({gif::ReduceWeb216, gif::NoDither})
    ->Args({gif::ReduceWeb216, gif::FloydSteinbergDither})
    ->Args({gif::ReduceOptimized, gif::NoDither})
    ->Args({gif::ReduceOptimized, gif::FloydSteinbergDither})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The mapping step of the optimised method on harvesters: the exact lookup
// against the per-cell answer it replaced (the first colour met in a 5-5-5
// cell answering for the whole cell), same palette, same row loops.
std::map<std::string, double>& MappingSeconds() {
  static std::map<std::string, double> all;
  return all;
}

void Mapping(benchmark::State& state) {
  const bool exact = state.range(0) != 0, fs = state.range(1) != 0;
  const Picture& p = Pictures()[0];
  // The BGR copy of harvesters is built once and kept for every Mapping case.
  static const std::vector<uint8_t>* bgr = [] {
    const Picture& h = Pictures()[0];
    auto* v = new std::vector<uint8_t>(h.rgb.size());
    for (size_t i = 0; i < h.rgb.size(); i += 3) (*v)[i] = h.rgb[i + 2], (*v)[i + 1] = h.rgb[i + 1], (*v)[i + 2] = h.rgb[i];
    return v;
  }();
  // The palette is computed outside the timed loop, so exact and per-cell lookups map against the
  // same colours.
  const std::vector<platform::PALETTEENTRY> palette = gif::QuantizeEntries(
      [&](int32_t y) -> const uint8_t* { return bgr->data() + size_t(y) * p.width * 3; }, p.width, p.height, 256, 8,
      nullptr);
  std::vector<uint8_t> indices(size_t(p.width) * p.height);
  const auto start = Clock::now();
  for (auto _ : state) {
    std::unique_ptr<gif::TColorLookup> lookup;
    // Building the lookup and dither engine inside the loop includes their setup cost in each
    // timed run.
    if (exact)
      lookup = std::make_unique<gif::TExactColorLookup>(std::span<const platform::PALETTEENTRY>(palette));
    else
      lookup = std::make_unique<gif::TFastColorLookup>(std::span<const platform::PALETTEENTRY>(palette));
    std::unique_ptr<gif::TDitherEngine> engine =
        fs ? std::make_unique<gif::TFloydSteinbergEngine>(p.width, lookup.get())
           : std::make_unique<gif::TDitherEngine>(p.width, lookup.get());
    gif::DitherRows(
        *engine, [&](int32_t y) -> const uint8_t* { return bgr->data() + size_t(y) * p.width * 3; },
        [&](int32_t y) { return indices.data() + size_t(y) * p.width; }, p.height);
    benchmark::DoNotOptimize(indices.data());
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Keys such as "exact+fs" and "per-cell" are the ones main looks up; the label below uses a
  // space and is only for display.
  MappingSeconds()[std::string(exact ? "exact" : "per-cell") + (fs ? "+fs" : "")] =
      seconds / double(state.iterations());
  state.SetLabel(std::string(exact ? "exact" : "per-cell") + (fs ? " +fs" : ""));
}
BENCHMARK(Mapping)
    ->ArgNames({"exact", "dither"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Per file: ours against each peer; PSNR difference in dB (positive: ours
  // better) and time ratio (below 1: ours faster).
  std::printf("\n%-22s %8s %8s %7s  %-38s %-38s\n", "file", "ours dB", "ours ms", "ours dE",
              "vs libimagequant: dB (theirs), dE, time", "vs ImageMagick: dB (theirs), dE, time");
  // Files with no "ours" result, for instance ones excluded by a benchmark filter, are skipped
  // entirely.
  for (const auto& [file, by] : Outcomes()) {
    const auto ours = by.find("ours");
    if (ours == by.end()) continue;
    std::printf("%-22s %8.2f %8.1f %7.3f ", file.c_str(), ours->second.psnr, ours->second.seconds * 1000,
                ours->second.deltaE);
    for (const char* peer : {"libimagequant", "ImageMagick"}) {
      const auto it = by.find(peer);
      if (it == by.end()) {
        std::printf(" %-38s", "-");
        continue;
      }
      char cell[96];
      // For ours at 32.10 dB and the peer at 31.60 dB, taking 8 ms against 10 ms, the cell reads
      // "+0.50 (31.60), dE, x0.80".
      std::snprintf(cell, sizeof cell, "%+.2f (%.2f), %.3f, x%.2f", ours->second.psnr - it->second.psnr,
                    it->second.psnr, it->second.deltaE, ours->second.seconds / it->second.seconds);
      std::printf(" %-38s", cell);
    }
    std::printf("\n");
  }
  // The exact lookup's price over the per-cell answer (below 1: faster).
  for (const char* dither : {"", "+fs"}) {
    const auto& m = MappingSeconds();
    const auto exact = m.find(std::string("exact") + dither), cell = m.find(std::string("per-cell") + dither);
    // The ratio is printed only when both mapping variants for that dither setting were run.
    if (exact != m.end() && cell != m.end())
      std::printf("harvesters mapping%s: exact %.1f ms, per-cell %.1f ms, x%.2f\n", dither, exact->second * 1000,
                  cell->second * 1000, exact->second / cell->second);
  }
  // Only the BMPs written by SaveBmp lie under /tmp; corpus files are left in place.
  for (const Picture& p : Pictures())
    if (p.path.rfind("/tmp/", 0) == 0) std::remove(p.path.c_str());
  benchmark::Shutdown();
  return 0;
}
