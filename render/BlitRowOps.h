// The kernel rows as row operations for the pixel walks (BlitWalks.h): each
// combination of row, destination format, weights present and brightness
// is its own small type, chosen once per call by WithRowOp, so the walk's
// loop body holds the row alone. The arithmetic is the shared kernels'.
#pragma once

#include <cstdint>

#include "render/BlendKernels16.h"
#include "render/BlendKernels32.h"
#include "render/BlitRowChoice.h"
#include "render/KernelContext.h"

template <bool Wide>
struct DestPixel {
  using Type = uint32_t;
};
template <>
struct DestPixel<false> {
  using Type = uint16_t;
};

// One row: Graph and Alpha say which of the weights g and a the row takes,
// White that the brightness needs no scaling. Called as op(d, s, g, a).
template <KernelRow R, bool Wide, bool Graph, bool Alpha, bool White>
struct RowOp {
  static constexpr KernelRow Row = R;
  const KernelContext* K;

  template <class Dst>
  void operator()(Dst* d, uint32_t s, uint32_t g, uint32_t a) const {
    *d = static_cast<Dst>(Apply(*d, s, g, a));
  }

  uint32_t Bright(uint32_t s) const {
    if constexpr (White) {
      return s;
    } else if constexpr (Wide) {
      return Kernel32Bright(s, *K);
    } else {
      return Kernel16Bright(s, *K);
    }
  }

  // W of the weights present, with or without p.
  BlendWeight Weights(bool withParam, uint32_t g, uint32_t a) const {
    BlendWeight w = NoWeight;
    if (withParam) w = AddWeight(w, K->Param);
    if (Graph) w = AddWeight(w, g);
    if (Alpha) w = AddWeight(w, a);
    return w;
  }

  uint32_t Apply(uint32_t d, uint32_t s, uint32_t g, uint32_t a) const {
    const KernelContext& k = *K;
    if constexpr (Wide) {
      if constexpr (R == KernelRow::N1) return Kernel32N1Copy(s);
      if constexpr (R == KernelRow::N2) return Kernel32N2CopyBright(d, Bright(s));
      if constexpr (R == KernelRow::N3)
        return Kernel32N3WeightedCopy(d, Bright(s), Weights(false, g, a));
      if constexpr (R == KernelRow::A1) return Kernel32A1Blend(d, Bright(s), Weights(true, g, a));
      if constexpr (R == KernelRow::A2) return Kernel32A2Half(d, s);
      if constexpr (R == KernelRow::D1) {
        return Kernel32D1Add(d, Kernel32AddSource(Bright(s), Weights(true, g, a)));
      }
      if constexpr (R == KernelRow::D2) return Kernel32D2AddFull(d, s);
      if constexpr (R == KernelRow::D3) return Kernel32D3AddFullMmx(d, s);
      if constexpr (R == KernelRow::S1) {
        return Kernel32S1Subtract(d, Kernel32AddSource(Bright(s), Weights(true, g, a)));
      }
      if constexpr (R == KernelRow::S2) return Kernel32S2SubtractFull(d, s);
      if constexpr (R == KernelRow::S3) return Kernel32S3SubtractFullMmx(d, s);
      if constexpr (R == KernelRow::M1)
        return Kernel32M1Multiply(d, Bright(s), Weights(false, g, a));
    } else {
      if constexpr (R == KernelRow::N1) return Kernel16N1Copy(s);
      if constexpr (R == KernelRow::N2) return Kernel16N2CopyBright(Bright(s));
      if constexpr (R == KernelRow::N3)
        return Kernel16N3WeightedCopy(d, Bright(s), Weights(false, g, a));
      if constexpr (R == KernelRow::A1) return Kernel16A1Blend(d, Bright(s), Weights(true, g, a));
      if constexpr (R == KernelRow::A2) return Kernel16A2Half(d, s);
      if constexpr (R == KernelRow::A3) return Kernel16A3CubeBlend(d, s, k);
      if constexpr (R == KernelRow::A4) return Kernel16A4SignedBlend(d, Bright(s), k);
      if constexpr (R == KernelRow::D1 || R == KernelRow::S1) {
        // The staged source: the alpha weight alone is applied before the
        // brightness; otherwise the weights other than p scale s'.
        uint32_t t;
        if constexpr (Alpha && !Graph) {
          t = Kernel16AddSourceAlphaFirst(s, a, k);
        } else {
          t = Kernel16AddSource(Bright(s), Weights(false, g, a), k);
        }
        return R == KernelRow::D1 ? Kernel16D1Add(d, t) : Kernel16S1Subtract(d, t);
      }
      if constexpr (R == KernelRow::D2) return Kernel16D2AddFull(d, s);
      if constexpr (R == KernelRow::S2) return Kernel16S2SubtractFull(d, s);
      if constexpr (R == KernelRow::M1)
        return Kernel16M1Multiply(d, Bright(s), Weights(false, g, a));
    }
    return d;  // rows the format does not have: never selected
  }
};

