// One line of a line list: drawn by the display layer's line drawing through
// PlotLineListMEMIMG.
#pragma once

#include <cstdint>

struct LineSegment2D {
  int32_t x1;
  int32_t y1;
  int32_t x2;  // the end point itself is not drawn
  int32_t y2;
  int32_t colour;      // a pixel value of the target's format
  int32_t blendParam;  // carried for the display layer; the plot uses DrawState's
};
