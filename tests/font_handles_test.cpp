// Font handles on the stand-in's fixed glyph source: defaults, cell and
// cache sizes, the table of 40 and its check ids, lost flags, the charset
// fall-backs, the texture cache's fall-back, re-making fonts in place, and
// the default font (also on the real font).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ZkLib.h"
#include "core/ApiLock.h"
#include "core/SystemState.h"
#include "display/DisplaySeams.h"
#include "display/DrawState.h"
#include "display/GraphHandles.h"
#include "display/Surface2D.h"
#include "display/SurfaceData.h"
#include "font/FontCacheTargets.h"
#include "font/FontHandles.h"
#include "host/HostDirect3DFake.h"
#include "host/HostFontFake.h"
#include "host/HostKernel.h"
#include "support/CallRecorder.h"
#include "support/DirectDrawFixture.h"
#include "support/LogFolder.h"
#include "support/TextureFormats.h"

namespace {

// Gives each test an empty font table on the fixed glyph source, with DirectDraw present. At the
// end it deletes the fonts still open and compares memory blocks and GDI fonts with the counts
// from the start, so a leak on any path fails the test that caused it.
class FontHandlesTest : public ddtest::DirectDrawFixture {
 protected:
  void SetUp() override {
    DirectDrawFixture::SetUp();
    DirectDrawScreenState.DirectDraw = dd_;
    ClearRecordedCalls();
    ClearFontSystemState();
    HostUseTestGlyphSource(true);
    HostClearFontRequests();
    // The baselines are taken after the font state is cleared, so whatever that step frees does
    // not count towards the test.
    liveBlocks_ = SystemState.TrackedMemory.LiveBlocks;
    liveFonts_ = HostLiveFontCount();
  }
  void TearDown() override {
    for (int slot = 0; slot < FontSlotCount; ++slot) {
      // The handle is rebuilt from the slot and the record's own check id, since a handle with
      // another id is refused. This must come before the leak counts below, or fonts a test left
      // open would be reported as leaks.
      if (FontTable.Fonts[slot]) DeleteFontHandle(Handle(slot, FontTable.Fonts[slot]->CheckID));
    }
    EXPECT_EQ(SystemState.TrackedMemory.LiveBlocks, liveBlocks_) << "every record freed";
    EXPECT_EQ(HostLiveFontCount(), liveFonts_) << "every GDI font deleted";
    HostUseTestGlyphSource(false);
    HostFailFontCreations(0);
    HostSetOEMCodePage(932);
    // Forced call results are dropped together with the recorded calls, so a Direct3D call faked
    // here cannot succeed in the next test. The screen, option and availability values that follow
    // are shared globals and are put back for the same reason.
    ClearRecordedCalls();
    d3dtest::ClearTextureFormats();
    DirectDrawScreenState.DirectDraw = nullptr;
    DirectDrawScreenState.ScreenImageBits = 0;
    DrawState.GraphSystemHalted = 0;
    GraphSystemState.Direct3DAvailable = 0;
    DrawState.NewGraphOptions = NewGraphOptionsRecord{0, 1, 0, 0, 1, 0, 0, 0u, 0};
    DirectDrawScreenState.ScreenWidth = DirectDrawScreenState.ScreenHeight = 0;
    SoftwareRender = 0;
    DirectDrawFixture::TearDown();
  }

  static int Handle(int slot, int checkId) {
    // The slot sits in the low 16 bits and the check id starts at bit 16, under the kind. Slot 7
    // with id 1234 (0x4D2) gives 0x24D20007.
    return MakeLibraryHandle(HandleKindFont, slot, checkId);
  }
  static int Make(int size = -1, int type = -1, int edge = -1, const char* face = nullptr,
                  int charSetIndex = -1) {
    // The last two arguments are the wanted slot and check id; -1 leaves both to the font table.
    // Thickness is fixed at 6, and -1 for another value asks for its default.
    return CreateFontToHandleUnlocked(face, size, 6, type, charSetIndex, edge, -1, -1);
  }
  static std::vector<DWORD> RequestedCharSets() {
    // The sets stand in the order of the requests, failed ones included, which lets a test check
    // the whole chain of attempts.
    std::vector<DWORD> sets;
    for (const HostFontRequest& r : HostFontRequests()) sets.push_back(r.CharSet);
    return sets;
  }
  // Direct3D up with both 16-bit texture formats. The Direct3D layer makes
  // no texture pieces, so texture graphs fail, unless `graphMade` takes its
  // pieces as made: then the cache graph and its edge half are real graphs.
  static void OfferTextureCache(bool graphMade) {
    GraphSystemState.Direct3DAvailable = 1;
    d3dtest::OfferTextureFormats({HostD3DPixelFormat(HostD3DFormat::A1R5G5B5),
                                  HostD3DPixelFormat(HostD3DFormat::A4R4G4B4)});
    if (graphMade) {
      // Forced results stay in force until ClearRecordedCalls, so a test that goes from a made
      // texture to a failing one has to clear them in between.
      ForceCallResult("G_D3D_CreateGraphTexture", 0);
      ForceCallResult("G_D3D_DeriveGraphTexture", 0);
    }
  }
  // What a font was made from.
  struct Settings {
    const char* Face;
    int Size, Thickness, Type, Edge, CharSetIndex;
  };
  static void ExpectSettings(int handle, const Settings& want) {
    const FontRecord* f = GetFontRecord(handle);
    // A failed assertion leaves only this helper and the calling test runs on. It also keeps the
    // checks below from reading through a null record.
    ASSERT_NE(f, nullptr) << std::hex << handle;
    EXPECT_STREQ(f->FaceName, want.Face);
    EXPECT_EQ(f->Size, want.Size);
    EXPECT_EQ(f->Thickness, want.Thickness);
    EXPECT_EQ(f->FontType, want.Type);
    EXPECT_EQ(f->EdgeSize, want.Edge);
    EXPECT_EQ(f->CharSetIndex, want.CharSetIndex);
  }
  // The log writes each "\n" as "\r\n".
  static bool Logged(const std::string& text) {
    std::string line;
    for (char c : text) line += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // The text may stand anywhere in the collected output, so a test can pass only the start of a
    // message. Clear the output first when an earlier message could match.
    return std::string(HostDebugOutput()).find(line) != std::string::npos;
  }

