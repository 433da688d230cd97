/*
 * Implements TBevel, which paints a frame or an edge line in the button highlight and shadow
 * colours, and TImage, which stretch-draws its TPicture into a rectangle worked out from its flags
 * and an accumulated scale. Setters store the value and invalidate, so the next Paint uses it.
 * TImage is also repainted through the picture's OnChange hook.
 */
#include "platform/ui/ExtCtrls.h"

#include <cstdint>
#include <numeric>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Graphic.h"

namespace platform {

// ---- TBevel ----

TBevel::TBevel(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 50, 50); }

void TBevel::SetShape(TBevelShape value) {
  shape_ = value;
  Invalidate();
}

void TBevel::SetStyle(TBevelStyle value) {
  style_ = value;
  Invalidate();
}

void TBevel::Paint() {
  TCanvas& canvas = Canvas();
  TColor light = clBtnHighlight, dark = clBtnShadow;
  // Raised puts the light colour on top and left and the dark on bottom and right; lowered swaps
  // them.
  TColor first = style_ == TBevelStyle::bsRaised ? light : dark;
  TColor second = style_ == TBevelStyle::bsRaised ? dark : light;
  int w = Width(), h = Height();
  // Each line is a one-pixel-thick rectangle filled with a solid brush.
  auto line = [&](TColor color, int left, int top, int right, int bottom) {
    canvas.Brush().SetStyle(TBrushStyle::bsSolid);
    canvas.Brush().SetColor(color);
    canvas.FillRect(Rect(left, top, right, bottom));
  };
  // A frame of one-pixel lines: top and left in one colour, bottom and
  // right in the other.
  auto box = [&](int left, int top, int right, int bottom, TColor tl, TColor br) {
    line(tl, left, top, right, top + 1);
    line(tl, left, top, left + 1, bottom);
    line(br, left, bottom - 1, right, bottom);
    line(br, right - 1, top, right, bottom);
  };
  switch (shape_) {
    case TBevelShape::bsBox:
      box(0, 0, w, h, first, second);
      break;
    case TBevelShape::bsFrame:
      // Draws two boxes one pixel apart: the outer one in the second colour stops short of the
      // right and bottom, and the inner one in the first colour is shifted in. Together they give
      // a double-line frame.
      box(0, 0, w - 1, h - 1, second, second);
      box(1, 1, w, h, first, first);
      break;
    case TBevelShape::bsTopLine:
      // In each single-line shape, the second colour takes the pixel nearer the top or left and
      // the first colour the next one.
      line(second, 0, 0, w, 1);
      line(first, 0, 1, w, 2);
      break;
    case TBevelShape::bsBottomLine:
      line(second, 0, h - 2, w, h - 1);
      line(first, 0, h - 1, w, h);
      break;
    case TBevelShape::bsLeftLine:
      line(second, 0, 0, 1, h);
      line(first, 1, 0, 2, h);
      break;
    case TBevelShape::bsRightLine:
      line(second, w - 2, 0, w - 1, h);
      line(first, w - 1, 0, w, h);
      break;
    case TBevelShape::bsSpacer:
      break;
  }
}

// ---- TImage ----

TImage::TImage(TComponent* owner) : TGraphicControl(owner), picture_(std::make_unique<TPicture>()) {
  // Every picture change goes through PictureChanged and repaints.
  picture_->OnChange = [this](TObject*) { PictureChanged(); };
  SetBounds(0, 0, 105, 105);
}

TImage::~TImage() {
  // The picture may animate on our canvas: let it go first.
  picture_.reset();
}

void TImage::SetTransparent(bool value) {
  transparent_ = value;
  // Goes through PictureChanged so the current graphic takes the flag.
  PictureChanged();
}

void TImage::SetStretch(bool value) {
  stretch_ = value;
  Invalidate();
}

void TImage::SetCenter(bool value) {
  center_ = value;
  Invalidate();
}

void TImage::PictureChanged() {
  if (TGraphic* graphic = picture_->Graphic()) {
    // The flag only switches transparency on; when it is off, the graphic keeps its own setting.
    if (transparent_ && !graphic->Transparent()) graphic->SetTransparent(true);
  }
  Invalidate();
}

TRect TImage::DestRect() const {
  // Stretch takes precedence over Center and the scale.
  if (stretch_) return ClientRect();
  int w = picture_->Width(), h = picture_->Height();
  if (scaleM_ != scaleD_) {
    // The 64-bit product avoids overflow. A width of 100 at scale 3/2 gives 150.
    w = static_cast<int>(static_cast<int64_t>(w) * scaleM_ / scaleD_);
    h = static_cast<int>(static_cast<int64_t>(h) * scaleM_ / scaleD_);
  }
  // A picture larger than the box gets a negative left or top.
  if (center_) return Bounds((Width() - w) / 2, (Height() - h) / 2, w, h);
  return Rect(0, 0, w, h);
}

void TImage::ScaleBy(int m, int d) {
  TGraphicControl::ScaleBy(m, d);
  // The base class still scales the bounds; unit or non-positive factors leave the picture scale
  // alone.
  if (m == d || m <= 0 || d <= 0) return;
  scaleM_ *= m;
  scaleD_ *= d;
  // Reducing by the gcd keeps the ratio small. 5/4 twice gives 25/16, and 5/4 then 4/5 gives
  // 20/20, which reduces to 1/1.
  const int common = std::gcd(scaleM_, scaleD_);
  scaleM_ /= common;
  scaleD_ /= common;
  Invalidate();
}

void TImage::Paint() {
  TGraphic* graphic = picture_->Graphic();
  // With no graphic, or an empty one, nothing is painted.
  if (!graphic || graphic->Empty()) return;
  Canvas().StretchDraw(DestRect(), graphic);
}

}  // namespace platform
