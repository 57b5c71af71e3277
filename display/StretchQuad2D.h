// Stretched and four-corner draws of 2D graphs: one stretching blit, or two
// textured triangles, straight into the software screens or inside a lock
// of the rectangles they touch.
#pragma once

#include "display/GraphRecord.h"
#include "render/TriangleSetup.h"

// Corners as integers (intCoords 1) or floats truncated toward zero;
// reversed corners mirror that axis. -1 when 2D drawing is disabled, the
// graph has no 2D surface, a side is 32,768 or more, the rectangle is empty
// (DirectDraw) or the lock fails; else 0 or the unscaled draw's result.
int DrawGraphStretched2D(float x1, float y1, float x2, float y2, const GraphRecord* graph,
                         int transparentFlag, int intCoords);
// Corner 1 takes the graph's top-left texel, 2 its top-right, 3 its
// bottom-left, 4 its bottom-right. 0 whatever the triangles give.
int DrawGraphOnQuad2D(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                      const GraphRecord* graph, int transparentFlag);
int DrawGraphOnQuadFloat2D(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                           float y4, const GraphRecord* graph, int transparentFlag);
// Without a graph the triangle takes `flatColour`. 0 / -1.
int DrawTexturedTriangle2D(const TriangleVertex* vertices, const GraphRecord* graph,
                           int transparentFlag, uint32_t flatColour);
