// Drawing a glyph of a texture-cache font: its cell of the cache graph (the
// edge half first, for an edged font) drawn through the drawing front-end,
// the brightness carrying the colour.
#pragma once

#include <cstdint>

#include "font/GlyphPlacement.h"
#include "font/StringColors.h"

// The front-end operations the texture path draws with. They are the real
// ones; tests point them at recorders.
struct StringFrontEndTable {
  int (*SetBlendFactorGraph)(int graph, int borderParam, int borderRange);
  int (*SetPackedDrawBrightness)(uint32_t brightness);
  int (*SetDrawClipArea)(int x1, int y1, int x2, int y2);
  int (*DrawGraphPartAt)(int x, int y, int srcX, int srcY, int w, int h, int graph,
                         int transparentFlag, int mirror);
  // Corners top-left, top-right, bottom-right, bottom-left.
  int (*DrawGraphOnQuad)(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                         float y4, int graph, int transparentFlag);
};
extern StringFrontEndTable StringFrontEnd;
extern const StringFrontEndTable RealStringFrontEnd;

// The blend-factor graph is off during the draws; it, the brightness and
// the clip area are put back afterwards.
void DrawGlyphThroughTexture(const GlyphPlacement& glyph, const StringColors& colors);
