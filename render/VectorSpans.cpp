#include "render/VectorSpans.h"

#include <cstring>

#include "render/StretchStep.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZK_SPANS_X86 1
#endif

namespace {

// Widest stretched row done through the column table (kept on the stack).
constexpr int StretchTableColumns = 4096;
// Texels of a triangle span gathered at a time.
constexpr int TriangleGatherPixels = 256;

void GatherRowScalar32(uint8_t* d, const uint8_t* s, const int32_t* offsets, int w) {
  for (int x = 0; x < w; ++x) std::memcpy(d + x * 4, s + offsets[x], 4);
}
void GatherRowScalar16(uint8_t* d, const uint8_t* s, const int32_t* offsets, int w) {
  for (int x = 0; x < w; ++x) std::memcpy(d + x * 2, s + offsets[x], 2);
}

#if ZK_SPANS_X86
// Eight 32-bit pixels per gather; each lane reads exactly its own pixel.
__attribute__((target("avx2"))) void GatherRowAvx2(uint8_t* d, const uint8_t* s,
                                                  const int32_t* offsets, int w) {
  int x = 0;
  for (; x + 8 <= w; x += 8) {
    __m256i idx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + x));
    __m256i v = _mm256_i32gather_epi32(reinterpret_cast<const int*>(s), idx, 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x * 4), v);
  }
  GatherRowScalar32(d + x * 4, s, offsets + x, w - x);
}
#endif

// A vector row at the destination's width: XRGB8888 or RGB565.
bool VectorBlitAtWidth(VectorOp op, const VectorFrame& f, bool wide) {
  return wide ? VectorBlit32(op, f) : VectorBlit16(op, f);
}

// The vector row of a per-pixel blit row for a source without alpha, or -1.
int BlitRowOp(KernelRow row, bool wide) {
  switch (row) {
    case KernelRow::N1:
      return static_cast<int>(VectorOp::Copy);
    case KernelRow::N2:
      return static_cast<int>(VectorOp::Bright);
    case KernelRow::A1:
      return wide ? static_cast<int>(VectorOp::Blend) : -1;  // 16-bit A1 has weights only
    case KernelRow::A2:
      return static_cast<int>(VectorOp::Half);
    case KernelRow::A3:
      return static_cast<int>(VectorOp::Cube);
    case KernelRow::A4:
      return static_cast<int>(VectorOp::Signed);
    case KernelRow::D1:
      return static_cast<int>(VectorOp::Add);
    case KernelRow::D2:
      return static_cast<int>(VectorOp::AddFull);
    case KernelRow::D3:
      return static_cast<int>(VectorOp::AddSat);
    case KernelRow::S1:
      return static_cast<int>(VectorOp::Subtract);
    case KernelRow::S2:
      return static_cast<int>(VectorOp::SubFull);
    case KernelRow::S3:
      return static_cast<int>(VectorOp::SubSat);
    case KernelRow::M1:
      return static_cast<int>(VectorOp::Multiply);
    default:
      return -1;
  }
}

// The vector row for a draw's rows, or -1: shared by the blits. For an alpha
// source only BlendNone with a white brightness (N3 weighted by alpha, its
// opaque pixels the whole-pixel copy).
int FrameOp(KernelRow row, KernelRow opaqueRow, bool wide, bool alphaSource, PixelSkip skip,
            const KernelContext& kernel) {
  int op;
  if (alphaSource) {
    if (row != KernelRow::N3 || !kernel.BrightWhite) return -1;
    if (skip == PixelSkip::Alpha) {
      if (opaqueRow != KernelRow::N1) return -1;
      op = static_cast<int>(VectorOp::AlphaOver);
    } else if (skip == PixelSkip::None) {
      op = static_cast<int>(VectorOp::AlphaWeight);
    } else {
      return -1;
    }
  } else {
    if (skip == PixelSkip::Alpha) return -1;
    op = BlitRowOp(row, wide);
  }
  if (op < 0 || !VectorOpExists(static_cast<VectorOp>(op), wide)) return -1;
  return op;
}

