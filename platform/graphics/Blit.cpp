// The blit loop: raster operations evaluated from their truth tables over
// native rows (PixelRows.h), with fast paths for what is common.
// Every blit has one shape: clip, leave early when nothing is left, choose the
// formats and the operation once, then run whole rows.

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/graphics/GdiObjects.h"
#include "platform/graphics/LutRows.h"
#include "platform/graphics/MaskedRows.h"
#include "platform/graphics/PixelRows.h"
#include "platform/graphics/Raster.h"

namespace platform::gdi {

namespace {

// ---- Raster operations ----

inline bool RopUsesSource(uint8_t r) { return ((r >> 2) ^ r) & 0x33; }
inline bool RopUsesPattern(uint8_t r) { return ((r >> 4) ^ r) & 0x0F; }
inline bool RopUsesDest(uint8_t r) { return ((r >> 1) ^ r) & 0x55; }

// Applies ROP index r to n pixels; D is read and written.
void ApplyRop(uint8_t r, const uint32_t* P, const uint32_t* S, uint32_t* D, int32_t n) {
  switch (r) {
    case 0xCC: std::memcpy(D, S, 4 * static_cast<size_t>(n)); return;
    case 0x88: for (int32_t i = 0; i < n; ++i) D[i] &= S[i]; return;
    case 0xEE: for (int32_t i = 0; i < n; ++i) D[i] |= S[i]; return;
    case 0x66: for (int32_t i = 0; i < n; ++i) D[i] ^= S[i]; return;
    case 0x33: for (int32_t i = 0; i < n; ++i) D[i] = ~S[i]; return;
    case 0x44: for (int32_t i = 0; i < n; ++i) D[i] = S[i] & ~D[i]; return;
    case 0xBB: for (int32_t i = 0; i < n; ++i) D[i] |= ~S[i]; return;
    case 0x11: for (int32_t i = 0; i < n; ++i) D[i] = ~(S[i] | D[i]); return;
    case 0xF0: std::memcpy(D, P, 4 * static_cast<size_t>(n)); return;
    case 0x5A: for (int32_t i = 0; i < n; ++i) D[i] ^= P[i]; return;
    case 0xC0: for (int32_t i = 0; i < n; ++i) D[i] = P[i] & S[i]; return;
    case 0x55: for (int32_t i = 0; i < n; ++i) D[i] = ~D[i]; return;
    case 0xAA: return;
    case 0x00: std::fill(D, D + n, 0u); return;
    case 0xFF: std::fill(D, D + n, 0xFFFFFFFFu); return;
    default: break;
  }
  // Any other code: the sum of the minterms its truth table selects.
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t p = P ? P[i] : 0, s = S ? S[i] : 0, d = D[i];
    uint32_t out = 0;
    for (int m = 0; m < 8; ++m) {
      if (!((r >> m) & 1)) continue;
      out |= ((m & 4) ? p : ~p) & ((m & 2) ? s : ~s) & ((m & 1) ? d : ~d);
    }
    D[i] = out;
  }
}

// Scratch rows reused by every blit of a thread, so blits do not allocate
// once the rows are wide enough.
struct Scratch {
  std::vector<uint32_t> a, b, c, d, e;
  std::vector<int32_t> cols;
  void Reserve(size_t n, size_t srcSpan) {
    if (a.size() < n) { a.resize(n); b.resize(n); c.resize(n); d.resize(n); cols.resize(n); }
    if (e.size() < srcSpan) e.resize(srcSpan);
  }
};
thread_local Scratch tScratch;

// One row of a bitwise operation on raw bytes; the rows never overlap (a
// blit within one surface works from a snapshot), which lets it vectorise.
// Works eight bytes at a time, then byte by byte.
template <class Op>
inline void ByteOp(uint8_t* __restrict d, const uint8_t* __restrict s, size_t n, Op op) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t a, b;
    std::memcpy(&a, d + i, 8);
    std::memcpy(&b, s + i, 8);
    a = op(a, b);
    std::memcpy(d + i, &a, 8);
  }
  for (; i < n; ++i) d[i] = static_cast<uint8_t>(op(uint64_t{d[i]}, uint64_t{s[i]}));
}

