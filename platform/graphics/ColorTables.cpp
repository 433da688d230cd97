#include "platform/graphics/ColorTables.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/rtl/CpuFeatures.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define PELLISTO_TABLES_AVX2 1
#endif

namespace platform {

// Quads are words; their bytes are an RGBQUAD's only in this order.
static_assert(std::endian::native == std::endian::little);

namespace {

#ifdef PELLISTO_TABLES_AVX2
// Eight entries a step: each entry's bytes picked by one shuffle (a negative
// pick gives zero). Returns how many entries it did.
__attribute__((target("avx2"))) size_t ShuffleEntriesAvx2(const uint8_t* in, uint8_t* out, size_t Count,
                                                          const __m128i picks) {
  const __m256i shuffle = _mm256_broadcastsi128_si256(picks);
  size_t i = 0;
  for (; i + 8 <= Count; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i), _mm256_shuffle_epi8(v, shuffle));
  }
  return i;
}
#endif

// Out[i] = bytes First, 1 and 2 - First of In[i], then 0: First 0 keeps the
// order, First 2 swaps the first and third bytes.
template <int First>
void CopyEntries(const void* In, void* Out, size_t Count) {
  static_assert(First == 0 || First == 2);
  constexpr int Third = 2 - First;
  const auto* in = static_cast<const uint8_t*>(In);
  auto* out = static_cast<uint8_t*>(Out);
  size_t i = 0;
#ifdef PELLISTO_TABLES_AVX2
  if (HasAvx2())
    i = ShuffleEntriesAvx2(in, out, Count,
                           _mm_setr_epi8(First, 1, Third, -1, First + 4, 5, Third + 4, -1, First + 8, 9, Third + 8, -1,
                                         First + 12, 13, Third + 12, -1));
#endif
#if defined(__SSE2__)
  for (; i + 4 <= Count; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i));
    __m128i entries;
    if constexpr (First == 0) {
      entries = _mm_and_si128(v, _mm_set1_epi32(0x00FFFFFF));
    } else {
      // Bytes 0 and 2 of each little-endian word trade places: shifts by 16.
      const __m128i low = _mm_set1_epi32(0x000000FF);
      const __m128i red = _mm_slli_epi32(_mm_and_si128(v, low), 16);
      const __m128i blue = _mm_and_si128(_mm_srli_epi32(v, 16), low);
      entries = _mm_or_si128(_mm_or_si128(red, _mm_and_si128(v, _mm_set1_epi32(0x0000FF00))), blue);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), entries);
  }
#endif
  for (; i < Count; ++i) {
    const uint8_t e[4] = {in[4 * i + First], in[4 * i + 1], in[4 * i + Third], 0};
    std::memcpy(out + 4 * i, e, 4);
  }
}

}  // namespace

void CopyColorsClearingFourth(const void* In, void* Out, size_t Count) { CopyEntries<0>(In, Out, Count); }

void CopyColorsSwappingRedBlue(const void* In, void* Out, size_t Count) { CopyEntries<2>(In, Out, Count); }

}  // namespace platform
