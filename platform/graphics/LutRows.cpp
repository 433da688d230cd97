#include "platform/graphics/LutRows.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define PELLISTO_LUT_SIMD 1
#endif

#include "platform/graphics/MaskedRows.h"
#include "platform/rtl/CpuFeatures.h"

namespace platform::gdi {

namespace {

// Eight pixels a gather where the processor has AVX2, sixteen with
// AVX-512, whose masked loads and stores also take a row's last pixels.
#ifdef PELLISTO_LUT_SIMD
#define PELLISTO_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512dq,avx512vl")))
// GCC 12's AVX-512 headers start their results from undefined vectors,
// which its own uninitialised-use warning then reports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

__attribute__((target("avx2"))) void LutRow32Avx2(uint32_t* d, const uint8_t* s, int32_t n, const uint32_t* lut) {
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i idx = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + i)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i),
                        _mm256_i32gather_epi32(reinterpret_cast<const int*>(lut), idx, 4));
  }
  for (; i < n; ++i) d[i] = lut[s[i]];
}

// Sixteen pixels from s through the table into d, where Lanes says so (lane
// k is pixel k); the indices of the other lanes are neither read nor used.
PELLISTO_AVX512 inline void LutLanesAvx512(uint32_t* d, const uint8_t* s, __mmask16 Lanes, const uint32_t* lut) {
  const __m512i idx = _mm512_cvtepu8_epi32(_mm_maskz_loadu_epi8(Lanes, s));
  _mm512_mask_storeu_epi32(d, Lanes, _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), Lanes, idx, lut, 4));
}

PELLISTO_AVX512 void LutRow32Avx512(uint32_t* d, const uint8_t* s, int32_t n, const uint32_t* lut) {
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m512i idx = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
    _mm512_storeu_si512(d + i, _mm512_i32gather_epi32(idx, lut, 4));
  }
  if (i < n) LutLanesAvx512(d + i, s + i, static_cast<__mmask16>((1u << (n - i)) - 1), lut);
}

// Thirty-two pixels from s through the table into d, those whose bit is set
// both in Take (four mask bytes read little-endian, the first pixel in the
// top bit of the first) and in Valid (bit k is pixel k).
PELLISTO_AVX512 inline void MaskedLut32Avx512(uint32_t* d, const uint8_t* s, uint32_t Take, uint32_t Valid,
                                              const uint32_t* lut) {
  // Lane k tests the bit of pixel k in two mask bytes.
  const __m512i bits = _mm512_setr_epi32(0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01, 0x8000, 0x4000, 0x2000,
                                         0x1000, 0x0800, 0x0400, 0x0200, 0x0100);
  const __mmask16 low = _mm512_test_epi32_mask(_mm512_set1_epi32(static_cast<int>(Take & 0xFFFF)), bits);
  const __mmask16 high = _mm512_test_epi32_mask(_mm512_set1_epi32(static_cast<int>(Take >> 16)), bits);
  LutLanesAvx512(d, s, static_cast<__mmask16>(low & Valid), lut);
  LutLanesAvx512(d + 16, s + 16, static_cast<__mmask16>(high & (Valid >> 16)), lut);
}

// Count pixels from d and s on, whose mask bits start at the top bit of
// Mask[0]; a pixel takes the source where its bit, XORed with Flip, is set.
// Thirty-two pixels a step, skipped at once where none is taken: the mask
// of an animation frame is mostly long runs.
PELLISTO_AVX512 void MaskedLutRowAvx512(uint32_t* d, const uint8_t* s, const uint8_t* Mask, int32_t Count,
                                        uint8_t Flip, const uint32_t* lut) {
  const uint32_t flip = Flip * 0x01010101u;
  int32_t i = 0;
  for (; i + 32 <= Count; i += 32) {
    uint32_t take;
    std::memcpy(&take, Mask + i / 8, 4);
    take ^= flip;
    if (take != 0) MaskedLut32Avx512(d + i, s + i, take, 0xFFFFFFFFu, lut);
  }
  if (i == Count) return;
  const int32_t rest = Count - i;  // 1 to 31, in at most four mask bytes
  uint32_t take = 0;
  for (int32_t k = 0; k < (rest + 7) / 8; ++k) take |= static_cast<uint32_t>(Mask[i / 8 + k]) << (8 * k);
  MaskedLut32Avx512(d + i, s + i, take ^ flip, (1u << rest) - 1, lut);
}

