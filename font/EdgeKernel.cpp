// The edge patterns.
#include "font/EdgeKernel.h"

#include <cstdlib>

const char* const EdgeKernelTable[3][9] = {
    {".XXX.", "XXXXX", "XXXXX", "XXXXX", ".XXX."},
    {"...X...", ".XXXXX.", ".XXXXX.", "XXXXXXX", ".XXXXX.", ".XXXXX.", "...X..."},
    {"..XXXXX..", ".XXXXXXX.", "XXXXXXXXX", "XXXXXXXXX", "XXXXXXXXX", "XXXXXXXXX", "XXXXXXXXX",
     ".XXXXXXX.", "..XXXXX.."},
};

int IsEdgeOffset(int edgeSize, int dx, int dy) {
  // Keeps the table indices below in range.
  if (std::abs(dx) > edgeSize || std::abs(dy) > edgeSize) return 0;
  if (edgeSize <= 0) return 0;
  if (edgeSize == 1) return std::abs(dx) + std::abs(dy) == 1 ? 1 : 0;
  if (edgeSize > 4) return 1;
  // Sizes 2 to 4 select patterns 0 to 2. For size 3, the offset (-3, 0) reads row 3, column 0, an
  // 'X'.
  return EdgeKernelTable[edgeSize - 2][dy + edgeSize][dx + edgeSize] == 'X' ? 1 : 0;
}
