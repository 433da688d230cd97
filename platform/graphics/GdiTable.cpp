// The GDI object table: handles, stock objects, describing and deleting
// objects, the live-object count that leak tests read; brushes and pens.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/graphics/Gdi.h"
#include "platform/graphics/GdiObjects.h"
#include "platform/rtl/Exceptions.h"  // Format

namespace platform {

using namespace gdi;

namespace {

// ---- The table ----

// Slots sit in chunks that never move, so a lookup reads them without the
// table's lock: it runs for every handle of every call. The lock orders the
// writers (register, unregister) among themselves.
struct Slot {
  std::atomic<Object*> object{nullptr};  // owned
  // Starts at 1, and Unregister skips 0 when it wraps, so no slot ever holds generation 0 and a
  // handle whose upper 32 bits are zero never resolves.
  std::atomic<uint32_t> generation{1};
};

// Capacity is 4096 × 1024 = 4,194,304 slots; once all have been handed out and none is free,
// Register fails with ERROR_NOT_ENOUGH_MEMORY.
constexpr uint32_t kChunkSlots = 4096;
constexpr uint32_t kMaxChunks = 1024;

struct Table {
  std::mutex mutex;
  // Each chunk is allocated on first use and never freed or moved. Register publishes it with a
  // release store, and At reads it with an acquire load.
  std::array<std::atomic<Slot*>, kMaxChunks> chunks{};
  // The high-water mark: every index below it lies in an allocated chunk, because Register
  // allocates the chunk before handing out the index.
  uint32_t used = 0;  // slots handed out so far
  // Indices released by Unregister, reused last-in first-out before any fresh index.
  std::vector<uint32_t> freeSlots;
  // Rises and falls only for objects not marked stock, so stock objects never show up as leaks.
  size_t live = 0;  // non-stock

  // Gives null for an index past the chunk array or in a chunk not yet allocated. For example,
  // index 5000 is chunk 1, slot 904.
  Slot* At(uint32_t index) const {
    if (index / kChunkSlots >= kMaxChunks) return nullptr;
    Slot* chunk = chunks[index / kChunkSlots].load(std::memory_order_acquire);
    return chunk != nullptr ? chunk + index % kChunkSlots : nullptr;
  }
  template <class F>
  void ForEachObject(F f) const {
    // At(i) is not checked for null here, because every i below used is in an allocated chunk;
    // callers hold the mutex so used stays put.
    for (uint32_t i = 0; i < used; ++i)
      if (Object* o = At(i)->object.load(std::memory_order_relaxed)) f(*o);
  }
};

Table& TheTable() {
  static Table* table = new Table;  // never destroyed: handles may outlive static destructors
  return *table;
}

// The index is stored plus one so that index 0 still gives a nonzero low word. For example, index
// 0 with generation 1 becomes 0x0000000100000001.
HGDIOBJ MakeHandle(uint32_t index, uint32_t generation) {
  const uintptr_t value = (static_cast<uintptr_t>(generation) << 32) | (index + 1u);
  return reinterpret_cast<HGDIOBJ>(value);
}

// Rejects a zero low word, which includes a null handle; the generation is returned unchecked for
// Lookup and Unregister to compare.
bool SplitHandle(HGDIOBJ h, uint32_t& index, uint32_t& generation) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(h);
  const uint32_t low = static_cast<uint32_t>(value & 0xFFFFFFFFu);
  if (low == 0) return false;
  index = low - 1;
  generation = static_cast<uint32_t>(value >> 32);
  return true;
}

struct Stock {
  // Indexed by the stock constants up to DEFAULT_PALETTE; entries that TheStock does not fill stay
  // null.
  HGDIOBJ objects[DEFAULT_PALETTE + 1] = {};
  HPALETTE palette16 = nullptr;
  HBITMAP bitmap1x1 = nullptr;
};

HGDIOBJ RegisterStock(std::unique_ptr<Object> o) {
  // Marked before Register so that live is not counted and DeleteObject leaves the object alone.
  o->stock = true;
  return Register(std::move(o));
}

HGDIOBJ StockBrush(uint32_t style, COLORREF color) {
  auto b = std::make_unique<Brush>();
  b->lb.lbStyle = style;
  b->lb.lbColor = color;
  return RegisterStock(std::move(b));
}
HGDIOBJ StockPen(int style, COLORREF color) {
  auto p = std::make_unique<Pen>();
  p->lp.lopnStyle = static_cast<uint32_t>(style);
  p->lp.lopnWidth = {1, 0};
  p->lp.lopnColor = color;
  return RegisterStock(std::move(p));
}
HGDIOBJ StockPalette(std::span<const PALETTEENTRY> entries) {
  auto p = std::make_unique<Palette>();
  p->entries.assign(entries.begin(), entries.end());
  return RegisterStock(std::move(p));
}

Stock& TheStock() {
  // Built once, on the first call, by the initialiser of a function-local static; every stock
  // handle is registered then.
  static Stock* stock = [] {
    auto* s = new Stock;
    s->objects[WHITE_BRUSH] = StockBrush(BS_SOLID, RGB(255, 255, 255));
    s->objects[LTGRAY_BRUSH] = StockBrush(BS_SOLID, RGB(192, 192, 192));
    s->objects[GRAY_BRUSH] = StockBrush(BS_SOLID, RGB(128, 128, 128));
    s->objects[DKGRAY_BRUSH] = StockBrush(BS_SOLID, RGB(64, 64, 64));
    s->objects[BLACK_BRUSH] = StockBrush(BS_SOLID, RGB(0, 0, 0));
    s->objects[NULL_BRUSH] = StockBrush(BS_NULL, 0);
    s->objects[WHITE_PEN] = StockPen(PS_SOLID, RGB(255, 255, 255));
    s->objects[BLACK_PEN] = StockPen(PS_SOLID, RGB(0, 0, 0));
    s->objects[NULL_PEN] = StockPen(PS_NULL, 0);
    s->objects[DEFAULT_PALETTE] = StockPalette(StaticColors());
    s->palette16 = static_cast<HPALETTE>(StockPalette(VgaColors()));
    auto b = std::make_unique<Bitmap>();
    b->s.width = 1;
    b->s.height = 1;
    b->s.bpp = 1;
    // One 1-bit pixel still takes a four-byte row, filled with zero.
    b->s.stride = 4;
    AssignFilled(b->storage, 4, 0);
    b->s.data = b->storage.data();
    b->s.colors = QuadTable::BlackAndWhite();
    s->bitmap1x1 = static_cast<HBITMAP>(RegisterStock(std::move(b)));
    return s;
  }();
  return *stock;
}

}  // namespace

