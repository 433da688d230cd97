// Native pixel rows of every format and the colour mapping between formats.

#include "platform/graphics/PixelRows.h"

#include <bit>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>

namespace platform::gdi {

namespace {

// ---- Native rows: one uint32 per pixel, the raw value of the format ----


void Read1(const uint8_t* row, int32_t x, int32_t n, uint32_t* out) {
  // The most significant bit is the leftmost pixel. For example, x = 10 reads byte 1 shifted right
  // by 7 - 2 = 5.
  for (int32_t i = 0; i < n; ++i, ++x) out[i] = (row[x >> 3] >> (7 - (x & 7))) & 1u;
}
void Write1(uint8_t* row, int32_t x, int32_t n, const uint32_t* in) {
  for (int32_t i = 0; i < n; ++i, ++x) {
    const uint8_t bit = static_cast<uint8_t>(0x80u >> (x & 7));
    // Only this pixel's bit changes, so neighbouring pixels in the same byte survive.
    if (in[i] & 1u) row[x >> 3] |= bit; else row[x >> 3] &= static_cast<uint8_t>(~bit);
  }
}
void Read4(const uint8_t* row, int32_t x, int32_t n, uint32_t* out) {
  // An even x is the high nibble. For example, x = 3 is the low nibble of byte 1.
  for (int32_t i = 0; i < n; ++i, ++x) out[i] = (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
}
void Write4(uint8_t* row, int32_t x, int32_t n, const uint32_t* in) {
  for (int32_t i = 0; i < n; ++i, ++x) {
    uint8_t& b = row[x >> 1];
    const uint8_t v = static_cast<uint8_t>(in[i] & 0x0Fu);
    // The other nibble of the shared byte is kept.
    b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | v) : static_cast<uint8_t>((b & 0x0F) | (v << 4));
  }
}
void Read8(const uint8_t* row, int32_t x, int32_t n, uint32_t* out) {
  row += x;
  for (int32_t i = 0; i < n; ++i) out[i] = row[i];
}
void Write8(uint8_t* row, int32_t x, int32_t n, const uint32_t* in) {
  row += x;
  for (int32_t i = 0; i < n; ++i) row[i] = static_cast<uint8_t>(in[i]);
}
void Read16(const uint8_t* row, int32_t x, int32_t n, uint32_t* out) {
  row += 2 * x;
  // Little-endian: the low byte comes first.
  for (int32_t i = 0; i < n; ++i) out[i] = row[2 * i] | (static_cast<uint32_t>(row[2 * i + 1]) << 8);
}
void Write16(uint8_t* row, int32_t x, int32_t n, const uint32_t* in) {
  row += 2 * x;
  for (int32_t i = 0; i < n; ++i) {
    row[2 * i] = static_cast<uint8_t>(in[i]);
    row[2 * i + 1] = static_cast<uint8_t>(in[i] >> 8);
  }
}
void Read24(const uint8_t* row, int32_t x, int32_t n, uint32_t* out) {
  row += 3 * x;
  for (int32_t i = 0; i < n; ++i, row += 3)
    out[i] = row[0] | (static_cast<uint32_t>(row[1]) << 8) | (static_cast<uint32_t>(row[2]) << 16);
}
void Write24(uint8_t* row, int32_t x, int32_t n, const uint32_t* in) {
  row += 3 * x;
  for (int32_t i = 0; i < n; ++i, row += 3) {
    row[0] = static_cast<uint8_t>(in[i]);
    row[1] = static_cast<uint8_t>(in[i] >> 8);
    row[2] = static_cast<uint8_t>(in[i] >> 16);
  }
}
void Read32(const uint8_t* row, int32_t x, int32_t n, uint32_t* out) {
  // The fourth byte of each pixel is copied raw, unlike the conversions below, which drop it.
  std::memcpy(out, row + 4 * static_cast<size_t>(x), 4 * static_cast<size_t>(n));
}
void Write32(uint8_t* row, int32_t x, int32_t n, const uint32_t* in) {
  std::memcpy(row + 4 * static_cast<size_t>(x), in, 4 * static_cast<size_t>(n));
}

// 5-bit and 6-bit components widened to 8 bits.
inline uint32_t Widen5(uint32_t v) { return (v << 3) | (v >> 2); }
// The top bits are repeated into the low bits so that the full range maps onto 0..255. For
// example, Widen5(31) = 248 | 7 = 255 and Widen6(63) = 252 | 3 = 255, while 0 stays 0.
inline uint32_t Widen6(uint32_t v) { return (v << 2) | (v >> 4); }

inline uint32_t Quad16(uint32_t v, bool is565) {
  if (is565) return (Widen5((v >> 11) & 31) << 16) | (Widen6((v >> 5) & 63) << 8) | Widen5(v & 31);
  // In 555 form, bit 15 is ignored.
  return (Widen5((v >> 10) & 31) << 16) | (Widen5((v >> 5) & 31) << 8) | Widen5(v & 31);
}
inline uint32_t Pack16(uint32_t q, bool is565) {
  const uint32_t r = (q >> 16) & 0xFF, g = (q >> 8) & 0xFF, b = q & 0xFF;
  // Narrowing drops low bits without rounding. For example, 255 becomes 31, and anything from 248
  // to 255 packs to the same value.
  if (is565) return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
  return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
}

}  // namespace

ReadRowFn ReaderFor(int bpp) {
  switch (bpp) {
    case 1: return Read1;
    case 4: return Read4;
    case 8: return Read8;
    case 16: return Read16;
    case 24: return Read24;
    // Any depth not listed, including unexpected values, is treated as 32 bits.
    default: return Read32;
  }
}
WriteRowFn WriterFor(int bpp) {
  switch (bpp) {
    case 1: return Write1;
    case 4: return Write4;
    case 8: return Write8;
    case 16: return Write16;
    case 24: return Write24;
    default: return Write32;
  }
}

uint32_t NearestIndex(const uint32_t* table, size_t count, uint32_t quad) {
  // The first exact match is the answer the search below would give; new
  // bitmaps ask for white, which a halftone table holds last.
  const uint32_t key = quad & 0xFFFFFF;
  size_t at = 0;
#ifdef __SSE2__
  const __m128i keys = _mm_set1_epi32(static_cast<int>(key)), rgb = _mm_set1_epi32(0xFFFFFF);
  // Four entries per step. The fourth byte is masked off, the equal lanes become a 4-bit mask, and
  // countr_zero picks the lowest lane, which is the earliest matching index.
  for (; at + 4 <= count; at += 4) {
    const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table + at)), rgb);
    const int hits = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(v, keys)));
    if (hits != 0) return static_cast<uint32_t>(at + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(hits))));
  }
