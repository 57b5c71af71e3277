/*
 * Compiles one body of row-drawing code twice, for SSE2 and for AVX2, and picks between the two on
 * each call. Each namespace defines a register wrapper V and then includes VectorRowsImpl.h, so
 * the same templates become 16-byte or 32-byte code. The public functions settle empty rectangles
 * where they take one, then hand their arguments to the namespace chosen by ActiveVectorLevel. A
 * false result means nothing was drawn and the caller has to run its scalar loop. The only mutable
 * state is the forced test level.
 */
#include "render/VectorRows.h"

#include <cstring>

#include "render/BlendKernels16.h"
#include "render/BlendKernels32.h"
#include "render/BlendTables.h"
#include "render/PixelAccess.h"

#if defined(__x86_64__) || defined(__i386__)
// Left undefined on other processors, where #if reads it as 0 and both vector namespaces drop out.
#define ZK_VECTOR_X86 1
#include <immintrin.h>
#endif

namespace {

// A negative value means no override. It is read on each dispatch, so a change takes effect from
// the next call.
int forcedLevel = -1;

}  // namespace

#if ZK_VECTOR_X86

namespace vector_sse2 {

// The shared row code reaches registers through these names alone, so an operation added here
// needs a twin with the same lane order in the AVX2 V.
struct V {
  using R = __m128i;
  static constexpr int Bytes = 16;
  // MoveMask yields one bit per byte, so 16 matching bytes give 0xFFFF; a 16-bit pixel accounts
  // for two bits and a 32-bit pixel for four.
  static constexpr uint32_t AllMask = 0xFFFFu;
  static R Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void Store(uint8_t* p, R v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  // A store past the caches, to a register-aligned p; Fence orders them.
  static void Stream(uint8_t* p, R v) { _mm_stream_si128(reinterpret_cast<__m128i*>(p), v); }
  // Streamed stores are weakly ordered, so a streaming copy or fill ends with this before it
  // returns.
  static void Fence() { _mm_sfence(); }
  static R Zero() { return _mm_setzero_si128(); }
  static R Set32(uint32_t v) { return _mm_set1_epi32(static_cast<int>(v)); }
  static R Set16(uint32_t v) { return _mm_set1_epi16(static_cast<short>(v)); }
  // The intrinsic takes its highest lane first, hence the reversed list: a lands in lane 0. With
  // (B, G, R, 0) the factors line up with the bytes of a pixel widened by UnpackLo8.
  static R Set16x4(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    return _mm_set_epi16(static_cast<short>(d), static_cast<short>(c), static_cast<short>(b),
                         static_cast<short>(a), static_cast<short>(d), static_cast<short>(c),
                         static_cast<short>(b), static_cast<short>(a));
  }
  static R And(R a, R b) { return _mm_and_si128(a, b); }
  static R Or(R a, R b) { return _mm_or_si128(a, b); }
  static R Xor(R a, R b) { return _mm_xor_si128(a, b); }
  static R AndNot(R a, R b) { return _mm_andnot_si128(a, b); }  // ~a & b
  static R Add32(R a, R b) { return _mm_add_epi32(a, b); }
  static R Sub32(R a, R b) { return _mm_sub_epi32(a, b); }
  static R Add16(R a, R b) { return _mm_add_epi16(a, b); }
  static R Sub16(R a, R b) { return _mm_sub_epi16(a, b); }
  static R Mullo16(R a, R b) { return _mm_mullo_epi16(a, b); }
  static R Mulhi16u(R a, R b) { return _mm_mulhi_epu16(a, b); }
  template <int N> static R Srli32(R a) { return _mm_srli_epi32(a, N); }
  template <int N> static R Slli32(R a) { return _mm_slli_epi32(a, N); }
  template <int N> static R Srai32(R a) { return _mm_srai_epi32(a, N); }
  template <int N> static R Srli16(R a) { return _mm_srli_epi16(a, N); }
  template <int N> static R Srai16(R a) { return _mm_srai_epi16(a, N); }
  template <int N> static R Slli16(R a) { return _mm_slli_epi16(a, N); }
  static R UnpackLo8(R a) { return _mm_unpacklo_epi8(a, _mm_setzero_si128()); }
  static R UnpackHi8(R a) { return _mm_unpackhi_epi8(a, _mm_setzero_si128()); }
  // Saturates to 0..255. The row code packs lanes already shifted right by 8, so nothing is
  // clamped.
  static R PackU16(R a, R b) { return _mm_packus_epi16(a, b); }
  // Saturates as signed, so 16-bit pixels must be sign-extended first: 0xF800 held as 63488 would
  // clamp to 0x7FFF, but held as -2048 it packs back to 0xF800.
  static R PackS32(R a, R b) { return _mm_packs_epi32(a, b); }  // in order
  static R CmpEq32(R a, R b) { return _mm_cmpeq_epi32(a, b); }
  static R CmpEq16(R a, R b) { return _mm_cmpeq_epi16(a, b); }
  static uint32_t MoveMask(R a) { return static_cast<uint32_t>(_mm_movemask_epi8(a)); }
  static R AddsU8(R a, R b) { return _mm_adds_epu8(a, b); }
  static R SubsU8(R a, R b) { return _mm_subs_epu8(a, b); }
  // Gives zero exactly where a <= b, which PackedSub16 uses as its test for no borrow.
  static R SubsU16(R a, R b) { return _mm_subs_epu16(a, b); }
  static R Select(R m, R a, R b) { return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b)); }
  // Selector 0xFF copies word 3 over its group of four. After UnpackLo8 or UnpackHi8 that word is
  // the pixel's alpha, so each channel lane gets its own pixel's weight.
  static R BroadcastAlpha16(R a) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(a, 0xFF), 0xFF); }
  // Pixels 0, 2, 4, ... of the 2 x Bytes at p (32-bit and 16-bit pixels).
  static R Even32(const uint8_t* p) {
    // The float shuffle is used because it can take lanes from two registers; the casts merely
    // relabel bits and no float arithmetic touches the pixels.
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(Load(p)), _mm_castsi128_ps(Load(p + 16)),
                                           _MM_SHUFFLE(2, 0, 2, 0)));
  }
  static R Even16(const uint8_t* p) {
    // The left shift drops the odd pixel in each 32-bit lane, and the arithmetic right shift
    // sign-extends the even one so that the signed pack keeps its bits.
    return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(Load(p), 16), 16),
                           _mm_srai_epi32(_mm_slli_epi32(Load(p + 16), 16), 16));
  }
  static R Widen16To32(const uint8_t* p) {  // four 16-bit values
    return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                              _mm_setzero_si128());
  }
  // Each of the Bytes / 2 bytes of pixels at p twice (32-bit and 16-bit).
  static R Twice32(const uint8_t* p) {
    // Loads 8 bytes, not 16, so nothing past the two source pixels is read. Interleaving the value
    // with itself turns a, b into a, a, b, b.
    const R v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_unpacklo_epi32(v, v);
  }
  static R Twice16(const uint8_t* p) {
    const R v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_unpacklo_epi16(v, v);
  }
};

