// The display layer's global state: the DirectDraw object and its screens,
// the draw lock of one software draw on DirectDraw surfaces, the flags and
// timings beside them, and the small getters and setters the rest of the
// system reads them through. All zero at process start; settings made
// before start-up (size, bits, refresh, the software-render request) survive
// into it.
#pragma once

#include <cstdint>

#include "ZkColorFormat.h"
#include "ZkTypes.h"
#include "host/HostDirectDraw.h"
#include "render/MemImg.h"

// A display device the DirectDraw object can be made on.
struct DisplayDeviceRecord {
  GUID DeviceGuid;  // all zero for the default device
  char DriverName[512];
  char DriverDescription[512];
  uint32_t TotalVideoMemory;
  int Has3D;  // the device's surfaces can be textures
  int InUse;  // the entry is filled
};

constexpr int DisplayDeviceLimit = 10;

// The views one software draw on DirectDraw surfaces works through, and what
// it locked to make them (display/DrawSurfaces.h).
struct DrawLockStateRecord {
  MEMIMG* SourceView;  // null when the draw has no source
  MEMIMG SourceViewImage;
  int SourceLocked;
  IDirectDrawSurface7* SourceLockedSurface;  // after a hardware-copy decision: the source
  RECT SourceLockedRect;
  MEMIMG* TargetView;
  MEMIMG TargetViewImage;
  int TargetLocked;
  int WorkSurfaceUsed;  // the target rectangle is drawn in WorkSurface and copied back
  int ConvertFormat;    // the display's layout is one the renderer does not draw
  IDirectDrawSurface7* TargetLockedSurface;  // after a hardware-copy decision: the target
  RECT TargetLockedRect;
  RECT ClippedRect;  // the destination clipped to the drawing area, target coordinates
  IDirectDrawSurface7* CopyBackSurface;
  RECT CopyBackRect;
  int HardwareCopy;  // the last lock decided that a DirectDraw copy does the draw
};

struct DirectDrawScreenStateRecord {
  DisplayDeviceRecord SelectedDevice;  // InUse is cleared at every start: the default device
  IDirectDraw7* DirectDraw;            // null before DirectDraw start-up
  IDirectDrawClipper* Clipper;
  IDirectDrawPalette* Palette;  // 8-bit screens only
  DDCAPS Caps;                  // read by the overlay probe; zero without a first-generation view
  DisplayDeviceRecord Devices[DisplayDeviceLimit];
  int DeviceCount;
  GUID* SelectedDeviceGuid;  // nothing sets it
  ColorFormat ScreenColorFormat;
  DDPIXELFORMAT ScreenPixelFormat;
  int ScreenFormatKind;  // 0 RGB565, 1 RGB555, 2 RGB888, 3 other
  int ScreenWidth;       // 0 = unset, read as 640
  int ScreenHeight;      // 0 = unset, read as 480
  int ScreenColorBits;   // bits per pixel of the display mode; 0 = unset
  int RefreshRate;       // 0 = the driver's default
  int ScreenImageBits;   // depth of the screen images, 16 or 32; 0 = unset
  DWORD CooperativeFlags;
  int OverlayFormatIndex;  // usable row of the overlay table, -1 for none
  DrawLockStateRecord DrawLockState;
  int SoftwareScreen;  // 1 while the screens are MEMIMGs
  IDirectDrawSurface7* PrimarySurface;
  MEMIMG FrontImage;    // the front screen of the software screens
  int FrontImageStale;  // the primary holds a newer picture than FrontImage
  IDirectDrawSurface7* BackSurface;
  MEMIMG BackImage;  // the back screen of the software screens
  IDirectDrawSurface7* ZBufferSurface;
  MEMIMG ZImage;
  IDirectDrawSurface7* WorkSurface;  // system-memory screen-sized surfaces with key 0
  IDirectDrawSurface7* WorkSurface2;
  IDirectDrawSurface7* TargetSurface;  // the current 2D draw target
  int TargetOffsetX;
  int TargetOffsetY;
  MEMIMG* TargetImage;  // the target as a MEMIMG (software screens, MEMIMG graphs)
  MEMIMG* TargetZImage;
};

