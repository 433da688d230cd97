/*
 * Implements the control tree. TComponent keeps a list of owned components and deletes them with
 * itself. TControl keeps its bounds, visibility and parent link, and turns each visual change into
 * Invalidate of its rectangle on its form. TGraphicControl composes itself into the form's back
 * buffer through a bitmap of its own. TWinControl keeps its children in z-order and sizes the
 * alClient ones. Painting and invalidation find the form by walking parent links up to a
 * parentless TForm; a control with no form invalidates nothing.
 */
#include "platform/ui/Controls.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Gdi.h"
#include "platform/ui/Forms.h"

namespace platform {

// ---- TComponent ----

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  // The owner's list holds a unique_ptr to this object, so the owner's destructor deletes it, and
  // an owned component must come from new.
  if (owner_) owner_->components_.emplace_back(this);
}

TComponent::~TComponent() {
  // Set first so that owned components, while being deleted below, skip searching this owner's
  // list.
  destroying_ = true;
  // Newest first, as they were made on top of the older ones.
  auto owned = std::move(components_);
  while (!owned.empty()) owned.pop_back();
  // When the component is freed by someone other than its owner, it removes itself from the
  // owner's list. release() comes first so that erase does not delete it a second time.
  if (owner_ && !owner_->destroying_) {
    auto& list = owner_->components_;
    auto it = std::find_if(list.begin(), list.end(), [this](const auto& p) { return p.get() == this; });
    if (it != list.end()) {
      it->release();  // we are being destroyed already
      list.erase(it);
    }
  }
}

// ---- TControl ----

TControl::TControl(TComponent* owner) : TComponent(owner), font_(std::make_unique<TFont>()), color_(clBtnFace) {
  font_->OnChange = [this](TObject*) { FontChanged(); };
}

// Unlinks from the parent, so the parent's list never keeps a pointer to a freed control.
TControl::~TControl() { SetParent(nullptr); }

void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  if (parent_) {
    // Invalidates while the old parent still leads to the form, so the area the control leaves
    // gets repainted.
    Invalidate();
    TForm* form = ParentForm();
    auto& list = parent_->controls_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (form) form->ForgetControl(this);
  }
  parent_ = parent;
  if (parent_) {
    parent_->controls_.push_back(this);
    // An alClient control is sized to its new parent at once.
    if (align_ == TAlign::alClient) parent_->AlignControls();
    Invalidate();
  }
}

void TControl::SetBounds(int left, int top, int width, int height) {
  TRect bounds = Bounds(left, top, width, height);
  // Unchanged bounds do nothing. Otherwise both the old and the new areas are invalidated.
  if (bounds == bounds_) return;
  Invalidate();
  bounds_ = bounds;
  Invalidate();
  BoundsChanged();
}

namespace {

// Rounds the scaled value: 75 * 5 / 4 = 93.75 gives 94.
int ScaledBy(int value, int m, int d) { return static_cast<int>(std::lround(static_cast<double>(value) * m / d)); }

}  // namespace

void TControl::ScaleBy(int m, int d) {
  // An identity factor or a non-positive one is ignored.
  if (m == d || m <= 0 || d <= 0) return;
  // Height 0 stands for the default of -11 pixels.
  font_->SetHeight(ScaledBy(font_->Height() == 0 ? -11 : font_->Height(), m, d));
  SetBounds(ScaledBy(Left(), m, d), ScaledBy(Top(), m, d), ScaledBy(Width(), m, d), ScaledBy(Height(), m, d));
}

void TWinControl::ScaleBy(int m, int d) {
  TControl::ScaleBy(m, d);
  // Iterates a copy, so a child that changes this list while scaling does not break the loop.
  for (TControl* control : std::vector<TControl*>(controls_)) control->ScaleBy(m, d);
}

void TControl::SetVisible(bool value) {
  if (value == visible_) return;
  // Invalidate does nothing for an invisible control, so hiding invalidates before the flag
  // changes and showing invalidates after.
  if (!value) Invalidate();
  visible_ = value;
  if (value) Invalidate();
}

void TControl::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  Invalidate();
}

bool TControl::Showing() const {
  for (const TControl* c = this; c; c = c->parent_) {
    if (!c->visible_) return false;
    // The topmost ancestor must be a TForm; a control whose chain ends elsewhere is not showing.
    if (!c->parent_) return dynamic_cast<const TForm*>(c) != nullptr;
  }
  return false;
}

void TControl::SetCaption(const std::string& value) {
  if (value == caption_) return;
  caption_ = value;
  CaptionChanged();
}

void TControl::SetCursor(TCursor value) {
  cursor_ = value;
  if (TForm* form = ParentForm()) form->CursorChanged(this);
}

TColor TControl::Color() const { return parentColor_ && parent_ ? parent_->Color() : color_; }

void TControl::SetColor(TColor value) {
  // Setting the same colour still clears ParentColor.
  if (value == color_ && !parentColor_) return;
  color_ = value;
  parentColor_ = false;
  Invalidate();
}

