#include "render/TriangleSetup.h"

#include "ZkLib.h"
#include "core/StringRoutines.h"
#include "display/DisplaySeams.h"
#include "render/MemImg.h"
#include "render/KernelContext.h"
#include "render/TriangleBlocks.h"
#include "render/VectorSpans.h"

namespace {

// The corners in 14.18: positions at the pixel's centre, texels at their
// corner.
struct FixedCorner {
  uint32_t X;
  uint32_t Y;
  uint32_t U;
  uint32_t V;
};

inline uint32_t ToFixed(int32_t value) { return static_cast<uint32_t>(value) * TriangleFixedOne; }

inline int32_t Signed(uint32_t value) { return static_cast<int32_t>(value); }

// Exchange sort of the three corner indices by a signed key; equal keys are
// never swapped with each other directly.
void SortCorners(const uint32_t keys[3], int order[3]) {
  order[0] = 0;
  order[1] = 1;
  order[2] = 2;
  for (int i = 0; i < 2; ++i) {
    for (int j = i + 1; j < 3; ++j) {
      if (Signed(keys[order[i]]) > Signed(keys[order[j]])) {
        const int t = order[i];
        order[i] = order[j];
        order[j] = t;
      }
    }
  }
}

// Rows between two corners sorted by row. The signed difference would wrap
// for corners more than 8,192 rows apart (still within the 14-bit range) and
// leave a negative count that walks about 2^32 rows; unsigned it is exact.
inline uint32_t RowsBetween(uint32_t topY, uint32_t bottomY) {
  return (bottomY - topY) >> TriangleFixedBits;
}

// One edge piece from x at row yStart to xEnd at row yEnd.
TriangleEdge MakeEdge(uint32_t x, uint32_t xEnd, uint32_t yStart, uint32_t yEnd) {
  TriangleEdge edge;
  edge.X = x;
  edge.Rows = RowsBetween(yStart, yEnd);
  // Rows is 1..16,383 here (the triangle is not degenerate).
  edge.Step = static_cast<uint32_t>(Signed(xEnd - x) / static_cast<int32_t>(edge.Rows));
  return edge;
}

void OneSegment(TriangleSide* side, const TriangleEdge& edge) {
  side->Current = edge;
  side->Second = edge;
  side->OnLast = true;
}

void TwoSegments(TriangleSide* side, const TriangleEdge& first, const TriangleEdge& second) {
  side->Current = first;
  side->Second = second;
  side->OnLast = false;
}

// A gradient: the 32-bit product difference scaled to 14.18 and divided in
// double precision; a quotient beyond 32 bits becomes INT32_MIN, as the
// truncating conversion of the 32-bit platform gives.
inline uint32_t Gradient(int32_t numerator, int32_t det) {
  const double quotient = static_cast<double>(numerator) * 262144.0 / static_cast<double>(det);
  return static_cast<uint32_t>(DoubleToInt(quotient));
}

TriangleImages ImagesOf(MEMIMG* dest, const MEMIMG* src, const MEMIMG* blendGraph) {
  TriangleImages images;
  images.DestPixels = dest->Pixels;
  images.DestPitch = dest->Pitch;
  images.DestBytes = dest->ImageFormat == MEMIMGFormatXRGB8888 ? 4 : 2;
  images.Clip = DrawState.DrawArea;
  images.SourcePixels = nullptr;
  images.SourcePitch = 0;
  images.SourceBytes = 0;
  images.SourceWidthFixed = 0;
  images.SourceHeightFixed = 0;
  images.GraphPixels = nullptr;
  images.GraphPitch = 0;
  if (src != nullptr) {
    images.SourcePixels = src->Pixels;
    images.SourcePitch = src->Pitch;
    if (src->UsePaletteFlag == 1) {
      images.SourceBytes = 1;
    } else if (src->ImageFormat == MEMIMGFormatXRGB8888 || src->UseAlphaFlag == 1) {
      images.SourceBytes = 4;
    } else {
      images.SourceBytes = 2;
    }
    // A width of 2^14 or more wraps here; the wrapped value is smaller, so
    // the outside test still keeps every read inside the source.
    images.SourceWidthFixed = ToFixed(src->Width);
    images.SourceHeightFixed = ToFixed(src->Height);
    if (blendGraph != nullptr) {
      images.GraphPixels = blendGraph->Pixels;
      images.GraphPitch = blendGraph->Pitch;
    }
  }
  return images;
}

// The quad in one pass where that gives the two triangles' pixels: a
// direct source without alpha or graph, a plain or brightened copy (keyed
// or not), both triangles mapping the texture alike. False, with nothing
// drawn, otherwise.
bool DrawQuadInOnePass(MEMIMG* dest, const MEMIMG* src, const TriangleVertex* corners,
                       int transFlag, const MEMIMG* blendGraph) {
  if (src == nullptr || blendGraph != nullptr || src->ImageFormat != dest->ImageFormat) return false;
  if (dest->UsePaletteFlag == 1 || dest->UseAlphaFlag == 1) return false;
  if (src->UsePaletteFlag == 1 || src->UseAlphaFlag == 1) return false;
  const int format = src->ImageFormat;
  if (format != MEMIMGFormatRGB565 && format != MEMIMGFormatXRGB8888) return false;
  const int mode = DrawState.DrawBlendMode;
  const int param = DrawState.DrawBlendParam;
  if (mode != BlendNone && !(mode == BlendAlpha && param == 255)) return false;
  // Both triangles can share one mapping only when the corners keep one
  // texel offset or make a parallelogram in both images; other quads go to
  // the two triangles without setting up here.
  bool oneOffset = true;
  for (int i = 1; i < 4; ++i) {
    oneOffset = oneOffset && corners[i].U - corners[i].X == corners[0].U - corners[0].X &&
                corners[i].V - corners[i].Y == corners[0].V - corners[0].Y;
  }
  const TriangleVertex& a = corners[0];
  const TriangleVertex& b = corners[1];
  const TriangleVertex& c = corners[2];
  const TriangleVertex& d = corners[3];
  const bool parallelogram = d.X - b.X == c.X - a.X && d.Y - b.Y == c.Y - a.Y &&
                             d.U - b.U == c.U - a.U && d.V - b.V == c.V - a.V;
  if (!oneOffset && !parallelogram) return false;
  TriangleScan first, second;
  if (!SetupTriangleScan(corners, &first) || !SetupTriangleScan(corners + 1, &second)) return false;
  const uint32_t bright = DrawState.DrawBright;
  const bool white = (bright & 0xFFFFFFu) == 0xFFFFFFu;
  const KernelContext k = MakeKernelContext(param, bright);
  return VectorQuadSpans(first, second, ImagesOf(dest, src, nullptr),
                                   white ? VectorOp::Copy : VectorOp::Bright, transFlag != 0,
                                   src->TransColor, k, format == MEMIMGFormatXRGB8888);
}

}  // namespace