  LogFolder log_;
  int liveBlocks_ = 0;
  int liveFonts_ = 0;
};

TEST_F(FontHandlesTest, CellsAndCachesAreSizedFromTheMetrics) {
  struct Case {
    int Size, Type, Edge;
    bool Texture;
    int CellWidth, CellHeight, GlyphCount, CacheWidth, CacheHeight, CacheRows, Pitch, Bits;
  };
  // The cell width rounds up to a multiple of 8 and the height to an even number. A memory cache
  // holds 327680 / width² glyphs but at least 20: width 96 gives 35, while width 200 would give 8
  // and takes 20. Its height is the count times the cell width, 35 x 96 = 3360. One-bit rows take
  // width / 8 bytes, the others one byte a pixel.
  const Case cases[] = {
      // memory caches: one column of cells
      {16, 0, -1, false, 16, 16, 1280, 16, 20480, 1280, 2, 1},
      {16, 1, 0, false, 16, 16, 1280, 16, 20480, 1280, 16, 8},
      {16, 2, -1, false, 16, 16, 1280, 16, 20480, 1280, 16, 8},
      {16, 3, 0, false, 16, 16, 1280, 16, 20480, 1280, 16, 8},
      {89, 1, -1, false, 96, 92, 35, 96, 3360, 35, 96, 8},
      {200, 0, -1, false, 200, 200, 20, 200, 4000, 20, 25, 1},
      {15, 0, 1, false, 24, 18, 568, 24, 13632, 568, 24, 8},  // 15 + 2 = 17 wide, 17 high
      // texture caches
      {89, 1, -1, true, 96, 92, 25, 512, 512, 5, 0, 0},
      {200, 0, -1, true, 200, 200, 10, 1024, 512, 2, 0, 0},
      {16, 2, -1, true, 16, 16, 1024, 512, 512, 32, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Size) + " type " + std::to_string(c.Type) +
                 (c.Texture ? " texture" : " memory"));
    ClearRecordedCalls();
    // A texture cache holds whole cells in both directions. 512 / 96 gives 5 columns and 5 rows,
    // so 25 glyphs; cells of 200 get 1024 x 512, so 5 columns by 2 rows, or 10 glyphs, and the
    // minimum of 20 does not apply.
    if (c.Texture) {
      OfferTextureCache(true);
    }
    const int handle = Make(c.Size, c.Type, c.Edge);
    const FontRecord* f = GetFontRecord(handle);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->TextureCache, c.Texture ? 1 : 0);
    EXPECT_EQ(f->CellWidth, c.CellWidth);
    EXPECT_EQ(f->CellHeight, c.CellHeight);
    EXPECT_EQ(f->GlyphCount, c.GlyphCount);
    EXPECT_EQ(f->CacheWidth, c.CacheWidth);
    EXPECT_EQ(f->CacheHeight, c.CacheHeight);
    EXPECT_EQ(f->CacheRows, c.CacheRows);
    EXPECT_EQ(f->MemCachePitch, c.Pitch);
    EXPECT_EQ(f->MemCacheBits, c.Bits);
    EXPECT_EQ(f->MemCacheImage != nullptr, !c.Texture);
    if (c.Texture) {
      const bool edged = c.Type & 1;
      const bool antialiased = c.Type & 2;
      // An edged font keeps glyph and edge side by side, hence the double width. Pixels have 16
      // bits, so the pitch is twice the width; antialiased types need 4 alpha bits for their
      // levels and plain ones 1.
      EXPECT_EQ(f->GlyphImage.Width, edged ? 2 * c.CellWidth : c.CellWidth);
      EXPECT_EQ(f->GlyphImage.Height, c.CellWidth + (edged ? 2 : 0));
      EXPECT_EQ(f->GlyphImage.Pitch, f->GlyphImage.Width * 2);
      EXPECT_EQ(f->GlyphImage.Format.AW, antialiased ? 4 : 1);
      ASSERT_NE(f->GlyphImage.Pixels, nullptr);
    }
    // An empty ring: slot i holds cell i, the slot after the last holds -1.
    EXPECT_EQ(f->NextSlot, 0);
    EXPECT_EQ(f->GlyphSlots[c.GlyphCount - 1].CachePos, c.GlyphCount - 1);
    EXPECT_EQ(f->GlyphSlots[c.GlyphCount].CachePos, -1);
    EXPECT_EQ(f->GlyphSlots[0].Used, 0);
    EXPECT_EQ(DeleteFontHandle(handle), 0);
  }
}

TEST_F(FontHandlesTest, AFixedGlyphCountSizesBothCaches) {
  FontTable.FixedGlyphCount = 30;
  int handle = Make(16, 0, -1);
  EXPECT_EQ(GetFontRecord(handle)->GlyphCount, 30);
  // The cells stand in one column: 30 x 16 = 480.
  EXPECT_EQ(GetFontRecord(handle)->CacheHeight, 480);
  DeleteFontHandle(handle);
  OfferTextureCache(true);
  handle = Make(16, 0, -1);
  const FontRecord* f = GetFontRecord(handle);
  EXPECT_EQ(f->CacheWidth, 128);  // (5 + 1) x 16 = 96, raised to a power of two
  EXPECT_EQ(f->CacheHeight, 128);
  // The 128 x 128 texture has room for 8 x 8 cells, and all 64 are used. The fixed count is
  // therefore a lower bound here and exact only in the memory cache.
  EXPECT_EQ(f->GlyphCount, 64);
}

