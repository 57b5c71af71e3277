// Cutting graphs into texture pieces, deriving, deleting, restoring and
// painting them.
#include "d3d/GraphTextures.h"

#include <algorithm>

#include "core/AppLog.h"
#include "d3d/D3DDevice.h"
#include "d3d/D3DState.h"
#include "display/GraphRecord.h"
#include "display/ScreenState.h"
#include "display/SurfaceData.h"

namespace {

bool Up() { return D3DSystemState.Direct3DObject != nullptr; }

int RefuseTooManyPieces() {
  WriteAppLogFormat("エラー：画像の分割数が最大数の %d を超えました", GraphTextureLimit);
  return -1;
}

// Flag 1 for a corner on or above the graph's anti-diagonal; the four-corner
// drawing picks each corner's triangle by it.
void SetAntiDiagonalFlags(Surface3DDataRecord& piece, int graphWidth, int graphHeight) {
  const double ratio = static_cast<double>(graphHeight) / graphWidth;
  for (int corner = 0; corner < 4; ++corner) {
    const Surface3DVertex& v = piece.Vertices[corner];
    piece.AntiDiagonalFlags[corner] = graphHeight - ratio * v.X >= v.Y ? 1 : 0;
  }
}

// Deletes the graph's first `count` pieces and leaves it without any.
void DeletePiecesMade(GraphRecord& graph, int count) {
  for (int i = 0; i < count; ++i) DeleteSurface3DData(graph.SurfaceHandles[i]);
  graph.SurfaceCount = 0;
}

// Stores a new piece of `graph` at its next index with its flags; false when
// it could not be made.
bool KeepPiece(GraphRecord& graph, int handle) {
  if (handle == -1) return false;
  SetAntiDiagonalFlags(*GetSurface3DDataRecord(handle), graph.Width, graph.Height);
  graph.SurfaceHandles[graph.SurfaceCount++] = handle;
  return true;
}

struct TextureEntry {
  int Width, Height;  // of the texture
  int X, Y;           // in the graph
};

// The grid's entries row by row; on a square-only device each oblong entry
// becomes squares along its longer side, the extra ones appended after the
// grid and none starting at or past the graph's edge. False when that makes
// more than the limit.
bool PlanTextures(const GraphRecord& graph, const int* columns, int columnCount,
                  const int* rows, int rowCount, TextureEntry* entries, int* count) {
  int n = 0;
  for (int r = 0, y = 0; r < rowCount; y += rows[r++]) {
    for (int c = 0, x = 0; c < columnCount; x += columns[c++]) {
      entries[n++] = {columns[c], rows[r], x, y};
    }
  }
  const int gridCount = n;
  if ((D3DSystemState.DeviceDesc.dpcTriCaps.dwTextureCaps & D3DPTEXTURECAPS_SQUAREONLY) != 0) {
    for (int i = 0; i < gridCount; ++i) {
      TextureEntry& e = entries[i];
      if (e.Width == e.Height) continue;
      const bool wide = e.Width > e.Height;
      const int side = std::min(e.Width, e.Height);
      const int squares = std::max(e.Width, e.Height) / side;
      const int edge = wide ? graph.Width : graph.Height;
      e.Width = e.Height = side;
      for (int j = 1; j < squares; ++j) {
        const int x = wide ? e.X + j * side : e.X;
        const int y = wide ? e.Y : e.Y + j * side;
        if ((wide ? x : y) >= edge) break;
        if (n == GraphTextureLimit) return false;
        entries[n++] = {side, side, x, y};
      }
    }
  }
  *count = n;
  return true;
}

// One side of the derived rectangle [start, start + size) against a parent
// piece's [pieceStart, pieceStart + pieceSize): where the new piece begins in
// the derived graph, its offset inside the parent piece and its length.
bool Overlap(int start, int size, int pieceStart, int pieceSize, int* at, int* offset,
             int* length) {
  if (start <= pieceStart && pieceStart < start + size) {
    *at = pieceStart - start;
    *offset = 0;
    *length = std::min(pieceSize, start + size - pieceStart);
    return true;
  }
  if (pieceStart < start && start < pieceStart + pieceSize) {
    *at = 0;
    *offset = start - pieceStart;
    *length = std::min(pieceStart + pieceSize - start, size);
    return true;
  }
  return false;
}

}  // namespace

