// Shapes to row spans. Pixels are sampled at their centres with no
// antialiasing, as the GDI draws them.

#include "platform/graphics/Raster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

#include "platform/graphics/GdiObjects.h"

namespace platform::gdi {

namespace {

// The upper bound on vertices for a full ellipse. RoundRectRing allows a quarter of it per corner.
constexpr int kMaxCurvePoints = 4096;

// A curve's point count from its size, bounded in double first: a damaged
// record's shape can be far wider than any int (or not finite at all).
int CurvePoints(double Estimate, int Lo, int Hi) {
  // The negated test also sends NaN to Lo. For example, a 1-by-1 ellipse estimates 2 points and
  // gets 8.
  if (!(Estimate >= Lo)) return Lo;
  if (Estimate >= Hi) return Hi;
  return static_cast<int>(Estimate);
}

// The platform's hatch cells: the horizontal and vertical lines run through
// row and column 4, the diagonals through the corners.
constexpr std::array<std::array<uint8_t, 8>, 6> kHatch = {{
    {0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00},  // horizontal
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},  // vertical
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // forward diagonal
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // backward diagonal
    {0x08, 0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08},  // cross
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // diagonal cross
}};

// Joins single pixels that follow each other on a row into one span.
class RunJoiner {
 public:
  // The open run is sent on Flush or on destruction. A joiner must therefore be destroyed before
  // the sink it feeds.
  explicit RunJoiner(SpanSink& Sink) : sink_(Sink) {}
  ~RunJoiner() { Flush(); }
  void Pixel(int32_t x, int32_t y) {
    // A pixel just right of the run extends it.
    if (open_ && y == y_ && x == x1_) {
      ++x1_;
      return;
    }
    // A pixel just left of the run extends it, for lines walking leftward along a row.
    if (open_ && y == y_ && x == x0_ - 1) {
      --x0_;
      return;
    }
    Flush();
    open_ = true;
    y_ = y, x0_ = x, x1_ = x + 1;
  }
  void Flush() {
    if (open_) sink_.Span(y_, x0_, x1_);
    open_ = false;
  }

 private:
  SpanSink& sink_;
  bool open_ = false;
  int32_t y_ = 0, x0_ = 0, x1_ = 0;
};

}  // namespace

// ---- Hatches and sinks ----

uint8_t HatchRow(uint32_t Style, int32_t Y) {
  // Y & 7 also wraps negative rows; -1 gives row 7. A style outside the table gives an empty row,
  // so nothing is drawn.
  return Style < kHatch.size() ? kHatch[Style][static_cast<size_t>(Y & 7)] : 0;
}

void HatchSink::Span(int32_t y, int32_t x0, int32_t x1) {
  const uint8_t row = HatchRow(style_, y);
  int32_t x = x0;
  while (x < x1) {
    // gaps_ inverts the cell so the spaces between the hatch lines are drawn instead. The span is
    // cut into runs of equal state, and only the set runs are passed on.
    const bool on = HatchBit(row, x) != gaps_;
    int32_t end = x + 1;
    while (end < x1 && (HatchBit(row, end) != gaps_) == on) ++end;
    if (on) inner_.Span(y, x, end);
    x = end;
  }
}

void ClipSink::Span(int32_t y, int32_t x0, int32_t x1) {
  // Half-open clip: Top and Left are inside, Bottom and Right are not.
  if (y < clip_.Top || y >= clip_.Bottom) return;
  x0 = std::max(x0, clip_.Left);
  x1 = std::min(x1, clip_.Right);
  if (x0 < x1) inner_.Span(y, x0, x1);
}

// Goes through FillNativeRow, so every span is logged as written.
void SolidSink::Span(int32_t y, int32_t x0, int32_t x1) { FillNativeRow(s_, y, x0, x1, native_); }

// ---- Integer device shapes ----

void FillRectSpans(const TRect& R, SpanSink& Sink) {
  if (R.IsEmpty()) return;
  // Rows from Top up to, but not including, Bottom.
  for (int32_t y = R.Top; y < R.Bottom; ++y) Sink.Span(y, R.Left, R.Right);
}