TEST_F(FontHandlesTest, DefaultsOfTypeEdgeSizeAndCharset) {
  struct Case {
    int Type, Edge;
    int WantType, WantEdge;
  };
  // Only the low two bits of a type count, so 7 becomes 3 and -6 becomes 2, while -1 means type 0.
  // An edge above 0 also sets the edge bit: type 0 with edge 3 becomes type 1. A negative edge
  // stores size 1 but leaves the type alone, and 0 is kept as 0.
  const Case cases[] = {
      {-1, -1, 0, 1}, {0, 3, 1, 3},  {0, -1, 0, 1},  {0, 0, 0, 0},  {1, 0, 1, 0},
      {2, 2, 3, 2},   {7, -1, 3, 1}, {-6, -1, 2, 1}, {0, -5, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Type) + ", " + std::to_string(c.Edge));
    const int handle = Make(16, c.Type, c.Edge);
    ASSERT_NE(GetFontRecord(handle), nullptr);
    EXPECT_EQ(GetFontRecord(handle)->FontType, c.WantType);
    EXPECT_EQ(GetFontRecord(handle)->EdgeSize, c.WantEdge);
    DeleteFontHandle(handle);
  }

  // Size 16, thickness 6 (weight 600), charset index by the OEM code page.
  HostClearFontRequests();
  int handle = CreateFontToHandleUnlocked(nullptr, -1, -1, -1, -1, -1, -1, -1);
  const FontRecord* f = GetFontRecord(handle);
  EXPECT_EQ(f->Size, 16);
  EXPECT_EQ(f->Thickness, 6);
  EXPECT_EQ(f->CharSetIndex, 1);
  EXPECT_EQ(f->CharSpacing, 0);
  EXPECT_EQ(f->LostFlag, nullptr);
  EXPECT_STREQ(f->FaceName, "");
  ASSERT_EQ(HostFontRequests().size(), 1u);
  const HostFontRequest r = HostFontRequests()[0];
  EXPECT_EQ(r.Height, 16);
  // The weight is the thickness times 100.
  EXPECT_EQ(r.Weight, 600);
  EXPECT_EQ(r.CharSet, SHIFTJIS_CHARSET);
  EXPECT_EQ(r.Quality, NONANTIALIASED_QUALITY);
  EXPECT_EQ(r.PitchAndFamily, FIXED_PITCH);
  EXPECT_FALSE(r.FaceGiven);
  DeleteFontHandle(handle);

  HostSetOEMCodePage(949);
  handle = Make();
  EXPECT_EQ(GetFontRecord(handle)->CharSetIndex, 2);
  EXPECT_EQ(HostFontRequests().back().CharSet, HANGUL_CHARSET);
  DeleteFontHandle(handle);

  // A charset index outside the table makes no font and logs nothing.
  HostClearDebugOutput();
  HostClearFontRequests();
  // Indices 0 to 2 exist and -1 picks one from the code page, so 3 and -2 are the nearest values
  // outside. The check comes before any GDI request.
  EXPECT_EQ(Make(16, 0, -1, nullptr, 3), -1);
  EXPECT_EQ(Make(16, 0, -1, nullptr, -2), -1);
  EXPECT_TRUE(HostFontRequests().empty());
  EXPECT_STREQ(HostDebugOutput(), "");
}

TEST_F(FontHandlesTest, AnEightBitScreenTakesTheAntialiasingAway) {
  DirectDrawScreenState.ScreenImageBits = 8;
  const int a = Make(16, 2, -1);
  const int b = Make(16, 3, 0);
  // Bit 2 of the type is the antialiasing and bit 1 the edge. Clearing only the first turns 2 into
  // 0, which also brings back the 1-bit cache, and turns 3 into the edged type 1.
  EXPECT_EQ(GetFontRecord(a)->FontType, 0);
  EXPECT_EQ(GetFontRecord(a)->MemCacheBits, 1);
  EXPECT_EQ(GetFontRecord(b)->FontType, 1);
}

TEST_F(FontHandlesTest, FortyFontsAtMostAndCheckIdsKeepOldHandlesInvalid) {
  std::vector<int> handles;
  for (int i = 0; i < 40; ++i) handles.push_back(Make(8));
  EXPECT_EQ(handles[0], 0x20000000);
  EXPECT_EQ(handles[1], 0x20010001);
  EXPECT_EQ(handles[39], 0x20270027);
  HostClearDebugOutput();
  EXPECT_EQ(Make(8), -1);
  EXPECT_TRUE(Logged("作成できるフォントハンドル数 40 の限界を超えました"));

  EXPECT_EQ(DeleteFontHandle(handles[5]), 0);
  EXPECT_EQ(DeleteFontHandle(handles[5]), -1);
  const int reused = Make(8);
  EXPECT_EQ(LibraryHandleSlot(reused), 5);
  // Forty fonts used ids 0 to 39 and the refused one took none, so the next is 40. The slot is the
  // same as before; the differing id alone makes the old handle invalid.
  EXPECT_EQ(LibraryHandleCheckId(reused), 40);
  EXPECT_EQ(IsFontHandleValid(handles[5]), 0);
  EXPECT_EQ(GetFontHandleSize(handles[5]), -1);
  EXPECT_EQ(IsFontHandleValid(reused), 1);

  // A wanted slot must be free and in the table; no message either way.
  HostClearDebugOutput();
  DeleteFontHandle(handles[7]);
  // Slot 5 is occupied again by the font made above, 40 is one past the table, and -3 is not the
  // -1 that means any free slot. Slot 7 was freed just before, so the last call succeeds and keeps
  // the id it was given.
  EXPECT_EQ(CreateFontToHandleUnlocked(nullptr, 8, 6, 0, 1, -1, 5, -1), -1);
  EXPECT_EQ(CreateFontToHandleUnlocked(nullptr, 8, 6, 0, 1, -1, 40, -1), -1);
  EXPECT_EQ(CreateFontToHandleUnlocked(nullptr, 8, 6, 0, 1, -1, -3, -1), -1);
  EXPECT_STREQ(HostDebugOutput(), "");
  EXPECT_EQ(CreateFontToHandleUnlocked(nullptr, 8, 6, 0, 1, -1, 7, 1234), Handle(7, 1234));

  // Lookups refuse other kinds and bad slots.
  EXPECT_EQ(GetFontRecord(-1), nullptr);
  EXPECT_EQ(GetFontRecord(MakeLibraryHandle(HandleKindGraph, 0, 0)), nullptr);
  EXPECT_EQ(GetFontRecord(Handle(40, 0)), nullptr);
  EXPECT_NE(GetFontRecord(handles[0]), nullptr);
}