void TControl::SetParentColor(bool value) {
  parentColor_ = value;
  Invalidate();
}

void TControl::SetAlign(TAlign value) {
  align_ = value;
  if (parent_) parent_->AlignControls();
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

TForm* TControl::ParentForm() const {
  const TControl* c = this;
  while (c->parent_) c = c->parent_;
  // A form returns itself; a chain whose top is not a TForm gives nullptr.
  return const_cast<TForm*>(dynamic_cast<const TForm*>(c));
}

TPoint TControl::ClientToForm(TPoint p) const {
  // Adds Left and Top of this control and of each ancestor except the topmost one. Example: a
  // button at (10,5) in a panel at (20,30) on a form maps (0,0) to (30,35).
  for (const TControl* c = this; c->parent_; c = c->parent_) {
    p.X += c->Left();
    p.Y += c->Top();
  }
  return p;
}

void TControl::Invalidate() {
  // A parentless form invalidates all of itself.
  if (!parent_ && dynamic_cast<TForm*>(this)) {
    static_cast<TForm*>(this)->InvalidateForm();
    return;
  }
  TForm* form = ParentForm();
  // Nothing is marked when the control is hidden or unparented.
  if (!form || !visible_ || !parent_) return;
  TPoint origin = ClientToForm({0, 0});
  form->InvalidateRect(Bounds(origin.X, origin.Y, Width(), Height()));
}

void TControl::Update() {
  if (TForm* form = ParentForm()) form->UpdateForm();
}

void TControl::Repaint() {
  Invalidate();
  Update();
}

void TControl::MouseDown(TMouseButton button, int x, int y) {
  if (OnMouseDown) OnMouseDown(this, button, x, y);
}
void TControl::MouseUp(TMouseButton button, int x, int y) {
  if (OnMouseUp) OnMouseUp(this, button, x, y);
}
void TControl::MouseMove(int x, int y) {
  if (OnMouseMove) OnMouseMove(this, x, y);
}
void TControl::MouseEnter() {
  if (OnMouseEnter) OnMouseEnter(this);
}
void TControl::MouseLeave() {
  if (OnMouseLeave) OnMouseLeave(this);
}

void TControl::FontChanged() { Invalidate(); }

// ---- TGraphicControl ----

TGraphicControl::TGraphicControl(TComponent* owner) : TControl(owner), surface_(std::make_unique<TBitmap>()) {
  surface_->SetPixelFormat(TPixelFormat::pf32bit);
}

TGraphicControl::~TGraphicControl() = default;

TCanvas& TGraphicControl::Canvas() { return surface_->Canvas(); }

void TGraphicControl::PaintOnto(TBitmap& target, const TRect& clip) {
  int w = Width(), h = Height();
  // A control with no area is skipped.
  if (w <= 0 || h <= 0) return;
  TPoint origin = ClientToForm({0, 0});
  TRect part;
  if (!IntersectRect(part, Bounds(origin.X, origin.Y, w, h), clip)) return;
  // The surface is resized only when the control's size has changed.
  if (surface_->Width() != w || surface_->Height() != h) surface_->SetSize(w, h);
  TPoint at = ClientToForm({0, 0});
  TCanvas& canvas = surface_->Canvas();
  // Copies the back buffer under the control onto the surface, so Paint draws over what lies
  // below.
  BitBlt(canvas.Handle(), 0, 0, w, h, target.Canvas().Handle(), at.X, at.Y, SRCCOPY);
  canvas.Font().Assign(&Font());
  canvas.Brush().SetColor(Color());
  canvas.Brush().SetStyle(TBrushStyle::bsSolid);
  Paint();
  // Outside Clip the target already holds the finished picture; the
  // surface there has been painted over it once more.
  BitBlt(target.Canvas().Handle(), part.Left, part.Top, part.Width(), part.Height(), canvas.Handle(),
         part.Left - at.X, part.Top - at.Y, SRCCOPY);
  target.Canvas().Changed();
}

// ---- TWinControl ----

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl() {
  // Children that outlive us (owned elsewhere) lose their parent.
  auto children = controls_;
  // Iterates a copy, because SetParent(nullptr) erases each child from controls_.
  for (TControl* c : children) c->SetParent(nullptr);
}

TControl* TWinControl::ControlAtPos(TPoint p) const {
  // Searches from the end of the list, so the topmost sibling wins where controls overlap.
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    TControl* c = *it;
    if (c->Visible() && c->Enabled() && c->BoundsRect().Contains(p)) return c;
  }
  return nullptr;
}

void TWinControl::AlignControls() {
  // Every alClient child fills the whole client area, so several such children overlap.
  for (TControl* c : controls_)
    if (c->Align() == TAlign::alClient) c->SetBounds(0, 0, ClientWidth(), ClientHeight());
}

}  // namespace platform
