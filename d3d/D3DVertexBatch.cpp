// The scene and the vertex batch of a slot: batched vertices go to the
// device in one DrawPrimitive when something would change their look, when
// the array is full, or when the scene ends.
#include <cstdint>

#include "d3d/D3DDevice.h"

namespace {

void* BatchArray(D3DDeviceSlot& s) {
  switch (s.VertexType) {
    case VertexTypeUntextured: return s.BatchBuffers.Untextured;
    case VertexTypeBlendGraph: return s.BatchBuffers.BlendGraph;
    default: return s.BatchBuffers.Textured;
  }
}

void DrawPending(D3DDeviceSlot& s) {
  if (s.PendingCount > 0) {
    s.Device->DrawPrimitive(static_cast<D3DPRIMITIVETYPE>(s.PrimitiveType),
                            VertexFvf[s.VertexType], BatchArray(s),
                            static_cast<DWORD>(s.PendingCount), 0);
  }
  RestartDeviceBatch(s);
}

constexpr int GridIndexLimit = 1000;
constexpr int GridColumnLimit = (GridIndexLimit - 2) / 2;  // one strip pair fits the list
constexpr int64_t GridVertexLimit = 65536;                 // 16-bit indexes

}  // namespace

void RestartDeviceBatch(D3DDeviceSlot& s) {
  s.PendingCount = 0;
  s.WritePointer = BatchArray(s);
}

int G_D3D_BeginDeviceScene(int slot) {
  D3DDeviceSlot* s = UsableDeviceSlot(slot);
  if (s == nullptr) return -1;
  if (s->SceneOpen == 0) {
    s->Device->BeginScene();
    s->SceneOpen = 1;
  }
  return 0;
}

int G_D3D_EndDeviceScene(int slot) {
  D3DDeviceSlot* s = UsableDeviceSlot(slot);
  if (s == nullptr) return -1;
  if (s->SceneOpen == 1) {
    G_D3D_FlushDeviceVertexBatch(slot);
    s->Device->EndScene();
    s->SceneOpen = 0;
  }
  return 0;
}

int G_D3D_FlushDeviceVertexBatch(int slot) {
  D3DDeviceSlot* s = UsableDeviceSlot(slot);
  if (s == nullptr) return -1;
  // A blend-factor graph with a border of 255 shows nothing: drop the batch.
  if (s->DiscardBatch != 0) s->PendingCount = 0;
  DrawPending(*s);
  return 0;
}

namespace {

void* ReserveVertices(int slot, int count, D3DPRIMITIVETYPE type) {
  D3DDeviceSlot* s = UsableDeviceSlot(slot);
  if (s == nullptr) return nullptr;
  if (s->BlendStatesDirty != 0 || s->TextureDirty != 0) G_D3D_ApplyDeviceBlendState(slot);
  const int capacity = VertexCapacity[s->VertexType];
  if (count < 0 || count > capacity) return nullptr;
  // Drawn even while DiscardBatch is set.
  if (s->PrimitiveType != static_cast<int>(type) || s->PendingCount + count > capacity) {
    DrawPending(*s);
  }
  s->PrimitiveType = type;
  return s->WritePointer;
}

}  // namespace

void* G_D3D_ReserveDeviceVertices(int slot, int count) {
  return ReserveVertices(slot, count, D3DPT_TRIANGLELIST);
}

void* G_D3D_ReserveDeviceLineVertices(int slot, int count) {
  return ReserveVertices(slot, count, D3DPT_LINELIST);
}

int G_D3D_DrawDeviceVertexGrid(const VertexTextured* vertices, int columns, int rows, int slot) {
  D3DDeviceSlot* s = UsableDeviceSlot(slot);
  if (s == nullptr || columns < 2 || rows < 2 || columns > GridColumnLimit ||
      static_cast<int64_t>(columns) * rows > GridVertexLimit) {
    return -1;
  }
  G_D3D_FlushDeviceVertexBatch(slot);
  WORD list[GridIndexLimit];
  int length = 0;
  auto draw = [&] {
    s->Device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, VertexFvf[VertexTypeTextured],
                                    const_cast<VertexTextured*>(vertices),
                                    static_cast<DWORD>(columns * rows), list,
                                    static_cast<DWORD>(length), 0);
    length = 0;
  };
  for (int r = 0; r + 1 < rows; ++r) {
    if (length > 0 && length + 2 * columns + 2 > GridIndexLimit) draw();
    // Degenerate triangles join this strip to the last one.
    if (length > 0) list[length++] = static_cast<WORD>((r + 1) * columns);
    for (int c = 0; c < columns; ++c) {
      list[length++] = static_cast<WORD>((r + 1) * columns + c);
      list[length++] = static_cast<WORD>(r * columns + c);
    }
    if (r + 2 < rows) {
      list[length] = list[length - 1];
      ++length;
    }
  }
  if (length > 0) draw();
  return 0;
}
