// Playing an enhanced metafile: one small function per record, found
// through a table indexed by the record type.

#include <algorithm>
#include <array>
#include <map>

#include "platform/graphics/MetafilePlayer.h"
#include "platform/rtl/Exceptions.h"

namespace platform::metafile {

namespace {

// Record types past the last one we draw are skipped.
constexpr uint32_t kTypes = EMR_EXTCREATEPEN + 1;

// Plays enhanced-metafile records onto a canvas. Each record goes to one member handler through
// the type-indexed Table. Handlers either change the drawing state in st_ or draw through the
// Player base. While inPath_ is set, drawing handlers collect figures instead of drawing.
class EmfPlayer final : public Player {
public:
  // Maps the frame rectangle onto Dest with a scale and an offset. For example, a frame from 0 to
  // 1000 drawn into a Dest from 100 to 300 gives A = 200 / 1000 = 0.2 and E = 100 - 0 * 0.2 = 100,
  // so frame x 500 lands at device x 200. A zero or negative frame width or height falls back to
  // scale 1 on that axis.
  EmfPlayer(TCanvas& Canvas, const TRect& Dest, const EmfFrame& Frame) : Player(Canvas, Dest), frame_(Frame) {
    const double fw = Frame.Right - Frame.Left, fh = Frame.Bottom - Frame.Top;
    base_.A = fw > 0 ? Dest.Width() / fw : 1;
    base_.D = fh > 0 ? Dest.Height() / fh : 1;
    base_.E = Dest.Left - Frame.Left * base_.A;
    base_.F = Dest.Top - Frame.Top * base_.D;
  }

  // Walks the raw record stream from its first byte and stops at EMR_EOF, at a bad record size, or
  // at the first Malformed thrown by a handler.
  void Play(const uint8_t* data, size_t size);

private:
  using Handler = void (EmfPlayer::*)(const Record&);
  // Built once on first use. A null entry means the record type is skipped.
  static const std::array<Handler, kTypes>& Table();

  // Scales logical units to frame units from the map mode. The metric modes turn their unit into
  // millimetres and then into pixels, and negate y. For example, MM_HIMETRIC with 4 pixels per mm
  // gives sx = 0.04 and sy = -0.04. Modes not listed keep scale 1.
  Affine Page() const {
    const State& s = st_;
    double sx = 1, sy = 1;
    auto metric = [&](double mmPerUnit, bool flip) {
      sx = mmPerUnit * frame_.PixelsPerMmX;
      sy = mmPerUnit * frame_.PixelsPerMmY * (flip ? -1 : 1);
    };
    switch (s.MapMode) {
      case MM_LOMETRIC: metric(0.1, true); break;
      case MM_HIMETRIC: metric(0.01, true); break;
      case MM_LOENGLISH: metric(0.254, true); break;
      case MM_HIENGLISH: metric(0.0254, true); break;
      case MM_TWIPS: metric(25.4 / 1440, true); break;
      case MM_ISOTROPIC:
      case MM_ANISOTROPIC:
        // A zero window extent yields scale 0 instead of dividing by zero.
        sx = s.WindowExt.X ? s.ViewportExt.X / s.WindowExt.X : 0;
        sy = s.WindowExt.Y ? s.ViewportExt.Y / s.WindowExt.Y : 0;
        if (s.MapMode == MM_ISOTROPIC) {
          // Isotropic keeps the smaller magnitude on both axes but each axis's own sign. For
          // example, viewport (200, -100) over window (100, 100) gives 2 and -1, which become 1
          // and -1.
          const double m = std::min(std::abs(sx), std::abs(sy));
          sx = std::copysign(m, sx), sy = std::copysign(m, sy);
        }
        break;
      default: break;
    }
    // The offset is chosen so the window origin lands exactly on the viewport origin.
    return {sx, 0, 0, sy, s.ViewportOrg.X - s.WindowOrg.X * sx, s.ViewportOrg.Y - s.WindowOrg.Y * sy};
  }
  // Given a.After(b) applies b first, the world transform runs first, then the map-mode page
  // scaling, then the frame-to-Dest mapping.
  Affine Transform() const override { return base_.After(Page().After(st_.World)); }

  // Drops the top byte of the stored colour, so 0x02FF0000 reads as 0x00FF0000.
  static COLORREF Color(const Record& r, size_t o) { return r.U32(o) & 0x00FFFFFF; }
  // Two signed 32-bit values read at o and o + 4.
  static PointF Pt(const Record& r, size_t o) { return PointF{double(r.S32(o)), double(r.S32(o + 4))}; }

