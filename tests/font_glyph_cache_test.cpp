// The glyph cache on the stand-in's fixed glyph source: character and glyph
// codes, the slot ring with its eviction, blanks and empty outlines, the
// memory cache's four layouts with their edges, glyphs cut to their cells,
// and the texture cache's glyph image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "font/EdgeKernel.h"
#include "font/GlyphCache.h"
#include "support/TestFontFixture.h"

namespace {

using fonttest::GlyphOf;

class GlyphCacheTest : public fonttest::TestFontFixture {};

TEST_F(GlyphCacheTest, TwoByteCharactersTakeTheirCodeAndTheirGlyph) {
  CodeListEntry list[4]{};
  int used = 0;
  // "aあ" and a lead byte at the end, whose trail is the terminator: 0x8A00.
  EXPECT_EQ(SplitTextToCodes("a\x82\xA0\x8A", 4, 4, 1, list, 4, &used), 3);
  EXPECT_EQ(used, 5);
  EXPECT_EQ(CharacterCodeOf(list[0]), 0x61);
  EXPECT_EQ(CharacterCodeOf(list[1]), 0xA082);
  EXPECT_EQ(GlyphCodeOf(list[1], 1), 0x82A0u);
  EXPECT_EQ(GlyphCodeOf(list[0], 1), 0x61u);
  EXPECT_EQ(list[2].Bytes[0], 0x8A);
  EXPECT_EQ(list[2].Bytes[1], 0);
  EXPECT_EQ(GlyphCodeOf(list[2], 1), 0x8A00u);
  // A text cut shorter than its string still takes the byte after the cut.
  EXPECT_EQ(SplitTextToCodes("\x82\xA0", 1, 2, 1, list, 4, nullptr), 1);
  EXPECT_EQ(GlyphCodeOf(list[0], 1), 0x82A0u);
  // A text with no terminator: nothing past its bytes is read.
  std::vector<char> bare = {'b', '\x82'};
  EXPECT_EQ(SplitTextToCodes(bare.data(), 2, 2, 1, list, 4, nullptr), 2);
  EXPECT_EQ(GlyphCodeOf(list[1], 1), 0x8200u);

  HostSetTestGlyph(0x82A0, GlyphOf({"###", "#.#"}, 4, 5, 11));
  const int font = Make(16, 0);
  int count = 0;
  ASSERT_EQ(CacheStringGlyphs(font, "\x82\xA0", -1, nullptr, &count), 0);
  EXPECT_EQ(count, 1);
  const GlyphSlot* slot = SlotOf(GetFontRecord(font), 0xA082);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->OffsetX, 4);
  EXPECT_EQ(slot->OffsetY, 14 - 5);  // ascent minus the origin
  EXPECT_EQ(slot->Advance, 11);
  EXPECT_EQ(slot->BitmapWidth, 3);
  EXPECT_EQ(slot->BitmapHeight, 2);
  EXPECT_EQ(CacheStringGlyphs(font + 1, "a", -1, nullptr, nullptr), -1);

  // The lead byte at the end asks GDI for the two-byte code 0x8200.
  HostSetTestGlyph(0x8200, GlyphOf({"#"}, 1, 1, 7));
  ASSERT_EQ(CacheStringGlyphs(font, "\x82", -1, nullptr, &count), 0);
  EXPECT_EQ(count, 1);
  const GlyphSlot* alone = SlotOf(GetFontRecord(font), 0x0082);
  ASSERT_NE(alone, nullptr);
  EXPECT_EQ(alone->Advance, 7);
}

