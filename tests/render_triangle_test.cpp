// The triangle rasteriser: coverage and clipping of the scan conversion,
// texel mapping, then pixels under each blend mode on both formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include <random>

#include "ZkLib.h"
#include "render/BlendTables.h"
#include "render/MemImg.h"
#include "render/TriangleScan.h"
#include "render/TriangleSetup.h"
#include "support/BlitTestImages.h"
#include "support/KernelReference.h"

namespace {

using Pixel = std::pair<int, int>;  // (x, y)
using Coverage = std::set<Pixel>;

// Covered() decodes offsets from a 256 by 256 image with its origin at (128, 128). This clip keeps
// visited columns and rows within -100..99, well inside that image, and it is larger than the
// small shapes used with it, so it cuts nothing from them.
const RECT kWideClip = {-100, -100, 100, 100};

// The pixels the flat span loop visits, decoded from destination offsets
// into a virtual image whose origin sits in the middle of `backing`.
Coverage Covered(const TriangleVertex (&v)[3], const RECT& clip) {
  // An empty result has two causes: setup refused the corners, or the clip left nothing to draw. A
  // test comparing two results should also check that they are not empty, or two refusals would
  // pass as equal.
  Coverage out;
  TriangleScan scan;
  if (!SetupTriangleScan(v, &scan)) return out;
  // Only addresses into this array matter, because the callback never writes through the pointer.
  // A clip passed to Covered() must stay within -128..127 in both directions, or the decoded
  // offsets no longer fall in the array.
  static uint8_t backing[256 * 256];
  TriangleImages images = {};
  images.DestPixels = backing + 128 * 256 + 128;
  images.DestPitch = 256;
  // One byte per pixel makes a byte offset equal to a pixel offset, which the decoding below
  // depends on.
  images.DestBytes = 1;
  images.Clip = clip;
  DrawFlatTriangleSpans(scan, images, [&](uint8_t* d) {
    // Adding back the origin offset before dividing keeps the value non-negative, since % and /
    // truncate toward zero in C++. Pixel (-3, -5) sits at -1283 from the origin, which becomes
    // 31613; the remainder 125 and quotient 123 give -3 and -5 once 128 is subtracted.
    const ptrdiff_t offset = d - images.DestPixels + 128 * 256 + 128;
    const int x = static_cast<int>(offset % 256) - 128;
    const int y = static_cast<int>(offset / 256) - 128;
    // A set silently swallows repeats, so the insert result is checked as well. A shape whose walk
    // repeats a row, such as the one in TopAboveRowZeroShiftsTheUpperPiece, is therefore unsuited
    // to this helper.
    EXPECT_TRUE(out.insert({x, y}).second) << "pixel drawn twice: " << x << "," << y;
  });
  return out;
}

// Rows as (y, first column, last column), turned into a pixel set.
struct RowRun {
  // Both x1 and x2 are drawn, unlike a RECT, whose right edge is excluded.
  int y, x1, x2;
};
Coverage FromRows(std::initializer_list<RowRun> rows) {
  Coverage out;
  for (const RowRun& r : rows) {
    for (int x = r.x1; x <= r.x2; ++x) out.insert({x, r.y});
  }
  return out;
}

// The texel position defaults to (0, 0), so tests that look only at coverage or flat colour can
// give just the pixel position.
TriangleVertex V(int x, int y, int u = 0, int v = 0) { return TriangleVertex{x, y, u, v}; }

struct CoverageCase {
  const char* name;
  TriangleVertex v[3];
  Coverage expected;
};

TEST(TriangleCoverage, SmallTrianglesDrawBothSpanEnds) {
  // The row of the lowest corner is never drawn, while both ends of a span are. Edge positions
  // round to the nearest column: in the third case the right edge falls from (8, 2) to (2, 6), 1.5
  // columns per row, so row 3 is at 6.5 and ends at 7. The left edge moves a third of a column per
  // row and is at exactly 1 there.
  const CoverageCase cases[] = {
      {"upper-left half", {V(0, 0), V(4, 0), V(0, 4)},
       FromRows({{0, 0, 4}, {1, 0, 3}, {2, 0, 2}, {3, 0, 1}})},
      {"lower-right half", {V(4, 0), V(0, 4), V(4, 4)},
       FromRows({{0, 4, 4}, {1, 3, 4}, {2, 2, 4}, {3, 1, 4}})},
      {"general, middle on the right", {V(0, 0), V(8, 2), V(2, 6)},
       FromRows({{0, 0, 0}, {1, 0, 4}, {2, 1, 8}, {3, 1, 7}, {4, 1, 5}, {5, 2, 4}})},
      // Flat bottom: both edges leave the top corner.
      {"flat bottom", {V(2, 0), V(0, 2), V(4, 2)}, FromRows({{0, 2, 2}, {1, 1, 3}})},
      // Middle corner on the left: two pieces on the left side.
      {"general, middle on the left", {V(3, 0), V(0, 2), V(4, 4)},
       FromRows({{0, 3, 3}, {1, 2, 3}, {2, 0, 4}, {3, 2, 4}})},
  };
  for (const CoverageCase& c : cases) {
    EXPECT_EQ(Covered(c.v, kWideClip), c.expected) << c.name;
  }
}

TEST(TriangleCoverage, OrderAndWindingDoNotMatter) {
  const TriangleVertex shapes[][3] = {
      {V(0, 0), V(8, 2), V(2, 6)},
      {V(3, 0), V(0, 2), V(4, 4)},
      {V(-3, -5), V(7, 1), V(1, 9)},
      {V(0, 0), V(5, 0), V(5, 5)},
  };
  for (const auto& shape : shapes) {
    const Coverage expected = Covered(shape, kWideClip);
    // Without this check, a setup that refused every order would make the comparisons below pass
    // with empty sets.
    EXPECT_FALSE(expected.empty());
    // next_permutation visits all six orders only when it starts from the sorted one, so the
    // indices must begin as 0, 1, 2. The orders include both windings of the shape.
    int order[3] = {0, 1, 2};
    do {
      const TriangleVertex v[3] = {shape[order[0]], shape[order[1]], shape[order[2]]};
      EXPECT_EQ(Covered(v, kWideClip), expected)
          << "order " << order[0] << order[1] << order[2] << " of " << shape[0].X << ","
          << shape[0].Y;
    } while (std::next_permutation(order, order + 3));
  }
}

TEST(TriangleCoverage, DegenerateTrianglesAreRefused) {
  const TriangleVertex lines[][3] = {
      {V(0, 0), V(2, 2), V(5, 5)},  // one line
      {V(1, 1), V(1, 1), V(6, 3)},  // two equal corners
      {V(0, 3), V(4, 3), V(9, 3)},  // one row
      {V(2, 2), V(2, 2), V(2, 2)},
  };
  for (const auto& v : lines) {
    TriangleScan scan;
    // A false return is the whole contract here: the scan was never initialised by the test, and
    // its contents must not be used after a refusal. Covered() relies on the same return value to
    // stop early.
    EXPECT_FALSE(SetupTriangleScan(v, &scan));
  }
}

// Every clip edge: the clipped coverage is the unclipped one cut to the
// area, x1 and y1 included and x2 and y2 excluded.
TEST(TriangleCoverage, ClippedAtEveryEdge) {
  // The corners span columns -6 to 14 and rows -4 to 13, so the first five clips below all cut
  // through the shape rather than merely touching its bounds.
  const TriangleVertex v[3] = {V(-6, -4), V(14, 3), V(2, 13)};
  const Coverage whole = Covered(v, kWideClip);
  const RECT clips[] = {
      {0, -100, 100, 100},  // left
      {-100, 0, 100, 100},  // top
      {-100, -100, 5, 100},  // right
      {-100, -100, 100, 6},  // bottom
      {1, 2, 7, 9},          // all four
      {20, 20, 30, 30},      // wholly outside
      {3, 3, 3, 10},         // empty
  };
  for (const RECT& clip : clips) {
    Coverage expected;
    for (const Pixel& p : whole) {
      // The last clip has left and right both at 3, so no column can satisfy this half-open test
      // and the expected set stays empty.
      if (p.first >= clip.left && p.first < clip.right && p.second >= clip.top &&
          p.second < clip.bottom) {
        expected.insert(p);
      }
    }
    EXPECT_EQ(Covered(v, clip), expected)
        << clip.left << "," << clip.top << "," << clip.right << "," << clip.bottom;
  }
}

// A top corner above row 0 counts its rows from one lower (truncation toward
// zero); the left side's restart at the middle corner draws that row twice.
TEST(TriangleCoverage, TopAboveRowZeroShiftsTheUpperPiece) {
  const TriangleVertex v[3] = {V(4, -3), V(0, 2), V(6, 8)};
  TriangleScan scan;
  ASSERT_TRUE(SetupTriangleScan(v, &scan));
  // A vector keeps order and repeats, both of which a Coverage set would lose.
  std::vector<int> rows;
  WalkTriangleRows(scan, [&](int32_t row, int32_t, int32_t) { rows.push_back(row); });
  // The upper left edge spans 5 rows, from -3 to 2, but is numbered from -2 and so ends on row 2.
  // The lower edge spans 6 rows and starts at its own corner, row 2 again, ending at 7. The total
  // of 11 still equals the height from -3 to 8.
  EXPECT_EQ(rows, (std::vector<int>{-2, -1, 0, 1, 2, 2, 3, 4, 5, 6, 7}));
}

// Corners far apart within the 14-bit range: the row counts stay exact
// (a signed difference would wrap and walk some 2^32 rows).
TEST(TriangleCoverage, TallTriangleWalksItsExactRows) {
  const TriangleVertex v[3] = {V(0, -5000), V(1, 5000), V(0, 5000)};
  TriangleScan scan;
  ASSERT_TRUE(SetupTriangleScan(v, &scan));
  // Positions carry 18 fraction bits, so one row is 0x40000. The height of 10000 rows is then
  // 2,621,440,000, which is above the signed 32-bit limit of 2,147,483,647 but fits in an unsigned
  // value. The count must come from the unsigned difference.
  EXPECT_EQ(scan.Left.Current.Rows, 10000u);
  EXPECT_EQ(scan.Right.Current.Rows, 10000u);
  int count = 0;
  WalkTriangleRows(scan, [&](int32_t, int32_t, int32_t) { ++count; });
  EXPECT_EQ(count, 10000);
  // The shape starts at row -5000, far outside the backing image, so this needs a small clip
  // instead of kWideClip. It also checks that clipping away thousands of leading rows still leaves
  // the edges at the right column.
  EXPECT_EQ(Covered(v, RECT{0, 0, 4, 4}), FromRows({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}));
}

// ---- Texel mapping ----

TEST(TriangleMapping, GradientsAndAnchor) {
  // The quad's upper half maps pixel (x, y) to texel (x, y) exactly.
  const TriangleVertex upper[3] = {V(0, 0, 0, 0), V(16, 0, 16, 0), V(0, 8, 0, 8)};
  TriangleScan scan;
  ASSERT_TRUE(SetupTriangleScan(upper, &scan));
  // A step of 0x40000 is one whole texel in 18-bit fixed point. U runs 16 texels over 16 columns
  // and V runs 8 texels over 8 rows, so each has a step of one along its own axis and zero along
  // the other.
  EXPECT_EQ(scan.DuDx, 0x40000u);
  EXPECT_EQ(scan.DuDy, 0u);
  EXPECT_EQ(scan.DvDx, 0u);
  EXPECT_EQ(scan.DvDy, 0x40000u);
  uint32_t u, v;
  TriangleTexelAt(scan, 5, 3, &u, &v);
  EXPECT_EQ(u, 5u * 0x40000u);
  EXPECT_EQ(v, 3u * 0x40000u);

  // Halving: two pixels per texel, truncated toward zero.
  const TriangleVertex halved[3] = {V(0, 0, 0, 0), V(7, 0, 3, 0), V(0, 7, 0, 2)};
  ASSERT_TRUE(SetupTriangleScan(halved, &scan));
  // 3 * 262144 / 7 is 112347.43, stored as 112347, and the V step of 74898.29 is stored as 74898.
  // The fields are unsigned, so they are cast to signed before comparing.
  EXPECT_EQ(static_cast<int32_t>(scan.DuDx), static_cast<int32_t>(3.0 * 262144.0 / 7.0));
  EXPECT_EQ(static_cast<int32_t>(scan.DvDy), static_cast<int32_t>(2.0 * 262144.0 / 7.0));
  // Mirrored: U falls to the right.
  const TriangleVertex mirrored[3] = {V(0, 0, 9, 0), V(9, 0, 0, 0), V(0, 9, 9, 9)};
  ASSERT_TRUE(SetupTriangleScan(mirrored, &scan));
  // U drops from 9 to 0 over 9 columns, one texel per pixel. The unsigned field holds that
  // negative step in two's complement, so stepping by it relies on wraparound addition.
  EXPECT_EQ(static_cast<int32_t>(scan.DuDx), -0x40000);
  EXPECT_EQ(scan.URef, 9u * 0x40000u);
}

// A gradient beyond 32 bits (12,000 texels per pixel from corners well
// within the 14-bit range) becomes INT32_MIN, as the 32-bit platform
// converts it; the one beside it still fits.
TEST(TriangleMapping, OverflowingGradientBecomesInt32Min) {
  // Let a be the U step per column and b the step per row. The corners give a + 2b = -4000 and a +
  // b = 4000, so b = -8000 and a = 12000. In fixed point a is 3,145,728,000, too large for int32,
  // while b is -2,097,152,000 and just fits.
  const TriangleVertex v[3] = {V(0, 0, 0, 0), V(1, 2, -4000, 0), V(1, 1, 4000, 0)};
  TriangleScan scan;
  ASSERT_TRUE(SetupTriangleScan(v, &scan));
  EXPECT_EQ(scan.DuDx, 0x80000000u);
  EXPECT_EQ(static_cast<int32_t>(scan.DuDy), -8000 * 0x40000);
}

// ---- Drawing through the entry ----

constexpr uint32_t kWhite = 0xFFFFFF;
// These are the two destination formats the drawing tests exercise. MEMIMGFormatChannel8 appears
// as a graph image, and RefusalsLeaveTheDestinationUntouched expects it to be refused as a
// destination.
constexpr int kFormats[] = {MEMIMGFormatXRGB8888, MEMIMGFormatRGB565};

class TriangleDraw : public ::testing::Test {
 protected:
  // The blend tables are shared global state and are rebuilt before every test.
  // TexturedVariantsMatchTheReference replaces the graph table with other parameters, and
  // rebuilding here keeps that change from reaching the next test.
  void SetUp() override {
    BuildFixedBlendTables();
    MakeBlendGraphTable(nullptr, 128, 255);
  }
};

// Limits random values to the bits a pixel stores, so a value read back from a 16-bit image can
// equal the one written.
uint32_t ColourMask(int format) { return format == MEMIMGFormatXRGB8888 ? 0xFFFFFFFFu : 0xFFFFu; }

// A KernelCase is filled in the order row, destination pixel, source colour, blend parameter,
// graph weight, alpha weight, brightness. A weight of -1 means that the weight is absent, which
// differs from a weight of 0.
uint32_t Reference(int format, const KernelCase& c) {
  return format == MEMIMGFormatXRGB8888 ? ReferenceKernel32(c) : ReferenceKernel16(c);
}

// A null src draws the flat colour; otherwise the texels of src are used. Blend mode, parameter,
// brightness and clip are not arguments: they come from the state set by SetDrawStateForTest,
// which must be called before this.
void Draw(TestImage& dest, const MEMIMG* src, const TriangleVertex (&v)[3], int trans = 0,
          const MEMIMG* graph = nullptr, uint32_t flat = 0) {
  RasterizeTriangleMEMIMG(dest.Get(), src, v, trans, graph, flat);
}

// Through the entry the flat triangle covers what the scan conversion says,
// on both formats, and nothing else changes.
TEST_F(TriangleDraw, FlatCoverageOnBothFormats) {
  const TriangleVertex v[3] = {V(0, 0), V(8, 2), V(2, 6)};
  const Coverage covered = Covered(v, RECT{0, 0, 12, 10});
  for (int format : kFormats) {
    TestImage dest(12, 10, format);
    ASSERT_TRUE(dest.Ok());
    const uint32_t fill = format == MEMIMGFormatXRGB8888 ? 0x12345678u : 0x1234u;
    const uint32_t colour = format == MEMIMGFormatXRGB8888 ? 0x00808080u : 0x8410u;
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 12; ++x) dest.Set(x, y, fill);
    SetDrawStateForTest(BlendNone, 0, kWhite, RECT{0, 0, 12, 10});
    // Set beforehand so that the draw clearing it can be observed below.
    dest->RunTableValidFlag = 1;
    Draw(dest, nullptr, v, 0, nullptr, colour);
    // White brightness still scales by 255/256 and truncates: 0x80 becomes 127.5 and is stored as
    // 0x7F. On 16-bit the channels 16, 32, 16 become 15, 31, 15, which pack to 0x7BEF.
    const uint32_t drawn = format == MEMIMGFormatXRGB8888 ? 0x007F7F7Fu : 0x7BEFu;
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 12; ++x)
        EXPECT_EQ(dest.At(x, y), covered.count({x, y}) ? drawn : fill) << x << "," << y;
    EXPECT_EQ(dest->RunTableValidFlag, 0);  // the run codes no longer describe it
  }
}

