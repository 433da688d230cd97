#include "gif/encode/QualityReduce.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gif {

TNearestEntry::TNearestEntry(const std::vector<std::array<uint8_t, 3>>& Entries)
    : Entries(Entries), Cells(new uint64_t[32768]()), Supers(new uint64_t[4096]()) {
  if (this->Entries.empty()) this->Entries.push_back({0, 0, 0});  // every colour maps to index 0
  for (size_t i = 0; i < Entries.size() && i < 256; ++i) {
    bool repeated = false;
    for (size_t j = 0; j < i && !repeated; ++j) repeated = Entries[i] == Entries[j];
    if (!repeated) Distinct.push_back(static_cast<uint8_t>(i));
  }
  Candidates.reserve(8192);
}

std::pair<size_t, size_t> TNearestEntry::FillList(const int32_t Low[3], int32_t Size, std::span<const uint8_t> From) {
  // An entry can be nearest to some colour of the cube (Low .. Low + Size - 1
  // in each component) only if its least distance to the cube is no more
  // than the smallest greatest distance of any entry to it.
  const int32_t high = Size - 1;
  int32_t least[256];
  int32_t bound = 1 << 30;
  for (size_t k = 0; k < From.size(); ++k) {
    const std::array<uint8_t, 3>& e = Entries[From[k]];
    int32_t l = 0, m = 0;
    for (int c = 0; c < 3; ++c) {
      const int32_t v = e[static_cast<size_t>(c)];
      const int32_t below = Low[c] - v, above = v - (Low[c] + high);
      const int32_t out = std::max(std::max(below, above), 0);
      l += out * out;
      const int32_t far = std::max(std::abs(below), std::abs(above));
      m += far * far;
    }
    least[k] = l;
    bound = std::min(bound, m);
  }
  const size_t offset = Candidates.size();
  for (size_t k = 0; k < From.size(); ++k)
    if (least[k] <= bound) Candidates.push_back(From[k]);
  return {offset, Candidates.size() - offset};
}

uint64_t TNearestEntry::FillCell(int32_t Red, int32_t Green, int32_t Blue) {
  // The cell's list is drawn from that of the cell of side 16 around it,
  // which is drawn from the whole palette.
  uint64_t& super = Supers[(static_cast<size_t>(Red) >> 4 << 8) | (static_cast<size_t>(Green) >> 4 << 4) |
                           (static_cast<size_t>(Blue) >> 4)];
  if (super == 0) {
    const int32_t low[3] = {Red & 0xF0, Green & 0xF0, Blue & 0xF0};
    const auto [offset, count] = FillList(low, 16, Distinct);
    super = (uint64_t{offset} << 9) | count;
  }
  uint8_t from[256];
  const size_t count = super & 0x1FF;
  std::copy_n(Candidates.begin() + static_cast<ptrdiff_t>(super >> 9), count, from);
  const int32_t low[3] = {Red & 0xF8, Green & 0xF8, Blue & 0xF8};
  const auto [offset, n] = FillList(low, 8, std::span<const uint8_t>(from, count));
  const uint64_t cell = (uint64_t{offset} << 9) | n;
  Cells[CellOf(Red, Green, Blue)] = cell;
  return cell;
}

