// The memory path of string drawing: each glyph pixel of the cache written
// into the target by the font type's rule.
#include "font/MemoryStringPath.h"

#include <cstddef>
#include <cstring>

#include "display/ClipRect.h"
#include "display/ScreenState.h"
#include "render/MemImg.h"

namespace {

// floor(v / 256), also for negative v.
int FloorDiv256(int v) { return v >= 0 ? v >> 8 : -((-v + 255) >> 8); }

// E + floor((C - E) t / 256) in each colour channel of the depth.
uint32_t BlendChannels(uint32_t c, uint32_t e, int t, int depth) {
  static const int shifts16[3] = {11, 5, 0}, widths16[3] = {5, 6, 5};
  static const int shifts32[3] = {16, 8, 0}, widths32[3] = {8, 8, 8};
  const int* shifts = depth == 16 ? shifts16 : shifts32;
  const int* widths = depth == 16 ? widths16 : widths32;
  uint32_t out = 0;
  for (int k = 0; k < 3; ++k) {
    const int mask = (1 << widths[k]) - 1;
    const int cc = static_cast<int>(c >> shifts[k]) & mask;
    const int ec = static_cast<int>(e >> shifts[k]) & mask;
    out |= static_cast<uint32_t>((ec + FloorDiv256((cc - ec) * t)) & mask) << shifts[k];
  }
  return out;
}

// The pixel a cache value writes; false for a value outside the glyph.
bool GlyphPixel(int type, int value, const StringColors& colors, int depth, uint32_t* out) {
  const uint32_t colorMask = depth == 8 ? 0xFFu : depth == 16 ? 0xFFFFu : 0xFFFFFFu;
  const int alphaShift = depth == 16 ? 16 : 24;
  const uint32_t c = colors.Text & colorMask, e = colors.Edge & colorMask;
  if (value == 0) return false;
  switch (type) {
    case FontTypeNormal:
      *out = c;
      return true;
    case FontTypeEdge:
      *out = value == 1 ? c : e;
      return true;
    case FontTypeAntialias:
      *out = c | static_cast<uint32_t>(16 * value) << alphaShift;
      return true;
    default: {
      const int a = value & 0x0F, g = value >> 4;
      if (a == 15) {
        *out = c | 255u << alphaShift;
      } else if (a != 0) {
        const int alpha = 16 * a + (15 - a) * g;
        *out = BlendChannels(c, e, a * 4096 / alpha, depth) |
               static_cast<uint32_t>(alpha) << alphaShift;
      } else {
        *out = e | static_cast<uint32_t>(16 * g) << alphaShift;
      }
      return true;
    }
  }
}

// What every cache value writes for one font type, colour pair and depth:
// a glyph's pixels cost a look-up each, and the table is made again only
// when one of those changes.
struct GlyphPixelTable {
  int Type = -1;
  int Depth = 0;
  uint32_t Text = 0;
  uint32_t Edge = 0;
  uint32_t Pixel[256];
  bool Drawn[256];
};

const GlyphPixelTable& TableFor(int type, const StringColors& colors, int depth) {
  thread_local GlyphPixelTable table;
  if (table.Type != type || table.Depth != depth || table.Text != colors.Text ||
      table.Edge != colors.Edge) {
    for (int value = 0; value < 256; ++value) {
      table.Pixel[value] = 0;
      table.Drawn[value] = GlyphPixel(type, value, colors, depth, &table.Pixel[value]);
    }
    table.Type = type;
    table.Depth = depth;
    table.Text = colors.Text;
    table.Edge = colors.Edge;
  }
  return table;
}

void StorePixel(uint8_t* at, uint32_t value, int bytes) {
  if (bytes == 1) {
    *at = static_cast<uint8_t>(value);
  } else if (bytes == 2) {
    const uint16_t v = static_cast<uint16_t>(value);
    std::memcpy(at, &v, 2);
  } else {
    std::memcpy(at, &value, 4);
  }
}

}  // namespace

void DrawGlyphToMemory(const GlyphPlacement& glyph, MEMIMG* target, const RECT* clipRect,
                       int transparent, const StringColors& colors) {
  const FontRecord& font = *glyph.Font;
  const GlyphSlot& slot = *glyph.Slot;
  int depth = DirectDrawScreenState.ScreenImageBits;
  if (depth == 0) depth = 16;
  const bool antialiased = (font.FontType & FontTypeAntialiasBit) != 0;
  if ((depth != 8 && depth != 16 && depth != 32) || (depth == 8 && antialiased)) return;
  if (target == nullptr || target->Pixels == nullptr) return;
  const int bytes = depth == 8 ? 1 : (depth == 16 && !antialiased) ? 2 : 4;

  const int w = slot.BitmapWidth, h = slot.BitmapHeight;
  RECT dest;
  if (glyph.Vertical == 0) {
    dest.left = glyph.X + glyph.Pen + slot.OffsetX;
    dest.top = glyph.Y + slot.OffsetY;
    dest.right = dest.left + w;
    dest.bottom = dest.top + h;
  } else {
    dest.right = glyph.VerticalX0();
    dest.left = dest.right - h;
    dest.top = glyph.VerticalY0();
    dest.bottom = dest.top + w;
  }
  RECT clipped = dest;
  if (clipRect != nullptr) ClipRectUnlocked(&clipped, clipRect);
  const RECT image = {0, 0, target->Width, target->Height};
  ClipRectUnlocked(&clipped, &image);
  if (clipped.right <= clipped.left || clipped.bottom <= clipped.top) return;

  // The source columns [sx0, sx1) and rows [sy0, sy1) that remain.
  int sx0, sy0, sx1, sy1;
  if (glyph.Vertical == 0) {
    sx0 = clipped.left - dest.left;
    sy0 = clipped.top - dest.top;
    sx1 = w - (dest.right - clipped.right);
    sy1 = h - (dest.bottom - clipped.bottom);
  } else {
    sx0 = clipped.top - dest.top;
    sx1 = w - (dest.bottom - clipped.bottom);
    sy0 = dest.right - clipped.right;
    sy1 = h - (clipped.left - dest.left);
  }
  // Along a source row the target moves one pixel right, or one row down
  // for a turned glyph.
  const GlyphPixelTable& table = TableFor(font.FontType, colors, depth);
  const ptrdiff_t step = glyph.Vertical == 0 ? bytes : static_cast<ptrdiff_t>(target->Pitch);
  for (int sy = sy0; sy < sy1; ++sy) {
    const int x = glyph.Vertical == 0 ? dest.left + sx0 : dest.right - 1 - sy;
    const int y = glyph.Vertical == 0 ? dest.top + sy : dest.top + sx0;
    uint8_t* at = target->Pixels + static_cast<size_t>(y) * target->Pitch +
                  static_cast<size_t>(x) * bytes;
    const uint8_t* cache = font.MemCacheImage + static_cast<size_t>(glyph.CellY + sy) * font.MemCachePitch;
    for (int sx = sx0; sx < sx1; ++sx, at += step) {
      const int cx = glyph.CellX + sx;
      const int cached = font.MemCacheBits == 1 ? (cache[cx >> 3] >> (7 - (cx & 7))) & 1 : cache[cx];
      if (table.Drawn[cached]) {
        StorePixel(at, table.Pixel[cached], bytes);
      } else if (transparent == 0) {
        StorePixel(at, 0, bytes);
      }
    }
  }
}