int G_D3D_SplitTextureLength(int length, int* lengths, int whole) {
  const D3DSystemStateRecord& d = D3DSystemState;
  const int minSize = static_cast<int>(d.MinTextureSize);
  const int maxSize = static_cast<int>(d.MaxTextureSize);
  const int minLength = std::max(minSize, 32);
  int screenWidth = 0;
  GetScreenSizeUnlocked(&screenWidth, nullptr);
  if (length <= minLength) {
    int t = minLength;
    while (t > minSize && length <= t / 2) t /= 2;
    lengths[0] = t;
    return 1;
  }
  const bool largest = d.UseMaxTextureSize == 1 || whole == 1;
  int most;
  if (d.ForcedTextureSize != 0) {
    most = d.ForcedTextureSize;
  } else if (largest || screenWidth > maxSize) {
    most = maxSize;
  } else {
    for (most = 8; most < screenWidth; most *= 2) {
    }
  }
  most = std::max(most, 1);
  int t = most;
  while (t > minLength && t > length) t /= 2;
  if (most >= 2 * t &&
      (largest || (d.ForcedTextureSize == 0 && length < screenWidth))) {
    lengths[0] = length > t ? 2 * t : t;
    return 1;
  }
  // Lengths past the array are counted, not written; the last two are kept
  // for the final merge.
  const auto put = [lengths](int index, int value) {
    if (index < GraphTextureLimit) lengths[index] = value;
  };
  int remaining = length, k = 0, previous = 0, last = 0;
  for (;;) {
    previous = last;
    last = t;
    put(k, t);
    remaining -= t;
    if (remaining <= 0) break;
    if (remaining > 3 * t / 4 && most > t) {
      last = 2 * t;
      put(k, last);
      break;
    }
    while (t > remaining && t > minLength) t /= 2;
    ++k;
  }
  if (k > 0 && previous == last && most >= 2 * last) {
    put(k - 1, 2 * last);
    --k;
  }
  return k + 1;
}