// The colour preparation: scaled by the brightness even when it is white.
TEST_F(TriangleDraw, FlatColourIsAlwaysScaledByTheBrightness) {
  struct Case {
    int format;
    uint32_t colour, bright, expected;
  };
  // With brightness 255 a 5-bit 31 becomes 30.88, cut to 30, and a 6-bit 63 becomes 62.75, cut to
  // 62. A brightness byte of 0 clears its channel, which is why the red-only rows keep just the
  // top channel.
  const Case cases[] = {
      {MEMIMGFormatRGB565, 0xFFFF, kWhite, 0xF7DE},        // (30, 62, 30)
      {MEMIMGFormatRGB565, 0xFFFF, 0xFF0000, 0xF000},      // (30, 0, 0)
      {MEMIMGFormatXRGB8888, 0x00FFFFFF, 0xFF0000, 0x00FE0000},
      {MEMIMGFormatXRGB8888, 0xFF804020, kWhite, 0xFF7F3F1F},  // byte 3 written as given
      {MEMIMGFormatXRGB8888, 0x00FFFFFF, 0xFFFFFFFF, 0x00FEFEFE},  // byte 3 of the brightness ignored
  };
  const TriangleVertex v[3] = {V(0, 0), V(4, 0), V(0, 4)};
  for (const Case& c : cases) {
    TestImage dest(4, 4, c.format);
    SetDrawStateForTest(BlendNone, 0, c.bright, RECT{0, 0, 4, 4});
    Draw(dest, nullptr, v, 0, nullptr, c.colour);
    EXPECT_EQ(dest.At(0, 0), c.expected) << std::hex << c.colour << " " << c.bright;
  }
}

