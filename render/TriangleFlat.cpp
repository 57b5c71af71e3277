// The flat-colour blocks: one prepared colour, one kernel row per blend
// mode, every covered pixel written with no per-pixel test.
#include "ZkLib.h"
#include "render/BlendKernels16.h"
#include "render/BlendKernels32.h"
#include "render/TriangleBlocks.h"
#include "render/VectorSpans.h"

namespace {

// The colour is always scaled by the brightness, also when it is white: a
// flat triangle in white brightness is drawn one step darker, unlike the
// fills. (Bits 16-31 of a 16-bit colour play no part.)
uint32_t PrepareFlatColour32(uint32_t flatColour, const KernelContext& k) {
  // The brightness is applied once here, not per pixel, so the blend rows must take the result as
  // it is and not brighten it again.
  return Kernel32Bright(flatColour, k);
}
uint32_t PrepareFlatColour16(uint32_t flatColour, const KernelContext& k) {
  // The mask runs before the brightening, so 0x1234F800 enters the kernel as 0xF800.
  return Kernel16Bright(flatColour & 0xFFFFu, k);
}

// The pointer advances by Images.DestBytes while the load and store are fixed at four bytes, so
// this loop is only for destinations where DestBytes is 4.
template <class Op>
void FlatLoop32(const TriangleCall& call, Op op) {
  DrawFlatTriangleSpans(call.Scan, call.Images,
                        [&](uint8_t* d) { StorePixel32(d, op(LoadPixel32(d))); });
}

template <class Op>
void FlatLoop16(const TriangleCall& call, Op op) {
  DrawFlatTriangleSpans(call.Scan, call.Images,
                        [&](uint8_t* d) { StorePixel16(d, op(LoadPixel16(d))); });
}

}  // namespace

// Each mode tries the vector rows first and runs its pixel loop only when they return false. A
// false return must leave the destination untouched, since a blend reads what is there and would
// otherwise be applied twice.
void DrawFlatTriangle32(const TriangleCall& call, uint32_t flatColour) {
  const KernelContext k = MakeKernelContext(call.Param, call.Bright);
  const uint32_t c = PrepareFlatColour32(flatColour, k);
  const BlendWeight p = AddWeight(NoWeight, k.Param);
  switch (call.Mode) {
    // RasterizeTriangleMEMIMG turns BlendAlpha at strength 255 into BlendNone, so that draw lands
    // here and the destination is never read.
    case BlendNone: {
      const uint32_t value = Kernel32N1Copy(c);
      if (VectorFlatTriangleSpans(call.Scan, call.Images, VectorOp::Copy, value, k, true)) break;
      DrawFlatTriangleSpans(call.Scan, call.Images, [&](uint8_t* d) { StorePixel32(d, value); });
      break;
    }
    case BlendAlpha:
      if (VectorFlatTriangleSpans(call.Scan, call.Images, VectorOp::Blend, c, k, true)) break;
      FlatLoop32(call, [&](uint32_t d) { return Kernel32A1Blend(d, c, p); });
      break;
    case BlendAdd: {
      if (VectorFlatTriangleSpans(call.Scan, call.Images, VectorOp::Add, c, k, true)) break;
      // The weighted source does not depend on the destination, so it is worked out once for the
      // whole triangle.
      const uint32_t t = Kernel32AddSource(c, p);
      FlatLoop32(call, [&](uint32_t d) { return Kernel32D1Add(d, t); });
      break;
    }
    case BlendSubtract: {
      if (VectorFlatTriangleSpans(call.Scan, call.Images, VectorOp::Subtract, c, k, true)) break;
      const uint32_t t = Kernel32AddSource(c, p);
      FlatLoop32(call, [&](uint32_t d) { return Kernel32S1Subtract(d, t); });
      break;
    }
    // The loop passes NoWeight, so the blend parameter does not weaken a multiply. Strength 0 is
    // refused only for the other translucent modes and still draws here.
    case BlendMultiply:
      if (VectorFlatTriangleSpans(call.Scan, call.Images, VectorOp::Multiply, c, k, true)) break;
      FlatLoop32(call, [&](uint32_t d) { return Kernel32M1Multiply(d, c, NoWeight); });
      break;
    default:
      break;
  }
}

// Unlike the 32-bit version, no weight is built from the parameter; the kernels that need it take
// k.
void DrawFlatTriangle16(const TriangleCall& call, uint32_t flatColour) {
  const KernelContext k = MakeKernelContext(call.Param, call.Bright);
  const uint32_t c = PrepareFlatColour16(flatColour, k);
  switch (call.Mode) {
    case BlendNone: {
      const uint32_t value = Kernel16N1Copy(c);
      if (VectorFlatTriangleSpans(call.Scan, call.Images, VectorOp::Copy, value, k, false)) break;
      DrawFlatTriangleSpans(call.Scan, call.Images, [&](uint8_t* d) { StorePixel16(d, value); });
      break;
    }
    case BlendAlpha:
      // The signed-table blend for every parameter: no halving or cube form.
      if (VectorFlatTriangleSpans(call.Scan, call.Images, VectorOp::Signed, c, k, false)) break;
      FlatLoop16(call, [&](uint32_t d) { return Kernel16A4SignedBlend(d, c, k); });
      break;
    case BlendAdd: {
      // No full-strength form: p = 255 adds one less than each channel.
      if (VectorFlatTriangleSpans(call.Scan, call.Images, VectorOp::Add, c, k, false)) break;
      // NoWeight means no weight besides the parameter, which reaches the kernel through k.
      const uint32_t t = Kernel16AddSource(c, NoWeight, k);
      FlatLoop16(call, [&](uint32_t d) { return Kernel16D1Add(d, t); });
      break;
    }
    case BlendSubtract: {
      if (VectorFlatTriangleSpans(call.Scan, call.Images, VectorOp::Subtract, c, k, false)) break;
      const uint32_t t = Kernel16AddSource(c, NoWeight, k);
      FlatLoop16(call, [&](uint32_t d) { return Kernel16S1Subtract(d, t); });
      break;
    }
    case BlendMultiply:
      if (VectorFlatTriangleSpans(call.Scan, call.Images, VectorOp::Multiply, c, k, false)) break;
      FlatLoop16(call, [&](uint32_t d) { return Kernel16M1Multiply(d, c, NoWeight); });
      break;
    // RasterizeTriangleMEMIMG returns early for modes outside BlendNone to BlendMultiply, so its
    // calls do not get here.
    default:
      break;
  }
}
