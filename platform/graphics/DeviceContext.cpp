// Device contexts: memory, screen and window DCs, what is selected into
// them, their colours, origin and clip, saved states, the device's
// capabilities and the screen we pretend to have.

#include <algorithm>
#include <mutex>

#include "platform/graphics/Gdi.h"
#include "platform/graphics/GdiObjects.h"

namespace platform {

using namespace gdi;

namespace {

// Device contexts are registered handles built by NewDC, which starts each one with the stock
// white brush, black pen and default palette, while one process-wide ScreenState holds the screen
// settings, a lazily sized 32-bit screen surface and the window surface provider behind its mutex.
// DCSurface picks what a DC draws on: the screen surface, the surface the provider gives for its
// window, or its selected bitmap. SelectObject records in a bitmap the memory DC holding it, so a
// non-stock bitmap sits in only one DC at a time. Clip rectangles are stored in device
// coordinates, shifted by the origin when set, and SaveDC/RestoreDC stack the whole per-DC state.
struct ScreenState {
  std::mutex mutex;
  TScreenSettings settings;
  Surface surface;  // created when first drawn on
  std::vector<uint8_t> storage;
  TWindowSurfaceProvider provider;
};
// Allocated once and never deleted, so the state stays usable even from other static destructors
// at process exit.
ScreenState& TheScreen() {
  static ScreenState* s = new ScreenState;
  return *s;
}

// The surface is rebuilt when the settings' size changed or no storage exists yet; a width or
// height below 1 becomes 1, and every rebuild zeroes all pixels.
Surface* ScreenSurface() {
  ScreenState& s = TheScreen();
  std::lock_guard lock(s.mutex);
  if (s.surface.width != s.settings.Width || s.surface.height != s.settings.Height || !s.surface.data) {
    s.surface.width = std::max(1, s.settings.Width);
    s.surface.height = std::max(1, s.settings.Height);
    s.surface.bpp = 32;
    s.surface.stride = StrideFor(s.surface.width, 32);
    // assign may reallocate, which is why data is re-pointed on the next line.
    s.storage.assign(static_cast<size_t>(s.surface.stride) * s.surface.height, 0);
    s.surface.data = s.storage.data();
  }
  return &s.surface;
}


std::unique_ptr<gdi::DC> NewDC(int type) {
  auto dc = std::make_unique<gdi::DC>();
  dc->type = type;
  dc->st.brush = static_cast<HBRUSH>(StockObject(WHITE_BRUSH));
  dc->st.pen = static_cast<HPEN>(StockObject(BLACK_PEN));
  dc->st.palette = DefaultPalette();
  return dc;
}

}  // namespace

namespace gdi {

// The provider is copied under the screen mutex but called after the lock is released, so the
// mutex is not held during the provider's call. MayWait chooses AsBitmapInfo over AsBitmap;
// GetClipBox passes true because it needs only the size.
Surface* DCSurface(DC* dc, bool MayWait) {
  if (dc->screen) return ScreenSurface();
  if (dc->window) {
    TWindowSurfaceProvider provider;
    {
      ScreenState& s = TheScreen();
      std::lock_guard lock(s.mutex);
      provider = s.provider;
    }
    Bitmap* b = provider ? AsBitmap(provider(dc->window)) : nullptr;
    return b ? &b->s : nullptr;
  }
  Bitmap* b = MayWait ? AsBitmapInfo(dc->bitmap) : AsBitmap(dc->bitmap);
  return b ? &b->s : nullptr;
}

// A high byte of 1 marks a palette index in the low 16 bits: 0x01000005 gives palette entry 5, and
// an index past the palette, or no palette, gives 0. Any other high byte is masked off and the low
// 24 bits are read as RGB.
uint32_t ResolveColor(DC* dc, COLORREF color) {
  if ((color >> 24) == 1) {
    Palette* pal = dc ? DCPalette(dc) : nullptr;
    const uint32_t index = color & 0xFFFF;
    if (pal && index < pal->entries.size()) return QuadFromEntry(pal->entries[index]);
    return 0;
  }
  return QuadFromColorRef(color & 0xFFFFFF);
}


// The stored clip is already in device coordinates, so it is only intersected with the surface
// bounds; the result may be empty.
TRect DeviceClip(DC* dc, const Surface& s) {
  TRect full = Rect(0, 0, s.width, s.height);
  if (!dc->st.hasClip) return full;
  TRect r;
  IntersectRect(r, full, dc->st.clip);
  return r;
}

}  // namespace gdi

void SetScreenSettings(const TScreenSettings& Settings) {
  ScreenState& s = TheScreen();
  std::lock_guard lock(s.mutex);
  s.settings = Settings;
}

TScreenSettings GetScreenSettings() {
  ScreenState& s = TheScreen();
  std::lock_guard lock(s.mutex);
  return s.settings;
}

void SetWindowSurfaceProvider(TWindowSurfaceProvider Provider) {
  ScreenState& s = TheScreen();
  std::lock_guard lock(s.mutex);
  s.provider = std::move(Provider);
}

// The given DC is only validated, never consulted: every memory DC starts with the 1x1 stock
// bitmap selected.
HDC CreateCompatibleDC(HDC DC) {
  if (DC && !AsDC(DC)) return Fail(ERROR_INVALID_HANDLE), nullptr;
  auto dc = NewDC(OBJ_MEMDC);
  dc->bitmap = StockBitmap1x1();
  return static_cast<HDC>(Register(std::move(dc)));
}

// Releasing selectedIn first lets the bitmap be selected into another DC afterwards.
bool DeleteDC(HDC DC) {
  gdi::DC* dc = AsDC(DC);
  if (!dc) return Fail(ERROR_INVALID_HANDLE);
  if (gdi::Bitmap* b = AsBitmapInfo(dc->bitmap); b && b->selectedIn == DC) b->selectedIn = nullptr;
  Unregister(DC);
  return true;
}

// A null window means the screen. For a window the provider is asked now, so a window without a
// surface fails here rather than at the first drawing call.
HDC GetDC(HWND Window) {
  auto dc = NewDC(OBJ_DC);
  if (!Window) {
    dc->screen = true;
  } else {
    TWindowSurfaceProvider provider;
    {
      ScreenState& s = TheScreen();
      std::lock_guard lock(s.mutex);
      provider = s.provider;
    }
    if (!provider || !AsBitmap(provider(Window))) return Fail(ERROR_INVALID_HANDLE), nullptr;
    dc->window = Window;
  }
  return static_cast<HDC>(Register(std::move(dc)));
}

// Only window and screen DCs are released here; a memory DC returns 0 and needs DeleteDC.
int ReleaseDC(HWND, HDC DC) {
  gdi::DC* dc = AsDC(DC);
  if (!dc || dc->type != OBJ_DC) return 0;
  Unregister(DC);
  return 1;
}

// Stock bitmaps may sit in many DCs and are never tracked. The previous bitmap's owner is cleared
// only when it points at this DC, and kinds other than bitmap, brush and pen fail.
HGDIOBJ SelectObject(HDC DC, HGDIOBJ Object) {
  gdi::DC* dc = AsDC(DC);
  gdi::Object* o = Lookup(Object);
  if (!dc || !o) return Fail(ERROR_INVALID_HANDLE), nullptr;
  switch (o->kind) {
    case Kind::Bitmap: {
      auto* b = static_cast<gdi::Bitmap*>(o);
      if (dc->type != OBJ_MEMDC) return Fail(ERROR_INVALID_PARAMETER), nullptr;
      if (!b->stock && b->selectedIn && b->selectedIn != DC) return Fail(ERROR_BUSY), nullptr;
      HBITMAP old = dc->bitmap;
      if (gdi::Bitmap* ob = AsBitmapInfo(old); ob && ob->selectedIn == DC) ob->selectedIn = nullptr;
      dc->bitmap = static_cast<HBITMAP>(Object);
      if (!b->stock) b->selectedIn = DC;
      return old;
    }
    case Kind::Brush: {
      HBRUSH old = dc->st.brush;
      dc->st.brush = static_cast<HBRUSH>(Object);
      return old;
    }
    case Kind::Pen: {
      HPEN old = dc->st.pen;
      dc->st.pen = static_cast<HPEN>(Object);
      return old;
    }
    default: return Fail(ERROR_INVALID_PARAMETER), nullptr;
  }
}

HGDIOBJ GetCurrentObject(HDC DC, int Type) {
  gdi::DC* dc = AsDC(DC);
  if (!dc) return nullptr;
  switch (Type) {
    case OBJ_BITMAP: return dc->bitmap;
    case OBJ_PAL: return dc->st.palette;
    case OBJ_BRUSH: return dc->st.brush;
    case OBJ_PEN: return dc->st.pen;
    default: return nullptr;
  }
}

// Each setter returns the previous value, and both functions return the given invalid value for a
// bad handle.
#define DC_FIELD_ACCESSORS(SetName, GetName, Type, field, invalid) \
  Type SetName(HDC DC, Type Value) {                               \
    gdi::DC* dc = AsDC(DC);                                        \
    if (!dc) return invalid;                                       \
    Type old = dc->st.field;                                       \
    dc->st.field = Value;                                          \
    return old;                                                    \
  }                                                                \
  Type GetName(HDC DC) {                                           \
    gdi::DC* dc = AsDC(DC);                                        \
    return dc ? dc->st.field : invalid;                            \
  }
DC_FIELD_ACCESSORS(SetTextColor, GetTextColor, COLORREF, text, CLR_INVALID)
DC_FIELD_ACCESSORS(SetBkColor, GetBkColor, COLORREF, bk, CLR_INVALID)
DC_FIELD_ACCESSORS(SetBkMode, GetBkMode, int, bkMode, 0)
DC_FIELD_ACCESSORS(SetStretchBltMode, GetStretchBltMode, int, stretchMode, 0)
#undef DC_FIELD_ACCESSORS

bool SetViewportOrgEx(HDC DC, int32_t X, int32_t Y, TPoint* Old) {
  gdi::DC* dc = AsDC(DC);
  if (!dc) return false;
  if (Old) *Old = dc->st.origin;
  dc->st.origin = {X, Y};
  return true;
}

bool GetViewportOrgEx(HDC DC, TPoint* Origin) {
  gdi::DC* dc = AsDC(DC);
  if (!dc || !Origin) return false;
  *Origin = dc->st.origin;
  return true;
}

// Logical coordinates become device ones: with origin (10,5), the rectangle (0,0,100,50) is stored
// as (10,5,110,55), then narrowed by any existing clip.
int IntersectClipRect(HDC DC, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  gdi::DC* dc = AsDC(DC);
  if (!dc) return RGN_ERROR;
  TRect r = Rect(Left, Top, Right, Bottom);
  OffsetRect(r, dc->st.origin.X, dc->st.origin.Y);
  if (dc->st.hasClip) {
    TRect both;
    IntersectRect(both, dc->st.clip, r);
    r = both;
  }
  dc->st.hasClip = true;
  dc->st.clip = r;
  return r.IsEmpty() ? NULLREGION : SIMPLEREGION;
}

// Unlike IntersectClipRect this replaces the clip; a null rectangle removes it.
int SelectClipRect(HDC DC, const TRect* R) {
  gdi::DC* dc = AsDC(DC);
  if (!dc) return RGN_ERROR;
  if (!R) {
    dc->st.hasClip = false;
    return SIMPLEREGION;
  }
  TRect r = *R;
  OffsetRect(r, dc->st.origin.X, dc->st.origin.Y);
  dc->st.hasClip = true;
  dc->st.clip = r;
  return r.IsEmpty() ? NULLREGION : SIMPLEREGION;
}

// The box goes back to logical coordinates; with no surface, the stored clip or an empty rectangle
// stands in.
int GetClipBox(HDC DC, TRect* R) {
  gdi::DC* dc = AsDC(DC);
  if (!dc || !R) return RGN_ERROR;
  Surface* s = DCSurface(dc, true);  // its size, not its pixels
  TRect box = s ? DeviceClip(dc, *s) : (dc->st.hasClip ? dc->st.clip : TRect{});
  OffsetRect(box, -dc->st.origin.X, -dc->st.origin.Y);
  *R = box.IsEmpty() ? TRect{} : box;
  return box.IsEmpty() ? NULLREGION : SIMPLEREGION;
}

// Returns the new depth, so the first save is level 1.
int SaveDC(HDC DC) {
  gdi::DC* dc = AsDC(DC);
  if (!dc) return 0;
  dc->saved.push_back(dc->st);
  return static_cast<int>(dc->saved.size());
}

// A negative level counts back from the top: at depth 3, Level -1 restores level 3 and Level -3
// level 1. The chosen level and everything above it are dropped.
bool RestoreDC(HDC DC, int Level) {
  gdi::DC* dc = AsDC(DC);
  if (!dc) return false;
  const int depth = static_cast<int>(dc->saved.size());
  const int target = Level < 0 ? depth + Level + 1 : Level;
  if (target < 1 || target > depth) return false;
  dc->st = dc->saved[static_cast<size_t>(target - 1)];
  dc->saved.resize(static_cast<size_t>(target - 1));
  // Objects deleted meanwhile would leave dead handles; fall back to stock.
  if (!AsBrush(dc->st.brush)) dc->st.brush = static_cast<HBRUSH>(StockObject(WHITE_BRUSH));
  if (!AsPen(dc->st.pen)) dc->st.pen = static_cast<HPEN>(StockObject(BLACK_PEN));
  if (!AsPalette(dc->st.palette)) dc->st.palette = DefaultPalette();
  return true;
}

// Sizes are in millimetres: a width of 1024 at 96 pixels per inch gives 1024*254/960 = 270. The
// screen counts as palette-based at 8 bits or fewer, where SIZEPALETTE is 1 << 8 = 256.
int GetDeviceCaps(HDC DC, int Index) {
  if (DC && !AsDC(DC)) return 0;
  const TScreenSettings s = GetScreenSettings();
  const bool palette = s.BitsPerPixel * s.Planes <= 8;
  switch (Index) {
    case TECHNOLOGY: return DT_RASDISPLAY;
    case HORZSIZE: return s.Width * 254 / (s.PixelsPerInch * 10);
    case VERTSIZE: return s.Height * 254 / (s.PixelsPerInch * 10);
    case HORZRES: return s.Width;
    case VERTRES: return s.Height;
    case BITSPIXEL: return s.BitsPerPixel;
    case PLANES: return s.Planes;
    case NUMCOLORS: return palette ? 20 : -1;
    case RASTERCAPS: return RC_BITBLT | RC_STRETCHBLT | RC_DI_BITMAP | (palette ? RC_PALETTE : 0);
    case LOGPIXELSX:
    case LOGPIXELSY: return s.PixelsPerInch;
    case SIZEPALETTE: return palette ? 1 << (s.BitsPerPixel * s.Planes) : 0;
    case NUMRESERVED: return palette ? 20 : 0;
    case COLORRES: return palette ? 18 : 24;
    default: return 0;
  }
}

}  // namespace platform
