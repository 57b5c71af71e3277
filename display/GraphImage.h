// Operations on a decoded GraphImage: in-place mirroring, reading one pixel,
// freeing, and the hand-over as a top-down 24-bit DIB.
#pragma once

#include <cstdint>

#include "ZkColorFormat.h"
#include "host/HostGdi.h"

// Left-right, rows in place, for 1 to 4 bytes per pixel (other sizes are left
// alone). -1 when the image has no pixels or a side of 0 or less.
int MirrorGraphImage(GraphImage* image);
// The pixel as 0xAARRGGBB, each channel's top bit on its byte's top bit (a
// 5-bit 31 reads as 0xF8; no alpha channel reads as 0). A palette image gives
// its entry as 0x00RRGGBB. 0 outside the image or without pixels.
uint32_t ReadGraphImagePixel(const GraphImage* image, int x, int y);
// Frees the pixels and zeroes the record; 0.
int FreeGraphImage(GraphImage* image);

// Fills `header` (44 bytes: a top-down 24-bit BI_RGB header and one unused
// colour entry) and points `*pixels` at rows of 3 x Width bytes rounded up to
// 4. 0: `*pixels` is the image's own block (a 24-bit R8G8B8 image whose pitch
// already is the DIB's, copy flag not 1); 1: a new block (the image's block
// stays the caller's); -1: out of memory or a format the converting copy
// cannot read, `*pixels` null.
int MakeDIB24FromGraphImage(const GraphImage* image, BITMAPINFO* header, void** pixels,
                            int copyFlag);