TEST_F(FontHandlesTest, TheCheckIdAfter2047IsZero) {
  FontTable.NextCheckID = 2047;
  const int last = Make(8);
  const int wrapped = Make(8);
  EXPECT_EQ(LibraryHandleCheckId(last), 2047);
  EXPECT_EQ(LibraryHandleCheckId(wrapped), 0);
  // This font has slot 1 and id 0, the reverse of a first font's successor with its id 1. The id
  // counter runs on its own, apart from the slots, and goes from 2047 back to 0.
  EXPECT_EQ(wrapped, 0x20000001);
  EXPECT_EQ(FontTable.NextCheckID, 1);
}

TEST_F(FontHandlesTest, LostFlagsAreClearedWhenSetAndRaisedByDeletion) {
  const int handle = Make(16);
  // The font keeps this address and writes through it when it is deleted. The variable must
  // outlive the font or be taken back, since TearDown deletes leftover fonts after the test's
  // locals are gone.
  int lost = 7;
  EXPECT_EQ(SetFontLostFlagPtr(handle, &lost), 0);
  EXPECT_EQ(lost, 0);
  int other = 7;
  EXPECT_EQ(SetFontLostFlagPtr(Handle(3, 0), &other), -1);
  EXPECT_EQ(other, 7);
  EXPECT_EQ(DeleteFontHandle(handle), 0);
  EXPECT_EQ(lost, 1);

  const int second = Make(16);
  SetFontLostFlagPtr(second, &lost);
  // Setting the pointer a line earlier had cleared the 1 left by the first font. Passing null
  // detaches it, so the deletion has nothing to raise and the 0 stays.
  EXPECT_EQ(SetFontLostFlagPtr(second, nullptr), 0);
  DeleteFontHandle(second);
  EXPECT_EQ(lost, 0) << "the pointer was taken back";
}

TEST_F(FontHandlesTest, CharsetsAreTriedInOrderAndAFailureReleasesEverything) {
  struct Case {
    const char* Face;
    int CharSetIndex;
    std::vector<DWORD> Tried;
    const char* Message;
  };
  // The wanted charset comes first, then 1. A face that was given, even an empty one, gets a last
  // attempt with 128, and its failure has a message of its own. Repeats are not skipped: index 0
  // tries 1 twice, and index 1 tries 128 again.
  const Case cases[] = {
      {"ＭＳ ゴシック", 1, {128, 1, 128}, "指定のフォントの作成に失敗しました\n"},
      {"ＭＳ ゴシック", 2, {129, 1, 128}, "指定のフォントの作成に失敗しました\n"},
      {"", 0, {1, 1, 128}, "指定のフォントの作成に失敗しました\n"},
      {nullptr, 2, {129, 1}, "フォントの作成に失敗しました\n"},
      {nullptr, 1, {128, 1}, "フォントの作成に失敗しました\n"},
  };
  // -1 makes every creation fail until it is set again, while the count 1 used further down fails
  // just the first attempt and lets the second succeed.
  HostFailFontCreations(-1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Message);
    HostClearFontRequests();
    HostClearDebugOutput();
    EXPECT_EQ(Make(16, 0, -1, c.Face, c.CharSetIndex), -1);
    EXPECT_EQ(RequestedCharSets(), c.Tried);
    for (const HostFontRequest& r : HostFontRequests()) {
      EXPECT_EQ(r.FaceGiven, c.Face != nullptr);
      if (c.Face) {
        EXPECT_EQ(r.Face, c.Face);
      }
    }
    EXPECT_TRUE(Logged(c.Message));
    EXPECT_EQ(FontTable.Fonts[0], nullptr) << "the slot is free again";
    EXPECT_EQ(SystemState.TrackedMemory.LiveBlocks, liveBlocks_);
  }

  // The second charset gives the font.
  HostFailFontCreations(1);
  HostClearFontRequests();
  const int handle = Make(16, 0, -1, "ＭＳ ゴシック", 1);
  EXPECT_NE(GetFontRecord(handle), nullptr);
  EXPECT_EQ(RequestedCharSets(), (std::vector<DWORD>{128, 1}));
}

TEST_F(FontHandlesTest, FailuresAfterTheGdiFontReleaseItToo) {
  // A screen wider than any surface: no scratch surface can be made.
  DirectDrawScreenState.ScreenWidth = 65536;
  DirectDrawScreenState.ScreenHeight = 480;
  HostClearDebugOutput();
  EXPECT_EQ(Make(16), -1);
  EXPECT_TRUE(Logged("フォント用描画スクリーンの作成に失敗しました\n"));
  // The GDI font already exists when the surface fails, so this path has to give back more than a
  // failed font creation does: the font, the record and the slot.
  EXPECT_EQ(HostLiveFontCount(), liveFonts_);
  EXPECT_EQ(SystemState.TrackedMemory.LiveBlocks, liveBlocks_);
  // With the screen unset the scratch surface can be made again, which leaves the cache memory as
  // the only reason for the next failure.
  DirectDrawScreenState.ScreenWidth = DirectDrawScreenState.ScreenHeight = 0;

  // A cache too big for one block fails cleanly.
  HostClearDebugOutput();
  // One byte a pixel and the minimum of 20 glyphs ask for 20000 x 20000 x 20 = 8,000,000,000
  // bytes. That does not fit in 32 bits, so a wrapped size could pass as a small block.
  EXPECT_EQ(Make(20000, 2), -1);
  EXPECT_TRUE(Logged("フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle"));
  EXPECT_EQ(HostLiveFontCount(), liveFonts_);
  EXPECT_EQ(FontTable.Fonts[0], nullptr);
}