  // Points after the bounds rectangle (16 bytes) and the count.
  Ring Points(const Record& r, size_t offset, size_t count, bool small) const {
    // Small points are two 16-bit values (4 bytes); full points are two 32-bit values (8 bytes).
    const size_t each = small ? 4 : 8;
    // Dividing first keeps count * each from overflowing, and rejects counts that cannot fit in
    // the record at all.
    if (count > r.Size() / each) throw Malformed{};
    // The result is unused; the call covers the whole point block once, before any point is read.
    r.At(offset, count * each);
    Ring ring;
    ring.reserve(count);
    for (size_t i = 0; i < count; ++i)
      ring.push_back(small ? PointF{double(r.S16(offset + 4 * i)), double(r.S16(offset + 4 * i + 2))}
                           : PointF{double(r.S32(offset + 8 * i)), double(r.S32(offset + 8 * i + 4))});
    return ring;
  }

  // Cubic Bézier segments from a start point, flattened.
  static Ring Flatten(PointF start, const Ring& controls) {
    Ring out;
    PointF p0 = start;
    for (size_t i = 0; i + 2 < controls.size(); i += 3) {
      const PointF p1 = controls[i], p2 = controls[i + 1], p3 = controls[i + 2];
      const int steps = 16;
      for (int k = 1; k <= steps; ++k) {
        const double t = double(k) / steps, u = 1 - t;
        out.push_back({u * u * u * p0.X + 3 * u * u * t * p1.X + 3 * u * t * t * p2.X + t * t * t * p3.X,
                       u * u * u * p0.Y + 3 * u * u * t * p1.Y + 3 * u * t * t * p2.Y + t * t * t * p3.Y});
      }
      p0 = p3;
      // Stops adding segments once more than 2^20 points have been produced.
      if (out.size() > size_t{1} << 20) break;
    }
    return out;
  }

  // Path figures, in logical units.
  struct Figure {
    Ring Points;
    bool Closed = false;
  };
  // Extends the last figure if it is still open. Otherwise it starts a new figure seeded with the
  // current point, so a LineTo after a closed figure begins at the current position. The current
  // point moves to the last appended point.
  void PathAppend(const Ring& pts) {
    if (figures_.empty() || figures_.back().Closed) figures_.push_back({{st_.Current}, false});
    for (const PointF& p : pts) figures_.back().Points.push_back(p);
    if (!pts.empty()) st_.Current = pts.back();
  }
  // Adds a self-contained figure that is not joined to the current point, though the current point
  // still moves to its end.
  void PathFigure(const Ring& pts, bool closed) {
    figures_.push_back({pts, closed});
    if (!pts.empty()) st_.Current = pts.back();
  }
  // Uses the transform at the time of drawing, not at the time the points were recorded. Fill gets
  // all rings at once, so the fill mode decides holes across figures. Stroke draws each figure
  // alone with its own closed flag, and only when a pen is present. Afterwards the path is always
  // consumed and path mode is left.
  void DrawPath(bool fill, bool stroke) {
    const Affine tr = Transform();
    std::vector<Ring> rings;
    for (const Figure& f : figures_) {
      Ring device = f.Points;
      for (PointF& p : device) p = tr.Apply(p);
      rings.push_back(std::move(device));
    }
    if (fill) FillRings(rings);
    if (stroke && HasPen()) {
      for (size_t i = 0; i < rings.size(); ++i) StrokeRings({rings[i]}, figures_[i].Closed);
    }
    figures_.clear();
    inPath_ = false;
  }

  void DrawDib(const Record& r, size_t offBmi, size_t cbBmi, size_t offBits, size_t cbBits, double x, double y,
               double w, double h, int32_t xs, int32_t ys, int32_t ws, int32_t hs, uint32_t rop) {
    // Offsets count from the record's start, 8 bytes before its parameters.
    if (offBmi < 8 || offBits < 8) throw Malformed{};
    // Subtracting 8 converts a record-relative offset into one relative to the parameters that
    // Record holds.
    const uint8_t* bmi = r.At(offBmi - 8, cbBmi);
    const uint8_t* bits = r.At(offBits - 8, cbBits);
    TDibImage img;
    try {
      img = ReadDib(bmi, cbBmi, bits, cbBits);
    } catch (const EInvalidGraphic&) {
      return;  // a damaged bitmap is left out; the rest still draws
    }
    Bitmap(img, x, y, w, h, xs, ys, ws, hs, rop);
  }