// The columns of a row: from `even` on, every second source pixel (a
// shrink by two), the others through the table.
void GatherRow(uint8_t* d, const uint8_t* s, const int32_t* offsets, int w, int bytes, int level,
               int even) {
  if (even < w) {
    GatherRow(d, s, offsets, even, bytes, level, w);
    VectorGatherEvery2(d + even * bytes, s + offsets[even], w - even, bytes);
    return;
  }
#if ZK_SPANS_X86
  if (bytes == 4 && level >= VectorLevelAvx2) {
    GatherRowAvx2(d, s, offsets, w);
    return;
  }
#endif
  (void)level;
  if (bytes == 4) {
    GatherRowScalar32(d, s, offsets, w);
  } else {
    GatherRowScalar16(d, s, offsets, w);
  }
}

}  // namespace

bool VectorStretchFrame(const StretchFrame& f, KernelRow row, KernelRow opaqueRow, bool wide,
                        bool alphaSource, PixelSkip skip, const KernelContext& kernel,
                        int sourceBytes, const uint8_t* sourceImage, size_t sourceImageBytes,
                        const uint8_t* destImage, size_t destImageBytes) {
  const int level = ActiveVectorLevel();
  if (level == VectorLevelScalar || f.Graph != nullptr || f.W > StretchTableColumns ||
      f.W <= 0 || f.H <= 0) {
    return false;
  }
  // The 16-bit full-strength subtract steps one pixel at a time here (its
  // single form); the vector row works in pairs.
  if (!wide && row == KernelRow::S2) return false;
  const int op = FrameOp(row, opaqueRow, wide, alphaSource, skip, kernel);
  if (op < 0) return false;
  if (!VectorRangesApart(sourceImage, sourceImageBytes, destImage, destImageBytes)) return false;

  const bool fast =
      !alphaSource && (row == KernelRow::N1 || row == KernelRow::S2 || row == KernelRow::S3);
  auto advance = [fast](int32_t* acc, uint32_t step) {
    return fast ? AdvanceStretchAxis<true>(acc, step) : AdvanceStretchAxis<false>(acc, step);
  };
  // The column stepping, once for every row.
  int32_t offsets[StretchTableColumns];
  int32_t acc = f.AccX;
  ptrdiff_t offset = 0;
  offsets[0] = 0;
  for (int x = 1; x < f.W; ++x) {
    offset += advance(&acc, f.StepX) * f.SourceColumnStep;
    offsets[x] = static_cast<int32_t>(offset);
  }
  // Where the columns settle into steps of exactly two source pixels.
  int even = f.W - 1;
  while (even > 0 && offsets[even] - offsets[even - 1] == 2 * sourceBytes) --even;
  if (f.W - even < 16) even = f.W;
  const bool keyed = skip == PixelSkip::Key;
  const bool plainCopy = static_cast<VectorOp>(op) == VectorOp::Copy && !keyed;
  const int destBytes = wide ? 4 : 2;
  const size_t rowBytes = static_cast<size_t>(f.W) * static_cast<size_t>(destBytes);
  alignas(32) uint8_t gathered[StretchTableColumns * 4];
  uint8_t* drow = f.Dest;
  const uint8_t* srow = f.Source;
  int32_t accY = f.AccY;
  bool sameRow = false;
  for (int y = 0;;) {
    if (plainCopy) {
      if (sameRow) {
        // The same source row as the row above: the same pixels.
        std::memcpy(drow, drow - f.DestPitch, rowBytes);
      } else {
        GatherRow(drow, srow, offsets, f.W, destBytes, level, even);
      }
    } else {
      GatherRow(gathered, srow, offsets, f.W, sourceBytes, level, even);
      VectorFrame vf{drow, 0, gathered, 0, f.W, 1, keyed, f.Key, &kernel};
      VectorBlitAtWidth(static_cast<VectorOp>(op), vf, wide);
    }
    if (++y == f.H) break;
    drow += f.DestPitch;
    const int32_t moves = advance(&accY, f.StepY);
    srow += moves * f.SourceRowStep;
    sameRow = moves == 0;
  }
  return true;
}

