// The drawing calls: translate to device pixels, clip, then hand the work
// to the blitter (Blit.cpp) or the rasteriser (Raster.cpp).

#include <algorithm>

#include "platform/graphics/Gdi.h"
#include "platform/graphics/GdiObjects.h"
#include "platform/graphics/Raster.h"

namespace platform {

using namespace gdi;

namespace gdi {

// Builds the blit colours from the DCs. The text and background colours are resolved as quads.
// Without a source DC, the source background defaults to white.
BlitParams ParamsFor(DC* dst, DC* src) {
  BlitParams p;
  p.destText = ResolveColor(dst, dst->st.text);
  p.destBk = ResolveColor(dst, dst->st.bk);
  p.srcBk = src ? ResolveColor(src, src->st.bk) : 0xFFFFFF;
  p.brush = DCBrush(dst);
  // A BS_NULL brush counts as no brush, so StretchBlt can skip pattern ROPs.
  if (p.brush && p.brush->lb.lbStyle == BS_NULL) p.brush = nullptr;
  p.brushBk = p.destBk;
  // In TRANSPARENT mode the gaps of a hatched brush keep the destination pixels, and in OPAQUE
  // mode they take the background colour.
  p.hatchGapsKeep = dst->st.bkMode == TRANSPARENT;
  return p;
}

}  // namespace gdi

namespace {

// The high byte of a ROP3 code is its truth table over pattern, source and destination bits, in
// which a source bit of 1 moves an entry up by two places. The operation needs a source when some
// pair of entries that differ only in that bit differ. SRCCOPY (0xCC): 0xCC ^ 0x33 = 0xFF, and &
// 0x33 gives 0x33, so it needs a source. PATCOPY (0xF0): 0xF0 ^ 0x3C = 0xCC, and & 0x33 gives 0,
// so it does not.
bool SourceRequired(uint32_t rop) {
  const uint8_t r = static_cast<uint8_t>(rop >> 16);
  return ((r >> 2) ^ r) & 0x33;
}
// The same test for the pattern bit, which moves an entry by four places. PATCOPY (0xF0): 0xF0 ^
// 0x0F = 0xFF, and & 0x0F gives a nonzero result, so it needs the brush. SRCCOPY (0xCC): 0xCC ^
// 0x0C = 0xC0, and & 0x0F gives 0, so it does not.
bool PatternRequired(uint32_t rop) {
  const uint8_t r = static_cast<uint8_t>(rop >> 16);
  return ((r >> 4) ^ r) & 0x0F;
}

// Dash patterns in pixels (on, off, on, off, ...) for cosmetic pens.
std::span<const int> DashPattern(uint32_t style) {
  static constexpr int dash[] = {18, 6};
  static constexpr int dot[] = {3, 3};
  static constexpr int dashDot[] = {9, 6, 3, 6};
  static constexpr int dashDotDot[] = {9, 3, 3, 3, 3, 3};
  switch (style) {
    case PS_DASH: return dash;
    case PS_DOT: return dot;
    case PS_DASHDOT: return dashDot;
    case PS_DASHDOTDOT: return dashDotDot;
    default: return {};
  }
}

// Coordinates are logical and have the DC origin added here. A missing or PS_NULL pen, or a DC
// with no surface, draws nothing.
void DrawLine(DC* dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  Pen* pen = DCPen(dc);
  if (!pen || pen->lp.lopnStyle == PS_NULL) return;
  Surface* s = DCSurface(dc);
  if (!s) return;
  const int32_t width = std::max(1, pen->lp.lopnWidth.X);
  // Only pens one pixel wide get a dash pattern. Wider pens, and styles that DashPattern does not
  // list, draw solid.
  const auto dashes = width == 1 ? DashPattern(pen->lp.lopnStyle) : std::span<const int>{};
  SolidSink sink(*s, NativeFromQuad(*s, ResolveColor(dc, pen->lp.lopnColor)));
  DeviceLine(x0 + dc->st.origin.X, y0 + dc->st.origin.Y, x1 + dc->st.origin.X, y1 + dc->st.origin.Y, width, dashes,
             DeviceClip(dc, *s), sink);
}

// Fills a device rectangle with the DC's brush through the blit engine.
void FillWithBrush(DC* dc, const TRect& deviceRect, HBRUSH brush, uint32_t rop = PATCOPY) {
  Surface* s = DCSurface(dc);
  Brush* b = AsBrush(brush);
  if (!s || !b || b->lb.lbStyle == BS_NULL) return;
  // Takes the colours from the DC with no source. The brush argument then replaces the DC's own
  // brush.
  BlitParams p = ParamsFor(dc, nullptr);
  p.brush = b;
  BlitSurfaces(*s, DeviceClip(dc, *s), deviceRect.Left, deviceRect.Top, deviceRect.Width(),
               deviceRect.Height(), nullptr, 0, 0, 0, 0, rop, nullptr, 0, 0, 0, p);
}

}  // namespace

// ---- Drawing ----

bool StretchBlt(HDC Dest, int32_t X, int32_t Y, int32_t Width, int32_t Height, HDC Src, int32_t XSrc,
                int32_t YSrc, int32_t SrcWidth, int32_t SrcHeight, uint32_t Rop) {
  gdi::DC* dst = AsDC(Dest);
  if (!dst) return Fail(ERROR_INVALID_HANDLE);
  gdi::DC* src = nullptr;
  const Surface* ss = nullptr;
  // The source DC is looked up only when the ROP reads it, so PatBlt can pass a null Src.
  if (SourceRequired(Rop)) {
    src = AsDC(Src);
    if (!src || !(ss = DCSurface(src))) return Fail(ERROR_INVALID_HANDLE);
  }
  // A new bitmap's pixels may wait: a whole copy makes them (BlitSurfaces).
  Surface* ds = DCSurface(dst, true);
  if (!ds) return Fail(ERROR_INVALID_HANDLE);
  BlitParams p = ParamsFor(dst, src);
  // Success with nothing drawn. Failing here would treat a null brush as an error.
  if (PatternRequired(Rop) && !p.brush) return true;  // a null brush paints nothing
  BlitSurfaces(*ds, DeviceClip(dst, *ds), X + dst->st.origin.X, Y + dst->st.origin.Y, Width, Height, ss,
               XSrc + (src ? src->st.origin.X : 0), YSrc + (src ? src->st.origin.Y : 0), SrcWidth,
               SrcHeight, Rop, nullptr, 0, 0, 0, p);
  return true;
}

bool BitBlt(HDC Dest, int32_t X, int32_t Y, int32_t Width, int32_t Height, HDC Src, int32_t XSrc,
            int32_t YSrc, uint32_t Rop) {
  // Negative sizes draw nothing but still report success. Only StretchBlt, with its separate
  // source size, mirrors.
  if (Width < 0 || Height < 0) return true;  // no mirroring without stretching
  return StretchBlt(Dest, X, Y, Width, Height, Src, XSrc, YSrc, Width, Height, Rop);
}

bool PatBlt(HDC DC, int32_t X, int32_t Y, int32_t Width, int32_t Height, uint32_t Rop) {
  // A ROP that reads a source is rejected, because no source DC is passed on.
  if (SourceRequired(Rop)) return Fail(ERROR_INVALID_PARAMETER);
  return StretchBlt(DC, X, Y, Width, Height, nullptr, 0, 0, Width, Height, Rop);
}

bool MaskBlt(HDC Dest, int32_t X, int32_t Y, int32_t Width, int32_t Height, HDC Src, int32_t XSrc,
             int32_t YSrc, HBITMAP Mask, int32_t XMask, int32_t YMask, uint32_t Rop4) {
  // The foreground ROP3 is the low three bytes. The high byte becomes the index byte of the
  // background ROP3, which applies where the mask bit is 0.
  const uint32_t fore = Rop4 & 0x00FFFFFF;
  const uint32_t back = (Rop4 >> 8) & 0x00FF0000;
  if (!Mask) return BitBlt(Dest, X, Y, Width, Height, Src, XSrc, YSrc, fore);
  gdi::Bitmap* mask = AsBitmap(Mask);
  // The mask must be a monochrome bitmap, and looking it up makes its pixels.
  if (!mask || mask->s.bpp != 1) return Fail(ERROR_INVALID_PARAMETER);
  gdi::DC* dst = AsDC(Dest);
  if (!dst) return Fail(ERROR_INVALID_HANDLE);
  gdi::DC* src = nullptr;
  const Surface* ss = nullptr;
  if (SourceRequired(fore) || SourceRequired(back)) {
    src = AsDC(Src);
    if (!src || !(ss = DCSurface(src))) return Fail(ERROR_INVALID_HANDLE);
  }
  // Unlike StretchBlt, this makes the destination's pending pixels before blitting.
  Surface* ds = DCSurface(dst);
  if (!ds) return Fail(ERROR_INVALID_HANDLE);
  if (Width <= 0 || Height <= 0) return true;
  BlitParams p = ParamsFor(dst, src);
  BlitSurfaces(*ds, DeviceClip(dst, *ds), X + dst->st.origin.X, Y + dst->st.origin.Y, Width, Height, ss,
               XSrc + (src ? src->st.origin.X : 0), YSrc + (src ? src->st.origin.Y : 0), Width, Height,
               back, &mask->s, XMask, YMask, fore, p);
  return true;
}

int FillRect(HDC DC, const TRect* R, HBRUSH Brush) {
  gdi::DC* dc = AsDC(DC);
  if (!dc || !R) return 0;
  TRect r = *R;
  // Returns 1 even when the brush is invalid and nothing is filled.
  OffsetRect(r, dc->st.origin.X, dc->st.origin.Y);
  FillWithBrush(dc, r, Brush);
  return 1;
}

int FrameRect(HDC DC, const TRect* R, HBRUSH Brush) {
  gdi::DC* dc = AsDC(DC);
  if (!dc || !R || R->IsEmpty()) return 0;
  TRect r = *R;
  OffsetRect(r, dc->st.origin.X, dc->st.origin.Y);
  // Four bands one pixel thick. The left and right bands cover the corners a second time. For R =
  // (0,0,4,3) the bands are row 0, row 2, column 0 and column 3.
  FillWithBrush(dc, Rect(r.Left, r.Top, r.Right, r.Top + 1), Brush);
  FillWithBrush(dc, Rect(r.Left, r.Bottom - 1, r.Right, r.Bottom), Brush);
  FillWithBrush(dc, Rect(r.Left, r.Top, r.Left + 1, r.Bottom), Brush);
  FillWithBrush(dc, Rect(r.Right - 1, r.Top, r.Right, r.Bottom), Brush);
  return 1;
}

COLORREF GetPixel(HDC DC, int32_t X, int32_t Y) {
  gdi::DC* dc = AsDC(DC);
  Surface* s = dc ? DCSurface(dc) : nullptr;
  if (!s) return CLR_INVALID;
  const TPoint p = {X + dc->st.origin.X, Y + dc->st.origin.Y};
  // Points outside the clip or the surface give CLR_INVALID.
  if (!DeviceClip(dc, *s).Contains(p)) return CLR_INVALID;
  return ColorRefFromQuad(QuadFromNative(*s, ReadNative(*s, p.X, p.Y)));
}

COLORREF SetPixel(HDC DC, int32_t X, int32_t Y, COLORREF Color) {
  gdi::DC* dc = AsDC(DC);
  Surface* s = dc ? DCSurface(dc) : nullptr;
  if (!s) return CLR_INVALID;
  const TPoint p = {X + dc->st.origin.X, Y + dc->st.origin.Y};
  if (!DeviceClip(dc, *s).Contains(p)) return CLR_INVALID;
  const uint32_t native = NativeFromQuad(*s, ResolveColor(dc, Color));
  WriteNative(*s, p.X, p.Y, native);
  // Returns the colour actually stored. On a palette or 16-bit surface this can differ from Color.
  return ColorRefFromQuad(QuadFromNative(*s, native));
}

COLORREF GetNearestColor(HDC DC, COLORREF Color) {
  gdi::DC* dc = AsDC(DC);
  Surface* s = dc ? DCSurface(dc) : nullptr;
  if (!s) return CLR_INVALID;
  // Rounds a colour through the surface's native format and back, as SetPixel would store it.
  return ColorRefFromQuad(QuadFromNative(*s, NativeFromQuad(*s, ResolveColor(dc, Color))));
}

bool MoveToEx(HDC DC, int32_t X, int32_t Y, TPoint* Old) {
  gdi::DC* dc = AsDC(DC);
  if (!dc) return false;
  // Both positions are logical coordinates, and DrawLine adds the origin later.
  if (Old) *Old = dc->st.penPos;
  dc->st.penPos = {X, Y};
  return true;
}

bool LineTo(HDC DC, int32_t X, int32_t Y) {
  gdi::DC* dc = AsDC(DC);
  if (!dc) return false;
  // The pen position moves even when nothing is drawn, for example with a null pen.
  DrawLine(dc, dc->st.penPos.X, dc->st.penPos.Y, X, Y);
  dc->st.penPos = {X, Y};
  return true;
}

bool Polyline(HDC DC, const TPoint* Points, int Count) {
  gdi::DC* dc = AsDC(DC);
  if (!dc || !Points || Count < 2) return false;
  // Each segment is drawn separately, and the pen position is left unchanged.
  for (int i = 1; i < Count; ++i) DrawLine(dc, Points[i - 1].X, Points[i - 1].Y, Points[i].X, Points[i].Y);
  return true;
}

bool Rectangle(HDC DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  gdi::DC* dc = AsDC(DC);
  if (!dc) return false;
  // Corners given in either order are normalised first.
  if (Right < Left) std::swap(Left, Right);
  if (Bottom < Top) std::swap(Top, Bottom);
  TRect r = Rect(Left, Top, Right, Bottom);
  OffsetRect(r, dc->st.origin.X, dc->st.origin.Y);
  Pen* pen = DCPen(dc);
  const bool outline = pen && pen->lp.lopnStyle != PS_NULL;
  TRect inside = r;
  const int32_t w = outline ? std::max(1, pen->lp.lopnWidth.X) : 0;
  // The fill lies inside the outline. For (0,0,10,6) with w = 1 the fill is (1,1,9,5).
  if (outline) InflateRect(inside, -w, -w);
  if (!outline) {
    // Without a pen the filled area loses its right and bottom edges.
    inside.Right -= 1;
    inside.Bottom -= 1;
  }
  FillWithBrush(dc, inside, static_cast<HBRUSH>(DCBrush(dc)->handle));
  if (outline) {
    Surface* s = DCSurface(dc);
    if (!s) return true;
    SolidSink solid(*s, NativeFromQuad(*s, ResolveColor(dc, pen->lp.lopnColor)));
    ClipSink sink(solid, DeviceClip(dc, *s));
    auto fill = [&](const TRect& band) { FillRectSpans(band, sink); };
    // Solid frames are four bands that do not overlap. The side bands run from Top + w to Bottom −
    // w.
    if (pen->lp.lopnStyle == PS_SOLID || pen->lp.lopnStyle == PS_INSIDEFRAME || w > 1) {
      fill(Rect(r.Left, r.Top, r.Right, r.Top + w));
      fill(Rect(r.Left, r.Bottom - w, r.Right, r.Bottom));
      fill(Rect(r.Left, r.Top + w, r.Left + w, r.Bottom - w));
      fill(Rect(r.Right - w, r.Top + w, r.Right, r.Bottom - w));
    } else {
      // Uses logical corners, because Polyline adds the origin again through DrawLine. The points
      // are inclusive, so the last column and row are Right − 1 and Bottom − 1.
      const TPoint pts[5] = {{Left, Top}, {Right - 1, Top}, {Right - 1, Bottom - 1}, {Left, Bottom - 1}, {Left, Top}};
      Polyline(DC, pts, 5);
    }
  }
  return true;
}

bool GdiBlendCoverage(HDC DC, int32_t X, int32_t Y, const uint8_t* Coverage, int32_t Width, int32_t Height,
                      int32_t Pitch, COLORREF Color) {
  gdi::DC* dc = AsDC(DC);
  Surface* s = dc ? DCSurface(dc) : nullptr;
  if (!s || !Coverage) return false;
  // The coverage block's position is logical and is shifted by the origin. Its colour is resolved
  // as a quad.
  BlendCoverage(*s, DeviceClip(dc, *s), X + dc->st.origin.X, Y + dc->st.origin.Y, Coverage, Width, Height,
                Pitch, ResolveColor(dc, Color));
  return true;
}

}  // namespace platform
