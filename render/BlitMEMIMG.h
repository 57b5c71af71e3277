// The 1:1 blit: a whole source image drawn unscaled onto another of the same
// pixel format, clipped to the draw clip area, under the current blend mode,
// parameter and brightness, an optional blend-factor graph, the source's
// alpha channel and, on request, its colour key.
#pragma once

struct MEMIMG;

// Draws `source` with its top-left pixel at (x, y) of `dest`. A non-zero
// `transparentFlag` honours the source's transparency (colour key, or alpha
// 0); exactly 1 also lets a whole, unclipped draw walk the run table.
// `blendGraph` is null or a Channel8 image at least the source's size, read
// at the source position. Refusals and empty clips draw nothing; no result.
void BlitMEMIMG(MEMIMG* dest, const MEMIMG* source, int x, int y, int transparentFlag,
                const MEMIMG* blendGraph);
