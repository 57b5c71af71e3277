// The four device slots: making, deleting, releasing and re-making devices.
#include <cstring>

#include "core/AppLog.h"
#include "d3d/D3DDevice.h"
#include "d3d/D3DFrontEnd.h"
#include "display/DrawState.h"
#include "display/SurfaceData.h"

namespace {

// InUse without a device is a real state: between release and re-make the slot keeps its values. A
// caller that needs the device has to check for it or use UsableDeviceSlot.
D3DDeviceSlot* SlotInUse(int slot) {
  D3DSystemStateRecord& d = D3DSystemState;
  if (d.Direct3DObject == nullptr || slot < 0 || slot >= D3DDeviceSlotCount) return nullptr;
  D3DDeviceSlot& s = d.DeviceSlots[slot];
  return s.InUse != 0 ? &s : nullptr;
}

// z 0 and rhw 1 everywhere, and a white specular colour in the two-texture
// array: the drawing operations write only the other fields.
void PresetBatchVertices(VertexBatchBuffer& b) {
  for (VertexUntextured& v : b.Untextured) v.Z = 0.0f, v.Rhw = 1.0f;
  for (VertexTextured& v : b.Textured) v.Z = 0.0f, v.Rhw = 1.0f;
  for (VertexBlendGraph& v : b.BlendGraph) v.Z = 0.0f, v.Rhw = 1.0f, v.Specular = 0xFFFFFFFFu;
}

// These bypass the slot's caches. The matching record comes from elsewhere: the clear in
// G_D3D_CreateDevice supplies the zeros, GiveSlotDefaults the clamp address and flat shading.
void SendCreationStates(IDirect3DDevice7* device) {
  for (DWORD stage = 0; stage < 4; ++stage) {
    device->SetTextureStageState(stage, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP);
  }
  for (DWORD stage = 0; stage < 4; ++stage) {
    device->SetTextureStageState(stage, D3DTSS_MAGFILTER, D3DTFG_POINT);
    device->SetTextureStageState(stage, D3DTSS_MINFILTER, D3DTFN_POINT);
  }
  device->SetRenderState(D3DRENDERSTATE_COLORKEYBLENDENABLE, 0);
  device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRENDERSTATE_LIGHTING, 0);
  device->SetRenderState(D3DRENDERSTATE_TEXTUREPERSPECTIVE, 0);
  device->SetRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT);
  device->SetRenderState(D3DRENDERSTATE_COLORKEYENABLE, 0);
  device->SetRenderState(D3DRENDERSTATE_DITHERENABLE, 0);
}

// Sets only what differs from zero, so the slot has to be cleared first.
void GiveSlotDefaults(D3DDeviceSlot& s, IDirectDrawSurface7* surface) {
  s.InUse = 1;
  s.CreationSurface = surface;
  s.BlendBorder = -1;
  s.BlendStatesDirty = 1;
  for (TextureStageCache& c : s.StageCache) {
    // Recorded as disabled, both operations differ from what a setup wants of a stage in use, so
    // that setup gets sent.
    c = {nullptr, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE,
         D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE};
  }
  s.ZEnable = s.ZWrite = 1;
  s.ShadeMode = D3DSHADE_FLAT;
  s.TextureAddress = D3DTADDRESS_CLAMP;
  s.VertexType = VertexTypeTextured;
  s.WritePointer = s.BatchBuffers.Textured;
}

}  // namespace

D3DDeviceSlot* UsableDeviceSlot(int slot) {
  D3DDeviceSlot* s = SlotInUse(slot);
  return s != nullptr && s->Device != nullptr ? s : nullptr;
}

int G_D3D_CreateDevice(IDirectDrawSurface7* surface) {
  D3DSystemStateRecord& d = D3DSystemState;
  if (d.Direct3DObject == nullptr) return -1;
  // A slot released for a restore still has InUse set, so it is not handed out.
  int slot = 0;
  while (slot < D3DDeviceSlotCount && d.DeviceSlots[slot].InUse != 0) ++slot;
  if (slot == D3DDeviceSlotCount) return -1;
  D3DDeviceSlot& s = d.DeviceSlots[slot];
  std::memset(&s, 0, sizeof s);
  WriteAppLog("３Ｄデバイスを作成します... ");
  if (d.Direct3DObject->CreateDevice(d.DeviceDesc.deviceGUID, surface, &s.Device) != D3D_OK ||
      s.Device == nullptr) {
    s.Device = nullptr;
    WriteAppLog("３Ｄデバイスの作成に失敗しました\n");
    return -1;
  }
  PresetBatchVertices(s.BatchBuffers);
  SendCreationStates(s.Device);
  // InUse is set here, after the device exists, so a failed creation above leaves the slot free.
  // The reapply needs these defaults in place, as it sends what the slot holds.
  GiveSlotDefaults(s, surface);
  // The viewport is refused here: it waits for the first draw target.
  G_D3D_ReapplyDeviceStates(slot);
  WriteAppLog("３Ｄデバイスの作成に成功しました\n");
  return slot;
}

