// Drawing for the metafile players: logical units to pixels, shapes through
// the rasteriser into coverage masks, text through the font engine, DIBs
// through StretchDIBits.

#include "platform/graphics/MetafilePlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "platform/graphics/FontEngine.h"
#include "platform/rtl/TextCodec.h"
#include "platform/graphics/Gdi.h"
#include "platform/graphics/GdiHandles.h"

namespace platform::metafile {

namespace {

// Bounds on work that damaged data could inflate.
constexpr int32_t kMaxTextPixels = 1024;
// Arc splits each curve into at most this many segments, plus one extra point for the closing
// angle and, for a pie, the centre.
constexpr int kMaxCurvePoints = 4096;

// Smallest box holding every point of every ring, widened by pad on each side; if no ring holds a
// point, l stays above r, so the box is inverted.
void Bounds(const std::vector<Ring>& rings, double pad, double& l, double& t, double& r, double& b) {
  l = t = 1e18, r = b = -1e18;
  for (const Ring& ring : rings)
    for (const PointF& p : ring) l = std::min(l, p.X), t = std::min(t, p.Y), r = std::max(r, p.X), b = std::max(b, p.Y);
  l -= pad, t -= pad, r += pad, b += pad;
}

}  // namespace

// Overlap of two rectangles; an empty overlap becomes the default TRect rather than an inverted
// one, e.g. {0,0,10,10} and {5,5,20,20} give {5,5,10,10}.
TRect Intersect(const TRect& a, const TRect& b) {
  TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
  if (r.IsEmpty()) return {};
  return r;
}

// Rounds to the nearest int within ±1e9, leaving headroom so later sums such as Right + 1 cannot
// overflow int32; NaN fails the first test and gives -1000000000, and 2.5 gives 3.
int32_t Clamp32(double v) {
  if (!(v > -1e9)) return -1000000000;
  if (!(v < 1e9)) return 1000000000;
  return static_cast<int32_t>(std::lround(v));
}

// ---- Coverage masks ----

Mask::Mask(const TRect& Clip, double Left, double Top, double Right, double Bottom) {
  // The box rounded outwards plus one pixel on each side, e.g. Left 3.2 gives 2 and Right 7.1
  // gives 9.
  const TRect want{Clamp32(std::floor(Left)) - 1, Clamp32(std::floor(Top)) - 1, Clamp32(std::ceil(Right)) + 1,
                   Clamp32(std::ceil(Bottom)) + 1};
  // The mask only ever covers pixels inside the clip; an empty area leaves cov_ without bytes.
  area_ = Intersect(Clip, want);
  // One coverage byte per pixel of area_, row by row, starting at zero.
  if (!area_.IsEmpty()) cov_.assign(static_cast<size_t>(area_.Width()) * area_.Height(), 0);
}

// Marks pixels [x0, x1) of row y as fully covered; y and both x must lie inside area_, as nothing
// here checks them.
void Mask::Span(int32_t y, int32_t x0, int32_t x1) {
  uint8_t* row = cov_.data() + static_cast<size_t>(y - area_.Top) * area_.Width();
  std::fill(row + (x0 - area_.Left), row + (x1 - area_.Left), uint8_t{255});
}

// Merges text coverage by keeping the larger value per pixel, so overlapping pieces never exceed
// 255; int64 keeps X + tx from overflowing, and pixels outside area_ are skipped.
void Mask::Put(int32_t X, int32_t Y, const TTextMask& Text) {
  for (int32_t ty = 0; ty < Text.Height; ++ty) {
    const int64_t y = int64_t{Y} + ty;
    if (y < area_.Top || y >= area_.Bottom) continue;
    for (int32_t tx = 0; tx < Text.Width; ++tx) {
      const int64_t x = int64_t{X} + tx;
      if (x < area_.Left || x >= area_.Right) continue;
      uint8_t& d = cov_[static_cast<size_t>(y - area_.Top) * area_.Width() + static_cast<size_t>(x - area_.Left)];
      d = std::max(d, Text.At(tx, ty));
    }
  }
}

// The top byte of the COLORREF is cleared so only the RGB value reaches the blend; rows are
// packed, so the stride equals the width.
void Mask::Blend(HDC DC, COLORREF Color) const {
  if (!Empty())
    GdiBlendCoverage(DC, area_.Left, area_.Top, cov_.data(), area_.Width(), area_.Height(), area_.Width(),
                     Color & 0x00FFFFFF);
}

// ---- The player ----

Player::Player(TCanvas& Canvas, const TRect& Dest) : dc_(Canvas.Handle()) {
  // Every clip this player sets later is cut from this one.
  st_.Clip = initialClip_ = Intersect(Dest, Canvas.ClipRect());
}

// Logical pen width times the mean of the two scales, e.g. 10 at scales 0.5 and 1.5 gives 10;
// capped at 4096, and a non-finite result falls back to 1.
double Player::PenPixels() const {
  const double w = st_.P.Width * (Transform().ScaleX() + Transform().ScaleY()) / 2;
  return std::isfinite(w) ? std::min(w, 4096.0) : 1;
}

// An opaque hatched brush first fills the whole shape with the background colour, then the hatch
// lines go over it in the brush colour; a transparent hatch leaves the destination visible between
// the lines.
void Player::FillRings(const std::vector<Ring>& rings) {
  if (!HasBrush() || rings.empty()) return;
  double l, t, r, b;
  Bounds(rings, 0, l, t, r, b);
  const bool hatched = st_.B.Style == BS_HATCHED;
  if (hatched && st_.Opaque) {
    Mask back(st_.Clip, l, t, r, b);
    gdi::FillRings(rings, st_.Winding, back.Area(), back);
    back.Blend(dc_, st_.BkColor);
  }
  Mask m(st_.Clip, l, t, r, b);
  if (hatched) {
    // Styles past the last one draw as the last (the diagonal cross).
    gdi::HatchSink lines(m, std::min<uint32_t>(st_.B.Hatch, HS_DIAGCROSS));
    gdi::FillRings(rings, st_.Winding, m.Area(), lines);
  } else {
    gdi::FillRings(rings, st_.Winding, m.Area(), m);
  }
  m.Blend(dc_, st_.B.Color);
}

// Points are GDI pixel coordinates; the pen runs through pixel centres.
void Player::StrokeRings(const std::vector<Ring>& rings, bool closed) {
  // Shifting by half a pixel puts a one-pixel pen on integer points inside a single pixel row
  // instead of across two.
  if (!HasPen() || rings.empty()) return;
  const double w = PenPixels();
  std::vector<Ring> centred = rings;
  for (Ring& ring : centred)
    for (PointF& p : ring) p.X += 0.5, p.Y += 0.5;
  double l, t, r, b;
  // Padding by half the pen width plus one keeps the whole stroke inside the mask.
  Bounds(centred, w / 2 + 1, l, t, r, b);
  Mask m(st_.Clip, l, t, r, b);
  for (const Ring& ring : centred) gdi::StrokeRing(ring, closed, w, m.Area(), m);
  m.Blend(dc_, st_.P.Color);
}

// Outline and fill of a box shape given by its outline in logical units.
// Axis-aligned boxes follow the GDI's pixel rules: the fill covers the
// pixels from left to right - 1, and so does the outline.
void Player::BoxShape(double l, double t, double r, double b, const std::function<Ring(double, double, double, double)>& shape) {
  // Axis-aligned boxes are snapped to whole pixels; others are drawn by transforming the logical
  // outline point by point.
  const Affine tr = Transform();
  if (tr.AxisAligned()) {
    PointF p0 = tr.Apply({l, t}), p1 = tr.Apply({r, b});
    double L = std::round(std::min(p0.X, p1.X)), R = std::round(std::max(p0.X, p1.X));
    double T = std::round(std::min(p0.Y, p1.Y)), B = std::round(std::max(p0.Y, p1.Y));
    // Boxes over 1e7 pixels wide or high are not drawn at all.
    if (R - L > 1e7 || B - T > 1e7) return;
    FillRings({shape(L, T, R, B)});
    if (HasPen()) {
      const double w = PenPixels();
      // Inset by half a pixel, the outline runs through columns L and R - 1: for l = 0, r = 10 at
      // scale 1, the fill covers pixels 0 to 9 and the pen centres lie at 0.5 and 9.5.
      Ring outline = shape(L + 0.5, T + 0.5, R - 0.5, B - 0.5);
      Mask m(st_.Clip, L - w, T - w, R + w, B + w);
      gdi::StrokeRing(outline, true, w, m.Area(), m);
      m.Blend(dc_, st_.P.Color);
    }
    return;
  }
  Ring logical = shape(l, t, r, b);
  for (PointF& p : logical) p = tr.Apply(p);
  FillRings({logical});
  StrokeRings({logical}, true);
}

void Player::Rectangle(double l, double t, double r, double b) { BoxShape(l, t, r, b, gdi::RectRing); }
void Player::Ellipse(double l, double t, double r, double b) { BoxShape(l, t, r, b, gdi::EllipseRing); }
void Player::RoundRect(double l, double t, double r, double b, double cw, double ch) {
  const Affine tr = Transform();
  const double sx = std::abs(tr.ScaleX()), sy = std::abs(tr.ScaleY());
  BoxShape(l, t, r, b, [&](double L, double T, double R, double B) {
    // Corner sizes are scaled into pixels only when the box is already in pixels; otherwise the
    // shape is built in logical units and transformed afterwards.
    return gdi::RoundRectRing(L, T, R, B, cw * (tr.AxisAligned() ? sx : 1), ch * (tr.AxisAligned() ? sy : 1));
  });
}

// An arc strokes the open curve, a chord closes it with a straight line, and a pie adds the centre
// so both fill and outline pass through it.
enum class ArcKind { kArc, kChord, kPie };
// Part of the ellipse in a box, running counter-clockwise on the screen
// from the ray towards the start point to the ray towards the end point.
void Player::Arc(double l, double t, double r, double b, double xs, double ys, double xe, double ye, ArcKind kind) {
  const Affine tr = Transform();
  const PointF p0 = tr.Apply({l, t}), p1 = tr.Apply({r, b}), s = tr.Apply({xs, ys}), e = tr.Apply({xe, ye});
  const double L = std::round(std::min(p0.X, p1.X)), R = std::round(std::max(p0.X, p1.X));
  const double T = std::round(std::min(p0.Y, p1.Y)), B = std::round(std::max(p0.Y, p1.Y));
  // Degenerate boxes, huge boxes and NaN corners end the call.
  if (!(R - L < 1e7 && B - T < 1e7) || R <= L || B <= T) return;
  auto points = [&](double l2, double t2, double r2, double b2) {
    const double cx = (l2 + r2) / 2, cy = (t2 + b2) / 2, rx = std::max((r2 - l2) / 2, 0.5), ry = std::max((b2 - t2) / 2, 0.5);
    // Y is negated so counter-clockwise on screen is positive, and dividing by the radii gives the
    // angle of the ray through a point even off the ellipse; a start to the right of the centre
    // gives 0, an end above it gives pi/2.
    const double a0 = std::atan2(-(s.Y - cy) / ry, (s.X - cx) / rx);
    double a1 = std::atan2(-(e.Y - cy) / ry, (e.X - cx) / rx);
    if (!std::isfinite(a0) || !std::isfinite(a1)) return Ring{};
    // The sweep is always positive: equal start and end angles draw the full ellipse.
    if (a1 <= a0) a1 += 2 * std::numbers::pi;
    // Bounded in double: the radii may be far beyond int's range.
    const double estimate = (rx + ry) * (a1 - a0) / std::numbers::pi;
    // About (rx + ry) / pi segments per radian, kept between 4 and kMaxCurvePoints; radii 10 over
    // half a turn give 20.
    const int n = estimate >= kMaxCurvePoints ? kMaxCurvePoints : estimate >= 4 ? static_cast<int>(estimate) : 4;
    Ring ring;
    for (int i = 0; i <= n; ++i) {
      const double a = a0 + (a1 - a0) * i / n;
      ring.push_back({cx + rx * std::cos(a), cy - ry * std::sin(a)});
    }
    if (kind == ArcKind::kPie) ring.push_back({cx, cy});
    return ring;
  };
  // The fill uses the pixel box and the pen the box inset by half a pixel, as in BoxShape.
  if (kind != ArcKind::kArc) FillRings({points(L, T, R, B)});
  if (HasPen()) {
    const double w = PenPixels();
    Mask m(st_.Clip, L - w, T - w, R + w, B + w);
    gdi::StrokeRing(points(L + 0.5, T + 0.5, R - 0.5, B - 0.5), kind != ArcKind::kArc, w, m.Area(), m);
    m.Blend(dc_, st_.P.Color);
  }
}

// All rings are filled in one pass, so the fill rule applies across them and inner rings can cut
// holes.
void Player::Polygons(const std::vector<Ring>& logical) {
  const Affine tr = Transform();
  std::vector<Ring> device = logical;
  for (Ring& ring : device)
    for (PointF& p : ring) p = tr.Apply(p);
  FillRings(device);
  StrokeRings(device, true);
}
void Player::Polyline(const Ring& logical) {
  const Affine tr = Transform();
  Ring device = logical;
  for (PointF& p : device) p = tr.Apply(p);
  // Device points are whole pixels in the GDI: round before stroking.
  for (PointF& p : device) p = {std::round(p.X), std::round(p.Y)};
  StrokeRings({device}, false);
}
void Player::LineTo(double x, double y) {
  // The current position is kept in logical units.
  Polyline({st_.Current, {x, y}});
  st_.Current = {x, y};
}

// Goes through a mask so the fill respects the current clip.
void Player::FillDeviceRect(const TRect& r, COLORREF color) {
  Mask m(st_.Clip, r.Left, r.Top, r.Right, r.Bottom);
  gdi::FillRings({gdi::RectRing(r.Left, r.Top, r.Right, r.Bottom)}, false, m.Area(), m);
  m.Blend(dc_, color);
}

// Corners are sorted, so a mirrored mapping still gives left <= right and top <= bottom.
TRect Player::DeviceRect(double l, double t, double r, double b) const {
  const PointF p0 = Map(l, t), p1 = Map(r, b);
  return {Clamp32(std::min(p0.X, p1.X)), Clamp32(std::min(p0.Y, p1.Y)), Clamp32(std::max(p0.X, p1.X)),
          Clamp32(std::max(p0.Y, p1.Y))};
}

// One line of text at a logical reference point. Dx (logical units), when
// given, places each character.
void Player::Text(double x, double y, const std::u32string& chars, const std::vector<double>* dx, uint32_t options,
          const TRect* rect) {
  // With TA_UPDATECP the current position replaces x and y and is advanced by the text width
  // afterwards.
  const bool updateCp = (st_.TextAlign & TA_UPDATECP) != 0;
  const PointF ref = updateCp ? Map(st_.Current.X, st_.Current.Y) : Map(x, y);
  // The opaque rectangle is filled even when there is no text.
  if (rect && (options & ETO_OPAQUE)) FillDeviceRect(*rect, st_.BkColor);
  if (chars.empty()) return;
  const Affine tr = Transform();
  TFontRequest font;
  font.Name = st_.F.Face;
  // The logical height in pixels, clamped to ±kMaxTextPixels; a non-zero height that rounds to 0
  // becomes 1 with its sign kept.
  const double h = st_.F.Height * tr.ScaleY();
  font.Height = std::isfinite(h) ? static_cast<int32_t>(std::clamp(std::round(h), double(-kMaxTextPixels),
                                                                   double(kMaxTextPixels)))
                                 : 0;
  if (st_.F.Height != 0 && font.Height == 0) font.Height = st_.F.Height < 0 ? -1 : 1;
  font.Bold = st_.F.Weight >= 600;
  font.Italic = st_.F.Italic;
  font.Underline = st_.F.Underline;
  font.StrikeOut = st_.F.StrikeOut;
  const TFontMetrics metrics = GetFontMetrics(font);

  // Character positions in pixels from the reference point.
  std::vector<std::string> pieces;
  std::vector<double> offsets;
  double width = 0;
  // With Dx, each character is drawn alone at the running sum of advances: Dx {10, 12} at scale
  // 0.5 gives offsets 0 and 5 and width 11.
  if (dx && dx->size() >= chars.size()) {
    for (size_t i = 0; i < chars.size(); ++i) {
      pieces.push_back(ToUtf8(chars.substr(i, 1)));
      offsets.push_back(width);
      width += (*dx)[i] * tr.ScaleX();
    }
  } else {
    pieces.push_back(ToUtf8(chars));
    offsets.push_back(0);
    width = TextWidth(font, pieces.back());
  }
  if (!std::isfinite(width)) return;
  double left = ref.X, top = ref.Y;
  // Right and centre alignment move the left edge by all or half of the width; bottom and baseline
  // move the top up by the font height or the ascent.
  const uint32_t horz = st_.TextAlign & (TA_RIGHT | TA_CENTER), vert = st_.TextAlign & (TA_BOTTOM | TA_BASELINE);
  if (horz == TA_RIGHT) left -= width;
  if (horz == TA_CENTER) left -= width / 2;
  if (vert == TA_BOTTOM) top -= metrics.Height;
  if (vert == TA_BASELINE) top -= metrics.Ascent;
  // The advance is turned back into logical units, so only a positive X scale moves the current
  // position.
  if (updateCp && tr.ScaleX() > 0) st_.Current.X += width / tr.ScaleX();

  TRect clip = st_.Clip;
  if (rect && (options & ETO_CLIPPED)) clip = Intersect(clip, *rect);
  const TRect cell{Clamp32(left), Clamp32(top), Clamp32(left + width), Clamp32(top + metrics.Height)};
  // The background cell is skipped when ETO_OPAQUE already filled the rectangle; st_.Clip is
  // swapped briefly because FillDeviceRect reads it.
  if (st_.Opaque && !(rect && (options & ETO_OPAQUE))) {
    const TRect saved = st_.Clip;
    st_.Clip = clip;
    FillDeviceRect(cell, st_.BkColor);
    st_.Clip = saved;
  }
  // One font height of margin on each side leaves room for glyphs that reach outside the cell.
  Mask m(clip, cell.Left - metrics.Height, cell.Top - metrics.Height, cell.Right + metrics.Height,
         cell.Bottom + metrics.Height);
  if (m.Empty()) return;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const TTextMask glyphs = RenderText(font, pieces[i]);
    m.Put(Clamp32(left + offsets[i]) + glyphs.Left, Clamp32(top) + glyphs.Top, glyphs);
  }
  m.Blend(dc_, st_.TextColor);
}

