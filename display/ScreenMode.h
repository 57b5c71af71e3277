// The screen mode: its first setting at DirectDraw start-up and its later
// changes, each with a chain of fall-backs, the display's pixel format, the
// measurements of the display (surface copy method, scan lines, frame time)
// and the revert at the end.
#pragma once

#include "host/HostDirectDraw.h"

// -1 for any value keeps the current one. 0 when the wanted mode is in
// force, -1 when it was refused and the previous mode set again, -2 when the
// library fell back to 640 x 480 x 16 (a later change that falls back to the
// previous mode gives 0). Before DirectDraw exists the values are only
// recorded. After start-up every graph goes and the DirectDraw object is
// made anew.
int ChangeScreenMode(int width, int height, int colorBits, int force, int refreshRate);
// One attempt at a cooperative level and display mode. In window mode the
// screen takes the desktop's depth; a 24-bit desktop in window mode, a
// 24-bit full-screen request and a refused mode give -1. Reads RefreshRate
// and clears it when the rate is refused.
int ApplyDisplayMode(IDirectDraw7* directDraw, int desktopWidth, int desktopHeight, int width,
                     int height, int colorBits, int* colorBitsOut, DWORD* flagsOut,
                     int windowMode, int* displayModeChanged, HWND window);
int UpdateScreenPixelFormat();  // 0
int RevertDisplayModeAtEnd();   // 0, or -1 without the DirectDraw object

// The frame time of one pass of four measurements: the first of the first
// three that a later one equals, else -1.
int PickFrameTime(const int measurements[4]);
// (2 x frameTime - 4) / 3, or -1 for -1.
int PacedWaitTimeFor(int frameTime);
// The longest any single wait on the display takes before it gives up.
constexpr int DisplayWaitLimitMs = 100;
