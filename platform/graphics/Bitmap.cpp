/*
 * Wraps a GDI bitmap handle and palette, both owned, and makes the handle only when it is first
 * needed. Resizing a bitmap that has no handle records the size and fill colour, and HandleNeeded
 * builds the handle from them later. Every swap of handle or palette goes through Replace, which
 * drops the canvas's DC so that the canvas reselects the new objects. Format changes build a new
 * section with a chosen colour table and copy the pixels across by colour. BMP streams and
 * clipboard data pass through TDibImage, and transparent drawing uses a monochrome mask.
 */
#include "platform/graphics/Bitmap.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "platform/graphics/BmpCodec.h"
#include "platform/graphics/ColorTables.h"
#include "platform/graphics/GdiHandles.h"
#include "platform/graphics/GdiObjects.h"
#include "platform/rtl/Exceptions.h"

namespace platform {

namespace {

// pf15bit and pf16bit both use 16 bits; any other format, pfDevice included, counts as 32.
int BitsOf(TPixelFormat f) {
  switch (f) {
    case TPixelFormat::pf1bit: return 1;
    case TPixelFormat::pf4bit: return 4;
    case TPixelFormat::pf8bit: return 8;
    case TPixelFormat::pf15bit:
    case TPixelFormat::pf16bit: return 16;
    case TPixelFormat::pf24bit: return 24;
    default: return 32;
  }
}

// A device bitmap is pfDevice whatever its depth; 16 bits is split by the 5-6-5 layout.
TPixelFormat FormatOf(const gdi::Bitmap& b) {
  if (!b.dib) return TPixelFormat::pfDevice;
  switch (b.s.bpp) {
    case 1: return TPixelFormat::pf1bit;
    case 4: return TPixelFormat::pf4bit;
    case 8: return TPixelFormat::pf8bit;
    case 16: return b.s.is565 ? TPixelFormat::pf16bit : TPixelFormat::pf15bit;
    case 24: return TPixelFormat::pf24bit;
    default: return TPixelFormat::pf32bit;
  }
}

// Falls back to a generic message when the last error is unset or has no text.
[[noreturn]] void RaiseResources() {
  std::string text = SysErrorMessage(GetLastError());
  if (GetLastError() == ERROR_SUCCESS || text.empty()) text = "Out of system resources";
  throw EOutOfResources(text);
}

template <class H>
H Require(H handle) {
  if (!handle) RaiseResources();
  return handle;
}

// The standard colour table for a depth: black and white, the 16 VGA
// colours, or the halftone palette. Made once a depth: every new bitmap of
// 8 bits or fewer without a palette of its own asks for it.
gdi::QuadTable MakeStandardTable(int bpp) {
  // The table has 2^bpp slots, zero-filled past the palette's entries.
  std::vector<PALETTEENTRY> entries;
  if (bpp == 1) {
    entries = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  } else {
    // The halftone palette is made for the moment; the 16-colour one is stock.
    TOwnedPalette halftone(bpp == 8 ? CreateHalftonePalette(nullptr) : nullptr);
    const HPALETTE pal = bpp == 8 ? halftone.Get() : SystemPalette16();
    entries.resize(GetPaletteEntries(pal, 0, 0, nullptr));
    GetPaletteEntries(pal, 0, static_cast<uint32_t>(entries.size()), entries.data());
  }
  gdi::QuadTable table;
  table.assign(size_t{1} << bpp, 0);
  for (size_t i = 0; i < table.size() && i < entries.size(); ++i) table[i] = gdi::QuadFromEntry(entries[i]);
  return table;
}

const gdi::QuadTable& StandardTable(int bpp) {
  // Never freed: bitmaps may still be made while statics are destroyed.
  static const auto* tables = new std::array<gdi::QuadTable, 3>{MakeStandardTable(1), MakeStandardTable(4),
                                                                       MakeStandardTable(8)};
  // Any depth other than 1 or 4 gets the 8-bit table.
  return (*tables)[bpp == 1 ? 0 : bpp == 4 ? 1 : 2];
}

// Palette entries are red-first and table quads are blue-first. A 4-bit table made from a
// 256-entry palette takes its first 16 colours, and unfilled slots stay 0.
gdi::QuadTable TableFromPalette(HPALETTE pal, int bpp) {
  gdi::QuadTable table;
  table.assign(size_t{1} << bpp, 0);
  std::array<PALETTEENTRY, 256> entries;
  const uint32_t n = GetPaletteEntries(pal, 0, static_cast<uint32_t>(table.size()), entries.data());
  CopyColorsSwappingRedBlue(entries.data(), table.data(), n);
  return table;
}

// The palette gets one entry per slot, including any unused zero slots.
HPALETTE PaletteFromTable(const gdi::QuadTable& table) {
  std::vector<PALETTEENTRY> entries(table.size());
  CopyColorsSwappingRedBlue(table.data(), entries.data(), table.size());
  return CreatePalette(entries);
}

// A bottom-up DIB section of the format with the given colour table.
HBITMAP NewDib(int32_t w, int32_t h, TPixelFormat format, const gdi::QuadTable& table,
               uint32_t used = 0, const COLORREF* fill = nullptr) {
  // A positive height makes the section bottom-up. biClrUsed is set only when used is non-zero and
  // below the full 2^bpp.
  const int bpp = BitsOf(format);
  TBitmapInfoBlock block{};
  auto* info = reinterpret_cast<BITMAPINFO*>(block.data());
  info->bmiHeader = {};
  info->bmiHeader.biWidth = w;
  info->bmiHeader.biHeight = h;
  info->bmiHeader.biBitCount = static_cast<uint16_t>(bpp);
  if (bpp <= 8 && used && used < (1u << bpp)) info->bmiHeader.biClrUsed = used;
  if (format == TPixelFormat::pf16bit) {
    info->bmiHeader.biCompression = BI_BITFIELDS;
    // The 5-6-5 channel masks sit right after the header, where a colour table would go; a 16-bit
    // section has no table.
    const uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
    std::memcpy(block.data() + sizeof(BITMAPINFOHEADER), masks, sizeof masks);
  }
  if (bpp <= 8)
    CopyColorsClearingFourth(table.data(), block.data() + sizeof(BITMAPINFOHEADER), std::min<size_t>(table.size(), 256));
  return gdi::NewDibSection(nullptr, info, DIB_RGB_COLORS, nullptr, nullptr, fill);
}

// Copies the pixel bytes into the copy's own storage and points its surface and change log there,
// so the two bitmaps share no memory.
HBITMAP DuplicateBitmap(HBITMAP h) {
  gdi::Bitmap* b = gdi::AsBitmap(h);
  if (!b) return nullptr;
  auto copy = std::make_unique<gdi::Bitmap>();
  copy->s = b->s;
  AssignBytes(copy->storage, b->s.data, static_cast<size_t>(b->s.stride) * b->s.height);
  copy->s.data = copy->storage.data();
  copy->s.log.Attach(&copy->changes);
  copy->dib = b->dib;
  copy->header = b->header;
  std::memcpy(copy->bitfields, b->bitfields, sizeof copy->bitfields);
  return static_cast<HBITMAP>(gdi::Register(std::move(copy)));
}

// Copies pixels by colour from one bitmap into another (top-left aligned,
// the overlapping part only).
void CopyPixels(HBITMAP from, HBITMAP to) {
  // Colour conversion lets the two bitmaps differ in format, for example 24-bit into an 8-bit
  // table.
  gdi::Bitmap* a = gdi::AsBitmap(from);
  gdi::Bitmap* b = gdi::AsBitmap(to);
  if (!a || !b) return;
  const int32_t w = std::min(a->s.width, b->s.width), h = std::min(a->s.height, b->s.height);
  gdi::BlitParams p;
  p.mode = gdi::ConvMode::Colors;
  gdi::BlitSurfaces(b->s, Rect(0, 0, b->s.width, b->s.height), 0, 0, w, h, &a->s, 0, 0, w, h, SRCCOPY,
                    nullptr, 0, 0, 0, p);
}

}  // namespace

// The canvas of a bitmap: a memory DC with the bitmap (and its palette)
// selected, made when first needed and dropped whenever the bitmap
// replaces its handle.
class TBitmapCanvas : public TCanvas {
 public:
  explicit TBitmapCanvas(TBitmap* owner) : owner_(owner) {}
  ~TBitmapCanvas() override { FreeContext(); }
  const char* ClassName() const noexcept override { return "TBitmapCanvas"; }