// Off only in tests that compare the fast paths with the general one.
std::atomic<bool> gFastPaths{true};

// The copy of the source rows that a blit within one surface reads.
thread_local Surface tSnapshot;
thread_local std::vector<uint8_t> tSnapshotBits;

inline bool MaskBit(const uint8_t* row, int32_t c) { return (row[c >> 3] >> (7 - (c & 7))) & 1u; }

// Splits n pixels, starting at column c0 of a monochrome mask row, into
// runs of equal bits and calls run(begin, end, bit) for each (offsets from
// the first pixel). Where the mask does not reach (or Row is null) the bit
// is 0. Whole bytes of equal bits are skipped at once.
template <class Run>
void ForMaskRuns(const uint8_t* row, int32_t width, int32_t c0, int32_t n, Run run) {
  const int64_t inside0 = std::clamp<int64_t>(-int64_t{c0}, 0, n);  // first offset inside the mask
  const int64_t inside1 = std::clamp<int64_t>(int64_t{width} - c0, inside0, n);  // first offset past it
  if (!row || inside0 >= inside1) {
    run(0, n, false);
    return;
  }
  if (inside0 > 0) run(0, static_cast<int32_t>(inside0), false);
  int32_t i = static_cast<int32_t>(inside0);
  const int32_t end = static_cast<int32_t>(inside1);
  while (i < end) {
    const bool bit = MaskBit(row, c0 + i);
    const uint8_t full = bit ? 0xFF : 0x00;
    int32_t j = i + 1;
    while (j < end) {
      const int32_t c = c0 + j;
      if ((c & 7) == 0 && j + 8 <= end && row[c >> 3] == full) {
        j += 8;
        continue;
      }
      if (MaskBit(row, c) != bit) break;
      ++j;
    }
    run(i, j, bit);
    i = j;
  }
  if (end < n) run(end, n, false);
}

// Pixel copiers for masked copies (MaskedRows.h): Select keeps the
// destination without a branch where the format allows. A copier with a
// wider loop of its own for a row's masked pixels has Masked, which takes
// the place of MaskPixels.
struct Lut8Copier {  // 8-bit source through a colour table into 8 bits
  const uint32_t* lut;
  uint8_t* d = nullptr;
  const uint8_t* s = nullptr;
  void Bind(uint8_t* drow, const uint8_t* srow, int32_t dx, int32_t sx) {
    d = drow + dx;
    s = srow + sx;
  }
  void Range(int32_t a, int32_t b) const {
    for (int32_t i = a; i < b; ++i) d[i] = static_cast<uint8_t>(lut[s[i]]);
  }
  void Select(int32_t i, bool Take) const {
    const auto v = static_cast<uint8_t>(lut[s[i]]);
    d[i] = Take ? v : d[i];
  }
};

struct Lut32Copier {  // 8-bit source through a colour table into 32 bits
  const TLutRows* rows;
  uint32_t* d = nullptr;
  const uint8_t* s = nullptr;
  void Bind(uint8_t* drow, const uint8_t* srow, int32_t dx, int32_t sx) {
    d = reinterpret_cast<uint32_t*>(drow) + dx;
    s = srow + sx;
  }
  void Range(int32_t a, int32_t b) const { rows->Row(d + a, s + a, b - a); }
  void Select(int32_t i, bool Take) const {
    const uint32_t v = (*rows)[s[i]];
    d[i] = Take ? v : d[i];
  }
  void Masked(int32_t i, const uint8_t* Mask, int32_t Count, uint8_t Flip) const {
    rows->MaskedRow(d + i, s + i, Mask, Count, Flip);
  }
};

template <class T>
struct SameCopier {  // same format, one 8- or 32-bit unit a pixel
  T* d = nullptr;
  const T* s = nullptr;
  void Bind(uint8_t* drow, const uint8_t* srow, int32_t dx, int32_t sx) {
    d = reinterpret_cast<T*>(drow) + dx;
    s = reinterpret_cast<const T*>(srow) + sx;
  }
  void Range(int32_t a, int32_t b) const { std::memcpy(d + a, s + a, sizeof(T) * static_cast<size_t>(b - a)); }
  void Select(int32_t i, bool Take) const { d[i] = Take ? s[i] : d[i]; }
};

