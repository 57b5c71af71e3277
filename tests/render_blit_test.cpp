// The 1:1 blit: each case is drawn and compared, pixel by pixel, with the
// slow kernel reference applied to the row that case must select.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>

#include "render/BlendTables.h"
#include "render/BlitMEMIMG.h"
#include "render/MemImg.h"
#include "support/BlitTestImages.h"
#include "support/KernelReference.h"

namespace {

using Src = TestSource;

// Draws small random images with BlitMEMIMG and compares the result with slow reference kernels,
// for 32-bit and 16-bit pixels. A table of cases states the draw settings together with the kernel
// row they must select, so a wrong choice of row fails as well as wrong arithmetic. The expected
// pixel is computed from a copy of the destination taken before the draw, because blending
// overwrites its own input. Separate tests cover clipping, refused draws, out-of-range colour keys
// and stale run tables. The draw state, MmxFlag and graph table are globals, so they have to be
// set before the blit that reads them.
constexpr uint32_t White = 0xFFFFFF;
constexpr uint32_t Tint = 0xC080FE;  // not white: every channel scaled
// The odd width leaves one pixel without a partner when an unclipped row is processed in pairs,
// and the larger destination leaves a border that must stay untouched.
constexpr int SourceW = 7, SourceH = 3, DestW = 10, DestH = 6;

// One draw and the kernel row it must take. Row and Opaque differ only for alpha sources whose
// fully opaque pixels may use a simpler row: "none alpha" expects N1 for those and N3 for the
// others.
struct BlitCase {
  const char* Name;
  bool Wide;
  Src Kind;
  // In the cases, modes 0 to 4 are plain copy, alpha, add, subtract and multiply, and 5 and -1
  // must draw nothing. Param is the strength: alpha 255 becomes a plain copy, while alpha 0 and
  // subtract 0 leave the destination alone.
  int Mode, Param;
  uint32_t Bright;
  // Whether a graph image is passed along. It moves the draw to a more general row, for example
  // from D3 to D1 for a full 32-bit add.
  bool Graph;
  int Trans;
  bool RunTable;  // the source has a valid run table
  // Copied to MmxFlag before the draw. It changes the expected row for full 32-bit add and
  // subtract, D3 against D2 and S3 against S2, but not for half alpha, which is A2 either way.
  int Mmx;
  int X, Y;          // where the source's top-left pixel goes
  KernelRow Row;     // the row every drawn pixel takes (Z0: nothing drawn)
  KernelRow Opaque;  // the row of alpha-255 pixels with the transparent flag
  bool Pairs;        // 16-bit D2/S2 pairs counted from the clipped left edge
};

using R = KernelRow;

// The rows of the per-pixel and run-table tables, one case per line.
// clang-format off
const BlitCase Cases[] = {
    // 32-bit, per-pixel path.
    {"none copy key", true, Src::Direct, 0, 0, White, false, 1, false, 1, 1, 2, R::N1, R::N1, false},
    {"none copy no key", true, Src::Direct, 0, 0, White, false, 0, false, 1, 1, 2, R::N1, R::N1, false},
    {"none tint", true, Src::Direct, 0, 9, Tint, false, 1, false, 1, 1, 2, R::N2, R::N2, false},
    {"none graph", true, Src::Direct, 0, 0, White, true, 1, false, 1, 1, 2, R::N3, R::N3, false},
    {"none alpha", true, Src::Alpha, 0, 0, White, false, 1, false, 1, 1, 2, R::N3, R::N1, false},
    {"none alpha tint graph", true, Src::Alpha, 0, 0, Tint, true, 1, false, 1, 1, 2, R::N3, R::N3, false},
    {"none alpha no flag", true, Src::Alpha, 0, 0, White, false, 0, false, 1, 1, 2, R::N3, R::N3, false},
    {"alpha 255 is none", true, Src::Direct, 1, 255, White, false, 1, false, 1, 1, 2, R::N1, R::N1, false},
    {"alpha 0", true, Src::Direct, 1, 0, White, true, 1, false, 1, 1, 2, R::Z0, R::Z0, false},
    {"alpha half", true, Src::Direct, 1, 128, White, false, 1, false, 0, 1, 2, R::A2, R::A2, false},
    {"alpha half mmx", true, Src::Direct, 1, 128, White, false, 0, false, 1, 1, 2, R::A2, R::A2, false},
    {"alpha half tint", true, Src::Direct, 1, 128, Tint, false, 1, false, 1, 1, 2, R::A1, R::A1, false},
    {"alpha 77", true, Src::Direct, 1, 77, White, false, 1, false, 1, 1, 2, R::A1, R::A1, false},
    {"alpha 77 alpha src", true, Src::Alpha, 1, 77, White, false, 1, false, 1, 1, 2, R::A1, R::A1, false},
    {"alpha 128 alpha graph", true, Src::Alpha, 1, 128, White, true, 1, false, 1, 1, 2, R::A1, R::A1, false},
    {"add full mmx", true, Src::Direct, 2, 255, White, false, 1, false, 1, 1, 2, R::D3, R::D3, false},
    {"add full plain", true, Src::Direct, 2, 255, White, false, 0, false, 0, 1, 2, R::D2, R::D2, false},
    {"add full graph", true, Src::Direct, 2, 255, White, true, 1, false, 1, 1, 2, R::D1, R::D1, false},
    {"add full alpha", true, Src::Alpha, 2, 255, White, false, 1, false, 1, 1, 2, R::D1, R::D1, false},
    {"add 100 tint", true, Src::Direct, 2, 100, Tint, false, 1, false, 1, 1, 2, R::D1, R::D1, false},
    {"sub full mmx", true, Src::Direct, 3, 255, White, false, 1, false, 1, 1, 2, R::S3, R::S3, false},
    {"sub full plain", true, Src::Direct, 3, 255, White, false, 1, false, 0, 1, 2, R::S2, R::S2, false},
    {"sub 0", true, Src::Palette, 3, 0, White, false, 1, false, 1, 1, 2, R::Z0, R::Z0, false},
    {"sub 90 alpha", true, Src::Alpha, 3, 90, White, true, 0, false, 1, 1, 2, R::S1, R::S1, false},
    {"mul", true, Src::Direct, 4, 0, White, false, 1, false, 1, 1, 2, R::M1, R::M1, false},
    {"mul alpha no flag", true, Src::Alpha, 4, 0, Tint, false, 0, false, 1, 1, 2, R::M1, R::M1, false},
    {"mul alpha", true, Src::Alpha, 4, 0, White, true, 1, false, 1, 1, 2, R::M1, R::M1, false},
    {"mode 5", true, Src::Direct, 5, 128, White, false, 1, false, 1, 1, 2, R::Z0, R::Z0, false},
    {"mode -1", true, Src::Direct, -1, 128, White, false, 1, false, 1, 1, 2, R::Z0, R::Z0, false},
    {"palette key", true, Src::Palette, 0, 0, White, false, 1, false, 1, 1, 2, R::N1, R::N1, false},
    {"palette half", true, Src::Palette, 1, 128, White, false, 2, false, 1, 1, 2, R::A2, R::A2, false},
    {"palette add full", true, Src::Palette, 2, 255, White, false, 0, false, 1, 1, 2, R::D3, R::D3, false},
    // 32-bit, run-table path (transparent flag 1, whole and unclipped).
    {"run none", true, Src::Direct, 0, 0, White, false, 1, true, 1, 1, 2, R::N1, R::N1, false},
    {"run half", true, Src::Direct, 1, 128, White, false, 1, true, 1, 1, 2, R::A1, R::A1, false},
    {"run add full", true, Src::Direct, 2, 255, White, false, 1, true, 1, 1, 2, R::D1, R::D1, false},
    {"run sub full", true, Src::Palette, 3, 255, White, false, 1, true, 1, 1, 2, R::S1, R::S1, false},
    {"run alpha", true, Src::Alpha, 0, 0, White, true, 1, true, 1, 1, 2, R::N3, R::N3, false},
    {"run alpha no graph", true, Src::Alpha, 1, 200, White, false, 1, true, 1, 1, 2, R::A1, R::A1, false},
    // The same image clipped takes the per-pixel path, and flag 2 never the run table.
    {"run clipped half", true, Src::Direct, 1, 128, White, false, 1, true, 1, -2, 4, R::A2, R::A2, false},
    {"run flag 2 half", true, Src::Direct, 1, 128, White, false, 2, true, 1, 1, 2, R::A2, R::A2, false},
    {"clipped graph", true, Src::Alpha, 1, 150, White, true, 1, false, 1, 5, -1, R::A1, R::A1, false},

    // 16-bit, per-pixel path.
    {"16 none key", false, Src::Direct, 0, 0, White, false, 1, false, 1, 1, 2, R::N1, R::N1, false},
    {"16 none tint", false, Src::Direct, 0, 0, Tint, false, 0, false, 1, 1, 2, R::N2, R::N2, false},
    {"16 none graph", false, Src::Palette, 0, 0, White, true, 1, false, 1, 1, 2, R::N3, R::N3, false},
    {"16 none alpha", false, Src::Alpha, 0, 0, White, false, 1, false, 1, 1, 2, R::N3, R::N1, false},
    {"16 none alpha no flag", false, Src::Alpha, 0, 0, White, false, 0, false, 1, 1, 2, R::N3, R::N3, false},
    {"16 half", false, Src::Direct, 1, 128, White, false, 1, false, 1, 1, 2, R::A2, R::A2, false},
    {"16 cube", false, Src::Direct, 1, 64, White, false, 1, false, 1, 1, 2, R::A3, R::A3, false},
    {"16 cube palette", false, Src::Palette, 1, 201, White, false, 0, false, 1, 1, 2, R::A3, R::A3, false},
    {"16 signed tint", false, Src::Direct, 1, 64, Tint, false, 1, false, 1, 1, 2, R::A4, R::A4, false},
    {"16 alpha src", false, Src::Alpha, 1, 64, White, false, 1, false, 1, 1, 2, R::A1, R::A4, false},
    {"16 alpha src graph", false, Src::Alpha, 1, 64, Tint, true, 1, false, 1, 1, 2, R::A1, R::A1, false},
    {"16 graph", false, Src::Direct, 1, 128, White, true, 1, false, 1, 1, 2, R::A1, R::A1, false},
    {"16 add full pairs", false, Src::Direct, 2, 255, White, false, 1, false, 1, 1, 2, R::D2, R::D2, true},
    {"16 add full odd start", false, Src::Direct, 2, 255, White, false, 0, false, 1, -1, 2, R::D2, R::D2, true},
    {"16 add full palette", false, Src::Palette, 2, 255, White, false, 1, false, 1, 2, 2, R::D2, R::D2, true},
    {"16 add 100", false, Src::Direct, 2, 100, Tint, false, 1, false, 1, 1, 2, R::D1, R::D1, false},
    {"16 add alpha", false, Src::Alpha, 2, 255, Tint, false, 1, false, 1, 1, 2, R::D1, R::D1, false},
    {"16 add alpha graph", false, Src::Alpha, 2, 180, White, true, 0, false, 1, 1, 2, R::D1, R::D1, false},
    {"16 sub full pairs", false, Src::Direct, 3, 255, White, false, 1, false, 1, 1, 2, R::S2, R::S2, true},
    {"16 sub full no key", false, Src::Palette, 3, 255, White, false, 0, false, 1, 1, 2, R::S2, R::S2, true},
    {"16 sub 200", false, Src::Direct, 3, 200, White, true, 1, false, 1, 1, 2, R::S1, R::S1, false},
    {"16 sub 0", false, Src::Palette, 3, 0, White, false, 1, false, 1, 1, 2, R::Z0, R::Z0, false},
    {"16 mul", false, Src::Direct, 4, 77, Tint, false, 1, false, 1, 1, 2, R::M1, R::M1, false},
    {"16 mul alpha no flag", false, Src::Alpha, 4, 0, White, false, 0, false, 1, 1, 2, R::M1, R::M1, false},
    // 16-bit, run-table path.
    {"16 run half", false, Src::Direct, 1, 128, White, false, 1, true, 1, 1, 2, R::A4, R::A4, false},
    {"16 run cube", false, Src::Palette, 1, 64, White, false, 1, true, 1, 1, 2, R::A4, R::A4, false},
    {"16 run add full", false, Src::Direct, 2, 255, White, false, 1, true, 1, 1, 2, R::D1, R::D1, false},
    {"16 run sub full", false, Src::Direct, 3, 255, White, false, 1, true, 1, 1, 2, R::S1, R::S1, false},
    {"16 run alpha", false, Src::Alpha, 1, 99, White, false, 1, true, 1, 1, 2, R::A1, R::A4, false},
    {"16 run clipped cube", false, Src::Direct, 1, 64, White, false, 1, true, 1, 4, 4, R::A3, R::A3, false},
};
// clang-format on

void PrintTo(const BlitCase& c, std::ostream* os) { *os << c.Name; }

// Builds the fixed tables before each case and puts MmxFlag back to 1 afterwards. TearDown also
// runs when a fatal assertion leaves the test early, so a case that set the flag to 0 does not
// affect later tests.
class BlitGolden : public ::testing::TestWithParam<BlitCase> {
 protected:
  void SetUp() override { BuildFixedBlendTables(); }
  void TearDown() override { MmxFlag = 1; }
};

// The source pixel at (u, v) with the row it takes.
struct SourcePixel {
  // Set for pixels the draw must leave out; the destination is then expected to keep its old
  // value.
  bool Skip;
  uint32_t Colour;
  int Alpha;
  KernelRow Row;
};

// Combines what the image says about a pixel with what the case expects: opaque pixels take the
// case's Opaque row and the rest take Row.
SourcePixel Classify(const BlitCase& c, TestImage& s, int u, int v) {
  TestSourcePixel p = ClassifyTestSource(s, c.Wide, c.Kind, c.Trans, u, v);
  return {p.Skip, p.Colour, p.Alpha, p.Opaque ? c.Opaque : c.Row};
}

TEST_P(BlitGolden, MatchesTheReferenceRow) {
  const BlitCase& c = GetParam();
  const int format = c.Wide ? MEMIMGFormatXRGB8888 : MEMIMGFormatRGB565;
  const uint32_t key = TestSourceKey(c.Wide, c.Kind);
  // A fixed seed makes a failing pixel fail again with the same values.
  std::mt19937 random(1234);
  TestImage source(SourceW, SourceH, format, c.Kind == Src::Palette, c.Kind == Src::Alpha, key,
                   c.RunTable ? 1 : 0);
  // Two columns and one row larger than the source, so the blit cannot step through the graph with
  // the source's row length without reading the wrong values.
  TestImage graph(SourceW + 2, SourceH + 1, MEMIMGFormatChannel8);
  TestImage dest(DestW, DestH, format);
  TestImage before(DestW, DestH, format);
  ASSERT_TRUE(source.Ok() && graph.Ok() && dest.Ok() && before.Ok());
  FillTestSource(source, c.Wide, c.Kind, random);
  graph.FillRandom(random, 0xFF);
  // The 32-bit fill includes the top byte, so the comparison also checks what the draw does to the
  // bits outside the three colour channels.
  dest.FillRandom(random, c.Wide ? 0xFFFFFFFFu : 0xFFFFu);
  before.CopyFrom(dest);
  if (c.RunTable) {
    // The pixels have to be filled first, since the table describes their runs. The valid flag is
    // then set by hand to let the blit use it.
    BuildMEMIMGRunTable(source.Get());
    source->RunTableValidFlag = 1;
  }
  // The blit and the expected value below both read this global table, so it must not be rebuilt
  // between the draw and the comparison.
  MakeBlendGraphTable(nullptr, 100, 90);
  MmxFlag = c.Mmx;
  // The clip area is the whole destination, so the clipped cases lose pixels only at the image's
  // own edges.
  SetDrawStateForTest(c.Mode, c.Param, c.Bright, {0, 0, DestW, DestH});

  BlitMEMIMG(dest.Get(), source.Get(), c.X, c.Y, c.Trans, c.Graph ? graph.Get() : nullptr);

  for (int y = 0; y < DestH; ++y) {
    // Maps the destination row back to the source row; a value outside 0 to SourceH - 1 means this
    // row was not drawn.
    const int v = y - c.Y;
    // Pairs count from the clipped left edge.
    const int left = c.X < 0 ? 0 : c.X;
    for (int x = 0; x < DestW; ++x) {
      const int u = x - c.X;
      uint32_t d = before.At(x, y);
      uint32_t expected = d;
      bool inside = u >= 0 && u < SourceW && v >= 0 && v < SourceH;
      // For Z0 the expected value stays the old destination pixel, even inside the source
      // rectangle.
      if (inside && c.Row != R::Z0) {
        SourcePixel p = Classify(c, source, u, v);
        if (c.Pairs && !p.Skip) {
          // Finds the even member of the pair, counted from left. With X = 1, x = 3 is two pixels
          // in, so it comes first and its partner is 4; with X = -1, left is 0 and x = 3 is the
          // second of the pair 2 and 3.
          const int first = x - ((x - left) % 2);
          const int partner = first == x ? x + 1 : first;
          // Only the right side needs a check, because the first pixel of a pair is never left of
          // the clipped edge. With X = 1 the source covers x 1 to 7, so 7 would pair with 8 and is
          // drawn alone.
          bool partnerInside = partner - c.X < SourceW && partner < DestW;
          SourcePixel q = partnerInside ? Classify(c, source, partner - c.X, v) : SourcePixel{};
          if (partnerInside && !q.Skip) {
            uint32_t out0, out1;
            // The pair reference takes the left pixel's values first. When x is the right one, its
            // own values move to the second place and its result is out1.
            const bool low = first == x;
            ReferencePair16(p.Row, low ? d : before.At(partner, y), low ? p.Colour : q.Colour,
                            low ? before.At(partner, y) : d, low ? q.Colour : p.Colour, &out0,
                            &out1);
            expected = low ? out0 : out1;
          } else {
            // Used when the partner is cut off or skipped, so this pixel is blended singly with
            // the same row. The two -1 values say that there is neither a graph nor a source
            // alpha, which holds for all cases with Pairs set.
            expected = ReferenceKernel16({p.Row, d, p.Colour, c.Param, -1, -1, c.Bright});
          }
        } else if (!p.Skip) {
          // The graph is read at the source's coordinates and passed through the table built
          // above; -1 means no graph takes part.
          int g = c.Graph ? BlendGraphTable[graph.At(u, v)] : -1;
          KernelCase k{p.Row, d, p.Colour, c.Param, g, p.Alpha, c.Bright};
          expected = c.Wide ? ReferenceKernel32(k) : ReferenceKernel16(k);
        }
      }
      // Compares the entire destination, so stray writes outside the source rectangle or onto
      // skipped pixels fail too.
      ASSERT_EQ(dest.At(x, y), expected) << c.Name << " at " << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BlitGolden, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<BlitCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "mode -1" becomes "mode__1". Case names must stay different
                           // after this replacement.
                           std::string name = info.param.Name;
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// A draw clipped by the clip area gives, over its visible part, the pixels of
// the unclipped draw where both paths take the same row.
TEST(Blit, ClippedDrawMatchesTheUnclippedOne) {
  BuildFixedBlendTables();
  std::mt19937 random(99);
  TestImage source(6, 5, MEMIMGFormatXRGB8888, 0, 1, 0, 1);
  TestImage graph(6, 5, MEMIMGFormatChannel8);
  TestImage a(12, 10, MEMIMGFormatXRGB8888), b(12, 10, MEMIMGFormatXRGB8888);
  FillTestSource(source, true, Src::Alpha, random);
  graph.FillRandom(random, 0xFF);
  a.FillRandom(random, 0xFFFFFFFF);
  b.CopyFrom(a);
  BuildMEMIMGRunTable(source.Get());
  // The identity table: graph values reach the blend unchanged.
  MakeBlendGraphTable(nullptr, 128, 255);
  // One pair of mode and parameter for each of the five drawing modes. The images are not refilled
  // in between, so each draw blends onto the result of the previous one; the compared area is
  // known to be equal by then.
  const int modes[][2] = {{0, 0}, {1, 90}, {2, 255}, {3, 40}, {4, 0}};
  for (const auto& m : modes) {
    // Set before both draws, so that clipping alone decides which path is taken.
    source->RunTableValidFlag = 1;
    SetDrawStateForTest(m[0], m[1], White, {0, 0, 12, 10});
    BlitMEMIMG(a.Get(), source.Get(), 3, 2, 1, graph.Get());  // whole: run table
    // The image covers x 3 to 8 and y 2 to 6, and this clip area leaves x 5 to 8 and y 4 to 6
    // visible. The comparison runs on to the image's edge, so it also covers pixels that neither
    // draw may touch.
    SetDrawStateForTest(m[0], m[1], White, {5, 4, 12, 10});
    source->RunTableValidFlag = 1;
    BlitMEMIMG(b.Get(), source.Get(), 3, 2, 1, graph.Get());  // clipped: per pixel
    for (int y = 4; y < 10; ++y)
      for (int x = 5; x < 12; ++x)
        ASSERT_EQ(a.At(x, y), b.At(x, y)) << m[0] << " " << x << "," << y;
  }
}

TEST(Blit, RefusalsDrawNothing) {
  BuildFixedBlendTables();
  std::mt19937 random(5);
  // A plain copy with a clip area over the full destination, so neither the mode nor the clipping
  // can be what keeps the pixels unchanged in the loop below.
  SetDrawStateForTest(0, 0, White, {0, 0, 8, 8});
  // The destination's format, palette and alpha settings and the source's format; the source never
  // has a palette or alpha here.
  struct Refusal {
    int DestFormat, DestPalette, DestAlpha, SourceFormat;
  };
  const Refusal refusals[] = {
      {MEMIMGFormatRGB565, 0, 0, MEMIMGFormatXRGB8888},    // formats differ
      {MEMIMGFormatXRGB8888, 1, 0, MEMIMGFormatXRGB8888},  // palette destination
      {MEMIMGFormatXRGB8888, 0, 1, MEMIMGFormatXRGB8888},  // alpha destination
      {MEMIMGFormatChannel8, 0, 0, MEMIMGFormatChannel8},  // single-channel images
      {MEMIMGFormatChannel16, 0, 0, MEMIMGFormatChannel16},
  };
  for (const Refusal& r : refusals) {
    TestImage dest(8, 8, r.DestFormat, r.DestPalette, r.DestAlpha);
    TestImage before(8, 8, r.DestFormat, r.DestPalette, r.DestAlpha);
    TestImage source(4, 4, r.SourceFormat);
    // Source and destination get different random pixels, so a draw that was wrongly let through
    // would be visible.
    dest.FillRandom(random, 0xFFFFFFFF);
    before.CopyFrom(dest);
    source.FillRandom(random, 0xFFFFFFFF);
    BlitMEMIMG(dest.Get(), source.Get(), 1, 1, 0, nullptr);
    EXPECT_TRUE(dest.SamePixels(before)) << r.DestFormat << " " << r.SourceFormat;
  }
  // Wholly outside the clip area, and at the edge of the coordinate range.
  TestImage dest(8, 8, MEMIMGFormatXRGB8888), before(8, 8, MEMIMGFormatXRGB8888);
  TestImage source(4, 4, MEMIMGFormatXRGB8888);
  source.FillRandom(random, 0xFFFFFFFF);
  // The right and bottom edges are exclusive. An image 4 wide at x = 6 starts just past the area,
  // and at x = -2 it ends at 2, just before it; both overlap it vertically, so only the horizontal
  // test rules them out.
  SetDrawStateForTest(0, 0, White, {2, 2, 6, 6});
  BlitMEMIMG(dest.Get(), source.Get(), 6, 0, 0, nullptr);
  BlitMEMIMG(dest.Get(), source.Get(), -2, 0, 0, nullptr);
  // Adding the width of 4 to this position exceeds the int range. A wrapped sum must not make the
  // image count as visible.
  BlitMEMIMG(dest.Get(), source.Get(), INT32_MAX - 1, INT32_MAX - 1, 0, nullptr);
  EXPECT_TRUE(dest.SamePixels(before));
}

// A colour key outside the pixel's range (an index of 256 or more, an RGB565
// key above 16 bits) matches no pixel: its low byte or half is not compared.
TEST(Blit, KeysOutsideThePixelRangeSkipNothing) {
  BuildFixedBlendTables();
  SetDrawStateForTest(0, 0, White, {0, 0, 4, 2});
  // Key 0x105 has the low byte 5, the index used for all the pixels, and key 0x11234 has the low
  // half 0x1234, the direct pixel value. Comparing only the low part would skip everything.
  TestImage palette(4, 1, MEMIMGFormatRGB565, 1, 0, 0x105);
  TestImage direct(4, 1, MEMIMGFormatRGB565, 0, 0, 0x11234);
  for (int x = 0; x < 4; ++x) {
    palette.Set(x, 0, 5);
    direct.Set(x, 0, 0x1234);
  }
  palette->PaletteBuffer.Rgb565[5] = 0xBEEF;
  // Six colours make index 5 the last valid entry.
  palette->PaletteColorNum = 6;
  TestImage dest(4, 2, MEMIMGFormatRGB565);
  // The palette image goes to row 0 with transparent flag 1 and the direct one to row 1 with flag
  // 2, so the two draws do not overwrite each other.
  BlitMEMIMG(dest.Get(), palette.Get(), 0, 0, 1, nullptr);
  BlitMEMIMG(dest.Get(), direct.Get(), 0, 1, 2, nullptr);
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(dest.At(x, 0), 0xBEEFu);
    EXPECT_EQ(dest.At(x, 1), 0x1234u);
  }
}

// A stale run table is not used after the image was drawn into.
TEST(Blit, DrawingIntoAnImageInvalidatesItsRunTable) {
  BuildFixedBlendTables();
  TestImage image(4, 4, MEMIMGFormatXRGB8888, 0, 0, 0, 1);
  TestImage source(2, 2, MEMIMGFormatXRGB8888);
  BuildMEMIMGRunTable(image.Get());
  // Marks the table as valid before the draw, so that the 0 expected at the end can only come from
  // the blit.
  image->RunTableValidFlag = 1;
  SetDrawStateForTest(0, 0, White, {0, 0, 4, 4});
  // Here the image with the run table is the destination. Changing even its 2 by 2 corner means
  // the stored runs may no longer match its pixels.
  BlitMEMIMG(image.Get(), source.Get(), 0, 0, 0, nullptr);
  EXPECT_EQ(image->RunTableValidFlag, 0);
}

}  // namespace