TEST_F(FontHandlesTest, WithoutATextureGraphTheFontFallsBackToMemory) {
  OfferTextureCache(false);
  HostClearDebugOutput();
  const int handle = Make(16, 3, -1);
  const FontRecord* f = GetFontRecord(handle);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(Logged("テクスチャ文字キャッシュの作成に失敗しました\n"));
  EXPECT_EQ(f->TextureCache, 0);
  EXPECT_EQ(f->CacheGraphLost, 0);
  // The edge adds one pixel on each side, so 16 + 2 = 18 rounds up to a cell of 24 and 568 glyphs
  // fit. The count must be worked out again for memory, not kept from the texture attempt.
  EXPECT_EQ(f->GlyphCount, 327680 / (24 * 24));
  EXPECT_NE(f->MemCacheImage, nullptr);
  EXPECT_EQ(f->GlyphImage.Pixels, nullptr);
  DeleteFontHandle(handle);

  // No texture is tried in software rendering, without Hardware3D, with
  // NoTextureCache, or without both texture formats.
  const std::vector<std::function<void()>> refusals = {
      [] { SoftwareRender = 1; },
      [] { DrawState.NewGraphOptions.Hardware3D = 0; },
      [] { FontTable.NoTextureCache = 1; },
      [] { d3dtest::ClearTextureFormats(); },
  };
  for (size_t i = 0; i < refusals.size(); ++i) {
    SCOPED_TRACE(i);
    refusals[i]();
    HostClearDebugOutput();
    const int plain = Make(16, 3, -1);
    EXPECT_EQ(GetFontRecord(plain)->TextureCache, 0);
    // A refused texture and a failed one both end with TextureCache 0. Only the failure message
    // tells them apart, so its absence is the real check here.
    EXPECT_FALSE(Logged("テクスチャ")) << "no texture was tried";
    DeleteFontHandle(plain);
    SoftwareRender = 0;
    FontTable.NoTextureCache = 0;
    DrawState.NewGraphOptions.Hardware3D = 1;
    ClearRecordedCalls();
    // The last refusal removed the texture formats and the line above dropped the recorded calls,
    // so the offer is made again and each refusal stands alone.
    OfferTextureCache(false);
  }
}

TEST_F(FontHandlesTest, TheMemoryCacheGetsAScratchSurfaceOfTheScreen) {
  struct Case {
    int Width, Height, ImageBits, Type;
    int WantWidth, WantHeight, WantBits, WantAlpha;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 640, 480, 16, 0},  // the screen unset
      {800, 600, 32, 2, 800, 600, 32, 1},
      {1024, 768, 16, 3, 1024, 768, 16, 1},
      {1024, 768, 16, 1, 1024, 768, 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + " type " + std::to_string(c.Type));
    DirectDrawScreenState.ScreenWidth = c.Width;
    DirectDrawScreenState.ScreenHeight = c.Height;
    DirectDrawScreenState.ScreenImageBits = c.ImageBits;
    const int handle = Make(16, c.Type);
    FontRecord* f = GetFontRecord(handle);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->CacheSurfaceLost, 0);
    const Surface2DRecord* s = GetSurface2D(f->CacheSurface);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Width, c.WantWidth);
    EXPECT_EQ(s->Height, c.WantHeight);
    // The surface holds the address of a field inside the font record, so the surface has to be
    // deleted before the record is freed.
    EXPECT_EQ(s->LostFlag, &f->CacheSurfaceLost);
    const SurfaceDataRecord* d = GetSurfaceDataRecord(s->DataHandle);
    ASSERT_NE(d, nullptr);
    const SurfaceCreateParam& p = d->CreateParam;
    EXPECT_EQ(p.ColorBitDepth, c.WantBits);
    EXPECT_EQ(p.AlphaChFlag, c.WantAlpha);
    EXPECT_EQ(p.SystemMemFlag, 1);
    EXPECT_EQ(p.TextureFlag + p.AlphaTestFlag + p.BlendGraphFlag + p.PaletteFlag, 0);
    EXPECT_EQ(p.DrawValid, 1);  // a surface off the texture path is always drawable

    // Only a target flagged missing is made again; the glyphs stay.
    f->GlyphSlots[0].Used = 1;
    const int surface = f->CacheSurface;
    const int surfaceCount = Surface2DHandles.UsedCount;
    EXPECT_EQ(PrepareFontCacheTargets(handle), 0);
    EXPECT_EQ(f->CacheSurface, surface);
    EXPECT_EQ(Surface2DHandles.UsedCount, surfaceCount);
    DeleteSurface2D(surface);
    // PrepareFontCacheTargets goes by this flag. The old surface is deleted first, so the new one
    // brings the count of used surfaces back to the same number.
    f->CacheSurfaceLost = 1;
    EXPECT_EQ(PrepareFontCacheTargets(handle), 0);
    EXPECT_EQ(f->CacheSurfaceLost, 0);
    s = GetSurface2D(f->CacheSurface);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Width, c.WantWidth);
    EXPECT_EQ(s->LostFlag, &f->CacheSurfaceLost);
    EXPECT_EQ(Surface2DHandles.UsedCount, surfaceCount);
    EXPECT_EQ(f->GlyphSlots[0].Used, 1);
    DeleteFontHandle(handle);
    EXPECT_EQ(Surface2DHandles.UsedCount, surfaceCount - 1) << "the font's surface deleted";
  }
  EXPECT_EQ(PrepareFontCacheTargets(Handle(0, 0)), -1);
}