int G_D3D_DeleteDevice(int slot) {
  D3DDeviceSlot* s = SlotInUse(slot);
  if (s == nullptr) return -1;
  // The device may be gone already after a release. The creation surface is only forgotten, not
  // released.
  if (s->Device != nullptr) s->Device->Release();
  std::memset(s, 0, sizeof *s);
  WriteAppLog("３Ｄデバイスの削除は正常に終了しました\n");
  return 0;
}

int G_D3D_DeleteAllDevices() {
  for (int slot = 0; slot < D3DDeviceSlotCount; ++slot) {
    if (D3DSystemState.DeviceSlots[slot].InUse != 0) G_D3D_DeleteDevice(slot);
  }
  return 0;
}

int G_D3D_ReleaseDeviceInterface(int slot) {
  D3DDeviceSlot* s = SlotInUse(slot);
  if (s == nullptr) return -1;
  if (s->Device == nullptr) return 0;
  // Comes first because ending the scene sends the pending vertices, which need the device and may
  // still draw with the textures released below.
  G_D3D_EndDeviceScene(slot);
  const auto& pieces = D3DSystemState.Pieces.Table;
  for (int i = 0; i < pieces.HighWater; ++i) {
    if (pieces.Records[i] != nullptr) ReleaseSurfaceDataSurface(pieces.Records[i]->TextureData);
  }
  s->Device->Release();
  // InUse stays set, so that G_D3D_AcquireDeviceInterface finds the slot and its kept values.
  s->Device = nullptr;
  WriteAppLog("Ｄｉｒｅｃｔ３Ｄデバイスを削除しました\n");
  return 0;
}

int G_D3D_AcquireDeviceInterface(int slot) {
  D3DDeviceSlot* s = SlotInUse(slot);
  if (s == nullptr) return -1;
  if (s->Device != nullptr) return 0;
  D3DSystemStateRecord& d = D3DSystemState;
  WriteAppLog("３Ｄデバイスを作成します... ");
  if (d.Direct3DObject->CreateDevice(d.DeviceDesc.deviceGUID, s->CreationSurface, &s->Device) !=
          D3D_OK ||
      s->Device == nullptr) {
    // The slot is left as released, so the call can be made again.
    s->Device = nullptr;
    WriteAppLog("３Ｄデバイスの作成に失敗しました\n");
    return -1;
  }
  s->Device->SetRenderState(D3DRENDERSTATE_DITHERENABLE, 0);
  WriteAppLog("３Ｄデバイスの作成に成功しました\n");
  // The new device blends ONE, ZERO. The reapply below leaves the blend
  // factors as the device has them while no blending is set, so the cache
  // forgets the old device's (0 is no factor): the next blending draw sends
  // its own.
  s->StateCache[CacheSrcBlend] = s->StateCache[CacheDestBlend] = 0;

  // The cached values equal the wanted ones, so without this the setters would send nothing to the
  // new device.
  s->ReapplyAll = 1;
  // A new device already renders into its creation surface, so just a different target needs
  // setting.
  if (s->RenderTarget != s->CreationSurface) G_D3D_SetDeviceRenderTarget(s->RenderTarget, slot);
  // The old texture's surface went with the release; null sends the blend setup down its
  // untextured branch until a draw sets a texture again.
  s->Texture = nullptr;
  RestartDeviceBatch(*s);
  G_D3D_SetDeviceBlendState(s->DeviceBlendMode, s->AlphaTest, s->AlphaChannel, slot);
  G_D3D_ApplyDeviceBlendState(slot);
  // Culling has no cached value to reapply, so it is sent here.
  G_D3D_SetDeviceCullMode(0, slot);
  G_D3D_SetDeviceFilterMode(s->TextureFilter, slot);
  G_D3D_SetDeviceColorKeyEnable(0, slot);
  G_D3D_ApplyDrawClipArea(&DrawState.DrawArea);
  G_D3D_ReapplyDeviceStates(slot);

  // The textures come back empty; the graph layer reloads their pixels.
  const auto& pieces = d.Pieces.Table;
  // The table can have gaps, so empty records are passed over and the loop stops once UsedCount
  // pieces have been met.
  for (int i = 0, live = 0; i < TexturePieceSlotCount && live < pieces.UsedCount; ++i) {
    const Surface3DDataRecord* piece = pieces.Records[i];
    if (piece == nullptr) continue;
    ++live;
    CreateSurfaceDataSurface(piece->TextureData);
    SetSurfaceDataColorKey(piece->TextureData);
  }
  s->ReapplyAll = 0;
  return 0;
}

int G_D3D_DeviceNoOp(int, int) { return 0; }

IDirect3DDevice7* G_D3D_GetDeviceInterface(int slot) {
  // Only the range is checked: a free slot is zeroed, so its Device is null.
  if (slot < 0 || slot >= D3DDeviceSlotCount) return nullptr;
  return D3DSystemState.DeviceSlots[slot].Device;
}

IDirect3DDevice7* G_D3D_GetDevice() {
  const D3DDeviceSlot* s = SlotInUse(D3DSystemState.CurrentSlot);
  return s != nullptr ? s->Device : nullptr;
}
