// Drawing a glyph of a memory-cache font straight into a MEMIMG whose pixels
// follow the screen images' depth: palette indices (8 bits, plain and edged
// fonts only), RGB565 or X8R8G8B8, with alpha for anti-aliased fonts (a
// 4-byte pixel with the alpha in its third byte on 16 bits, in its top byte
// on 32).
#pragma once

#include "ZkTypes.h"
#include "font/GlyphPlacement.h"
#include "font/StringColors.h"

struct MEMIMG;

// Clipped to clipRect and to the image; transparent 0 also writes 0 into
// every other pixel of the glyph's rectangle.
void DrawGlyphToMemory(const GlyphPlacement& glyph, MEMIMG* target, const RECT* clipRect,
                       int transparent, const StringColors& colors);