  // Takes the stock index with the stock flag already stripped. The grey brushes index kGreys
  // directly, which relies on WHITE_BRUSH through BLACK_BRUSH being 0 to 4. An index not listed
  // returns without selecting, so the current objects stay.
  void SelectStock(uint32_t index) {
    Object o;
    switch (index) {
      case WHITE_BRUSH: case LTGRAY_BRUSH: case GRAY_BRUSH: case DKGRAY_BRUSH: case BLACK_BRUSH: {
        static constexpr COLORREF kGreys[5] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
        o.Type = Object::kBrush;
        o.B = {BS_SOLID, kGreys[index], 0};
        break;
      }
      case NULL_BRUSH: o.Type = Object::kBrush, o.B = {BS_NULL, 0, 0}; break;
      case WHITE_PEN: o.Type = Object::kPen, o.P = {PS_SOLID, 0, 0xFFFFFF}; break;
      case BLACK_PEN: o.Type = Object::kPen, o.P = {PS_SOLID, 0, 0}; break;
      case NULL_PEN: o.Type = Object::kPen, o.P = {PS_NULL, 0, 0}; break;
      case OEM_FIXED_FONT: case ANSI_FIXED_FONT: case ANSI_VAR_FONT: case SYSTEM_FONT: case DEVICE_DEFAULT_FONT:
      case SYSTEM_FIXED_FONT: case DEFAULT_GUI_FONT:
        o.Type = Object::kFont;
        o.F = Font{};
        o.F.Face = index == OEM_FIXED_FONT || index == ANSI_FIXED_FONT || index == SYSTEM_FIXED_FONT
                       ? "Courier New"
                       : "MS Sans Serif";
        break;
      default: return;
    }
    Select(o);
  }

  // ---- State ----
  void Header(const Record&) {}
  void SaveDC(const Record&) { Save(); }
  // Passes the signed value on, so negative, relative levels reach Restore unchanged.
  void RestoreDC(const Record& r) { Restore(r.S32(0)); }
  void SetMapMode(const Record& r) { st_.MapMode = static_cast<int>(r.U32(0)); }
  void SetWindowExtEx(const Record& r) { st_.WindowExt = Pt(r, 0); }
  void SetWindowOrgEx(const Record& r) { st_.WindowOrg = Pt(r, 0); }
  void SetViewportExtEx(const Record& r) { st_.ViewportExt = Pt(r, 0); }
  void SetViewportOrgEx(const Record& r) { st_.ViewportOrg = Pt(r, 0); }
  // Any mode other than OPAQUE counts as transparent background.
  void SetBkMode(const Record& r) { st_.Opaque = r.U32(0) == OPAQUE; }
  void SetPolyFillMode(const Record& r) { st_.Winding = r.U32(0) == WINDING; }
  void SetTextAlign(const Record& r) { st_.TextAlign = r.U32(0); }
  void SetTextColor(const Record& r) { st_.TextColor = Color(r, 0); }
  void SetBkColor(const Record& r) { st_.BkColor = Color(r, 0); }
  // Reads the six floats at offsets 0 to 20. An unknown mode leaves next equal to the current
  // world transform.
  void WorldTransform(const Record& r, uint32_t mode) {
    const Affine x{r.F32(0), r.F32(4), r.F32(8), r.F32(12), r.F32(16), r.F32(20)};
    Affine next = st_.World;
    if (mode == MWT_IDENTITY) next = Affine{};
    else if (mode == MWT_LEFTMULTIPLY) next = st_.World.After(x);  // x first
    else if (mode == MWT_RIGHTMULTIPLY) next = x.After(st_.World);
    else if (mode == MWT_SET) next = x;
    // A result with infinite or NaN entries is dropped, and the previous world transform is kept.
    if (next.Finite()) st_.World = next;
  }
  void SetWorldTransform(const Record& r) { WorldTransform(r, MWT_SET); }
  // The mode follows the six 4-byte floats, at offset 24.
  void ModifyWorldTransform(const Record& r) { WorldTransform(r, r.U32(24)); }
  void IntersectClipRect(const Record& r) { IntersectClip(r.S32(0), r.S32(4), r.S32(8), r.S32(12)); }
  void ExtSelectClipRgn(const Record& r) {
    // Only "no region" (back to the whole picture) is understood.
    if (r.U32(0) == 0 && r.U32(4) == RGN_COPY) st_.Clip = InitialClip();
  }

