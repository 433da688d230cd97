/*
 * Implements the canvas and its font, brush and pen. The brush and pen create their GDI objects
 * lazily in Handle() and delete them whenever a setting changes. Every tool change also clears the
 * owning canvas's toolsSelected_ flag through ClearsOnChange, so the next RequireHandle selects
 * fresh tools into the DC. Drawing methods run in one order: Changing, RequireHandle (which may
 * call CreateHandle), the GDI call, then Changed. Text does not use GDI fonts: the font engine
 * renders a coverage mask, which is blended into the DC's pixels in the font's colour.
 */
#include "platform/graphics/Canvas.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/GdiHandles.h"
#include "platform/graphics/Graphic.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

namespace platform {

// The owner's flag is cleared before the handler runs, so a handler that draws on the canvas
// already gets the changed tools reselected.
void TGraphicsObject::Changed() {
  if (clears_ != nullptr) *clears_ = false;
  if (OnChange) OnChange(this);
}

// ---- TFont ----

TFont::TFont() = default;

// Copies all six settings and notifies once, not once per setting; any other source goes to the
// base class Assign.
void TFont::Assign(const TPersistent* Source) {
  if (auto* f = dynamic_cast<const TFont*>(Source)) {
    name_ = f->name_;
    height_ = f->height_;
    color_ = f->color_;
    style_ = f->style_;
    charset_ = f->charset_;
    pixelsPerInch_ = f->pixelsPerInch_;
    Changed();
    return;
  }
  TPersistent::Assign(Source);
}

void TFont::SetName(const std::string& Value) {
  // An empty name is ignored, so the font keeps its previous name.
  if (Value.empty() || Value == name_) return;
  name_ = Value;
  Changed();
}

void TFont::SetHeight(int32_t Value) {
  if (Value == height_) return;
  height_ = Value;
  Changed();
}

// Example: Height -11 at 96 pixels per inch gives -MulDiv(-11, 72, 96) = -(-8.25 rounded) = 8
// points. A positive cell height gives a negative size.
int32_t TFont::Size() const { return -MulDiv(height_, 72, pixelsPerInch_); }

// Example: 8 points at 96 ppi gives -MulDiv(8, 96, 72) = -(10.67 rounded) = -11, so Size reads
// back 8.
void TFont::SetSize(int32_t Points) { SetHeight(-MulDiv(Points, pixelsPerInch_, 72)); }

void TFont::SetColor(TColor Value) {
  if (Value == color_) return;
  color_ = Value;
  Changed();
}

void TFont::SetStyle(TFontStyles Value) {
  if (Value == style_) return;
  style_ = Value;
  Changed();
}

void TFont::SetCharset(uint8_t Value) {
  if (Value == charset_) return;
  charset_ = Value;
  Changed();
}

void TFont::SetPixelsPerInch(int32_t Value) {
  // Zero and negative values are ignored, which keeps the divisor in Size positive.
  if (Value <= 0 || Value == pixelsPerInch_) return;
  pixelsPerInch_ = Value;
  Changed();
}

// Only the name, height and style bits are set here. Colour is applied later when the text mask is
// blended.
TFontRequest TFont::Request() const {
  TFontRequest r;
  r.Name = name_;
  r.Height = height_;
  r.Bold = style_ & fsBold;
  r.Italic = style_ & fsItalic;
  r.Underline = style_ & fsUnderline;
  r.StrikeOut = style_ & fsStrikeOut;
  return r;
}

// ---- TBrush ----

TBrush::~TBrush() { FreeHandle(); }

// Stock objects returned by Handle are never stored in handle_, so this never deletes them.
void TBrush::FreeHandle() {
  if (handle_) DeleteObject(handle_);
  handle_ = nullptr;
}

void TBrush::Assign(const TPersistent* Source) {
  if (auto* b = dynamic_cast<const TBrush*>(Source)) {
    FreeHandle();
    color_ = b->color_;
    style_ = b->style_;
    Changed();
    return;
  }
  TPersistent::Assign(Source);
}

void TBrush::SetColor(TColor Value) {
  // The early return is skipped for a clear brush, so setting its current colour still turns it
  // solid.
  if (Value == color_ && style_ != TBrushStyle::bsClear) return;
  FreeHandle();
  color_ = Value;
  // Giving a clear brush a colour makes it solid, as the component library does.
  if (style_ == TBrushStyle::bsClear) style_ = TBrushStyle::bsSolid;
  Changed();
}

void TBrush::SetStyle(TBrushStyle Value) {
  if (Value == style_) return;
  FreeHandle();
  style_ = Value;
  Changed();
}

// Cached after the first creation; until a setting changes, later calls return the same brush.
HBRUSH TBrush::Handle() {
  if (handle_) return handle_;
  const COLORREF color = ColorToRGB(color_);
  // Every canvas starts with a white brush: the stock one draws the same.
  if (style_ == TBrushStyle::bsSolid && color == RGB(255, 255, 255))
    return static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  switch (style_) {
    case TBrushStyle::bsSolid: handle_ = CreateSolidBrush(color); break;
    case TBrushStyle::bsClear: return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    default:
      // The offset from bsHorizontal must follow GDI's hatch constants: bsHorizontal gives 0,
      // bsCross (6) gives 4, bsDiagCross gives 5.
      handle_ = CreateHatchBrush(static_cast<int>(style_) - static_cast<int>(TBrushStyle::bsHorizontal), color);
      break;
  }
  if (!handle_) throw EOutOfResources("Out of system resources");
  return handle_;
}

// ---- TPen ----

TPen::~TPen() { FreeHandle(); }

void TPen::FreeHandle() {
  if (handle_) DeleteObject(handle_);
  handle_ = nullptr;
}

void TPen::Assign(const TPersistent* Source) {
  if (auto* p = dynamic_cast<const TPen*>(Source)) {
    FreeHandle();
    color_ = p->color_;
    width_ = p->width_;
    style_ = p->style_;
    Changed();
    return;
  }
  TPersistent::Assign(Source);
}

void TPen::SetColor(TColor Value) {
  if (Value == color_) return;
  FreeHandle();
  color_ = Value;
  Changed();
}

void TPen::SetWidth(int32_t Value) {
  // Negative widths are ignored. Width 0 is stored but is drawn as 1, both by the stock-pen test
  // and by std::max below.
  if (Value < 0 || Value == width_) return;
  FreeHandle();
  width_ = Value;
  Changed();
}

void TPen::SetStyle(TPenStyle Value) {
  if (Value == style_) return;
  FreeHandle();
  style_ = Value;
  Changed();
}

HPEN TPen::Handle() {
  if (handle_) return handle_;
  if (style_ == TPenStyle::psClear) return static_cast<HPEN>(GetStockObject(NULL_PEN));
  // Every canvas starts with a thin black pen: the stock one draws the same.
  if (style_ == TPenStyle::psSolid && width_ <= 1 && ColorToRGB(color_) == RGB(0, 0, 0))
    return static_cast<HPEN>(GetStockObject(BLACK_PEN));
  // The style's enum value goes straight to CreatePen, so TPenStyle must follow GDI's pen style
  // order; psClear never reaches this call.
  handle_ = CreatePen(static_cast<int>(style_), std::max(1, width_), ColorToRGB(color_));
  if (!handle_) throw EOutOfResources("Out of system resources");
  return handle_;
}

// ---- TCanvas ----

TCanvas::TCanvas() {
  // Each tool clears toolsSelected_ on change. The flag and the tools are members of this canvas,
  // so the pointer lives as long as they do.
  font_.ClearsOnChange(&toolsSelected_);
  brush_.ClearsOnChange(&toolsSelected_);
  pen_.ClearsOnChange(&toolsSelected_);
}

TCanvas::~TCanvas() {
  // Let the DC forget our tools before they are deleted.
  if (handle_) {
    // Members are destroyed after this body runs, so the brush and pen objects are deleted only
    // once the DC no longer holds them.
    SelectObject(handle_, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SelectObject(handle_, static_cast<HPEN>(GetStockObject(BLACK_PEN)));
  }
}

HDC TCanvas::Handle() { return RequireHandle(); }

void TCanvas::SetHandle(HDC Value) {
  if (handle_ == Value) return;
  // The old DC is not deleted, since the canvas does not own it; only our tools are swapped out of
  // it.
  if (handle_) {
    SelectObject(handle_, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SelectObject(handle_, static_cast<HPEN>(GetStockObject(BLACK_PEN)));
  }
  handle_ = Value;
  // The new DC gets the brush and pen on its first RequireHandle.
  toolsSelected_ = false;
}

HDC TCanvas::RequireHandle() {
  if (!handle_) CreateHandle();
  // CreateHandle may leave no handle, as the base class version does.
  if (!handle_) throw EInvalidOperation("Canvas does not allow drawing");
  if (!toolsSelected_) {
    SelectTools();
    toolsSelected_ = true;
  }
  return handle_;
}

void TCanvas::SelectTools() {
  SelectObject(handle_, brush_.Handle());
  SelectObject(handle_, pen_.Handle());
  // A solid brush is also the text background; hatches and clear brushes
  // leave what lies between their lines.
  const COLORREF brushColor = ColorToRGB(brush_.Color());
  if (brush_.Style() == TBrushStyle::bsSolid) {
    SetBkColor(handle_, brushColor);
    SetBkMode(handle_, OPAQUE);
  } else {
    // Example: a red brush 0x0000FF gives 0xFFFF00. The mask keeps the top byte zero, so the value
    // stays a plain RGB.
    SetBkColor(handle_, ~brushColor & 0xFFFFFF);
    SetBkMode(handle_, TRANSPARENT);
  }
  SetTextColor(handle_, ColorToRGB(font_.Color()));
}

TRect TCanvas::ClipRect() {
  TRect r;
  GetClipBox(RequireHandle(), &r);
  return r;
}

TPoint TCanvas::PenPos() {
  TPoint p;
  // MoveToEx reports the previous position; moving back to it returns the current point without
  // changing it.
  MoveToEx(RequireHandle(), 0, 0, &p);
  MoveToEx(handle_, p.X, p.Y, nullptr);
  return p;
}

void TCanvas::FillRect(const TRect& Rect) {
  Changing();
  HDC dc = RequireHandle();
  // The brush is passed explicitly, so the current brush is used even if raw GDI calls replaced
  // the one selected in the DC.
  platform::FillRect(dc, &Rect, brush_.Handle());
  Changed();
}

void TCanvas::FrameRect(const TRect& Rect) {
  Changing();
  HDC dc = RequireHandle();
  platform::FrameRect(dc, &Rect, brush_.Handle());
  Changed();
}

void TCanvas::Rectangle(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  Changing();
  platform::Rectangle(RequireHandle(), Left, Top, Right, Bottom);
  Changed();
}

// Nothing is drawn, so no Changing or Changed notification is sent.
void TCanvas::MoveTo(int32_t X, int32_t Y) { MoveToEx(RequireHandle(), X, Y, nullptr); }

void TCanvas::LineTo(int32_t X, int32_t Y) {
  Changing();
  platform::LineTo(RequireHandle(), X, Y);
  Changed();
}

void TCanvas::Polyline(const TPoint* Points, int Count) {
  Changing();
  platform::Polyline(RequireHandle(), Points, Count);
  Changed();
}

void TCanvas::CopyRect(const TRect& Dest, TCanvas& Source, const TRect& SourceRect) {
  Changing();
  HDC dst = RequireHandle();
  // Both DCs get their tools selected, but only this canvas notifies. Equal rectangle sizes copy
  // without scaling.
  HDC src = Source.RequireHandle();
  StretchBlt(dst, Dest.Left, Dest.Top, Dest.Width(), Dest.Height(), src, SourceRect.Left, SourceRect.Top,
             SourceRect.Width(), SourceRect.Height(), copyMode_);
  Changed();
}

void TCanvas::Draw(int32_t X, int32_t Y, TGraphic* Graphic) {
  if (!Graphic || Graphic->Empty()) return;
  Changing();
  // Called for its effect: the graphic draws on a DC that already has a handle and tools.
  RequireHandle();
  Graphic->Draw(*this, Bounds(X, Y, Graphic->Width(), Graphic->Height()));
  Changed();
}

void TCanvas::StretchDraw(const TRect& Rect, TGraphic* Graphic) {
  // Unlike Draw, an empty graphic is still passed to its Draw.
  if (!Graphic) return;
  Changing();
  RequireHandle();
  Graphic->Draw(*this, Rect);
  Changed();
}

namespace {
// Blends the text's coverage at the cell origin (X, Y), clipped to Clip
// (canvas coordinates) when given.
void BlendText(HDC dc, int32_t X, int32_t Y, const TTextMask& mask, COLORREF color, const TRect* clip) {
  // A mask with no pixels, such as from empty text, blends nothing.
  if (mask.Width <= 0 || mask.Height <= 0) return;
  if (!clip) {
    GdiBlendCoverage(dc, X + mask.Left, Y + mask.Top, mask.Coverage.data(), mask.Width, mask.Height,
                     mask.Width, color);
    return;
  }
  const TSavedDC saved(dc);
  // Clipping is done by the DC rather than by cutting the mask, so the mask's offsets and its row
  // stride of Width stay valid.
  IntersectClipRect(dc, clip->Left, clip->Top, clip->Right, clip->Bottom);
  GdiBlendCoverage(dc, X + mask.Left, Y + mask.Top, mask.Coverage.data(), mask.Width, mask.Height,
                   mask.Width, color);
}
}  // namespace

void TCanvas::TextOut(int32_t X, int32_t Y, std::string_view Text) {
  Changing();
  HDC dc = RequireHandle();
  const TFontRequest request = font_.Request();
  const TTextMask mask = RenderText(request, Text);
  if (brush_.Style() == TBrushStyle::bsSolid) {
    // Example: advance 40 and text height 13 at (10, 20) fills the cell from (10, 20) to (50, 33).
    const TRect cell = Bounds(X, Y, mask.Advance, platform::TextHeight(request));
    platform::FillRect(dc, &cell, brush_.Handle());
  }
  BlendText(dc, X, Y, mask, ColorToRGB(font_.Color()), nullptr);
  // A following LineTo starts at the end of the text.
  MoveToEx(dc, X + mask.Advance, Y, nullptr);
  Changed();
}

void TCanvas::TextRect(const TRect& Rect, int32_t X, int32_t Y, std::string_view Text) {
  Changing();
  HDC dc = RequireHandle();
  // Fills the whole Rect, not just the text cell, before the text is blended.
  if (brush_.Style() == TBrushStyle::bsSolid) platform::FillRect(dc, &Rect, brush_.Handle());
  const TTextMask mask = RenderText(font_.Request(), Text);
  BlendText(dc, X, Y, mask, ColorToRGB(font_.Color()), &Rect);
  Changed();
}

int32_t TCanvas::TextWidth(std::string_view Text) { return platform::TextWidth(font_.Request(), Text); }

// The height depends only on the font, not on the text.
int32_t TCanvas::TextHeight(std::string_view) { return platform::TextHeight(font_.Request()); }

TSize TCanvas::TextExtent(std::string_view Text) {
  const TFontRequest request = font_.Request();
  return {platform::TextWidth(request, Text), platform::TextHeight(request)};
}

// Per-pixel access needs no tools in the DC; skipping their selection keeps
// colour-by-colour loops cheap.
TColor TCanvas::Pixel(int32_t X, int32_t Y) {
  if (!handle_) RequireHandle();
  return GetPixel(handle_, X, Y);
}

void TCanvas::SetPixel(int32_t X, int32_t Y, TColor Color) {
  Changing();
  // Still notifies, unlike Pixel, because the surface changes.
  if (!handle_) RequireHandle();
  platform::SetPixel(handle_, X, Y, ColorToRGB(Color));
  Changed();
}

void TCanvas::Changing() {
  if (OnChanging) OnChanging(this);
}

void TCanvas::Changed() {
  if (OnChange) OnChange(this);
}

void TCanvas::Lock() {
  // The mutex is recursive, so a thread that already holds the lock can lock again. lockCount_ is
  // changed only while the lock is held.
  lock_.lock();
  ++lockCount_;
}

bool TCanvas::TryLock() {
  if (!lock_.try_lock()) return false;
  ++lockCount_;
  return true;
}

void TCanvas::Unlock() {
  // The count is decremented before the mutex is released, so the change happens while the lock is
  // still held.
  --lockCount_;
  lock_.unlock();
}

}  // namespace platform