struct BytesCopier {  // same format, 2 or 3 bytes a pixel
  size_t bpp;
  uint8_t* d = nullptr;
  const uint8_t* s = nullptr;
  void Bind(uint8_t* drow, const uint8_t* srow, int32_t dx, int32_t sx) {
    d = drow + bpp * static_cast<size_t>(dx);
    s = srow + bpp * static_cast<size_t>(sx);
  }
  void Range(int32_t a, int32_t b) const {
    std::memcpy(d + bpp * static_cast<size_t>(a), s + bpp * static_cast<size_t>(a), bpp * static_cast<size_t>(b - a));
  }
  void Select(int32_t i, bool Take) const {
    if (Take) Range(i, i + 1);
  }
};

// One row of a masked copy of n pixels whose mask starts at column c0 of a
// monochrome row (null: no mask row; columns outside the mask read as 0).
// Pixels whose bit is set are copied when CopySet holds, the others when
// CopyClear does; the rest keep the destination.
template <class Copier>
void CopyMaskedRow(const uint8_t* row, int32_t width, int32_t c0, int32_t n, bool CopySet, bool CopyClear,
                   const Copier& copy) {
  if (CopySet && CopyClear) {
    copy.Range(0, n);
    return;
  }
  const int64_t inside0 = std::clamp<int64_t>(-int64_t{c0}, 0, n);
  const int64_t inside1 = std::clamp<int64_t>(int64_t{width} - c0, inside0, n);
  if (!row || inside0 >= inside1) {
    if (CopyClear) copy.Range(0, n);
    return;
  }
  const auto begin = static_cast<int32_t>(inside0), end = static_cast<int32_t>(inside1);
  if (CopyClear) {  // the parts the mask does not reach, mostly none
    if (begin > 0) copy.Range(0, begin);
    if (end < n) copy.Range(end, n);
  }
  // Bits of a mask byte that say "copy".
  const uint8_t flip = CopySet ? 0x00 : 0xFF;
  int32_t i = begin;
  for (; i < end && ((c0 + i) & 7) != 0; ++i) copy.Select(i, MaskBit(row, c0 + i) == CopySet);
  if (i >= end) return;
  const uint8_t* bits = row + ((c0 + i) >> 3);
  if constexpr (requires { copy.Masked(i, bits, end - i, flip); })
    copy.Masked(i, bits, end - i, flip);
  else
    MaskPixels(copy, i, bits, end - i, flip);
}

// Maps destination offsets 0 .. dn-1 to source offsets for a stretch of
// sn source pixels (mirrored when asked); nearest pixel, no filtering.
inline int32_t MapOffset(int32_t i, int32_t dn, int32_t sn, bool mirror) {
  const int32_t j = static_cast<int32_t>((static_cast<int64_t>(i) * sn) / dn);
  return mirror ? sn - 1 - j : j;
}

}  // namespace

void UseBlitFastPaths(bool On) { gFastPaths.store(On, std::memory_order_relaxed); }

