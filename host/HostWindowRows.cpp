// The window surface's rows: plain copies and 5:6:5 widening, eight pixels
// at a time with SSE2, streamed past the caches where the row is aligned.
#include "host/HostWindowRows.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/HostStreamRow.h"

namespace {

// Five bits to eight: v * 255 / 31, as v * 8 + (v * 58) >> 8 for v < 32.
// Six bits to eight: v * 4 + v / 24 (SDL's table, not v * 255 / 63), as
// v * 4 + (v * 43) >> 10 for v < 64.
inline uint32_t Widen565(uint32_t p) {
  const uint32_t r = p >> 11, g = (p >> 5) & 63, b = p & 31;
  const uint32_t r8 = r * 8 + ((r * 58) >> 8);
  const uint32_t g8 = g * 4 + ((g * 43) >> 10);
  const uint32_t b8 = b * 8 + ((b * 58) >> 8);
  return 0xFF000000u | r8 << 16 | g8 << 8 | b8;
}

}  // namespace

void HostCopyWindowRow(uint8_t* out, const uint8_t* in, size_t bytes) { HostStreamRow(out, in, bytes); }

void HostWidenRgb565Row(uint32_t* out, const uint16_t* in, size_t count) {
  size_t i = 0;
#if defined(__SSE2__)
  // Scalar up to a 16-byte boundary of the output.
  {
    while (i < count && reinterpret_cast<uintptr_t>(out + i) % 16 != 0) {
      out[i] = Widen565(in[i]);
      ++i;
    }
    const __m128i low5 = _mm_set1_epi16(31), low6 = _mm_set1_epi16(63);
    const __m128i times58 = _mm_set1_epi16(58), times43 = _mm_set1_epi16(43);
    const __m128i alpha = _mm_set1_epi16(static_cast<short>(0xFF00));
    for (; i + 8 <= count; i += 8) {
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
      const __m128i r = _mm_srli_epi16(p, 11);
      const __m128i g = _mm_and_si128(_mm_srli_epi16(p, 5), low6);
      const __m128i b = _mm_and_si128(p, low5);
      const __m128i r8 = _mm_add_epi16(_mm_slli_epi16(r, 3), _mm_srli_epi16(_mm_mullo_epi16(r, times58), 8));
      const __m128i g8 = _mm_add_epi16(_mm_slli_epi16(g, 2), _mm_srli_epi16(_mm_mullo_epi16(g, times43), 10));
      const __m128i b8 = _mm_add_epi16(_mm_slli_epi16(b, 3), _mm_srli_epi16(_mm_mullo_epi16(b, times58), 8));
      const __m128i greenBlue = _mm_or_si128(_mm_slli_epi16(g8, 8), b8);
      const __m128i alphaRed = _mm_or_si128(alpha, r8);
      _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi16(greenBlue, alphaRed));
      _mm_stream_si128(reinterpret_cast<__m128i*>(out + i + 4), _mm_unpackhi_epi16(greenBlue, alphaRed));
    }
  }
#endif
  for (; i < count; ++i) out[i] = Widen565(in[i]);
}

void HostFenceWindowRows() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}