TEST_F(FontHandlesTest, TheTextureCacheGraphIsMadeWithItsOwnOptions) {
  // Options of the caller's that the cache graph must not change.
  DrawState.NewGraphOptions.AlphaChFlag = 1;
  DrawState.NewGraphOptions.AlphaTestFlag = 0;
  DrawState.NewGraphOptions.ColorBitDepth = 32;
  const NewGraphOptionsRecord before = DrawState.NewGraphOptions;
  struct Case {
    int Type, WantAlpha, WantAlphaTest;
  };
  // Antialiased types 2 and 3 need an alpha channel for their levels; types 0 and 1 have one bit
  // of coverage and take the alpha test. The caller's options above are chosen to clash with one
  // or the other.
  for (const Case& c : {Case{0, 0, 1}, Case{1, 0, 1}, Case{2, 1, 0}, Case{3, 1, 0}}) {
    SCOPED_TRACE(c.Type);
    const bool edged = c.Type & 1;
    ClearRecordedCalls();
    OfferTextureCache(true);
    SetCallRecording(1);
    const int handle = Make(89, c.Type, edged ? 2 : -1);
    FontRecord* f = GetFontRecord(handle);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->TextureCache, 1);
    EXPECT_EQ(f->CacheGraphLost, 0);
    EXPECT_EQ(f->CacheSurface, -1);
    const GraphRecord* g = GetGraphRecord(f->CacheGraph);
    ASSERT_NE(g, nullptr);
    // An edge of 2 makes 89 + 4 = 93, which still rounds to a cell of 96 and a 512 square. The
    // edged font doubles the width: glyphs in the left half, edges in the right, which the second
    // graph covers from x 512.
    EXPECT_EQ(g->Width, edged ? 1024 : 512);
    EXPECT_EQ(g->Height, 512);
    EXPECT_EQ(g->CreateParam.TextureFlag, 1);
    EXPECT_EQ(g->CreateParam.AlphaChFlag, c.WantAlpha);
    EXPECT_EQ(g->CreateParam.AlphaTestFlag, c.WantAlphaTest);
    EXPECT_EQ(g->CreateParam.ColorBitDepth, 16);
    EXPECT_EQ(g->LostFlag, &f->CacheGraphLost);
    const GraphRecord* e = GetGraphRecord(f->EdgeCacheGraph);
    if (edged) {  // the right half
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->SourceX, 512);
      EXPECT_EQ(e->SourceY, 0);
      EXPECT_EQ(e->Width, 512);
      EXPECT_EQ(e->Height, 512);
    } else {
      EXPECT_EQ(f->EdgeCacheGraph, -1);
      EXPECT_EQ(FindRecordedCall("G_D3D_DeriveGraphTexture"), -1);
    }
    // The search for the paint starts at the creation, so a paint recorded before it would not
    // count.
    EXPECT_GE(FindRecordedCall("G_D3D_PaintWholeGraph", FindRecordedCall("G_D3D_CreateGraphTexture")), 0);
    // The options are put back, the Hardware3D one too, though no Direct3D
    // device exists to draw with.
    EXPECT_EQ(DrawState.NewGraphOptions.AlphaChFlag, before.AlphaChFlag);
    EXPECT_EQ(DrawState.NewGraphOptions.AlphaTestFlag, before.AlphaTestFlag);
    EXPECT_EQ(DrawState.NewGraphOptions.ColorBitDepth, before.ColorBitDepth);
    EXPECT_EQ(DrawState.NewGraphOptions.Hardware3D, 1);

    // A re-made texture empties the glyph cache.
    f->GlyphSlots[0].Used = 1;
    f->CharMap[0x41].Cached = 1;
    f->NextSlot = 3;
    // The edge graph is derived from the cache graph, so it goes first.
    if (edged) DeleteGraphHandle(f->EdgeCacheGraph, 0);
    DeleteGraphHandle(f->CacheGraph, 0);
    EXPECT_EQ(f->CacheGraphLost, 1) << "the graph's lost flag is the font's";
    EXPECT_EQ(PrepareFontCacheTargets(handle), 0);
    EXPECT_EQ(f->GlyphSlots[0].Used, 0);
    EXPECT_EQ(f->CharMap[0x41].Cached, 0);
    EXPECT_EQ(f->NextSlot, 0);
    EXPECT_EQ(f->GlyphSlots[f->GlyphCount].CachePos, -1);
    SetCallRecording(0);
    DeleteFontHandle(handle);
  }

  // An edged font whose edge half cannot be made gives its graph back and
  // takes the memory cache.
  ClearRecordedCalls();
  OfferTextureCache(true);
  // Replaces the success forced by the call above. The cache graph is still made, which gives the
  // failure something to hand back.
  ForceCallResult("G_D3D_DeriveGraphTexture", -1);
  SetCallRecording(1);
  HostClearDebugOutput();
  const int graphs = GraphSystemState.Graphs.UsedCount;
  const int handle = Make(16, 1, 2);
  const FontRecord* f = GetFontRecord(handle);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->TextureCache, 0);
  EXPECT_EQ(f->CacheGraph, -1);
  EXPECT_GE(FindRecordedCall("DeleteGraphHandle", FindRecordedCall("G_D3D_DeriveGraphTexture")), 0);
  EXPECT_EQ(GraphSystemState.Graphs.UsedCount, graphs) << "the cache graph given back";
  // The graph is painted only once both halves exist, so a failed edge half must leave no paint
  // behind.
  EXPECT_EQ(FindRecordedCall("G_D3D_PaintWholeGraph"), -1);
  EXPECT_TRUE(Logged("テクスチャ文字キャッシュの作成に失敗しました\n"));
  EXPECT_NE(GetSurface2D(f->CacheSurface), nullptr);
  SetCallRecording(0);
}

