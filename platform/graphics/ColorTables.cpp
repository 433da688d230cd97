#include "platform/graphics/ColorTables.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

// Quads are words; their bytes are an RGBQUAD's only in this order.
static_assert(std::endian::native == std::endian::little);

void CopyColorsClearingFourth(const void* In, void* Out, size_t Count) {
  const auto* in = static_cast<const uint8_t*>(In);
  auto* out = static_cast<uint8_t*>(Out);
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i keep = _mm_set1_epi32(0x00FFFFFF);
  for (; i + 4 <= Count; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_and_si128(v, keep));
  }
#endif
  for (; i < Count; ++i) {
    const uint8_t e[4] = {in[4 * i], in[4 * i + 1], in[4 * i + 2], 0};
    std::memcpy(out + 4 * i, e, 4);
  }
}

void CopyColorsSwappingRedBlue(const void* In, void* Out, size_t Count) {
  const auto* in = static_cast<const uint8_t*>(In);
  auto* out = static_cast<uint8_t*>(Out);
  size_t i = 0;
#if defined(__SSE2__)
  // Bytes 0 and 2 of each little-endian word trade places: shifts by 16.
  const __m128i middle = _mm_set1_epi32(0x0000FF00);
  const __m128i low = _mm_set1_epi32(0x000000FF);
  for (; i + 4 <= Count; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i));
    const __m128i red = _mm_slli_epi32(_mm_and_si128(v, low), 16);
    const __m128i blue = _mm_and_si128(_mm_srli_epi32(v, 16), low);
    const __m128i swapped = _mm_or_si128(_mm_or_si128(red, _mm_and_si128(v, middle)), blue);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), swapped);
  }
#endif
  for (; i < Count; ++i) {
    const uint8_t e[4] = {in[4 * i + 2], in[4 * i + 1], in[4 * i], 0};
    std::memcpy(out + 4 * i, e, 4);
  }
}

}  // namespace platform
