// GDI's DIB drawing calls, into the DIB section selected into a memory DC
// (HostGdi.h makes both). The source is a BITMAPINFO with its bits: BI_RGB of
// 1, 2, 4 and 8 bits through the colour table, 16 bits as X1R5G5B5, 24 bits,
// 32 bits as X8R8G8B8, or BI_BITFIELDS of 16 and 32 bits through the three
// masks. The colour table or the masks are read right after the first 40
// bytes, whatever biSize says; rows go by the sign of biHeight. The section
// may have 24 bits, or 16 or 32 bits as BI_RGB (X1R5G5B5, X8R8G8B8) or
// BI_BITFIELDS. Channels narrower than 8 bits widen to the full range
// (v x 255 / (2^n - 1), rounded); narrowing keeps each channel's top bits.
#pragma once

#include "host/HostGdi.h"

// Draws `width` x `height` pixels of the source from (xSrc, ySrc), counted
// from the picture's top-left, to (xDest, yDest) of the section, clipped to
// both. Only whole pictures are taken: startScan 0 and `lines` at least the
// picture's height. Returns the rows drawn; 0 for anything it cannot do.
int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                      UINT startScan, UINT lines, const void* bits, const BITMAPINFO* info,
                      UINT colorUse);

// Only the left-right mirror of a whole picture: destination (0, 0) with the
// picture's width and its height (either sign), source origin (width - 1, 0)
// with width -width and the picture's height, SRCCOPY. Destination column x
// takes source column width - 1 - x. Returns the rows drawn; 0 for any other
// use.
int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                  int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info,
                  UINT colorUse, DWORD rop);
