// The per-slot state cache: each setter sends its state only when it
// changed, after sending the vertices batched under the old one.
#include "core/AppLog.h"
#include "d3d/D3DDevice.h"

namespace {

// Steps 1-3 of every cached setter: the slot, or null when it is unusable
// or its field already holds `value` (while ReapplyAll is 0), with
// `*result` then the setter's result; sends the batch when `flush`.
template <typename T>
D3DDeviceSlot* ChangingSlot(int slot, T D3DDeviceSlot::*field, T value, bool flush, int* result) {
  // The caller tells the two null cases apart by `*result`: -1 for an unusable slot, 0 for a value
  // already in place. The field itself is left for the caller to store.
  D3DDeviceSlot* s = UsableDeviceSlot(slot);
  *result = s != nullptr ? 0 : -1;
  if (s == nullptr || (s->*field == value && s->ReapplyAll == 0)) return nullptr;
  // Must come before the caller changes anything, or the waiting vertices would be drawn with the
  // new state.
  if (flush) G_D3D_FlushDeviceVertexBatch(slot);
  return s;
}

// A cached field sent as one render state. Stored before the send, so a
// refused value is not retried until it changes; -1 for a refusal only
// where `report`.
int SetCachedRenderState(int slot, int D3DDeviceSlot::*field, int value, D3DRENDERSTATETYPE state,
                         DWORD sent, bool flush, bool report) {
  int result;
  D3DDeviceSlot* s = ChangingSlot(slot, field, value, flush, &result);
  if (s == nullptr) return result;
  s->*field = value;
  // The condition groups as (refused && report), so with `report` at 0 a refusal still gives 0.
  return s->Device->SetRenderState(state, sent) != D3D_OK && report ? -1 : 0;
}

// For states without a cache field: each call reaches the device, and a refusal is returned.
int SendRenderState(D3DDeviceSlot* s, D3DRENDERSTATETYPE state, DWORD value) {
  return s->Device->SetRenderState(state, value) == D3D_OK ? 0 : -1;
}

// Takes 16 floats row by row: element 6 lands in m[1][2]. The device's answer is not passed on, so
// -1 means an unusable slot. The batch can stay, since its vertices are already transformed.
int SetTransform(D3DTRANSFORMSTATETYPE type, const float* matrix, int slot) {
  D3DDeviceSlot* s = UsableDeviceSlot(slot);
  if (s == nullptr) return -1;
  D3DMATRIX m;
  for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = matrix[i];
  s->Device->SetTransform(type, &m);
  return 0;
}

}  // namespace

int G_D3D_SetDeviceFilterMode(int mode, int slot) {
  int result;
  D3DDeviceSlot* s = ChangingSlot(slot, &D3DDeviceSlot::TextureFilter, mode, true, &result);
  if (s == nullptr) return result;
  // An unknown mode is refused after the batch has been sent, but before anything is stored, so
  // the cached filter stays valid.
  if (mode != 0 && mode != 1) return -1;
  // Magnification and minification use separate enumerations, so each needs its own constant.
  const DWORD mag = mode == 0 ? D3DTFG_POINT : D3DTFG_LINEAR;
  const DWORD min = mode == 0 ? D3DTFN_POINT : D3DTFN_LINEAR;
  // Just the stages counted in StageCount get the filter, unlike the address mode, which goes to
  // all four.
  for (int stage = 0; stage < s->StageCount; ++stage) {
    s->Device->SetTextureStageState(stage, D3DTSS_MAGFILTER, mag);
    s->Device->SetTextureStageState(stage, D3DTSS_MINFILTER, min);
  }
  s->TextureFilter = mode;
  return 0;
}

// Sends nothing to the device itself. It records the three values and marks them dirty;
// ReserveVertices has them applied before it hands out room for the next vertices.
int G_D3D_SetDeviceBlendState(int blendMode, int alphaTest, int alphaChannel, int slot) {
  D3DDeviceSlot* s = UsableDeviceSlot(slot);
  if (s == nullptr) return -1;
  // Compared even while everything is sent again.
  if (blendMode == s->DeviceBlendMode && alphaTest == s->AlphaTest &&
      alphaChannel == s->AlphaChannel) {
    return 0;
  }
  // The waiting vertices belong to the old blend setup and must be drawn before the fields change.
  G_D3D_FlushDeviceVertexBatch(slot);
  s->DeviceBlendMode = blendMode;
  s->AlphaTest = alphaTest;
  s->AlphaChannel = alphaChannel;
  s->BlendStatesDirty = 1;
  return 0;
}