namespace gdi {

// Takes ownership. The handle carries the slot's current generation, which Unregister has already
// advanced, so handles from the slot's earlier objects do not match. On failure the object is
// destroyed with the unique_ptr.
HGDIOBJ Register(std::unique_ptr<Object> object) {
  Table& t = TheTable();
  std::lock_guard lock(t.mutex);
  uint32_t index;
  if (!t.freeSlots.empty()) {
    index = t.freeSlots.back();
    t.freeSlots.pop_back();
  } else {
    if (t.used == kChunkSlots * kMaxChunks) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    index = t.used++;
    std::atomic<Slot*>& chunk = t.chunks[index / kChunkSlots];
    // A relaxed load is enough under the mutex, since only writers store here; the release store
    // lets lock-free Lookup calls see the constructed slots.
    if (chunk.load(std::memory_order_relaxed) == nullptr) chunk.store(new Slot[kChunkSlots], std::memory_order_release);
  }
  Slot& slot = *t.At(index);
  const HGDIOBJ h = MakeHandle(index, slot.generation.load(std::memory_order_relaxed));
  // The handle is set and live counted before the pointer is published with release, so a Lookup
  // that acquires the pointer also sees the handle.
  object->handle = h;
  if (!object->stock) ++t.live;
  slot.object.store(object.release(), std::memory_order_release);
  return h;
}

// Takes no lock. Gives null for a malformed handle, an unallocated slot, an empty slot or a
// generation that no longer matches.
Object* Lookup(HGDIOBJ h) {
  const Table& t = TheTable();
  uint32_t index, generation;
  if (!SplitHandle(h, index, generation)) return nullptr;
  const Slot* slot = t.At(index);
  if (slot == nullptr) return nullptr;
  Object* o = slot->object.load(std::memory_order_acquire);
  return o != nullptr && slot->generation.load(std::memory_order_acquire) == generation ? o : nullptr;
}

void Unregister(HGDIOBJ h) {
  // Declared outside the locked block, so the object is destroyed after the mutex is released.
  std::unique_ptr<Object> doomed;
  Table& t = TheTable();
  {
    std::lock_guard lock(t.mutex);
    uint32_t index, generation;
    // Unknown or stale handles return without effect or error.
    if (!SplitHandle(h, index, generation)) return;
    Slot* slot = t.At(index);
    if (slot == nullptr) return;
    Object* o = slot->object.load(std::memory_order_relaxed);
    if (o == nullptr || slot->generation.load(std::memory_order_relaxed) != generation) return;
    if (!o->stock) --t.live;
    doomed.reset(o);
    // The new generation first: a lookup that sees the slot empty or
    // refilled never sees the old generation with it.
    uint32_t next = generation + 1;
    // After 0xFFFFFFFF the generation wraps to 1, keeping 0 unused.
    if (next == 0) next = 1;
    slot->generation.store(next, std::memory_order_release);
    slot->object.store(nullptr, std::memory_order_release);
    // The next Register takes this index first, with the new generation.
    t.freeSlots.push_back(index);
  }
}


// Does no range check, unlike GetStockObject; Index must be 0 to DEFAULT_PALETTE.
HGDIOBJ StockObject(int index) { return TheStock().objects[index]; }
HPALETTE DefaultPalette() { return static_cast<HPALETTE>(TheStock().objects[DEFAULT_PALETTE]); }
HBITMAP StockBitmap1x1() { return TheStock().bitmap1x1; }

// A DC's tools; one deleted while selected counts as the stock default.
gdi::Palette* DCPalette(gdi::DC* dc) {
  // A null result from AsPalette, such as for a deleted palette, falls back to the default
  // palette.
  gdi::Palette* p = AsPalette(dc->st.palette);
  return p ? p : AsPalette(DefaultPalette());
}
gdi::Brush* DCBrush(gdi::DC* dc) {
  gdi::Brush* b = AsBrush(dc->st.brush);
  return b ? b : AsBrush(TheStock().objects[WHITE_BRUSH]);
}
gdi::Pen* DCPen(gdi::DC* dc) {
  gdi::Pen* p = AsPen(dc->st.pen);
  return p ? p : AsPen(TheStock().objects[BLACK_PEN]);
}

}  // namespace gdi

