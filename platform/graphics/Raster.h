#pragma once
// The rasteriser behind the GDI drawing calls and the metafile players:
// lines, rectangles, ellipses, polygons and wide pens become row spans
// (y, [x0, x1)) handed to a sink, which paints them in one colour, records
// them as coverage, or keeps only a hatch pattern's pixels. Private to
// platform/graphics.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/graphics/Geometry.h"

namespace platform::gdi {

struct Surface;

// Receives the pixels to paint one row stretch at a time; a call per
// stretch, never per pixel.
class SpanSink {
 public:
  virtual void Span(int32_t y, int32_t x0, int32_t x1) = 0;

 protected:
  ~SpanSink() = default;
};

// ---- Hatch patterns ----
// The 8x8 cells of the six hatch styles (HS_HORIZONTAL .. HS_DIAGCROSS), one
// byte per row, bit 7 the leftmost column; aligned to the device origin.
uint8_t HatchRow(uint32_t Style, int32_t Y);
inline bool HatchBit(uint8_t Row, int32_t X) { return (Row >> (7 - (X & 7))) & 1u; }

// Passes on only the pixels of a hatch pattern's lines (or, with Gaps, only
// the pixels between them).
class HatchSink final : public SpanSink {
 public:
  HatchSink(SpanSink& Inner, uint32_t Style, bool Gaps = false) : inner_(Inner), style_(Style), gaps_(Gaps) {}
  void Span(int32_t y, int32_t x0, int32_t x1) override;

 private:
  SpanSink& inner_;
  uint32_t style_;
  bool gaps_;
};

// Clips spans to a rectangle.
class ClipSink final : public SpanSink {
 public:
  ClipSink(SpanSink& Inner, const TRect& Clip) : inner_(Inner), clip_(Clip) {}
  void Span(int32_t y, int32_t x0, int32_t x1) override;

 private:
  SpanSink& inner_;
  TRect clip_;
};

// Paints spans of a surface in one native colour; spans must lie inside it.
class SolidSink final : public SpanSink {
 public:
  SolidSink(Surface& Target, uint32_t Native) : s_(Target), native_(Native) {}
  void Span(int32_t y, int32_t x0, int32_t x1) override;

 private:
  Surface& s_;
  uint32_t native_;
};

// ---- Shapes in integer device pixels (the GDI calls) ----

// The rectangle's pixels, a row at a time.
void FillRectSpans(const TRect& R, SpanSink& Sink);
// From (X0, Y0) towards (X1, Y1), the end point left out; a square of Width
// pixels around each point; Dashes (on, off, ... in pixels) for styled pens.
void DeviceLine(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1, int32_t Width, std::span<const int> Dashes,
                const TRect& Clip, SpanSink& Sink);

// ---- Shapes in real coordinates (the metafile players) ----

struct PointF {
  double X = 0, Y = 0;
};
using Ring = std::vector<PointF>;

// Pixels whose centres lie inside the rings, within Area; Winding chooses
// non-zero over even-odd.
void FillRings(const std::vector<Ring>& Rings, bool Winding, const TRect& Area, SpanSink& Sink);
// A pen stroke along pixel-centre coordinates: one pixel wide up to 1.5,
// else as wide as Width with round joins and caps.
void StrokeRing(const Ring& Points, bool Closed, double Width, const TRect& Area, SpanSink& Sink);
// One pixel wide, the end point left out; only the part inside Area is walked.
void ThinLine(PointF A, PointF B, const TRect& Area, SpanSink& Sink);
// The pixel holding P.
void PlotPoint(PointF P, const TRect& Area, SpanSink& Sink);

// Outlines of the box shapes.
Ring RectRing(double L, double T, double R, double B);
Ring EllipseRing(double L, double T, double R, double B);
Ring RoundRectRing(double L, double T, double R, double B, double CornerW, double CornerH);
Ring CircleRing(PointF Centre, double Radius);

}  // namespace platform::gdi
