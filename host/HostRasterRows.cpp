// The run path's vector rows, built for SSE2 and for AVX2; the tails run
// the same lanes on a copy padded to a whole register.
#include "host/HostRasterRows.h"

#include <cstring>

#include "render/VectorRows.h"

// The rows' vector helpers are inline and never cross a call boundary.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace hostraster {

namespace rows_sse2 {
#include "host/HostRasterRowsImpl.h"
}  // namespace rows_sse2

#if defined(__x86_64__) || defined(__i386__)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace rows_avx2 {
#include "host/HostRasterRowsImpl.h"
}  // namespace rows_avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#define ZK_RASTER_AVX2 1
#endif

namespace {

// The pixels past the last whole register: copied out, blended in a padded
// register, and the drawn ones copied back.
template <int Pixels, int OutBytes, int InBytes, typename Row>
void Tail(uint8_t* out, const uint8_t* texels, int done, int count, Row row) {
  const int left = count - done;
  if (left <= 0) return;
  uint8_t o[Pixels * OutBytes] = {}, t[Pixels * InBytes] = {};
  std::memcpy(o, out + done * OutBytes, static_cast<size_t>(left) * OutBytes);
  std::memcpy(t, texels + done * InBytes, static_cast<size_t>(left) * InBytes);
  row(o, t, Pixels);
  std::memcpy(out + done * OutBytes, o, static_cast<size_t>(left) * OutBytes);
}

}  // namespace

bool OverRowArgb8888OnXrgb8888(uint8_t* out, const uint8_t* texels, int count) {
  switch (ActiveVectorLevel()) {
#ifdef ZK_RASTER_AVX2
    case VectorLevelAvx2: {
      const int done = rows_avx2::OverRow8888(out, texels, count);
      Tail<4, 4, 4>(out, texels, done, count, rows_avx2::OverRow8888);
      return true;
    }
#endif
    case VectorLevelSse2: {
      const int done = rows_sse2::OverRow8888(out, texels, count);
      Tail<4, 4, 4>(out, texels, done, count, rows_sse2::OverRow8888);
      return true;
    }
    default:
      return false;
  }
}

bool OverRowArgb4444OnRgb565(uint8_t* out, const uint8_t* texels, int count) {
  switch (ActiveVectorLevel()) {
#ifdef ZK_RASTER_AVX2
    case VectorLevelAvx2: {
      const int done = rows_avx2::OverRow4444(out, texels, count);
      Tail<16, 2, 2>(out, texels, done, count, rows_avx2::OverRow4444);
      return true;
    }
#endif
    case VectorLevelSse2: {
      const int done = rows_sse2::OverRow4444(out, texels, count);
      Tail<16, 2, 2>(out, texels, done, count, rows_sse2::OverRow4444);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace hostraster
