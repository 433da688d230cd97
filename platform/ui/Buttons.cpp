/*
 * Draws TSpeedButton and keeps its state. The mouse handlers update pressed_ and mouseInControl_,
 * invalidate the button, and then pass the event on to TGraphicControl, so the OnMouse* handlers
 * still fire. Paint reads only that state, Flat, Enabled and Focused, and draws on the control's
 * own canvas. Two helpers draw the one-pixel edges and the dotted focus frame by filling 1x1 or
 * line-sized rectangles with a solid brush.
 */
#include "platform/ui/Buttons.h"

#include "platform/graphics/Canvas.h"

namespace platform {

namespace {

// A one-pixel edge: TopLeft on the top and left lines, BottomRight on the others.
void Edge(TCanvas& canvas, const TRect& r, TColor topLeft, TColor bottomRight) {
  TBrush& brush = canvas.Brush();
  brush.SetStyle(TBrushStyle::bsSolid);
  brush.SetColor(topLeft);
  // The top and left lines stop one pixel short (Right - 1, Bottom - 1), so the corner pixels take
  // the bottom-right colour.
  canvas.FillRect(Rect(r.Left, r.Top, r.Right - 1, r.Top + 1));
  canvas.FillRect(Rect(r.Left, r.Top, r.Left + 1, r.Bottom - 1));
  brush.SetColor(bottomRight);
  canvas.FillRect(Rect(r.Left, r.Bottom - 1, r.Right, r.Bottom));
  canvas.FillRect(Rect(r.Right - 1, r.Top, r.Right, r.Bottom));
}

// The focus frame: every other pixel of a rectangle's outline.
void DottedFrame(TCanvas& canvas, const TRect& r, TColor color) {
  // Frames thinner than 2 pixels are not drawn.
  if (r.Right - r.Left < 2 || r.Bottom - r.Top < 2) return;
  TBrush& brush = canvas.Brush();
  brush.SetStyle(TBrushStyle::bsSolid);
  brush.SetColor(color);
  for (int x = r.Left; x < r.Right; x += 2) {
    canvas.FillRect(Rect(x, r.Top, x + 1, r.Top + 1));
    canvas.FillRect(Rect(x, r.Bottom - 1, x + 1, r.Bottom));
  }
  // The side dots start at Top + 2 and stop before the bottom row, keeping the every-other-pixel
  // pattern from the top corner. The top and bottom rows are already drawn by the loop above.
  for (int y = r.Top + 2; y < r.Bottom - 1; y += 2) {
    canvas.FillRect(Rect(r.Left, y, r.Left + 1, y + 1));
    canvas.FillRect(Rect(r.Right - 1, y, r.Right, y + 1));
  }
}

}  // namespace

// Default size 23 x 22 at position 0,0.
TSpeedButton::TSpeedButton(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 23, 22); }

void TSpeedButton::SetFlat(bool value) {
  flat_ = value;
  Invalidate();
}

void TSpeedButton::SetFocused(bool value) {
  // An unchanged focus state does not repaint; SetFlat always invalidates.
  if (focused_ == value) return;
  focused_ = value;
  Invalidate();
}

void TSpeedButton::MouseDown(TMouseButton button, int x, int y) {
  if (button == TMouseButton::mbLeft) {
    pressed_ = true;
    // Pressed() needs both flags, so a press records whether the point lies inside.
    mouseInControl_ = ClientRect().Contains({x, y});
    Invalidate();
  }
  TGraphicControl::MouseDown(button, x, y);
}

void TSpeedButton::MouseUp(TMouseButton button, int x, int y) {
  // Only a release that follows a press here clears pressed_. The hover flag takes the release
  // point.
  if (button == TMouseButton::mbLeft && pressed_) {
    pressed_ = false;
    mouseInControl_ = ClientRect().Contains({x, y});
    Invalidate();
  }
  TGraphicControl::MouseUp(button, x, y);
}

void TSpeedButton::MouseMove(int x, int y) {
  bool inside = ClientRect().Contains({x, y});
  if (inside != mouseInControl_) {
    mouseInControl_ = inside;
    Invalidate();
  }
  TGraphicControl::MouseMove(x, y);
}

void TSpeedButton::MouseEnter() {
  mouseInControl_ = true;
  Invalidate();
  TGraphicControl::MouseEnter();
}

void TSpeedButton::MouseLeave() {
  // While the left button is held, leaving keeps the hover flag as it is; MouseMove sets it from
  // the position.
  if (!pressed_) mouseInControl_ = false;
  Invalidate();
  TGraphicControl::MouseLeave();
}

void TSpeedButton::Paint() {
  TCanvas& canvas = Canvas();
  TRect r = ClientRect();
  bool down = Pressed();
  // A non-flat button fills its face and draws two nested edges. When up, the outer edge is
  // highlight/dark shadow and the inner one light/shadow; when down, the colours swap to look
  // sunken.
  if (!flat_) {
    canvas.Brush().SetStyle(TBrushStyle::bsSolid);
    canvas.Brush().SetColor(clBtnFace);
    canvas.FillRect(r);
    if (down) {
      Edge(canvas, r, cl3DDkShadow, clBtnHighlight);
      InflateRect(r, -1, -1);
      Edge(canvas, r, clBtnShadow, cl3DLight);
    } else {
      Edge(canvas, r, clBtnHighlight, cl3DDkShadow);
      InflateRect(r, -1, -1);
      Edge(canvas, r, cl3DLight, clBtnShadow);
    }
  } else if (down) {
    Edge(canvas, r, clBtnShadow, clBtnHighlight);
  } else if (mouseInControl_ && Enabled()) {
    Edge(canvas, r, clBtnHighlight, clBtnShadow);
  }
  if (focused_) {
    TRect frame = ClientRect();
    InflateRect(frame, -2, -2);
    DottedFrame(canvas, frame, Enabled() ? Font().Color() : clGrayText);
  }
  canvas.Brush().SetStyle(TBrushStyle::bsClear);
  canvas.Font().Assign(&Font());
  if (!Enabled()) canvas.Font().SetColor(clGrayText);
  int w = canvas.TextWidth(Caption()), h = canvas.TextHeight(Caption().empty() ? "Wg" : Caption());
  // The caption is centred, then moved one pixel right and down when pressed. Example: width 23
  // and text width 13 give x = 5, or 6 when down.
  int x = (Width() - w) / 2, y = (Height() - h) / 2;
  if (down) {
    ++x;
    ++y;
  }
  canvas.TextOut(x, y, Caption());
}

}  // namespace platform
