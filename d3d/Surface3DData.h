// Texture pieces of graphs: the record of one piece (the part of a graph it
// shows, where that part lies inside its texture, four ready-made vertices)
// and the table that names pieces by handle. Cutting whole graphs into
// pieces is GraphTextures.h.
#pragma once

#include <cstdint>

#include "ZkColorFormat.h"
#include "ZkHandle.h"
#include "ZkTypes.h"

struct SurfaceCreateParam;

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
int DeleteEverySurface3DData();  // the same without asking for Direct3D; 0

// A new piece with its vertices built; the handle, or -1 (logged) while
// Direct3D is down, for a full table, no memory or no texture. Without a
// parent it makes a texture of its own (textureWidth x textureHeight, the
// TransColor option as key, `param`); with one it shares the parent's
// texture and places itself relative to the parent's texture and source
// positions. The anti-diagonal flags stay 0.
int AddSurface3DData(int textureWidth, int textureHeight, int graphX, int graphY, int width,
                     int height, int sourceX, int sourceY, int ownerGraph,
                     const Surface3DDataRecord* parent, int textureX, int textureY,
                     const SurfaceCreateParam* param);
// The same check as GetSurface3DDataRecord, for deletion and image writes
// (Lookup) and for capture, blend-factor graphs and fills (Find).
Surface3DDataRecord* LookupSurface3DDataRecord(int handle);
Surface3DDataRecord* FindSurface3DDataRecord(int handle);
int EndSurface3DDataAccess(int handle);  // 0; closes a lookup, nothing to do
int DecSurface3DDataAccessCount();       // 0

// Empties the table when graph management starts: 0, or -1 while Direct3D is
// down (graphs then stay 2D).
int InitSurface3DData();
// Restores every live piece's texture surface; 0, -1 while Direct3D is down.
int RestoreAllSurface3DData();

// The piece's texture locked through its surface data: 0, -2 when it was
// locked already (the first lock's pointer again), -1 on failure or for a
// bad handle. `format` receives the texture's ColorFormat when given.
int LockSurface3DData(int handle, int* pitch, uint8_t** pixels, int writeOnly, const RECT* rect,
                      const ColorFormat** format);
int UnlockSurface3DData(int handle, const RECT* rect);  // -1 for a bad handle or no lock
