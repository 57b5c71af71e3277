// The slow reference of the per-pixel kernel rows, in per-channel terms:
// exact floors for the exact rows and closed per-channel forms for the
// packed add and subtract and the two-pixel forms. It uses no table and no
// packed arithmetic, so blit, fill and triangle tests can check any pixel
// against it:
//
//   KernelCase c{KernelRow::A1, dest, source, p, graphWeight, -1, bright};
//   EXPECT_EQ(drawnPixel, ReferenceKernel32(c));
#pragma once

#include <cstdint>

#include "render/BlitRowChoice.h"  // KernelRow

struct KernelCase {
  KernelRow Row;
  uint32_t Dest;    // the destination pixel before the row
  uint32_t Source;  // the source colour s: the pixel, a palette entry, or for
                    // RGB565 the u16 colour (an alpha pixel's low 16 bits)
  int Param;        // p, 0..255 (read by A1-A4, D1, S1 only)
  int Graph;        // g = BlendGraphTable[graph byte], or -1 without a graph
  int Alpha;        // a, or -1 when the pixel has no alpha weight
  uint32_t Bright;  // draw brightness 0x00RRGGBB; low 24 bits 0xFFFFFF = white
};

// The new destination pixel for a 32-bit (XRGB8888) destination. Rows that
// do not exist for the format (A3, A4) return Dest unchanged; so does Z0.
uint32_t ReferenceKernel32(const KernelCase& c);
// The same for an RGB565 destination (low 16 bits; D3, S3 do not exist).
uint32_t ReferenceKernel16(const KernelCase& c);

// Two horizontally adjacent RGB565 pixels done together by a paired row (A2,
// D2, S2 or N1): pixel 0 is the left one. For D2 and S2 the right pixel's
// blue depends on the left pixel's red; A2 and N1 give the single results.
void ReferencePair16(KernelRow row, uint32_t dest0, uint32_t source0, uint32_t dest1,
                     uint32_t source1, uint32_t* out0, uint32_t* out1);

// Brightness-scaled channel value: (bright * value) >> 8, or value when white.
uint32_t ReferenceBrightChannel(uint32_t value, uint32_t brightByte, bool white);
