// What the core and the software renderer use of the Direct3D layer.
//
// Until the Direct3D layer is built, D3DSeams.cpp stands in: there is never
// a scene or a pending vertex batch, every call reports to SeamCalls.
#pragma once

#include "ZkColorFormat.h"

void G_D3D_EndScene();
void G_D3D_FlushVertexBatch();  // before software drawing touches a surface
int RestoreAllSurface3DData();
// The texture format for these creation bytes: none while Direct3D is down
// (a format of depth 0). A forced result of 1 reports A4R4G4B4 for an alpha
// channel and A1R5G5B5 otherwise, as a device with both formats does.
const ColorFormat* G_D3D_SelectTextureColorFormat(int alphaChannel, int alphaTest, int is32,
                                                  int drawValid);