// Each blend mode and parameter on both formats against the slow reference:
// the flat colour prepared once, then the general rows (A4 on 16-bit, A1 on
// 32-bit; D1 and S1 also at p = 255).
TEST_F(TriangleDraw, FlatUnderEachBlendModeMatchesTheReference) {
  // A fixed seed makes the images and colours repeat from run to run, so a reported mismatch can
  // be reproduced.
  std::mt19937 random(11);
  const TriangleVertex v[3] = {V(1, 0), V(9, 3), V(3, 7)};
  const Coverage covered = Covered(v, RECT{0, 0, 10, 8});
  const int params[] = {0, 1, 64, 128, 200, 254, 255};
  const uint32_t brights[] = {kWhite, 0xFF0000, 0x80C0FF, 0xFFFFFE};
  TestImage graph(10, 8, MEMIMGFormatChannel8);  // ignored, as is the flag
  for (int format : kFormats) {
    // The range deliberately runs one past each end of the valid modes 0 to 4; both extra values
    // must leave the image as it was.
    for (int mode = -1; mode <= 5; ++mode) {
      for (int p : params) {
        for (uint32_t bright : brights) {
          TestImage dest(10, 8, format);
          dest.FillRandom(random, ColourMask(format));
          // The blends read the destination, so the expected value has to be computed from a copy
          // taken before drawing.
          TestImage before(10, 8, format);
          before.CopyFrom(dest);
          const uint32_t colour = static_cast<uint32_t>(random()) & ColourMask(format);
          SetDrawStateForTest(mode, p, bright, RECT{0, 0, 10, 8});
          Draw(dest, nullptr, v, 1, graph.Get(), colour);

          // A parameter of 0 refuses only modes 1 to 3. BlendNone and BlendMultiply still draw at
          // p = 0.
          const bool refused = mode < 0 || mode > 4 || (mode >= 1 && mode <= 3 && p == 0);
          // Byte 3 of a 32-bit colour passes through unscaled; a 16-bit colour has no such byte.
          uint32_t prepared = format == MEMIMGFormatXRGB8888 ? colour & 0xFF000000u : 0;
          const int shifts[3] = {0, format == MEMIMGFormatXRGB8888 ? 8 : 5,
                                 format == MEMIMGFormatXRGB8888 ? 16 : 11};
          const uint32_t masks[3] = {format == MEMIMGFormatXRGB8888 ? 0xFFu : 0x1Fu,
                                     format == MEMIMGFormatXRGB8888 ? 0xFFu : 0x3Fu,
                                     format == MEMIMGFormatXRGB8888 ? 0xFFu : 0x1Fu};
          for (int i = 0; i < 3; ++i) {
            // Channels sit at bits 0, 5 and 11 on 16-bit and at 0, 8 and 16 on 32-bit, but the
            // brightness always has one byte per channel. For brightness 0x80C0FF the lowest
            // channel is scaled by 0xFF, the middle by 0xC0 and the highest by 0x80.
            const uint32_t channel = (colour >> shifts[i]) & masks[i];
            prepared |= ReferenceBrightChannel(channel, (bright >> (8 * i)) & 0xFF, false)
                        << shifts[i];
          }
          // This value stays in place only for the modes outside 0 to 4, where the refusal means
          // that the row is never used.
          KernelRow row = KernelRow::Z0;
          switch (mode == BlendAlpha && p == 255 ? BlendNone : mode) {
            case BlendNone: row = KernelRow::N1; break;
            case BlendAlpha: row = format == MEMIMGFormatXRGB8888 ? KernelRow::A1 : KernelRow::A4; break;
            case BlendAdd: row = KernelRow::D1; break;
            case BlendSubtract: row = KernelRow::S1; break;
            case BlendMultiply: row = KernelRow::M1; break;
          }
          for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 10; ++x) {
              uint32_t expected = before.At(x, y);
              if (!refused && covered.count({x, y})) {
                // The brightness passed here is white because it is already part of the prepared
                // colour; passing the real one would scale the colour twice.
                expected = Reference(format, KernelCase{row, expected, prepared, p, -1, -1, kWhite});
              }
              ASSERT_EQ(dest.At(x, y), expected)
                  << "format " << format << " mode " << mode << " p " << p << " bright "
                  << std::hex << bright << " at " << std::dec << x << "," << y;
            }
          }
        }
      }
    }
  }
}

