// The memory cache's four pixel layouts.
#include "font/MemoryGlyphStore.h"

#include <algorithm>
#include <cstring>

#include "font/EdgeKernel.h"

// Writes one glyph into its cell in the layout its FontType asks for: packed bits, a level per
// byte, 1 for body and 2 for edge, or body level in the low four bits and edge level in the high
// four. The cell must be zeroed beforehand, as the last three write only where there is ink, and
// the glyph already cut to fit with its edge.
void StoreGlyphInMemoryCache(FontRecord* font, int cellX, int cellY, const FetchedGlyph& glyph,
                             int edge) {
  const int pitch = font->MemCachePitch;
  uint8_t* cell = font->MemCacheImage + static_cast<size_t>(cellY) * pitch +
                  cellX * font->MemCacheBits / 8;
  auto at = [&](int x, int y) -> uint8_t& { return cell[y * pitch + x]; };
  const int w = glyph.Width, h = glyph.Height;

  switch (font->FontType) {
    case FontTypeNormal:
      for (int y = 0; y < h; ++y) {
        std::memcpy(cell + y * pitch, glyph.Bits + y * glyph.RowBytes,
                    std::min(glyph.RowBytes, pitch));
      }
      break;
    case FontTypeAntialias:
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const int v = glyph.Level(x, y);
          // GGO_GRAY4_BITMAP has levels 0 to 16, so 16 is stored as 15.
          if (v != 0) at(x, y) = static_cast<uint8_t>(v - 1);
        }
      }
      break;
    case FontTypeEdge:
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          if (glyph.Level(x, y) == 0) continue;
          at(x + edge, y + edge) = 1;
          ForEachEdgePixel(edge, x + edge, y + edge, [&](int ex, int ey) {
            // Body pixels win in either order: an edge never replaces a 1, and a later body pixel
            // overwrites a 2.
            if (at(ex, ey) != 1) at(ex, ey) = 2;
          });
        }
      }
      break;
    case FontTypeAntialiasEdge:
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const int v = glyph.Level(x, y);
          if (v == 0) continue;
          const int level = v - 1;
          at(x + edge, y + edge) |= static_cast<uint8_t>(level);
          ForEachEdgePixel(edge, x + edge, y + edge, [&](int ex, int ey) {
            uint8_t& pixel = at(ex, ey);
            // The strongest neighbour sets the edge: 0x5A met by level 9 becomes 0x9A.
            const int high = std::max(pixel >> 4, level);
            pixel = static_cast<uint8_t>((pixel & 0x0F) | high << 4);
          });
        }
      }
      break;
    default:
      break;
  }
}
