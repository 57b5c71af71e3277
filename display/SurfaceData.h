// Surface data: the pixel store behind 2D surfaces and texture pieces. An
// entry is a managed texture surface, a MEMIMG in system memory, or a
// DirectDraw off-screen surface (video memory when it fits, else system
// memory), chosen from its normalised creation bytes. Several users may
// share an entry; the last to let go deletes it.
#pragma once

#include <cstdint>

#include "ZkColorFormat.h"
#include "ZkHandle.h"
#include "ZkTypes.h"
#include "display/GraphRecord.h"
#include "host/HostDirectDraw.h"
#include "render/MemImg.h"

// FormatIndex values beside the texture formats (0-8).
constexpr int SurfaceFormatScreen = 9;      // an off-screen surface in the screen format
constexpr int SurfaceFormatRgb565 = 10;     // MEMIMG formats: RGB565, with alpha
constexpr int SurfaceFormatXrgb8888 = 12;   // XRGB8888, with alpha 13

struct SurfaceDataRecord {
  int CheckID;
  int* LostFlag;  // set to 1 when the entry is deleted
  SurfaceCreateParam CreateParam;
  int UseMEMIMG;  // 1: the pixels are Image; 0: Surface
  int FormatIndex;
  int ZBufferFlag;
  IDirectDrawSurface7* Surface;
  MEMIMG Image;
  IDirectDrawSurface7* ZSurface;
  MEMIMG ZImage;
  uint32_t ColorKey;  // 0x00RRGGBB
  uint16_t Width;
  uint16_t Height;
  int RefCount;
  int LockPitch;
  uint8_t* LockPixels;
  int LockLevel;  // nesting depth, 0 = unlocked
};

using SurfaceDataTable = HandleTable<SurfaceDataRecord, SurfaceDataSlotCount>;
extern SurfaceDataTable SurfaceDataHandles;

// The handle, or -1 (table full, no memory, a size of 0 or above 65,535, or
// an image that cannot be made).
int AddSurfaceData(int refCount, int width, int height, uint32_t colorKey,
                   const SurfaceCreateParam* param);
int DeleteSurfaceData(int handle);  // 0 / -1
int DeleteAllSurfaceData();         // 0
int IncSurfaceDataRefCount(int handle);  // the new count, or -1
int DecSurfaceDataRefCount(int handle);  // the new count, or -1; the caller deletes at 0
SurfaceDataRecord* GetSurfaceDataRecord(int handle);

// Makes the image of an entry that has none; 0 at once when it has one.
int CreateSurfaceDataSurface(int handle);
int ReleaseSurfaceDataSurface(int handle);  // the record stays
int SetSurfaceDataZBuffer(int handle, int on);
int SetSurfaceDataColorKey(int handle);
// 0 when nothing was lost; -1 when the surface had been lost (restored
// empty) or for a bad handle.
int RestoreSurfaceData(int handle);
// 0; -2 when already locked (the first lock's pitch and pixels handed out
// again, one level deeper); -1 on failure. `format` receives the pixels'
// ColorFormat when given.
int LockSurfaceData(int handle, int* pitch, uint8_t** pixels, int writeOnly, const RECT* rect,
                    const ColorFormat** format);
int UnlockSurfaceData(int handle, const RECT* rect);  // -1 when not locked
// Fills `rect` of the entry (null: all of it) with the colour in its format.
int FillSurfaceData(int handle, int red, int green, int blue, int alpha, const RECT* rect);