// Hand-checked values where the flat triangle differs from the fills and
// from the 1:1 blit.
TEST_F(TriangleDraw, FlatHandCheckedValues) {
  struct Case {
    int format, mode, param;
    uint32_t colour, dest, expected;
  };
  // Losses add up because the colour is scaled by the brightness first. In the BlendAdd case on
  // black at p = 255, 31 becomes 30 and then 29, and 63 becomes 62 and then 61, giving 0xEFBD. In
  // the 32-bit rows BlendAlpha keeps byte 3 of the destination, while BlendAdd replaces it with
  // that of the colour.
  const Case cases[] = {
      {MEMIMGFormatRGB565, BlendAlpha, 128, 0xFFFF, 0x0000, 0x7BEF},  // (15, 31, 15)
      {MEMIMGFormatXRGB8888, BlendAlpha, 128, 0x00FFFFFF, 0xAB000000, 0xAB7F7F7F},
      {MEMIMGFormatRGB565, BlendAdd, 255, 0xFFFF, 0x0000, 0xEFBD},  // (29, 61, 29)
      {MEMIMGFormatRGB565, BlendAdd, 255, 0xFFFF, 0xFFFF, 0xFFFF},
      {MEMIMGFormatXRGB8888, BlendAdd, 77, 0x00000000, 0xAB123456, 0x00123456},
      {MEMIMGFormatRGB565, BlendSubtract, 200, 0x0000, 0xFFFF, 0xFFDF},  // (31, 62, 31)
      {MEMIMGFormatRGB565, BlendSubtract, 200, 0x0000, 0x0000, 0x0800},  // (1, 0, 0)
      {MEMIMGFormatRGB565, BlendMultiply, 0, 0xFFFF, 0xFFFF, 0xEFBD},  // (29, 61, 29)
  };
  const TriangleVertex v[3] = {V(0, 0), V(4, 0), V(0, 4)};
  for (const Case& c : cases) {
    TestImage dest(4, 4, c.format);
    dest.Set(0, 0, c.dest);
    SetDrawStateForTest(c.mode, c.param, kWhite, RECT{0, 0, 4, 4});
    Draw(dest, nullptr, v, 0, nullptr, c.colour);
    EXPECT_EQ(dest.At(0, 0), c.expected) << "mode " << c.mode << " p " << c.param;
  }
}

