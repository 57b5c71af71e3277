// The mask screen: a screen-sized byte mask and an image of the screen's
// format (a DirectDraw surface, or a MEMIMG under software drawing). While
// it is active every 2D draw goes into the mask image; the hook before the
// draw copies the target's rectangle in, the hook after it marks the pixels
// the mask closes with the key value and copies the rest back. Also the
// table of mask handles and their deletion.
//
// Nothing in the library switches the mask screen on (MaskScreenCreated
// stays 0); BuildMaskScreenForTests does, for the tests.
#pragma once

#include <cstdint>

#include "ZkColorFormat.h"  // GraphImage
#include "ZkHandle.h"
#include "host/HostDirectDraw.h"
#include "render/MemImg.h"

struct MaskScreenStateRecord {
  int MaskMEMIMGInUse;  // MaskMEMIMG is set up (software drawing)
  IDirectDrawSurface7* MaskSurface;
  MEMIMG MaskMEMIMG;
  uint8_t* MaskBuffer;  // one byte per screen pixel; null when not built
  int MaskBufferPitch;  // the screen width rounded up to a multiple of 4
  uint32_t MaskKeyValue;  // written where the mask closes a pixel; the surface's key
  int MaskScreenCreated;  // the mask screen is to exist
  int MaskReverse;        // 1: a zero byte closes the pixel, else a non-zero one
};

extern MaskScreenStateRecord MaskScreenState;

struct MaskHandleRecord {
  int CheckID;
  void* Data;  // a tracked block or null
  int Reserved[3];
  int UseFlag;
  int Reserved2;
};

extern MaskHandleRecord MaskHandles[MaskSlotCount];

// Makes the buffer and the image that are asked for and missing. 0; -1 when
// the buffer cannot be allocated (it stays null). An image that cannot be
// made is a fatal stop.
int BuildMaskScreen(int makeBuffer, int makeImage);
// Frees the buffer and the image; the created and use flags stay. 0.
int ReleaseMaskScreen();
// Built again when it is to exist, and in use again when it was. 0.
int RebuildMaskScreen();
int DestroyMaskScreen();  // 0; at graph management's end
int GetMaskScreenCreated();

// -1 without a mask buffer (nothing changes).
int SetMaskScreenUse(int flag);
int GetMaskScreenUse();
MEMIMG* GetMaskScreenMemImg();
IDirectDrawSurface7* GetMaskScreenSurface();  // null when none

// The hooks around a masked draw, with the draw target as its surface
// (image null) or as a GraphImage view of its MEMIMG (surface null). The
// rectangle is clipped to the drawing area and the screen. 0.
int CopyTargetRectToMaskScreen(int x1, int y1, int x2, int y2, IDirectDrawSurface7* surface,
                               const GraphImage* image);
int ApplyMaskScreenToTarget(int x1, int y1, int x2, int y2, IDirectDrawSurface7* surface,
                            const GraphImage* image);

int DeleteMaskHandle(int handle);  // 0, -1 for a bad handle
int DeleteAllMaskHandles();        // 0

// Tests only: marks the mask screen to exist, builds it and switches it on.
// The result of SetMaskScreenUse, or -1 when the buffer cannot be made.
int BuildMaskScreenForTests();
