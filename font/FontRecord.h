// The records of the font layer: the table of 40 fonts, each font's record
// with its glyph-cache bookkeeping, and the default font's settings. The
// string drawing of the display and Direct3D layers reads FontRecord.
#pragma once

#include <cstdint>

#include "ZkColorFormat.h"
#include "ZkHandle.h"
#include "host/WinTypes.h"

// The low two bits of a font's type: bit 0 an edge in a second colour,
// bit 1 anti-aliased glyphs.
enum FontTypeValue {
  FontTypeNormal = 0,
  FontTypeEdge = 1,
  FontTypeAntialias = 2,
  FontTypeAntialiasEdge = 3,
};
constexpr int FontTypeEdgeBit = 1;
constexpr int FontTypeAntialiasBit = 2;

// GDI character sets by a font's charset index: default, Shift-JIS, Hangul.
extern const int CharSetTable[3];
constexpr int CharSetIndexHangul = 2;

constexpr int GlyphSlotCount = 2025;  // the ring's slots and the one after the last
constexpr int MaxGlyphCount = 2024;
constexpr int MinMemoryGlyphCount = 20;
constexpr int CharMapSize = 65536;  // one entry per 16-bit character code
constexpr int FaceNameBytes = 256;
constexpr int DefaultFaceNameBytes = 128;

struct CharMapEntry;

// One cell of the glyph cache and the glyph it holds.
struct GlyphSlot {
  uint16_t Used;
  int16_t OffsetX;  // bitmap's left column from the pen
  int16_t OffsetY;  // bitmap's top row from the line's top
  int16_t Advance;
  int CachePos;  // the cell number; -1 in the slot after the last one in use
  int16_t BitmapWidth;
  int16_t BitmapHeight;
  CharMapEntry* Owner;
};

struct CharMapEntry {
  int Cached;  // 1 while Slot holds this character's glyph
  GlyphSlot* Slot;
};

struct FontRecord {
  int CheckID;
  int* LostFlag;  // set to 1 when the font is deleted
  GlyphSlot GlyphSlots[GlyphSlotCount];
  CharMapEntry CharMap[CharMapSize];
  int NextSlot;            // ring index of the slot the next glyph takes
  int GlyphCount;          // slots in use, 20..2,024
  uint8_t* MemCacheImage;  // the memory cache's pixels, else null
  int MemCachePitch;
  int MemCacheBits;              // 1 or 8
  char FaceName[FaceNameBytes];  // empty when the face was left to the system
  int Thickness;                 // GDI weight / 100
  int Size;                      // the GDI cell height asked for
  int CellHeight;                // the line's height, even
  int CharSpacing;               // added to every advance
  int CellWidth;                 // side of a square cache cell, a multiple of 8
  HFONT GdiFont;
  int FontType;
  int CharSetIndex;
  int EdgeSize;
  int CacheWidth;
  int CacheHeight;
  int CacheRows;          // cells per column: CacheHeight / CellWidth
  int CacheSurface;       // the memory cache's scratch 2D surface, -1 for none
  int CacheSurfaceLost;   // 1 while CacheSurface must be made
  int CacheGraph;         // the texture cache, -1 for none
  int EdgeCacheGraph;     // the texture cache's right (edge) half, -1 for none
  int CacheGraphLost;     // 1 while CacheGraph must be made
  GraphImage GlyphImage;  // one glyph on its way into the texture
  int TextureCache;       // 1: the cache is CacheGraph, 0: MemCacheImage
};

struct FontTableRecord {
  FontRecord* Fonts[FontSlotCount];  // null = free
  int NextCheckID;                   // 0..2047
  int NoTextureCache;                // nothing sets it: fonts may use a texture cache
  int FixedGlyphCount;               // nothing sets it: the glyph count follows the cell size
};

struct DefaultFontSettingsRecord {
  int DefaultFontHandle;  // 0 until made
  char DefaultFaceName[DefaultFaceNameBytes];
  int DefaultFontSize;
  int DefaultFontThickness;
  int DefaultFontType;
  int DefaultCharSetIndex;
  int DefaultEdgeSize;
  int DefaultCharSpacing;  // given to the default font when it is made again
};

extern FontTableRecord FontTable;
extern DefaultFontSettingsRecord DefaultFontSettings;
