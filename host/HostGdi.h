// The GDI half of the platform stand-in, as far as the system needs it:
// device contexts that describe the desktop, memory DCs, the DCs of
// DirectDraw surfaces, stock brushes, regions kept as rectangle lists, DIB
// sections in memory, BitBlt between pixels and the paint calls (fonts are
// HostFont.h's). Nothing here draws into a window: the display layer owns
// the window's pixels.
#pragma once

#include "host/WinTypes.h"

// ---- Device contexts ----
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define VREFRESH 116

HDC GetDC(HWND window);  // null: the screen (the display mode in force)
int ReleaseDC(HWND window, HDC dc);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
// The display mode in force (HostDisplay.h): BITSPIXEL 16, 24 or 32,
// PLANES 1, HORZRES, VERTRES and VREFRESH.
int GetDeviceCaps(HDC dc, int index);

// ---- Objects ----
#define WHITE_BRUSH 0
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define SYSTEM_FONT 13  // what a new DC holds until a font is selected
HGDIOBJ GetStockObject(int index);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
BOOL DeleteObject(HRGN region);
BOOL DeleteObject(HBITMAP bitmap);
BOOL DeleteObject(HBRUSH brush);

// ---- Regions: exact unions of rectangles ----
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5
#define REGION_ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3

HRGN CreateRectRgn(int left, int top, int right, int bottom);
// destination = first (op) second; returns the kind of the result.
int CombineRgn(HRGN destination, HRGN first, HRGN second, int mode);
int GetRgnBox(HRGN region, RECT* box);
BOOL PtInRegion(HRGN region, int x, int y);
// The window owns the region from then on and deletes the one it held.
int SetWindowRgn(HWND window, HRGN region, BOOL redraw);
// Copies the window's region into `region`; REGION_ERROR when it has none.
int GetWindowRgn(HWND window, HRGN region);
// Host read-back: the region as disjoint rectangles, in rows from the top and
// left to right within a row. Writes up to `capacity`; returns the total, or
// -1 for a handle that is not a region.
int HostGetRegionRects(HRGN region, RECT* out, int capacity);

// ---- DIB sections (pixels in memory) ----
#define BI_RGB 0u
#define BI_BITFIELDS 3u
#define DIB_RGB_COLORS 0u

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // positive: rows bottom-up
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;  // rounded up to an even count, as GDI reports it
  WORD bmPlanes;
  WORD bmBitsPixel;
  void* bmBits;
};

// Rows are 4-byte aligned in memory. Null for a size or depth (1, 4, 8, 16,
// 24, 32) that cannot be made.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
// The next `times` CreateDIBSection calls (-1: every one until cleared, 0:
// clears) make nothing and return null, as a section the platform refuses.
void HostFailDibSections(int times);
int GetObjectA(HGDIOBJ object, int size, void* out);
int GetObjectA(HBITMAP bitmap, int size, void* out);

// ---- Copies ----
#define SRCCOPY 0x00CC0020u
// Copies between DCs that hold pixels: a surface's DC, or a memory DC with
// a 16-, 24- or 32-bit DIB section selected. The rectangle is clipped to
// both; pixel formats are converted (channels narrowed by truncation,
// widened by repeating their bits), the destination's alpha and unused bits
// becoming 0. FALSE for another raster
// operation or a DC without pixels (the screen's, a window's).
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD rop);
BOOL GdiFlush();  // every call is synchronous: nothing to flush
// The next `times` BitBlt calls (-1: every one until cleared, 0: clears)
// copy nothing and return FALSE, with `lastError` as GetLastError's code.
void HostFailBitBlt(int times, DWORD lastError);

// ---- Painting ----
struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};

HDC BeginPaint(HWND window, PAINTSTRUCT* paint);  // validates the window
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND window, const RECT* rect);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);  // accepted, nothing drawn