void BlitSurfaces(Surface& dst, const TRect& clipIn, int32_t x, int32_t y, int32_t w, int32_t h,
                  const Surface* src, int32_t sx, int32_t sy, int32_t sw, int32_t sh, uint32_t ropCode,
                  const Surface* mask, int32_t mx, int32_t my, uint32_t foreCode,
                  const BlitParams& params) {
  const uint8_t rop = static_cast<uint8_t>(ropCode >> 16);
  const uint8_t foreRop = static_cast<uint8_t>(foreCode >> 16);
  const bool useSrc = RopUsesSource(rop) || (mask && RopUsesSource(foreRop));
  if (!useSrc) src = nullptr;
  if (w == 0 || h == 0) return;
  if (src && (sw == 0 || sh == 0)) return;
  if (!src) { sw = w; sh = h; }

  // Normalise negative extents: they mirror. Worked out in 64 bits: an
  // extent that came from a damaged record can be near INT_MIN, and an area
  // whose far edge lies beyond int32 draws nothing sound, so it is dropped.
  bool mirrorX = false, mirrorY = false;
  auto normalise = [](int32_t& pos, int32_t& ext, bool& mirror) {
    int64_t p = pos, e = ext;
    if (e < 0) { p += e + 1; e = -e; mirror = !mirror; }
    if (p < INT32_MIN || e > INT32_MAX || p + e > INT32_MAX) return false;
    pos = static_cast<int32_t>(p);
    ext = static_cast<int32_t>(e);
    return true;
  };
  if (!normalise(x, w, mirrorX) || !normalise(y, h, mirrorY) || !normalise(sx, sw, mirrorX) ||
      !normalise(sy, sh, mirrorY))
    return;
  const bool stretch = src && (sw != w || sh != h || mirrorX || mirrorY);

  // Clip the destination to the surface and the clip rectangle.
  TRect clip;
  if (!IntersectRect(clip, clipIn, Rect(0, 0, dst.width, dst.height))) return;
  int32_t x0 = std::max(x, clip.Left), x1 = std::min(x + w, clip.Right);
  int32_t y0 = std::max(y, clip.Top), y1 = std::min(y + h, clip.Bottom);
  if (x0 >= x1 || y0 >= y1) return;

  // Then trim whatever would read outside the source (the mapping is
  // monotonic, so out-of-range columns sit at the ends).
  // Unstretched, the mapping is a shift: no division per row.
  auto srcCol = [&](int32_t dx) { return sx + (stretch ? MapOffset(dx - x, w, sw, mirrorX) : dx - x); };
  auto srcRow = [&](int32_t dy) { return sy + (stretch ? MapOffset(dy - y, h, sh, mirrorY) : dy - y); };
  if (src) {
    while (x0 < x1 && (srcCol(x0) < 0 || srcCol(x0) >= src->width)) ++x0;
    while (x1 > x0 && (srcCol(x1 - 1) < 0 || srcCol(x1 - 1) >= src->width)) --x1;
    while (y0 < y1 && (srcRow(y0) < 0 || srcRow(y0) >= src->height)) ++y0;
    while (y1 > y0 && (srcRow(y1 - 1) < 0 || srcRow(y1 - 1) >= src->height)) --y1;
    if (x0 >= x1 || y0 >= y1) return;
  }
  const int32_t n = x1 - x0;

  // Reading and writing the same pixels: work from a copy of the source
  // rows the blit reads, and only when the two areas meet.
  const bool sameSurface = src && src->data == dst.data;
  if (sameSurface) {
    const int32_t r0 = std::min(srcRow(y0), srcRow(y1 - 1)), r1 = std::max(srcRow(y0), srcRow(y1 - 1));
    const int32_t c0 = std::min(srcCol(x0), srcCol(x1 - 1)), c1 = std::max(srcCol(x0), srcCol(x1 - 1));
    if (r0 < y1 && y0 <= r1 && c0 < x1 && x0 <= c1) {
      Surface& snapshot = tSnapshot;
      std::vector<uint8_t>& bits = tSnapshotBits;
      const size_t stride = static_cast<size_t>(src->stride);
      const size_t rows = static_cast<size_t>(r1 - r0 + 1);
      if (bits.size() < stride * rows) bits.resize(stride * rows);
      for (size_t r = 0; r < rows; ++r)
        std::memcpy(bits.data() + r * stride, src->Row(r0 + static_cast<int32_t>(r)), stride);
      snapshot.width = src->width;
      snapshot.height = static_cast<int32_t>(rows);
      snapshot.bpp = src->bpp;
      snapshot.is565 = src->is565;
      snapshot.topDown = true;
      snapshot.stride = src->stride;
      snapshot.data = bits.data();
      snapshot.colors = src->colors;
      snapshot.used = src->used;
      src = &snapshot;
      sy -= r0;  // source rows now count from the first one copied
    }
  }

  const ReadRowFn readDst = ReaderFor(dst.bpp);
  const WriteRowFn writeDst = WriterFor(dst.bpp);

  InPlace<Converter> conv;
  if (src) conv.Emplace(*src, dst, params);
  const bool identity = conv && conv->IsIdentity();
  const uint32_t* lut = conv ? conv->Lut() : nullptr;
  const bool fast = gFastPaths.load(std::memory_order_relaxed);

  // All of one surface copied as bytes into all of another of its layout:
  // only where the two may differ since they were last copied so.
  const bool whole = x0 == 0 && y0 == 0 && x1 == dst.width && y1 == dst.height;
  if (fast && whole && identity && !sameSurface && !stretch && !mask && rop == 0xCC && sx == x && sy == y &&
      src->width == dst.width && src->height == dst.height && src->bpp == dst.bpp && dst.bpp >= 8 &&
      src->stride == dst.stride && src->is565 == dst.is565 && CopyWholeSurface(dst, *src))
    return;
  // Anything else draws on pixels that exist: a new bitmap's fill first.
  if (!MakePendingPixels(dst)) return;
  dst.log.Wrote(TRect{x0, y0, x1, y1});
  // An 8-bit source with a colour table into 8 or 32 bits: one table lookup per pixel.
  const bool lut8 = lut && src->bpp == 8 && (dst.bpp == 8 || dst.bpp == 32);

  // The table's loop into 32 bits, chosen once for all the blit's pixels of
  // the unstretched copies below.
  InPlace<TLutRows> lutRows;

  // Copies source columns [a, b) of the blit (unstretched) into row dy.
  auto copyRun = [&](uint8_t* drow, const uint8_t* srow, int32_t a, int32_t b) {
    const int32_t sx0 = srcCol(x0);
    if (identity) {
      const size_t bpp = static_cast<size_t>(dst.bpp / 8);
      std::memcpy(drow + bpp * static_cast<size_t>(x0 + a), srow + bpp * static_cast<size_t>(sx0 + a),
                  bpp * static_cast<size_t>(b - a));
    } else if (dst.bpp == 32) {
      lutRows->Row(reinterpret_cast<uint32_t*>(drow) + x0 + a, srow + sx0 + a, b - a);
    } else {
      uint8_t* d = drow + x0;
      const uint8_t* s = srow + sx0;
      for (int32_t i = a; i < b; ++i) d[i] = static_cast<uint8_t>(lut[s[i]]);
    }
  };
  const bool copyable = fast && src && !stretch && ((identity && dst.bpp >= 8) || lut8);
  if (copyable && !identity && dst.bpp == 32) lutRows.Emplace(lut, int64_t{x1 - x0} * (y1 - y0));

  // Masked copies that either keep the destination or copy the source
  // (what transparent drawing asks for): each mask row is read once, a byte
  // (eight pixels) at a time.
  if (mask && copyable && (rop == 0xAA || rop == 0xCC) && (foreRop == 0xAA || foreRop == 0xCC)) {
    if (rop == 0xAA && foreRop == 0xAA) return;
    const int32_t maskCol0 = mx + (x0 - x);
    const int32_t sx0 = srcCol(x0);
    const bool copySet = foreRop == 0xCC, copyClear = rop == 0xCC;
    auto rows = [&](auto copier) {
      for (int32_t dy = y0; dy < y1; ++dy) {
        const int32_t maskRow = my + (dy - y);
        const uint8_t* mrow = maskRow >= 0 && maskRow < mask->height ? mask->Row(maskRow) : nullptr;
        copier.Bind(dst.Row(dy), src->Row(srcRow(dy)), x0, sx0);
        CopyMaskedRow(mrow, mask->width, maskCol0, n, copySet, copyClear, copier);
      }
    };
    if (!identity) {
      if (dst.bpp == 32) rows(Lut32Copier{&*lutRows});
      else rows(Lut8Copier{lut});
    } else {
      switch (dst.bpp) {
        case 8: rows(SameCopier<uint8_t>{}); break;
        case 32: rows(SameCopier<uint32_t>{}); break;
        default: rows(BytesCopier{static_cast<size_t>(dst.bpp / 8)}); break;
      }
    }
    return;
  }
  if (!mask && copyable && rop == 0xCC) {
    // Whole rows of the same layout on both sides lie in one block each:
    // one copy instead of one a row (a buffer copied to a window each frame).
    const size_t rowBytes = static_cast<size_t>(n) * static_cast<size_t>(dst.bpp / 8);
    if (identity && dst.bpp >= 8 && x0 == 0 && srcCol(x0) == 0 && src->topDown == dst.topDown &&
        src->stride == dst.stride && rowBytes == static_cast<size_t>(dst.stride) && y1 - y0 > 1) {
      const int32_t last = y1 - 1;
      uint8_t* d = dst.topDown ? dst.Row(y0) : dst.Row(last);
      const uint8_t* from = src->topDown ? src->Row(srcRow(y0)) : src->Row(srcRow(last));
      std::memcpy(d, from, rowBytes * static_cast<size_t>(y1 - y0));
      return;
    }
    for (int32_t dy = y0; dy < y1; ++dy) copyRun(dst.Row(dy), src->Row(srcRow(dy)), 0, n);
    return;
  }

  // Fast paths on raw bytes: same format, no stretch, no mask, byte-aligned.
  if (fast && src && !stretch && !mask && identity && dst.bpp >= 8) {
    const size_t bytesPerPixel = static_cast<size_t>(dst.bpp / 8);
    const size_t bytes = bytesPerPixel * static_cast<size_t>(n);
    const int32_t sx0 = srcCol(x0);
    auto rows = [&](auto op) {
      for (int32_t dy = y0; dy < y1; ++dy) {
        uint8_t* d = dst.Row(dy) + bytesPerPixel * static_cast<size_t>(x0);
        const uint8_t* s = src->Row(srcRow(dy)) + bytesPerPixel * static_cast<size_t>(sx0);
        op(d, s);
      }
    };
    switch (rop) {
      case 0x88: rows([&](uint8_t* d, const uint8_t* s) { ByteOp(d, s, bytes, [](uint64_t a, uint64_t b) { return a & b; }); }); return;
      case 0xEE: rows([&](uint8_t* d, const uint8_t* s) { ByteOp(d, s, bytes, [](uint64_t a, uint64_t b) { return a | b; }); }); return;
      case 0x66: rows([&](uint8_t* d, const uint8_t* s) { ByteOp(d, s, bytes, [](uint64_t a, uint64_t b) { return a ^ b; }); }); return;
      case 0x33: rows([&](uint8_t* d, const uint8_t* s) { ByteOp(d, s, bytes, [](uint64_t, uint64_t b) { return ~b; }); }); return;
      default: break;
    }
  }
  // Stretched copies of the same byte-aligned format, or through the table
  // of an 8-bit source: gather.
  if (fast && src && stretch && !mask && rop == 0xCC && ((identity && dst.bpp >= 8) || (lut8 && dst.bpp == 32))) {
    Scratch& sc = tScratch;
    sc.Reserve(static_cast<size_t>(n), 0);
    for (int32_t i = 0; i < n; ++i) sc.cols[static_cast<size_t>(i)] = srcCol(x0 + i);
    const int32_t* cols = sc.cols.data();
    for (int32_t dy = y0; dy < y1; ++dy) {
      uint8_t* d = dst.Row(dy);
      const uint8_t* s = src->Row(srcRow(dy));
      if (!identity) {
        uint32_t* d32 = reinterpret_cast<uint32_t*>(d) + x0;
        for (int32_t i = 0; i < n; ++i) d32[i] = lut[s[cols[i]]];
        continue;
      }
      switch (dst.bpp) {
        case 8: for (int32_t i = 0; i < n; ++i) d[x0 + i] = s[cols[i]]; break;
        case 16:
          for (int32_t i = 0; i < n; ++i) std::memcpy(d + 2 * (x0 + i), s + 2 * cols[i], 2);
          break;
        case 24:
          for (int32_t i = 0; i < n; ++i) std::memcpy(d + 3 * (x0 + i), s + 3 * cols[i], 3);
          break;
        default: {
          uint32_t* d32 = reinterpret_cast<uint32_t*>(d) + x0;
          const uint32_t* s32 = reinterpret_cast<const uint32_t*>(s);
          for (int32_t i = 0; i < n; ++i) d32[i] = s32[cols[i]];
          break;
        }
      }
    }
    return;
  }
  // Solid pattern fills.
  if (fast && !src && !mask && rop == 0xF0 && params.brush && params.brush->lb.lbStyle != BS_HATCHED) {
    const uint32_t color = NativeFromQuad(dst, QuadFromColorRef(params.brush->lb.lbColor));
    for (int32_t dy = y0; dy < y1; ++dy) FillRowPixels(dst, dy, x0, x1, color);
    return;
  }

  // The general path on native rows.
  int32_t spanStart = 0, spanLen = 0;
  if (src) {
    const int32_t c0 = srcCol(x0), c1 = srcCol(x1 - 1);
    spanStart = std::min(c0, c1);
    spanLen = std::abs(c1 - c0) + 1;
  }
  Scratch& sc = tScratch;
  sc.Reserve(static_cast<size_t>(n), static_cast<size_t>(spanLen));
  uint32_t* S = sc.a.data();
  uint32_t* D = sc.b.data();
  uint32_t* P = sc.c.data();
  uint32_t* F = sc.d.data();
  uint32_t* T = sc.e.data();
  int32_t* cols = sc.cols.data();
  if (src && stretch)
    for (int32_t i = 0; i < n; ++i) cols[i] = srcCol(x0 + i) - spanStart;
  const ReadRowFn readSrc = src ? ReaderFor(src->bpp) : nullptr;

  const bool usePat = RopUsesPattern(rop) || (mask && RopUsesPattern(foreRop));
  bool useDst = RopUsesDest(rop) || (mask && RopUsesDest(foreRop)) || mask;
  uint32_t patFore = 0, patBack = 0;
  bool hatched = false;
  int hatch = 0;
  if (usePat) {
    if (params.brush) {
      patFore = NativeFromQuad(dst, QuadFromColorRef(params.brush->lb.lbColor));
      if (params.brush->lb.lbStyle == BS_HATCHED && params.brush->lb.lbHatch <= HS_DIAGCROSS) {
        hatched = true;
        hatch = static_cast<int>(params.brush->lb.lbHatch);
        patBack = NativeFromQuad(dst, params.brushBk);
      }
    }
    if (!hatched) std::fill(P, P + n, patFore);
  }
  // A hatched brush in TRANSPARENT mode paints only its lines.
  const bool keepGaps = hatched && params.hatchGapsKeep && !mask;
  if (keepGaps) useDst = true;
  uint8_t hatchBits = 0;

  for (int32_t dy = y0; dy < y1; ++dy) {
    if (src) {
      const uint8_t* srow = src->Row(srcRow(dy));
      if (stretch) {
        readSrc(srow, spanStart, spanLen, T);
        for (int32_t i = 0; i < n; ++i) S[i] = T[cols[i]];
      } else {
        readSrc(srow, srcCol(x0), n, S);
      }
      conv->Run(S, S, n);
    }
    if (usePat && hatched) {
      hatchBits = HatchRow(static_cast<uint32_t>(hatch), dy);
      for (int32_t i = 0; i < n; ++i) P[i] = ((hatchBits >> (7 - ((x0 + i) & 7))) & 1) ? patFore : patBack;
    }
    uint8_t* drow = dst.Row(dy);
    if (useDst) readDst(drow, x0, n, D);
    if (mask) {
      std::memcpy(F, D, 4 * static_cast<size_t>(n));
      ApplyRop(foreRop, P, S, F, n);
      ApplyRop(rop, P, S, D, n);
      const int32_t maskRow = my + (dy - y);
      const int32_t maskCol0 = mx + (x0 - x);
      if (maskRow >= 0 && maskRow < mask->height) {
        ForMaskRuns(mask->Row(maskRow), mask->width, maskCol0, n, [&](int32_t a, int32_t b, bool bit) {
          if (bit) std::memcpy(D + a, F + a, 4 * static_cast<size_t>(b - a));
        });
      }
    } else if (keepGaps) {
      std::memcpy(F, D, 4 * static_cast<size_t>(n));
      ApplyRop(rop, P, S, D, n);
      for (int32_t i = 0; i < n; ++i)
        if (!((hatchBits >> (7 - ((x0 + i) & 7))) & 1)) D[i] = F[i];
    } else {
      ApplyRop(rop, P, S, D, n);
    }
    writeDst(drow, x0, n, D);
  }
}

