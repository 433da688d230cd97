#pragma once
// Owners for GDI handles: an object that is deleted, a memory DC that is
// deleted, a selection that is undone and a saved DC state that is restored
// when the scope ends, however it ends.

#include <utility>

#include "platform/graphics/Gdi.h"

namespace platform {

// An owned bitmap, palette, brush or pen; DeleteObject when the owner goes.
template <class H>
class TGdiObject {
 public:
  TGdiObject() = default;
  explicit TGdiObject(H Handle) : handle_(Handle) {}
  TGdiObject(TGdiObject&& Other) noexcept : handle_(std::exchange(Other.handle_, nullptr)) {}
  TGdiObject& operator=(TGdiObject&& Other) noexcept {
    if (this != &Other) Reset(std::exchange(Other.handle_, nullptr));
    return *this;
  }
  TGdiObject(const TGdiObject&) = delete;
  TGdiObject& operator=(const TGdiObject&) = delete;
  ~TGdiObject() { Reset(); }

  H Get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  // Gives up ownership: the caller deletes the handle.
  [[nodiscard]] H Release() { return std::exchange(handle_, nullptr); }
  void Reset(H Handle = nullptr) {
    if (handle_ && handle_ != Handle) DeleteObject(handle_);
    handle_ = Handle;
  }

 private:
  H handle_ = nullptr;
};
using TOwnedBitmap = TGdiObject<HBITMAP>;
using TOwnedPalette = TGdiObject<HPALETTE>;
using TOwnedBrush = TGdiObject<HBRUSH>;
using TOwnedPen = TGdiObject<HPEN>;

// An owned memory DC; DeleteDC when the owner goes.
class TOwnedDC {
 public:
  TOwnedDC() = default;
  explicit TOwnedDC(HDC Handle) : handle_(Handle) {}
  TOwnedDC(TOwnedDC&& Other) noexcept : handle_(std::exchange(Other.handle_, nullptr)) {}
  TOwnedDC& operator=(TOwnedDC&& Other) noexcept {
    if (this != &Other) {
      if (handle_) DeleteDC(handle_);
      handle_ = std::exchange(Other.handle_, nullptr);
    }
    return *this;
  }
  TOwnedDC(const TOwnedDC&) = delete;
  TOwnedDC& operator=(const TOwnedDC&) = delete;
  ~TOwnedDC() {
    if (handle_) DeleteDC(handle_);
  }
  HDC Get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HDC handle_ = nullptr;
};

// A window's or the screen's DC (GetDC), released when the owner goes.
class TWindowDC {
 public:
  explicit TWindowDC(HWND Window) : window_(Window), handle_(GetDC(Window)) {}
  TWindowDC(const TWindowDC&) = delete;
  TWindowDC& operator=(const TWindowDC&) = delete;
  ~TWindowDC() {
    if (handle_) ReleaseDC(window_, handle_);
  }
  HDC Get() const { return handle_; }

 private:
  HWND window_;
  HDC handle_;
};

// Selects a bitmap, brush or pen into a DC for the scope; the object it
// replaced is selected again at the end. A failed selection undoes nothing.
class TSelectObject {
 public:
  TSelectObject(HDC DC, HGDIOBJ Object) : dc_(DC), old_(SelectObject(DC, Object)) {}
  TSelectObject(const TSelectObject&) = delete;
  TSelectObject& operator=(const TSelectObject&) = delete;
  ~TSelectObject() {
    if (old_) SelectObject(dc_, old_);
  }
  // The object that was selected before.
  HGDIOBJ Previous() const { return old_; }

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// Selects (and realizes) a palette for the scope; the previous palette is
// selected again at the end, in the same background mode.
class TSelectPalette {
 public:
  TSelectPalette(HDC DC, HPALETTE Palette, bool ForceBackground, bool Realize = true)
      : dc_(DC), background_(ForceBackground), old_(DC && Palette ? SelectPalette(DC, Palette, ForceBackground) : nullptr) {
    if (old_ && Realize) RealizePalette(DC);
  }
  TSelectPalette(const TSelectPalette&) = delete;
  TSelectPalette& operator=(const TSelectPalette&) = delete;
  ~TSelectPalette() {
    if (old_) SelectPalette(dc_, old_, background_);
  }
  HPALETTE Previous() const { return old_; }

 private:
  HDC dc_;
  bool background_;
  HPALETTE old_;
};

// SaveDC for the scope; RestoreDC at its end.
class TSavedDC {
 public:
  explicit TSavedDC(HDC DC) : dc_(DC), level_(SaveDC(DC)) {}
  TSavedDC(const TSavedDC&) = delete;
  TSavedDC& operator=(const TSavedDC&) = delete;
  ~TSavedDC() {
    if (level_) RestoreDC(dc_, level_);
  }

 private:
  HDC dc_;
  int level_;
};

}  // namespace platform
