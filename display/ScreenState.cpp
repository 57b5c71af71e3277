// The display layer's global state and its getters and setters.
#include "display/ScreenState.h"

#include <cstring>

#include "core/MainWindow.h"
#include "display/DirectDrawStartup.h"
#include "display/DisplaySeams.h"
#include "display/ScreenMode.h"

// Holds the one record and the flags through which the display code shares its state, with
// accessors that mostly read or store a single value. ChangeRenderMode is the exception: once a
// DirectDraw object exists it drives a forced ChangeScreenMode. Sizes and depths left at 0 mean
// unset, and the getters put the defaults in their place without storing them.
DirectDrawScreenStateRecord DirectDrawScreenState{};
PALETTEENTRY ScreenPaletteEntries[256]{};
int DisplayModeChanged = 0;
int VSyncWait = 0;
int SoftwareRenderRequest = 0;
int End3DSceneBefore2D = 0;
int SoftwareRender = 0;
int CopyFlipMode = 0;
int Draw2DDisabled = 0;
int UseGdiBitBlt = 0;
int MultithreadedCooperation = 0;
int DirectDrawStarted = 0;
int BackSurfaceHeldLocked = 0;
HWND GraphicsWindow = nullptr;

uint32_t FlipCounterLow = 0;
uint32_t FlipCounterHigh = 0;
uint32_t LastPacedBlankTime = 0;
// Stays 0 until the first measurement; a failed one stores -1.
int FrameTime = 0;
int PacedWaitTime = 0;
// 0 also stands for no change so far, which spares the first mode change the long sleep.
uint32_t LastModeChangeTime = 0;

int SetEnd3DSceneBefore2D(int flag) {
  End3DSceneBefore2D = flag;
  return 0;
}

int SetVSyncWait(int flag) {
  VSyncWait = flag;
  return 0;
}

int GetVSyncWait() { return VSyncWait; }

int SetSoftwareRenderRequest(int flag) {
  SoftwareRenderRequest = flag;
  return 0;
}

int GetSoftwareRenderRequest() {
  return SoftwareRenderRequest;
}

int ChangeRenderMode(int useDirectDraw) {
  // The sense is inverted: 0 asks for software rendering and sets the flag to 1.
  SoftwareRender = useDirectDraw == 0 ? 1 : 0;
  if (DirectDrawScreenState.DirectDraw != nullptr) {
    // The screens are made anew for the other kind of drawing.
    const int target = GetDrawTarget();
    DeleteAllGraphsUnlocked(0);
    // The force argument is needed because five unchanged values would otherwise return early and
    // leave the old screens in place.
    ChangeScreenMode(-1, -1, -1, 1, -1);
    // Only the front or back screen is selected again; a graph that was the target has been
    // deleted by now.
    if (target == DrawTargetFront || target == DrawTargetBack) SetDrawTargetUnlocked(target);
  }
  return 0;
}

int GetScreenSizeUnlocked(int* width, int* height) {
  if (width != nullptr) {
    *width = DirectDrawScreenState.ScreenWidth != 0 ? DirectDrawScreenState.ScreenWidth : 640;
  }
  if (height != nullptr) {
    *height = DirectDrawScreenState.ScreenHeight != 0 ? DirectDrawScreenState.ScreenHeight : 480;
  }
  return 0;
}

int GetScreenColorBits() {
  // Reads the depth of the screen images, which is kept apart from the display mode's
  // ScreenColorBits.
  const int bits = DirectDrawScreenState.ScreenImageBits;
  return bits != 0 ? bits : 16;
}

int GetScreenColorDepth() {
  const int bits = DirectDrawScreenState.ScreenImageBits;
  return bits != 0 ? bits : 16;
}

// These getters return the stored pointers without adding a reference. A mode change releases the
// screens, so callers must fetch the pointers again afterwards.
IDirectDrawSurface7* GetDrawTargetSurface() { return DirectDrawScreenState.TargetSurface; }
IDirectDrawSurface7* GetScreenPrimarySurface() { return DirectDrawScreenState.PrimarySurface; }
IDirectDrawSurface7* GetScreenBackSurface() { return DirectDrawScreenState.BackSurface; }
IDirectDrawSurface7* GetScreenWorkSurface() { return DirectDrawScreenState.WorkSurface; }

int IsDrawTargetWindowFront() {
  return GetWindowModeState() == 1 &&
                 DirectDrawScreenState.TargetSurface == DirectDrawScreenState.PrimarySurface
             ? 1
             : 0;
}

IDirectDraw7* GetDirectDrawInterface() { return DirectDrawScreenState.DirectDraw; }

int GetDisplayModeChangedFlag() { return DisplayModeChanged; }

int SetDisplayModeChangedFlag(int flag) {
  DisplayModeChanged = flag;
  return 1;
}

// Points into the live record, so the contents change with the next UpdateScreenPixelFormat.
ColorFormat* GetScreenColorFormat() { return &DirectDrawScreenState.ScreenColorFormat; }

const DDPIXELFORMAT* GetScreenPixelFormatUnlocked() {
  return &DirectDrawScreenState.ScreenPixelFormat;
}

int GetSoftwareRenderFlag() { return SoftwareRender; }

const DDPIXELFORMAT* GetOverlayPixelFormat() {
  const DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  // The index is checked before the table is read, since -1 would reach in front of its first row.
  if (s.ScreenWidth < 640 || s.ScreenHeight < 400 || s.OverlayFormatIndex == -1) return nullptr;
  return &OverlayFormatTable[s.OverlayFormatIndex].Format;
}

void* CopyDirectDrawCaps(void* buffer) {
  // Copies the whole structure with no length check, so the buffer must hold sizeof(DDCAPS) bytes.
  std::memcpy(buffer, &DirectDrawScreenState.Caps, sizeof DirectDrawScreenState.Caps);
  return buffer;
}

int GetCopyFlipModeFlag() { return CopyFlipMode; }