TEST_F(FontHandlesTest, NothingIsMadeWhileHaltedOrWithoutDirectDraw) {
  DrawState.GraphSystemHalted = 1;
  EXPECT_EQ(Make(), -1);
  EXPECT_EQ(StartFontSystem(), -1);
  EXPECT_EQ(SetDefaultFontSizeThickness(nullptr, 20, 6), -1);
  // Lifting the halt before DirectDraw is taken away tests each condition alone. The final check
  // then shows that neither refusal got as far as asking GDI for a font.
  DrawState.GraphSystemHalted = 0;
  DirectDrawScreenState.DirectDraw = nullptr;
  EXPECT_EQ(Make(), -1);
  EXPECT_EQ(StartFontSystem(), -1);
  EXPECT_TRUE(HostFontRequests().empty());
}

TEST_F(FontHandlesTest, RebuildingKeepsHandlesTypesAndSizes) {
  const int plain = Make(16, 0, -1);
  const int edged = Make(20, 1, 2);
  const int smooth = CreateFontToHandleUnlocked("IPAゴシック", 24, 9, 2, 2, -1, -1, -1);
  int lost = 0;
  SetFontLostFlagPtr(edged, &lost);
  SetFontCharSpacing(3, plain);
  const int requests = static_cast<int>(HostFontRequests().size());

  EXPECT_EQ(RebuildAllFonts(), 0);
  // Rebuilding deletes the old font and so raises its flag. The pointer is not carried over to the
  // new font, nor is the character spacing of 3, which is back at 0 below.
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(static_cast<int>(HostFontRequests().size()), requests + 3) << "three new GDI fonts";
  // The record stores edge size 1 even for type 0. Passing that 1 back as a requested edge would
  // set the edge bit and return type 1, so the rebuild has to treat type and edge separately.
  ExpectSettings(plain, {"", 16, 6, 0, 1, 1});  // a plain font stays plain
  ExpectSettings(edged, {"", 20, 6, 1, 2, 1});
  ExpectSettings(smooth, {"IPAゴシック", 24, 9, 2, 1, 2});
  for (int handle : {plain, edged, smooth}) {
    const FontRecord* f = GetFontRecord(handle);
    ASSERT_NE(f, nullptr);
    // 20 + 2 x 2 = 24 for the edged font, and 24 is already a multiple of 8 for the smooth one.
    EXPECT_EQ(f->CellWidth, handle == plain ? 16 : 24);
    EXPECT_EQ(f->CharSpacing, 0);
    EXPECT_EQ(f->LostFlag, nullptr);
  }
  EXPECT_EQ(HostFontRequests().back().CharSet, HANGUL_CHARSET);

  // A font that cannot be made again leaves its slot empty.
  HostFailFontCreations(-1);
  // The call still returns 0 when no font could be made, so callers must check their handles and
  // not this result.
  EXPECT_EQ(RebuildAllFonts(), 0);
  EXPECT_EQ(IsFontHandleValid(plain), 0);
  EXPECT_EQ(IsFontHandleValid(edged), 0);
}

TEST_F(FontHandlesTest, TheFontSystemMakesTheDefaultFontAndEndsWithNoFont) {
  EXPECT_EQ(StartFontSystem(), 0);
  EXPECT_TRUE(Logged("フォントの初期化を行います\n"));
  EXPECT_TRUE(Logged("フォントの初期化は正常に終了しました\n"));
  const int defaultFont = GetDefaultFont();
  ExpectSettings(defaultFont, {"", 16, 6, 0, 1, 1});
  EXPECT_TRUE(HostFontRequests().back().FaceGiven) << "an empty face, not none";

  // Again: every other font goes, the default comes back as it was (still
  // plain: its edge size 1 does not make it edged).
  const int other = Make(30);
  int lost = 0;
  SetFontLostFlagPtr(other, &lost);
  EXPECT_EQ(StartFontSystem(), 0);
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(IsFontHandleValid(other), 0);
  // Unlike RebuildAllFonts, a new start does not keep handles: the default font gets a new one,
  // which must be fetched with GetDefaultFont.
  EXPECT_EQ(IsFontHandleValid(defaultFont), 0);
  ExpectSettings(GetDefaultFont(), {"", 16, 6, 0, 1, 1});
  EXPECT_EQ(GetFontRecord(GetDefaultFont())->CellWidth, 16);

  HostClearDebugOutput();
  EXPECT_EQ(EndFontSystem(), 0);
  EXPECT_TRUE(Logged("フォントの初期化を行います")) << "the end starts the system first";
  for (FontRecord* font : FontTable.Fonts) EXPECT_EQ(font, nullptr);

  // Refused: only the default font is deleted.
  StartFontSystem();
  const int kept = Make(30);
  DrawState.GraphSystemHalted = 1;
  // StartFontSystem refuses while halted, and it is the step that removes the other fonts. The end
  // therefore succeeds with the size 30 font still alive, and TearDown deletes it.
  EXPECT_EQ(EndFontSystem(), 0);
  EXPECT_EQ(IsFontHandleValid(GetDefaultFont()), 0);
  EXPECT_EQ(IsFontHandleValid(kept), 1);
}

