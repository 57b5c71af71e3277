/*
 * Scales an image into a rectangle with the blend mode, parameter and brightness of DrawState.
 * StretchBlitMEMIMG orders the corners, passes unscaled draws to BlitMEMIMG, clips, and sets up
 * the stepping of both axes. It then chooses the row operations and offers the draw to the vector
 * rows. If they decline, the StretchCall goes down a chain of templates that turns each run-time
 * choice into a template argument, so the walk at the end is compiled for that combination. Both
 * drawing paths finish by marking the destination's pixels as changed.
 */
#include "render/StretchBlit.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "display/DisplaySeams.h"
#include "render/BlitMEMIMG.h"
#include "render/BlitRowChoice.h"
#include "render/BlitRowOps.h"
#include "render/BlitWalks.h"
#include "render/MemImg.h"
#include "render/StretchStep.h"
#include "render/VectorSpans.h"

namespace {

// Everything one draw has decided, filled completely before the templates see it: Frame holds
// positions and steps, the rest selects the loop.
struct StretchCall {
  StretchFrame Frame;
  bool Graph;
  BlitSourceKind Kind;
  PixelSkip Skip;
  KernelRow Row;
  // Chosen as if the source had no alpha; the walks below use it beside Row when the source
  // carries alpha.
  KernelRow OpaqueRow;
  const void* Palette;
};

// Picks the rows that step with the fast rule, which changes the pixels sampled and not just the
// speed. Halving an image from its edge, the general rule takes source pixels 0, 2, 4, while the
// fast rule takes 0, 1, 3.
constexpr bool IsFastRow(KernelRow row) {
  return row == KernelRow::N1 || row == KernelRow::S2 || row == KernelRow::S3;
}

// Last step of the chain: makes the transparency test a template argument. The destination pixel
// type follows from Wide alone.
template <bool Wide, bool Graph, bool Fast, class Src, class Row, class Opaque>
void RunWalk(const StretchCall& c, const Src& src, const Row& row, const Opaque& opaque) {
  using Dst = typename DestPixel<Wide>::Type;
  if (c.Skip == PixelSkip::Key) {
    WalkStretched<Dst, PixelSkip::Key, Graph, Fast>(c.Frame, src, row, opaque);
  } else if (c.Skip == PixelSkip::Alpha) {
    WalkStretched<Dst, PixelSkip::Alpha, Graph, Fast>(c.Frame, src, row, opaque);
  } else {
    WalkStretched<Dst, PixelSkip::None, Graph, Fast>(c.Frame, src, row, opaque);
  }
}

// Resolves the row operation, and for a source with alpha a second one nested inside it, so the
// walk receives both as concrete types. Sources without alpha pass the same row twice.
template <bool Wide, bool Graph, bool AlphaSource, class Src>
void DrawWithSource(const StretchCall& c, const Src& src, const KernelContext& k) {
  WithRowOp<Wide, Graph, AlphaSource>(c.Row, k, [&](const auto& row) {
    if constexpr (AlphaSource) {
      constexpr KernelRow rowKind = std::decay_t<decltype(row)>::Row;
      WithRowOp<Wide, Graph, false, OpaqueRowsBeside(rowKind)>(
          c.OpaqueRow, k,
          [&](const auto& opaque) { RunWalk<Wide, Graph, false>(c, src, row, opaque); });
    } else if constexpr (IsFastRow(std::decay_t<decltype(row)>::Row)) {
      // The plain copy and the full-strength subtract step as fast loops.
      RunWalk<Wide, Graph, true>(c, src, row, row);
    } else {
      RunWalk<Wide, Graph, false>(c, src, row, row);
    }
  });
}

// The callback gets alphaSource as a type with a constant value, which is why it can be read
// through decltype and used as a template argument.
template <bool Wide, bool Graph>
void DrawWithGraph(const StretchCall& c, const KernelContext& k) {
  WithSource<Wide>(c.Kind, c.Palette, [&](auto alphaSource, const auto& src) {
    DrawWithSource<Wide, Graph, decltype(alphaSource)::value>(c, src, k);
  });
}

template <bool Wide>
void DrawStretch(const StretchCall& c, const KernelContext& k) {
  if (c.Graph) {
    DrawWithGraph<Wide, true>(c, k);
  } else {
    DrawWithGraph<Wide, false>(c, k);
  }
}

}  // namespace

