// What the Direct3D draws share: the slot they draw through, where the
// target's pixel (0, 0) lies on the device, the texture of a piece, and the
// scene's end while the front buffer is the target.
#pragma once

#include "d3d/D3DDevice.h"
#include "d3d/D3DFrontEnd.h"
#include "display/DrawState.h"
#include "display/SurfaceData.h"

namespace d3ddraw {

// Null while Direct3D is down or the current slot holds no device.
inline D3DDeviceSlot* DrawSlot() { return UsableDeviceSlot(D3DSystemState.CurrentSlot); }
inline int DrawSlotIndex() { return D3DSystemState.CurrentSlot; }

// The window client's place on the screen (front buffer in window mode)
// plus the draw target's place inside its surface.
inline int OriginX() { return DrawState.FrontClientRect.left + D3DSystemState.TargetOriginX; }
inline int OriginY() { return DrawState.FrontClientRect.top + D3DSystemState.TargetOriginY; }

// The surface data holding a piece's texture, or null.
inline const SurfaceDataRecord* PieceTextureData(const Surface3DDataRecord& piece) {
  const SurfaceDataRecord* data = GetSurfaceDataRecord(piece.TextureData);
  return data != nullptr && data->Surface != nullptr ? data : nullptr;
}

// The piece named by a graph's surface handle `index`, with its texture;
// null when either is missing.
inline const Surface3DDataRecord* GraphPiece(const GraphRecord& graph, int index,
                                             const SurfaceDataRecord** data) {
  if (index < 0 || index >= graph.SurfaceCount || index >= GraphSurfaceLimit) return nullptr;
  const Surface3DDataRecord* piece = GetSurface3DDataRecord(graph.SurfaceHandles[index]);
  if (piece == nullptr) return nullptr;
  *data = PieceTextureData(*piece);
  return *data != nullptr ? piece : nullptr;
}

// Binds `texture` when the slot holds another one: the batch drawn under
// the old one goes first, and the blend states follow the new one.
inline void BindTexture(D3DDeviceSlot& slot, IDirectDrawSurface7* texture) {
  if (slot.Texture == texture) return;
  G_D3D_SetDeviceTexture(texture, DrawSlotIndex());
  G_D3D_ApplyDeviceBlendState(DrawSlotIndex());
}

// Drawing into the front buffer shows at once: the scene ends after each draw.
inline void EndSceneOnFront() {
  if (D3DSystemState.FrontBufferTarget != 0) G_D3D_EndScene();
}

}  // namespace d3ddraw
