// What the display layer, fonts and the core use of the Direct3D layer: its
// start and end (D3DStartup.h), the texture formats, and the operations on
// the slot all drawing uses. Results are 0 / -1 unless noted.
#pragma once

#include <cstdint>

#include "ZkColorFormat.h"
#include "ZkTypes.h"
#include "d3d/D3DStartup.h"
#include "host/HostDirect3D.h"

struct SurfaceCreateParam;
struct GraphRecord;
struct Surface3DDataRecord;

// ---- Texture formats (lookups; they do not need Direct3D up) ----
int G_D3D_GetTextureFormatIndex(const SurfaceCreateParam* param);  // 0-8
const ColorFormat* G_D3D_GetTextureColorFormatByParam(const SurfaceCreateParam* param);
// A ColorFormat of bit depth 0 when the device offers no such format.
const ColorFormat* G_D3D_SelectTextureColorFormat(int alphaChannel, int alphaTest, int is32,
                                                  int drawValid);
// Null for an empty entry or an index outside 0-8.
const DDPIXELFORMAT* G_D3D_GetTexturePixelFormat(int index);
const ColorFormat* G_D3D_GetTextureColorFormat(int index);  // null outside 0-8
const DDPIXELFORMAT* G_D3D_GetZBufferPixelFormat();

// The enumeration callbacks; each context is the caller's int found flag.
HRESULT G_D3D_EnumDeviceCallback(char* description, char* name, D3DDEVICEDESC7* desc,
                                 void* found);
HRESULT G_D3D_EnumZBufferFormatCallback(DDPIXELFORMAT* format, void* found);
HRESULT G_D3D_EnumTextureFormatCallback(DDPIXELFORMAT* format, void* found);
// Gives each entry still empty after the enumeration the entry it falls back to.
void FillEmptyTextureFormats();

// ---- The current slot ----
IDirect3DDevice7* G_D3D_GetDevice();  // null while there is none
int G_D3D_FlushVertexBatch();         // before software drawing touches a surface
int G_D3D_EndScene();
int G_D3D_SetDrawTarget(int target);  // DrawTargetFront, DrawTargetBack or a graph
int G_D3D_ClearDrawTarget();
int G_D3D_ApplyDrawClipArea(const RECT* area);  // the viewport, at the target's origin
int G_D3D_SetMaskScreenTarget(int flag);
int G_D3D_SetDrawFilterMode(int mode);
// Both recompute the vertices' DiffuseColor from DrawState; 0.
int G_D3D_SetBlendMode(int mode, int param);
int G_D3D_SetDrawBrightness(uint32_t brightness);
// Null for none; border and range 0-255, -1 keeps the slot's value. -1 for a
// graph without a first texture piece.
int G_D3D_SetBlendFactorGraph(const GraphRecord* graph, int borderParam, int borderRange);
int G_D3D_SetWorldMatrix(const float* matrix);
int G_D3D_SetViewMatrix(const float* matrix);
int G_D3D_SetProjectionMatrix(const float* matrix);

// Flag bits of G_D3D_PrepareDrawStates.
enum PrepareDrawFlags {
  PrepareUseTransparency = 0x1,
  PrepareWholePixel = 0x2,
  PrepareZFromDrawState = 0x4,
  PrepareGouraud = 0x8,
  PreparePerspective = 0x10,
  PrepareModulateColor = 0x20,
  PrepareModulateAlpha = 0x40,
};
// Brings the current slot in line with DrawState and the image of `piece`
// (null: untextured drawing) before a Direct3D draw.
void G_D3D_PrepareDrawStates(const Surface3DDataRecord* piece, int flags);
