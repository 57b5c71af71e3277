// The per-slot state cache: each setter sends its state only when it
// changed, after sending the vertices batched under the old one.
#include "core/AppLog.h"
#include "d3d/D3DDevice.h"

namespace {

// Steps 1-3 of every cached setter: the slot, or null when it is unusable
// or the value is already sent (`same`); sends the batch when `flush`.
D3DDeviceSlot* ChangingSlot(int slot, bool same, bool flush) {
  D3DDeviceSlot* s = UsableDeviceSlot(slot);
  if (s == nullptr || (same && s->ReapplyAll == 0)) return nullptr;
  if (flush) G_D3D_FlushDeviceVertexBatch(slot);
  return s;
}

int Unchanged(int slot) { return UsableDeviceSlot(slot) != nullptr ? 0 : -1; }

int SendRenderState(D3DDeviceSlot* s, D3DRENDERSTATETYPE state, DWORD value) {
  return s->Device->SetRenderState(state, value) == D3D_OK ? 0 : -1;
}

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
  D3DDeviceSlot* probe = UsableDeviceSlot(slot);
  D3DDeviceSlot* s = ChangingSlot(slot, probe != nullptr && mode == probe->TextureFilter, true);
  if (s == nullptr) return Unchanged(slot);
  if (mode != 0 && mode != 1) return -1;
  const DWORD mag = mode == 0 ? D3DTFG_POINT : D3DTFG_LINEAR;
  const DWORD min = mode == 0 ? D3DTFN_POINT : D3DTFN_LINEAR;
  for (int stage = 0; stage < s->StageCount; ++stage) {
    s->Device->SetTextureStageState(stage, D3DTSS_MAGFILTER, mag);
    s->Device->SetTextureStageState(stage, D3DTSS_MINFILTER, min);
  }
  s->TextureFilter = mode;
  return 0;
}

int G_D3D_SetDeviceBlendState(int blendMode, int alphaTest, int alphaChannel, int slot) {
  D3DDeviceSlot* s = UsableDeviceSlot(slot);
  if (s == nullptr) return -1;
  // Compared even while everything is sent again.
  if (blendMode == s->DeviceBlendMode && alphaTest == s->AlphaTest &&
      alphaChannel == s->AlphaChannel) {
    return 0;
  }
  G_D3D_FlushDeviceVertexBatch(slot);
  s->DeviceBlendMode = blendMode;
  s->AlphaTest = alphaTest;
  s->AlphaChannel = alphaChannel;
  s->BlendStatesDirty = 1;
  return 0;
}

