// The textured blocks on XRGB8888 images, for palette and direct sources.
// Every texel goes through the general rows one pixel at a time: no halving
// row for p = 128, no full-strength add or subtract, no packed-byte forms.
#include "ZkLib.h"
#include "render/BlendKernels32.h"
#include "render/BlendTables.h"
#include "render/MemImg.h"
#include "render/TriangleBlocks.h"
#include "render/VectorSpans.h"

namespace {

struct PaletteTexels32 {
  static constexpr bool MayHaveAlpha = false;
  static constexpr bool Direct = false;
  const uint32_t* Palette;  // 0x00RRGGBB entries
  uint32_t Colour(const uint8_t* texel) const { return Palette[*texel]; }
  uint32_t Key(const uint8_t* texel) const { return *texel; }
};

struct DirectTexels32 {
  static constexpr bool MayHaveAlpha = true;
  static constexpr bool Direct = true;
  uint32_t Colour(const uint8_t* texel) const { return LoadPixel32(texel); }
  uint32_t Key(const uint8_t* texel) const { return LoadPixel32(texel); }
};

// One source colour into one destination pixel under a mode and the weights
// present: [g] from the graph, [a] when the pixel is alpha-weighted.
template <int Mode, bool Graph, bool White, bool AlphaWeighted>
inline uint32_t TexelKernel32(uint32_t d, uint32_t s, uint32_t g, uint32_t a,
                              const KernelContext& k) {
  const uint32_t sp = White ? s : Kernel32Bright(s, k);
  BlendWeight w = NoWeight;
  if constexpr (Mode == BlendAlpha || Mode == BlendAdd || Mode == BlendSubtract) {
    w = AddWeight(w, k.Param);
  }
  if constexpr (Graph) w = AddWeight(w, g);
  if constexpr (AlphaWeighted) w = AddWeight(w, a);
  if constexpr (Mode == BlendNone) {
    if constexpr (Graph || AlphaWeighted) {
      return Kernel32N3WeightedCopy(d, sp, w);
    } else if constexpr (White) {
      return Kernel32N1Copy(s);
    } else {
      return Kernel32N2CopyBright(d, sp);
    }
  } else if constexpr (Mode == BlendAlpha) {
    return Kernel32A1Blend(d, sp, w);
  } else if constexpr (Mode == BlendAdd) {
    return Kernel32D1Add(d, Kernel32AddSource(sp, w));
  } else if constexpr (Mode == BlendSubtract) {
    return Kernel32S1Subtract(d, Kernel32AddSource(sp, w));
  } else {
    return Kernel32M1Multiply(d, sp, w);
  }
}

// One span loop: the source kind, mode, graph, brightness, alpha channel and
// transparent flag are all fixed here.
template <int Mode, bool Graph, bool White, bool Alpha, bool Trans, class Texels>
void TexturedLoop32(const TriangleCall& call, const KernelContext& k, Texels texels) {
  const uint32_t key = call.Source->TransColor;
  // Spans whose texels lie side by side in a source row go through the
  // vector rows (same pixels); every other scan walks texel by texel.
  if constexpr (!Graph && Texels::Direct) {
    constexpr int op = TriangleSpanVectorOp(Mode, White, Alpha, Trans, true);
    if constexpr (op >= 0) {
      if (VectorTriangleSpans(call.Scan, call.Images, static_cast<VectorOp>(op), Trans && !Alpha,
                              key, k, true)) {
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
          const uint32_t a = s >> 24;
          if constexpr (Trans) {
            if (a == 0) return;
            // An opaque texel takes the row without the alpha weight.
            if (a == 255) {
              StorePixel32(dp, TexelKernel32<Mode, Graph, White, false>(LoadPixel32(dp), s, g, a, k));
              return;
            }
          }
          StorePixel32(dp, TexelKernel32<Mode, Graph, White, true>(LoadPixel32(dp), s, g, a, k));
        } else {
          if constexpr (Trans) {
            if (texels.Key(texel) == key) return;
          }
          StorePixel32(dp, TexelKernel32<Mode, Graph, White, false>(LoadPixel32(dp), s, g, 0, k));
        }
      });
}

template <int Mode, class Texels>
void TexturedMode32(const TriangleCall& call, const KernelContext& k, Texels texels,
                    bool alpha) {
  WithCondition(call.Images.GraphPixels != nullptr, [&](auto graph) {
    WithCondition(call.White, [&](auto white) {
      WithCondition(Texels::MayHaveAlpha && alpha, [&](auto withAlpha) {
        WithCondition(call.TransFlag, [&](auto trans) {
          constexpr bool hasAlpha = Texels::MayHaveAlpha && decltype(withAlpha)::value;
          TexturedLoop32<Mode, decltype(graph)::value, decltype(white)::value, hasAlpha,
                         decltype(trans)::value>(call, k, texels);
        });
      });
    });
  });
}

template <class Texels>
void TexturedBlock32(const TriangleCall& call, Texels texels, bool alpha) {
  const KernelContext k = MakeKernelContext(call.Param, call.Bright);
  switch (call.Mode) {
    case BlendNone:
      TexturedMode32<BlendNone>(call, k, texels, alpha);
      break;
    case BlendAlpha:
      TexturedMode32<BlendAlpha>(call, k, texels, alpha);
      break;
    case BlendAdd:
      TexturedMode32<BlendAdd>(call, k, texels, alpha);
      break;
    case BlendSubtract:
      TexturedMode32<BlendSubtract>(call, k, texels, alpha);
      break;
    case BlendMultiply:
      TexturedMode32<BlendMultiply>(call, k, texels, alpha);
      break;
    default:
      break;
  }
}

}  // namespace

void DrawTexturedTriangle32(const TriangleCall& call) {
  const MEMIMG* src = call.Source;
  if (src->UsePaletteFlag == 1) {
    // A palette source has no alpha branches.
    TexturedBlock32(call, PaletteTexels32{static_cast<const uint32_t*>(src->Palette)}, false);
  } else {
    TexturedBlock32(call, DirectTexels32{}, src->UseAlphaFlag == 1);
  }
}