int StretchBlitMEMIMG(MEMIMG* dest, const MEMIMG* source, const RECT* rect, int transparentFlag,
                      const MEMIMG* blendGraph) {
  // Corners 110 and 10 become left 10 and right 110 with mirrorX set, so a mirrored draw covers
  // the same 100 columns as an unmirrored one.
  const bool mirrorX = rect->right < rect->left;
  const bool mirrorY = rect->bottom < rect->top;
  const int32_t left = mirrorX ? rect->right : rect->left;
  const int32_t right = mirrorX ? rect->left : rect->right;
  const int32_t top = mirrorY ? rect->bottom : rect->top;
  const int32_t bottom = mirrorY ? rect->top : rect->bottom;
  // In 64 bits: corners far apart would overflow an int.
  const int64_t w = static_cast<int64_t>(right) - left;
  const int64_t h = static_cast<int64_t>(bottom) - top;
  if (w == 0 || h == 0) return 0;
  // Tested ahead of the length limit, since a 1:1 draw needs no stepping.
  if (w == source->Width && h == source->Height && !mirrorX && !mirrorY) {
    BlitMEMIMG(dest, source, left, top, transparentFlag, blendGraph);
    return 0;
  }
  // From 32,768 on, the 16.16 products wrap (and a step can come out 0).
  if (w > StretchMaxLength || h > StretchMaxLength) return 0;

  RECT clipped = {left, top, right, bottom};
  ClipRectUnlocked(&clipped, &DrawState.DrawArea);
  // The draw area is a global setting, so the image's own bounds have to be applied as well.
  const RECT bounds = {0, 0, dest->Width, dest->Height};
  ClipRectUnlocked(&clipped, &bounds);
  const int cw = clipped.right - clipped.left, ch = clipped.bottom - clipped.top;
  if (cw == 0 || ch == 0) return 0;
  // Also refused: an empty source, and a step of 0 (a source more than
  // 65,536 times as long as the rectangle).
  StretchAxis axisX, axisY;
  // Steps come from the unclipped lengths, so clipping does not shift or rescale the picture. With
  // 50 source columns drawn 100 wide and 30 clipped at the left, the step is 2.0 and drawing
  // starts at source column 15.
  if (!SetupStretchAxis(static_cast<int32_t>(w), source->Width, clipped.left - left, &axisX) ||
      !SetupStretchAxis(static_cast<int32_t>(h), source->Height, clipped.top - top, &axisY)) {
    return 0;
  }

  // The source's format also sets the width of the destination pixels written, so both images must
  // share it.
  const bool wide = source->ImageFormat == MEMIMGFormatXRGB8888;
  if (!wide && source->ImageFormat != MEMIMGFormatRGB565) return 0;
  const int mode = DrawState.DrawBlendMode;
  const int param = DrawState.DrawBlendParam;
  if (mode < 0 || mode > 4) return 0;

  StretchCall c;
  c.Graph = blendGraph != nullptr;
  const bool palette = source->UsePaletteFlag == 1;
  // A palette takes precedence: the alpha flag of such a source is ignored.
  const bool alphaSource = !palette && source->UseAlphaFlag == 1;
  c.Kind = palette       ? BlitSourceKind::Palette
           : alphaSource ? BlitSourceKind::DirectAlpha
                         : BlitSourceKind::Direct;
  if (transparentFlag == 0) {
    c.Skip = PixelSkip::None;
  } else {
    // For a source with alpha, transparency is decided by its alpha and the colour key plays no
    // part.
    c.Skip = alphaSource ? PixelSkip::Alpha : PixelSkip::Key;
  }

  const KernelContext k = MakeKernelContext(param, DrawState.DrawBright);
  RowQuery q;
  q.Mode = mode;
  q.Param = param;
  q.Graph = c.Graph;
  q.Alpha = alphaSource;
  q.SourceWithoutAlpha = !alphaSource;
  q.White = k.BrightWhite;
  q.Mmx = k.Mmx;
  q.Wide = wide;
  q.Routine = RowRoutine::Stretch;
  c.Row = ChooseKernelRow(q);
  // Nothing would be drawn, so the destination keeps its derived buffers valid.
  if (c.Row == KernelRow::Z0) return 0;
  // Only Alpha changes for the second query; SourceWithoutAlpha still reports what the source
  // really is.
  q.Alpha = false;
  c.OpaqueRow = ChooseKernelRow(q);

  // Start counts in walking order, so a mirrored axis measures it from the far end: 15 in a
  // 50-column source means column 34.
  const int column = mirrorX ? source->Width - 1 - axisX.Start : axisX.Start;
  const int row = mirrorY ? source->Height - 1 - axisY.Start : axisY.Start;
  const ptrdiff_t sourceBytes = source->Format->PixelByte;
  const ptrdiff_t destBytes = dest->Format->PixelByte;
  StretchFrame& f = c.Frame;
  f.Dest =
      dest->Pixels + clipped.left * destBytes + static_cast<ptrdiff_t>(clipped.top) * dest->Pitch;
  f.DestPitch = dest->Pitch;
  f.Source = source->Pixels + column * sourceBytes + static_cast<ptrdiff_t>(row) * source->Pitch;
  // Walking backwards is done purely with negative steps; the stepping counts stay the same.
  f.SourceColumnStep = mirrorX ? -sourceBytes : sourceBytes;
  f.SourceRowStep = mirrorY ? -static_cast<ptrdiff_t>(source->Pitch) : source->Pitch;
  if (c.Graph) {
    // Addressed by source column and row at one byte per pixel, so the graph follows scaling and
    // mirroring, and must cover the whole source.
    f.Graph = blendGraph->Pixels + column + static_cast<ptrdiff_t>(row) * blendGraph->Pitch;
    f.GraphColumnStep = mirrorX ? -1 : 1;
    f.GraphRowStep = mirrorY ? -static_cast<ptrdiff_t>(blendGraph->Pitch) : blendGraph->Pitch;
  } else {
    f.Graph = nullptr;
    f.GraphColumnStep = 0;
    f.GraphRowStep = 0;
  }
  f.W = cw;
  f.H = ch;
  f.StepX = axisX.Step;
  f.StepY = axisY.Step;
  f.AccX = axisX.Acc;
  f.AccY = axisY.Acc;
  f.Key = source->TransColor;
  c.Palette = source->Palette;

  // The vector rows draw the commonest cases with the same pixels; the
  // others, and every draw at the scalar level, take the walks below.
  if (c.Kind != BlitSourceKind::Palette &&
      VectorStretchFrame(f, c.Row, c.OpaqueRow, wide, alphaSource, c.Skip, k,
                         static_cast<int>(sourceBytes), source->Pixels,
                         static_cast<size_t>(source->Height) * static_cast<size_t>(source->Pitch),
                         dest->Pixels,
                         static_cast<size_t>(dest->Height) * static_cast<size_t>(dest->Pitch))) {
    // The vector path returns early and so needs its own mark.
    MarkMEMIMGPixelsChanged(dest);
    return 0;
  }

  if (wide) {
    DrawStretch<true>(c, k);
  } else {
    DrawStretch<false>(c, k);
  }
  MarkMEMIMGPixelsChanged(dest);
  return 0;
}
