// Pixel rectangles shared by the host's GDI and DirectDraw stand-ins and the
// presenter: a view of memory in a masked RGB layout, and the one converting
// copy between any two such layouts. Only host/ includes this.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/WinTypes.h"

struct HostPixelView {
  uint8_t* Pixels;  // the first row
  int Width;
  int Height;
  ptrdiff_t Pitch;  // bytes from one row to the next; negative for bottom-up rows
  int Bytes;        // per pixel: 2, 3 or 4
  uint32_t RedMask;
  uint32_t GreenMask;
  uint32_t BlueMask;
  uint32_t AlphaMask;
};

// The layout of a 16- or 32-bit RGB pixel format; false for anything else
// (palettes, depth, FourCC).
bool HostViewLayoutFromFormat(const DDPIXELFORMAT& format, HostPixelView* view);
bool HostSameLayout(const HostPixelView& a, const HostPixelView& b);

// Copies w x h pixels from (sx, sy) of `source` to (dx, dy) of `dest`, both
// rectangles inside their views. Channels are rescaled to the destination's
// widths, narrowed by truncation and widened by repeating their bits; the
// destination's alpha and unused bits become 0, except that a copy between equal layouts copies the bytes as
// they are.
void HostConvertRect(const HostPixelView& dest, int dx, int dy, const HostPixelView& source, int sx,
                     int sy, int w, int h);

// Sets every bit outside the red, green and blue masks to 0 in the w x h
// rectangle at (x, y), which lies inside the view.
void HostClearNonColourBits(const HostPixelView& view, int x, int y, int w, int h);

// Clips the rectangle w x h at (dx, dy) of `dest` and (sx, sy) of `source`
// to both views, moving the two corners together; false when nothing is left.
bool HostClipCopy(const HostPixelView& dest, int* dx, int* dy, const HostPixelView& source, int* sx,
                  int* sy, int* w, int* h);

// ---- Device contexts over pixels (HostGdi.cpp) ----
// A DC whose BitBlt reads and writes the view's memory, which must stay
// valid until HostDeletePixelDc.
HDC HostCreatePixelDc(const HostPixelView& view);
void HostDeletePixelDc(HDC dc);