  // The canvas lets go of the DC first, then the DC gets its original bitmap and palette back
  // before it is deleted. This way the owner's objects are never deleted while still selected.
  void FreeContext() {
    if (!HandleAllocated()) return;
    HDC dc = CurrentHandle();
    SetHandle(nullptr);
    if (oldBitmap_) SelectObject(dc, oldBitmap_);
    if (oldPalette_) SelectPalette(dc, oldPalette_, true);
    oldBitmap_ = nullptr;
    oldPalette_ = nullptr;
    DeleteDC(dc);
  }

  // Only the first displaced palette is kept, so FreeContext restores the DC's original rather
  // than an earlier palette of the owner.
  void SelectPaletteNow() {
    if (!HandleAllocated() || !owner_->palette_) return;
    HPALETTE old = SelectPalette(Handle(), owner_->palette_, true);
    if (!oldPalette_) oldPalette_ = old;
    RealizePalette(Handle());
  }

 protected:
  void CreateHandle() override {
    HDC dc = Require(CreateCompatibleDC(nullptr));
    // Asking the owner for its handle makes a pending bitmap now.
    if (HBITMAP h = owner_->Handle()) oldBitmap_ = static_cast<HBITMAP>(SelectObject(dc, h));
    if (owner_->palette_) {
      oldPalette_ = SelectPalette(dc, owner_->palette_, true);
      RealizePalette(dc);
    }
    SetHandle(dc);
  }