  // ---- Objects ----
  void CreatePen(const Record& r) {
    Object o;
    o.Type = Object::kPen;
    // Style at 4 and width at 8, skipping the 4 bytes at 12, then the colour at 16.
    o.P = {r.U32(4), double(r.S32(8)), Color(r, 16)};
    // Handles index objects_. Creating at a handle already in use replaces that entry.
    objects_[r.U32(0)] = o;
  }
  void ExtCreatePen(const Record& r) {
    Object o;
    o.Type = Object::kPen;
    // LOGPEN_EX after the handle and four bitmap offsets/sizes.
    o.P = {r.U32(20), double(r.U32(24)), Color(r, 32)};
    // A null brush style means the pen draws nothing.
    if (r.U32(28) == BS_NULL) o.P.Style = PS_NULL;
    if ((o.P.Style & PS_TYPE_MASK) == 0) o.P.Width = 0;  // cosmetic: one pixel whatever the mapping
    objects_[r.U32(0)] = o;
  }
  void CreateBrushIndirect(const Record& r) {
    Object o;
    o.Type = Object::kBrush;
    o.B = {r.U32(4), Color(r, 8), r.U32(12)};
    objects_[r.U32(0)] = o;
  }
  // Pattern brushes are not drawn (see the Windows metafile player).
  void CreatePatternBrush(const Record& r) {
    Object o;
    o.Type = Object::kBrush;
    o.B = {BS_NULL, 0, 0};
    objects_[r.U32(0)] = o;
  }
  void ExtCreateFontIndirectW(const Record& r) {
    Object o;
    o.Type = Object::kFont;
    o.F.Height = r.S32(4);
    o.F.Weight = r.S32(20);
    // Italic, underline and strike-out are single bytes at 24, 25 and 26. Any nonzero byte counts
    // as set.
    o.F.Italic = r.At(24, 1)[0] != 0;
    o.F.Underline = r.At(25, 1)[0] != 0;
    o.F.StrikeOut = r.At(26, 1)[0] != 0;
    // The face name is up to 32 UTF-16 units in a 64-byte field. Its length is taken up to the
    // first zero unit, or all 32 if none is found.
    const uint8_t* face = r.At(32, 64);
    size_t n = 0;
    while (n < 32 && GetLE16(face + 2 * n) != 0) ++n;
    o.F.Face = ToUtf8(FromUtf16(face, n));
    objects_[r.U32(0)] = o;
  }
  void SelectObject(const Record& r) {
    const uint32_t h = r.U32(0);
    // The flag bit marks stock objects. Other handles must have been created earlier, and unknown
    // handles are ignored.
    if (h & ENHMETA_STOCK_OBJECT) {
      SelectStock(h & ~ENHMETA_STOCK_OBJECT);
    } else if (auto it = objects_.find(h); it != objects_.end()) {
      Select(it->second);
    }
  }
  // Erasing an absent handle does nothing.
  void DeleteObject(const Record& r) { objects_.erase(r.U32(0)); }

