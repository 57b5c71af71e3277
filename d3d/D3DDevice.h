// Operations on one device slot, named by its index 0-3 (always last).
// Unless noted they return 0, or -1 when Direct3D is down or the slot holds
// no device, before anything changes.
//
// The cached setters send a state only when it differs from what the slot
// sent last (or while ReapplyAll is set), and send the pending vertices
// first where a change would alter how they look. The blend-related setters
// only mark the slot; G_D3D_ApplyDeviceBlendState turns the marks into
// device states just before the next primitive needs them.
#pragma once

#include "d3d/D3DState.h"

// ---- Slots ----
int G_D3D_CreateDevice(IDirectDrawSurface7* surface);  // the slot index, or -1
int G_D3D_DeleteDevice(int slot);
int G_D3D_DeleteAllDevices();  // 0
// Around a DirectDraw restore: the device goes, the slot keeps its values;
// the re-make sends them all again.
int G_D3D_ReleaseDeviceInterface(int slot);
int G_D3D_AcquireDeviceInterface(int slot);
int G_D3D_DeviceNoOp(int value, int slot);  // 0, nothing done
IDirect3DDevice7* G_D3D_GetDeviceInterface(int slot);  // null without a device

// ---- Cached setters ----
int G_D3D_SetDeviceFilterMode(int mode, int slot);  // 0 point, 1 linear; others -1
int G_D3D_SetDeviceBlendState(int blendMode, int alphaTest, int alphaChannel, int slot);
int G_D3D_SetDeviceColorModulate(int flag, int slot);
int G_D3D_SetDeviceAlphaModulate(int flag, int slot);
int G_D3D_SetDeviceTexture(IDirectDrawSurface7* texture, int slot);
// Null renders into the creation surface again.
int G_D3D_SetDeviceRenderTarget(IDirectDrawSurface7* surface, int slot);
int G_D3D_SetDeviceZEnable(int value, int slot);
int G_D3D_SetDeviceZWrite(int value, int slot);
int G_D3D_SetDeviceShadeMode(int mode, int slot);  // 1 flat, 2 Gouraud
int G_D3D_SetDeviceTextureAddress(int mode, int slot);
int G_D3D_SetDevicePerspective(int flag, int slot);
int G_D3D_SetDeviceLighting(int flag, int slot);
int G_D3D_SetDeviceColorKeyEnable(int flag, int slot);
// Compared on position and size only; -1 without a render target or when
// the device refuses it (logged).
int G_D3D_SetDeviceViewport(const D3DVIEWPORT7* viewport, int slot);

// ---- Uncached setters ----
int G_D3D_SetDeviceNormalizeNormals(int flag, int slot);
int G_D3D_SetDeviceCullMode(int flag, int slot);  // non-zero: counter-clockwise
int G_D3D_SetDeviceAmbientColor(uint32_t color, int slot);
int G_D3D_SetDeviceLight(int index, D3DLIGHT7* light, int slot);
int G_D3D_EnableDeviceLight(int index, int flag, int slot);
int G_D3D_SetDeviceMaterial(D3DMATERIAL7* material, int slot);
int G_D3D_SetDeviceWorldMatrix(const float* matrix, int slot);
int G_D3D_SetDeviceViewMatrix(const float* matrix, int slot);
int G_D3D_SetDeviceProjectionMatrix(const float* matrix, int slot);

// ---- Scene and batch ----
int G_D3D_BeginDeviceScene(int slot);
int G_D3D_EndDeviceScene(int slot);  // sends the batch first; nothing on a closed scene
// Draws the pending vertices, or drops them while DiscardBatch is set.
int G_D3D_FlushDeviceVertexBatch(int slot);
// Where to write `count` more triangle-list vertices of the slot's vertex
// type; the caller advances WritePointer and PendingCount. Null for an
// unusable slot or more vertices than the array holds.
void* G_D3D_ReserveDeviceVertices(int slot, int count);
void* G_D3D_ReserveDeviceLineVertices(int slot, int count);  // the same for a line list
// A grid of one-texture vertices, row by row, as indexed triangle strips;
// -1 below 2 columns or rows, above 499 columns or above 65,536 vertices.
int G_D3D_DrawDeviceVertexGrid(const VertexTextured* vertices, int columns, int rows, int slot);

// ---- Whole-state operations ----
int G_D3D_ApplyDeviceBaseStates(int slot);
void G_D3D_ReapplyDeviceStates(int slot);  // every cached state once
int G_D3D_CopyDeviceDrawState(int destination, int source);

// ---- Blend setup ----
// Sends the blend, alpha and texture-stage states the slot's fields call
// for; -1 also when nothing is marked (and ReapplyAll is 0).
int G_D3D_ApplyDeviceBlendState(int slot);