// The four-corner draw: (0,0)-(W,0)-(0,H), then (W,0)-(0,H)-(W,H), with
// texels at the same corners. Every drawn pixel takes its own texel; column
// W lies outside the source; the shared diagonal is drawn twice, which shows
// under BlendAlpha.
TEST_F(TriangleDraw, FourCornerQuad) {
  constexpr int W = 8, H = 6;
  const TriangleVertex first[3] = {V(0, 0, 0, 0), V(W, 0, W, 0), V(0, H, 0, H)};
  const TriangleVertex second[3] = {V(W, 0, W, 0), V(0, H, 0, H), V(W, H, W, H)};
  const Coverage a = Covered(first, RECT{0, 0, 20, 20});
  const Coverage b = Covered(second, RECT{0, 0, 20, 20});
  std::mt19937 random(5);
  for (int format : kFormats) {
    for (int mode : {BlendNone, BlendAlpha}) {
      TestImage src(W, H, format);
      src.FillRandom(random, format == MEMIMGFormatXRGB8888 ? 0x00FFFFFFu : 0xFFFFu);
      // The three extra columns and rows give a margin that shows any pixel written beyond the
      // source size.
      TestImage dest(W + 3, H + 3, format);
      dest.FillRandom(random, ColourMask(format));
      TestImage before(W + 3, H + 3, format);
      before.CopyFrom(dest);
      SetDrawStateForTest(mode, 100, kWhite, RECT{0, 0, W + 3, H + 3});
      Draw(dest, src.Get(), first);
      Draw(dest, src.Get(), second);
      for (int y = 0; y < H + 3; ++y) {
        for (int x = 0; x < W + 3; ++x) {
          uint32_t expected = before.At(x, y);
          // Coverage says how many of the two draws reach this pixel: 2 on the shared diagonal,
          // otherwise 1 or 0.
          const int times = static_cast<int>(a.count({x, y}) + b.count({x, y}));
          if (x < W && y < H) {
            ASSERT_GE(times, 1) << x << "," << y;  // the whole source is drawn
          }
          // Column W is covered, because spans include their right end, yet its texel index equals
          // the source width. Such pixels must keep their old value instead of reading past the
          // row.
          if (x >= W || y >= H) {
            EXPECT_EQ(dest.At(x, y), expected) << "outside the source: " << x << "," << y;
            continue;
          }
          const uint32_t s = src.At(x, y);
          // Each pass blends over the result of the one before, so the reference is fed its own
          // output. Under BlendAlpha a diagonal pixel is therefore blended twice with the same
          // texel.
          for (int i = 0; i < times; ++i) {
            const KernelRow row = mode == BlendNone ? KernelRow::N1
                                  : format == MEMIMGFormatXRGB8888 ? KernelRow::A1
                                                                   : KernelRow::A4;
            expected = Reference(format, KernelCase{row, expected, s, 100, -1, -1, kWhite});
          }
          EXPECT_EQ(dest.At(x, y), expected) << "format " << format << " mode " << mode << " at "
                                              << x << "," << y << " drawn " << times;
        }
      }
    }
    // The diagonal really is shared: its pixels are in both halves.
    int shared = 0;
    for (const Pixel& p : a) shared += static_cast<int>(b.count(p));
    // The same edge ends a row of one half and starts that row in the other, so each of the H rows
    // has at least one shared pixel.
    EXPECT_GE(shared, H);
  }
}