extern DirectDrawScreenStateRecord DirectDrawScreenState;

// Beside the record, process-wide.
extern PALETTEENTRY ScreenPaletteEntries[256];  // meaningful on 8-bit displays
extern int DisplayModeChanged;       // a full-screen mode set by the library is in force
extern int VSyncWait;                // presents wait for the vertical blank
extern int SoftwareRenderRequest;    // software rendering asked for before start-up
extern int End3DSceneBefore2D;       // every 2D draw ends a pending Direct3D scene first
extern int SoftwareRender;           // 1 = all drawing goes to MEMIMGs
extern int CopyFlipMode;             // nothing sets it
extern int Draw2DDisabled;           // set while the draw target cannot be drawn on
extern int UseGdiBitBlt;             // surface copies use GDI BitBlt, else BltFast
extern int MultithreadedCooperation;  // nothing sets it
extern int DirectDrawStarted;        // from the end of InitDirectDraw to the end of EndDirectDraw
// In software screens at the display's depth the back surface stays locked
// between presents; recorded when it is locked, so the teardown unlocks what
// was locked whatever SoftwareRender has become since.
extern int BackSurfaceHeldLocked;
extern HWND GraphicsWindow;  // the main window handed over by StartGraphicsOnWindow

// Timing (display/ScreenMode.cpp, display/Present.cpp).
extern uint32_t FlipCounterLow;  // presents since the last mode change, two halves
extern uint32_t FlipCounterHigh;
extern uint32_t LastPacedBlankTime;
extern int FrameTime;      // milliseconds per displayed frame, -1 when not measured
extern int PacedWaitTime;  // (2 x FrameTime - 4) / 3, or -1
extern uint32_t LastModeChangeTime;

// The software screens case: software rendering on a display of more than
// 8 bits, where the screens are MEMIMGs.
inline bool SoftwareScreensCase() {
  return SoftwareRender == 1 && DirectDrawScreenState.ScreenColorBits != 8;
}
// The screen images' MEMIMG format for a depth: RGB565 for 16, else XRGB8888.
inline int ScreenImageFormatForBits(int bits) {
  return bits == 16 ? MEMIMGFormatRGB565 : MEMIMGFormatXRGB8888;
}

// ---- Getters and setters (the public entry points take the lock) ----
int SetEnd3DSceneBefore2D(int flag);  // 0
int SetVSyncWait(int flag);           // 0
int GetVSyncWait();
int SetSoftwareRenderRequest(int flag);  // 0
int GetSoftwareRenderRequest();
// 0 selects software rendering. Before start-up it only records the choice;
// after it every graph goes and the screens are made anew, the screen target
// selected again. 0.
int ChangeRenderMode(int useDirectDraw);
int GetScreenSizeUnlocked(int* width, int* height);  // either may be null; 640 x 480 unset
int GetScreenColorBits();                            // ScreenImageBits, 16 while unset
int GetScreenColorDepth();
IDirectDrawSurface7* GetDrawTargetSurface();
IDirectDrawSurface7* GetScreenPrimarySurface();
IDirectDrawSurface7* GetScreenBackSurface();
IDirectDrawSurface7* GetScreenWorkSurface();
int IsDrawTargetWindowFront();  // 1 when in window mode the target is the primary
IDirectDraw7* GetDirectDrawInterface();
int GetDisplayModeChangedFlag();
int SetDisplayModeChangedFlag(int flag);  // 1
ColorFormat* GetScreenColorFormat();      // the ColorFormat of the display mode
const DDPIXELFORMAT* GetScreenPixelFormatUnlocked();
int GetSoftwareRenderFlag();
// Null on screens below 640 x 400 or without a usable overlay format.
const DDPIXELFORMAT* GetOverlayPixelFormat();
void* CopyDirectDrawCaps(void* buffer);  // sizeof(DDCAPS) bytes; returns the buffer
int GetCopyFlipModeFlag();
