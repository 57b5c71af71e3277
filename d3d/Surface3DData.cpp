#include "d3d/Surface3DData.h"

#include "core/TrackedMemory.h"
#include "d3d/D3DState.h"
#include "display/SurfaceData.h"

namespace {

Surface3DDataTable& Pieces() { return D3DSystemState.Pieces; }

}  // namespace

int AddSurface3DData(const Surface3DDataRecord& piece) {
  auto& table = Pieces().Table;
  const int slot = FindNewHandleSlot(table);
  if (slot < 0) return -1;
  auto* record = static_cast<Surface3DDataRecord*>(ZK_ALLOC(sizeof(Surface3DDataRecord)));
  if (record == nullptr) return -1;
  *record = piece;
  return StoreHandleRecord(table, slot, record, HandleKindTexturePiece);
}

Surface3DDataRecord* GetSurface3DDataRecord(int handle) {
  return LookupHandleRecord(Pieces().Table, handle, HandleKindTexturePiece);
}

int DeleteSurface3DData(int handle) {
  Surface3DDataRecord* piece = GetSurface3DDataRecord(handle);
  if (piece == nullptr) return -1;
  if (piece->LostFlag != nullptr) *piece->LostFlag = 1;
  if (DecSurfaceDataRefCount(piece->TextureData) == 0) DeleteSurfaceData(piece->TextureData);
  ReleaseHandleSlot(Pieces().Table, LibraryHandleSlot(handle));
  FreeTrackedMemory(piece);
  Pieces().AccessCount--;
  return 0;
}

int DeleteAllSurface3DData() {
  if (D3DSystemState.Direct3DObject == nullptr) return -1;
  auto& table = Pieces().Table;
  for (int slot = table.HighWater - 1; slot >= 0; --slot) {
    const Surface3DDataRecord* piece = table.Records[slot];
    if (piece != nullptr) {
      DeleteSurface3DData(MakeLibraryHandle(HandleKindTexturePiece, slot, piece->CheckID));
    }
  }
  return 0;
}