// Every mode and variant of the textured blocks against the slow reference:
// palette, direct and alpha sources; graph or not; white brightness or not;
// transparent flag or not. The expected side picks rows by the design's tables:
// general rows only (A4 for unweighted 16-bit alpha blends, D1 and S1 also
// at p = 255), the alpha weight dropped for a = 255 under the flag.
enum class Kind { Direct, Alpha, Palette };

TEST_F(TriangleDraw, TexturedVariantsMatchTheReference) {
  constexpr int N = 8;
  // Position and texel agree at all three corners, so pixel (x, y) takes texel (x, y). The
  // expected side can then read the source and the graph at the pixel's own coordinates.
  const TriangleVertex v[3] = {V(0, 0, 0, 0), V(N, 0, N, 0), V(0, N, 0, N)};
  const Coverage covered = Covered(v, RECT{0, 0, N, N});
  MakeBlendGraphTable(nullptr, 100, 60);  // weights 0 and 255 both occur
  std::mt19937 random(17);
  const int params[] = {1, 64, 128, 254, 255};
  for (int format : kFormats) {
    const bool wide = format == MEMIMGFormatXRGB8888;
    for (Kind kind : {Kind::Direct, Kind::Alpha, Kind::Palette}) {
      // For a palette source the key is an index; for a direct source it is a whole pixel value.
      const uint32_t key = kind == Kind::Palette ? 7u : (wide ? 0x00123456u : 0x1234u);
      TestImage src(N, N, format, kind == Kind::Palette, kind == Kind::Alpha, key);
      ASSERT_TRUE(src.Ok());
      for (int y = 0; y < N; ++y) {
        for (int x = 0; x < N; ++x) {
          uint32_t value = static_cast<uint32_t>(random());
          // One pixel in six gets each special value. Purely random data would almost never hit a
          // 32-bit key, and would seldom give an alpha of exactly 0 or 255.
          const int pick = static_cast<int>(random() % 6);
          if (kind == Kind::Palette) {
            value = pick == 0 ? key : value & 0xFF;
          } else if (kind == Kind::Direct) {
            if (!wide) value &= 0xFFFF;
            if (pick == 0) value = key;
            // This value must still be drawn, since the transparency test compares the whole
            // 32-bit pixel and not just its colour channels.
            if (pick == 1 && wide) value = key ^ 0xFF000000u;  // differs only in byte 3
          } else {
            const uint32_t alpha = pick == 0 ? 0 : pick == 1 ? 255 : value >> 24;
            // Alpha occupies byte 3 on 32-bit. On 16-bit it is passed in bits 16 to 23, above the
            // 565 colour.
            value = wide ? (value & 0xFFFFFFu) | (alpha << 24)
                         : (value & 0xFF00FFFFu) | (alpha << 16);
          }
          src.Set(x, y, value);
        }
      }
      if (kind == Kind::Palette) {
        for (int i = 0; i < 256; ++i) {
          if (wide) {
            src->PaletteBuffer.Xrgb8888[i] = static_cast<uint32_t>(random());
          } else {
            src->PaletteBuffer.Rgb565[i] = static_cast<uint16_t>(random());
          }
        }
      }
      TestImage graph(N, N, MEMIMGFormatChannel8);
      graph.FillRandom(random, 0xFF);

      for (bool useGraph : {false, true}) {
        for (uint32_t bright : {kWhite, 0x80C0FFu}) {
          for (int trans : {0, 1}) {
            for (int mode = BlendNone; mode <= BlendMultiply; ++mode) {
              for (int p : params) {
                // These two modes run with a single parameter value, which keeps the number of
                // combinations down.
                if ((mode == BlendNone || mode == BlendMultiply) && p != 64) continue;
                TestImage dest(N, N, format);
                dest.FillRandom(random, ColourMask(format));
                TestImage before(N, N, format);
                before.CopyFrom(dest);
                SetDrawStateForTest(mode, p, bright, RECT{0, 0, N, N});
                Draw(dest, src.Get(), v, trans, useGraph ? graph.Get() : nullptr);

                const int effective = mode == BlendAlpha && p == 255 ? BlendNone : mode;
                for (int y = 0; y < N; ++y) {
                  for (int x = 0; x < N; ++x) {
                    uint32_t expected = before.At(x, y);
                    const uint32_t raw = src.At(x, y);
                    uint32_t colour = raw;
                    int alpha = -1;
                    bool skip = false;
                    if (kind == Kind::Palette) {
                      colour = wide ? src->PaletteBuffer.Xrgb8888[raw] : src->PaletteBuffer.Rgb565[raw];
                      // The index is compared, not the colour it selects, so another index with
                      // the same palette colour is still drawn.
                      skip = trans && raw == key;
                    } else if (kind == Kind::Direct) {
                      skip = trans && raw == key;
                    } else {
                      const int a = static_cast<int>(wide ? raw >> 24 : (raw >> 16) & 0xFF);
                      if (!wide) colour = raw & 0xFFFF;
                      skip = trans && a == 0;
                      // Without the flag, alpha 0 and 255 are ordinary weights and the pixel goes
                      // through a weighted row. Under the flag, 0 skips the pixel and 255 becomes
                      // -1, which can change the row: an unweighted BlendNone pixel uses N1 or N2
                      // instead of N3.
                      alpha = trans && a == 255 ? -1 : a;
                    }
                    const int g = useGraph ? BlendGraphTable[graph.At(x, y)] : -1;
                    // A weight of 0 still counts as weighted, hence the comparison with >= 0
                    // rather than a test for non-zero.
                    const bool weighted = g >= 0 || alpha >= 0;
                    const bool white = bright == kWhite;
                    KernelRow row = KernelRow::Z0;
                    switch (effective) {
                      case BlendNone:
                        row = weighted ? KernelRow::N3 : white ? KernelRow::N1 : KernelRow::N2;
                        break;
                      case BlendAlpha:
                        row = wide || weighted ? KernelRow::A1 : KernelRow::A4;
                        break;
                      case BlendAdd: row = KernelRow::D1; break;
                      case BlendSubtract: row = KernelRow::S1; break;
                      case BlendMultiply: row = KernelRow::M1; break;
                    }
                    if (covered.count({x, y}) && !skip) {
                      expected = Reference(format, KernelCase{row, expected, colour, p, g, alpha, bright});
                    }
                    // ASSERT ends the test at the first mismatch, since one wrong row could
                    // otherwise report thousands of pixels.
                    ASSERT_EQ(dest.At(x, y), expected)
                        << "format " << format << " kind " << static_cast<int>(kind) << " graph "
                        << useGraph << " bright " << std::hex << bright << std::dec << " trans "
                        << trans << " mode " << mode << " p " << p << " at " << x << "," << y;
                  }
                }
              }
            }
          }
        }
      }
    }
  }
}

