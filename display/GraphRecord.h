// The records of a graph: the creation bytes its storage is made from, the
// graph handle's record, and the options new graphs are made with.
#pragma once

#include <cstdint>

// The eight creation bytes of a graph's storage, copied (normalised) into
// every surface-data entry made for it.
struct SurfaceCreateParam {
  uint8_t TextureFlag;    // the pixels are Direct3D texture pieces
  uint8_t AlphaChFlag;    // alpha channel
  uint8_t DrawValid;      // usable as a draw target
  uint8_t SystemMemFlag;  // 2D data in system memory (a MEMIMG)
  uint8_t AlphaTestFlag;
  uint8_t ColorBitDepth;   // 16 or 32
  uint8_t BlendGraphFlag;  // made to serve as a blend-factor graph
  uint8_t PaletteFlag;     // 8-bit palette image; 2D graphs only
};
static_assert(sizeof(SurfaceCreateParam) == 8, "eight creation bytes");

constexpr int GraphSurfaceLimit = 64;

struct GraphRecord {
  int CheckID;
  int* LostFlag;  // set to 1 when the graph is deleted; null when none
  int Handle;
  SurfaceCreateParam CreateParam;
  int ReverseFlag;       // loaded mirrored left-right; used by the reload
  int BlendGraphOption;  // the BlendGraph option at creation
  int SurfaceHandles[GraphSurfaceLimit];  // 2D surfaces or texture pieces
  int SurfaceCount;
  char FileName[64];        // loaded from (empty when none)
  char DirectoryName[256];  // the file layer's directory at load time
  int SourceX;              // the graph's top-left pixel in the source image
  int SourceY;
  int Width;
  int Height;
  int MovieHandle;  // -1 when none
  int ReloadFlag;   // waits to be reloaded after a display loss
};

// The options new graphs are made with (part of the DrawState).
struct NewGraphOptionsRecord {
  int ColorBitDepth;  // 0: the depth of the screen images
  int Hardware3D;     // graphs may become texture pieces
  int DrawValid;
  int AlphaChFlag;
  int AlphaTestFlag;
  int SystemMemFlag;
  int BlendGraph;
  uint32_t TransColor;  // 0x00RRGGBB given to new surface data
  int DitherMode;
};