bool SetupTriangleScan(const TriangleVertex* vertices, TriangleScan* scan) {
  FixedCorner c[3];
  uint32_t xKeys[3], yKeys[3];
  for (int i = 0; i < 3; ++i) {
    c[i].X = ToFixed(vertices[i].X) + TriangleFixedOne / 2;
    c[i].Y = ToFixed(vertices[i].Y) + TriangleFixedOne / 2;
    c[i].U = ToFixed(vertices[i].U);
    c[i].V = ToFixed(vertices[i].V);
    xKeys[i] = c[i].X;
    yKeys[i] = c[i].Y;
  }
  int byX[3], byY[3];
  SortCorners(xKeys, byX);
  SortCorners(yKeys, byY);

  // Differences of corners in whole pixels and texels (exact: the fractions
  // cancel).
  const FixedCorner& a0 = c[byX[0]];
  const FixedCorner& a1 = c[byX[1]];
  const FixedCorner& a2 = c[byX[2]];
  const int32_t dx1 = TriangleIntPart(a1.X - a0.X), dy1 = TriangleIntPart(a1.Y - a0.Y);
  const int32_t du1 = TriangleIntPart(a1.U - a0.U), dv1 = TriangleIntPart(a1.V - a0.V);
  const int32_t dx2 = TriangleIntPart(a2.X - a0.X), dy2 = TriangleIntPart(a2.Y - a0.Y);
  const int32_t du2 = TriangleIntPart(a2.U - a0.U), dv2 = TriangleIntPart(a2.V - a0.V);
  // Each factor lies within -8,192..8,191, so no product here overflows.
  const int32_t det = dx2 * dy1 - dx1 * dy2;
  if (det == 0) return false;
  scan->DuDx = Gradient(du2 * dy1 - du1 * dy2, det);
  scan->DuDy = Gradient(du1 * dx2 - du2 * dx1, det);
  scan->DvDx = Gradient(dv2 * dy1 - dv1 * dy2, det);
  scan->DvDy = Gradient(dv1 * dx2 - dv2 * dx1, det);
  scan->XRef = TriangleIntPart(a0.X);
  scan->YRef = TriangleIntPart(a0.Y);
  scan->URef = a0.U;
  scan->VRef = a0.V;

  const FixedCorner& top = c[byY[0]];
  const FixedCorner& mid = c[byY[1]];
  const FixedCorner& btm = c[byY[2]];
  scan->FirstRow = TriangleIntPart(top.Y);
  scan->MiddleRow = TriangleIntPart(mid.Y);
  if (top.Y == mid.Y) {
    const TriangleEdge fromTop = MakeEdge(top.X, btm.X, top.Y, btm.Y);
    const TriangleEdge fromMid = MakeEdge(mid.X, btm.X, mid.Y, btm.Y);
    const bool topOnRight = Signed(top.X) > Signed(mid.X);
    OneSegment(&scan->Left, topOnRight ? fromMid : fromTop);
    OneSegment(&scan->Right, topOnRight ? fromTop : fromMid);
  } else if (btm.Y == mid.Y) {
    const TriangleEdge toBtm = MakeEdge(top.X, btm.X, top.Y, btm.Y);
    const TriangleEdge toMid = MakeEdge(top.X, mid.X, top.Y, mid.Y);
    const bool midOnRight = Signed(mid.X) > Signed(btm.X);
    OneSegment(&scan->Left, midOnRight ? toBtm : toMid);
    OneSegment(&scan->Right, midOnRight ? toMid : toBtm);
  } else {
    // Which side the middle corner lies on, from the two slopes out of the
    // top corner (double holds every such quotient closely enough to order
    // them: equal slopes were refused as degenerate).
    const double midSlope = static_cast<double>(Signed(mid.X - top.X)) /
                            static_cast<double>(RowsBetween(top.Y, mid.Y));
    const double btmSlope = static_cast<double>(Signed(btm.X - top.X)) /
                            static_cast<double>(RowsBetween(top.Y, btm.Y));
    const TriangleEdge longEdge = MakeEdge(top.X, btm.X, top.Y, btm.Y);
    const TriangleEdge upper = MakeEdge(top.X, mid.X, top.Y, mid.Y);
    if (midSlope < btmSlope) {
      TwoSegments(&scan->Left, upper, MakeEdge(mid.X, btm.X, mid.Y, btm.Y));
      OneSegment(&scan->Right, longEdge);
    } else {
      // The right side's lower piece starts one 14.18 unit right of the
      // middle corner.
      TwoSegments(&scan->Right, upper, MakeEdge(mid.X + 1, btm.X, mid.Y, btm.Y));
      OneSegment(&scan->Left, longEdge);
    }
  }
  return true;
}