  // ---- Drawing ----
  void MoveToEx(const Record& r) {
    st_.Current = Pt(r, 0);
    // In a path, a move starts a fresh one-point figure. The previous figure keeps its open state.
    if (inPath_) figures_.push_back({{st_.Current}, false});
  }
  void LineToRecord(const Record& r) {
    if (inPath_) PathAppend({Pt(r, 0)});
    else LineTo(r.S32(0), r.S32(4));
  }
  void BoxRecord(const Record& r, bool ellipse) {
    const double l = r.S32(0), t = r.S32(4), rr = r.S32(8), b = r.S32(12);
    // In a path, rectangles and ellipses become closed figures in logical units.
    if (inPath_) PathFigure(ellipse ? gdi::EllipseRing(l, t, rr, b) : gdi::RectRing(l, t, rr, b), true);
    else if (ellipse) Ellipse(l, t, rr, b);
    else Rectangle(l, t, rr, b);
  }
  void RectangleRecord(const Record& r) { BoxRecord(r, false); }
  void EllipseRecord(const Record& r) { BoxRecord(r, true); }
  void ArcRecord(const Record& r, ArcKind kind) {
    // Bounding box first, then the start and end radial points.
    Arc(r.S32(0), r.S32(4), r.S32(8), r.S32(12), r.S32(16), r.S32(20), r.S32(24), r.S32(28), kind);
  }
  void ArcOnly(const Record& r) { ArcRecord(r, ArcKind::kArc); }
  void Chord(const Record& r) { ArcRecord(r, ArcKind::kChord); }
  void Pie(const Record& r) { ArcRecord(r, ArcKind::kPie); }
  void RoundRectRecord(const Record& r) {
    RoundRect(r.S32(0), r.S32(4), r.S32(8), r.S32(12), r.S32(16), r.S32(20));
  }
  void SetPixelV(const Record& r) {
    // Maps a one-unit logical box to device space.
    const TRect p = DeviceRect(r.S32(0), r.S32(4), r.S32(0) + 1, r.S32(4) + 1);
    // If scaling collapses the box, for example Left = Right = 10, it is widened to 10..11 so at
    // least one pixel is filled.
    FillDeviceRect({p.Left, p.Top, std::max(p.Right, p.Left + 1), std::max(p.Bottom, p.Top + 1)}, Color(r, 8));
  }
  // The point lists: polygons, lines and Béziers, with 32- or 16-bit points.
  void PolyPoints(uint32_t kind, const Record& r, bool small) {
    // The point count sits at 16, after the bounds.
    Ring pts = Points(r, 20, r.U32(16), small);
    // For PolyBezier the first point is the start and the rest are controls. The start is put back
    // at the front so the flattened list begins there.
    if (kind == EMR_POLYBEZIER && !pts.empty()) {
      const PointF start = pts.front();
      pts = Flatten(start, Ring(pts.begin() + 1, pts.end()));
      pts.insert(pts.begin(), start);
    }
    // BezierTo curves start from the current point, which is not in the point list.
    if (kind == EMR_POLYBEZIERTO) pts = Flatten(st_.Current, pts);
    if (inPath_) {
      // The "To" kinds continue the open figure. Others add a separate figure, closed only for
      // polygons.
      if (kind == EMR_POLYLINETO || kind == EMR_POLYBEZIERTO) PathAppend(pts);
      else PathFigure(pts, kind == EMR_POLYGON);
    } else if (kind == EMR_POLYGON) {
      Polygons({pts});
    } else if (kind == EMR_POLYLINETO || kind == EMR_POLYBEZIERTO) {
      // Outside a path, the "To" kinds draw from the current point and then move it to their last
      // point. Plain polylines leave the current point alone.
      pts.insert(pts.begin(), st_.Current);
      Polyline(pts);
      if (!pts.empty()) st_.Current = pts.back();
    } else {
      Polyline(pts);
    }
  }
  void PolyBezier(const Record& r) { PolyPoints(EMR_POLYBEZIER, r, false); }
  void Polygon(const Record& r) { PolyPoints(EMR_POLYGON, r, false); }
  void PolylineRecord(const Record& r) { PolyPoints(EMR_POLYLINE, r, false); }
  void PolyBezierTo(const Record& r) { PolyPoints(EMR_POLYBEZIERTO, r, false); }
  void PolylineTo(const Record& r) { PolyPoints(EMR_POLYLINETO, r, false); }
  void PolyBezier16(const Record& r) { PolyPoints(EMR_POLYBEZIER, r, true); }
  void Polygon16(const Record& r) { PolyPoints(EMR_POLYGON, r, true); }
  void Polyline16(const Record& r) { PolyPoints(EMR_POLYLINE, r, true); }
  void PolyBezierTo16(const Record& r) { PolyPoints(EMR_POLYBEZIERTO, r, true); }
  void PolylineTo16(const Record& r) { PolyPoints(EMR_POLYLINETO, r, true); }
  void PolyPoly(const Record& r, bool polygon, bool small) {
    // Layout: bounds (16), figure count at 16, total point count at 20, one 4-byte count per
    // figure from 24, then the points.
    const size_t n = r.U32(16), total = r.U32(20);
    // Keeps 4 * n from overflowing and rejects impossible counts before the points' offset is
    // computed.
    if (n > r.Size() / 4) throw Malformed{};
    Ring all = Points(r, 24 + 4 * n, total, small);
    std::vector<Ring> rings;
    size_t used = 0;
    for (size_t i = 0; i < n; ++i) {
      const size_t count = r.U32(24 + 4 * i);
      // Each figure must fit in what is left. For example, counts 3 and 4 with total 7 give slices
      // [0, 3) and [3, 7). Points past the counts' sum are ignored.
      if (count > all.size() - used) throw Malformed{};
      rings.emplace_back(all.begin() + long(used), all.begin() + long(used + count));
      used += count;
    }
    if (inPath_) {
      for (const Ring& ring : rings) PathFigure(ring, polygon);
    } else if (polygon) {
      Polygons(rings);
    } else {
      for (const Ring& ring : rings) Polyline(ring);
    }
  }
  void PolyPolygon(const Record& r) { PolyPoly(r, true, false); }
  void PolyPolygon16(const Record& r) { PolyPoly(r, true, true); }
  void PolyPolyline(const Record& r) { PolyPoly(r, false, false); }
  void PolyPolyline16(const Record& r) { PolyPoly(r, false, true); }