// An embedded DIB drawn into a logical rectangle.
void Player::Bitmap(const TDibImage& img, double x, double y, double w, double h, int32_t xs, int32_t ys, int32_t ws,
            int32_t hs, uint32_t rop) {
  const PointF p0 = Map(x, y), p1 = Map(x + w, y + h);
  const int32_t dx0 = Clamp32(p0.X), dy0 = Clamp32(p0.Y);
  const int32_t dw = Clamp32(p1.X) - dx0, dh = Clamp32(p1.Y) - dy0;
  // Negative sizes pass through to StretchDIBits, which mirrors the image.
  if (dw == 0 || dh == 0 || st_.Clip.IsEmpty()) return;
  // Room for at least three 4-byte entries, so the three bit-field masks always fit.
  std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + std::max<size_t>(img.ColorTable.size(), 3) * 4, 0);
  BITMAPINFOHEADER header;
  header.biWidth = img.Width;
  header.biHeight = img.TopDown ? -img.Height : img.Height;
  header.biBitCount = img.BitCount;
  // Bit fields are written only for 16-bit 5-6-5 images; a negative height marks a top-down DIB.
  const bool fields = img.BitCount == 16 && img.GreenMask == 0x07E0;
  header.biCompression = fields ? BI_BITFIELDS : BI_RGB;
  std::memcpy(info.data(), &header, sizeof header);
  uint8_t* colors = info.data() + sizeof header;
  if (fields) {
    const uint32_t masks[3] = {img.RedMask, img.GreenMask, img.BlueMask};
    std::memcpy(colors, masks, sizeof masks);
  } else if (!img.ColorTable.empty()) {
    std::memcpy(colors, img.ColorTable.data(), img.ColorTable.size() * sizeof(TRGBQuad));
  }
  // The DC state, and with it the extra clip, is restored when saved goes out of scope.
  const TSavedDC saved(dc_);
  IntersectClipRect(dc_, st_.Clip.Left, st_.Clip.Top, st_.Clip.Right, st_.Clip.Bottom);
  StretchDIBits(dc_, dx0, dy0, dw, dh, xs, ys, ws, hs, img.Pixels.data(),
                reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS, rop);
}