void RasterizeTriangleMEMIMG(MEMIMG* dest, const MEMIMG* src, const TriangleVertex* vertices,
                             int transFlag, const MEMIMG* blendGraph, uint32_t flatColour) {
  if (src != nullptr && src->ImageFormat != dest->ImageFormat) return;
  if (dest->UsePaletteFlag == 1 || dest->UseAlphaFlag == 1) return;

  TriangleCall call;
  if (!SetupTriangleScan(vertices, &call.Scan)) return;

  const int format = src != nullptr ? src->ImageFormat : dest->ImageFormat;
  if (format != MEMIMGFormatRGB565 && format != MEMIMGFormatXRGB8888) return;

  // The parameter rules: BlendAlpha at full strength is a plain draw; a
  // translucent mode at strength 0 draws nothing.
  int mode = DrawState.DrawBlendMode;
  const int param = DrawState.DrawBlendParam;
  if (mode < BlendNone || mode > BlendMultiply) return;
  if ((mode == BlendAlpha || mode == BlendAdd || mode == BlendSubtract) && param == 0) return;
  if (mode == BlendAlpha && param == 255) mode = BlendNone;

  call.Mode = mode;
  call.Param = param;
  call.Bright = DrawState.DrawBright;
  call.White = (call.Bright & 0xFFFFFFu) == 0xFFFFFFu;
  call.Source = src;
  call.TransFlag = transFlag != 0;

  call.Images = ImagesOf(dest, src, blendGraph);

  if (src != nullptr) {
    if (format == MEMIMGFormatXRGB8888) {
      DrawTexturedTriangle32(call);
    } else {
      DrawTexturedTriangle16(call);
    }
  } else if (format == MEMIMGFormatXRGB8888) {
    DrawFlatTriangle32(call, flatColour);
  } else {
    DrawFlatTriangle16(call, flatColour);
  }
  MarkMEMIMGPixelsChanged(dest);
}

void RasterizeQuadMEMIMG(MEMIMG* dest, const MEMIMG* src, const TriangleVertex* corners,
                         int transFlag, const MEMIMG* blendGraph, uint32_t flatColour) {
  if (DrawQuadInOnePass(dest, src, corners, transFlag, blendGraph)) {
    MarkMEMIMGPixelsChanged(dest);
    return;
  }
  RasterizeTriangleMEMIMG(dest, src, corners, transFlag, blendGraph, flatColour);
  RasterizeTriangleMEMIMG(dest, src, corners + 1, transFlag, blendGraph, flatColour);
}