bool VectorTriangleSpans(const TriangleScan& scan, const TriangleImages& images, VectorOp op,
                         bool keyed, uint32_t key, const KernelContext& kernel, bool wide) {
  if (ActiveVectorLevel() == VectorLevelScalar || !VectorOpExists(op, wide)) return false;
  const ptrdiff_t clipRows = images.Clip.bottom - images.Clip.top;
  if (clipRows <= 0 || images.DestPitch <= 0 || images.SourcePitch <= 0) return false;
  const uint8_t* destStart = images.DestPixels + images.Clip.top * images.DestPitch;
  const size_t sourceRows = images.SourceHeightFixed >> TriangleFixedBits;
  if (!VectorRangesApart(destStart, static_cast<size_t>(clipRows * images.DestPitch),
                         images.SourcePixels, sourceRows * static_cast<size_t>(images.SourcePitch))) {
    return false;
  }
  if (scan.DuDx != TriangleFixedOne || scan.DvDx != 0) {
    // Any other mapping: the inside texels of each span gathered into a
    // row of their own, then drawn by the vector row. A copy gains nothing
    // from that over the texel-by-texel walk.
    if (op == VectorOp::Copy) return false;
    const int level = ActiveVectorLevel();
    WalkTriangleRows(scan, [&](int32_t row, int32_t xl, int32_t xr) {
      TriangleSpan span;
      if (!ClipTriangleSpan(scan, images.Clip, row, xl, xr, &span)) return;
      uint8_t* dest = images.DestPixels + static_cast<ptrdiff_t>(span.X) * images.DestBytes +
                      static_cast<ptrdiff_t>(row) * images.DestPitch;
      // Locals, so the stores into the offsets cannot be taken to change them.
      const uint32_t du = scan.DuDx, dv = scan.DvDx;
      const uint32_t widthFixed = images.SourceWidthFixed, heightFixed = images.SourceHeightFixed;
      const int32_t sourceBytes = images.SourceBytes;
      const int32_t sourcePitch = static_cast<int32_t>(images.SourcePitch);
      const int32_t count = span.Count;
      uint32_t u = span.U, v = span.V;
      int32_t offsets[TriangleGatherPixels];
      alignas(32) uint8_t gathered[TriangleGatherPixels * 4];
      int32_t i = 0;
      while (i < count) {
        int n = 0;
        const int limit = count - i < TriangleGatherPixels ? count - i : TriangleGatherPixels;
        while (n < limit && u < widthFixed && v < heightFixed) {
          offsets[n++] = static_cast<int32_t>(u >> TriangleFixedBits) * sourceBytes +
                         static_cast<int32_t>(v >> TriangleFixedBits) * sourcePitch;
          u += du;
          v += dv;
        }
        if (n == 0) {  // outside: left as it is
          u += du;
          v += dv;
          ++i;
          dest += images.DestBytes;
          continue;
        }
        GatherRow(gathered, images.SourcePixels, offsets, n, images.SourceBytes, level, n);
        VectorFrame f{dest, 0, gathered, 0, n, 1, keyed, key, &kernel};
        VectorBlitAtWidth(op, f, wide);
        i += n;
        dest += static_cast<ptrdiff_t>(n) * images.DestBytes;
      }
    });
    return true;
  }
  const uint32_t step = TriangleFixedOne;
  WalkTriangleRows(scan, [&](int32_t row, int32_t xl, int32_t xr) {
    TriangleSpan span;
    if (!ClipTriangleSpan(scan, images.Clip, row, xl, xr, &span)) return;
    const uint32_t v = span.V;
    if (v >= images.SourceHeightFixed) return;  // V is the same all along the span
    uint8_t* dest = images.DestPixels + static_cast<ptrdiff_t>(span.X) * images.DestBytes +
                    static_cast<ptrdiff_t>(row) * images.DestPitch;
    const uint8_t* sourceRow =
        images.SourcePixels + static_cast<ptrdiff_t>(v >> TriangleFixedBits) * images.SourcePitch;
    uint32_t u = span.U;
    int32_t i = 0;
    while (i < span.Count) {
      if (u >= images.SourceWidthFixed) {  // outside, one pixel at a time
        u += step;
        ++i;
        dest += images.DestBytes;
        continue;
      }
      // Inside until U reaches the width: one texel per pixel, side by side.
      const uint32_t inside = (images.SourceWidthFixed - u + step - 1) / step;
      const int32_t n = static_cast<int32_t>(
          inside < static_cast<uint32_t>(span.Count - i) ? inside : static_cast<uint32_t>(span.Count - i));
      VectorFrame f{dest, 0,
                    sourceRow + static_cast<ptrdiff_t>(u >> TriangleFixedBits) * images.SourceBytes,
                    0, n, 1, keyed, key, &kernel};
      VectorBlitAtWidth(op, f, wide);
      u += static_cast<uint32_t>(n) * step;
      i += n;
      dest += static_cast<ptrdiff_t>(n) * images.DestBytes;
    }
  });
  return true;
}