namespace {

struct TColourCount {
  uint32_t Colour;  // 0xRRGGBB
  uint32_t Count;
};

int32_t RedOf(uint32_t c) {
  return static_cast<int32_t>(c >> 16);
}
int32_t GreenOf(uint32_t c) {
  return static_cast<int32_t>((c >> 8) & 0xFF);
}
int32_t BlueOf(uint32_t c) {
  return static_cast<int32_t>(c & 0xFF);
}

// The distinct opaque colours of the picture with their pixel counts, by a
// radix sort of the packed colours.
std::vector<TColourCount> DistinctColours(const uint8_t* Pixels, size_t Stride, int32_t Width, int32_t Height,
                                          const uint8_t* Opaque) {
  std::vector<uint32_t> keys;
  keys.reserve(static_cast<size_t>(Width) * static_cast<size_t>(Height));
  for (int32_t y = 0; y < Height; ++y) {
    const uint8_t* p = Pixels + static_cast<size_t>(y) * Stride;
    const uint8_t* o = Opaque ? Opaque + static_cast<size_t>(y) * static_cast<size_t>(Width) : nullptr;
    for (int32_t x = 0; x < Width; ++x, p += 3)
      if (!o || o[x]) keys.push_back((uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0]);
  }
  std::vector<uint32_t> other(keys.size());
  for (int shift = 0; shift < 24; shift += 8) {
    size_t counts[257] = {};
    for (uint32_t k : keys) ++counts[((k >> shift) & 0xFF) + 1];
    for (int i = 0; i < 256; ++i) counts[i + 1] += counts[i];
    for (uint32_t k : keys) other[counts[(k >> shift) & 0xFF]++] = k;
    keys.swap(other);
  }
  std::vector<TColourCount> distinct;
  for (size_t i = 0; i < keys.size();) {
    size_t j = i + 1;
    while (j < keys.size() && keys[j] == keys[i]) ++j;
    distinct.push_back({keys[i], static_cast<uint32_t>(j - i)});
    i = j;
  }
  return distinct;
}

// Wu's variance-minimising split, on the distinct colours themselves rather
// than a coarse grid: the box of largest squared error is cut, along the
// axis and at the value where the two halves keep the least error, until
// there are Colors boxes. Returns the boxes' mean colours.
std::vector<std::array<double, 3>> VarianceSplit(std::vector<TColourCount> Colours, int32_t Colors) {
  struct TBox {
    size_t Begin, End;
    double Error;
  };
  auto errorOf = [&](size_t begin, size_t end) {
    double w = 0, r = 0, g = 0, b = 0, sq = 0;
    for (size_t i = begin; i < end; ++i) {
      const TColourCount& c = Colours[i];
      const double n = c.Count, cr = RedOf(c.Colour), cg = GreenOf(c.Colour), cb = BlueOf(c.Colour);
      w += n, r += n * cr, g += n * cg, b += n * cb, sq += n * (cr * cr + cg * cg + cb * cb);
    }
    return w > 0 ? sq - (r * r + g * g + b * b) / w : 0.0;
  };
  std::vector<TBox> boxes{{0, Colours.size(), errorOf(0, Colours.size())}};
  while (static_cast<int32_t>(boxes.size()) < Colors) {
    size_t worst = 0;
    for (size_t k = 1; k < boxes.size(); ++k)
      if (boxes[k].Error > boxes[worst].Error) worst = k;
    TBox& box = boxes[worst];
    if (box.Error <= 0) break;

    // Per axis, the box's colours binned by their value on that axis.
    double best = -1;
    int bestAxis = 0, bestCut = 0;
    for (int axis = 0; axis < 3; ++axis) {
      const int shift = 16 - 8 * axis;
      static thread_local std::array<std::array<double, 4>, 256> bins;
      for (auto& bin : bins) bin = {0, 0, 0, 0};
      for (size_t i = box.Begin; i < box.End; ++i) {
        const TColourCount& c = Colours[i];
        std::array<double, 4>& bin = bins[(c.Colour >> shift) & 0xFF];
        const double n = c.Count;
        bin[0] += n, bin[1] += n * RedOf(c.Colour), bin[2] += n * GreenOf(c.Colour), bin[3] += n * BlueOf(c.Colour);
      }
      std::array<double, 4> whole{0, 0, 0, 0};
      for (const auto& bin : bins)
        for (int k = 0; k < 4; ++k) whole[static_cast<size_t>(k)] += bin[static_cast<size_t>(k)];
      std::array<double, 4> low{0, 0, 0, 0};
      for (int cut = 1; cut < 256; ++cut) {
        for (int k = 0; k < 4; ++k)
          low[static_cast<size_t>(k)] += bins[static_cast<size_t>(cut - 1)][static_cast<size_t>(k)];
        const double wl = low[0], wh = whole[0] - low[0];
        if (wl <= 0 || wh <= 0) continue;
        const double hr = whole[1] - low[1], hg = whole[2] - low[2], hb = whole[3] - low[3];
        const double score =
            (low[1] * low[1] + low[2] * low[2] + low[3] * low[3]) / wl + (hr * hr + hg * hg + hb * hb) / wh;
        if (score > best) best = score, bestAxis = axis, bestCut = cut;
      }
    }
    if (best < 0) {
      box.Error = 0;
      continue;
    }
    const int shift = 16 - 8 * bestAxis;
    const auto middle = std::partition(
        Colours.begin() + static_cast<ptrdiff_t>(box.Begin), Colours.begin() + static_cast<ptrdiff_t>(box.End),
        [&](const TColourCount& c) { return static_cast<int>((c.Colour >> shift) & 0xFF) < bestCut; });
    const size_t split = static_cast<size_t>(middle - Colours.begin());
    const TBox upper{split, box.End, errorOf(split, box.End)};
    box.End = split;
    box.Error = errorOf(box.Begin, split);
    boxes.push_back(upper);
  }
  std::vector<std::array<double, 3>> means;
  for (const TBox& box : boxes) {
    double w = 0, r = 0, g = 0, b = 0;
    for (size_t i = box.Begin; i < box.End; ++i) {
      const double n = Colours[i].Count;
      w += n, r += n * RedOf(Colours[i].Colour), g += n * GreenOf(Colours[i].Colour),
          b += n * BlueOf(Colours[i].Colour);
    }
    if (w > 0) means.push_back({r / w, g / w, b / w});
  }
  return means;
}

// A colour for k-means: a distinct colour of the picture, or for a picture
// of very many the mean of those in a 4-unit cube, with their pixel count.
struct TPoint {
  float Red, Green, Blue, Weight;
};

std::vector<TPoint> PointsOf(const std::vector<TColourCount>& Colours) {
  std::vector<TPoint> points;
  // Up to this many colours k-means runs on each; beyond, on the means of
  // 2-unit cubes, which differ from their colours by at most one unit, far
  // below the spacing of the palette, and are far fewer.
  constexpr size_t Exact = 65536;
  if (Colours.size() <= Exact) {
    points.reserve(Colours.size());
    for (const TColourCount& c : Colours)
      points.push_back({float(RedOf(c.Colour)), float(GreenOf(c.Colour)), float(BlueOf(c.Colour)), float(c.Count)});
    return points;
  }
  // The colours come sorted by red first: the cubes of one pair of reds
  // are gathered in a table of green and blue, then emptied.
  std::vector<std::array<double, 4>> cubes(size_t{1} << 14, {0, 0, 0, 0});
  std::vector<uint32_t> filled;
  auto flush = [&] {
    for (uint32_t k : filled) {
      std::array<double, 4>& cube = cubes[k];
      points.push_back({float(cube[0] / cube[3]), float(cube[1] / cube[3]), float(cube[2] / cube[3]), float(cube[3])});
      cube = {0, 0, 0, 0};
    }
    filled.clear();
  };
  int32_t pair = -1;
  for (const TColourCount& c : Colours) {
    const int32_t r = RedOf(c.Colour), g = GreenOf(c.Colour), b = BlueOf(c.Colour);
    if (r >> 1 != pair) {
      flush();
      pair = r >> 1;
    }
    const uint32_t k = (uint32_t(g >> 1) << 7) | uint32_t(b >> 1);
    std::array<double, 4>& cube = cubes[k];
    if (cube[3] == 0) filled.push_back(k);
    const double n = c.Count;
    cube[0] += n * r, cube[1] += n * g, cube[2] += n * b, cube[3] += n;
  }
  flush();
  return points;
}

uint8_t ToByte(double v) {
  return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// Lloyd's k-means over the distinct colours, weighted by their counts (every
// colour joins its nearest centre, every centre moves to the mean of its
// colours), with Hamerly's bounds: a colour whose distance to its centre
// stays below the distance to any other is not searched again. A centre
// left without colours moves to the colour that costs the most.
std::vector<std::array<uint8_t, 3>> Refine(std::vector<std::array<double, 3>> Centres,
                                           const std::vector<TPoint>& Colours, int Rounds, double& Error) {
  const size_t k = Centres.size(), n = Colours.size();
  std::vector<float> cr(k), cg(k), cb(k);
  auto load = [&] {
    for (size_t j = 0; j < k; ++j)
      cr[j] = float(Centres[j][0]), cg[j] = float(Centres[j][1]), cb[j] = float(Centres[j][2]);
  };
  load();
  std::vector<uint8_t> assigned(n);
  std::vector<float> upper(n), lower(n);
  // Centres in order of their projection on the grey axis: a centre whose
  // projection lies further from the colour's than the second best distance
  // cannot be among the two nearest, so the search walks out from the
  // colour's place in that order and stops there.
  constexpr float Axis = 0.57735027f;  // 1 / sqrt(3)
  std::vector<float> order(k);         // projections, ascending
  std::vector<uint32_t> orderIndex(k);
  auto sortCentres = [&] {
    for (size_t j = 0; j < k; ++j) orderIndex[j] = static_cast<uint32_t>(j);
    std::sort(orderIndex.begin(), orderIndex.end(),
              [&](uint32_t a, uint32_t b) { return cr[a] + cg[a] + cb[a] < cr[b] + cg[b] + cb[b]; });
    for (size_t j = 0; j < k; ++j) order[j] = (cr[orderIndex[j]] + cg[orderIndex[j]] + cb[orderIndex[j]]) * Axis;
  };
  sortCentres();
  auto search = [&](size_t i) {
    const float r = Colours[i].Red, g = Colours[i].Green, b = Colours[i].Blue;
    const float q = (r + g + b) * Axis;
    float d1 = 3e9f, d2 = 3e9f;
    size_t a = 0;
    auto visit = [&](size_t at) {
      const size_t j = orderIndex[at];
      const float dr = cr[j] - r, dg = cg[j] - g, db = cb[j] - b;
      const float d = dr * dr + dg * dg + db * db;
      if (d < d1 || (d == d1 && j < a)) {
        d2 = d1, d1 = d, a = j;
      } else if (d < d2) {
        d2 = d;
      }
    };
    const size_t start = static_cast<size_t>(std::lower_bound(order.begin(), order.end(), q) - order.begin());
    size_t up = start, down = start;
    bool goUp = up<k, goDown = down> 0;
    while (goUp || goDown) {
      if (goUp) {
        const float gap = order[up] - q;
        if (gap * gap > d2) {
          goUp = false;
        } else {
          visit(up);
          goUp = ++up < k;
        }
      }
      if (goDown) {
        const float gap = q - order[down - 1];
        if (gap * gap > d2) {
          goDown = false;
        } else {
          visit(down - 1);
          goDown = --down > 0;
        }
      }
    }
    assigned[i] = static_cast<uint8_t>(a);
    upper[i] = std::sqrt(d1);
    lower[i] = std::sqrt(d2);
  };
  for (size_t i = 0; i < n; ++i) search(i);

  std::vector<double> moved(k), half(k);
  for (int round = 0; round < Rounds; ++round) {
    std::vector<std::array<double, 4>> sums(k, {0, 0, 0, 0});
    double worstCost = -1;
    size_t worst = 0;
    for (size_t i = 0; i < n; ++i) {
      const double w = Colours[i].Weight;
      std::array<double, 4>& s = sums[assigned[i]];
      s[0] += w * Colours[i].Red, s[1] += w * Colours[i].Green, s[2] += w * Colours[i].Blue;
      s[3] += w;
      const double cost = w * double(upper[i]) * upper[i];
      if (cost > worstCost) worstCost = cost, worst = i;
    }
    double most = 0, second = 0;
    size_t mostAt = 0;
    bool reseeded = false;
    for (size_t j = 0; j < k; ++j) {
      std::array<double, 3> c = Centres[j];
      if (sums[j][3] > 0) {
        c = {sums[j][0] / sums[j][3], sums[j][1] / sums[j][3], sums[j][2] / sums[j][3]};
      } else if (!reseeded && worstCost > 0 && round < 3) {
        c = {double(Colours[worst].Red), double(Colours[worst].Green), double(Colours[worst].Blue)};
        reseeded = true;
      }
      const double dr = c[0] - Centres[j][0], dg = c[1] - Centres[j][1], db = c[2] - Centres[j][2];
      moved[j] = std::sqrt(dr * dr + dg * dg + db * db);
      if (moved[j] > most) {
        second = most, most = moved[j], mostAt = j;
      } else if (moved[j] > second) {
        second = moved[j];
      }
      Centres[j] = c;
    }
    if (most < 0.05) break;
    load();
    sortCentres();
    for (size_t j = 0; j < k; ++j) {
      float d = 3e9f;
      for (size_t m = 0; m < k; ++m) {
        if (m == j) continue;
        const float dr = cr[j] - cr[m], dg = cg[j] - cg[m], db = cb[j] - cb[m];
        d = std::min(d, dr * dr + dg * dg + db * db);
      }
      half[j] = 0.5 * std::sqrt(double(d));
    }
    size_t changed = 0;
    for (size_t i = 0; i < n; ++i) {
      const size_t a = assigned[i];
      upper[i] += float(moved[a]);
      lower[i] -= float(a == mostAt ? second : most);
      const float bound = std::max(lower[i], float(half[a]));
      if (upper[i] <= bound) continue;
      const float dr = cr[a] - Colours[i].Red, dg = cg[a] - Colours[i].Green, db = cb[a] - Colours[i].Blue;
      upper[i] = std::sqrt(dr * dr + dg * dg + db * db);
      if (upper[i] <= bound) continue;
      search(i);
      changed += assigned[i] != a;
    }
    // Settled: fewer than one colour in a thousand changes its centre.
    if (changed * 10000 <= n && !reseeded) break;
  }
  // The mean squared distance of a pixel to its centre (an upper bound).
  double sum = 0, weight = 0;
  for (size_t i = 0; i < n; ++i) {
    sum += double(Colours[i].Weight) * upper[i] * upper[i];
    weight += Colours[i].Weight;
  }
  Error = weight > 0 ? sum / weight : 0;
  std::vector<std::array<uint8_t, 3>> entries;
  for (const auto& c : Centres) entries.push_back({ToByte(c[0]), ToByte(c[1]), ToByte(c[2])});
  return entries;
}

// Serpentine error diffusion (7, 3, 5, 1 sixteenths) in floating point of
// the rows into Indices, keeping the mean of flat areas. The error a pixel
// receives is weakened where the picture has an edge or grain, so it does
// not smear across edges nor speckle textures, and held within a bound, so
// it never runs into streaks. Transparent pixels take and pass no error.
void Diffuse(const uint8_t* Pixels, size_t Stride, int32_t Width, int32_t Height, const uint8_t* Opaque, int32_t Grain,
             TNearestEntry& Nearest, uint8_t Transparent, uint8_t* Indices) {
  const size_t row = static_cast<size_t>(Width) + 2;
  std::vector<float> current(row * 3, 0.0f), below(row * 3, 0.0f);
  auto opaqueAt = [&](int32_t x, int32_t y) {
    return !Opaque || Opaque[static_cast<size_t>(y) * static_cast<size_t>(Width) + static_cast<size_t>(x)] != 0;
  };
  const std::vector<std::array<uint8_t, 3>>& entries = Nearest.Entries;
  auto at = [&](int32_t x, int32_t y) { return Pixels + static_cast<size_t>(y) * Stride + static_cast<size_t>(x) * 3; };
  constexpr float Bound = 40.0f;
  for (int32_t y = 0; y < Height; ++y) {
    const bool forward = (y & 1) == 0;
    const int32_t step = forward ? 1 : -1;
    std::fill(below.begin(), below.end(), 0.0f);
    uint8_t* out = Indices + static_cast<size_t>(y) * static_cast<size_t>(Width);
    for (int32_t i = 0; i < Width; ++i) {
      const int32_t x = forward ? i : Width - 1 - i;
      if (!opaqueAt(x, y)) {
        out[x] = Transparent;
        std::fill_n(current.data() + (x + 1) * 3, 3, 0.0f);
        continue;
      }
      const uint8_t* p = at(x, y);
      // The largest difference to a neighbour measures the edge here.
      int32_t edge = 0;
      auto compare = [&](const uint8_t* q) {
        edge = std::max(edge, std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]));
      };
      if (x > 0) compare(p - 3);
      if (x + 1 < Width) compare(p + 3);
      if (y > 0) compare(at(x, y - 1));
      if (y + 1 < Height) compare(at(x, y + 1));
      // Full where the picture is flat (so its mean is kept), none from a
      // difference of Grain (summed over the components) to a neighbour up.
      const float weight = edge <= 1 ? 1.0f : edge >= Grain ? 0.0f : float(Grain - edge) / float(Grain - 1);

      float want[3];
      int32_t v[3];
      const uint8_t source[3] = {p[2], p[1], p[0]};
      for (int c = 0; c < 3; ++c) {
        const float e = std::clamp(current[static_cast<size_t>(x + 1) * 3 + c] * weight, -Bound, Bound);
        want[c] = std::clamp(source[c] + e, 0.0f, 255.0f);
        v[c] = static_cast<int32_t>(want[c] + 0.5f);
      }
      const uint8_t index = Nearest.Nearest(v[0], v[1], v[2]);
      out[x] = index;
      const std::array<uint8_t, 3>& chosen = entries[index];
      float* ahead = current.data() + (x + 1 + step) * 3;
      float* under = below.data() + (x + 1) * 3;
      for (int c = 0; c < 3; ++c) {
        const float e = want[c] - chosen[static_cast<size_t>(c)];
        ahead[c] += e * (7.0f / 16.0f);
        under[c - step * 3] += e * (3.0f / 16.0f);
        under[c] += e * (5.0f / 16.0f);
        under[c + step * 3] += e * (1.0f / 16.0f);
      }
    }
    current.swap(below);
  }
}