void Player::PatBlt(double x, double y, double w, double h, uint32_t rop) {
  // The brush-only raster operations that fill: pattern copy, blackness, whiteness.
  const TRect r = DeviceRect(x, y, x + w, y + h);
  // Other raster operations draw nothing here.
  if (rop == BLACKNESS) FillDeviceRect(r, 0);
  else if (rop == WHITENESS) FillDeviceRect(r, 0xFFFFFF);
  else if (rop == PATCOPY && HasBrush()) FillDeviceRect(r, st_.B.Color);
}

// The clip can only shrink.
void Player::IntersectClip(double l, double t, double r, double b) { st_.Clip = Intersect(st_.Clip, DeviceRect(l, t, r, b)); }

std::string Player::ToUtf8(const std::u32string& s) { return platform::Utf8FromUtf32(s); }

// Windows-1252, the ANSI code page of the default character set.
std::u32string Player::FromAnsi(const uint8_t* p, size_t n) {
  std::u32string s;
  s.reserve(n);
  // One character per byte, so the length stays n.
  for (size_t i = 0; i < n; ++i) s += platform::Windows1252ToUnicode(p[i]);
  return s;
}
std::u32string Player::FromUtf16(const uint8_t* p, size_t units) {
  std::u32string s;
  for (size_t i = 0; i < units; ++i) {
    char32_t c = GetLE16(p + 2 * i);
    // A high surrogate followed by a low one makes one code point: D83D DE00 gives 0x1F600;
    // unpaired surrogates are kept as they stand.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
      const char32_t low = GetLE16(p + 2 * i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    s += c;
  }
  return s;
}

void Player::Select(const Object& o) {
  // Only the slot of the object's own type changes; other types are ignored.
  if (o.Type == Object::kPen) st_.P = o.P;
  if (o.Type == Object::kBrush) st_.B = o.B;
  if (o.Type == Object::kFont) st_.F = o.F;
}

void Player::Save() {
  // At most 1024 states are kept; later saves are ignored.
  if (saved_.size() < 1024) saved_.push_back(st_);
}
// Level < 0 counts back from the newest saved state.
void Player::Restore(int32_t level) {
  if (saved_.empty()) return;
  // A positive level is a 1-based index: with three saved states, -1 restores saved_[2] and leaves
  // two, 2 restores saved_[1] and leaves one, and 0 is ignored.
  const int64_t keep = level < 0 ? int64_t(saved_.size()) + level : int64_t(level) - 1;
  if (keep < 0 || keep >= int64_t(saved_.size())) return;
  st_ = saved_[static_cast<size_t>(keep)];
  // The clip can only have shrunk within this drawing.
  saved_.resize(static_cast<size_t>(keep));
}

}  // namespace platform::metafile