// Hand-checked values where the textured blocks differ from the 1:1 blit.
TEST_F(TriangleDraw, TexturedHandCheckedValues) {
  struct Case {
    const char* name;
    int format, mode, param;
    uint32_t source, dest, expected;
  };
  // Unlike the flat colour, a texel under white brightness is not scaled first, so it loses at
  // most one step. BlendAdd at p = 255 turns 31 into 30 here, where the flat draw reaches 29. At p
  // = 64, 31 gives 7.75 and 63 gives 15.75, cut to 7 and 15.
  const Case cases[] = {
      {"16-bit alpha p = 64 is the signed row", MEMIMGFormatRGB565, BlendAlpha, 64, 0xFFFF, 0,
       0x39E7},  // (7, 15, 7)
      {"16-bit alpha p = 128", MEMIMGFormatRGB565, BlendAlpha, 128, 0xFFFF, 0, 0x7BEF},
      {"16-bit add p = 255 is not full strength", MEMIMGFormatRGB565, BlendAdd, 255, 0xFFFF, 0,
       0xF7DE},  // (30, 62, 30)
      {"16-bit subtract p = 255", MEMIMGFormatRGB565, BlendSubtract, 255, 0xFFFF, 0xFFFF,
       0x0801},  // (1, 0, 1)
      {"16-bit multiply white", MEMIMGFormatRGB565, BlendMultiply, 0, 0xFFFF, 0xFFFF, 0xF7DE},
      {"32-bit add p = 255 adds v - 1", MEMIMGFormatXRGB8888, BlendAdd, 255, 0x00010203,
       0x00000000, 0x00000102},
      {"32-bit none copies byte 3", MEMIMGFormatXRGB8888, BlendNone, 0, 0xAB102030, 0xCD000000,
       0xAB102030},
      {"32-bit alpha p = 128 is not halving", MEMIMGFormatXRGB8888, BlendAlpha, 128, 0x00FFFFFF,
       0xCD000000, 0xCD7F7F7F},
  };
  const TriangleVertex v[3] = {V(0, 0, 0, 0), V(4, 0, 4, 0), V(0, 4, 0, 4)};
  for (const Case& c : cases) {
    TestImage src(4, 4, c.format);
    src.Set(0, 0, c.source);
    TestImage dest(4, 4, c.format);
    dest.Set(0, 0, c.dest);
    SetDrawStateForTest(c.mode, c.param, kWhite, RECT{0, 0, 4, 4});
    Draw(dest, src.Get(), v);
    EXPECT_EQ(dest.At(0, 0), c.expected) << c.name;
  }
}

// A clipped span starts at the clip edge with that edge's texel; rows and
// columns at x2 and y2 are never written, those at x1 and y1 are.
TEST_F(TriangleDraw, TexturedClipAtEveryEdge) {
  constexpr int W = 12, H = 10;
  const TriangleVertex v[3] = {V(0, 0, 0, 0), V(11, 2, 11, 2), V(3, 9, 3, 9)};
  const Coverage whole = Covered(v, kWideClip);
  // The first four clips move one edge each and the last moves all four, so a failure on a single
  // clip points to the edge at fault.
  const RECT clips[] = {{3, 0, W, H}, {0, 4, W, H}, {0, 0, 7, H}, {0, 0, W, 5}, {2, 3, 9, 8}};
  std::mt19937 random(9);
  for (int format : kFormats) {
    TestImage src(W, H, format);
    src.FillRandom(random, format == MEMIMGFormatXRGB8888 ? 0xFFFFFFFFu : 0xFFFFu);
    for (const RECT& clip : clips) {
      TestImage dest(W, H, format);
      dest.FillRandom(random, ColourMask(format));
      TestImage before(W, H, format);
      before.CopyFrom(dest);
      SetDrawStateForTest(BlendNone, 0, kWhite, clip);
      Draw(dest, src.Get(), v);
      for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
          const bool inside = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
          // Comparing with src.At(x, y) checks the starting texel of a clipped span: if the span
          // began with the texel of its unclipped end, the columns would come out shifted.
          const uint32_t expected = inside && whole.count({x, y}) ? src.At(x, y) : before.At(x, y);
          ASSERT_EQ(dest.At(x, y), expected)
              << "clip " << clip.left << "," << clip.top << "," << clip.right << ","
              << clip.bottom << " at " << x << "," << y;
        }
      }
    }
  }
}

