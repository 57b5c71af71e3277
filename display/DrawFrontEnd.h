// The drawing front-end: every draw of a graph, box or string runs one
// guard sequence (drawing area, handle and blend-factor checks, the wait
// while inactive, the movie frame, the mask screen's hooks, the software
// front screen's refresh and flush) around the Direct3D layer or the 2D
// layer, whichever holds the item.
#pragma once

#include <cstdint>

// Each returns the drawing layer's result, 0 when nothing had to be drawn,
// -1 for a bad handle or refused input.
int DrawGraphAtUnlocked(int x, int y, int graph, int transparentFlag);
// Reversed corners mirror the graph.
int DrawGraphStretchedUnlocked(int x1, int y1, int x2, int y2, int graph, int transparentFlag);
// Corners top-left, top-right, bottom-right, bottom-left.
int DrawGraphOnQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                    float y4, int graph, int transparentFlag);
int DrawGraphMirroredAt(int x, int y, int graph, int transparentFlag);
// The w x h part at (srcX, srcY) of the graph at (x, y), mirrored in place
// when `mirror` is set.
int DrawGraphPartAt(int x, int y, int srcX, int srcY, int w, int h, int graph,
                    int transparentFlag, int mirror);
int PaintWholeGraph(int graph, int red, int green, int blue, int alpha);
int DrawRectangleUnlocked(int x1, int y1, int x2, int y2, uint32_t color, int fillFlag);
int DrawFilledRectangle(int x1, int y1, int x2, int y2, uint32_t color);
int DrawRectangleOutline(int x1, int y1, int x2, int y2, uint32_t color);
int DrawStringAtUnlocked(int x, int y, const char* text, uint32_t color, uint32_t edgeColor);
int DrawStringWithFontUnlocked(int x, int y, const char* text, uint32_t color, int font,
                               uint32_t edgeColor, int verticalFlag);
