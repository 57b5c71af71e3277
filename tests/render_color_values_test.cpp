// Colour formats, presets and colour values.
#include <gtest/gtest.h>

#include <cstring>

#include "display/DisplaySeams.h"
#include "render/ColorValues.h"
#include "render/MemImgFormat.h"

namespace {

// Zeroes the struct before building it, so a field that the builder leaves unwritten reads as zero
// and not as whatever was on the stack.
ColorFormat Format(int depth, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  ColorFormat f;
  std::memset(&f, 0, sizeof f);
  MakeColorFormatUnlocked(&f, depth, r, g, b, a);
  return f;
}

// The inputs are depth and masks; the rest is derived from them. A width is the length of a mask's
// run of ones, a shift is the position of its lowest bit, and nm holds the bits within the depth
// that no mask covers. Mask 0x7E0 has six ones starting at bit 5, so gw is 6 and gl is 5.
struct DerivationCase {
  int depth;
  uint32_t r, g, b, a;
  int rw, gw, bw, aw, rl, gl, bl, al;
  uint32_t nm;
};

TEST(ColorFormatBuild, ChannelsAndUnusedBitsFollowTheMasks) {
  // For X1R5G5B5 the masks cover 0x7FFF, which leaves 0x8000 for nm. An empty mask gives width 0
  // and shift 0. In the 0x0F0F row the width stops at 4, yet nm is 0xF0F0, so the unused bits come
  // from the whole mask and not from the counted run. The last row has a width of 32, where a
  // plain shift by the width would be undefined.
  const DerivationCase cases[] = {
      {16, 0xF800, 0x7E0, 0x1F, 0, 5, 6, 5, 0, 11, 5, 0, 0, 0},                    // R5G6B5
      {16, 0x7C00, 0x3E0, 0x1F, 0, 5, 5, 5, 0, 10, 5, 0, 0, 0x8000},               // X1R5G5B5
      {16, 0x7C00, 0x3E0, 0x1F, 0x8000, 5, 5, 5, 1, 10, 5, 0, 15, 0},              // A1R5G5B5
      {32, 0xFF0000, 0xFF00, 0xFF, 0, 8, 8, 8, 0, 16, 8, 0, 0, 0xFF000000},        // X8R8G8B8
      {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 8, 8, 8, 8, 16, 8, 0, 24, 0},       // A8R8G8B8
      {16, 0x0F0F, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0xF0F0},  // only the lowest run counts
      {32, 0xFFFFFFFF, 0, 0, 0, 32, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const DerivationCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.r << " " << c.g << " " << c.b);
    ColorFormat f = Format(c.depth, c.r, c.g, c.b, c.a);
    EXPECT_EQ(f.ColorBitDepth, c.depth);
    EXPECT_EQ(f.PixelByte, c.depth / 8);
    EXPECT_EQ(f.RW, c.rw);
    EXPECT_EQ(f.GW, c.gw);
    EXPECT_EQ(f.BW, c.bw);
    EXPECT_EQ(f.AW, c.aw);
    EXPECT_EQ(f.RL, c.rl);
    EXPECT_EQ(f.GL, c.gl);
    EXPECT_EQ(f.BL, c.bl);
    EXPECT_EQ(f.AL, c.al);
    EXPECT_EQ(f.NM, c.nm);
  }
}

TEST(ColorFormatBuild, FromPixelFormatLeavesThePaletteAndReadsTheLowByteOfTheCount) {
  DDPIXELFORMAT pf;
  // 0x110 is 272, which is no valid depth. Cutting it to its low byte gives 0x10, and the green
  // width of 6 shows that the masks still arrive intact.
  MakeDirectDrawPixelFormatUnlocked(&pf, 0x110, 0xF800, 0x7E0, 0x1F, 0);  // low byte 16
  ColorFormat f;
  std::memset(&f, 0, sizeof f);
  f.Palette[7] = 0x123456;
  EXPECT_EQ(MakeColorFormatFromPixelFormat(&pf, &f), 0);
  EXPECT_EQ(f.ColorBitDepth, 16);
  EXPECT_EQ(f.GW, 6);
  EXPECT_EQ(f.Palette[7], 0x123456u);
}

TEST(ColorFormatBuild, DirectDrawPixelFormatSetsOnlyTheRgbFlag) {
  DDPIXELFORMAT pf;
  // Fills the struct with a non-zero pattern, so the zero expected in dwFourCC has to be written
  // by the call.
  std::memset(&pf, 0xAB, sizeof pf);
  MakeDirectDrawPixelFormatUnlocked(&pf, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
  EXPECT_EQ(pf.dwSize, 32u);
  EXPECT_EQ(pf.dwFlags, static_cast<uint32_t>(DDPF_RGB));
  EXPECT_EQ(pf.dwFourCC, 0u);
  EXPECT_EQ(pf.dwRGBBitCount, 32u);
  EXPECT_EQ(pf.dwRGBAlphaBitMask, 0xFF000000u);
}

TEST(ColorFormatBuild, CompareLooksAtDepthAndMasksOnly) {
  ColorFormat a = Format(16, 0xF800, 0x7E0, 0x1F, 0);
  ColorFormat b = a;
  // NM and the palette now disagree with the other format, but the result must stay 1. The later
  // change keeps the depth at 16 and alters just the masks, which is enough for 0.
  b.NM = 0x1234;
  b.Palette[0] = 5;
  EXPECT_EQ(ComparePixelFormatWithColorFormat(&a, &b), 1);
  b = Format(16, 0x7C00, 0x3E0, 0x1F, 0);
  EXPECT_EQ(ComparePixelFormatWithColorFormat(&a, &b), 0);
}

TEST(ColorFormatBuild, FixedPresets) {
  ColorFormat f;
  std::memset(&f, 0, sizeof f);
  // One struct passes through three presets in turn, so each must overwrite what the last one set:
  // NM goes from 0xFF000000 to 0 and back. The palette entry is a marker that the plain palette
  // preset has to keep; the gray preset then replaces entry i with i in all three colour bytes.
  f.Palette[3] = 0xABCDEF;
  MakePaletteColorFormat(&f);
  EXPECT_EQ(f.ColorBitDepth, 8);
  EXPECT_EQ(f.PixelByte, 1);
  EXPECT_EQ(f.NM, 0xFF000000u);
  EXPECT_EQ(f.RL, 16);
  EXPECT_EQ(f.Palette[3], 0xABCDEFu);
  MakeRGB24ColorFormat(&f);
  EXPECT_EQ(f.PixelByte, 3);
  EXPECT_EQ(f.NM, 0u);
  MakeGrayPaletteColorFormat(&f);
  EXPECT_EQ(f.NM, 0xFF000000u);
  EXPECT_EQ(f.Palette[0], 0u);
  EXPECT_EQ(f.Palette[0x80], 0x808080u);
  EXPECT_EQ(f.Palette[255], 0xFFFFFFu);
}

// The first three fields are the lookup key and the rest is the expected row.
struct PresetCase {
  int format, alpha, palette;
  int depth;
  uint32_t r, g, b, a, nm;
};

TEST(MemImgPresets, TableRowsAndSharedPointers) {
  // The palette flag brings formats 0 and 1 down to 8 bits and clears nm, but their masks stay
  // those of the true-colour layout. With alpha, format 0 grows to 32 bits: the colour keeps its
  // low 16 bits, alpha takes bits 16 to 23, and the top byte is left for nm.
  const PresetCase cases[] = {
      {0, 0, 0, 16, 0xF800, 0x7E0, 0x1F, 0, 0},
      {0, 1, 0, 32, 0xF800, 0x7E0, 0x1F, 0xFF0000, 0xFF000000},
      {0, 0, 1, 8, 0xF800, 0x7E0, 0x1F, 0, 0},
      {0, 1, 1, 8, 0xF800, 0x7E0, 0x1F, 0xFF0000, 0},
      {1, 0, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0xFF000000},
      {1, 1, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0},
      {1, 0, 1, 8, 0xFF0000, 0xFF00, 0xFF, 0, 0},
      {1, 1, 1, 8, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0},
      {2, 1, 1, 8, 0xFF, 0xFF, 0xFF, 0xFF, 0},
      {3, 0, 1, 16, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0},
  };
  for (const PresetCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << c.alpha << c.palette);
    const ColorFormat* f = LookupMEMIMGColorFormat(c.format, c.alpha, c.palette);
    const DDPIXELFORMAT* pf = LookupMEMIMGPixelFormat(c.format, c.alpha, c.palette);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(pf, nullptr);
    // Compares addresses, not contents: a repeated lookup must return the same object, so callers
    // share it and must not change it.
    EXPECT_EQ(f, LookupMEMIMGColorFormat(c.format, c.alpha, c.palette));
    EXPECT_EQ(f->ColorBitDepth, c.depth);
    EXPECT_EQ(f->PixelByte, c.depth / 8);
    EXPECT_EQ(f->RM, c.r);
    EXPECT_EQ(f->GM, c.g);
    EXPECT_EQ(f->BM, c.b);
    EXPECT_EQ(f->AM, c.a);
    EXPECT_EQ(f->NM, c.nm);
    EXPECT_EQ(pf->dwRGBBitCount, static_cast<uint32_t>(c.depth));
    EXPECT_EQ(pf->dwRBitMask, c.r);
    EXPECT_EQ(pf->dwRGBAlphaBitMask, c.a);
    // Channel presets carry only the count and masks.
    EXPECT_EQ(pf->dwSize, c.format >= 2 ? 0u : 32u);
  }
  const ColorFormat* z = LookupMEMIMGColorFormat(MEMIMGFormatChannel16, 0, 0);
  EXPECT_EQ(z->RW, 16);
  EXPECT_EQ(z->AL, 0);
  // 4 and -1 lie just outside the format range at either end; both lookups answer with null rather
  // than reading past the table.
  EXPECT_EQ(LookupMEMIMGColorFormat(4, 0, 0), nullptr);
  EXPECT_EQ(LookupMEMIMGPixelFormat(-1, 0, 0), nullptr);
}

// The format is held by value, so a preset reached through a shared pointer is copied into its
// case.
struct PackCase {
  ColorFormat format;
  int r, g, b, a;
  uint32_t value;
};

TEST(ColorValues, MakeFormatColorPerFormat) {
  const ColorFormat r565 = Format(16, 0xF800, 0x7E0, 0x1F, 0);
  const ColorFormat x555 = Format(16, 0x7C00, 0x3E0, 0x1F, 0);
  const ColorFormat x8888 = Format(32, 0xFF0000, 0xFF00, 0xFF, 0);
  const ColorFormat a8888 = Format(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
  const ColorFormat* z16 = LookupMEMIMGColorFormat(MEMIMGFormatChannel16, 0, 0);
  // In the truncation row 0x87 >> 3 is 16, 0x43 >> 2 is 16 and 0x21 >> 3 is 4; the alpha of 99
  // vanishes because the format has no alpha bits. In the row with 0x1FF, -1 and 0x100 the low
  // bytes are 0xFF, 0xFF and 0.
  const PackCase cases[] = {
      {r565, 255, 255, 255, 0, 0xFFFF},
      {r565, 0x87, 0x43, 0x21, 99, (0x10u << 11) | (0x10u << 5) | 0x04},  // truncation
      {x555, 0, 0, 0, 0, 0x8000},                                          // NM always set
      {x555, 255, 0, 0, 0, 0xFC00},
      {x8888, 255, 0, 0, 0, 0xFFFF0000},
      {a8888, 1, 2, 3, 4, 0x04010203},
      {x8888, 0x1FF, -1, 0x100, 0, 0xFFFFFF00},  // each cut to its low byte
      {*z16, 0x12, 0, 0, 0, 0x1200},  // a 16-bit channel gets the byte in its top bits
  };
  for (const PackCase& c : cases) {
    EXPECT_EQ(MakeFormatColor(&c.format, c.r, c.g, c.b, c.a), c.value)
        << std::hex << c.r << " " << c.g << " " << c.b;
  }
}

TEST(ColorValues, ConvertFormatColorNarrowsWidensAndFillsAlpha) {
  const ColorFormat r565 = Format(16, 0xF800, 0x7E0, 0x1F, 0);
  const ColorFormat x555 = Format(16, 0x7C00, 0x3E0, 0x1F, 0);
  const ColorFormat x8888 = Format(32, 0xFF0000, 0xFF00, 0xFF, 0);
  const ColorFormat a8888 = Format(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
  const ColorFormat a1555 = Format(16, 0x7C00, 0x3E0, 0x1F, 0x8000);
  // The arguments run destination, source, value. Red 31 becomes 31 << 3, or 0xF8, and not 0xFF;
  // the top byte is the destination's NM.
  EXPECT_EQ(ConvertFormatColor(&x8888, &r565, 0xF800), 0xFFF80000u);  // no bit replication
  EXPECT_EQ(ConvertFormatColor(&a8888, &x8888, 0x00123456), 0xFF123456u);
  EXPECT_EQ(ConvertFormatColor(&r565, &a8888, 0x80FFFFFF), 0xFFFFu);  // alpha dropped
  // One bit of alpha is the top bit of the eight: 0x80 >> 7 is 1 and 0x7F >> 7 is 0, so the switch
  // lies between these two values.
  EXPECT_EQ(ConvertFormatColor(&a1555, &a8888, 0x80FF0000), 0xFC00u);
  EXPECT_EQ(ConvertFormatColor(&a1555, &a8888, 0x7FFF0000), 0x7C00u);
  EXPECT_EQ(ConvertFormatColor(&x555, &r565, 0x07E0), 0x83E0u);  // NM of the destination
  // Widening green by a bit shifts in a zero: 31 becomes 62, which gives 0x07C0 and not the full
  // 0x07E0.
  EXPECT_EQ(ConvertFormatColor(&r565, &x555, 0x03E0), 0x07C0u);
}

// The screen state belongs to the display layer; these tests set it directly.
class ScreenColorTest : public testing::Test {
 protected:
  // Both are globals shared by the whole process, so they are copied before each test and put back
  // afterwards.
  void SetUp() override { saved_ = DirectDrawScreenState; savedRender_ = SoftwareRender; }
  void TearDown() override {
    DirectDrawScreenState = saved_;
    SoftwareRender = savedRender_;
    // The palette is cleared rather than restored, so entries set before a test do not survive it.
    std::memset(ScreenPaletteEntries, 0, sizeof ScreenPaletteEntries);
  }
  // Sets depth and format together so that they agree. It leaves ScreenImageBits and
  // SoftwareRender alone; a test that depends on those sets them itself.
  void SetDisplay(int bits, uint32_t r, uint32_t g, uint32_t b) {
    DirectDrawScreenState.ScreenColorBits = bits;
    std::memset(&DirectDrawScreenState.ScreenColorFormat, 0, sizeof(ColorFormat));
    MakeColorFormatUnlocked(&DirectDrawScreenState.ScreenColorFormat, bits, r, g, b, 0);
  }
  DirectDrawScreenStateRecord saved_;
  int savedRender_ = 0;
};

TEST_F(ScreenColorTest, PacksIntoTheScreenFormatWithUnusedBitsSet) {
  SetDisplay(32, 0xFF0000, 0xFF00, 0xFF);
  EXPECT_EQ(MakeScreenColorUnlocked(0, 0, 0), 0xFF000000u);
  EXPECT_EQ(MakeScreenColorUnlocked(0x12, 0x34, 0x156), 0xFF123456u);
  SetDisplay(16, 0x7C00, 0x3E0, 0x1F);
  EXPECT_EQ(MakeScreenColorUnlocked(255, 255, 255), 0xFFFFu);
  EXPECT_EQ(MakeScreenColorUnlocked(0, 0, 0), 0x8000u);
}

TEST_F(ScreenColorTest, UnreadScreenFormatFollowsTheDisplayDepth) {
  // An all-zero format stands for one that has not been read yet. The second result must follow
  // the new depth alone, so the first call may not leave a format behind that would still be used.
  std::memset(&DirectDrawScreenState.ScreenColorFormat, 0, sizeof(ColorFormat));
  DirectDrawScreenState.ScreenColorBits = 32;
  EXPECT_EQ(MakeScreenColorUnlocked(255, 0, 0), 0xFFFF0000u);
  DirectDrawScreenState.ScreenColorBits = 0;  // unset reads as 16: R5G6B5
  EXPECT_EQ(MakeScreenColorUnlocked(255, 0, 0), 0xF800u);
}

TEST_F(ScreenColorTest, SoftwareScreensOfAnotherDepthUseThePreset) {
  SetDisplay(32, 0xFF0000, 0xFF00, 0xFF);
  // The preset needs both conditions: software rendering on, and an image depth that differs from
  // the screen's. The following steps remove one condition at a time and expect the 32-bit screen
  // format again.
  SoftwareRender = 1;
  DirectDrawScreenState.ScreenImageBits = 16;
  EXPECT_EQ(MakeScreenColorUnlocked(255, 255, 255), 0xFFFFu);
  DirectDrawScreenState.ScreenImageBits = 32;  // same depth: the screen format
  EXPECT_EQ(MakeScreenColorUnlocked(255, 255, 255), 0xFFFFFFFFu);
  SoftwareRender = 0;
  DirectDrawScreenState.ScreenImageBits = 16;
  EXPECT_EQ(MakeScreenColorUnlocked(255, 255, 255), 0xFFFFFFFFu);
}

TEST_F(ScreenColorTest, PaletteModeFindsTheNearestEntryLowestIndexFirst) {
  DirectDrawScreenState.ScreenColorBits = 8;
  // Gray 200 is far from the dark reds asked for below, so the entries set next decide the result.
  for (int i = 0; i < 256; ++i) ScreenPaletteEntries[i] = {200, 200, 200, 0};
  ScreenPaletteEntries[10] = {100, 0, 0, 0};
  ScreenPaletteEntries[12] = {120, 0, 0, 0};
  ScreenPaletteEntries[40] = {255, 255, 255, 0};
  ScreenPaletteEntries[41] = {255, 255, 255, 0};
  // 110 is 10 away from both 100 and 120, so index 10 wins by coming first.
  EXPECT_EQ(MakeScreenColorUnlocked(110, 0, 0), 10u);  // a tie: the lower index
  EXPECT_EQ(MakeScreenColorUnlocked(119, 0, 0), 12u);
  // 300 is nearest to 255. Cut to a byte it would be 44, and the dark red at index 10 would be
  // nearer.
  EXPECT_EQ(MakeScreenColorUnlocked(300, 300, 300), 40u);  // inputs are not clamped
  int r = -1, g = -1, b = -1;
  EXPECT_EQ(SplitScreenColor(12, &r, &g, &b), 0);
  EXPECT_EQ(r, 120);
  // Palette values run from 0 to 255. 256 is the first one past the end, and 0xFFFFFFFF would be
  // -1 if it were read as signed; both are refused.
  EXPECT_EQ(SplitScreenColor(256, &r, &g, &b), -1);
  EXPECT_EQ(SplitScreenColor(0xFFFFFFFFu, &r, &g, &b), -1);
  EXPECT_EQ(r, 120);  // nothing written on failure
}

TEST_F(ScreenColorTest, SplitScalesEachChannelToFullScale) {
  SetDisplay(16, 0xF800, 0x7E0, 0x1F);
  int r, g, b;
  EXPECT_EQ(SplitScreenColor(0xF800, &r, &g, &b), 0);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(b, 0);
  SplitScreenColor(0x0020, &r, &g, &b);
  EXPECT_EQ(g, 4);  // 1 * 255 / 63
  SetDisplay(32, 0xFF0000, 0xFF00, 0xFF);
  // An eight-bit channel scales by 255 / 255 and so comes back unchanged, and the top byte belongs
  // to no channel.
  SplitScreenColor(0xFF806040, &r, &g, &b);
  EXPECT_EQ(r, 0x80);
  EXPECT_EQ(g, 0x60);
  EXPECT_EQ(b, 0x40);
}

}  // namespace
