// The textured blocks on RGB565 images, for palette and direct sources.
// Every texel is done on its own through the general rows: the alpha blend
// without weights is always the signed-table row (no halving or cube-table
// row), add and subtract have no full-strength or two-pixel form.
#include "ZkLib.h"
#include "render/BlendKernels16.h"
#include "render/BlendTables.h"
#include "render/MemImg.h"
#include "render/TriangleBlocks.h"
#include "render/VectorSpans.h"

namespace {

struct PaletteTexels16 {
  static constexpr bool MayHaveAlpha = false;
  static constexpr bool Direct = false;
  const uint16_t* Palette;  // RGB565 entries
  uint32_t Colour(const uint8_t* texel) const { return Palette[*texel]; }
  uint32_t Key(const uint8_t* texel) const { return *texel; }
};

struct DirectTexels16 {
  static constexpr bool MayHaveAlpha = false;
  static constexpr bool Direct = true;
  uint32_t Colour(const uint8_t* texel) const { return LoadPixel16(texel); }
  uint32_t Key(const uint8_t* texel) const { return LoadPixel16(texel); }
};

// Four bytes per texel: the colour in bytes 0-1, alpha in byte 2.
struct AlphaTexels16 {
  static constexpr bool MayHaveAlpha = true;
  static constexpr bool Direct = true;
  uint32_t Colour(const uint8_t* texel) const { return LoadPixel32(texel) & 0xFFFFu; }
  uint32_t Alpha(const uint8_t* texel) const { return texel[2]; }
};

// One source colour into one destination pixel under a mode and the weights
// present: [g] from the graph, [a] when the pixel is alpha-weighted.
template <int Mode, bool Graph, bool White, bool AlphaWeighted>
inline uint32_t TexelKernel16(uint32_t d, uint32_t s, uint32_t g, uint32_t a,
                              const KernelContext& k) {
  const uint32_t sp = White ? s : Kernel16Bright(s, k);
  // The weights other than p.
  BlendWeight w = NoWeight;
  if constexpr (Graph) w = AddWeight(w, g);
  if constexpr (AlphaWeighted) w = AddWeight(w, a);
  if constexpr (Mode == BlendNone) {
    if constexpr (Graph || AlphaWeighted) {
      return Kernel16N3WeightedCopy(d, sp, w);
    } else if constexpr (White) {
      return Kernel16N1Copy(s);
    } else {
      return Kernel16N2CopyBright(sp);
    }
  } else if constexpr (Mode == BlendAlpha) {
    if constexpr (Graph || AlphaWeighted) {
      return Kernel16A1Blend(d, sp, AddWeight(w, k.Param));
    } else {
      return Kernel16A4SignedBlend(d, sp, k);
    }
  } else if constexpr (Mode == BlendAdd || Mode == BlendSubtract) {
    uint32_t t;
    if constexpr (AlphaWeighted && !Graph) {
      // The alpha weight alone is applied before the brightness.
      t = Kernel16AddSourceAlphaFirst(s, a, k);
    } else {
      t = Kernel16AddSource(sp, w, k);
    }
    if constexpr (Mode == BlendAdd) {
      return Kernel16D1Add(d, t);
    } else {
      return Kernel16S1Subtract(d, t);
    }
  } else {
    return Kernel16M1Multiply(d, sp, w);
  }
}

// One span loop: the source kind, mode, graph, brightness, alpha channel and
// transparent flag are all fixed here.
template <int Mode, bool Graph, bool White, bool Alpha, bool Trans, class Texels>
void TexturedLoop16(const TriangleCall& call, const KernelContext& k, Texels texels) {
  const uint32_t key = call.Source->TransColor;
  // Spans whose texels lie side by side in a source row go through the
  // vector rows (same pixels); every other scan walks texel by texel.
  if constexpr (!Graph && Texels::Direct) {
    constexpr int op = TriangleSpanVectorOp(Mode, White, Alpha, Trans, false);
    if constexpr (op >= 0) {
      if (VectorTriangleSpans(call.Scan, call.Images, static_cast<VectorOp>(op), Trans && !Alpha,
                              key, k, false)) {
        return;
      }
    }
  }
  DrawTexturedTriangleSpans<Graph>(
      call.Scan, call.Images, [&](uint8_t* dp, const uint8_t* texel, const uint8_t* graph) {
        const uint32_t s = texels.Colour(texel);
        uint32_t g = 0;
        if constexpr (Graph) g = BlendGraphTable[*graph];
        if constexpr (Alpha) {
          const uint32_t a = texels.Alpha(texel);
          if constexpr (Trans) {
            if (a == 0) return;
            // An opaque texel takes the row without the alpha weight.
            if (a == 255) {
              StorePixel16(dp, TexelKernel16<Mode, Graph, White, false>(LoadPixel16(dp), s, g, a, k));
              return;
            }
          }
          StorePixel16(dp, TexelKernel16<Mode, Graph, White, true>(LoadPixel16(dp), s, g, a, k));
        } else {
          if constexpr (Trans) {
            if (texels.Key(texel) == key) return;
          }
          StorePixel16(dp, TexelKernel16<Mode, Graph, White, false>(LoadPixel16(dp), s, g, 0, k));
        }
      });
}

template <int Mode, class Texels>
void TexturedMode16(const TriangleCall& call, const KernelContext& k, Texels texels) {
  WithCondition(call.Images.GraphPixels != nullptr, [&](auto graph) {
    WithCondition(call.White, [&](auto white) {
      WithCondition(call.TransFlag, [&](auto trans) {
        TexturedLoop16<Mode, decltype(graph)::value, decltype(white)::value, Texels::MayHaveAlpha,
                       decltype(trans)::value>(call, k, texels);
      });
    });
  });
}

template <class Texels>
void TexturedBlock16(const TriangleCall& call, Texels texels) {
  const KernelContext k = MakeKernelContext(call.Param, call.Bright);
  switch (call.Mode) {
    case BlendNone:
      TexturedMode16<BlendNone>(call, k, texels);
      break;
    case BlendAlpha:
      TexturedMode16<BlendAlpha>(call, k, texels);
      break;
    case BlendAdd:
      TexturedMode16<BlendAdd>(call, k, texels);
      break;
    case BlendSubtract:
      TexturedMode16<BlendSubtract>(call, k, texels);
      break;
    case BlendMultiply:
      TexturedMode16<BlendMultiply>(call, k, texels);
      break;
    default:
      break;
  }
}

}  // namespace

void DrawTexturedTriangle16(const TriangleCall& call) {
  const MEMIMG* src = call.Source;
  if (src->UsePaletteFlag == 1) {
    // A palette source has no alpha branches.
    TexturedBlock16(call, PaletteTexels16{static_cast<const uint16_t*>(src->Palette)});
  } else if (src->UseAlphaFlag == 1) {
    TexturedBlock16(call, AlphaTexels16{});
  } else {
    TexturedBlock16(call, DirectTexels16{});
  }
}