  // ---- Paths ----
  void BeginPath(const Record&) {
    // Starting a path throws away any figures not yet drawn.
    figures_.clear();
    inPath_ = true;
  }
  // Leaves the figures in place for a later fill or stroke record.
  void EndPath(const Record&) { inPath_ = false; }
  // Closing moves the current point back to the figure's first point. With no figures it does
  // nothing.
  void CloseFigure(const Record&) {
    if (figures_.empty()) return;
    figures_.back().Closed = true;
    if (!figures_.back().Points.empty()) st_.Current = figures_.back().Points.front();
  }
  void FillPath(const Record&) { DrawPath(true, false); }
  void StrokePath(const Record&) { DrawPath(false, true); }
  void StrokeAndFillPath(const Record&) { DrawPath(true, true); }
  // Clipping to a path is not supported: the path is dropped.
  void DropPath(const Record&) {
    // Leaves path mode with nothing drawn.
    figures_.clear();
    inPath_ = false;
  }

  // ---- Text and bitmaps ----
  void ExtTextOut(const Record& r, bool wide) {
    // Bounds (16), graphics mode, x and y scale, then EMRTEXT.
    const double x = r.S32(28), y = r.S32(32);
    // The string offset is record-relative, like the bitmap offsets.
    const size_t n = r.U32(36), offString = r.U32(40);
    const uint32_t options = r.U32(44);
    const TRect rect = DeviceRect(r.S32(48), r.S32(52), r.S32(56), r.S32(60));
    const size_t offDx = r.U32(64);
    if (offString < 8) throw Malformed{};
    // Bounding n by the record size keeps n * 2 from overflowing before the range is taken.
    if (n > r.Size()) throw Malformed{};
    const uint8_t* s = r.At(offString - 8, n * (wide ? 2 : 1));
    std::vector<double> dx;
    // Spacing values are used only when the whole array lies inside the record. Otherwise the text
    // is laid out without them.
    if (n > 0 && offDx >= 8 && offDx - 8 <= r.Size() && n * 4 <= r.Size() - (offDx - 8))
      for (size_t i = 0; i < n; ++i) dx.push_back(r.S32(offDx - 8 + 4 * i));
    // The rectangle is passed only when an option uses it and it is not empty.
    const bool hasRect = (options & (ETO_OPAQUE | ETO_CLIPPED)) && !rect.IsEmpty();
    Text(x, y, wide ? FromUtf16(s, n) : FromAnsi(s, n), dx.empty() ? nullptr : &dx, options,
         hasRect ? &rect : nullptr);
  }
  void ExtTextOutA(const Record& r) { ExtTextOut(r, false); }
  void ExtTextOutW(const Record& r) { ExtTextOut(r, true); }
  // Source origin and size come from 24 to 36, and the destination size from cxDest and cyDest at
  // 64 and 68.
  void StretchDIBits(const Record& r) {
    // Bounds, xDest, yDest, xSrc, ySrc, cxSrc, cySrc, offBmi, cbBmi,
    // offBits, cbBits, usage, rop, cxDest, cyDest.
    DrawDib(r, r.U32(40), r.U32(44), r.U32(48), r.U32(52), r.S32(16), r.S32(20), r.S32(64), r.S32(68), r.S32(24),
            r.S32(28), r.S32(32), r.S32(36), r.U32(60));
  }
  void Blt(const Record& r, bool stretch) {
    // Bounds, xDest, yDest, cxDest, cyDest, rop, xSrc, ySrc, xform (24),
    // background, usage, offBmi, cbBmi, offBits, cbBits[, cxSrc, cySrc].
    const double x = r.S32(16), y = r.S32(20), w = r.S32(24), h = r.S32(28);
    const uint32_t rop = r.U32(32);
    const size_t cbBmi = r.U32(80);
    // No bitmap data means the raster operation works on the destination and brush alone.
    if (cbBmi == 0) {
      PatBlt(x, y, w, h, rop);
      return;
    }
    // Only the stretch variant carries a source size. Otherwise the source matches the destination
    // size.
    const int32_t ws = stretch ? r.S32(92) : static_cast<int32_t>(w);
    const int32_t hs = stretch ? r.S32(96) : static_cast<int32_t>(h);
    DrawDib(r, r.U32(76), cbBmi, r.U32(84), r.U32(88), x, y, w, h, r.S32(36), r.S32(40), ws, hs, rop);
  }
  void BitBlt(const Record& r) { Blt(r, false); }
  void StretchBlt(const Record& r) { Blt(r, true); }