namespace {

// Shared by the color and alpha modulation flags: a change is stored and left for the next
// blend-state application, like a change of blend mode.
int SetBlendFlag(int D3DDeviceSlot::*field, int flag, int slot) {
  int result;
  D3DDeviceSlot* s = ChangingSlot(slot, field, flag, true, &result);
  if (s == nullptr) return result;
  s->*field = flag;
  s->BlendStatesDirty = 1;
  return 0;
}

}  // namespace

int G_D3D_SetDeviceColorModulate(int flag, int slot) {
  return SetBlendFlag(&D3DDeviceSlot::ColorModulate, flag, slot);
}

int G_D3D_SetDeviceAlphaModulate(int flag, int slot) {
  return SetBlendFlag(&D3DDeviceSlot::AlphaModulate, flag, slot);
}

// The texture is not bound here; TextureDirty leaves that to the next application of the blend
// state. Changing from one texture to another sets TextureDirty alone, while changing to or from
// null also rebuilds the blend setup.
int G_D3D_SetDeviceTexture(IDirectDrawSurface7* texture, int slot) {
  int result;
  D3DDeviceSlot* s = ChangingSlot(slot, &D3DDeviceSlot::Texture, texture, true, &result);
  if (s == nullptr) return result;
  // Textured and untextured drawing have different setups.
  if ((s->Texture == nullptr) != (texture == nullptr)) s->BlendStatesDirty = 1;
  // Stored after the comparison above, which needs the old texture.
  s->Texture = texture;
  s->TextureDirty = 1;
  return 0;
}

int G_D3D_SetDeviceRenderTarget(IDirectDrawSurface7* surface, int slot) {
  D3DDeviceSlot* s = UsableDeviceSlot(slot);
  if (s == nullptr) return -1;
  // Null means the surface the device was created on. While the slot has no target at all, null
  // changes nothing and returns 0.
  if (surface == nullptr) {
    if (s->RenderTarget == nullptr) return 0;
    surface = s->CreationSurface;
  }
  if (surface == s->RenderTarget && s->ReapplyAll == 0) return 0;
  G_D3D_FlushDeviceVertexBatch(slot);
  // The device's answer is not looked at, and the surface counts as current from here on.
  s->Device->SetRenderTarget(surface, 0);
  s->RenderTarget = surface;
  return 0;
}

// Just the value 1 turns the Z test on; a 2 would be cached as 2 but sent as D3DZB_FALSE.
int G_D3D_SetDeviceZEnable(int value, int slot) {
  return SetCachedRenderState(slot, &D3DDeviceSlot::ZEnable, value, D3DRENDERSTATE_ZENABLE,
                              value == 1 ? D3DZB_TRUE : D3DZB_FALSE, true, false);
}

int G_D3D_SetDeviceZWrite(int value, int slot) {
  return SetCachedRenderState(slot, &D3DDeviceSlot::ZWrite, value, D3DRENDERSTATE_ZWRITEENABLE,
                              static_cast<DWORD>(value), true, false);
}

// A refused mode returns -1 once. The same mode asked for again matches the cache and returns 0
// without being sent.
int G_D3D_SetDeviceShadeMode(int mode, int slot) {
  return SetCachedRenderState(slot, &D3DDeviceSlot::ShadeMode, mode, D3DRENDERSTATE_SHADEMODE,
                              static_cast<DWORD>(mode), true, true);
}

int G_D3D_SetDeviceTextureAddress(int mode, int slot) {
  int result;
  D3DDeviceSlot* s = ChangingSlot(slot, &D3DDeviceSlot::TextureAddress, mode, true, &result);
  if (s == nullptr) return result;
  s->TextureAddress = mode;
  HRESULT sent = D3D_OK;
  // Runs from stage 3 down to 0, each result overwriting the last, so that a refusal by a higher
  // stage does not count.
  for (DWORD stage = 4; stage-- > 0;) {
    sent = s->Device->SetTextureStageState(stage, D3DTSS_ADDRESS, static_cast<DWORD>(mode));
  }
  return sent == D3D_OK ? 0 : -1;  // the result of stage 0
}

