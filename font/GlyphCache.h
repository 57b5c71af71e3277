// The glyph cache of a font: the characters of a text split into code
// lists, and the glyphs not cached yet fetched from the GDI font into the
// font's ring of slots, its memory cache or its texture cache graph.
// Everything runs under the ApiLock.
#pragma once

#include "font/FontRecord.h"
#include "font/GlyphCodes.h"

// The most glyphs one call renders.
constexpr int UncachedListCapacity = 256;

// Splits the first `length` bytes of `text` (-1 or more than it holds: all)
// into code list entries, at most CodeListCapacity of them, into `codeList`
// (null: a list of the font system's own), and renders the uncached ones
// (at most 256 and never more than the font has slots). *countOut, when
// given, gets the number of characters. 0, or -1 for a bad handle.
int CacheStringGlyphs(int font, const char* text, int length, CodeListEntry* codeList,
                      int* countOut);

// Renders the listed glyphs into the ring's next slots, in order, evicting
// what those slots held. The slot of the last one, or null when nothing was
// done (graph management halted, no DirectDraw, a bad handle, count < 1).
GlyphSlot* RenderGlyphsToFontCache(int count, const CodeListEntry* codeList, int font);

// The top-left pixel of a cache cell: cells run down each column first.
inline void GlyphCellOrigin(const FontRecord& font, int cachePos, int* x, int* y) {
  *x = cachePos / font.CacheRows * font.CellWidth;
  *y = cachePos % font.CacheRows * font.CellWidth;
}