void ConvertRows(const Surface& src, int32_t srcRow, Surface& dst, int32_t dstRow, int32_t rows,
                 int32_t width, int32_t srcStep, int32_t dstStep) {
  if (rows <= 0 || width <= 0) return;
  if (dst.log.Get() != nullptr) {
    const int32_t a = dstRow, b = dstRow + (rows - 1) * dstStep;
    dst.log.Wrote(TRect{0, std::max(0, std::min(a, b)), std::min(width, dst.width),
                        std::min(dst.height, std::max(a, b) + 1)});
  }
  BlitParams params;
  params.mode = ConvMode::Colors;
  Converter conv(src, dst, params);
  if (gFastPaths.load(std::memory_order_relaxed) && conv.IsIdentity() && src.bpp == dst.bpp && src.bpp >= 8) {
    for (int32_t r = 0; r < rows; ++r)
      std::memcpy(dst.Row(dstRow + r * dstStep), src.Row(srcRow + r * srcStep),
                  static_cast<size_t>(width) * static_cast<size_t>(src.bpp / 8));
    return;
  }
  Scratch& sc = tScratch;
  sc.Reserve(static_cast<size_t>(width), 0);
  uint32_t* S = sc.a.data();
  const ReadRowFn read = ReaderFor(src.bpp);
  const WriteRowFn write = WriterFor(dst.bpp);
  for (int32_t r = 0; r < rows; ++r) {
    read(src.Row(srcRow + r * srcStep), 0, width, S);
    conv.Run(S, S, width);
    write(dst.Row(dstRow + r * dstStep), 0, width, S);
  }
}