// ---- Objects ----

int GetObjectType(HGDIOBJ Object) {
  // An unknown handle gives 0 without setting an error. A DC reports the type stored in it.
  gdi::Object* o = Lookup(Object);
  if (!o) return 0;
  switch (o->kind) {
    case Kind::Bitmap: return OBJ_BITMAP;
    case Kind::Palette: return OBJ_PAL;
    case Kind::Brush: return OBJ_BRUSH;
    case Kind::Pen: return OBJ_PEN;
    case Kind::DC: return static_cast<gdi::DC*>(o)->type;
  }
  return 0;
}

// With a null Buffer, returns the size needed; otherwise returns the bytes written, or 0 with an
// error if Size is too small.
int GetObject(HGDIOBJ Object, int Size, void* Buffer) {
  gdi::Object* o = Lookup(Object);
  if (!o) return Fail(ERROR_INVALID_HANDLE), 0;
  switch (o->kind) {
    case Kind::Bitmap: {
      auto* b = static_cast<gdi::Bitmap*>(o);
      DIBSECTION ds;
      ds.dsBm.bmType = 0;
      ds.dsBm.bmWidth = b->s.width;
      ds.dsBm.bmHeight = b->s.height;
      ds.dsBm.bmWidthBytes = b->s.stride;
      ds.dsBm.bmPlanes = 1;
      ds.dsBm.bmBitsPixel = static_cast<uint16_t>(b->s.bpp);
      ds.dsBm.bmBits = b->dib ? b->s.data : nullptr;
      // A DIB section reports the larger DIBSECTION; a plain bitmap reports BITMAP, with bmBits
      // null.
      const int want = b->dib ? static_cast<int>(sizeof(DIBSECTION)) : static_cast<int>(sizeof(BITMAP));
      if (!Buffer) return want;
      // The caller may write through the bits' address.
      if (b->dib && Size >= static_cast<int>(sizeof(BITMAP))) b->changes.Expose();
      if (b->dib && Size >= static_cast<int>(sizeof(DIBSECTION))) {
        ds.dsBmih = b->header;
        std::memcpy(ds.dsBitfields, b->bitfields, sizeof ds.dsBitfields);
        std::memcpy(Buffer, &ds, sizeof ds);
        return sizeof(DIBSECTION);
      }
      // A DIB with a Size between the two structures gets only the BITMAP part, including bmBits.
      if (Size < static_cast<int>(sizeof(BITMAP))) return Fail(ERROR_INVALID_PARAMETER), 0;
      std::memcpy(Buffer, &ds.dsBm, sizeof(BITMAP));
      return sizeof(BITMAP);
    }
    case Kind::Palette: {
      if (!Buffer) return 2;
      if (Size < 2) return Fail(ERROR_INVALID_PARAMETER), 0;
      // Only a 16-bit entry count is returned; counts above 65535 are truncated by the cast.
      const uint16_t count = static_cast<uint16_t>(static_cast<gdi::Palette*>(o)->entries.size());
      std::memcpy(Buffer, &count, 2);
      return 2;
    }
    case Kind::Brush: {
      if (!Buffer) return sizeof(LOGBRUSH);
      if (Size < static_cast<int>(sizeof(LOGBRUSH))) return Fail(ERROR_INVALID_PARAMETER), 0;
      std::memcpy(Buffer, &static_cast<gdi::Brush*>(o)->lb, sizeof(LOGBRUSH));
      return sizeof(LOGBRUSH);
    }
    case Kind::Pen: {
      if (!Buffer) return sizeof(LOGPEN);
      if (Size < static_cast<int>(sizeof(LOGPEN))) return Fail(ERROR_INVALID_PARAMETER), 0;
      std::memcpy(Buffer, &static_cast<gdi::Pen*>(o)->lp, sizeof(LOGPEN));
      return sizeof(LOGPEN);
    }
    case Kind::DC: return Fail(ERROR_INVALID_HANDLE), 0;
  }
  return 0;
}