// Neither sends the batch: batched vertices come transformed, with rhw 1,
// and these states do not change how they look.
int G_D3D_SetDevicePerspective(int flag, int slot) {
  return SetCachedRenderState(slot, &D3DDeviceSlot::Perspective, flag,
                              D3DRENDERSTATE_TEXTUREPERSPECTIVE, static_cast<DWORD>(flag), false,
                              true);
}

int G_D3D_SetDeviceLighting(int flag, int slot) {
  return SetCachedRenderState(slot, &D3DDeviceSlot::Lighting, flag, D3DRENDERSTATE_LIGHTING,
                              static_cast<DWORD>(flag), false, true);
}

// Sends the batch first, unlike the two setters above, because color keying changes which pixels
// of the waiting vertices appear.
int G_D3D_SetDeviceColorKeyEnable(int flag, int slot) {
  return SetCachedRenderState(slot, &D3DDeviceSlot::ColorKeyEnable, flag,
                              D3DRENDERSTATE_COLORKEYENABLE, static_cast<DWORD>(flag), true, false);
}

int G_D3D_SetDeviceViewport(const D3DVIEWPORT7* viewport, int slot) {
  D3DDeviceSlot* s = UsableDeviceSlot(slot);
  if (s == nullptr) return -1;
  const D3DVIEWPORT7& old = s->Viewport;
  // The rectangle alone is compared, so a viewport that differs just in its depth range counts as
  // unchanged.
  if (s->ReapplyAll == 0 && viewport->dwX == old.dwX && viewport->dwY == old.dwY &&
      viewport->dwWidth == old.dwWidth && viewport->dwHeight == old.dwHeight) {
    return 0;
  }
  // Not stored either: the first target gets it sent.
  if (s->RenderTarget == nullptr) return -1;
  G_D3D_FlushDeviceVertexBatch(slot);
  s->Viewport = *viewport;  // kept even when refused, so it is not retried
  // SetViewport takes a non-const pointer, so it gets a copy and the caller's viewport stays
  // const.
  D3DVIEWPORT7 sent = *viewport;
  if (s->Device->SetViewport(&sent) != D3D_OK) {
    WriteAppLog("ビューポートのセットに失敗しました\n");
    return -1;
  }
  return 0;
}

// Has no cache field, so every call draws the batch and sends the state, even for the same flag.
int G_D3D_SetDeviceNormalizeNormals(int flag, int slot) {
  D3DDeviceSlot* s = UsableDeviceSlot(slot);
  if (s == nullptr) return -1;
  G_D3D_FlushDeviceVertexBatch(slot);
  return SendRenderState(s, D3DRENDERSTATE_NORMALIZENORMALS, static_cast<DWORD>(flag));
}

// Any nonzero flag culls counterclockwise faces. G_D3D_ApplyDeviceBaseStates turns culling off
// again, so a caller that needs it must set it after that call.
int G_D3D_SetDeviceCullMode(int flag, int slot) {
  D3DDeviceSlot* s = UsableDeviceSlot(slot);
  if (s == nullptr) return -1;
  return SendRenderState(s, D3DRENDERSTATE_CULLMODE, flag != 0 ? D3DCULL_CCW : D3DCULL_NONE);
}

int G_D3D_SetDeviceAmbientColor(uint32_t color, int slot) {
  D3DDeviceSlot* s = UsableDeviceSlot(slot);
  if (s == nullptr) return -1;
  return SendRenderState(s, D3DRENDERSTATE_AMBIENT, color);
}

// Lights, like materials and matrices, go to the device without a cached copy in the slot.
int G_D3D_SetDeviceLight(int index, D3DLIGHT7* light, int slot) {
  D3DDeviceSlot* s = UsableDeviceSlot(slot);
  if (s == nullptr) return -1;
  return s->Device->SetLight(static_cast<DWORD>(index), light) == D3D_OK ? 0 : -1;
}

int G_D3D_EnableDeviceLight(int index, int flag, int slot) {
  D3DDeviceSlot* s = UsableDeviceSlot(slot);
  if (s == nullptr) return -1;
  return s->Device->LightEnable(static_cast<DWORD>(index), flag) == D3D_OK ? 0 : -1;
}

