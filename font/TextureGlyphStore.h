// Writing a fetched glyph into a font's texture cache: built in the font's
// GlyphImage (white pixels whose alpha carries the coverage; the edge in
// the image's right half for an edged font) and copied into the cache
// graph's cell, the edge into the same cell of the graph's right half.
#pragma once

#include "font/FetchedGlyph.h"
#include "font/FontRecord.h"

// GlyphImage has been cleared; the glyph with its edge fits one half of it.
void StoreGlyphInTextureCache(FontRecord* font, int cellX, int cellY, const FetchedGlyph& glyph,
                              int edge);