void DeviceLine(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1, int32_t Width, std::span<const int> Dashes,
                const TRect& Clip, SpanSink& Sink) {
  ClipSink clipped(Sink, Clip);
  // The joiner is declared after clipped, so it is destroyed first and its last run still reaches
  // a live ClipSink.
  RunJoiner joiner(clipped);
  // A width of 0 or less draws one pixel. half centres odd widths. For example, width 3 gives half
  // 1 and covers X0-1..X0+1, while width 4 covers X0-1..X0+2.
  const int32_t width = std::max(1, Width);
  const int32_t half = (width - 1) / 2;
  size_t dashIndex = 0;
  // Dash lengths count in steps, with even entries drawn and odd ones skipped. An entry of zero or
  // less lasts one step.
  int dashLeft = Dashes.empty() ? 0 : Dashes[0];
  // Bresenham; the end point is left out.
  const int32_t dx = std::abs(X1 - X0), dy = -std::abs(Y1 - Y0);
  const int32_t stepX = X0 < X1 ? 1 : -1, stepY = Y0 < Y1 ? 1 : -1;
  int32_t err = dx + dy;
  // The loop stops on reaching the end point, so a zero-length line draws nothing.
  while (X0 != X1 || Y0 != Y1) {
    const bool on = Dashes.empty() || dashIndex % 2 == 0;
    if (on) {
      if (width == 1) {
        joiner.Pixel(X0, Y0);
      } else {
        // A square of the pen's width around the point.
        joiner.Flush();
        for (int32_t yy = Y0 - half; yy < Y0 - half + width; ++yy) clipped.Span(yy, X0 - half, X0 - half + width);
      }
    }
    if (!Dashes.empty() && --dashLeft <= 0) {
      dashIndex = (dashIndex + 1) % Dashes.size();
      dashLeft = Dashes[dashIndex];
    }
    const int32_t e2 = 2 * err;
    // Both tests can pass in one step, which moves diagonally.
    if (e2 >= dy) { err += dy; X0 += stepX; }
    if (e2 <= dx) { err += dx; Y0 += stepY; }
  }
}

// ---- Real-coordinate shapes ----

void FillRings(const std::vector<Ring>& Rings, bool Winding, const TRect& Area, SpanSink& Sink) {
  if (Area.IsEmpty()) return;
  struct Edge {
    double X0, Y0, X1, Y1;
    int Dir;
  };
  std::vector<Edge> edges;
  for (const Ring& r : Rings) {
    for (size_t i = 0; i < r.size(); ++i) {
      const PointF a = r[i], b = r[(i + 1) % r.size()];
      // Horizontal edges never cross a row centre. Edges with a non-finite coordinate are dropped
      // so they cannot poison the crossings.
      if (a.Y == b.Y || !std::isfinite(a.X + a.Y + b.X + b.Y)) continue;
      edges.push_back(a.Y < b.Y ? Edge{a.X, a.Y, b.X, b.Y, 1} : Edge{b.X, b.Y, a.X, a.Y, -1});
    }
  }
  if (edges.empty()) return;
  // Edges are sorted by top so they can be taken into the active list in order as the scan moves
  // down.
  std::sort(edges.begin(), edges.end(), [](const Edge& p, const Edge& q) { return p.Y0 < q.Y0; });
  std::vector<const Edge*> active;
  std::vector<std::pair<double, int>> xs;
  size_t next = 0;
  for (int32_t y = Area.Top; y < Area.Bottom; ++y) {
    const double yc = y + 0.5;
    while (next < edges.size() && edges[next].Y0 <= yc) active.push_back(&edges[next++]);
    std::erase_if(active, [yc](const Edge* e) { return e->Y1 <= yc; });
    xs.clear();
    for (const Edge* e : active)
      if (e->Y0 <= yc) xs.emplace_back(e->X0 + (yc - e->Y0) * (e->X1 - e->X0) / (e->Y1 - e->Y0), e->Dir);
    std::sort(xs.begin(), xs.end());
    int wind = 0;
    for (size_t i = 0; i < xs.size(); ++i) {
      // Even-odd only counts crossings. Nonzero sums each edge's direction, which is +1 when going
      // down.
      wind += Winding ? xs[i].second : 1;
      const bool inside = Winding ? wind != 0 : (wind & 1) != 0;
      if (!inside || i + 1 >= xs.size()) continue;
      // Pixels whose centres lie between the two crossings.
      const double from = std::max<double>(std::ceil(xs[i].first - 0.5), Area.Left);
      const double to = std::min<double>(std::ceil(xs[i + 1].first - 0.5), Area.Right);
      if (to > from) Sink.Span(y, static_cast<int32_t>(from), static_cast<int32_t>(to));
    }
  }
}

void PlotPoint(PointF P, const TRect& Area, SpanSink& Sink) {
  // The point lands on the pixel that contains it.
  const double x = std::floor(P.X), y = std::floor(P.Y);
  if (x < Area.Left || x >= Area.Right || y < Area.Top || y >= Area.Bottom) return;
  Sink.Span(static_cast<int32_t>(y), static_cast<int32_t>(x), static_cast<int32_t>(x) + 1);
}

