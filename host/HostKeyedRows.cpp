// The keyed rows, 16 bytes at a time with SSE2 for 2- and 4-byte pixels:
// the key's lanes keep the destination, the others take the source.
#include "host/HostKeyedRows.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

uint32_t LoadPixel(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  std::memcpy(&v, p, bytes);
  return v;
}

// The pixel size is fixed per loop, so no pixel costs a call.
template <int Bytes>
void PlainKeyedRow(uint8_t* out, const uint8_t* in, size_t count, uint32_t rgb, uint32_t key) {
  for (size_t i = 0; i < count; ++i, in += Bytes, out += Bytes) {
    if ((LoadPixel(in, Bytes) & rgb) != key) std::memcpy(out, in, Bytes);
  }
}

#if defined(__SSE2__)
// Whole vectors of pixels; returns how many pixels it did.
template <int Bytes>
size_t VectorKeyedRow(uint8_t* out, const uint8_t* in, size_t count, uint32_t rgb, uint32_t key) {
  constexpr size_t PerVector = 16 / Bytes;
  const __m128i mask = Bytes == 2 ? _mm_set1_epi16(static_cast<short>(rgb)) : _mm_set1_epi32(static_cast<int>(rgb));
  const __m128i keyed = Bytes == 2 ? _mm_set1_epi16(static_cast<short>(key)) : _mm_set1_epi32(static_cast<int>(key));
  size_t i = 0;
  for (; i + PerVector <= count; i += PerVector) {
    const __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i * Bytes));
    const __m128i dest = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i * Bytes));
    const __m128i bits = _mm_and_si128(source, mask);
    const __m128i skip = Bytes == 2 ? _mm_cmpeq_epi16(bits, keyed) : _mm_cmpeq_epi32(bits, keyed);
    const __m128i merged = _mm_or_si128(_mm_and_si128(skip, dest), _mm_andnot_si128(skip, source));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * Bytes), merged);
  }
  return i;
}
#endif

template <int Bytes>
void KeyedRow(uint8_t* out, const uint8_t* in, size_t count, uint32_t rgb, uint32_t key) {
  size_t done = 0;
#if defined(__SSE2__)
  done = VectorKeyedRow<Bytes>(out, in, count, rgb, key);
#endif
  PlainKeyedRow<Bytes>(out + done * Bytes, in + done * Bytes, count - done, rgb, key);
}

}  // namespace

void HostCopyKeyedRow(uint8_t* out, const uint8_t* in, size_t count, int bytes, uint32_t rgb,
                      uint32_t key) {
  if (bytes == 2) {
    KeyedRow<2>(out, in, count, rgb, key);
  } else if (bytes == 4) {
    KeyedRow<4>(out, in, count, rgb, key);
  } else {
    PlainKeyedRow<3>(out, in, count, rgb, key);
  }
}