  // Keeps pixels-per-mm for the metric map modes in Page.
  EmfFrame frame_;
  // Frame-to-Dest mapping, fixed at construction.
  Affine base_;
  // Created objects by handle, kept until deleted or replaced.
  std::map<uint32_t, Object> objects_;
  // Figures of the path being built or waiting to be drawn.
  std::vector<Figure> figures_;
  bool inPath_ = false;
};

// Every listed type must be below kTypes, because the array is indexed without a check. The array
// starts zero-filled, so unlisted types stay null. As a function-local static, the array is built
// once.
const std::array<EmfPlayer::Handler, kTypes>& EmfPlayer::Table() {
  static const std::array<Handler, kTypes> table = [] {
    // Records not listed are not drawn by us (comments, palettes, regions, ...).
    const std::pair<uint32_t, Handler> entries[] = {
        {EMR_HEADER, &EmfPlayer::Header},
        {EMR_SAVEDC, &EmfPlayer::SaveDC},
        {EMR_RESTOREDC, &EmfPlayer::RestoreDC},
        {EMR_SETMAPMODE, &EmfPlayer::SetMapMode},
        {EMR_SETWINDOWEXTEX, &EmfPlayer::SetWindowExtEx},
        {EMR_SETWINDOWORGEX, &EmfPlayer::SetWindowOrgEx},
        {EMR_SETVIEWPORTEXTEX, &EmfPlayer::SetViewportExtEx},
        {EMR_SETVIEWPORTORGEX, &EmfPlayer::SetViewportOrgEx},
        {EMR_SETBKMODE, &EmfPlayer::SetBkMode},
        {EMR_SETPOLYFILLMODE, &EmfPlayer::SetPolyFillMode},
        {EMR_SETTEXTALIGN, &EmfPlayer::SetTextAlign},
        {EMR_SETTEXTCOLOR, &EmfPlayer::SetTextColor},
        {EMR_SETBKCOLOR, &EmfPlayer::SetBkColor},
        {EMR_SETWORLDTRANSFORM, &EmfPlayer::SetWorldTransform},
        {EMR_MODIFYWORLDTRANSFORM, &EmfPlayer::ModifyWorldTransform},
        {EMR_CREATEPEN, &EmfPlayer::CreatePen},
        {EMR_EXTCREATEPEN, &EmfPlayer::ExtCreatePen},
        {EMR_CREATEBRUSHINDIRECT, &EmfPlayer::CreateBrushIndirect},
        {EMR_CREATEMONOBRUSH, &EmfPlayer::CreatePatternBrush},
        {EMR_CREATEDIBPATTERNBRUSHPT, &EmfPlayer::CreatePatternBrush},
        {EMR_EXTCREATEFONTINDIRECTW, &EmfPlayer::ExtCreateFontIndirectW},
        {EMR_SELECTOBJECT, &EmfPlayer::SelectObject},
        {EMR_DELETEOBJECT, &EmfPlayer::DeleteObject},
        {EMR_MOVETOEX, &EmfPlayer::MoveToEx},
        {EMR_LINETO, &EmfPlayer::LineToRecord},
        {EMR_RECTANGLE, &EmfPlayer::RectangleRecord},
        {EMR_ELLIPSE, &EmfPlayer::EllipseRecord},
        {EMR_ARC, &EmfPlayer::ArcOnly},
        {EMR_CHORD, &EmfPlayer::Chord},
        {EMR_PIE, &EmfPlayer::Pie},
        {EMR_ROUNDRECT, &EmfPlayer::RoundRectRecord},
        {EMR_INTERSECTCLIPRECT, &EmfPlayer::IntersectClipRect},
        {EMR_EXTSELECTCLIPRGN, &EmfPlayer::ExtSelectClipRgn},
        {EMR_SETPIXELV, &EmfPlayer::SetPixelV},
        {EMR_POLYBEZIER, &EmfPlayer::PolyBezier},
        {EMR_POLYGON, &EmfPlayer::Polygon},
        {EMR_POLYLINE, &EmfPlayer::PolylineRecord},
        {EMR_POLYBEZIERTO, &EmfPlayer::PolyBezierTo},
        {EMR_POLYLINETO, &EmfPlayer::PolylineTo},
        {EMR_POLYBEZIER16, &EmfPlayer::PolyBezier16},
        {EMR_POLYGON16, &EmfPlayer::Polygon16},
        {EMR_POLYLINE16, &EmfPlayer::Polyline16},
        {EMR_POLYBEZIERTO16, &EmfPlayer::PolyBezierTo16},
        {EMR_POLYLINETO16, &EmfPlayer::PolylineTo16},
        {EMR_POLYPOLYGON, &EmfPlayer::PolyPolygon},
        {EMR_POLYPOLYGON16, &EmfPlayer::PolyPolygon16},
        {EMR_POLYPOLYLINE, &EmfPlayer::PolyPolyline},
        {EMR_POLYPOLYLINE16, &EmfPlayer::PolyPolyline16},
        {EMR_BEGINPATH, &EmfPlayer::BeginPath},
        {EMR_ENDPATH, &EmfPlayer::EndPath},
        {EMR_CLOSEFIGURE, &EmfPlayer::CloseFigure},
        {EMR_FILLPATH, &EmfPlayer::FillPath},
        {EMR_STROKEPATH, &EmfPlayer::StrokePath},
        {EMR_STROKEANDFILLPATH, &EmfPlayer::StrokeAndFillPath},
        {EMR_ABORTPATH, &EmfPlayer::DropPath},
        {EMR_SELECTCLIPPATH, &EmfPlayer::DropPath},
        {EMR_EXTTEXTOUTA, &EmfPlayer::ExtTextOutA},
        {EMR_EXTTEXTOUTW, &EmfPlayer::ExtTextOutW},
        {EMR_STRETCHDIBITS, &EmfPlayer::StretchDIBits},
        {EMR_BITBLT, &EmfPlayer::BitBlt},
        {EMR_STRETCHBLT, &EmfPlayer::StretchBlt},
    };
    std::array<Handler, kTypes> t{};
    for (const auto& [type, handler] : entries) t[type] = handler;
    return t;
  }();
  return table;
}

// Needs 8 bytes for each record header.
void EmfPlayer::Play(const uint8_t* data, size_t size) {
  const std::array<Handler, kTypes>& table = Table();
  size_t pos = 0;
  while (pos + 8 <= size) {
    // Record: type, size in bytes (with this header), parameters.
    const uint32_t type = GetLE32(data + pos), bytes = GetLE32(data + pos + 4);
    // A size smaller than the header or reaching past the data ends playback. The subtraction
    // cannot wrap because pos + 8 <= size. For example, size 100, pos 92 and bytes 16 stops, since
    // 16 > 8.
    if (bytes < 8 || bytes > size - pos || type == EMR_EOF) return;
    const Record rec(data + pos + 8, bytes - 8);
    // The position moves before the handler runs, so skipped types continue with the next record.
    pos += bytes;
    if (type >= kTypes || table[type] == nullptr) continue;
    try {
      (this->*table[type])(rec);
    } catch (const Malformed&) {
      return;
    }
  }
}

}  // namespace

// A fresh player per call, so no state, objects or path carry over between metafiles.
void PlayEmf(TCanvas& Canvas, const TRect& Dest, const EmfFrame& Frame, const uint8_t* Data, size_t Size) {
  EmfPlayer player(Canvas, Dest, Frame);
  player.Play(Data, Size);
}

}  // namespace platform::metafile
