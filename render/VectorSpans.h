// Faster walks for two geometry routines, built on the vector rows: the
// stretched blit's plain-copy fast loop and the textured triangle spans
// whose texels lie side by side in one source row. Each gives exactly the
// pixels of the scalar walk it stands in for, and returns false (nothing
// drawn) at the scalar level or where it does not apply.
#pragma once

#include <cstdint>

#include "render/BlitRowChoice.h"
#include "render/BlitWalks.h"
#include "render/TriangleScan.h"
#include "render/VectorRows.h"

// The 1:1 blit's per-pixel walk without a blend-factor graph, for a direct
// source: `row` (and `opaqueRow` for an alpha source) as chosen for the
// call, `skip` the walk's transparency test, `sourceBytes`/`destBytes` the
// pixel sizes. `sourceImage`/`destImage` span the two images' memory: an
// overlapping draw stays scalar. True when the whole frame was drawn.
bool VectorBlitFrame(const BlitFrame& frame, KernelRow row, KernelRow opaqueRow, bool wide,
                     bool alphaSource, PixelSkip skip, const KernelContext& kernel,
                     const uint8_t* sourceImage, size_t sourceImageBytes, const uint8_t* destImage,
                     size_t destImageBytes);

// The 1:1 blit's run-table walk without a graph: transparent runs stepped
// over, the other runs through the vector row (an alpha source: XRGB8888,
// BlendNone with a white brightness only, its opaque runs copied). Arguments
// as VectorBlitFrame. True when the whole frame was drawn.
bool VectorBlitRunTable(const BlitFrame& frame, const uint8_t* codes, KernelRow row,
                        KernelRow opaqueRow, bool wide, bool alphaSource,
                        const KernelContext& kernel, const uint8_t* sourceImage,
                        size_t sourceImageBytes, const uint8_t* destImage, size_t destImageBytes);

// The stretched blit's walk without a blend-factor graph, for a direct
// source: the source column of each destination column is worked out once
// per call (with the fast loops' stepping for N1, S2 and S3 of a source
// without alpha), each row's source pixels are gathered and then drawn by
// the vector row; a plain copy whose next row takes the same source row
// copies the row just drawn. Arguments as VectorBlitFrame. True when the
// whole frame was drawn.
bool VectorStretchFrame(const StretchFrame& frame, KernelRow row, KernelRow opaqueRow, bool wide,
                        bool alphaSource, PixelSkip skip, const KernelContext& kernel,
                        int sourceBytes, const uint8_t* sourceImage, size_t sourceImageBytes,
                        const uint8_t* destImage, size_t destImageBytes);

// Every span of a textured triangle with a direct source of the
// destination's pixel size (or a 16-bit alpha source) and no graph: each
// run of texels inside the source goes through the vector row `op` (Keyed:
// the key is skipped), read in place where the texel advances by exactly
// one source pixel per destination pixel (dU/dx one texel, dV/dx 0), else
// gathered first (not for Copy: the texel-by-texel walk is as fast). Pixels
// whose texel lies outside stay as they are. False at the scalar level, for
// a row without a vector form, for a gathered Copy, or when the source and
// the destination share memory.
bool VectorTriangleSpans(const TriangleScan& scan, const TriangleImages& images, VectorOp op,
                         bool keyed, uint32_t key, const KernelContext& kernel, bool wide);

// Both triangles of a four-corner draw in one pass, where both give every
// pixel the same texel and `op` is Copy or Bright (keyed or not): each
// row's pixels of the two triangles, joined, drawn once. A translation
// draws its rows in place (a rectangle cut along its diagonal as one
// frame, rows that follow on in memory as one span); an unrotated scaled
// mapping goes through the column table. The pixels of the two triangles
// drawn one after the other by VectorTriangleSpans. False, with nothing
// drawn, at the scalar level, for other mappings or rows, for a row whose
// two pieces leave a gap, or when the images share memory.
bool VectorQuadSpans(const TriangleScan& first, const TriangleScan& second,
                     const TriangleImages& images, VectorOp op, bool keyed, uint32_t key,
                     const KernelContext& kernel, bool wide);

// Every span of a flat-colour triangle through the vector fill row `op`
// (VectorFill32/16) with the prepared colour. False at the scalar level.
bool VectorFlatTriangleSpans(const TriangleScan& scan, const TriangleImages& images, VectorOp op,
                             uint32_t colour, const KernelContext& kernel, bool wide);

// The vector row of a textured triangle's span loop with a direct source and
// no graph, as an int of VectorOp, or -1 where there is none. `mode` is the
// blend mode after the parameter rules (0 none .. 4 multiply).
constexpr int TriangleSpanVectorOp(int mode, bool white, bool alpha, bool trans, bool wide) {
  switch (mode) {
    case 0:
      if (alpha) {
        if (!white) return -1;
        return static_cast<int>(trans ? VectorOp::AlphaOver : VectorOp::AlphaWeight);
      }
      return static_cast<int>(white ? VectorOp::Copy : VectorOp::Bright);
    case 1:  // A1 on 32-bit images, the signed-table row A4 on 16-bit ones
      if (alpha) return -1;
      return static_cast<int>(wide ? VectorOp::Blend : VectorOp::Signed);
    case 2:
      return alpha ? -1 : static_cast<int>(VectorOp::Add);
    case 3:
      return alpha ? -1 : static_cast<int>(VectorOp::Subtract);
    case 4:
      return alpha ? -1 : static_cast<int>(VectorOp::Multiply);
    default:
      return -1;
  }
}

// The vector fill row (VectorFill32/16) of a fill or line's flat row, as an
// int of VectorOp, or -1 where there is none.
inline int FlatRowVectorOp(KernelRow row, bool wide) {
  switch (row) {
    case KernelRow::N1:
      return static_cast<int>(VectorOp::Copy);
    case KernelRow::A1:
      return wide ? static_cast<int>(VectorOp::Blend) : -1;
    case KernelRow::A4:
      return wide ? -1 : static_cast<int>(VectorOp::Signed);
    case KernelRow::D1:
      return static_cast<int>(VectorOp::Add);
    case KernelRow::S1:
      return static_cast<int>(VectorOp::Subtract);
    case KernelRow::M1:
      return static_cast<int>(VectorOp::Multiply);
    default:
      return -1;
  }
}