TEST_F(GlyphCacheTest, TheRingTakesSlotsInOrderAndEvictsTheOldest) {
  FontTable.FixedGlyphCount = 20;
  const int font = Make(16, 0);
  FontRecord* f = GetFontRecord(font);
  ASSERT_EQ(f->GlyphCount, 20);

  // A character met twice among the uncached takes two slots.
  CacheStringGlyphs(font, "AA", -1, nullptr, nullptr);
  EXPECT_EQ(f->NextSlot, 2);
  EXPECT_EQ(f->CharMap['A'].Slot, &f->GlyphSlots[1]);
  EXPECT_EQ(f->GlyphSlots[0].Owner, &f->CharMap['A']);
  EXPECT_EQ(f->GlyphSlots[0].Used, 1);

  // 19 more: the ring wraps, slot 0 goes to the 21st character, and "A"
  // counts as uncached although slot 1 still holds it.
  CacheStringGlyphs(font, "BCDEFGHIJKLMNOPQRST", -1, nullptr, nullptr);
  EXPECT_EQ(f->NextSlot, 1);
  EXPECT_EQ(f->CharMap['A'].Cached, 0);
  EXPECT_EQ(f->CharMap['A'].Slot, nullptr);
  EXPECT_EQ(f->CharMap['T'].Slot, &f->GlyphSlots[0]);
  EXPECT_EQ(f->GlyphSlots[1].Owner, &f->CharMap['A']);

  // A call renders no more glyphs than the font has slots.
  CacheStringGlyphs(font, "abcdefghijklmnopqrstuvwxyz", -1, nullptr, nullptr);
  int cached = 0;
  for (char c = 'a'; c <= 'z'; ++c) cached += f->CharMap[static_cast<uint8_t>(c)].Cached;
  EXPECT_EQ(cached, 20);
  EXPECT_EQ(f->CharMap['u'].Cached, 0);
}

TEST_F(GlyphCacheTest, OneCallRendersAtMost256Glyphs) {
  const int font = Make(16, 0);
  const FontRecord* f = GetFontRecord(font);
  ASSERT_EQ(f->GlyphCount, 1280);
  std::string text;
  for (int lead = 0x89; text.size() < 600; ++lead) {
    for (int trail = 0x40; trail <= 0xFC && text.size() < 600; ++trail) {
      if (trail == 0x7F) continue;
      text += static_cast<char>(lead);
      text += static_cast<char>(trail);
    }
  }
  int count = 0;
  CodeListEntry list[CodeListCapacity];
  CacheStringGlyphs(font, text.c_str(), -1, list, &count);
  EXPECT_EQ(count, 300);
  EXPECT_EQ(f->NextSlot, 256);
  EXPECT_EQ(f->CharMap[CharacterCodeOf(list[0])].Cached, 1);
  EXPECT_EQ(f->CharMap[CharacterCodeOf(list[255])].Cached, 1);
  EXPECT_EQ(f->CharMap[CharacterCodeOf(list[256])].Cached, 0);
  int cached = 0;
  for (const CharMapEntry& entry : f->CharMap) cached += entry.Cached;
  EXPECT_EQ(cached, 256);

  // The code list holds 512 characters.
  CacheStringGlyphs(font, std::string(600, 'x').c_str(), -1, nullptr, &count);
  EXPECT_EQ(count, 512);
}

TEST_F(GlyphCacheTest, BlanksAndEmptyOutlinesAdvanceAndStoreNothing) {
  HostSetTestGlyph('Q', GlyphOf({}, 0, 0, 5));
  const int font = Make(16, 1, 2);
  const FontRecord* f = GetFontRecord(font);
  struct Case {
    const char* Text;
    uint16_t Code;
    int Advance, Box;
  };
  const Case cases[] = {
      {" ", 0x20, 8 + 4, 4},           // half-width blank: edged box 2e x 2e
      {"\x81\x40", 0x4081, 16 + 4, 4},  // full-width blank
      {"Q", 'Q', 5 + 4, 0},            // an outline with no bitmap: no box at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    CacheStringGlyphs(font, c.Text, -1, nullptr, nullptr);
    const GlyphSlot* slot = SlotOf(f, c.Code);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->Advance, c.Advance);
    EXPECT_EQ(slot->BitmapWidth, c.Box);
    EXPECT_EQ(slot->BitmapHeight, c.Box);
    const std::vector<std::string> empty(f->CellWidth, std::string(f->CellWidth, '.'));
    EXPECT_EQ(CellRows(f, slot, f->CellWidth, f->CellWidth), empty);
  }
}

