// What the core, the software renderer and the display layer use of the
// Direct3D layer.
//
// Until the Direct3D layer is built, D3DSeams.cpp stands in: there is never
// a scene or a pending vertex batch, no texture format is known, every call
// reports to SeamCalls.
#pragma once

#include "ZkColorFormat.h"
#include "ZkTypes.h"

struct SurfaceCreateParam;

void G_D3D_EndScene();
void G_D3D_FlushVertexBatch();  // before software drawing touches a surface
int RestoreAllSurface3DData();
// The texture format for these creation bytes: none while Direct3D is down
// (a format of depth 0). A forced result of 1 reports A4R4G4B4 for an alpha
// channel and A1R5G5B5 otherwise, as a device with both formats does.
const ColorFormat* G_D3D_SelectTextureColorFormat(int alphaChannel, int alphaTest, int is32,
                                                  int drawValid);

// The texture format of a texture entry's creation bytes: -1 and null while
// none is known.
int G_D3D_GetTextureFormatIndex(const SurfaceCreateParam* param);
const DDPIXELFORMAT* G_D3D_GetTexturePixelFormat(int index);
const ColorFormat* G_D3D_GetTextureColorFormat(int index);
const DDPIXELFORMAT* G_D3D_GetZBufferPixelFormat();
// Tests only: the one texture format (index 0) the getters report; nulls
// report none again.
void SetTextureFormatForTests(const DDPIXELFORMAT* pixelFormat, const ColorFormat* colorFormat);