TEST_F(FontHandlesTest, TheDefaultFontFollowsItsSettings) {
  StartFontSystem();
  const int first = GetDefaultFont();
  EXPECT_EQ(RebuildDefaultFont(), 0);
  EXPECT_EQ(GetDefaultFont(), first) << "nothing changed";

  // Writing these settings changes no font. They take effect in the next call that makes the
  // default font, here together with a new face and thickness, while the size of -1 keeps 16.
  DefaultFontSettings.DefaultCharSpacing = 2;
  DefaultFontSettings.DefaultFontType = 1;
  DefaultFontSettings.DefaultEdgeSize = 3;
  EXPECT_EQ(SetDefaultFontSizeThickness("IPAゴシック", -1, 9), 0);
  EXPECT_EQ(IsFontHandleValid(first), 0);
  ExpectSettings(GetDefaultFont(), {"IPAゴシック", 16, 9, 1, 3, 1});
  EXPECT_EQ(GetFontRecord(GetDefaultFont())->CharSpacing, 2);

  char face[256] = "x";
  int size = 0, thickness = 0;
  EXPECT_EQ(GetFontHandleInfo(face, &size, &thickness, GetDefaultFont()), 0);
  EXPECT_STREQ(face, "IPAゴシック");
  EXPECT_EQ(size, 16);
  EXPECT_EQ(thickness, 9);
  // Each output may be null and is then skipped, so a caller can ask for one value or just test
  // the handle.
  EXPECT_EQ(GetFontHandleInfo(nullptr, nullptr, nullptr, GetDefaultFont()), 0);
  EXPECT_EQ(GetFontHandleInfo(face, &size, &thickness, first), -1);
  EXPECT_EQ(GetFontHandleSize(GetDefaultFont()), 16);
}

TEST_F(FontHandlesTest, UnderCodePage949TheFirstDefaultTextMakesTheDefaultFontAgain) {
  HostSetOEMCodePage(949);
  StartFontSystem();
  const int first = GetDefaultFont();
  EXPECT_EQ(GetFontRecord(first)->CharSetIndex, 2);
  // The start chose index 2 from the code page, but the rebuild asks for index 1 and finds a
  // difference. Under code page 932 the start already gives 1, so the same call changes nothing
  // there.
  RebuildDefaultFont();
  EXPECT_EQ(IsFontHandleValid(first), 0);
  EXPECT_EQ(GetFontRecord(GetDefaultFont())->CharSetIndex, 1);
}

TEST_F(FontHandlesTest, FaceNamesAreCutOnACharacterBoundary) {
  std::string face;
  for (int i = 0; i < 128; ++i) face += "あ";  // 256 bytes
  const int handle = Make(16, 0, -1, face.c_str());
  // Each character has two bytes, so 254 bytes are 127 whole ones. A cut at 255 would leave a lead
  // byte alone at the end. The default face name has a shorter limit, and its 126 bytes are 63
  // whole characters for the same reason.
  EXPECT_EQ(std::string(GetFontRecord(handle)->FaceName), face.substr(0, 254));
  EXPECT_EQ(HostFontRequests().back().Face, face.substr(0, 254));

  StartFontSystem();
  SetDefaultFontSizeThickness(face.c_str(), 16, 6);
  EXPECT_EQ(std::string(DefaultFontSettings.DefaultFaceName), face.substr(0, 126));
  EXPECT_EQ(std::string(GetFontRecord(GetDefaultFont())->FaceName), face.substr(0, 126));
}

TEST_F(FontHandlesTest, ThePublicEntryPointGivesRealHandles) {
  const int handle = CreateFontToHandle("", 18, 4, 2, -1, 1, -1, -1);
  ASSERT_NE(GetFontRecord(handle), nullptr);
  // Type 2 with a given edge of 1 gains the edge bit and becomes 3, as in the unlocked call.
  EXPECT_EQ(GetFontRecord(handle)->FontType, 3);
  EXPECT_EQ(GetFontRecord(handle)->Size, 18);
  ApiLock& lock = LibraryLock;
  // The lock's fields are read under its own guard. Both must be 0, because an entry point that
  // returned without letting go would block the next thread that calls the library.
  EnterCriticalSection(&lock.Guard);
  EXPECT_EQ(lock.Held, 0);
  EXPECT_EQ(lock.LockCount, 0);
  LeaveCriticalSection(&lock.Guard);
}

TEST_F(FontHandlesTest, GraphStartMakesTheDefaultFontWithTheRealFont) {
  HostUseTestGlyphSource(false);
  ASSERT_EQ(StartGraphSystem(), 0);
  const FontRecord* f = GetFontRecord(GetDefaultFont());
  ASSERT_NE(f, nullptr);
  std::string family;
  ASSERT_TRUE(HostFontFace(f->GdiFont, &family, nullptr));
  EXPECT_EQ(family, "IPAGothic");

  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(f->GdiFont));
  TEXTMETRICA m{};
  ASSERT_TRUE(GetTextMetricsA(dc, &m));
  // The font belongs to the record, so it is taken out of the DC before the DC is deleted and
  // stays free for the library to use and delete later.
  SelectObject(dc, old);
  DeleteDC(dc);
  EXPECT_EQ(m.tmHeight, 16);
  EXPECT_EQ(f->CellWidth, (m.tmMaxCharWidth + 7) / 8 * 8);
  EXPECT_EQ(f->CellHeight, 16);
  EXPECT_EQ(f->GlyphCount, 327680 / (f->CellWidth * f->CellWidth));
  // One bit a pixel, with the bits rounded up to whole bytes.
  EXPECT_EQ(f->MemCachePitch, (f->CellWidth + 7) / 8);
  const Surface2DRecord* s = GetSurface2D(f->CacheSurface);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Width, 640);
  EXPECT_EQ(s->Height, 480);
  const SurfaceDataRecord* d = GetSurfaceDataRecord(s->DataHandle);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->CreateParam.SystemMemFlag, 1);
  EXPECT_EQ(d->CreateParam.ColorBitDepth, 16);
  EXPECT_EQ(d->CreateParam.AlphaChFlag, 0);
  EndGraphSystem();
  for (FontRecord* font : FontTable.Fonts) EXPECT_EQ(font, nullptr);
}

}  // namespace
