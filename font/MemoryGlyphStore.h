// Writing a fetched glyph into a font's memory cache cell: bits for a plain
// font, 0/1/2 (empty, glyph, edge) for an edged one, levels 0..15 for an
// anti-aliased one, glyph and edge levels in the low and high nibbles for an
// anti-aliased edged one.
#pragma once

#include "font/FetchedGlyph.h"
#include "font/FontRecord.h"

// The glyph lies at the cell's top-left corner, (edge, edge) into it for
// an edged font. The cell has been cleared; the glyph fits it.
void StoreGlyphInMemoryCache(FontRecord* font, int cellX, int cellY, const FetchedGlyph& glyph,
                             int edge);
