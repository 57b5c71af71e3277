// Texture pieces of graphs: the record of one piece (the part of a graph it
// shows, where that part lies inside its texture, four ready-made vertices)
// and the table that names pieces by handle. Cutting graphs into pieces comes
// with the graph textures; this holds what the device slots and draw targets
// read.
#pragma once

#include <cstdint>

#include "ZkHandle.h"

struct Surface3DVertex {  // the one-texture vertex layout
  float X, Y, Z, Rhw;
  uint32_t Diffuse;
  float U, V;
};

struct Surface3DDataRecord {
  int CheckID;
  int* LostFlag;  // set to 1 when the piece is deleted; null when none
  uint16_t GraphX, GraphY;      // top-left in the graph
  uint16_t TextureX, TextureY;  // top-left inside its texture
  uint16_t SourceX, SourceY;    // top-left in the source image
  uint16_t Width, Height;
  Surface3DVertex Vertices[4];  // top-left, top-right, bottom-left, bottom-right
  uint8_t AntiDiagonalFlags[4];
  int OwnerGraph;
  int TextureData;  // surface-data handle of the texture, shared with derived pieces
};

struct Surface3DDataTable {
  HandleTable<Surface3DDataRecord, TexturePieceSlotCount> Table;
  int AccessCount;
};

// A copy of `piece` in a new slot: its handle, or -1 when the table is full
// or no memory is left.
int AddSurface3DData(const Surface3DDataRecord& piece);
// Null for a handle that is not a live piece.
Surface3DDataRecord* GetSurface3DDataRecord(int handle);
// Frees the piece, sets its lost flag and gives up its share of the texture
// (the surface data goes with the last share). 0, -1 for a bad handle.
int DeleteSurface3DData(int handle);
int DeleteAllSurface3DData();  // 0; -1 while Direct3D is down
