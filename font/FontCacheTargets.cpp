// The glyph cache's drawing targets.
#include "font/FontCacheTargets.h"

#include "display/DisplaySeams.h"
#include "display/DrawFrontEnd.h"
#include "display/DrawState.h"
#include "display/GraphHandles.h"
#include "display/GraphsFromImages.h"
#include "font/FontHandles.h"

namespace {

int ScreenImageBitsOrDefault() {
  return DirectDrawScreenState.ScreenImageBits != 0 ? DirectDrawScreenState.ScreenImageBits : 16;
}

// A scratch surface of the screen's size and depth in system memory, with an
// alpha channel for anti-aliased glyphs.
int MakeCacheSurface(FontRecord* font) {
  int width = 0;
  int height = 0;
  GetScreenSizeUnlocked(&width, &height);
  SurfaceCreateParam param{};
  param.AlphaChFlag = (font->FontType & FontTypeAntialiasBit) ? 1 : 0;
  param.SystemMemFlag = 1;
  param.ColorBitDepth = static_cast<uint8_t>(ScreenImageBitsOrDefault());
  const int surface = AddSurface2D(width, height, 0, 0, -1, nullptr, 0, 0, &param);
  if (surface < 0) return -1;
  font->CacheSurface = surface;
  SetSurface2DLostFlag(surface, &font->CacheSurfaceLost);
  return 0;
}

// A 16-bit texture graph, twice as wide for an edged font, whose right half
// is the edge graph. The graph options are put back as they were.
int MakeCacheGraph(FontRecord* font) {
  const bool antialiased = (font->FontType & FontTypeAntialiasBit) != 0;
  const bool edged = (font->FontType & FontTypeEdgeBit) != 0;
  const int alphaChannel = GetNewGraphAlphaChFlag();
  const int colorBits = GetNewGraphColorBitDepth();
  const int alphaTest = GetNewGraphAlphaTestFlag();
  const int hardware3D = GetHardware3DOption();
  SetNewGraphAlphaChFlag(antialiased ? 1 : 0);
  SetNewGraphAlphaTestFlag(antialiased ? 0 : 1);
  SetNewGraphColorBitDepth(16);
  SetHardware3DUse(1);
  font->CacheGraph = CreateBlankGraph(edged ? font->CacheWidth * 2 : font->CacheWidth,
                                      font->CacheHeight);
  font->EdgeCacheGraph =
      edged ? MakeDerivedGraph(font->CacheWidth, 0, font->CacheWidth, font->CacheHeight,
                               font->CacheGraph)
            : -1;
  SetNewGraphAlphaChFlag(alphaChannel);
  SetNewGraphColorBitDepth(colorBits);
  SetNewGraphAlphaTestFlag(alphaTest);
  SetHardware3DUse(hardware3D);
  if (font->CacheGraph < 0) return -1;
  // An edged font without its edge half is no texture cache.
  if (edged && font->EdgeCacheGraph < 0) {
    DeleteGraphHandle(font->CacheGraph, 0);
    font->CacheGraph = -1;
    return -1;
  }
  SetGraphLostFlagPtr(font->CacheGraph, &font->CacheGraphLost);
  PaintWholeGraph(font->CacheGraph, 255, 255, 255, 0);
  return 0;
}

}  // namespace

int PrepareFontCacheTargets(int handle) {
  FontRecord* font = GetFontRecord(handle);
  if (font == nullptr) return -1;
  if (font->CacheSurfaceLost == 1) {
    font->CacheSurfaceLost = 0;
    if (MakeCacheSurface(font) != 0) return -1;
  }
  if (font->CacheGraphLost == 1) {
    font->CacheGraphLost = 0;
    if (MakeCacheGraph(font) != 0) return -1;
    ResetFontGlyphCache(handle);  // every cached glyph went with the old texture
  }
  return 0;
}