namespace {

int SetBlendFlag(int D3DDeviceSlot::*field, int flag, int slot) {
  D3DDeviceSlot* probe = UsableDeviceSlot(slot);
  D3DDeviceSlot* s = ChangingSlot(slot, probe != nullptr && probe->*field == flag, true);
  if (s == nullptr) return Unchanged(slot);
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

int G_D3D_SetDeviceTexture(IDirectDrawSurface7* texture, int slot) {
  D3DDeviceSlot* probe = UsableDeviceSlot(slot);
  D3DDeviceSlot* s = ChangingSlot(slot, probe != nullptr && texture == probe->Texture, true);
  if (s == nullptr) return Unchanged(slot);
  // Textured and untextured drawing have different setups.
  if ((s->Texture == nullptr) != (texture == nullptr)) s->BlendStatesDirty = 1;
  s->Texture = texture;
  s->TextureDirty = 1;
  return 0;
}

int G_D3D_SetDeviceRenderTarget(IDirectDrawSurface7* surface, int slot) {
  D3DDeviceSlot* s = UsableDeviceSlot(slot);
  if (s == nullptr) return -1;
  if (surface == nullptr) {
    if (s->RenderTarget == nullptr) return 0;
    surface = s->CreationSurface;
  }
  if (surface == s->RenderTarget && s->ReapplyAll == 0) return 0;
  G_D3D_FlushDeviceVertexBatch(slot);
  s->Device->SetRenderTarget(surface, 0);
  s->RenderTarget = surface;
  return 0;
}

int G_D3D_SetDeviceZEnable(int value, int slot) {
  D3DDeviceSlot* probe = UsableDeviceSlot(slot);
  D3DDeviceSlot* s = ChangingSlot(slot, probe != nullptr && value == probe->ZEnable, true);
  if (s == nullptr) return Unchanged(slot);
  s->Device->SetRenderState(D3DRENDERSTATE_ZENABLE, value == 1 ? D3DZB_TRUE : D3DZB_FALSE);
  s->ZEnable = value;
  return 0;
}

int G_D3D_SetDeviceZWrite(int value, int slot) {
  D3DDeviceSlot* probe = UsableDeviceSlot(slot);
  D3DDeviceSlot* s = ChangingSlot(slot, probe != nullptr && value == probe->ZWrite, true);
  if (s == nullptr) return Unchanged(slot);
  s->Device->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, static_cast<DWORD>(value));
  s->ZWrite = value;
  return 0;
}

int G_D3D_SetDeviceShadeMode(int mode, int slot) {
  D3DDeviceSlot* probe = UsableDeviceSlot(slot);
  D3DDeviceSlot* s = ChangingSlot(slot, probe != nullptr && mode == probe->ShadeMode, true);
  if (s == nullptr) return Unchanged(slot);
  s->ShadeMode = mode;
  return SendRenderState(s, D3DRENDERSTATE_SHADEMODE, static_cast<DWORD>(mode));
}

int G_D3D_SetDeviceTextureAddress(int mode, int slot) {
  D3DDeviceSlot* probe = UsableDeviceSlot(slot);
  D3DDeviceSlot* s = ChangingSlot(slot, probe != nullptr && mode == probe->TextureAddress, true);
  if (s == nullptr) return Unchanged(slot);
  s->TextureAddress = mode;
  HRESULT result = D3D_OK;
  for (DWORD stage = 4; stage-- > 0;) {
    result = s->Device->SetTextureStageState(stage, D3DTSS_ADDRESS, static_cast<DWORD>(mode));
  }
  return result == D3D_OK ? 0 : -1;  // the result of stage 0
}

int G_D3D_SetDevicePerspective(int flag, int slot) {
  D3DDeviceSlot* probe = UsableDeviceSlot(slot);
  D3DDeviceSlot* s = ChangingSlot(slot, probe != nullptr && flag == probe->Perspective, false);
  if (s == nullptr) return Unchanged(slot);
  s->Perspective = flag;
  return SendRenderState(s, D3DRENDERSTATE_TEXTUREPERSPECTIVE, static_cast<DWORD>(flag));
}

int G_D3D_SetDeviceLighting(int flag, int slot) {
  D3DDeviceSlot* probe = UsableDeviceSlot(slot);
  D3DDeviceSlot* s = ChangingSlot(slot, probe != nullptr && flag == probe->Lighting, false);
  if (s == nullptr) return Unchanged(slot);
  s->Lighting = flag;
  return SendRenderState(s, D3DRENDERSTATE_LIGHTING, static_cast<DWORD>(flag));
}

int G_D3D_SetDeviceColorKeyEnable(int flag, int slot) {
  D3DDeviceSlot* probe = UsableDeviceSlot(slot);
  D3DDeviceSlot* s = ChangingSlot(slot, probe != nullptr && flag == probe->ColorKeyEnable, true);
  if (s == nullptr) return Unchanged(slot);
  s->Device->SetRenderState(D3DRENDERSTATE_COLORKEYENABLE, static_cast<DWORD>(flag));
  s->ColorKeyEnable = flag;
  return 0;
}

int G_D3D_SetDeviceViewport(const D3DVIEWPORT7* viewport, int slot) {
  D3DDeviceSlot* s = UsableDeviceSlot(slot);
  if (s == nullptr) return -1;
  const D3DVIEWPORT7& old = s->Viewport;
  if (s->ReapplyAll == 0 && viewport->dwX == old.dwX && viewport->dwY == old.dwY &&
      viewport->dwWidth == old.dwWidth && viewport->dwHeight == old.dwHeight) {
    return 0;
  }
  // Not stored either: the first target gets it sent.
  if (s->RenderTarget == nullptr) return -1;
  G_D3D_FlushDeviceVertexBatch(slot);
  s->Viewport = *viewport;  // kept even when refused, so it is not retried
  D3DVIEWPORT7 sent = *viewport;
  if (s->Device->SetViewport(&sent) != D3D_OK) {
    WriteAppLog("ビューポートのセットに失敗しました\n");
    return -1;
  }
  return 0;
}

int G_D3D_SetDeviceNormalizeNormals(int flag, int slot) {
  D3DDeviceSlot* s = ChangingSlot(slot, false, true);
  if (s == nullptr) return -1;
  return SendRenderState(s, D3DRENDERSTATE_NORMALIZENORMALS, static_cast<DWORD>(flag));
}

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
  device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRENDERSTATE_DITHERENABLE, 0);
  return 0;
}

void G_D3D_ReapplyDeviceStates(int slot) {
  D3DDeviceSlot* s = UsableDeviceSlot(slot);
  if (s == nullptr) return;
  s->ReapplyAll = 1;
  const D3DVIEWPORT7 viewport = s->Viewport;
  G_D3D_SetDeviceViewport(&viewport, slot);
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

int G_D3D_CopyDeviceDrawState(int destination, int source) {
  const D3DDeviceSlot* from = UsableDeviceSlot(source);
  if (from == nullptr || UsableDeviceSlot(destination) == nullptr) return -1;
  G_D3D_SetDeviceBlendState(from->DeviceBlendMode, from->AlphaTest, from->AlphaChannel,
                            destination);
  G_D3D_SetDeviceFilterMode(from->TextureFilter, destination);
  G_D3D_SetDeviceTexture(from->Texture, destination);
  G_D3D_ApplyDeviceBlendState(destination);
  return 0;
}
