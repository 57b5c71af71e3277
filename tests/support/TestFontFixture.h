// Fonts on the stand-in's fixed glyph source over a DirectDraw object of the
// host stand-in: glyphs of known metrics and levels, set per code, and
// helpers to read a font's cache cells. Every font and block is freed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/SystemState.h"
#include "display/DrawState.h"
#include "display/GraphHandles.h"
#include "display/ScreenState.h"
#include "font/FontHandles.h"
#include "font/GlyphCache.h"
#include "host/HostDirect3DFake.h"
#include "host/HostFontFake.h"
#include "support/CallRecorder.h"
#include "support/DirectDrawFixture.h"
#include "support/TextureFormats.h"

namespace fonttest {

// A glyph of `rows` ('.' level 0, '#' level 16, '1'..'9' and 'a'..'g' the
// levels 1..16), its top row `originY` above the baseline.
inline HostTestGlyph GlyphOf(const std::vector<std::string>& rows, int originX = 1,
                             int originY = 12, int advance = 8) {
  HostTestGlyph glyph{static_cast<int>(rows.empty() ? 0 : rows[0].size()),
                      static_cast<int>(rows.size()), originX, originY, advance, {}};
  for (const std::string& row : rows) {
    for (char c : row) {
      glyph.Levels.push_back(static_cast<uint8_t>(
          c == '.' ? 0 : c == '#' ? 16 : c <= '9' ? c - '0' : c - 'a' + 10));
    }
  }
  return glyph;
}

class TestFontFixture : public ddtest::DirectDrawFixture {
 protected:
  void SetUp() override {
    DirectDrawFixture::SetUp();
    DirectDrawScreenState.DirectDraw = dd_;
    ClearRecordedCalls();
    ClearFontSystemState();
    HostUseTestGlyphSource(true);
    DrawState.DrawBright = 0xFFFFFF;
    liveBlocks_ = SystemState.TrackedMemory.LiveBlocks;
  }
  void TearDown() override {
    for (int slot = 0; slot < FontSlotCount; ++slot) {
      if (FontTable.Fonts[slot]) {
        DeleteFontHandle(MakeLibraryHandle(HandleKindFont, slot, FontTable.Fonts[slot]->CheckID));
      }
    }
    EXPECT_EQ(SystemState.TrackedMemory.LiveBlocks, liveBlocks_) << "every block freed";
    HostClearTestGlyphs();
    HostUseTestGlyphSource(false);
    ClearRecordedCalls();
    FontTable.FixedGlyphCount = 0;
    DirectDrawScreenState.DirectDraw = nullptr;
    DirectDrawScreenState.ScreenImageBits = DirectDrawScreenState.ScreenColorBits = 0;
    GraphSystemState.Direct3DAvailable = 0;
    d3dtest::ClearTextureFormats();
    DrawState.DrawBright = 0xFFFFFF;
    DirectDrawFixture::TearDown();
  }

  // A font of the test source: cell height `size`, ascent size - size/8.
  static int Make(int size, int type, int edge = -1) {
    return CreateFontToHandleUnlocked(nullptr, size, 6, type, -1, edge, -1, -1);
  }
  // Direct3D up with both 16-bit texture formats, its texture pieces taken
  // as made: new fonts get a texture cache of real graph records.
  static void OfferTextureCache() {
    GraphSystemState.Direct3DAvailable = 1;
    d3dtest::OfferTextureFormats({HostD3DPixelFormat(HostD3DFormat::A1R5G5B5),
                                  HostD3DPixelFormat(HostD3DFormat::A4R4G4B4)});
    ForceCallResult("G_D3D_CreateGraphTexture", 0);
    ForceCallResult("G_D3D_DeriveGraphTexture", 0);
  }
  static GlyphSlot* SlotOf(const FontRecord* font, uint16_t code) {
    return font->CharMap[code].Cached ? font->CharMap[code].Slot : nullptr;
  }
  // The memory cache values of the `width` x `height` box at the top-left
  // of a glyph's cell, a row of characters each: '.' for 0, else the value
  // in hex (two digits for anti-aliased edged fonts, one space apart).
  static std::vector<std::string> CellRows(const FontRecord* font, const GlyphSlot* slot,
                                           int width, int height) {
    int cellX = 0, cellY = 0;
    GlyphCellOrigin(*font, slot->CachePos, &cellX, &cellY);
    std::vector<std::string> rows;
    for (int y = 0; y < height; ++y) {
      std::string row;
      for (int x = 0; x < width; ++x) {
        const uint8_t* line = font->MemCacheImage + (cellY + y) * font->MemCachePitch;
        const int v = font->MemCacheBits == 1 ? (line[(cellX + x) >> 3] >> (7 - (x & 7))) & 1
                                              : line[cellX + x];
        char text[4];
        if (font->FontType == FontTypeAntialiasEdge) {
          snprintf(text, sizeof text, x + 1 < width ? "%02X " : "%02X", v);
          if (v == 0) snprintf(text, sizeof text, x + 1 < width ? ".. " : "..");
        } else {
          snprintf(text, sizeof text, v == 0 ? "." : "%X", v);
        }
        row += text;
      }
      rows.push_back(row);
    }
    return rows;
  }

  int liveBlocks_ = 0;
};

}  // namespace fonttest
