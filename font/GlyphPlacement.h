// Where one glyph of a string goes: its slot, its cell in the cache and the
// pen, for horizontal text or vertical text (turned a quarter clockwise).
#pragma once

#include "font/FontRecord.h"

struct GlyphPlacement {
  const FontRecord* Font;
  const GlyphSlot* Slot;
  int CellX;  // the cell's top-left in the cache
  int CellY;
  int X;  // the string's position
  int Y;
  int Pen;
  int Vertical;

  // Vertical text: the column right of the glyph and its first row.
  int VerticalX0() const { return X + Font->CellHeight - Slot->OffsetY; }
  int VerticalY0() const { return Y + Pen + Slot->OffsetX; }
};