void BlendCoverage(Surface& dst, const TRect& clipIn, int32_t x, int32_t y, const uint8_t* coverage,
                   int32_t w, int32_t h, int32_t pitch, uint32_t quad) {
  TRect clip;
  if (!IntersectRect(clip, clipIn, Rect(0, 0, dst.width, dst.height))) return;
  const int32_t x0 = std::max(x, clip.Left), x1 = std::min(x + w, clip.Right);
  const int32_t y0 = std::max(y, clip.Top), y1 = std::min(y + h, clip.Bottom);
  if (x0 >= x1 || y0 >= y1) return;
  dst.log.Wrote(TRect{x0, y0, x1, y1});
  const int32_t n = x1 - x0;
  Scratch& sc = tScratch;
  sc.Reserve(static_cast<size_t>(n), 0);
  uint32_t* D = sc.a.data();
  const ReadRowFn read = ReaderFor(dst.bpp);
  const WriteRowFn write = WriterFor(dst.bpp);
  const uint32_t full = NativeFromQuad(dst, quad);
  const int cr = (quad >> 16) & 0xFF, cg = (quad >> 8) & 0xFF, cb = quad & 0xFF;
  InPlace<NearestCache> nearest;
  if (dst.bpp <= 8) nearest.Emplace(std::as_const(dst.colors).data(), dst.UsedColors());
  for (int32_t dy = y0; dy < y1; ++dy) {
    const uint8_t* cov = coverage + static_cast<size_t>(dy - y) * static_cast<size_t>(pitch) + (x0 - x);
    uint8_t* row = dst.Row(dy);
    read(row, x0, n, D);
    for (int32_t i = 0; i < n; ++i) {
      const int a = cov[i];
      if (a == 0) continue;
      if (a == 255) { D[i] = full; continue; }
      const uint32_t d = QuadFromNative(dst, D[i]);
      const int r = (cr * a + static_cast<int>((d >> 16) & 0xFF) * (255 - a) + 127) / 255;
      const int g = (cg * a + static_cast<int>((d >> 8) & 0xFF) * (255 - a) + 127) / 255;
      const int b = (cb * a + static_cast<int>(d & 0xFF) * (255 - a) + 127) / 255;
      const uint32_t q = (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b);
      D[i] = nearest ? (*nearest)(q) : NativeFromQuad(dst, q);
    }
    write(row, x0, n, D);
  }
}

}  // namespace platform::gdi