// With AVX-512 VBMI the table is looked up by byte permutes, 64 pixels at
// a time, instead of gathered: the table split into its blue, green and red
// bytes (TPlanes) fits in twelve registers.
#define PELLISTO_VBMI __attribute__((target("avx2,avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi,gfni")))

// Fills Planes from a 256-entry table; false when some entry's fourth byte
// is not 0, which the planes cannot hold (the table of an 8-bit source into
// 32 bits has none).
PELLISTO_VBMI bool SplitLutPlanes(const uint32_t* lut, TLutRows::TPlanes& Planes) {
  // Sixteen entries a step: byte p of the permute is byte p / 16 of entry
  // p % 16, so the lanes hold their blue, green, red and fourth bytes.
  alignas(64) static constexpr std::array<uint8_t, 64> kByPlane = [] {
    std::array<uint8_t, 64> order{};
    for (size_t p = 0; p < 64; ++p) order[p] = static_cast<uint8_t>(4 * (p % 16) + p / 16);
    return order;
  }();
  const __m512i order = _mm512_load_si512(kByPlane.data());
  __m512i any = _mm512_setzero_si512();
  for (size_t k = 0; k < 256; k += 16) {
    const __m512i v = _mm512_permutexvar_epi8(order, _mm512_loadu_si512(lut + k));
    _mm_store_si128(reinterpret_cast<__m128i*>(Planes.Blue + k), _mm512_castsi512_si128(v));
    _mm_store_si128(reinterpret_cast<__m128i*>(Planes.Green + k), _mm512_extracti32x4_epi32(v, 1));
    _mm_store_si128(reinterpret_cast<__m128i*>(Planes.Red + k), _mm512_extracti32x4_epi32(v, 2));
    any = _mm512_or_si512(any, v);
  }
  const __m128i fourth = _mm512_extracti32x4_epi32(any, 3);
  return _mm_testz_si128(fourth, fourth) != 0;
}

// The permute that orders the indices for the byte interleaves below, which
// work within 128-bit lanes: pixel 16q + 4l + w goes to lane l, byte 4q + w,
// so that their results come out in order.
PELLISTO_VBMI inline __m512i PlaneOrder() {
  alignas(64) static constexpr std::array<uint8_t, 64> kInterleaved = [] {
    std::array<uint8_t, 64> order{};
    for (size_t p = 0; p < 64; ++p) order[p] = static_cast<uint8_t>(16 * ((p % 16) / 4) + 4 * (p / 16) + p % 4);
    return order;
  }();
  return _mm512_load_si512(kInterleaved.data());
}

// One plane's byte for each of 64 indices: bit 7 chooses between the
// permutes of its lower and upper 128 entries. The plane is read from
// memory as the permutes' operands; held in registers, the compiler keeps
// a copy of all twelve on the stack, written again for every row.
PELLISTO_VBMI inline __m512i PlaneBytes(const uint8_t* Plane, __m512i Idx, __mmask64 Upper) {
  const __m512i low = _mm512_permutex2var_epi8(_mm512_load_si512(Plane), Idx, _mm512_load_si512(Plane + 64));
  const __m512i high = _mm512_permutex2var_epi8(_mm512_load_si512(Plane + 128), Idx, _mm512_load_si512(Plane + 192));
  return _mm512_mask_blend_epi8(Upper, low, high);
}

