/*
 * Draws one image unscaled onto another by settling the per-call choices first and then running a
 * loop built for that combination. BlitMEMIMG clips, fills a BlitCall with the walk, source kind,
 * skip test and kernel rows, and offers direct sources to the vector routines. What they decline,
 * and every palette source, goes through DrawBlit, DrawWithGraph and DrawWithSource, which turn
 * the run-time fields into template arguments until a pixel walk starts. Mode, parameter,
 * brightness and clip area come from the global DrawState, so they must be set before the call.
 */
#include "render/BlitMEMIMG.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "display/DisplaySeams.h"
#include "render/BlitRowChoice.h"
#include "render/BlitRowOps.h"
#include "render/BlitWalks.h"
#include "render/MemImg.h"
#include "render/VectorSpans.h"

namespace {

// x + length without int overflow, saturated into the int range: only a draw
// placed at the edge of the coordinate range could reach it.
int32_t SaturatedEnd(int32_t start, int32_t length) {
  int64_t end = static_cast<int64_t>(start) + length;
  if (end > INT32_MAX) return INT32_MAX;
  if (end < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(end);
}

struct BlitCall {
  BlitFrame Frame;
  bool RunTablePath;
  bool Graph;
  BlitSourceKind Kind;
  PixelSkip Skip;
  KernelRow Row;        // every drawn pixel (with its alpha for an alpha source)
  KernelRow OpaqueRow;  // the alpha-255 pixels and runs of an alpha source
  const uint8_t* RunTable;
  const void* Palette;
};

// The 16-bit full-strength add and subtract of the pixel walk work in pairs
// counted from the clipped left edge; a key pixel breaks its pair.
template <bool Keyed, class Src, class Pair, class Single>
void WalkPairRows16(const BlitFrame& f, const Src& src, Pair pair, Single single) {
  uint8_t* drow = f.Dest;
  const uint8_t* srow = f.Source;
  for (int y = 0; y < f.H; ++y) {
    auto colourAt = [&](int i) {
      return src.Colour(srow + static_cast<ptrdiff_t>(i) * Src::Bytes);
    };
    auto isKey = [&](int i) {
      // Without Keyed the && stops at once, so the source is not read for a key and no pixel
      // breaks a pair.
      return Keyed && src.KeyValue(srow + static_cast<ptrdiff_t>(i) * Src::Bytes) == f.Key;
    };
    Kernel16PairedRow(reinterpret_cast<uint16_t*>(drow), f.W, colourAt, isKey, pair, single);
    drow += f.DestPitch;
    srow += f.SourcePitch;
  }
}

template <class Src>
void WalkFullPairs16(const BlitCall& c, const Src& src) {
  // Key or None are the only skips possible here, because alpha sources never reach this function.
  const bool keyed = c.Skip == PixelSkip::Key;
  if (c.Row == KernelRow::D2) {
    if (keyed) {
      WalkPairRows16<true>(c.Frame, src, Kernel16D2AddFullPair, Kernel16D2AddFull);
    } else {
      WalkPairRows16<false>(c.Frame, src, Kernel16D2AddFullPair, Kernel16D2AddFull);
    }
  } else if (keyed) {
    WalkPairRows16<true>(c.Frame, src, Kernel16S2SubtractFullPair, Kernel16S2SubtractFull);
  } else {
    WalkPairRows16<false>(c.Frame, src, Kernel16S2SubtractFullPair, Kernel16S2SubtractFull);
  }
}

template <bool Wide, bool Graph, bool AlphaSource, class Src, class Row, class Opaque>
void RunWalk(const BlitCall& c, const Src& src, const Row& row, const Opaque& opaque) {
  using Dst = typename DestPixel<Wide>::Type;
  // The run table is tested first because its codes already say which pixels are transparent; Skip
  // is ignored on that path.
  if (c.RunTablePath) {
    WalkRunTable<Dst, AlphaSource, Graph>(c.Frame, c.RunTable, src, row, opaque);
  } else if (c.Skip == PixelSkip::Key) {
    WalkPixels<Dst, PixelSkip::Key, Graph>(c.Frame, src, row, opaque);
  } else if (c.Skip == PixelSkip::Alpha) {
    WalkPixels<Dst, PixelSkip::Alpha, Graph>(c.Frame, src, row, opaque);
  } else {
    WalkPixels<Dst, PixelSkip::None, Graph>(c.Frame, src, row, opaque);
  }
}

template <bool Wide, bool Graph, bool AlphaSource, class Src>
void DrawWithSource(const BlitCall& c, const Src& src, const KernelContext& k) {
  if constexpr (!Wide && !Graph && !AlphaSource) {
    // These two rows are chosen only for white brightness, no graph and a source without alpha, so
    // the pair walk needs neither the context nor any weights.
    if (!c.RunTablePath && (c.Row == KernelRow::D2 || c.Row == KernelRow::S2)) {
      WalkFullPairs16(c, src);
      return;
    }
  }
  WithRowOp<Wide, Graph, AlphaSource>(c.Row, k, [&](const auto& row) {
    if constexpr (AlphaSource) {
      // The row is read back from the operation's type, not from c.Row, because a template
      // argument must be a compile-time constant.
      constexpr KernelRow rowKind = std::decay_t<decltype(row)>::Row;
      // Limiting the opaque rows keeps the number of generated loops down. The set must cover
      // whatever ChooseKernelRow can put in OpaqueRow beside this row: for a row outside it
      // WithRowOp calls nothing, and the whole blit would silently draw no pixel.
      WithRowOp<Wide, Graph, false, OpaqueRowsBeside(rowKind)>(
          c.OpaqueRow, k,
          [&](const auto& opaque) { RunWalk<Wide, Graph, true>(c, src, row, opaque); });
    } else {
      RunWalk<Wide, Graph, false>(c, src, row, row);
    }
  });
}

template <bool Wide, bool Graph>
void DrawWithGraph(const BlitCall& c, const KernelContext& k) {
  WithSource<Wide>(c.Kind, c.Palette, [&](auto alphaSource, const auto& src) {
    DrawWithSource<Wide, Graph, decltype(alphaSource)::value>(c, src, k);
  });
}

template <bool Wide>
void DrawBlit(const BlitCall& c, const KernelContext& k) {
  if (c.Graph) {
    DrawWithGraph<Wide, true>(c, k);
  } else {
    DrawWithGraph<Wide, false>(c, k);
  }
}

}  // namespace

void BlitMEMIMG(MEMIMG* dest, const MEMIMG* source, int x, int y, int transparentFlag,
                const MEMIMG* blendGraph) {
  // Pixels are never converted between formats, so both images must share one, and the destination
  // must hold plain colours without palette or alpha.
  if (source->ImageFormat != dest->ImageFormat || dest->UsePaletteFlag == 1 ||
      dest->UseAlphaFlag == 1) {
    return;
  }
  RECT rect = {x, y, SaturatedEnd(x, source->Width), SaturatedEnd(y, source->Height)};
  ClipRectUnlocked(&rect, &DrawState.DrawArea);
  // The area is the caller's to keep inside the image; a stale one must not
  // reach past the pixels.
  const RECT bounds = {0, 0, dest->Width, dest->Height};
  ClipRectUnlocked(&rect, &bounds);
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  if (w == 0 || h == 0) return;

  const bool wide = source->ImageFormat == MEMIMGFormatXRGB8888;
  if (!wide && source->ImageFormat != MEMIMGFormatRGB565) return;
  const int mode = DrawState.DrawBlendMode;
  const int param = DrawState.DrawBlendParam;
  if (mode < 0 || mode > 4) return;

  BlitCall c;
  // The walk consumes run codes in order from the first pixel of the image and cannot start
  // midway, so a draw clipped on any side has to use the pixel walk.
  c.RunTablePath = transparentFlag == 1 && source->RunTableValidFlag == 1 && w == source->Width &&
                   h == source->Height && source->RunTable != nullptr;
  c.Graph = blendGraph != nullptr;
  const bool palette = source->UsePaletteFlag == 1;
  const bool alphaSource = !palette && source->UseAlphaFlag == 1;
  c.Kind = palette       ? BlitSourceKind::Palette
           : alphaSource ? BlitSourceKind::DirectAlpha
                         : BlitSourceKind::Direct;
  if (transparentFlag == 0) {
    c.Skip = PixelSkip::None;
  } else {
    // An alpha source is skipped by its alpha alone; its colour key is not compared.
    c.Skip = alphaSource ? PixelSkip::Alpha : PixelSkip::Key;
  }

  // The row operations keep a pointer to k, so it has to live until the walk has finished.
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
  q.Routine = c.RunTablePath ? RowRoutine::BlitRunTable : RowRoutine::BlitPerPixel;
  c.Row = ChooseKernelRow(q);
  if (c.Row == KernelRow::Z0) return;
  // SourceWithoutAlpha stays false, which is what rules out the special rows. An RGB565 alpha
  // source in mode 1 with p = 128 and no graph gets A1 for translucent pixels and A4, not A2, for
  // opaque ones. Without source alpha both queries are equal and give the same row.
  q.Alpha = false;  // the alpha-255 pixels of an alpha source, never a special row
  c.OpaqueRow = ChooseKernelRow(q);

  // These are the columns and rows clipped off the left and top: x = -5 clipped to 0 starts
  // reading at source column 5.
  const int sx = rect.left - x, sy = rect.top - y;
  const int sourceBytes = source->Format->PixelByte;
  const int destBytes = dest->Format->PixelByte;
  c.Frame.Dest = dest->Pixels + static_cast<ptrdiff_t>(rect.left) * destBytes +
                 static_cast<ptrdiff_t>(rect.top) * dest->Pitch;
  c.Frame.DestPitch = dest->Pitch;
  c.Frame.Source = source->Pixels + static_cast<ptrdiff_t>(sx) * sourceBytes +
                   static_cast<ptrdiff_t>(sy) * source->Pitch;
  c.Frame.SourcePitch = source->Pitch;
  if (c.Graph) {
    // The graph has one byte per pixel, so sx is added unscaled, and it follows the source
    // position, not the destination.
    c.Frame.Graph = blendGraph->Pixels + sx + static_cast<ptrdiff_t>(sy) * blendGraph->Pitch;
    c.Frame.GraphPitch = blendGraph->Pitch;
  } else {
    c.Frame.Graph = nullptr;
    c.Frame.GraphPitch = 0;
  }
  c.Frame.W = w;
  c.Frame.H = h;
  // For a palette source the walks compare this with the index, otherwise with the pixel value as
  // stored.
  c.Frame.Key = source->TransColor;
  c.RunTable = source->RunTable;
  c.Palette = source->Palette;

  // The vector rows draw the commonest cases with the same pixels; the
  // others, and every draw at the scalar level, take the walks below.
  if (c.Kind != BlitSourceKind::Palette) {
    const size_t sourceSpan = static_cast<size_t>(source->Height) * static_cast<size_t>(source->Pitch);
    const size_t destSpan = static_cast<size_t>(dest->Height) * static_cast<size_t>(dest->Pitch);
    const bool drawn =
        c.RunTablePath
            ? VectorBlitRunTable(c.Frame, c.RunTable, c.Row, c.OpaqueRow, wide, alphaSource, k,
                                 source->Pixels, sourceSpan, dest->Pixels, destSpan)
            : VectorBlitFrame(c.Frame, c.Row, c.OpaqueRow, wide, alphaSource, c.Skip, k,
                              source->Pixels, sourceSpan, dest->Pixels, destSpan);
    // A false result has to mean that no pixel was written, since the walks then draw the full
    // frame and would blend those pixels twice.
    if (drawn) {
      MarkMEMIMGPixelsChanged(dest);
      return;
    }
  }

  if (wide) {
    DrawBlit<true>(c, k);
  } else {
    DrawBlit<false>(c, k);
  }
  MarkMEMIMGPixelsChanged(dest);
}
