// Flat-colour primitives of the software renderer: filled rectangles, clipped
// lines and line lists on a MEMIMG, and the filled and outlined boxes of the
// current draw target.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZkTypes.h"
#include "render/LineSegment2D.h"

struct MEMIMG;

// Fills the rectangle (null: the whole image; corners in any order), clipped
// to the draw clip area, with the colour (a pixel value of the image's
// format) under the blend mode, parameter and draw brightness. Palette,
// alpha and single-channel images are left alone. 0.
int BlendFillRectMEMIMG(MEMIMG* image, const RECT* rect, uint32_t colour);
// The line from (x1, y1) to (x2, y2), clipped to the draw clip area, without
// its end point, in the colour under the blend mode and draw brightness.
void PlotLineMEMIMG(MEMIMG* image, int x1, int y1, int x2, int y2, uint32_t colour);
// Each segment in order with its points and colour. The segment's blend
// parameter is not read: lines use the DrawState one. 0.
int PlotLineListMEMIMG(MEMIMG* image, const LineSegment2D* lines, int count);

// A filled box on the current draw target: the software screen (or the mask
// screen while the mask is active) directly, otherwise inside a lock of the
// draw target. 0, or -1 when the target is unusable, DirectDraw does not
// exist or the lock fails.
int FillBox2D(int x1, int y1, int x2, int y2, uint32_t colour);
// The box's border as four lines with the current blend parameter, right and
// bottom edges at x2 - 1 and y2 - 1, each corner drawn once; the result of
// the line-list drawing.
int OutlineBox2D(int x1, int y1, int x2, int y2, uint32_t colour);
// Where OutlineBox2D sends its lines: the display layer's DrawLineList2D.
// Tests point it elsewhere to look at the segments.
extern int (*OutlineBoxLineDrawer)(const LineSegment2D* lines, int count);

// A clipped line ready to walk: its start pixel (inside the clip area) and
// the signed lengths to its end point, which is not drawn.
struct LineWalk {
  int32_t X;
  int32_t Y;
  int32_t Dx;
  int32_t Dy;
};

// Clips the line (x1, y1) -> (x2, y2) to `area` (right and bottom exclusive)
// in double precision. False when nothing is to be drawn: the line misses
// the area or has no length.
bool ClipLineToArea(const RECT& area, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    LineWalk* walk);

// Visits the max(|Dx|, |Dy|) pixels of the line from its start, handing
// `plot` each pixel's offset from the start (x moves by xStep, y by yStep).
// The major axis is x when |Dx| >= |Dy|.
template <class Plot>
inline void WalkLine(const LineWalk& line, ptrdiff_t xStep, ptrdiff_t yStep, Plot plot) {
  int32_t ax = line.Dx < 0 ? -line.Dx : line.Dx;
  int32_t ay = line.Dy < 0 ? -line.Dy : line.Dy;
  ptrdiff_t sx = line.Dx < 0 ? -xStep : xStep;
  ptrdiff_t sy = line.Dy < 0 ? -yStep : yStep;
  int32_t major = ax >= ay ? ax : ay;
  int32_t minor = ax >= ay ? ay : ax;
  ptrdiff_t majorStep = ax >= ay ? sx : sy;
  ptrdiff_t minorStep = ax >= ay ? sy : sx;
  ptrdiff_t offset = 0;
  int32_t error = 0;
  for (int32_t i = 0; i < major; ++i) {
    plot(offset);
    offset += majorStep;
    error += minor;
    if (error >= major) {
      offset += minorStep;
      error -= major;
    }
  }
}