// Negative texel positions are outside (unsigned test): those pixels stay.
// A gradient that overflowed to INT32_MIN still reads only inside the source.
TEST_F(TriangleDraw, TexelsOutsideTheSourceAreLeftAlone) {
  for (int format : kFormats) {
    TestImage src(8, 8, format);
    std::mt19937 random(3);
    src.FillRandom(random, 0xFFFFu);
    TestImage dest(8, 8, format);
    SetDrawStateForTest(BlendNone, 0, kWhite, RECT{0, 0, 8, 8});
    // The corners map pixel (x, y) to texel (x - 4, y - 2), so columns 0 to 3 and rows 0 and 1
    // have negative texel positions.
    const TriangleVertex v[3] = {V(0, 0, -4, -2), V(8, 0, 4, -2), V(0, 8, -4, 6)};
    Draw(dest, src.Get(), v);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const bool texelInside = x - 4 >= 0 && y - 2 >= 0;
        if (!texelInside) {
          // Expecting 0 relies on a new TestImage starting out cleared, as nothing fills dest
          // before the draw.
          EXPECT_EQ(dest.At(x, y), 0u) << x << "," << y;
        } else if (x + y <= 8) {
          EXPECT_EQ(dest.At(x, y), src.At(x - 4, y - 2)) << x << "," << y;
        }
      }
    }
    // These are the corners of OverflowingGradientBecomesInt32Min. They are drawn after the
    // comparisons because the draw may change dest, and no pixel values are expected from it.
    const TriangleVertex wild[3] = {V(0, 0, 0, 0), V(1, 2, -4000, 0), V(1, 1, 4000, 0)};
    Draw(dest, src.Get(), wild);  // the sanitizers watch the reads
  }
}

TEST_F(TriangleDraw, RefusalsLeaveTheDestinationUntouched) {
  const TriangleVertex v[3] = {V(0, 0, 0, 0), V(8, 0, 8, 0), V(0, 8, 0, 8)};
  std::mt19937 random(1);
  TestImage src16(8, 8, MEMIMGFormatRGB565);
  src16.FillRandom(random, 0xFFFF);
  TestImage src32(8, 8, MEMIMGFormatXRGB8888);
  src32.FillRandom(random, 0xFFFFFFFF);
  TestImage palette32(8, 8, MEMIMGFormatXRGB8888, 1);
  TestImage alpha32(8, 8, MEMIMGFormatXRGB8888, 0, 1);
  TestImage channel8(8, 8, MEMIMGFormatChannel8);
  TestImage channel8Src(8, 8, MEMIMGFormatChannel8);
  channel8Src.FillRandom(random, 0xFF);
  TestImage dest32(8, 8, MEMIMGFormatXRGB8888);
  struct Case {
    const char* name;
    MEMIMG* dest;
    const MEMIMG* src;
    int mode, param;
  };
  // Apart from the property its name gives, a case is otherwise drawable, so the refusal can be
  // tied to that property. A parameter of 0 is harmless in the BlendNone rows, as only alpha, add
  // and subtract refuse it.
  const Case cases[] = {
      {"formats differ", dest32.Get(), src16.Get(), BlendNone, 0},
      {"palette destination", palette32.Get(), src32.Get(), BlendNone, 0},
      {"alpha destination", alpha32.Get(), src32.Get(), BlendNone, 0},
      {"alpha destination, flat", alpha32.Get(), nullptr, BlendNone, 0},
      {"channel image, flat", channel8.Get(), nullptr, BlendNone, 0},
      {"channel image, textured", channel8.Get(), channel8Src.Get(), BlendNone, 0},
      {"mode -1", dest32.Get(), src32.Get(), -1, 128},
      {"mode 5", dest32.Get(), nullptr, 5, 128},
      {"alpha p = 0", dest32.Get(), src32.Get(), BlendAlpha, 0},
      {"add p = 0", dest32.Get(), src32.Get(), BlendAdd, 0},
      {"subtract p = 0", dest32.Get(), nullptr, BlendSubtract, 0},
  };
  for (const Case& c : cases) {
    // Height times pitch takes in any padding at the ends of the rows, so a stray write there is
    // caught as well.
    const size_t bytes = static_cast<size_t>(c.dest->Height) * c.dest->Pitch;
    std::memset(c.dest->Pixels, 0x5A, bytes);
    // A refusal must also leave this flag at 1, whereas a completed draw clears it, as
    // FlatCoverageOnBothFormats checks.
    c.dest->RunTableValidFlag = 1;
    SetDrawStateForTest(c.mode, c.param, kWhite, RECT{0, 0, 8, 8});
    // The entry is called directly because the cases hold plain image pointers and Draw takes a
    // TestImage. The flat colour differs from the 0x5A pattern, so a draw that went ahead would be
    // noticed.
    RasterizeTriangleMEMIMG(c.dest, c.src, v, 0, nullptr, 0xFFFFFFFF);
    std::vector<uint8_t> expected(bytes, 0x5A);
    EXPECT_EQ(std::memcmp(c.dest->Pixels, expected.data(), bytes), 0) << c.name;
    EXPECT_EQ(c.dest->RunTableValidFlag, 1) << c.name;
  }
}

}  // namespace
