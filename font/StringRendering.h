// The one engine behind every text the library draws or measures: a
// Shift-JIS string in a font, its glyphs taken from the font's glyph cache,
// either measured (the advances added up) or drawn, from a memory cache
// into a target MEMIMG or from a texture cache through the drawing
// front-end. Vertical text runs top to bottom, each glyph turned a quarter
// clockwise. Runs under the ApiLock.
#pragma once

#include <cstdint>

#include "ZkTypes.h"

struct MEMIMG;

// Draws (draw 1) or measures (draw 0) `length` bytes of `text` (-1 or more
// than it holds: all of it) at (x, y). Colours are screen pixel values,
// scaled by the draw brightness. targetImage and clipRect serve the memory
// path; transparent 0 also clears the rest of each glyph's rectangle.
// sizeOut, when given, gets (pen total, CellHeight), the other way round
// for vertical text. The pen total; 0 for a null or empty text; -1 while
// graph management is halted, without DirectDraw, or for a bad font.
int RenderStringWithFont(int draw, int x, int y, const char* text, uint32_t color,
                         MEMIMG* targetImage, const RECT* clipRect, int transparent, int font,
                         uint32_t edgeColor, int length, int verticalFlag, int* sizeOut);
// Width of `length` bytes of `text` (-1: all), its height when vertical.
int MeasureStringWithFont(const char* text, int length, int font, int verticalFlag);
