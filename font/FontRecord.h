// What the string drawing of the display layer reads of a font's record:
// its type bits and where its glyph cache draws from.
#pragma once

// The low two bits of a font's type: bit 0 an edge in a second colour,
// bit 1 anti-aliased glyphs.
constexpr int FontTypeEdgeBit = 1;
constexpr int FontTypeAntialiasBit = 2;

struct FontRecord {
  int CheckID;
  int* LostFlag;      // set to 1 when the font is deleted
  int Size;           // the cell height asked for
  int FontType;
  int CharSetIndex;
  int CacheSurface;   // the memory cache's scratch 2D surface, -1 for none
  int TextureCache;   // 1: the cache is a texture graph
};
