// The run path's vector rows, built for SSE2 and for AVX2; the pixels past
// the last whole block run the same lanes on a copy padded to a block.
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
// Marks that rows_avx2 exists; where this is undefined, ZK_RASTER_LEVELS reduces to returning
// false.
#define ZK_RASTER_AVX2 1
#endif

namespace {

// Both namespaces compile the same body, so one constant sizes the padded block for either level.
constexpr int Block = rows_sse2::Block;

// None would count as two bytes here, so the row functions turn it away before asking.
int Bytes(RowTexels f) { return f == RowTexels::Argb8888 ? 4 : 2; }
int Bytes(RowPixels f) { return f == RowPixels::Xrgb8888 ? 4 : 2; }

// Runs `blocks` (a block function of the active level, given the row's
// pointers and count) over the row, then over its tail copied into a
// padded block and back.
template <typename Blocks>
void Row(uint8_t* out, int outBytes, const uint8_t* in, int inBytes, int count, Blocks blocks) {
  // The block functions stop at their own step, not always at sixteen: of 29 pixels, the plain
  // Argb8888 copy onto Xrgb8888 draws 24 and leaves 5, while the blend of the same formats draws
  // 28 and leaves 1. The rest is always under Block, so it fits the buffers below.
  const int done = blocks(out, in, count);
  const int left = count - done;
  if (left <= 0) return;
  // Sized for sixteen pixels of four bytes, the larger format. The zeros give the lanes past the
  // tail defined input, and their results are not copied back.
  uint8_t o[Block * 4] = {}, t[Block * 4] = {};
  // The target's pixels go in too, since a blend reads them and a failed test writes them back.
  std::memcpy(o, out + done * outBytes, static_cast<size_t>(left) * outBytes);
  if (in) std::memcpy(t, in + done * inBytes, static_cast<size_t>(left) * inBytes);
  // Block is a multiple of the 4, 8 and 16 pixel steps, so one call covers the whole buffer;
  // passing `left` could end before the tail's last pixels.
  blocks(o, in ? t : nullptr, Block);
  std::memcpy(out + done * outBytes, o, static_cast<size_t>(left) * outBytes);
}

// Row over each of `rows` rows: the level and form chosen once for them all.
template <typename Blocks>
void Rows(uint8_t* out, ptrdiff_t outPitch, int outBytes, const uint8_t* in, ptrdiff_t inPitch,
          int inBytes, int count, int rows, Blocks blocks) {
  // With no rows or no pixels nothing is written, yet the callers still report true. A null `in`
  // is never advanced.
  for (int r = 0; r < rows; ++r, out += outPitch) {
    Row(out, outBytes, in, inBytes, count, blocks);
    if (in) in += inPitch;
  }
}

}  // namespace

#ifdef ZK_RASTER_AVX2
// A macro because `level` must name a different namespace in each case: the call's lambda is
// compiled once per level, and its blocks inline into code for that instruction set. Each path
// returns, so nothing may follow its use in a function.
#define ZK_RASTER_LEVELS(call)                            \
  switch (ActiveVectorLevel()) {                          \
    case VectorLevelAvx2: {                               \
      namespace level = rows_avx2;                        \
      call;                                               \
      return true;                                        \
    }                                                     \
    case VectorLevelSse2: {                               \
      namespace level = rows_sse2;                        \
      call;                                               \
      return true;                                        \
    }                                                     \
    default:                                              \
      return false;                                       \
  }
#else
#define ZK_RASTER_LEVELS(call) return false;
#endif

bool CopyTexelRows(RowTexels texels, RowPixels pixels, uint8_t* out, ptrdiff_t outPitch,
                   const uint8_t* in, ptrdiff_t inPitch, int count, int rows, const RowTest* test,
                   const uint32_t* modulate) {
  // Must come before the level switch: the readers and writers below would take None for a 1555
  // texel or an Rgb565 pixel.
  if (texels == RowTexels::None || pixels == RowPixels::None) return false;
  ZK_RASTER_LEVELS(Rows(out, outPitch, Bytes(pixels), in, inPitch, Bytes(texels), count, rows,
                        [&](uint8_t* o, const uint8_t* t, int n) {
                          return level::CopyBlocks(texels, pixels, o, t, n, test, modulate);
                        }))
}

bool OverTexelRows(RowTexels texels, RowPixels pixels, uint8_t* out, ptrdiff_t outPitch,
                   const uint8_t* in, ptrdiff_t inPitch, int count, int rows,
                   const uint32_t* modulate) {
  // Argb1555 is refused although it carries an alpha bit, so a caller must be ready to draw that
  // blend another way.
  const bool known = (texels == RowTexels::Argb8888 || texels == RowTexels::Argb4444) &&
                     pixels != RowPixels::None;
  if (!known) return false;
  ZK_RASTER_LEVELS(Rows(out, outPitch, Bytes(pixels), in, inPitch, Bytes(texels), count, rows,
                        [&](uint8_t* o, const uint8_t* t, int n) {
                          return level::OverBlocks(texels, pixels, o, t, n, modulate);
                        }))
}

bool KeepRows(uint8_t* out, ptrdiff_t outPitch, const uint8_t* in, ptrdiff_t inPitch, int count,
              int rows, uint32_t keep, uint32_t fill) {
  // Both sides are four bytes whatever their layout. With keep 0x00FFFFFF and fill 0xFF000000, the
  // word 0x12345678 is stored as 0xFF345678.
  ZK_RASTER_LEVELS(Rows(out, outPitch, 4, in, inPitch, 4, count, rows,
                        [&](uint8_t* o, const uint8_t* t, int n) {
                          return level::KeepBlocks(o, t, n, keep, fill);
                        }))
}

bool OverColorRows(RowPixels pixels, uint8_t* out, ptrdiff_t outPitch, int count, int rows,
                   uint32_t argb) {
  if (pixels == RowPixels::None) return false;
  // There is no texture: the null pointer makes Row skip its texel copy, and the lambda ignores
  // the argument.
  ZK_RASTER_LEVELS(Rows(out, outPitch, Bytes(pixels), nullptr, 0, 0, count, rows,
                        [&](uint8_t* o, const uint8_t*, int n) {
                          return level::OverColorBlocks(pixels, o, n, argb);
                        }))
}

}  // namespace hostraster
