#pragma once
// What the two metafile players share: bounded record reading, the drawing
// state and objects, and the drawing itself, done by the rasteriser into
// coverage masks blended in one colour. Private to platform/graphics.

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/graphics/BmpCodec.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/MetafileRecords.h"
#include "platform/graphics/Raster.h"
#include "platform/rtl/LittleEndian.h"

namespace platform::metafile {

using gdi::PointF;
using gdi::Ring;

// Thrown inside playback when a record does not hold what it claims; ends
// the playback, never leaves it.
struct Malformed {};
struct ThrowMalformed {
  [[noreturn]] void operator()() const { throw Malformed{}; }
};
// The parameters of one record, read within its bounds.
using Record = TLEReader<ThrowMalformed>;

// x' = A x + C y + E, y' = B x + D y + F.
struct Affine {
  double A = 1, B = 0, C = 0, D = 1, E = 0, F = 0;
  PointF Apply(PointF p) const { return {A * p.X + C * p.Y + E, B * p.X + D * p.Y + F}; }
  // This after Other.
  Affine After(const Affine& o) const {
    return {A * o.A + C * o.B, B * o.A + D * o.B, A * o.C + C * o.D, B * o.C + D * o.D,
            A * o.E + C * o.F + E, B * o.E + D * o.F + F};
  }
  bool AxisAligned() const { return std::abs(B) < 1e-9 && std::abs(C) < 1e-9; }
  double ScaleY() const { return std::hypot(C, D); }
  double ScaleX() const { return std::hypot(A, B); }
  bool Finite() const {
    return std::isfinite(A) && std::isfinite(B) && std::isfinite(C) && std::isfinite(D) && std::isfinite(E) &&
           std::isfinite(F);
  }
};

TRect Intersect(const TRect& a, const TRect& b);
int32_t Clamp32(double v);

// ---- Drawing state and objects ----

struct Pen {
  uint32_t Style = PS_SOLID;
  double Width = 0;  // logical units; 0 = one pixel
  COLORREF Color = 0;
};
struct Brush {
  uint32_t Style = BS_SOLID;
  COLORREF Color = 0xFFFFFF;
  uint32_t Hatch = 0;
};
struct Font {
  int32_t Height = 0;  // logical units, sign as LOGFONT
  int32_t Weight = 400;
  bool Italic = false, Underline = false, StrikeOut = false;
  std::string Face;
};
struct Object {
  enum Kind { kPen, kBrush, kFont, kOther } Type = kOther;
  Pen P;
  Brush B;
  Font F;
};

struct State {
  Pen P{PS_SOLID, 0, 0};
  Brush B{BS_SOLID, 0xFFFFFF, 0};
  Font F;
  COLORREF TextColor = 0;
  COLORREF BkColor = 0xFFFFFF;
  bool Opaque = true;
  uint32_t TextAlign = 0;
  bool Winding = false;
  int MapMode = MM_TEXT;
  PointF WindowOrg, WindowExt{1, 1}, ViewportOrg, ViewportExt{1, 1};
  Affine World;
  PointF Current;
  TRect Clip;
};

// An 8-bit coverage image over part of the canvas: shapes mark the pixels
// they cover, then the whole is blended in one colour.
class Mask final : public gdi::SpanSink {
public:
  Mask(const TRect& Clip, double Left, double Top, double Right, double Bottom);
  bool Empty() const { return area_.IsEmpty(); }
  const TRect& Area() const { return area_; }
  void Span(int32_t y, int32_t x0, int32_t x1) override;
  // Copies a coverage image whose top-left is at (X, Y), keeping the larger value.
  void Put(int32_t X, int32_t Y, const TTextMask& Text);
  void Blend(HDC DC, COLORREF Color) const;

private:
  TRect area_;
  std::vector<uint8_t> cov_;
};

// Plays records onto a canvas; the formats differ in how logical units map
// to pixels and in their records.
class Player {
public:
  Player(TCanvas& Canvas, const TRect& Dest);
  virtual ~Player() = default;

protected:
  // Logical units to the canvas's pixels.
  virtual Affine Transform() const = 0;

  PointF Map(double x, double y) const { return Transform().Apply({x, y}); }
  double PenPixels() const;
  bool HasPen() const { return (st_.P.Style & PS_STYLE_MASK) != PS_NULL; }
  bool HasBrush() const { return st_.B.Style == BS_SOLID || st_.B.Style == BS_HATCHED; }

  // Shapes in device pixels.
  void FillRings(const std::vector<Ring>& rings);
  void StrokeRings(const std::vector<Ring>& rings, bool closed);
  void FillDeviceRect(const TRect& r, COLORREF color);
  TRect DeviceRect(double l, double t, double r, double b) const;

  // Shapes in logical units.
  void Rectangle(double l, double t, double r, double b);
  void Ellipse(double l, double t, double r, double b);
  void RoundRect(double l, double t, double r, double b, double cw, double ch);
  enum class ArcKind { kArc, kChord, kPie };
  void Arc(double l, double t, double r, double b, double xs, double ys, double xe, double ye, ArcKind kind);
  void Polygons(const std::vector<Ring>& logical);
  void Polyline(const Ring& logical);
  void LineTo(double x, double y);
  void Text(double x, double y, const std::u32string& chars, const std::vector<double>* dx, uint32_t options,
            const TRect* rect);
  void Bitmap(const TDibImage& img, double x, double y, double w, double h, int32_t xs, int32_t ys, int32_t ws,
              int32_t hs, uint32_t rop);
  void PatBlt(double x, double y, double w, double h, uint32_t rop);
  void IntersectClip(double l, double t, double r, double b);

  void Select(const Object& o);
  void Save();
  void Restore(int32_t level);
  const TRect& InitialClip() const { return initialClip_; }

  static std::string ToUtf8(const std::u32string& s);
  static std::u32string FromAnsi(const uint8_t* p, size_t n);
  static std::u32string FromUtf16(const uint8_t* p, size_t units);

  HDC dc_;
  State st_;
  std::vector<State> saved_;
  TRect initialClip_;

private:
  // Outline and fill of a box shape given by its outline in logical units.
  void BoxShape(double l, double t, double r, double b, const std::function<Ring(double, double, double, double)>& shape);
};

// The players of the two formats (WmfPlayer.cpp, EmfPlayer.cpp).
// Bounds: the picture's frame in logical units, mapped onto Dest.
void PlayWmf(TCanvas& Canvas, const TRect& Dest, double Left, double Top, double Right, double Bottom,
             const uint8_t* Data, size_t Size, size_t First);

struct EmfFrame {
  double Left, Top, Right, Bottom;  // reference-device pixels
  double PixelsPerMmX, PixelsPerMmY;
};
void PlayEmf(TCanvas& Canvas, const TRect& Dest, const EmfFrame& Frame, const uint8_t* Data, size_t Size);

}  // namespace platform::metafile
