// The stretched blit: a whole source image scaled (nearest pixel) into a
// rectangle of the destination; reversed corners mirror the picture. Draws
// that neither scale nor mirror go to the 1:1 blit.
#pragma once

#include "ZkTypes.h"

struct MEMIMG;

// `rect` holds x1, y1, x2, y2 in left, top, right, bottom, in any order
// (right and bottom edges exclusive once ordered); it is only read. Any
// non-zero `transparentFlag` honours the source's transparency. `blendGraph`
// is null or a Channel8 image at least the source's size, sampled at the
// source pixel drawn. Draws nothing for an empty rectangle, widths or
// heights of 32,768 and more, or a source too large to step. Always 0.
int StretchBlitMEMIMG(MEMIMG* dest, const MEMIMG* source, const RECT* rect, int transparentFlag,
                      const MEMIMG* blendGraph);
