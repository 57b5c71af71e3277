// What the per-pixel kernels of both destination formats read besides the
// pixels: the table rows of the blend parameter and of the draw brightness,
// fetched once per drawing call, and the weights of a pixel.
#pragma once

#include <cstdint>

#include "render/BlendTables.h"

// Per-call kernel context. Build it once at the start of a drawing call
// (after BuildFixedBlendTables has run), then hand it to every pixel.
struct KernelContext {
  uint32_t Param;              // p, the blend parameter, 0..255
  const int32_t* ParamScale;   // ScaleTable[p]: [x] = (p * x) >> 8
  const int32_t* ParamSigned;  // SignedScaleTable[p]: [d + 256] = trunc(p * d / 255)
  const uint8_t* CubeSlice;    // BlendCubeTable[p >> 2]: [s * 64 + d]
  const int32_t* BrightR;      // ScaleTable[red byte of the brightness]
  const int32_t* BrightG;      // ScaleTable[green byte]
  const int32_t* BrightB;      // ScaleTable[blue byte]
  bool BrightWhite;            // low 24 bits of the brightness are 0xFFFFFF
  bool Mmx;                    // MmxFlag was 1: D3/S3 in place of D2/S2 (32-bit only)
};

// `param` is clamped to 0..255; `bright` is 0x00RRGGBB (byte 3 ignored).
inline KernelContext MakeKernelContext(int param, uint32_t bright) {
  uint32_t p = param < 0 ? 0u : (param > 255 ? 255u : static_cast<uint32_t>(param));
  KernelContext k;
  k.Param = p;
  k.ParamScale = ScaleTable[p];
  k.ParamSigned = SignedScaleTable[p];
  k.CubeSlice = &BlendCubeTable[p >> 2][0][0];
  k.BrightR = ScaleTable[(bright >> 16) & 0xFF];
  k.BrightG = ScaleTable[(bright >> 8) & 0xFF];
  k.BrightB = ScaleTable[bright & 0xFF];
  k.BrightWhite = (bright & 0xFFFFFFu) == 0xFFFFFFu;
  k.Mmx = MmxFlag == 1;
  return k;
}

// The product W of the weights present for a pixel (p, g, a; 0 to 3 of
// them) and its shift 8n. Form it as the kernels expect:
//   BlendWeight w = NoWeight;                    // n = 0
//   w = AddWeight(w, k.Param);                   // rows that use p
//   if (graph) w = AddWeight(w, BlendGraphTable[graphByte]);
//   if (alphaWeighted) w = AddWeight(w, alpha);
// The order of the factors does not matter. Products of three weights
// exceed INT32_MAX, so everything stays in uint32_t.
struct BlendWeight {
  uint32_t Product;  // W, at most 255^3
  uint32_t Shift;    // 8n
};
constexpr BlendWeight NoWeight = {1u, 0u};
inline BlendWeight AddWeight(BlendWeight w, uint32_t factor) {
  return {w.Product * factor, w.Shift + 8u};
}