 private:
  TBitmap* owner_;
  HBITMAP oldBitmap_ = nullptr;
  HPALETTE oldPalette_ = nullptr;
};

TBitmap::TBitmap() = default;

TBitmap::~TBitmap() {
  // The canvas goes first so its DC releases the handle and palette before they are deleted.
  canvas_.reset();
  if (handle_) DeleteObject(handle_);
  if (palette_) DeleteObject(palette_);
}

void TBitmap::DetachCanvas() {
  if (canvas_) canvas_->FreeContext();
}

// Takes ownership of both objects and deletes the old ones unless they are the same, so passing
// palette_ keeps it. A null handle leaves the size and format as they were, which callers then set
// themselves.
void TBitmap::Replace(HBITMAP NewHandle, HPALETTE NewPalette) {
  DetachCanvas();
  pending_ = false;
  paletteTablePending_ = false;
  if (handle_ && handle_ != NewHandle) DeleteObject(handle_);
  handle_ = NewHandle;
  if (palette_ != NewPalette) {
    if (palette_) DeleteObject(palette_);
    palette_ = NewPalette;
  }
  if (gdi::Bitmap* b = gdi::AsBitmapInfo(handle_)) {
    width_ = b->s.width;
    height_ = b->s.height;
    format_ = FormatOf(*b);
    monochromeDDB_ = !b->dib && b->s.bpp == 1;
  }
}

namespace {

// A new handle of the format, its colour table from Palette, else from the
// current handle when the depth matches, else the standard one; Fill, when
// given, colours every pixel (else they start black).
HBITMAP NewHandleFor(HBITMAP current, bool monochromeDDB, int32_t w, int32_t h, TPixelFormat format,
                     HPALETTE palette, const COLORREF* fill) {
  if (w <= 0 || h <= 0) return nullptr;
  if (format == TPixelFormat::pfDevice) {
    if (fill) return Require(gdi::NewDeviceBitmap(w, h, monochromeDDB, *fill));
    if (monochromeDDB) return Require(CreateBitmap(w, h, 1, 1, nullptr));
    const TWindowDC screen(nullptr);
    return Require(CreateCompatibleBitmap(screen.Get(), w, h));
  }
  const int bpp = BitsOf(format);
  gdi::QuadTable table;
  uint32_t used = 0;
  if (bpp <= 8) {
    gdi::Bitmap* now = gdi::AsBitmapInfo(current);
    if (palette) {
      table = TableFromPalette(palette, bpp);
      used = std::min<uint32_t>(GetPaletteEntries(palette, 0, 0, nullptr), 1u << bpp);
    } else if (now && now->s.bpp == bpp && !now->s.colors.empty()) {
      table = now->s.colors;
      used = now->s.used;
    } else {
      table = StandardTable(bpp);
    }
  }
  return Require(NewDib(w, h, format, table, used, fill));
}

}  // namespace

void TBitmap::HandleNeeded() {
  if (!pending_) return;
  // A palette set while the handle was pending hands its colour table over once the handle exists.
  const bool takesPalette = paletteTablePending_;
  TakeSized(NewHandleFor(nullptr, monochromeDDB_, width_, height_, format_, nullptr, &pendingFill_), width_, height_);
  paletteTablePending_ = false;
  if (takesPalette) TakePaletteTable();
}

// Size and format are restored after Replace because a null handle, as for a 0-wide size, leaves
// Replace's values stale.
void TBitmap::TakeSized(HBITMAP Fresh, int32_t NewWidth, int32_t NewHeight) {
  const TPixelFormat keep = format_;
  const bool keepMono = monochromeDDB_;
  Replace(Fresh, palette_);
  width_ = NewWidth;
  height_ = NewHeight;
  format_ = keep;
  monochromeDDB_ = keepMono;
}

HBITMAP TBitmap::NewHandleLike(int32_t NewWidth, int32_t NewHeight, TPixelFormat Format, HPALETTE Palette) const {
  // The current handle lends its colour table when its depth matches the new one.
  return NewHandleFor(handle_, monochromeDDB_, NewWidth, NewHeight, Format, Palette, nullptr);
}

void TBitmap::Assign(const TPersistent* Source) {
  if (Source == this) return;
  if (!Source) {
    Replace(nullptr, nullptr);
    width_ = height_ = 0;
    Changed(this);
    return;
  }
  if (auto* src = dynamic_cast<const TBitmap*>(Source)) {
    // The source's pending handle is made first, so that a bitmap waiting for its handle is copied
    // too.
    const_cast<TBitmap*>(src)->HandleNeeded();
    // The handle and palette are duplicated, so each bitmap owns and frees its own.
    HBITMAP h = src->handle_ ? Require(DuplicateBitmap(src->handle_)) : nullptr;
    HPALETTE p = src->palette_ ? CopyPalette(src->palette_) : nullptr;
    Replace(h, p);
    width_ = src->width_;
    height_ = src->height_;
    format_ = src->format_;
    monochromeDDB_ = src->monochromeDDB_;
    transparentColor_ = src->transparentColor_;
    transparentMode_ = src->transparentMode_;
    SetTransparent(const_cast<TBitmap*>(src)->Transparent());
    Changed(this);
    return;
  }
  TGraphic::Assign(Source);
}

void TBitmap::Draw(TCanvas& Target, const TRect& R) {
  if (GetEmpty()) return;
  HDC dst = Target.Handle();
  HDC src = Canvas().Handle();
  const TSelectPalette palette(dst, GetPalette(), true);
  if (!Transparent()) {
    StretchBlt(dst, R.Left, R.Top, R.Width(), R.Height(), src, 0, 0, width_, height_, Target.CopyMode());
    return;
  }
  // Mask of the transparent colour, then the two-pass stretch: AND the mask
  // (keeps the destination where transparent), OR the source made black
  // where transparent.
  const COLORREF key = ColorToRGB(TransparentColor()) & 0xFFFFFF;
  const TOwnedDC maskDC(Require(CreateCompatibleDC(nullptr)));
  const TOwnedBitmap mask(Require(CreateBitmap(width_, height_, 1, 1, nullptr)));
  const TSelectObject maskSelected(maskDC.Get(), mask.Get());
  // A colour-to-monochrome copy turns pixels matching the source's background colour into 1, so
  // the key is that colour for this one blit only.
  const COLORREF oldSrcBk = SetBkColor(src, key);
  BitBlt(maskDC.Get(), 0, 0, width_, height_, src, 0, 0, SRCCOPY);
  SetBkColor(src, oldSrcBk);
  const TOwnedDC tmpDC(Require(CreateCompatibleDC(nullptr)));
  const TOwnedBitmap tmp(Require(CreateCompatibleBitmap(src, width_, height_)));
  const TSelectObject tmpSelected(tmpDC.Get(), tmp.Get());
  BitBlt(tmpDC.Get(), 0, 0, width_, height_, src, 0, 0, SRCCOPY);
  // In a monochrome-to-colour copy, 1 bits take the background (white) and 0 bits the text colour
  // (black), so the raster operation blackens exactly the transparent pixels.
  SetTextColor(tmpDC.Get(), RGB(0, 0, 0));
  SetBkColor(tmpDC.Get(), RGB(255, 255, 255));
  BitBlt(tmpDC.Get(), 0, 0, width_, height_, maskDC.Get(), 0, 0, 0x00220326);  // D and not S
  const COLORREF oldText = SetTextColor(dst, RGB(0, 0, 0));
  const COLORREF oldBk = SetBkColor(dst, RGB(255, 255, 255));
  StretchBlt(dst, R.Left, R.Top, R.Width(), R.Height(), maskDC.Get(), 0, 0, width_, height_, SRCAND);
  StretchBlt(dst, R.Left, R.Top, R.Width(), R.Height(), tmpDC.Get(), 0, 0, width_, height_, SRCPAINT);
  SetTextColor(dst, oldText);
  SetBkColor(dst, oldBk);
}

// A bitmap whose handle is still pending counts as not empty.
bool TBitmap::GetEmpty() { return handle_ == nullptr && !pending_; }

// For 8 bits or fewer, a palette is built once from the colour table and the bitmap owns it.
// Deeper bitmaps with no palette get null.
HPALETTE TBitmap::GetPalette() {
  if (palette_) return palette_;
  HandleNeeded();
  gdi::Bitmap* b = gdi::AsBitmapInfo(handle_);
  if (b && b->s.bpp <= 8) {
    palette_ = Require(PaletteFromTable(b->s.colors));
    if (canvas_) canvas_->SelectPaletteNow();
  }
  return palette_;
}

void TBitmap::SetPalette(HPALETTE Value) {
  // Takes ownership of Value and deletes the palette it replaces.
  if (Value == palette_) return;
  // Without a palette the table stays what it was: that needs the handle.
  if (!Value) HandleNeeded();
  DetachCanvas();
  if (palette_) DeleteObject(palette_);
  palette_ = Value;
  // A bitmap still waiting for its handle takes the table when it is made
  // (often never: a DIB writer replaces it first).
  if (pending_)
    paletteTablePending_ = true;
  else
    TakePaletteTable();
  SetPaletteModified(true);
  Changed(this);
}

// Setting a 16-entry palette on an 8-bit bitmap sets n to 16 and zeroes slots 16 to 255, so used
// and biClrUsed become 16. A 256-entry palette gives biClrUsed 0, meaning the whole table.
void TBitmap::TakePaletteTable() {
  gdi::Bitmap* b = gdi::AsBitmapInfo(handle_);
  if (!b || b->s.bpp > 8 || !palette_) return;
  // The colour table follows the palette for the entries it has.
  std::array<PALETTEENTRY, 256> entries;
  const size_t n = GetPaletteEntries(palette_, 0, static_cast<uint32_t>(std::min(entries.size(), b->s.colors.size())),
                                     entries.data());
  // The colour table becomes the palette; mapping colours uses only its entries.
  CopyColorsSwappingRedBlue(entries.data(), b->s.colors.data(), n);
  std::fill(b->s.colors.begin() + static_cast<ptrdiff_t>(n), b->s.colors.end(), 0u);
  b->s.used = static_cast<uint32_t>(n);
  b->header.biClrUsed = n == b->s.colors.size() ? 0 : static_cast<uint32_t>(n);
}

void TBitmap::Resize(int32_t NewWidth, int32_t NewHeight) {
  // Negative sizes count as 0.
  NewWidth = std::max(0, NewWidth);
  NewHeight = std::max(0, NewHeight);
  if (NewWidth == width_ && NewHeight == height_) return;
  // Made in the brush colour, then the old pixels copied in.
  const COLORREF fill = ColorToRGB(canvas_ ? canvas_->Brush().Color() : clWhite);
  // The old size is made first where it differs from what is waiting: a
  // new fill colour, or a palette's table for the old pixels.
  if (pending_ && (fill != pendingFill_ || paletteTablePending_)) HandleNeeded();
  // With no handle, nothing is made. A size with a 0 side leaves nothing pending, so the bitmap
  // reads as empty.
  if (!handle_) {
    // Nothing to copy: the handle waits until something uses it.
    width_ = NewWidth;
    height_ = NewHeight;
    pending_ = NewWidth > 0 && NewHeight > 0;
    pendingFill_ = fill;
    Changed(this);
    return;
  }
  // The old pixels land top-left, with the rest in the fill colour. A 0 side gives a null handle,
  // which TakeSized stores with the new size.
  HBITMAP fresh = NewHandleFor(handle_, monochromeDDB_, NewWidth, NewHeight, format_, nullptr, &fill);
  if (fresh && handle_) CopyPixels(handle_, fresh);
  TakeSized(fresh, NewWidth, NewHeight);
  Changed(this);
}

void TBitmap::SetWidth(int32_t Value) { Resize(Value, height_); }
void TBitmap::SetHeight(int32_t Value) { Resize(width_, Value); }
void TBitmap::SetSize(int32_t NewWidth, int32_t NewHeight) { Resize(NewWidth, NewHeight); }

// The table is chosen as follows. A deeper bitmap with a palette going to 8 bits takes the
// palette's colours. A 4-bit bitmap going to 8 bits keeps its 16 colours padded to 256, with used
// set to 16. An 8-bit bitmap going to 4 bits takes the standard table and a new palette made from
// it.
void TBitmap::Convert(TPixelFormat Format) {
  HandleNeeded();
  const int bpp = BitsOf(Format);
  gdi::Bitmap* current = gdi::AsBitmap(handle_);
  HBITMAP fresh = nullptr;
  HPALETTE newPalette = palette_;
  if (Format == TPixelFormat::pfDevice) {
    monochromeDDB_ = false;
    fresh = NewHandleLike(width_, height_, Format, nullptr);
  } else if (bpp > 8) {
    fresh = NewHandleLike(width_, height_, Format, nullptr);
  } else {
    // The colours for the new table: the bitmap's own palette, its own
    // colour table when that fits, else a standard table.
    gdi::QuadTable table;
    uint32_t used = 0;
    if (palette_ && current->s.bpp > 8) {
      table = TableFromPalette(palette_, bpp);
      used = std::min<uint32_t>(GetPaletteEntries(palette_, 0, 0, nullptr), 1u << bpp);
    } else if (current->s.bpp <= bpp) {
      table = current->s.colors;
      used = static_cast<uint32_t>(current->s.UsedColors());
      table.resize(size_t{1} << bpp, 0);
    } else {
      table = StandardTable(bpp);
      newPalette = Require(PaletteFromTable(table));
    }
    fresh = NewDib(width_, height_, Format, table, used);
    // Only a palette made here is freed before raising, so the bitmap keeps its old handle and
    // palette.
    if (!fresh) {
      if (newPalette != palette_) DeleteObject(newPalette);
      RaiseResources();
    }
  }
  CopyPixels(handle_, fresh);
  Replace(fresh, newPalette);
}

TPixelFormat TBitmap::PixelFormat() const { return format_; }

void TBitmap::SetPixelFormat(TPixelFormat Value) {
  if (Value == TPixelFormat::pfCustom) throw EInvalidGraphic("Invalid pixel format");
  // A monochrome device bitmap asked for pfDevice still converts, to a colour device bitmap.
  if (Value == format_ && !(Value == TPixelFormat::pfDevice && monochromeDDB_)) return;
  HandleNeeded();
  // Without a handle, the format is only recorded for when the handle is made.
  if (!handle_) {
    format_ = Value;
    monochromeDDB_ = false;
    return;
  }
  Convert(Value);
  Changed(this);
}

bool TBitmap::Monochrome() const {
  return monochromeDDB_ || format_ == TPixelFormat::pf1bit;
}

void TBitmap::SetMonochrome(bool Value) {
  if (Value == Monochrome()) return;
  HandleNeeded();
  if (!handle_) {
    format_ = TPixelFormat::pfDevice;
    monochromeDDB_ = Value;
    return;
  }
  // Going monochrome keeps the size and palette; leaving it converts to a colour device bitmap.
  if (Value) {
    // The device rule: pixels of the background colour (white) become 1.
    HBITMAP mono = Require(CreateBitmap(width_, height_, 1, 1, nullptr));
    gdi::Bitmap* a = gdi::AsBitmap(handle_);
    gdi::Bitmap* b = gdi::AsBitmap(mono);
    gdi::BlitParams p;
    p.srcBk = 0xFFFFFF;
    gdi::BlitSurfaces(b->s, Rect(0, 0, width_, height_), 0, 0, width_, height_, &a->s, 0, 0, width_, height_,
                      SRCCOPY, nullptr, 0, 0, 0, p);
    Replace(mono, palette_);
  } else {
    Convert(TPixelFormat::pfDevice);
  }
  Changed(this);
}

// The answer comes from the handle when there is one, else from the recorded format.
TBitmapHandleType TBitmap::HandleType() const {
  gdi::Bitmap* b = gdi::AsBitmapInfo(handle_);
  if (b) return b->dib ? TBitmapHandleType::bmDIB : TBitmapHandleType::bmDDB;
  return format_ == TPixelFormat::pfDevice ? TBitmapHandleType::bmDDB : TBitmapHandleType::bmDIB;
}

void TBitmap::SetHandleType(TBitmapHandleType Value) {
  if (Value == HandleType()) return;
  HandleNeeded();
  if (Value == TBitmapHandleType::bmDDB) {
    SetPixelFormat(TPixelFormat::pfDevice);
  } else if (!handle_) {
    // Leaving the device format gives 1-bit for a monochrome bitmap and 32-bit otherwise.
    format_ = monochromeDDB_ ? TPixelFormat::pf1bit : TPixelFormat::pf32bit;
    monochromeDDB_ = false;
  } else {
    Convert(monochromeDDB_ ? TPixelFormat::pf1bit : TPixelFormat::pf32bit);
    Changed(this);
  }
}

void* TBitmap::ScanLine(int32_t Row) {
  HandleNeeded();
  if (!handle_ || Row < 0 || Row >= height_) throw EInvalidGraphicOperation("Scan line index out of range");
  // A device bitmap is first turned into a section so that it has rows to point at.
  if (HandleType() == TBitmapHandleType::bmDDB) SetHandleType(TBitmapHandleType::bmDIB);
  gdi::Bitmap* b = gdi::AsBitmap(handle_);
  GdiFlush();
  // The caller writes through the row, unseen by the GDI.
  b->changes.Expose();
  return b->s.Row(Row);
}

TCanvas& TBitmap::Canvas() {
  if (!canvas_) {
    // Changes drawn through the canvas are reported as changes to the bitmap.
    canvas_ = std::make_unique<TBitmapCanvas>(this);
    canvas_->OnChange = [this](TObject*) { Changed(this); };
  }
  return *canvas_;
}

HBITMAP TBitmap::Handle() {
  HandleNeeded();
  return handle_;
}

void TBitmap::SetHandle(HBITMAP Value) {
  // A bitmap whose handle waits to be made is emptied by 0 too.
  if (Value == handle_ && !pending_) return;
  // An invalid handle raises before anything changes; a valid one is owned from here, and the
  // palette stays.
  if (Value && !gdi::AsBitmapInfo(Value)) throw EInvalidGraphic("Bitmap image is not valid");
  Replace(Value, palette_);
  if (!Value) width_ = height_ = 0;
  Changed(this);
}

// The caller owns the handle returned. The canvas lets go first so the handle is not left selected
// in a DC, and the palette stays.
HBITMAP TBitmap::ReleaseHandle() {
  HandleNeeded();
  DetachCanvas();
  HBITMAP h = handle_;
  handle_ = nullptr;
  width_ = height_ = 0;
  return h;
}

HPALETTE TBitmap::ReleasePalette() {
  // The table the palette was to give stays, as it does on a made handle.
  if (paletteTablePending_) HandleNeeded();
  DetachCanvas();
  HPALETTE p = palette_;
  palette_ = nullptr;
  return p;
}

TColor TBitmap::TransparentColor() {
  if (transparentMode_ == TTransparentMode::tmFixed && transparentColor_ != clDefault) return transparentColor_;
  if (GetEmpty()) return clDefault;
  // Outside fixed mode, the bottom-left pixel is used; an empty bitmap or a failed read gives
  // clDefault.
  const COLORREF c = GetPixel(Canvas().Handle(), 0, height_ - 1);
  return c == CLR_INVALID ? clDefault : c;
}

void TBitmap::SetTransparentColor(TColor Value) {
  transparentColor_ = Value;
  // clDefault switches back to automatic mode.
  transparentMode_ = Value == clDefault ? TTransparentMode::tmAuto : TTransparentMode::tmFixed;
  Changed(this);
}

void TBitmap::SetTransparentMode(TTransparentMode Value) {
  if (Value == transparentMode_) return;
  transparentMode_ = Value;
  if (Value == TTransparentMode::tmAuto) transparentColor_ = clDefault;
  Changed(this);
}

// ---- BMP ----

namespace {

// The pixels move into the bitmap; the rest of the image stays.
HBITMAP HandleFromDib(TDibImage& img, TPixelFormat& format) {
  TBitmapInfoBlock block{};
  auto* info = reinterpret_cast<BITMAPINFO*>(block.data());
  info->bmiHeader = {};
  info->bmiHeader.biWidth = img.Width;
  // A negative height describes a top-down image.
  info->bmiHeader.biHeight = img.TopDown ? -img.Height : img.Height;
  info->bmiHeader.biBitCount = img.BitCount;
  info->bmiHeader.biXPelsPerMeter = img.XPelsPerMeter;
  info->bmiHeader.biYPelsPerMeter = img.YPelsPerMeter;
  const bool is565 = img.BitCount == 16 && img.GreenMask == 0x07E0;
  if (is565) {
    info->bmiHeader.biCompression = BI_BITFIELDS;
    const uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
    std::memcpy(block.data() + sizeof(BITMAPINFOHEADER), masks, sizeof masks);
  }
  if (!img.ColorTable.empty())
    std::memcpy(block.data() + sizeof(BITMAPINFOHEADER), img.ColorTable.data(),
                4 * std::min<size_t>(img.ColorTable.size(), 256));
  void* bits = nullptr;
  const size_t bytes = img.RowBytes() * static_cast<size_t>(img.Height);
  const bool whole = img.Pixels.size() >= bytes;
  // When Pixels holds the whole image it is handed to the section; a shorter buffer is copied into
  // the start of the section's bits.
  HBITMAP h = Require(gdi::NewDibSection(nullptr, info, DIB_RGB_COLORS, &bits, whole ? &img.Pixels : nullptr));
  if (!whole) std::memcpy(bits, img.Pixels.data(), img.Pixels.size());
  switch (img.BitCount) {
    case 1: format = TPixelFormat::pf1bit; break;
    case 4: format = TPixelFormat::pf4bit; break;
    case 8: format = TPixelFormat::pf8bit; break;
    case 16: format = is565 ? TPixelFormat::pf16bit : TPixelFormat::pf15bit; break;
    case 24: format = TPixelFormat::pf24bit; break;
    default: format = TPixelFormat::pf32bit; break;
  }
  return h;
}

}  // namespace

void TBitmap::LoadFromStream(TStream& Stream) {
  TDibImage img = ReadBmp(Stream);  // raises before anything changes
  LoadFromDib(img);
}

void TBitmap::LoadFromDib(TDibImage& img) {
  TPixelFormat format;
  HBITMAP h = HandleFromDib(img, format);
  HPALETTE pal = nullptr;
  if (img.BitCount <= 8) {
    std::array<PALETTEENTRY, 256> entries;
    const size_t n = std::min(img.ColorTable.size(), entries.size());
    CopyColorsSwappingRedBlue(img.ColorTable.data(), entries.data(), n);
    pal = CreatePalette(std::span<const PALETTEENTRY>(entries.data(), n));
    // The new handle is deleted before raising, so the bitmap is left unchanged.
    if (!pal) {
      DeleteObject(h);
      RaiseResources();
    }
  }
  Replace(h, pal);
  SetPaletteModified(pal != nullptr);
  Changed(this);
}

namespace {
TDibImage DibFromHandle(HBITMAP handle) {
  gdi::Bitmap* b = gdi::AsBitmap(handle);
  TDibImage img;
  // A device bitmap is written as 24 bits (monochrome ones as 1 bit).
  const int bpp = b->dib ? b->s.bpp : (b->s.bpp == 1 ? 1 : 24);
  img.Allocate(b->s.width, b->s.height, static_cast<uint16_t>(bpp));
  if (bpp == 16 && b->s.is565) {
    img.RedMask = 0xF800;
    img.GreenMask = 0x07E0;
    img.BlueMask = 0x001F;
  }
  // The view describes the image's buffer, so ConvertRows writes the bitmap's rows straight into
  // it.
  gdi::Surface view;
  view.width = img.Width;
  view.height = img.Height;
  view.bpp = bpp;
  view.is565 = bpp == 16 && b->s.is565;
  view.topDown = img.TopDown;
  view.stride = static_cast<int32_t>(img.RowBytes());
  view.data = img.Pixels.data();
  if (bpp <= 8) {
    // Both the view's and the image's colour tables come from the bitmap's, padded to 2^bpp.
    view.colors = b->s.colors;
    view.colors.resize(size_t{1} << bpp, 0);
    CopyColorsClearingFourth(std::as_const(view.colors).data(), img.ColorTable.data(),
                             std::min(img.ColorTable.size(), view.colors.size()));
  }
  gdi::ConvertRows(b->s, 0, view, 0, b->s.height, b->s.width);
  return img;
}
}  // namespace

void TBitmap::SaveToStream(TStream& Stream) {
  HandleNeeded();
  // An empty bitmap writes nothing.
  if (!handle_) return;
  WriteBmp(DibFromHandle(handle_), Stream);
}

void TBitmap::LoadFromClipboardFormat(uint16_t Format, const std::vector<uint8_t>& Data, HPALETTE Palette) {
  // Both accepted formats are read as packed DIB bytes.
  if (Format != CF_DIB && Format != CF_BITMAP) throw EInvalidGraphic("Unsupported clipboard format");
  TDibImage img = ReadDib(Data.data(), Data.size());
  TPixelFormat format;
  HBITMAP h = HandleFromDib(img, format);
  // A given palette is copied; otherwise one is built from the image's table for 8 bits or fewer.
  HPALETTE pal = Palette ? CopyPalette(Palette) : nullptr;
  if (!pal && img.BitCount <= 8) {
    std::vector<PALETTEENTRY> entries(img.ColorTable.size());
    for (size_t i = 0; i < entries.size(); ++i)
      entries[i] = {img.ColorTable[i].rgbRed, img.ColorTable[i].rgbGreen, img.ColorTable[i].rgbBlue, 0};
    pal = CreatePalette(entries);
  }
  Replace(h, pal);
  Changed(this);
}

void TBitmap::SaveToClipboardFormat(uint16_t& Format, std::vector<uint8_t>& Data, HPALETTE& Palette) {
  HandleNeeded();
  if (!handle_) return;
  TMemoryStream stream;
  WriteBmp(DibFromHandle(handle_), stream);
  constexpr size_t kFileHeader = 14;
  Format = CF_DIB;
  // Dropping the 14-byte file header leaves the packed DIB that CF_DIB carries.
  Data.assign(stream.Memory() + kFileHeader, stream.Memory() + stream.Size());
  HPALETTE own = GetPalette();
  // The caller owns the copy; GetPalette may first build the bitmap's own palette from its table.
  Palette = own ? CopyPalette(own) : nullptr;
}

}  // namespace platform