namespace {

int CutIntoPieces(GraphRecord* graph) {
  // A piece never holds an empty image.
  if (!Up() || graph->Width <= 0 || graph->Height <= 0) return -1;
  const int whole = graph->CreateParam.DrawValid | graph->BlendGraphOption;
  int columns[GraphTextureLimit], rows[GraphTextureLimit];
  const int columnCount = G_D3D_SplitTextureLength(graph->Width, columns, whole);
  const int rowCount = G_D3D_SplitTextureLength(graph->Height, rows, whole);
  TextureEntry entries[GraphTextureLimit];
  int count = 0;
  if (columnCount > GraphTextureLimit || rowCount > GraphTextureLimit ||
      columnCount * rowCount > GraphTextureLimit ||
      !PlanTextures(*graph, columns, columnCount, rows, rowCount, entries, &count)) {
    return RefuseTooManyPieces();
  }
  graph->SurfaceCount = 0;
  for (int i = 0; i < count; ++i) {
    const TextureEntry& e = entries[i];
    const int width = std::min(e.Width, graph->Width - e.X);
    const int height = std::min(e.Height, graph->Height - e.Y);
    if (!KeepPiece(*graph, AddSurface3DData(e.Width, e.Height, e.X, e.Y, width, height, e.X, e.Y,
                                            graph->Handle, nullptr, 0, 0,
                                            &graph->CreateParam))) {
      DeletePiecesMade(*graph, graph->SurfaceCount);
      return -1;
    }
  }
  return 0;
}

int DerivePieces(GraphRecord* graph, int x, int y, int width, int height,
                 const GraphRecord* parent) {
  graph->SurfaceCount = 0;
  if (!Up()) return -1;
  // Sizes come from files: only a rectangle inside the parent has pixels.
  if (width <= 0 || height <= 0 || x < 0 || y < 0 || x > parent->Width - width ||
      y > parent->Height - height) {
    return -1;
  }
  if (parent->SurfaceCount == 1) {
    const Surface3DDataRecord* from = GetSurface3DDataRecord(parent->SurfaceHandles[0]);
    if (from == nullptr) return -1;
    return KeepPiece(*graph, AddSurface3DData(0, 0, 0, 0, width, height, x, y, graph->Handle,
                                              from, x, y, nullptr))
               ? 0
               : -1;
  }
  for (int i = 0; i < parent->SurfaceCount; ++i) {
    const Surface3DDataRecord* from = GetSurface3DDataRecord(parent->SurfaceHandles[i]);
    if (from == nullptr) {
      DeletePiecesMade(*graph, graph->SurfaceCount);
      return -1;
    }
    int atX, atY, offsetX, offsetY, pieceWidth, pieceHeight;
    if (!Overlap(x, width, from->GraphX, from->Width, &atX, &offsetX, &pieceWidth) ||
        !Overlap(y, height, from->GraphY, from->Height, &atY, &offsetY, &pieceHeight)) {
      continue;
    }
    if (!KeepPiece(*graph, AddSurface3DData(0, 0, atX, atY, pieceWidth, pieceHeight, offsetX,
                                            offsetY, graph->Handle, from, offsetX, offsetY,
                                            nullptr))) {
      DeletePiecesMade(*graph, graph->SurfaceCount);
      return -1;
    }
  }
  return 0;
}

int DeletePieces(GraphRecord* graph) {
  if (!Up()) return -1;
  int result = 0;
  for (int i = 0; i < graph->SurfaceCount; ++i) {
    if (DeleteSurface3DData(graph->SurfaceHandles[i]) == -1) result = -1;
  }
  return result;
}

int RestorePieces(GraphRecord* graph) {
  if (!Up()) return -1;
  int result = 0;
  for (int i = 0; i < graph->SurfaceCount; ++i) {
    const Surface3DDataRecord* piece = GetSurface3DDataRecord(graph->SurfaceHandles[i]);
    if (piece == nullptr) return -1;
    result |= RestoreSurfaceData(piece->TextureData);
  }
  return result;
}

int PaintPieces(GraphRecord* graph, int red, int green, int blue, int alpha) {
  if (!Up()) return -1;
  if (D3DSystemState.DrawFallback2D != 0) return 0;
  // Vertices batched before draw with the old pixels.
  G_D3D_FlushDeviceVertexBatch(D3DSystemState.CurrentSlot);
  for (int i = 0; i < graph->SurfaceCount; ++i) {
    const Surface3DDataRecord* piece = FindSurface3DDataRecord(graph->SurfaceHandles[i]);
    if (piece == nullptr) return -1;
    // Only the piece's own part: the texture may hold other graphs' pixels.
    const RECT rect = {piece->TextureX, piece->TextureY, piece->TextureX + piece->Width,
                       piece->TextureY + piece->Height};
    FillSurfaceData(piece->TextureData, red, green, blue, alpha, &rect);
  }
  return 0;
}

}  // namespace

int G_D3D_CreateGraphTexture(GraphRecord* graph) {
  return CutIntoPieces(graph);
}

int G_D3D_DeriveGraphTexture(GraphRecord* graph, int x, int y, int width, int height,
                             const GraphRecord* parent) {
  return DerivePieces(graph, x, y, width, height, parent);
}

int G_D3D_DeleteGraphTexture(GraphRecord* graph) {
  return DeletePieces(graph);
}

int G_D3D_RestoreGraphTexture(GraphRecord* graph) {
  return RestorePieces(graph);
}

int G_D3D_PaintWholeGraph(GraphRecord* graph, int red, int green, int blue, int alpha) {
  return PaintPieces(graph, red, green, blue, alpha);
}