#endif
  // This handles the tail the vector loop left, or the whole table without SSE2.
  for (; at < count; ++at)
    if ((table[at] & 0xFFFFFF) == key) return static_cast<uint32_t>(at);
  const int r = (quad >> 16) & 0xFF, g = (quad >> 8) & 0xFF, b = quad & 0xFF;
  uint32_t best = 0;
  int bestDistance = 0x7FFFFFFF;
  // Squared RGB distance. The strict < keeps the earliest of equally near entries. An empty table
  // returns 0.
  for (size_t i = 0; i < count; ++i) {
    const int dr = static_cast<int>((table[i] >> 16) & 0xFF) - r;
    const int dg = static_cast<int>((table[i] >> 8) & 0xFF) - g;
    const int db = static_cast<int>(table[i] & 0xFF) - b;
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<uint32_t>(i);
      if (distance == 0) break;
    }
  }
  return best;
}

uint32_t NativeFromQuad(const Surface& s, uint32_t quad) {
  switch (s.bpp) {
    case 1:
    case 4:
    // Only the used part of the colour table is searched, so unused trailing entries are never
    // chosen.
    case 8: return NearestIndex(s.colors.data(), s.UsedColors(), quad);
    case 16: return Pack16(quad, s.is565);
    default: return quad & 0xFFFFFF;
  }
}

uint32_t QuadFromNative(const Surface& s, uint32_t native) {
  switch (s.bpp) {
    case 1:
    case 4:
    // An index past the table reads as black rather than outside the table.
    case 8: return native < s.colors.size() ? s.colors[native] & 0xFFFFFF : 0;
    case 16: return Quad16(native & 0xFFFF, s.is565);
    default: return native & 0xFFFFFF;
  }
}

void FillNativeRow(Surface& s, int32_t y, int32_t x0, int32_t x1, uint32_t native) {
  if (x0 >= x1) return;
  // The write is logged before the pixels change. FillRowPixels on its own leaves the log
  // untouched.
  s.log.Wrote(TRect{x0, y, x1, y + 1});
  FillRowPixels(s, y, x0, x1, native);
}

void FillRowPixels(Surface& s, int32_t y, int32_t x0, int32_t x1, uint32_t native) {
  if (x0 >= x1) return;
  uint8_t* row = s.Row(y);
  switch (s.bpp) {
    case 32: std::fill(reinterpret_cast<uint32_t*>(row) + x0, reinterpret_cast<uint32_t*>(row) + x1, native); return;
    case 8: std::memset(row + x0, static_cast<int>(native & 0xFF), static_cast<size_t>(x1 - x0)); return;
    case 1:
    case 4: {
      // Whole bytes at once, the partial bytes at the ends bit by bit.
      const int32_t perByte = 8 / s.bpp;
      // The whole-byte pattern repeats the value in every slot. For example, the 4-bit value 0xA
      // gives 0xAA, and the 1-bit value 1 gives 0xFF.
      const uint8_t full = s.bpp == 1 ? ((native & 1) ? 0xFF : 0x00) : static_cast<uint8_t>((native & 0xF) * 0x11);
      const WriteRowFn write = WriterFor(s.bpp);
      int32_t x = x0;
      // Example for 1 bit per pixel, x0 = 3, x1 = 20: pixels 3..7 are written one by one and x
      // reaches 8. Then wholeEnd = 8 + 12/8*8 = 16, so byte 1 is memset. Finally 16..19 are
      // written one by one.
      for (; x < x1 && x % perByte != 0; ++x) write(row, x, 1, &native);
      const int32_t wholeEnd = x + (x1 - x) / perByte * perByte;
      if (wholeEnd > x) std::memset(row + x / perByte, full, static_cast<size_t>((wholeEnd - x) / perByte));
      for (x = std::max(x, wholeEnd); x < x1; ++x) write(row, x, 1, &native);
      return;
    }
    default: {
      // 16- and 24-bit rows are written one pixel per call.
      const WriteRowFn write = WriterFor(s.bpp);
      for (int32_t x = x0; x < x1; ++x) write(row, x, 1, &native);
      return;
    }
  }
}

uint32_t ReadNative(const Surface& s, int32_t x, int32_t y) {
  uint32_t v = 0;
  // The row is not bounds-checked here; x and y must lie inside the surface.
  ReaderFor(s.bpp)(s.Row(y), x, 1, &v);
  return v;
}

void WriteNative(Surface& s, int32_t x, int32_t y, uint32_t native) {
  // Like FillNativeRow, the one-pixel rectangle is logged before the write.
  s.log.Wrote(TRect{x, y, x + 1, y + 1});
  WriterFor(s.bpp)(s.Row(y), x, 1, &native);
}

}  // namespace platform::gdi