// Moves every entry to the mean of the source colours of its pixels: with
// the indices fixed, that is the palette of least squared error (after
// error diffusion the entries a pixel gets are not its nearest).
void Refit(const uint8_t* Pixels, size_t Stride, int32_t Width, int32_t Height, TQualityResult& Result) {
  std::vector<std::array<double, 4>> sums(Result.Palette.size(), {0, 0, 0, 0});
  for (int32_t y = 0; y < Height; ++y) {
    const uint8_t* p = Pixels + static_cast<size_t>(y) * Stride;
    const uint8_t* in = Result.Indices.data() + static_cast<size_t>(y) * static_cast<size_t>(Width);
    for (int32_t x = 0; x < Width; ++x, p += 3) {
      std::array<double, 4>& s = sums[in[x]];
      s[0] += p[2];
      s[1] += p[1];
      s[2] += p[0];
      s[3] += 1;
    }
  }
  for (size_t i = 0; i < sums.size(); ++i) {
    if (static_cast<int32_t>(i) == Result.TransparentIndex || sums[i][3] == 0) continue;
    platform::PALETTEENTRY& e = Result.Palette[i];
    e.peRed = ToByte(sums[i][0] / sums[i][3]);
    e.peGreen = ToByte(sums[i][1] / sums[i][3]);
    e.peBlue = ToByte(sums[i][2] / sums[i][3]);
  }
}