// Sixty-four pixels through the table into d, those whose bit is set in
// Take (bit k is pixel k).
PELLISTO_VBMI inline void Lut64Vbmi(uint32_t* d, __m512i Indices, uint64_t Take, const TLutRows::TPlanes& Planes,
                                    __m512i Order) {
  const __m512i idx = _mm512_permutexvar_epi8(Order, Indices);
  const __mmask64 upper = _mm512_movepi8_mask(idx);
  const __m512i blue = PlaneBytes(Planes.Blue, idx, upper);
  const __m512i green = PlaneBytes(Planes.Green, idx, upper);
  const __m512i red = PlaneBytes(Planes.Red, idx, upper);
  const __m512i zero = _mm512_setzero_si512();
  const __m512i bgLow = _mm512_unpacklo_epi8(blue, green), bgHigh = _mm512_unpackhi_epi8(blue, green);
  const __m512i rLow = _mm512_unpacklo_epi8(red, zero), rHigh = _mm512_unpackhi_epi8(red, zero);
  _mm512_mask_storeu_epi32(d, static_cast<__mmask16>(Take), _mm512_unpacklo_epi16(bgLow, rLow));
  _mm512_mask_storeu_epi32(d + 16, static_cast<__mmask16>(Take >> 16), _mm512_unpackhi_epi16(bgLow, rLow));
  _mm512_mask_storeu_epi32(d + 32, static_cast<__mmask16>(Take >> 32), _mm512_unpacklo_epi16(bgHigh, rHigh));
  _mm512_mask_storeu_epi32(d + 48, static_cast<__mmask16>(Take >> 48), _mm512_unpackhi_epi16(bgHigh, rHigh));
}

PELLISTO_VBMI void LutRowVbmi(uint32_t* d, const uint8_t* s, int32_t n, const TLutRows::TPlanes& Planes) {
  const __m512i order = PlaneOrder();
  int32_t i = 0;
  for (; i + 64 <= n; i += 64) Lut64Vbmi(d + i, _mm512_loadu_si512(s + i), ~uint64_t{0}, Planes, order);
  if (i == n) return;
  const uint64_t valid = (uint64_t{1} << (n - i)) - 1;
  Lut64Vbmi(d + i, _mm512_maskz_loadu_epi8(valid, s + i), valid, Planes, order);
}

// As MaskedLutRowAvx512, 64 pixels a step. The mask's bytes, read
// little-endian, have their bits reversed so that bit k is pixel k.
PELLISTO_VBMI void MaskedLutRowVbmi(uint32_t* d, const uint8_t* s, const uint8_t* Mask, int32_t Count, uint8_t Flip,
                                    const TLutRows::TPlanes& Planes) {
  const __m512i order = PlaneOrder();
  const uint64_t flip = Flip * 0x0101010101010101ULL;
  auto reversed = [](uint64_t bits) PELLISTO_VBMI {
    const __m128i v = _mm_gf2p8affine_epi64_epi8(_mm_cvtsi64_si128(static_cast<long long>(bits)),
                                                 _mm_set1_epi64x(static_cast<long long>(0x8040201008040201ULL)), 0);
    return static_cast<uint64_t>(_mm_cvtsi128_si64(v));
  };
  int32_t i = 0;
  for (; i + 64 <= Count; i += 64) {
    uint64_t take;
    std::memcpy(&take, Mask + i / 8, 8);
    take ^= flip;
    if (take != 0) Lut64Vbmi(d + i, _mm512_loadu_si512(s + i), reversed(take), Planes, order);
  }
  if (i == Count) return;
  const int32_t rest = Count - i;  // 1 to 63, in at most eight mask bytes
  // A masked load: a copy of a varying length is a call, and its byte
  // stores stall the wider read that follows them (once a row).
  const auto bytes = static_cast<__mmask16>((1u << ((rest + 7) / 8)) - 1);
  uint64_t take = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_maskz_loadu_epi8(bytes, Mask + i / 8)));
  const uint64_t valid = (uint64_t{1} << rest) - 1;
  take = reversed(take ^ flip) & valid;
  if (take != 0) Lut64Vbmi(d + i, _mm512_maskz_loadu_epi8(valid, s + i), take, Planes, order);
}

