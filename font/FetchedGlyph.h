// One glyph bitmap as GetGlyphOutlineA gave it, on its way into a cache.
#pragma once

#include <cstdint>

struct FetchedGlyph {
  const uint8_t* Bits;  // top row first; a zero row lies before and after
  int RowBytes;         // a multiple of 4
  int Width;            // cut to fit the cell, edge included
  int Height;
  bool Gray;  // a byte per pixel, levels 0..16; else a bit per pixel, bit 7 leftmost

  // The level (0..16), or 1 for a set bit.
  int Level(int x, int y) const {
    const uint8_t* row = Bits + y * RowBytes;
    return Gray ? row[x] : (row[x >> 3] >> (7 - (x & 7))) & 1;
  }
};
