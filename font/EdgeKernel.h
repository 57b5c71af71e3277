// Which pixels around a glyph pixel become its edge, for an edge size e:
// the four direct neighbours for 1, a rounded (2e+1) x (2e+1) pattern for
// 2 to 4, the whole square (the pixel included) above 4.
#pragma once

// Rows of the patterns for 2, 3 and 4: row dy + e, column dx + e, 'X' marks
// an edge pixel.
extern const char* const EdgeKernelTable[3][9];

// 1 when the pixel at (dx, dy) from a glyph pixel is part of its edge.
int IsEdgeOffset(int edgeSize, int dx, int dy);

// Calls visit(x + dx, y + dy) for every edge pixel of the glyph pixel (x, y).
template <class Visit>
void ForEachEdgePixel(int edgeSize, int x, int y, Visit visit) {
  for (int dy = -edgeSize; dy <= edgeSize; ++dy) {
    for (int dx = -edgeSize; dx <= edgeSize; ++dx) {
      if (IsEdgeOffset(edgeSize, dx, dy) == 1) visit(x + dx, y + dy);
    }
  }
}
