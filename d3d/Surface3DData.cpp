#include "d3d/Surface3DData.h"

#include "core/AppLog.h"
#include "core/TrackedMemory.h"
#include "d3d/D3DState.h"
#include "display/DrawState.h"
#include "display/SurfaceData.h"

namespace {

Surface3DDataTable& Pieces() { return D3DSystemState.Pieces; }
bool Up() { return D3DSystemState.Direct3DObject != nullptr; }

// Corners top-left, top-right, bottom-left, bottom-right over the piece's
// place in the graph and in a texture of textureWidth x textureHeight.
void BuildVertices(Surface3DDataRecord& piece, int textureWidth, int textureHeight) {
  const float tw = static_cast<float>(textureWidth), th = static_cast<float>(textureHeight);
  for (int corner = 0; corner < 4; ++corner) {
    const bool right = (corner & 1) != 0, bottom = (corner & 2) != 0;
    Surface3DVertex& v = piece.Vertices[corner];
    v.X = static_cast<float>(piece.GraphX + (right ? piece.Width : 0));
    v.Y = static_cast<float>(piece.GraphY + (bottom ? piece.Height : 0));
    v.Z = 0.0f;
    v.Rhw = 1.0f;
    v.Diffuse = 0xFFFFFFFF;
    v.U = static_cast<float>(piece.TextureX + (right ? piece.Width : 0)) / tw;
    v.V = static_cast<float>(piece.TextureY + (bottom ? piece.Height : 0)) / th;
  }
}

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
  DecSurface3DDataAccessCount();
  return 0;
}

int DeleteAllSurface3DData() {
  if (D3DSystemState.Direct3DObject == nullptr) return -1;
  return DeleteEverySurface3DData();
}

int DeleteEverySurface3DData() {
  auto& table = Pieces().Table;
  for (int slot = table.HighWater - 1; slot >= 0; --slot) {
    const Surface3DDataRecord* piece = table.Records[slot];
    if (piece != nullptr) {
      DeleteSurface3DData(MakeLibraryHandle(HandleKindTexturePiece, slot, piece->CheckID));
    }
  }
  return 0;
}

int AddSurface3DData(int textureWidth, int textureHeight, int graphX, int graphY, int width,
                     int height, int sourceX, int sourceY, int ownerGraph,
                     const Surface3DDataRecord* parent, int textureX, int textureY,
                     const SurfaceCreateParam* param) {
  if (!Up()) {
    WriteAppLog("３Ｄグラフィックエンジンが初期化されていません\n");
    return -1;
  }
  if (Pieces().Table.UsedCount >= TexturePieceSlotCount) {
    WriteAppLog("３Ｄグラフィックの数が許容量を越えました。\n");
    return -1;
  }
  Surface3DDataRecord piece{};
  if (parent == nullptr) {
    piece.TextureData = AddSurfaceData(1, textureWidth, textureHeight,
                                       DrawState.NewGraphOptions.TransColor, param);
    if (piece.TextureData == -1) return -1;
  } else {
    piece.TextureData = parent->TextureData;
    IncSurfaceDataRefCount(piece.TextureData);
    textureX += parent->TextureX;
    textureY += parent->TextureY;
    sourceX += parent->SourceX;
    sourceY += parent->SourceY;
  }
  const SurfaceDataRecord* texture = GetSurfaceDataRecord(piece.TextureData);
  piece.GraphX = static_cast<uint16_t>(graphX);
  piece.GraphY = static_cast<uint16_t>(graphY);
  piece.TextureX = static_cast<uint16_t>(textureX);
  piece.TextureY = static_cast<uint16_t>(textureY);
  piece.SourceX = static_cast<uint16_t>(sourceX);
  piece.SourceY = static_cast<uint16_t>(sourceY);
  piece.Width = static_cast<uint16_t>(width);
  piece.Height = static_cast<uint16_t>(height);
  piece.OwnerGraph = ownerGraph;
  if (texture != nullptr) BuildVertices(piece, texture->Width, texture->Height);
  const int handle = AddSurface3DData(piece);
  if (handle == -1) {
    WriteAppLog("メモリの確保に失敗しました in AddSurface3DData \n");
    if (DecSurfaceDataRefCount(piece.TextureData) == 0) DeleteSurfaceData(piece.TextureData);
  }
  return handle;
}

Surface3DDataRecord* LookupSurface3DDataRecord(int handle) {
  return GetSurface3DDataRecord(handle);
}
Surface3DDataRecord* FindSurface3DDataRecord(int handle) {
  return GetSurface3DDataRecord(handle);
}
int EndSurface3DDataAccess(int) { return 0; }

int DecSurface3DDataAccessCount() {
  Pieces().AccessCount--;
  return 0;
}

int InitSurface3DData() { return Up() ? DeleteAllSurface3DData() : -1; }

int RestoreAllSurface3DData() {
  if (!Up()) return -1;
  const auto& table = Pieces().Table;
  for (int slot = 0; slot < table.HighWater; ++slot) {
    if (table.Records[slot] != nullptr) RestoreSurfaceData(table.Records[slot]->TextureData);
  }
  return 0;
}

int LockSurface3DData(int handle, int* pitch, uint8_t** pixels, int writeOnly, const RECT* rect,
                      const ColorFormat** format) {
  const Surface3DDataRecord* piece = LookupSurface3DDataRecord(handle);
  if (piece == nullptr) return -1;
  return LockSurfaceData(piece->TextureData, pitch, pixels, writeOnly, rect, format);
}

int UnlockSurface3DData(int handle, const RECT* rect) {
  const Surface3DDataRecord* piece = LookupSurface3DDataRecord(handle);
  if (piece == nullptr) return -1;
  return UnlockSurfaceData(piece->TextureData, rect);
}