#pragma GCC diagnostic pop

// Whole mask bytes, as MaskedLutRowAvx512 but Bytes bytes of eight pixels.
__attribute__((target("avx2"))) void MaskedLutBytesAvx2(uint32_t* d, const uint8_t* s, const uint8_t* Mask,
                                                         int32_t Bytes, uint8_t Flip, const uint32_t* lut) {
  const __m256i bits = _mm256_setr_epi32(0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01);
  const auto* table = reinterpret_cast<const int*>(lut);
  for (int32_t k = 0; k < Bytes; ++k, d += 8, s += 8) {
    const uint8_t take = Mask[k] ^ Flip;
    if (take == 0) continue;
    const __m256i idx = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)));
    if (take == 0xFF) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_i32gather_epi32(table, idx, 4));
      continue;
    }
    const __m256i lanes = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(take), bits), bits);
    const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_mask_i32gather_epi32(old, table, idx, lanes, 4));
  }
}
#endif

// One table entry a pixel, for the shared masked-row loops (MaskedRows.h).
struct TTableCopier {
  uint32_t* d;
  const uint8_t* s;
  const uint32_t* lut;
  void Range(int32_t a, int32_t b) const {
    for (int32_t i = a; i < b; ++i) d[i] = lut[s[i]];
  }
  void Select(int32_t i, bool Take) const {
    if (Take) d[i] = lut[s[i]];
  }
};

}  // namespace

TLutRows::TLutRows(const uint32_t* Lut, int64_t Pixels) : lut_(Lut) {
#ifdef PELLISTO_LUT_SIMD
  constexpr int64_t kPlanesPayFrom = 256;  // about what splitting the table costs in gathers
  if (platform::HasAvx2()) loop_ = TLoop::Avx2;
  if (platform::HasAvx512()) loop_ = TLoop::Avx512;
  if (Pixels >= kPlanesPayFrom && platform::HasAvx512Vbmi() && SplitLutPlanes(Lut, planes_)) loop_ = TLoop::Planes;
#else
  (void)Pixels;
#endif
}

void TLutRows::Row(uint32_t* d, const uint8_t* s, int32_t n) const {
  switch (loop_) {
#ifdef PELLISTO_LUT_SIMD
    case TLoop::Planes: return LutRowVbmi(d, s, n, planes_);
    case TLoop::Avx512: return LutRow32Avx512(d, s, n, lut_);
    case TLoop::Avx2: return LutRow32Avx2(d, s, n, lut_);
#endif
    default: break;
  }
  for (int32_t i = 0; i < n; ++i) d[i] = lut_[s[i]];
}

void TLutRows::MaskedRow(uint32_t* d, const uint8_t* s, const uint8_t* Mask, int32_t Count, uint8_t Flip) const {
  const TTableCopier plain{d, s, lut_};
  switch (loop_) {
#ifdef PELLISTO_LUT_SIMD
    case TLoop::Planes: return MaskedLutRowVbmi(d, s, Mask, Count, Flip, planes_);
    case TLoop::Avx512: return MaskedLutRowAvx512(d, s, Mask, Count, Flip, lut_);
    case TLoop::Avx2: {
      const int32_t whole = Count / 8;
      MaskedLutBytesAvx2(d, s, Mask, whole, Flip, lut_);
      if (Count % 8 != 0) MaskTail(plain, 8 * whole, static_cast<uint8_t>(Mask[whole] ^ Flip), Count % 8);
      return;
    }
#endif
    default: return MaskPixels(plain, 0, Mask, Count, Flip);
  }
}

}  // namespace platform::gdi
