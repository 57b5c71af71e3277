// The texture path of string drawing.
#include "font/TextureStringPath.h"

#include "display/DrawFrontEnd.h"
#include "display/DrawState.h"
#include "display/GraphHandles.h"

const StringFrontEndTable RealStringFrontEnd = {SetBlendFactorGraph, SetPackedDrawBrightness,
                                                SetDrawClipArea, DrawGraphPartAt,
                                                DrawGraphOnQuad};
// A writable copy: the drawing code below calls only through this table, so replacing an entry
// redirects it.
StringFrontEndTable StringFrontEnd = RealStringFrontEnd;

namespace {

// The whole graph (`width` wide) turned a quarter clockwise, so that the
// cell at (cx, cy) lands right-aligned at column x0 - 1 from row y0 down.
void DrawTurned(const GlyphPlacement& glyph, int graph, int width, int height) {
  // A source pixel (sx, sy) lands sy columns left of the corner and sx rows below it, so adding
  // CellY and subtracting CellX cancels the cell's place in the graph. For a cell at (32, 16) and
  // a target of (100, 50) the corner is (116, 18), before the half-pixel shift.
  const float x0 = static_cast<float>(glyph.VerticalX0() + glyph.CellY) - 0.5f;
  const float y0 = static_cast<float>(glyph.VerticalY0() - glyph.CellX) - 0.5f;
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  StringFrontEnd.DrawGraphOnQuad(x0, y0, x0, y0 + w, x0 - h, y0 + w, x0 - h, y0, graph, 1);
}

}  // namespace

void DrawGlyphThroughTexture(const GlyphPlacement& glyph, const StringColors& colors) {
  const FontRecord& font = *glyph.Font;
  const GlyphSlot& slot = *glyph.Slot;
  const StringFrontEndTable& fe = StringFrontEnd;
  const int keptGraph = DrawState.BlendGraphHandle;
  const int keptParam = DrawState.BlendGraphBorderParam;
  const int keptRange = DrawState.BlendGraphBorderRange;
  const uint32_t keptBright = DrawState.DrawBright;
  // This state is shared with all other drawing, so the old values are read before the first
  // change.
  fe.SetBlendFactorGraph(-1, 0, 0);
  const bool edged = (font.FontType & FontTypeEdgeBit) != 0 && font.EdgeCacheGraph >= 0;
  const int w = slot.BitmapWidth, h = slot.BitmapHeight;

  if (glyph.Vertical == 0) {
    const int x = glyph.X + glyph.Pen + slot.OffsetX, y = glyph.Y + slot.OffsetY;
    if (edged) {
      // The cache pixels are white, so the brightness becomes the glyph's colour. The draw
      // brightness is already scaled into it, and the edge goes first so that the text covers it.
      fe.SetPackedDrawBrightness(colors.PackedEdge);
      fe.DrawGraphPartAt(x, y, glyph.CellX, glyph.CellY, w, h, font.EdgeCacheGraph, 1, 0);
    }
    fe.SetPackedDrawBrightness(colors.PackedText);
    fe.DrawGraphPartAt(x, y, glyph.CellX, glyph.CellY, w, h, font.CacheGraph, 1, 0);
  } else {
    const RECT keptArea = DrawState.DrawArea;
    const int x0 = glyph.VerticalX0(), y0 = glyph.VerticalY0();
    // DrawTurned draws the whole graph, so only this area keeps the neighbouring cells off the
    // target. With h = 16 and x0 = 100 the glyph fills columns 84 to 99 and the area runs from 83
    // to 101.
    fe.SetDrawClipArea(x0 - h - 1, y0, x0 + 1, y0 + w);
    const GraphRecord* cache = GetGraphRecord(font.CacheGraph);
    const int width = cache != nullptr ? cache->Width : 0;
    const int height = cache != nullptr ? cache->Height : 0;
    if (edged) {
      fe.SetPackedDrawBrightness(colors.PackedEdge);
      // The edge graph is drawn at half the cache graph's width, because the cache graph holds
      // text cells in its left half and edge cells in its right.
      DrawTurned(glyph, font.EdgeCacheGraph, width / 2, height);
    }
    fe.SetPackedDrawBrightness(colors.PackedText);
    DrawTurned(glyph, font.CacheGraph, width, height);
    fe.SetDrawClipArea(keptArea.left, keptArea.top, keptArea.right, keptArea.bottom);
  }
  fe.SetBlendFactorGraph(keptGraph, keptParam, keptRange);
  fe.SetPackedDrawBrightness(keptBright);
}