bool VectorFlatTriangleSpans(const TriangleScan& scan, const TriangleImages& images, VectorOp op,
                             uint32_t colour, const KernelContext& kernel, bool wide) {
  if (ActiveVectorLevel() == VectorLevelScalar) return false;
  WalkTriangleRows(scan, [&](int32_t row, int32_t xl, int32_t xr) {
    TriangleSpan span;
    if (!ClipTriangleSpan(scan, images.Clip, row, xl, xr, &span)) return;
    uint8_t* dest = images.DestPixels + static_cast<ptrdiff_t>(span.X) * images.DestBytes +
                    static_cast<ptrdiff_t>(row) * images.DestPitch;
    if (wide) {
      VectorFill32(op, dest, 0, span.Count, 1, colour, kernel);
    } else {
      VectorFill16(op, dest, 0, span.Count, 1, colour, kernel);
    }
  });
  return true;
}

bool VectorBlitFrame(const BlitFrame& frame, KernelRow row, KernelRow opaqueRow, bool wide,
                     bool alphaSource, PixelSkip skip, const KernelContext& kernel,
                     const uint8_t* sourceImage, size_t sourceImageBytes, const uint8_t* destImage,
                     size_t destImageBytes) {
  if (ActiveVectorLevel() == VectorLevelScalar || frame.Graph != nullptr) return false;
  const int op = FrameOp(row, opaqueRow, wide, alphaSource, skip, kernel);
  if (op < 0) return false;
  if (!VectorRangesApart(sourceImage, sourceImageBytes, destImage, destImageBytes)) return false;
  VectorFrame f{frame.Dest, frame.DestPitch, frame.Source, frame.SourcePitch, frame.W, frame.H,
                skip == PixelSkip::Key, frame.Key, &kernel};
  return VectorBlitAtWidth(static_cast<VectorOp>(op), f, wide);
}

bool VectorBlitRunTable(const BlitFrame& frame, const uint8_t* codes, KernelRow row,
                        KernelRow opaqueRow, bool wide, bool alphaSource,
                        const KernelContext& kernel, int sourceBytes, const uint8_t* sourceImage,
                        size_t sourceImageBytes, const uint8_t* destImage, size_t destImageBytes) {
  if (ActiveVectorLevel() == VectorLevelScalar || frame.Graph != nullptr) return false;
  int op, opaqueOp;
  if (alphaSource) {
    // Translucent runs weighted by alpha, opaque runs the whole-pixel copy.
    // (16-bit alpha pixels are 4 bytes: their copy has no vector row.)
    if (!wide || row != KernelRow::N3 || opaqueRow != KernelRow::N1 || !kernel.BrightWhite) {
      return false;
    }
    op = static_cast<int>(VectorOp::AlphaWeight);
    opaqueOp = static_cast<int>(VectorOp::Copy);
  } else {
    op = opaqueOp = BlitRowOp(row, wide);
  }
  if (op < 0 || !VectorOpExists(static_cast<VectorOp>(op), wide)) return false;
  if (!VectorRangesApart(sourceImage, sourceImageBytes, destImage, destImageBytes)) return false;
  const int destBytes = wide ? 4 : 2;
  for (int y = 0; y < frame.H; ++y) {
    uint8_t* d = frame.Dest + y * frame.DestPitch;
    const uint8_t* s = frame.Source + y * frame.SourcePitch;
    int x = 0;
    for (;;) {
      const uint8_t code = *codes++;
      const int kind = code >> 6;
      if (kind == 3) break;
      int n = (code & 0x3F) + 1;
      if (n > frame.W - x) n = frame.W - x;
      if (kind != 0 && n > 0) {
        const VectorOp runOp = static_cast<VectorOp>(alphaSource && kind == 1 ? opaqueOp : op);
        VectorFrame f{d + x * destBytes, 0, s + x * sourceBytes, 0, n, 1, false, 0, &kernel};
        VectorBlitAtWidth(runOp, f, wide);
      }
      x += n;
    }
  }
  return true;
}