// Removes the entries no pixel uses (keeping the order of the rest), so the
// colour table is no larger than the colours in the picture.
void DropUnused(TQualityResult& Result) {
  std::array<bool, 256> used{};
  for (uint8_t i : Result.Indices) used[i] = true;
  std::array<uint8_t, 256> to{};
  std::vector<platform::PALETTEENTRY> kept;
  int32_t transparent = -1;
  for (size_t i = 0; i < Result.Palette.size(); ++i) {
    if (!used[i]) continue;
    to[i] = static_cast<uint8_t>(kept.size());
    if (static_cast<int32_t>(i) == Result.TransparentIndex) transparent = static_cast<int32_t>(kept.size());
    kept.push_back(Result.Palette[i]);
  }
  if (kept.empty()) return;  // no pixels
  for (uint8_t& i : Result.Indices) i = to[i];
  Result.Palette = std::move(kept);
  Result.TransparentIndex = transparent;
}

}  // namespace

TQualityResult QualityReduce(const uint8_t* Pixels, size_t Stride, int32_t Width, int32_t Height, int32_t Colors,
                             bool Dither, const uint8_t* Opaque) {
  TQualityResult result;
  Colors = std::clamp<int32_t>(Colors, 1, 256);
  Width = std::max<int32_t>(Width, 0);
  Height = std::max<int32_t>(Height, 0);
  const size_t pixels = static_cast<size_t>(Width) * static_cast<size_t>(Height);
  result.Indices.assign(pixels, 0);

  bool anyTransparent = false;
  if (Opaque)
    for (size_t i = 0; i < pixels && !anyTransparent; ++i) anyTransparent = Opaque[i] == 0;
  if (!anyTransparent) Opaque = nullptr;
  // A transparent pixel needs an entry of its own; one colour is the least.
  const int32_t opaqueColours = std::max<int32_t>(Colors - (anyTransparent ? 1 : 0), 1);

  const std::vector<TColourCount> distinct = DistinctColours(Pixels, Stride, Width, Height, Opaque);
  std::vector<std::array<uint8_t, 3>> entries;
  double error = 0;
  if (static_cast<int32_t>(distinct.size()) <= opaqueColours) {
    // Every colour fits: the palette is the picture's own.
    for (const TColourCount& c : distinct)
      entries.push_back({static_cast<uint8_t>(RedOf(c.Colour)), static_cast<uint8_t>(GreenOf(c.Colour)),
                         static_cast<uint8_t>(BlueOf(c.Colour))});
  } else {
    auto split = VarianceSplit(distinct, opaqueColours);
    entries = Refine(split, PointsOf(distinct), 30, error);
  }
  if (entries.empty()) entries.push_back({0, 0, 0});  // every pixel transparent

  for (const auto& e : entries) result.Palette.push_back({e[0], e[1], e[2], 0});
  if (anyTransparent) {
    result.TransparentIndex = static_cast<int32_t>(result.Palette.size());
    result.Palette.push_back({0, 0, 0, 0});
  }

  TNearestEntry nearest(entries);
  const auto transparent = static_cast<uint8_t>(std::max(result.TransparentIndex, 0));
  auto opaqueAt = [&](int32_t x, int32_t y) {
    return !Opaque || Opaque[static_cast<size_t>(y) * static_cast<size_t>(Width) + static_cast<size_t>(x)] != 0;
  };

  if (!Dither || static_cast<int32_t>(distinct.size()) <= opaqueColours) {
    for (int32_t y = 0; y < Height; ++y) {
      const uint8_t* p = Pixels + static_cast<size_t>(y) * Stride;
      uint8_t* out = result.Indices.data() + static_cast<size_t>(y) * static_cast<size_t>(Width);
      for (int32_t x = 0; x < Width; ++x, p += 3)
        out[x] = opaqueAt(x, y) ? nearest.Nearest(p[2], p[1], p[0]) : transparent;
    }
  } else {
    // Texture hides the error of a fine palette, so diffusion stops at
    // differences of 12; a coarse palette needs it across more, up to about
    // twice its typical error.
    const auto grain = static_cast<int32_t>(std::clamp(1.8 * std::sqrt(error), 12.0, 765.0));
    Diffuse(Pixels, Stride, Width, Height, Opaque, grain, nearest, transparent, result.Indices.data());
  }
  Refit(Pixels, Stride, Width, Height, result);
  DropUnused(result);
  return result;
}

}  // namespace gif