// One glyph pixel in an edged font: the glyph value at (e, e), the edge
// pattern around it.
TEST_F(GlyphCacheTest, EdgePatternsFollowTheEdgeSize) {
  HostSetTestGlyph('I', GlyphOf({"#"}));
  struct Case {
    int Edge;
    std::vector<std::string> Cell;
  };
  const Case cases[] = {
      {1, {".2.", "212", ".2."}},
      {2, {".222.", "22222", "22122", "22222", ".222."}},
      {3, {"...2...", ".22222.", ".22222.", "2221222", ".22222.", ".22222.", "...2..."}},
      {4,
       {"..22222..", ".2222222.", "222222222", "222222222", "222212222", "222222222",
        "222222222", ".2222222.", "..22222.."}},
      {5, {"22222222222", "22222222222", "22222222222", "22222222222", "22222222222",
           "22222122222", "22222222222", "22222222222", "22222222222", "22222222222",
           "22222222222"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Edge);
    const int font = Make(16, 1, c.Edge);
    const FontRecord* f = GetFontRecord(font);
    CacheStringGlyphs(font, "I", -1, nullptr, nullptr);
    const GlyphSlot* slot = SlotOf(f, 'I');
    const int side = 2 * c.Edge + 1;
    EXPECT_EQ(slot->BitmapWidth, side);
    EXPECT_EQ(CellRows(f, slot, side, side), c.Cell);
    // Nothing beyond the glyph's box.
    std::vector<std::string> wider = c.Cell;
    for (std::string& row : wider) row += '.';
    wider.push_back(std::string(side + 1, '.'));
    EXPECT_EQ(CellRows(f, slot, side + 1, side + 1), wider);
    DeleteFontHandle(font);
  }
}

TEST_F(GlyphCacheTest, EachFontTypeStoresItsOwnLayout) {
  // Levels 16, 5 / 1, 0: plain bits, levels minus one, glyph and edge.
  HostSetTestGlyph('G', GlyphOf({"#5", "1."}));
  struct Case {
    int Type, Edge;
    std::vector<std::string> Cell;
  };
  const Case cases[] = {
      {0, 0, {"11.", "1..", "..."}},
      {2, 0, {"F4.", "...", "..."}},
      {1, 1, {".22.", "2112", "212.", ".2.."}},
      {3, 1,
       {".. F0 40 ..", "F0 4F F4 40", ".. F0 40 ..", ".. .. .. .."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Type);
    const int font = Make(16, c.Type, c.Edge);
    const FontRecord* f = GetFontRecord(font);
    CacheStringGlyphs(font, "G", -1, nullptr, nullptr);
    const int side = static_cast<int>(c.Cell.size());
    EXPECT_EQ(CellRows(f, SlotOf(f, 'G'), side, side), c.Cell);
    DeleteFontHandle(font);
  }
}

// An edge pixel between glyph levels 16 and 5 holds the larger edge level,
// whichever glyph pixel is stored first.
TEST_F(GlyphCacheTest, AntialiasedEdgeLevelsTakeTheMaximum) {
  const std::string orders[] = {"#.5", "5.#"};
  for (const std::string& order : orders) {
    SCOPED_TRACE(order);
    HostSetTestGlyph('M', GlyphOf({order}));
    const int font = Make(16, 3, 1);
    const FontRecord* f = GetFontRecord(font);
    CacheStringGlyphs(font, "M", -1, nullptr, nullptr);
    EXPECT_EQ(CellRows(f, SlotOf(f, 'M'), 5, 3)[1].substr(6, 2), "F0");
    DeleteFontHandle(font);
  }
}

// A glyph larger than its cell is cut to it, edge included, also in the
// last cell of the cache.
TEST_F(GlyphCacheTest, AGlyphLargerThanItsCellIsCutToFit) {
  const std::vector<std::string> huge(40, std::string(40, '#'));
  HostSetTestGlyph('W', GlyphOf(huge, 0, 14, 40));
  for (int pass = 0; pass < 8; ++pass) {
    const int type = pass % 4;
    SCOPED_TRACE(pass);
    if (pass == 4) OfferTextureCache();
    const int font = Make(16, type, type & 1 ? 1 : -1);
    FontRecord* f = GetFontRecord(font);
    ASSERT_EQ(f->TextureCache, pass < 4 ? 0 : 1);
    f->NextSlot = f->GlyphCount - 1;
    CacheStringGlyphs(font, "W", -1, nullptr, nullptr);
    const GlyphSlot* slot = SlotOf(f, 'W');
    ASSERT_EQ(slot, &f->GlyphSlots[f->GlyphCount - 1]);
    EXPECT_EQ(slot->BitmapWidth, f->CellWidth);
    EXPECT_EQ(slot->BitmapHeight, f->CellWidth);
    EXPECT_EQ(slot->Advance, 40 + (type & 1 ? 2 : 0));
    DeleteFontHandle(font);
  }
}

// The texture cache's glyph image: white pixels whose alpha is the level
// minus one; edge coverages combine as 1 - (1 - a)(1 - b) in 16ths.
TEST_F(GlyphCacheTest, TheTextureGlyphImageCarriesCoverageInAlpha) {
  OfferTextureCache();
  auto pixel = [](const FontRecord* f, int x, int y) {
    const GraphImage& image = f->GlyphImage;
    return reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(image.Pixels) +
                                             y * image.Pitch)[x];
  };
  HostSetTestGlyph('L', GlyphOf({"1#8"}));
  HostSetTestGlyph('E', GlyphOf({"8.", ".c"}));
  HostSetTestGlyph('B', GlyphOf({"#."}));

  const int plain = Make(16, 2);
  const FontRecord* f = GetFontRecord(plain);
  ASSERT_EQ(f->TextureCache, 1);
  SetCallRecording(1);
  CacheStringGlyphs(plain, "L", -1, nullptr, nullptr);
  EXPECT_EQ(pixel(f, 0, 0), 0x0FFF);  // level 1: alpha 0
  EXPECT_EQ(pixel(f, 1, 0), 0xFFFF);  // level 16: alpha 15
  EXPECT_EQ(pixel(f, 2, 0), 0x7FFF);
  EXPECT_EQ(pixel(f, 3, 0), 0x0000);  // outside the glyph: cleared
  EXPECT_GE(FindRecordedCall("G_D3D_TransferImageRectToGraph"), 0);

  const int edged = Make(16, 3, 1);
  f = GetFontRecord(edged);
  const int half = f->GlyphImage.Width / 2;
  ClearRecordedCalls();  // forced results too
  OfferTextureCache();
  SetCallRecording(1);
  CacheStringGlyphs(edged, "E", -1, nullptr, nullptr);
  EXPECT_EQ(pixel(f, 1, 1), 0x7FFF);         // glyph level 8
  EXPECT_EQ(pixel(f, 2, 2), 0xBFFF);         // glyph level 12
  EXPECT_EQ(pixel(f, half + 1, 0), 0x7FFF);  // edge of 8 alone: 8
  EXPECT_EQ(pixel(f, half + 2, 1), 0xDFFF);  // 8 then 12: (256 - 8 * 4) / 16 = 14
  EXPECT_EQ(pixel(f, half + 1, 2), 0xDFFF);
  EXPECT_EQ(pixel(f, half + 0, 0), 0x0FFF);  // in the box, untouched: white, alpha 0
  const int first = FindRecordedCall("G_D3D_TransferImageRectToGraph");
  EXPECT_GE(FindRecordedCall("G_D3D_TransferImageRectToGraph", first + 1), 0) << "both halves";

  const int bits = Make(16, 1, 1);
  f = GetFontRecord(bits);
  ASSERT_EQ(f->TextureCache, 1);
  CacheStringGlyphs(bits, "B", -1, nullptr, nullptr);
  EXPECT_EQ(pixel(f, 1, 1), 0xFFFF);
  EXPECT_EQ(pixel(f, 2, 1), 0x0000);             // untouched
  EXPECT_EQ(pixel(f, f->GlyphImage.Width / 2 + 2, 1), 0xFFFF);  // the edge
  EXPECT_EQ(pixel(f, f->GlyphImage.Width / 2 + 1, 1), 0x0000);  // under the glyph
  SetCallRecording(0);
}

}  // namespace