void ThinLine(PointF A, PointF B, const TRect& Area, SpanSink& Sink) {
  const double dx = B.X - A.X, dy = B.Y - A.Y;
  // A simple DDA: one sample per unit along the major axis, with the end point left out.
  const double steps = std::max(std::abs(dx), std::abs(dy));
  // Step counts past 2^40 come only from damaged records and would
  // overflow the integer walk below.
  if (!(steps < 0x1p40)) return;
  // Anything shorter than a pixel is drawn as a single pixel at A.
  if (steps < 1) {
    PlotPoint(A, Area, Sink);
    return;
  }
  // Walk from where the line enters the area to where it leaves it.
  double t0 = 0, t1 = 1;
  // Parametric clip: it narrows [t0, t1] to where the line lies within the area widened by one
  // pixel on each side.
  auto clipAxis = [&](double p, double d, double lo, double hi) {
    if (d == 0) return p >= lo && p <= hi;
    double u0 = (lo - p) / d, u1 = (hi - p) / d;
    if (u0 > u1) std::swap(u0, u1);
    t0 = std::max(t0, u0), t1 = std::min(t1, u1);
    return t0 <= t1;
  };
  if (!clipAxis(A.X, dx, Area.Left - 1, Area.Right + 1) || !clipAxis(A.Y, dy, Area.Top - 1, Area.Bottom + 1))
    return;
  const int64_t first = static_cast<int64_t>(std::floor(t0 * steps));
  // last is capped at steps, so the end point is never drawn, matching DeviceLine.
  const int64_t last = std::min<int64_t>(static_cast<int64_t>(std::ceil(t1 * steps)), static_cast<int64_t>(steps));
  RunJoiner joiner(Sink);
  for (int64_t i = first; i < last; ++i) {
    const double x = std::floor(A.X + dx * i / steps), y = std::floor(A.Y + dy * i / steps);
    // Samples in the one-pixel margin are still dropped here.
    if (x < Area.Left || x >= Area.Right || y < Area.Top || y >= Area.Bottom) continue;
    joiner.Pixel(static_cast<int32_t>(x), static_cast<int32_t>(y));
  }
}

void StrokeRing(const Ring& Points, bool Closed, double Width, const TRect& Area, SpanSink& Sink) {
  if (Area.IsEmpty() || Points.empty()) return;
  const size_t n = Points.size();
  // An open path of n points has n - 1 segments. A single point with Closed set makes one
  // zero-length segment, which ThinLine draws as a point.
  const size_t segments = Closed ? n : n - 1;
  // Widths up to 1.5 are drawn one pixel thin.
  if (Width <= 1.5) {
    for (size_t i = 0; i < segments; ++i) ThinLine(Points[i], Points[(i + 1) % n], Area, Sink);
    if (n == 1) PlotPoint(Points[0], Area, Sink);
    return;
  }
  const double r = Width / 2;
  for (size_t i = 0; i < segments; ++i) {
    const PointF a = Points[i], b = Points[(i + 1) % n];
    const double dx = b.X - a.X, dy = b.Y - a.Y, len = std::hypot(dx, dy);
    if (len > 0 && std::isfinite(len)) {
      // The unit normal scaled to half the width. For example, a segment from (0,0) to (10,0) with
      // r = 2 gives nx = 0 and ny = 2, so the band spans y = -2..2.
      const double nx = -dy / len * r, ny = dx / len * r;
      FillRings({{{a.X + nx, a.Y + ny}, {b.X + nx, b.Y + ny}, {b.X - nx, b.Y - ny}, {a.X - nx, a.Y - ny}}}, true,
                Area, Sink);
    }
  }
  // Round joins and caps, the GDI's default for wide pens.
  for (size_t i = 0; i < n; ++i) FillRings({CircleRing(Points[i], r)}, true, Area, Sink);
}

Ring RectRing(double L, double T, double R, double B) { return {{L, T}, {R, T}, {R, B}, {L, B}}; }

Ring EllipseRing(double L, double T, double R, double B) {
  // abs lets reversed bounds give the same ellipse. The point count grows with the radii; rx = ry
  // = 50 gives 200 points.
  const double cx = (L + R) / 2, cy = (T + B) / 2, rx = std::abs(R - L) / 2, ry = std::abs(B - T) / 2;
  const int n = CurvePoints((rx + ry) * 2, 8, kMaxCurvePoints);
  Ring ring;
  ring.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n;
    ring.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
  }
  return ring;
}

Ring RoundRectRing(double L, double T, double R, double B, double CornerW, double CornerH) {
  // The corner radius is limited to half the box. For example, a CornerW of 40 in a box 30 wide
  // gives rx = 15.
  const double rx = std::min(std::abs(CornerW) / 2, std::abs(R - L) / 2);
  const double ry = std::min(std::abs(CornerH) / 2, std::abs(B - T) / 2);
  // The count is per quarter and at least 2.
  const int n = CurvePoints((rx + ry) / 2, 2, kMaxCurvePoints / 4);
  Ring ring;
  const PointF centres[4] = {{R - rx, T + ry}, {R - rx, B - ry}, {L + rx, B - ry}, {L + rx, T + ry}};
  for (int q = 0; q < 4; ++q)
    for (int i = 0; i <= n; ++i) {
      // Quarter q runs from (q-1)·90° to q·90° around its own centre. With y growing downward, q =
      // 0 sweeps the top-right corner from straight up to straight right, and the order continues
      // clockwise on screen.
      const double a = std::numbers::pi / 2 * (q - 1 + double(i) / n);
      ring.push_back({centres[q].X + rx * std::cos(a), centres[q].Y + ry * std::sin(a)});
    }
  return ring;
}

Ring CircleRing(PointF Centre, double Radius) {
  // Used for joins and caps, so the count is capped lower than for ellipses, at 256.
  const int n = CurvePoints(Radius * 2, 8, 256);
  Ring ring;
  ring.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double t = 2 * std::numbers::pi * i / n;
    ring.push_back({Centre.X + Radius * std::cos(t), Centre.Y + Radius * std::sin(t)});
  }
  return ring;
}

}  // namespace platform::gdi
