// The triangle rasteriser: one triangle of a MEMIMG, textured from a source
// image by an affine mapping, or filled with one colour, under the current
// blend mode, blend parameter, draw brightness and draw clip area.
#pragma once

#include <cstdint>

struct MEMIMG;

// One corner: destination pixel (X, Y) and source texel (U, V). Every value
// must fit in 14 signed bits; nothing checks this.
struct TriangleVertex {
  int32_t X;
  int32_t Y;
  int32_t U;
  int32_t V;
};

// Draws the triangle of the three corners (any order, either winding) onto
// `dest`. With `src` the pixels are textured; `blendGraph` (a Channel8 image
// at least as large as the source, or null) weights each texel and
// `transFlag` skips key-colour and alpha-0 texels. Without `src` the triangle
// takes `flatColour`, a pixel value of the destination's format. Both ends of
// every span are drawn. Refusals draw nothing and report nothing.
void RasterizeTriangleMEMIMG(MEMIMG* dest, const MEMIMG* src, const TriangleVertex* vertices,
                             int transFlag, const MEMIMG* blendGraph, uint32_t flatColour);

// The four-corner draw: the triangles of corners 0-1-2 and then 1-2-3, with
// exactly the pixels of the two RasterizeTriangleMEMIMG calls. Where both
// map the texture alike (moved, or scaled without turning) and the draw is
// a copy (plain, brightened or keyed), each row is drawn once, the shared
// edge and all.
void RasterizeQuadMEMIMG(MEMIMG* dest, const MEMIMG* src, const TriangleVertex* corners,
                         int transFlag, const MEMIMG* blendGraph, uint32_t flatColour);