#include "render/VectorRowsImpl.h"

}  // namespace vector_sse2

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace vector_avx2 {

// Has to stay inside the avx2 target region, as do the templates included after it; code outside
// the region may run on processors without AVX2.
struct V {
  using R = __m256i;
  static constexpr int Bytes = 32;
  static constexpr uint32_t AllMask = 0xFFFFFFFFu;
  static R Load(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  static void Store(uint8_t* p, R v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  // The address must be a multiple of 32 here, against 16 for SSE2; callers align by V::Bytes.
  static void Stream(uint8_t* p, R v) { _mm256_stream_si256(reinterpret_cast<__m256i*>(p), v); }
  static void Fence() { _mm_sfence(); }
  static R Zero() { return _mm256_setzero_si256(); }
  static R Set32(uint32_t v) { return _mm256_set1_epi32(static_cast<int>(v)); }
  static R Set16(uint32_t v) { return _mm256_set1_epi16(static_cast<short>(v)); }
  static R Set16x4(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    const short sa = static_cast<short>(a), sb = static_cast<short>(b), sc = static_cast<short>(c),
                sd = static_cast<short>(d);
    return _mm256_set_epi16(sd, sc, sb, sa, sd, sc, sb, sa, sd, sc, sb, sa, sd, sc, sb, sa);
  }
  static R And(R a, R b) { return _mm256_and_si256(a, b); }
  static R Or(R a, R b) { return _mm256_or_si256(a, b); }
  static R Xor(R a, R b) { return _mm256_xor_si256(a, b); }
  static R AndNot(R a, R b) { return _mm256_andnot_si256(a, b); }
  static R Add32(R a, R b) { return _mm256_add_epi32(a, b); }
  static R Sub32(R a, R b) { return _mm256_sub_epi32(a, b); }
  static R Add16(R a, R b) { return _mm256_add_epi16(a, b); }
  static R Sub16(R a, R b) { return _mm256_sub_epi16(a, b); }
  static R Mullo16(R a, R b) { return _mm256_mullo_epi16(a, b); }
  static R Mulhi16u(R a, R b) { return _mm256_mulhi_epu16(a, b); }
  template <int N> static R Srli32(R a) { return _mm256_srli_epi32(a, N); }
  template <int N> static R Slli32(R a) { return _mm256_slli_epi32(a, N); }
  template <int N> static R Srai32(R a) { return _mm256_srai_epi32(a, N); }
  template <int N> static R Srli16(R a) { return _mm256_srli_epi16(a, N); }
  template <int N> static R Srai16(R a) { return _mm256_srai_epi16(a, N); }
  template <int N> static R Slli16(R a) { return _mm256_slli_epi16(a, N); }
  // Unpack and pack work within 128-bit halves; used in pairs they keep order.
  static R UnpackLo8(R a) { return _mm256_unpacklo_epi8(a, _mm256_setzero_si256()); }
  // For 32-bit pixels the low unpack yields pixels 0, 1, 4, 5 and the high one 2, 3, 6, 7; PackU16
  // of the two restores 0 to 7.
  static R UnpackHi8(R a) { return _mm256_unpackhi_epi8(a, _mm256_setzero_si256()); }
  static R PackU16(R a, R b) { return _mm256_packus_epi16(a, b); }
  // All of a, then all of b: the halves' pack put back in order.
  static R PackS32(R a, R b) { return _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8); }
  static R CmpEq32(R a, R b) { return _mm256_cmpeq_epi32(a, b); }
  static R CmpEq16(R a, R b) { return _mm256_cmpeq_epi16(a, b); }
  static uint32_t MoveMask(R a) { return static_cast<uint32_t>(_mm256_movemask_epi8(a)); }
  static R AddsU8(R a, R b) { return _mm256_adds_epu8(a, b); }
  static R SubsU8(R a, R b) { return _mm256_subs_epu8(a, b); }
  static R SubsU16(R a, R b) { return _mm256_subs_epu16(a, b); }
  // The blend looks at the top bit of each byte, while the SSE2 form uses every bit. They agree
  // because the masks are compare results, with each lane all ones or all zeros.
  static R Select(R m, R a, R b) { return _mm256_blendv_epi8(b, a, m); }
  static R BroadcastAlpha16(R a) {
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(a, 0xFF), 0xFF);
  }
  static R Even32(const uint8_t* p) {
    // The shuffle works per 128-bit half and leaves pixels 0 2 8 10 4 6 12 14. Permutation 0xD8
    // swaps the middle two quarters, giving 0 2 4 6 8 10 12 14.
    __m256 v = _mm256_shuffle_ps(_mm256_castsi256_ps(Load(p)), _mm256_castsi256_ps(Load(p + 32)),
                                 _MM_SHUFFLE(2, 0, 2, 0));
    return _mm256_permute4x64_epi64(_mm256_castps_si256(v), 0xD8);
  }
  static R Even16(const uint8_t* p) {
    return PackS32(_mm256_srai_epi32(_mm256_slli_epi32(Load(p), 16), 16),
                   _mm256_srai_epi32(_mm256_slli_epi32(Load(p + 32), 16), 16));
  }
  static R Widen16To32(const uint8_t* p) {  // eight 16-bit values
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  static R Twice32(const uint8_t* p) {
    // Widening crosses the 128-bit halves in order, which an unpack would not. Each pixel then
    // sits below 32 zero bits, and the shifted OR fills them with its copy.
    const R v = _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    return _mm256_or_si256(v, _mm256_slli_epi64(v, 32));
  }
  static R Twice16(const uint8_t* p) {
    const R v = Widen16To32(p);
    return _mm256_or_si256(v, _mm256_slli_epi32(v, 16));
  }
};

#include "render/VectorRowsImpl.h"

}  // namespace vector_avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif  // ZK_VECTOR_X86

int MachineVectorLevel() {
#if ZK_VECTOR_X86
  // The processor is asked once, on the first call, and the answer is kept.
  static const int level = __builtin_cpu_supports("avx2") ? VectorLevelAvx2 : VectorLevelSse2;
  return level;
#else
  return VectorLevelScalar;
#endif
}

int ActiveVectorLevel() {
  const int machine = MachineVectorLevel();
  // A forced level can only lower the result: forcing 1 on an AVX2 machine gives SSE2, while
  // forcing 2 on an SSE2 machine changes nothing.
  return forcedLevel >= 0 && forcedLevel < machine ? forcedLevel : machine;
}

void ForceVectorLevelForTests(int level) { forcedLevel = level; }

// Runs the call compiled for the active instruction-set level; false (draw
// with the scalar rows) when neither vector level is active.
#if ZK_VECTOR_X86
#define ZK_AT_ACTIVE_LEVEL(...)             \
  switch (ActiveVectorLevel()) {            \
    case VectorLevelAvx2:                   \
      return vector_avx2::__VA_ARGS__;      \
    case VectorLevelSse2:                   \
      return vector_sse2::__VA_ARGS__;      \
    default:                                \
      return false;                         \
  }
#else
// Drops its arguments unexpanded, so the vector namespaces they name need not exist in this build.
#define ZK_AT_ACTIVE_LEVEL(...) return false;
#endif

bool VectorBlit32(VectorOp op, const VectorFrame& frame) {
  // Comes before the dispatch, so an empty rectangle counts as done even at the scalar level and
  // the caller does not fall back.
  if (frame.W <= 0 || frame.H <= 0) return true;  // nothing to draw
  ZK_AT_ACTIVE_LEVEL(Blit32(op, frame))
}

bool VectorBlit16(VectorOp op, const VectorFrame& frame) {
  if (frame.W <= 0 || frame.H <= 0) return true;  // nothing to draw
  ZK_AT_ACTIVE_LEVEL(Blit16(op, frame))
}

bool VectorBlitRuns32(VectorOp op, const VectorFrame& frame, const uint8_t* codes) {
  if (frame.W <= 0 || frame.H <= 0) return true;  // nothing to draw
  // The walk reads codes until each row's end code (top two bits 3), even past the frame's width,
  // so the table must hold an end code for each of the H rows.
  ZK_AT_ACTIVE_LEVEL(BlitRuns<4>(op, frame, codes))
}

bool VectorBlitRuns16(VectorOp op, const VectorFrame& frame, const uint8_t* codes) {
  if (frame.W <= 0 || frame.H <= 0) return true;  // nothing to draw
  ZK_AT_ACTIVE_LEVEL(BlitRuns<2>(op, frame, codes))
}

bool VectorBlitSpans32(VectorOp op, const VectorSpan* spans, int count, bool keyed, uint32_t key,
                       const KernelContext& kernel) {
  // A count of zero draws nothing, yet still returns true if the row has a span form.
  ZK_AT_ACTIVE_LEVEL(BlitSpans<4>(op, spans, count, keyed, key, kernel))
}

bool VectorBlitSpans16(VectorOp op, const VectorSpan* spans, int count, bool keyed, uint32_t key,
                       const KernelContext& kernel) {
  // A key above 0xFFFF matches no 16-bit pixel, so the spans are then drawn as unkeyed.
  ZK_AT_ACTIVE_LEVEL(BlitSpans<2>(op, spans, count, keyed, key, kernel))
}

bool VectorFill32(VectorOp op, uint8_t* dest, ptrdiff_t pitch, int w, int h, uint32_t colour,
                  const KernelContext& kernel) {
  if (w <= 0 || h <= 0) return true;  // nothing to draw
  ZK_AT_ACTIVE_LEVEL(Fill32(op, dest, pitch, w, h, colour, kernel))
}

bool VectorFill16(VectorOp op, uint8_t* dest, ptrdiff_t pitch, int w, int h, uint32_t colour,
                  const KernelContext& kernel) {
  if (w <= 0 || h <= 0) return true;  // nothing to draw
  // The colour is cut to its low 16 bits before use.
  ZK_AT_ACTIVE_LEVEL(Fill16(op, dest, pitch, w, h, colour, kernel))
}

bool VectorGatherEvery2(uint8_t* dest, const uint8_t* src, int n, int bytes) {
  // The row function returns void. The macro expands to "return call, true;", where the comma
  // operator runs the call and then yields true.
  ZK_AT_ACTIVE_LEVEL(GatherEvery2(dest, src, n, bytes), true)
}

bool VectorGatherTwice(uint8_t* dest, const uint8_t* src, int n, int bytes) {
  ZK_AT_ACTIVE_LEVEL(GatherTwice(dest, src, n, bytes), true)
}

bool VectorConvert565To8888(uint8_t* dest, const uint8_t* src, int n) {
  // The low bits of each channel stay 0 instead of being filled: 0xFFFF becomes 0x00F8FCF8.
  ZK_AT_ACTIVE_LEVEL(Convert565To8888(dest, src, n), true)
}

bool VectorConvert8888To565(uint8_t* dest, const uint8_t* src, int n) {
  // Channels are truncated, not rounded, so a pixel widened by VectorConvert565To8888 comes back
  // unchanged.
  ZK_AT_ACTIVE_LEVEL(Convert8888To565(dest, src, n), true)
}

bool VectorKeyToAlpha565To1555(uint8_t* dest, const uint8_t* src, int n, uint32_t key555,
                               uint32_t fill) {
  // The key is compared after green loses its lowest bit: 0x0000 and 0x0020 both cut to 0, so key
  // 0 clears alpha on both.
  ZK_AT_ACTIVE_LEVEL(KeyToAlpha565To1555(dest, src, n, key555, fill), true)
}

bool VectorKeyToAlpha8888(uint8_t* dest, const uint8_t* src, int n, uint32_t key8888) {
  // Byte 3 of source and key is ignored: with key 0x00FF00FF, source 0x12FF00FF becomes
  // 0x00FF00FF.
  ZK_AT_ACTIVE_LEVEL(KeyToAlpha8888(dest, src, n, key8888), true)
}

#undef ZK_AT_ACTIVE_LEVEL