int G_D3D_SetDeviceMaterial(D3DMATERIAL7* material, int slot) {
  D3DDeviceSlot* s = UsableDeviceSlot(slot);
  if (s == nullptr) return -1;
  return s->Device->SetMaterial(material) == D3D_OK ? 0 : -1;
}

int G_D3D_SetDeviceWorldMatrix(const float* matrix, int slot) {
  return SetTransform(D3DTRANSFORMSTATE_WORLD, matrix, slot);
}

int G_D3D_SetDeviceViewMatrix(const float* matrix, int slot) {
  return SetTransform(D3DTRANSFORMSTATE_VIEW, matrix, slot);
}

int G_D3D_SetDeviceProjectionMatrix(const float* matrix, int slot) {
  return SetTransform(D3DTRANSFORMSTATE_PROJECTION, matrix, slot);
}

// ---- Whole-state operations ----

int G_D3D_ApplyDeviceBaseStates(int slot) {
  D3DDeviceSlot* s = UsableDeviceSlot(slot);
  if (s == nullptr) return -1;
  G_D3D_FlushDeviceVertexBatch(slot);
  IDirect3DDevice7* device = s->Device;
  // Stage 0 reads the first coordinate pair, U1 and V1, and stages 1 and 2 read the second, U2 and
  // V2.
  static const DWORD coordinateSet[4] = {0, 1, 1, 0};  // the blend factor and the image
  for (DWORD stage = 0; stage < 4; ++stage) {
    device->SetTextureStageState(stage, D3DTSS_ADDRESS, static_cast<DWORD>(s->TextureAddress));
  }
  for (DWORD stage = 0; stage < 4; ++stage) {
    device->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, coordinateSet[stage]);
  }
  device->SetRenderState(D3DRENDERSTATE_TEXTUREPERSPECTIVE, static_cast<DWORD>(s->Perspective));
  device->SetRenderState(D3DRENDERSTATE_SHADEMODE, static_cast<DWORD>(s->ShadeMode));
  device->SetRenderState(D3DRENDERSTATE_COLORKEYENABLE, 0);
  device->SetRenderState(D3DRENDERSTATE_LIGHTING, static_cast<DWORD>(s->Lighting));
  // Culling and dithering have no field in the slot, so they get fixed values.
  device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRENDERSTATE_DITHERENABLE, 0);
  return 0;
}

// Brings the device back in line with the slot: each cached value is passed through its own setter
// again, with ReapplyAll defeating the comparison. Without that flag the setters would find their
// values unchanged and send nothing.
void G_D3D_ReapplyDeviceStates(int slot) {
  D3DDeviceSlot* s = UsableDeviceSlot(slot);
  if (s == nullptr) return;
  s->ReapplyAll = 1;
  // A copy, because the setter writes to s->Viewport while reading its argument.
  const D3DVIEWPORT7 viewport = s->Viewport;
  G_D3D_SetDeviceViewport(&viewport, slot);
  // Going through the setter also puts 0 in the cache, in agreement with the 0 that the base
  // states send.
  G_D3D_SetDeviceColorKeyEnable(0, slot);
  G_D3D_ApplyDeviceBaseStates(slot);
  G_D3D_SetDeviceFilterMode(s->TextureFilter, slot);
  G_D3D_ApplyDeviceBlendState(slot);
  G_D3D_SetDeviceZEnable(s->ZEnable, slot);
  G_D3D_SetDeviceZWrite(s->ZWrite, slot);
  G_D3D_SetDevicePerspective(s->Perspective, slot);
  G_D3D_SetDeviceShadeMode(s->ShadeMode, slot);
  s->ReapplyAll = 0;
}

// Copies blend mode, alpha flags, filter and texture; modulation, blend border and render target
// stay the destination's own. Both slots must be usable before anything changes.
int G_D3D_CopyDeviceDrawState(int destination, int source) {
  const D3DDeviceSlot* from = UsableDeviceSlot(source);
  if (from == nullptr || UsableDeviceSlot(destination) == nullptr) return -1;
  G_D3D_SetDeviceBlendState(from->DeviceBlendMode, from->AlphaTest, from->AlphaChannel,
                            destination);
  G_D3D_SetDeviceFilterMode(from->TextureFilter, destination);
  G_D3D_SetDeviceTexture(from->Texture, destination);
  // Applied at once, so the destination is ready without waiting for its next vertex reservation.
  G_D3D_ApplyDeviceBlendState(destination);
  return 0;
}
