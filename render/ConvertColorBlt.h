// The one pixel-format converting copy of the system: a rectangle from one
// image to another, each given only by pixels, pitch and ColorFormat.
#pragma once

#include <cstdint>

#include "ZkColorFormat.h"
#include "ZkTypes.h"

// Dither modes of the converting copy; they act only on narrowed channels.
enum ConvertDitherMode : int {
  ConvertDitherNone = 0,
  ConvertDitherOrdered = 1,  // 4 x 4 ordered matrix over the copied rectangle
  ConvertDitherError = 2     // dropped bits carried from pixel to pixel
};

// Copies `srcRect` of the source to (destX, destY) of the destination,
// converting between any of 8, 16, 24 and 32 bits per pixel. No clipping: the
// rectangle must lie inside the source (and the alpha image), the destination
// area inside the destination.
//
// alphaPixels: optional alpha image aligned with the source; its red channel
//   gives alpha (ignored when the source has alpha of its own). Pass null,
//   0 and null for none.
// mirrorFlag: each row is written right to left.
// keyToAlphaFlag: destination alpha 0 for pixels of colour keyColor
//   (0x00RRGGBB), full for the others; only for a destination with alpha and
//   a source without alpha or alpha image.
// keyColor: that colour, or, for skipKeyFlag, a raw source pixel value (an
//   index for an 8-bit source).
// ditherMode: a ConvertDitherMode.
// alphaOnlyFlag: red, green and blue are written as 0.
// redToAlphaFlag: the destination alpha takes the rescaled red value.
// skipKeyFlag: source pixels equal to keyColor leave the destination alone
//   (not with mirroring, nor when alpha is available).
//
// Source and destination may be the same memory when their pixels have the
// same size and there is no mirror: every pixel is read before it is written.
//
// Returns -1 for an empty rectangle, an 8-bit destination with a source that
// is not 8-bit (the plain index copy), or a depth other than 8, 16, 24, 32;
// the highest index copied by an 8-bit to 8-bit index copy; else 0.
int ConvertColorBlt(void* destPixels, int destPitch, const ColorFormat* destFormat,
                    const void* srcPixels, int srcPitch, const ColorFormat* srcFormat,
                    const void* alphaPixels, int alphaPitch, const ColorFormat* alphaFormat,
                    int destX, int destY, const RECT* srcRect, int mirrorFlag,
                    int keyToAlphaFlag, uint32_t keyColor, int ditherMode, int alphaOnlyFlag,
                    int redToAlphaFlag, int skipKeyFlag);

// The 565 <-> 555 row converters of the fast path, in their two forms: two
// pixels per 32-bit word (the odd last pixel alone) and four per 64-bit word
// (the last count mod 4 one by one). Both give the same pixels; the copy uses
// the four-pixel form when the processor reports MMX. In place is allowed.
// `count` is in pixels; the rows need no alignment.
void Convert565To555Pairs(void* dest, const void* src, int count);
void Convert565To555Quads(void* dest, const void* src, int count);
void Convert555To565Pairs(void* dest, const void* src, int count);
void Convert555To565Quads(void* dest, const void* src, int count);