// A set of rows, one bit per KernelRow.
constexpr uint32_t RowBit(KernelRow row) { return 1u << static_cast<uint32_t>(row); }
constexpr uint32_t AllKernelRows = 0xFFFFFFFFu;

// The rows an alpha source's opaque pixels can take beside a row with the
// alpha weight: the same mode's rows without it.
constexpr uint32_t OpaqueRowsBeside(KernelRow row) {
  switch (row) {
    case KernelRow::N3:
      return RowBit(KernelRow::N1) | RowBit(KernelRow::N2) | RowBit(KernelRow::N3);
    case KernelRow::A1:
      return RowBit(KernelRow::A1) | RowBit(KernelRow::A4);
    default:
      return RowBit(row);
  }
}

// Hands `f` the row operation of `row` for these weights, with the
// brightness test made here, once. Combinations the selection never makes
// (a special row with weights, a row of the other format, a row outside
// `Rows`) are not built.
template <bool Wide, bool Graph, bool Alpha, uint32_t Rows = AllKernelRows, class F>
void WithRowOp(KernelRow row, const KernelContext& k, F&& f) {
  constexpr bool unweighted = !Graph && !Alpha;
  // Whether `r` is built here at all: in `Rows`, and, when `plain`, only
  // without weights.
  constexpr auto builds = [](KernelRow r, bool plainOnly) {
    return (Rows & RowBit(r)) != 0 && (!plainOnly || (!Graph && !Alpha));
  };
  auto either = [&](auto whiteOp, auto tintOp) {
    if (k.BrightWhite) {
      f(whiteOp);
    } else {
      f(tintOp);
    }
  };
  switch (row) {
    case KernelRow::N1:
      if constexpr (builds(KernelRow::N1, true)) {
        f(RowOp<KernelRow::N1, Wide, false, false, true>{&k});
      }
      break;
    case KernelRow::N2:
      if constexpr (builds(KernelRow::N2, true)) {
        f(RowOp<KernelRow::N2, Wide, false, false, false>{&k});
      }
      break;
    case KernelRow::N3:
      if constexpr (builds(KernelRow::N3, false) && !unweighted) {
        either(RowOp<KernelRow::N3, Wide, Graph, Alpha, true>{&k},
               RowOp<KernelRow::N3, Wide, Graph, Alpha, false>{&k});
      }
      break;
    case KernelRow::A1:
      if constexpr (builds(KernelRow::A1, false)) {
        either(RowOp<KernelRow::A1, Wide, Graph, Alpha, true>{&k},
               RowOp<KernelRow::A1, Wide, Graph, Alpha, false>{&k});
      }
      break;
    case KernelRow::A2:
      if constexpr (builds(KernelRow::A2, true)) {
        f(RowOp<KernelRow::A2, Wide, false, false, true>{&k});
      }
      break;
    case KernelRow::A3:
      if constexpr (builds(KernelRow::A3, true) && !Wide) {
        f(RowOp<KernelRow::A3, false, false, false, true>{&k});
      }
      break;
    case KernelRow::A4:
      if constexpr (builds(KernelRow::A4, true) && !Wide) {
        either(RowOp<KernelRow::A4, false, false, false, true>{&k},
               RowOp<KernelRow::A4, false, false, false, false>{&k});
      }
      break;
    case KernelRow::D1:
      if constexpr (builds(KernelRow::D1, false)) {
        either(RowOp<KernelRow::D1, Wide, Graph, Alpha, true>{&k},
               RowOp<KernelRow::D1, Wide, Graph, Alpha, false>{&k});
      }
      break;
    case KernelRow::D2:
      if constexpr (builds(KernelRow::D2, true)) {
        f(RowOp<KernelRow::D2, Wide, false, false, true>{&k});
      }
      break;
    case KernelRow::D3:
      if constexpr (builds(KernelRow::D3, true) && Wide) {
        f(RowOp<KernelRow::D3, true, false, false, true>{&k});
      }
      break;
    case KernelRow::S1:
      if constexpr (builds(KernelRow::S1, false)) {
        either(RowOp<KernelRow::S1, Wide, Graph, Alpha, true>{&k},
               RowOp<KernelRow::S1, Wide, Graph, Alpha, false>{&k});
      }
      break;
    case KernelRow::S2:
      if constexpr (builds(KernelRow::S2, true)) {
        f(RowOp<KernelRow::S2, Wide, false, false, true>{&k});
      }
      break;
    case KernelRow::S3:
      if constexpr (builds(KernelRow::S3, true) && Wide) {
        f(RowOp<KernelRow::S3, true, false, false, true>{&k});
      }
      break;
    case KernelRow::M1:
      if constexpr (builds(KernelRow::M1, false)) {
        either(RowOp<KernelRow::M1, Wide, Graph, Alpha, true>{&k},
               RowOp<KernelRow::M1, Wide, Graph, Alpha, false>{&k});
      }
      break;
    case KernelRow::Z0:
      break;
  }
}
