// DirectDraw start-up and end: the object with its video-card report, the
// window clipper, the device list, the screen surfaces in their three
// layouts (software screens, window mode, the full-screen flipping chain),
// the 8-bit screen palette and the overlay probe. The renderer's fixed
// tables are built at the end of every start.
#pragma once

#include "host/HostDirectDraw.h"

// The overlay formats the start-up probes, in the order tried.
struct OverlayFormatRow {
  const char* Name;  // logged as it stands, blanks included
  DDPIXELFORMAT Format;
};
constexpr int OverlayFormatCount = 4;
extern const OverlayFormatRow OverlayFormatTable[OverlayFormatCount];

// Graphics start and end on the main window.
int StartGraphicsOnWindow(HWND window);  // 0
int EndGraphicsOnWindow();               // 0

// 0, or -1 when the object already exists. Failures to make the object or
// the clipper, and every surface failure, are fatal stops.
int InitDirectDraw();
int EndDirectDraw();  // 0, also when nothing was started

int CreateDirectDrawObject(IDirectDraw7** out);  // 0 / -1
int CreateWindowClipper(IDirectDraw7* directDraw, IDirectDrawClipper** out, HWND window);
int EnumDirectDrawDevices();  // 0 / -1; fills Devices and DeviceCount

// -1 without the object or when the primary surface already exists.
int CreateScreenSurfaces();
int ReleaseScreenSurfaces();  // -1 without the object
int RestoreScreenSurfaces();  // -1 without the object

// The 8-bit screen palette: nothing on other depths (none is ever set here).
int CreateScreenPalette();
int ReleaseScreenPalette();
int ApplyScreenPaletteEntries();
// The 256 palette entries (blue, green, red, 0) of an 8-bit BMP file. 0, also
// with nothing read for a file of another depth; -1 for a file that cannot
// be opened, is no BMP, or ends early (the entries are then untouched).
int ReadBmpPalette(const char* fileName, uint8_t* entries);
