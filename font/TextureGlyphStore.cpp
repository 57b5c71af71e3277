// The texture cache's glyph image.
#include "font/TextureGlyphStore.h"

#include <initializer_list>

#include "display/GraphHandles.h"
#include "font/EdgeKernel.h"

namespace {

// The strip is taken from the image's top row down, starting at column left. An empty size is
// dropped here, so callers need not test for a glyph without pixels.
void CopyToCache(FontRecord* font, int left, int width, int height, int destX, int destY) {
  if (width <= 0 || height <= 0) return;
  const RECT source = {left, 0, left + width, height};
  CopyImageRectToGraph(&font->GlyphImage.Format, nullptr, nullptr, nullptr, 0, &font->GlyphImage,
                       nullptr, &source, destX, destY, font->CacheGraph, 0);
}

}  // namespace

void StoreGlyphInTextureCache(FontRecord* font, int cellX, int cellY, const FetchedGlyph& glyph,
                              int edge) {
  GraphImage& image = font->GlyphImage;
  const ColorFormat& format = image.Format;
  const uint16_t white = static_cast<uint16_t>(format.RM | format.GM | format.BM);
  const uint16_t opaque = static_cast<uint16_t>(format.AM | white);
  // Level v >= 1: white with alpha v - 1 in the top four bits (16 gives 15).
  auto level = [&](int v) {
    // v must not be 0: the subtraction would wrap to all ones and give full alpha, so callers
    // write plain white for it. With AW + AL = 16, level 8 gives 0x8000 - 1 = 0x7FFF, alpha 7.
    return static_cast<uint16_t>((((v << (format.AW + format.AL - 4)) - 1) & 0xFFFF) | white);
  };
  auto at = [&](int x, int y) -> uint16_t& {
    // Pitch counts bytes, so the row offset is added before the cast to 16-bit pixels.
    return reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(image.Pixels) + y * image.Pitch)[x];
  };
  const int w = glyph.Width, h = glyph.Height;

  if (edge == 0) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const int v = glyph.Level(x, y);
        at(x, y) = glyph.Gray ? (v != 0 ? level(v) : white) : (v != 0 ? opaque : white);
      }
    }
    CopyToCache(font, 0, w, h, cellX, cellY);
    return;
  }

  const int half = image.Width / 2;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int v = glyph.Level(x, y);
      if (v == 0) continue;
      if (!glyph.Gray) {
        at(x + edge, y + edge) = opaque;
        ForEachEdgePixel(edge, x + edge, y + edge, [&](int ex, int ey) {
          uint16_t& pixel = at(half + ex, ey);
          // Neighbouring glyph pixels reach the same edge pixels; one that already has alpha is
          // left as it is.
          if ((pixel & format.AM) == 0) pixel = opaque;
        });
      } else {
        // Raw levels first; coverages combine as 1 - (1 - a)(1 - b) in 16ths.
        at(x + edge, y + edge) = static_cast<uint16_t>(v);
        ForEachEdgePixel(edge, x + edge, y + edge, [&](int ex, int ey) {
          uint16_t& n = at(half + ex, ey);
          // n = 8 and v = 8 give (256 - 8 * 8) / 16 = 12. An untouched n of 0 becomes v, which
          // relies on the cleared image, and the result never exceeds 16.
          n = static_cast<uint16_t>((256 - (16 - n) * (16 - v)) / 16);
        });
      }
    }
  }
  const int boxW = w + 2 * edge, boxH = h + 2 * edge;
  // Levels become pixels only after the whole glyph is done, since the combining step above reads
  // its earlier results back as raw levels. Both halves are converted over the full box, edge
  // margin included.
  if (glyph.Gray) {
    for (int y = 0; y < boxH; ++y) {
      for (int x = 0; x < boxW; ++x) {
        for (int left : {0, half}) {
          uint16_t& pixel = at(left + x, y);
          pixel = pixel != 0 ? level(pixel) : white;
        }
      }
    }
  }
  CopyToCache(font, 0, boxW, boxH, cellX, cellY);
  CopyToCache(font, half, boxW, boxH, cellX + font->CacheWidth, cellY);
}
