// The Direct3D draws of the current slot: graphs held as texture pieces
// (1:1, stretched, onto four corners), filled boxes, outlines and strings of
// texture-cache fonts. Positions are the draw target's pixels; the client
// origin of a window-mode front buffer and the target's place in its
// surface are added here, as the viewport adds them.
//
// Results are 0 or -1 (Direct3D down or no usable device; a missing piece;
// a stretch of zero width or height). While the target is one Direct3D
// cannot render into (DrawFallback2D), graphs draw nothing and return 0,
// boxes go to the 2D box operations and texture-cache strings return -1.
#pragma once

#include <cstdint>

struct GraphRecord;

// With intCoords 1 the coordinates hold whole numbers (the front-end's
// ints); otherwise they are truncated toward zero for the clip tests.
int G_D3D_DrawGraphAt(float x, float y, const GraphRecord* graph, int transparentFlag,
                      int intCoords);
// A second corner left of or above the first mirrors the graph.
int G_D3D_DrawGraphStretched(float x1, float y1, float x2, float y2, const GraphRecord* graph,
                             int transparentFlag, int intCoords);
// Corners: 1 gets the graph's top-left pixel, 2 its top-right, 3 its
// bottom-left, 4 its bottom-right.
int G_D3D_DrawGraphOnQuadInt(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                             const GraphRecord* graph, int transparentFlag);
int G_D3D_DrawGraphOnQuadFloat(float x1, float y1, float x2, float y2, float x3, float y3,
                               float x4, float y4, const GraphRecord* graph, int transparentFlag);
// One piece onto four corners already in device pixels; a bad handle does
// nothing.
void G_D3D_DrawPieceOnQuadFloat(float x1, float y1, float x2, float y2, float x3, float y3,
                                float x4, float y4, int piece);

// The box between the corners, right and bottom edges excluded, clipped to
// the draw clip area; `color` is a screen pixel value.
int G_D3D_DrawFilledRectangle(int x1, int y1, int x2, int y2, uint32_t color);
// Its one-pixel outline, every pixel drawn once.
int G_D3D_DrawRectangleOutline(int x1, int y1, int x2, int y2, uint32_t color);
// A string in a font the caller has checked: texture-cache fonts draw their
// glyph cells through the graph draws, others go to the 2D string path.
int G_D3D_DrawStringWithFont(int x, int y, const char* text, uint32_t color, int font,
                             uint32_t edgeColor, int verticalFlag);