bool DeleteObject(HGDIOBJ Object) {
  gdi::Object* o = Lookup(Object);
  if (!o) return Fail(ERROR_INVALID_HANDLE);
  // Stock objects report success but stay registered.
  if (o->stock) return true;
  switch (o->kind) {
    case Kind::DC: return Fail(ERROR_INVALID_HANDLE);
    case Kind::Bitmap:
      // A bitmap still selected into a DC cannot be deleted.
      if (static_cast<gdi::Bitmap*>(o)->selectedIn) return Fail(ERROR_BUSY);
      break;
    default:
      // A palette, brush or pen may still be selected somewhere: handles are
      // never reused, so such a DC sees a dead handle and falls back to the
      // stock object (see the DC* accessors).
      break;
  }
  Unregister(Object);
  return true;
}

HGDIOBJ GetStockObject(int Index) {
  // Indices outside the stock range, including holes the stock table leaves null, give a null
  // handle.
  if (Index < 0 || Index > DEFAULT_PALETTE) return nullptr;
  return TheStock().objects[Index];
}

HPALETTE SystemPalette16() { return TheStock().palette16; }

size_t GdiObjectCount() {
  // Builds the stock objects before taking the lock, since their creation takes the mutex through
  // Register.
  TheStock();
  Table& t = TheTable();
  std::lock_guard lock(t.mutex);
  return t.live;
}

// Lists the live non-stock objects in slot order, for example "bitmap 16x16x32, brush, pen". The
// mutex is held throughout, so registering and deleting objects wait.
std::string GdiDescribeObjects() {
  Table& t = TheTable();
  std::lock_guard lock(t.mutex);
  std::string out;
  t.ForEachObject([&](const Object& o) {
    if (o.stock) return;
    if (!out.empty()) out += ", ";
    switch (o.kind) {
      case Kind::Bitmap: {
        const auto& b = static_cast<const gdi::Bitmap&>(o);
        out += Format("bitmap %dx%dx%d", b.s.width, b.s.height, b.s.bpp);
        break;
      }
      case Kind::Palette:
        out += Format("palette %zu", static_cast<const gdi::Palette&>(o).entries.size());
        break;
      case Kind::Brush: out += "brush"; break;
      case Kind::Pen: out += "pen"; break;
      case Kind::DC: out += "dc"; break;
    }
  });
  return out;
}

// ---- Brushes and pens ----

HBRUSH CreateBrushIndirect(const LOGBRUSH* LogBrush) {
  // Accepts styles from 0 to BS_HATCHED and copies the whole LOGBRUSH, hatch included.
  if (!LogBrush || LogBrush->lbStyle > BS_HATCHED) return Fail(ERROR_INVALID_PARAMETER), nullptr;
  auto b = std::make_unique<gdi::Brush>();
  b->lb = *LogBrush;
  return static_cast<HBRUSH>(Register(std::move(b)));
}

HBRUSH CreateSolidBrush(COLORREF Color) {
  LOGBRUSH lb;
  lb.lbStyle = BS_SOLID;
  lb.lbColor = Color;
  return CreateBrushIndirect(&lb);
}

HBRUSH CreateHatchBrush(int Hatch, COLORREF Color) {
  if (Hatch < HS_HORIZONTAL || Hatch > HS_DIAGCROSS) return Fail(ERROR_INVALID_PARAMETER), nullptr;
  LOGBRUSH lb;
  lb.lbStyle = BS_HATCHED;
  lb.lbColor = Color;
  lb.lbHatch = static_cast<uintptr_t>(Hatch);
  return CreateBrushIndirect(&lb);
}

HPEN CreatePen(int Style, int Width, COLORREF Color) {
  // Rejects styles outside PS_SOLID to PS_INSIDEFRAME.
  if (Style < PS_SOLID || Style > PS_INSIDEFRAME) return Fail(ERROR_INVALID_PARAMETER), nullptr;
  auto p = std::make_unique<gdi::Pen>();
  p->lp.lopnStyle = static_cast<uint32_t>(Style);
  // A width below 1 becomes 1; for example, CreatePen(PS_SOLID, 0, c) gives width 1.
  p->lp.lopnWidth = {std::max(Width, 1), 0};
  p->lp.lopnColor = Color;
  return static_cast<HPEN>(Register(std::move(p)));
}

}  // namespace platform
