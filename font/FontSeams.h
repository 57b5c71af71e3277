// What the font layer does not build yet, and the core and the display
// layer use: string rendering and measuring.
//
// Until string drawing is built, FontSeams.cpp stands in and reports every
// call to SeamCalls.
#pragma once

#include <cstdint>

#include "ZkTypes.h"

struct MEMIMG;

// Width in pixels of `length` bytes of `text` (-1 = all of it) in the font.
int MeasureStringWithFont(const char* text, int length, int font, int verticalFlag);
// Draws (draw 1) or measures (draw 0) `length` bytes of `text` (-1: all);
// the pen total, 0 for an empty text, -1 for a bad font. sizeOut, when
// given, gets the width and height. Stand-in: no font renders (-1); a
// forced result n >= 0 measures every text as n x n.
int RenderStringWithFont(int draw, int x, int y, const char* text, uint32_t color,
                         MEMIMG* targetImage, const RECT* clipRect, int transparent, int font,
                         uint32_t edgeColor, int length, int verticalFlag, int* sizeOut);
