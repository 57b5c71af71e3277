// The stretched blit: its column and row stepping, alone and in images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "render/BlendTables.h"
#include "render/MemImg.h"
#include "render/StretchBlit.h"
#include "render/StretchStep.h"
#include "support/BlitTestImages.h"
#include "support/KernelReference.h"

namespace {

// The source indices one axis walks for the destination pixels that remain
// after `skipped` were clipped away.
std::vector<int> AxisSequence(int length, int sourceLength, int skipped, bool fast) {
  StretchAxis axis;
  std::vector<int> out;
  // A refused size yields an empty sequence, so a caller that indexes the result needs sizes the
  // axis accepts.
  if (!SetupStretchAxis(length, sourceLength, skipped, &axis)) return out;
  int index = axis.Start;
  int32_t acc = axis.Acc;
  for (int j = skipped; j < length; ++j) {
    out.push_back(index);
    // No pixel follows the last one, so the walk stops before advancing; one more step could leave
    // the source.
    if (j + 1 == length) break;
    // AdvanceStretchAxis updates acc and returns how many source pixels to move on: 0 or 1 when
    // enlarging, possibly several when shrinking.
    index += fast ? AdvanceStretchAxis<true>(&acc, axis.Step)
                  : AdvanceStretchAxis<false>(&acc, axis.Step);
  }
  return out;
}

struct AxisCase {
  int length, sourceLength, skipped;
  bool fast;
  std::vector<int> expected;
};

TEST(StretchStep, SequencesOfTheTable) {
  // The step is length * 65536 / sourceLength. For 2 from 4 it is 32768, so destination pixel 1
  // lies at 65536 / 32768 = 2 in the general loops, while the fast ones stop one short at 1. In 4
  // from 16 the fast walk likewise trails by one from the second pixel on. When enlarging, or at
  // equal size, the two agree.
  const AxisCase cases[] = {
      {4, 2, 0, false, {0, 0, 1, 1}},  // doubling
      {4, 2, 0, true, {0, 0, 1, 1}},
      {2, 4, 0, false, {0, 2}},  // halving: the general loops skip on at 0
      {2, 4, 0, true, {0, 1}},   // the fast loops stop at 0
      {4, 8, 0, false, {0, 2, 4, 6}},
      {4, 8, 0, true, {0, 1, 3, 5}},
      {4, 16, 0, false, {0, 4, 8, 12}},
      {4, 16, 0, true, {0, 3, 7, 11}},
      {3, 3, 0, false, {0, 1, 2}},  // same size (a mirrored draw)
      {3, 3, 0, true, {0, 1, 2}},
      {8, 4, 3, false, {1, 2, 2, 3, 3}},  // clipped 3 pixels while doubling
      {8, 4, 3, true, {1, 2, 2, 3, 3}},
      {5, 3, 0, false, {0, 0, 1, 1, 2}},
      {5, 3, 0, true, {0, 0, 1, 1, 2}},
  };
  for (const AxisCase& c : cases) {
    EXPECT_EQ(AxisSequence(c.length, c.sourceLength, c.skipped, c.fast), c.expected)
        << c.length << " from " << c.sourceLength << " skip " << c.skipped << " fast " << c.fast;
  }
}

TEST(StretchStep, ClippedStartAccumulator) {
  StretchAxis axis;
  ASSERT_TRUE(SetupStretchAxis(8, 4, 3, &axis));
  EXPECT_EQ(axis.Step, 131072u);
  // Three skipped pixels are 3 * 65536 = 196608, which is one step of 131072 with 65536 over. The
  // walk therefore resumes halfway through source column 1, not at its beginning.
  EXPECT_EQ(axis.Start, 1);
  EXPECT_EQ(axis.Acc, 65536);  // the second destination pixel of column 1
}

// The general loops take floor((skipped + j) * 65536 / step); the fast loops
// never run ahead of them, agree with them when enlarging, and both stay
// inside the source.
TEST(StretchStep, GeneralFormulaAndBoundsOnRandomSizes) {
  std::mt19937 random(7);
  for (int n = 0; n < 3000; ++n) {
    int length = 1 + static_cast<int>(random() % 300);
    int source = 1 + static_cast<int>(random() % 300);
    int skipped = static_cast<int>(random() % length);
    StretchAxis axis;
    ASSERT_TRUE(SetupStretchAxis(length, source, skipped, &axis));
    std::vector<int> general = AxisSequence(length, source, skipped, false);
    std::vector<int> fast = AxisSequence(length, source, skipped, true);
    ASSERT_EQ(general.size(), static_cast<size_t>(length - skipped));
    ASSERT_EQ(fast.size(), general.size());
    for (size_t j = 0; j < general.size(); ++j) {
      // The formula counts from the unclipped start, so a clipped walk must match the tail of the
      // full one and not restart its rounding at the clip edge.
      int64_t expected =
          ((static_cast<int64_t>(skipped) + static_cast<int64_t>(j)) << 16) / axis.Step;
      ASSERT_EQ(general[j], expected) << length << " " << source << " " << skipped << " " << j;
      ASSERT_LE(fast[j], general[j]);
      ASSERT_GE(fast[j], 0);
      // Truncation takes less than 1 off the step, so source * step exceeds length * 65536 -
      // source. For a source of up to 65536 that is at least (length - 1) * 65536, which keeps the
      // last index below source.
      ASSERT_LT(general[j], source);
      if (length >= source) {
        ASSERT_EQ(fast[j], general[j]);
      }
    }
  }
}

TEST(StretchStep, RefusesSizesThatWouldWrapOrStepZero) {
  StretchAxis axis;
  EXPECT_TRUE(SetupStretchAxis(32767, 1, 0, &axis));
  // 32767 * 65536 is 2147418112 and fits the int32_t accumulator; a length of 32768 would make it
  // 2^31, which does not.
  EXPECT_EQ(axis.Step, 32767u * 65536u);
  EXPECT_FALSE(SetupStretchAxis(32768, 1, 0, &axis));
  EXPECT_FALSE(SetupStretchAxis(65536, 3, 0, &axis));  // 65536 * 65536 wraps to 0
  EXPECT_FALSE(SetupStretchAxis(1, 65537, 0, &axis));  // step 0
  EXPECT_TRUE(SetupStretchAxis(1, 65536, 0, &axis));
  EXPECT_EQ(axis.Step, 1u);
  EXPECT_FALSE(SetupStretchAxis(4, 0, 0, &axis));
  EXPECT_FALSE(SetupStretchAxis(0, 4, 0, &axis));
}

// ---- Stretched images against the reference ----

using Src = TestSource;
using R = KernelRow;
constexpr uint32_t White = 0xFFFFFF;
constexpr uint32_t Tint = 0xC080FE;
constexpr int DestW = 12, DestH = 8;

// A case gives the inputs and names the kernel row the blit should choose. The test computes the
// pixels from the reference for that row, so a wrong choice shows up as wrong pixels.
struct StretchCase {
  const char* Name;
  bool Wide;
  Src Kind;
  int SourceW, SourceH;
  RECT Rect;  // x1, y1, x2, y2 as handed over
  RECT Area;  // the draw clip area
  int Mode, Param;
  uint32_t Bright;
  bool Graph;
  int Trans;
  // Written to MmxFlag before the draw. At 32 bits it decides whether an unweighted full subtract
  // is S3 or S2; the 16-bit cases expect S2 even with the flag set.
  int Mmx;
  KernelRow Row;     // Z0: nothing drawn
  KernelRow Opaque;  // alpha-255 pixels under the transparent flag
  // True in the cases whose Row is N1, S2 or S3, the ones drawn without brightness or weights. It
  // changes the expected pixels when the draw shrinks the source.
  bool Fast;         // the fast loops' stepping
};

const RECT Whole = {0, 0, DestW, DestH};
// clang-format off
const StretchCase StretchCases[] = {
    {"copy enlarge", true, Src::Direct, 5, 3, {1, 1, 9, 6}, Whole, 0, 0, White, false, 1, 1, R::N1, R::N1, true},
    {"copy shrink", true, Src::Direct, 8, 6, {1, 1, 5, 4}, Whole, 0, 0, White, false, 1, 1, R::N1, R::N1, true},
    {"copy shrink tint", true, Src::Direct, 8, 6, {1, 1, 5, 4}, Whole, 0, 0, Tint, false, 1, 1, R::N2, R::N2, false},
    {"copy palette key", true, Src::Palette, 8, 6, {1, 1, 5, 4}, Whole, 1, 255, White, false, 1, 1, R::N1, R::N1, true},
    {"none alpha", true, Src::Alpha, 8, 6, {1, 1, 5, 4}, Whole, 0, 0, White, false, 1, 1, R::N3, R::N1, false},
    {"none graph enlarge", true, Src::Direct, 3, 2, {2, 1, 8, 5}, Whole, 0, 0, White, true, 0, 1, R::N3, R::N3, false},
    {"alpha 200 shrink", true, Src::Direct, 8, 6, {1, 1, 5, 4}, Whole, 1, 200, White, false, 1, 1, R::A1, R::A1, false},
    {"alpha 128 is no half", true, Src::Direct, 5, 3, {1, 1, 9, 6}, Whole, 1, 128, White, false, 1, 1, R::A1, R::A1, false},
    {"alpha alpha graph", true, Src::Alpha, 5, 3, {9, 6, 1, 1}, Whole, 1, 70, Tint, true, 1, 1, R::A1, R::A1, false},
    {"add 255 is no full add", true, Src::Direct, 5, 3, {1, 1, 9, 6}, Whole, 2, 255, White, false, 1, 1, R::D1, R::D1, false},
    {"sub full mmx shrink", true, Src::Direct, 8, 6, {1, 1, 5, 4}, Whole, 3, 255, White, false, 1, 1, R::S3, R::S3, true},
    {"sub full plain shrink", true, Src::Palette, 8, 6, {1, 1, 5, 4}, Whole, 3, 255, White, false, 0, 0, R::S2, R::S2, true},
    {"sub full graph", true, Src::Direct, 8, 6, {1, 1, 5, 4}, Whole, 3, 255, White, true, 1, 1, R::S1, R::S1, false},
    {"sub 0", true, Src::Palette, 5, 3, {1, 1, 9, 6}, Whole, 3, 0, White, false, 1, 1, R::Z0, R::Z0, false},
    {"mul alpha no flag", true, Src::Alpha, 5, 3, {1, 1, 9, 6}, Whole, 4, 0, White, false, 0, 1, R::M1, R::M1, false},
    {"mul alpha", true, Src::Alpha, 5, 3, {1, 1, 9, 6}, Whole, 4, 0, White, false, 1, 1, R::M1, R::M1, false},
    {"mirror x same size", true, Src::Direct, 5, 3, {7, 2, 2, 5}, Whole, 0, 0, White, false, 1, 1, R::N1, R::N1, true},
    {"mirror y", true, Src::Direct, 5, 3, {1, 7, 11, 1}, Whole, 2, 90, Tint, false, 1, 1, R::D1, R::D1, false},
    {"mirror both clipped", true, Src::Direct, 5, 3, {11, 7, -4, -2}, {1, 2, 10, 7}, 0, 0, White, false, 1, 1, R::N1, R::N1, true},
    {"clipped doubling", true, Src::Direct, 4, 3, {-3, 0, 5, 6}, Whole, 1, 33, White, true, 1, 1, R::A1, R::A1, false},
    {"clipped shrink fast", true, Src::Direct, 16, 6, {-2, 1, 6, 4}, {1, 0, 12, 8}, 3, 255, White, false, 0, 1, R::S3, R::S3, true},
    {"mode 5", true, Src::Direct, 5, 3, {1, 1, 9, 6}, Whole, 5, 128, White, false, 1, 1, R::Z0, R::Z0, false},
    {"mode -2", true, Src::Direct, 5, 3, {1, 1, 9, 6}, Whole, -2, 128, White, false, 1, 1, R::Z0, R::Z0, false},
    {"16 copy shrink", false, Src::Direct, 8, 6, {1, 1, 5, 4}, Whole, 0, 0, White, false, 1, 1, R::N1, R::N1, true},
    {"16 copy alpha", false, Src::Alpha, 3, 2, {1, 1, 9, 6}, Whole, 0, 0, White, false, 1, 1, R::N3, R::N1, false},
    {"16 alpha 128", false, Src::Direct, 5, 3, {1, 1, 9, 6}, Whole, 1, 128, White, false, 1, 1, R::A4, R::A4, false},
    {"16 alpha 64 palette", false, Src::Palette, 8, 6, {5, 4, 1, 1}, Whole, 1, 64, Tint, false, 1, 1, R::A4, R::A4, false},
    {"16 alpha alpha src", false, Src::Alpha, 5, 3, {1, 1, 9, 6}, Whole, 1, 64, White, false, 1, 1, R::A1, R::A4, false},
    {"16 alpha graph", false, Src::Direct, 5, 3, {1, 1, 9, 6}, Whole, 1, 64, White, true, 1, 1, R::A1, R::A1, false},
    {"16 add 255", false, Src::Direct, 5, 3, {1, 1, 9, 6}, Whole, 2, 255, White, false, 1, 1, R::D1, R::D1, false},
    {"16 add alpha", false, Src::Alpha, 5, 3, {1, 1, 9, 6}, Whole, 2, 140, Tint, false, 0, 1, R::D1, R::D1, false},
    {"16 sub full single", false, Src::Direct, 8, 6, {1, 1, 5, 4}, Whole, 3, 255, White, false, 1, 1, R::S2, R::S2, true},
    {"16 sub full enlarge", false, Src::Palette, 3, 2, {1, 1, 10, 7}, Whole, 3, 255, White, false, 0, 1, R::S2, R::S2, true},
    {"16 mul", false, Src::Direct, 5, 3, {9, 6, 1, 1}, Whole, 4, 0, Tint, true, 1, 1, R::M1, R::M1, false},
};
// clang-format on

void PrintTo(const StretchCase& c, std::ostream* os) { *os << c.Name; }

class StretchGolden : public ::testing::TestWithParam<StretchCase> {
 protected:
  void SetUp() override { BuildFixedBlendTables(); }
  // gtest runs TearDown even after a failed ASSERT, so the flag a case set does not reach the
  // tests after it.
  void TearDown() override { MmxFlag = 1; }
};

// The source index the destination pixel `j` (counted from the ordered
// rectangle's start edge) takes, in walking order.
int SourceIndexFor(int length, int sourceLength, int skipped, int j, bool fast) {
  // The general stepping has a closed formula from the unclipped edge, so skipped does not matter.
  // The fast walk does depend on where it starts: for 4 from 16, pixel 1 takes source 3 when pixel
  // 0 was drawn, but source 4 when pixel 0 was clipped and the exact start is used. It is
  // therefore replayed, and j must not be below skipped.
  if (!fast) {
    StretchAxis axis;
    SetupStretchAxis(length, sourceLength, 0, &axis);
    return static_cast<int>((static_cast<int64_t>(j) << 16) / axis.Step);
  }
  return AxisSequence(length, sourceLength, skipped, true)[j - skipped];
}

TEST_P(StretchGolden, MatchesTheReferenceRow) {
  const StretchCase& c = GetParam();
  const int format = c.Wide ? MEMIMGFormatXRGB8888 : MEMIMGFormatRGB565;
  std::mt19937 random(4321);
  TestImage source(c.SourceW, c.SourceH, format, c.Kind == Src::Palette, c.Kind == Src::Alpha,
                   TestSourceKey(c.Wide, c.Kind));
  // The graph is one column and two rows larger than the source, so reading it with the source's
  // dimensions or pitch would pick up different values.
  TestImage graph(c.SourceW + 1, c.SourceH + 2, MEMIMGFormatChannel8);
  TestImage dest(DestW, DestH, format), before(DestW, DestH, format);
  ASSERT_TRUE(source.Ok() && graph.Ok() && dest.Ok() && before.Ok());
  FillTestSource(source, c.Wide, c.Kind, random);
  graph.FillRandom(random, 0xFF);
  dest.FillRandom(random, c.Wide ? 0xFFFFFFFFu : 0xFFFFu);
  before.CopyFrom(dest);
  // The table is filled before the draw because the expected weights below are read from it too.
  MakeBlendGraphTable(nullptr, 100, 90);
  MmxFlag = c.Mmx;
  SetDrawStateForTest(c.Mode, c.Param, c.Bright, c.Area);

  const RECT rect = c.Rect;
  EXPECT_EQ(
      StretchBlitMEMIMG(dest.Get(), source.Get(), &rect, c.Trans, c.Graph ? graph.Get() : nullptr),
      0);

  const bool mirrorX = c.Rect.right < c.Rect.left, mirrorY = c.Rect.bottom < c.Rect.top;
  const int left = mirrorX ? c.Rect.right : c.Rect.left,
            right = mirrorX ? c.Rect.left : c.Rect.right;
  const int top = mirrorY ? c.Rect.bottom : c.Rect.top,
            bottom = mirrorY ? c.Rect.top : c.Rect.bottom;
  // The distance from the ordered edge to the clip edge becomes the skipped count: in the clipped
  // doubling case left is -3 and clipLeft 0, so 3 columns are skipped.
  const int clipLeft = std::max(left, c.Area.left), clipTop = std::max(top, c.Area.top);
  for (int y = 0; y < DestH; ++y) {
    for (int x = 0; x < DestW; ++x) {
      uint32_t d = before.At(x, y);
      uint32_t expected = d;
      // Both rectangles are half-open. Pixels outside them keep their old value as the expected
      // one, so the loop over the whole image also catches writes beyond the clip.
      bool inside = x >= clipLeft && x < std::min(right, c.Area.right) && y >= clipTop &&
                    y < std::min(bottom, c.Area.bottom);
      if (inside && c.Row != R::Z0) {
        int col = SourceIndexFor(right - left, c.SourceW, clipLeft - left, x - left, c.Fast);
        int row = SourceIndexFor(bottom - top, c.SourceH, clipTop - top, y - top, c.Fast);
        // Mirroring is applied to the walked index, not to the walk: the destination still runs
        // left to right. For the rectangle {7, 2, 2, 5} over 5 source columns, x = 2 has col 0 and
        // reads u = 4.
        int u = mirrorX ? c.SourceW - 1 - col : col;
        int v = mirrorY ? c.SourceH - 1 - row : row;
        TestSourcePixel p = ClassifyTestSource(source, c.Wide, c.Kind, c.Trans, u, v);
        if (!p.Skip) {
          // The graph is sampled at the source position, mirrored along with it, and its value
          // passes through BlendGraphTable; -1 stands for no graph.
          int g = c.Graph ? BlendGraphTable[graph.At(u, v)] : -1;
          // Opaque pixels may take another row than the rest of the image: in the 16-bit alpha
          // source case at p=64, partly transparent pixels blend with A1 and opaque ones with A4.
          KernelCase k{p.Opaque ? c.Opaque : c.Row, d, p.Colour, c.Param, g, p.Alpha, c.Bright};
          expected = c.Wide ? ReferenceKernel32(k) : ReferenceKernel16(k);
        }
      }
      ASSERT_EQ(dest.At(x, y), expected) << c.Name << " at " << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StretchGolden, ::testing::ValuesIn(StretchCases),
                         [](const ::testing::TestParamInfo<StretchCase>& info) {
                           // gtest accepts letters, digits and underscores in a case name, so the
                           // others are replaced. Two names that differ just in such characters
                           // would collide, and names must be unique. The cast is needed because
                           // isalnum is undefined for a negative char.
                           std::string name = info.param.Name;
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// A rectangle of the source's size in order is the 1:1 blit's (which halves
// at p = 128 where the stretched blit blends); reversed, it is drawn here,
// mirrored pixel for pixel.
TEST(Stretch, SameSizeGoesToTheOneToOneBlit) {
  BuildFixedBlendTables();
  std::mt19937 random(3);
  TestImage source(5, 3, MEMIMGFormatXRGB8888);
  TestImage dest(8, 6, MEMIMGFormatXRGB8888), before(8, 6, MEMIMGFormatXRGB8888);
  source.FillRandom(random, 0xFFFFFFFF);
  dest.FillRandom(random, 0xFFFFFFFF);
  before.CopyFrom(dest);
  SetDrawStateForTest(1, 128, White, {0, 0, 8, 6});
  const RECT ordered = {2, 1, 7, 4};
  StretchBlitMEMIMG(dest.Get(), source.Get(), &ordered, 0, nullptr);
  for (int y = 1; y < 4; ++y)
    for (int x = 2; x < 7; ++x)
      ASSERT_EQ(dest.At(x, y), ReferenceKernel32({R::A2, before.At(x, y), source.At(x - 2, y - 1),
                                                  128, -1, -1, White}));
  // The second draw has to start from the original pixels, because its expected blend uses before
  // as the destination.
  dest.CopyFrom(before);
  const RECT reversed = {7, 1, 2, 4};
  StretchBlitMEMIMG(dest.Get(), source.Get(), &reversed, 0, nullptr);
  // Left and right are swapped but top and bottom are not: x = 2 reads source column 4 and x = 6
  // reads column 0, with the rows in order.
  for (int y = 1; y < 4; ++y)
    for (int x = 2; x < 7; ++x)
      ASSERT_EQ(dest.At(x, y), ReferenceKernel32({R::A1, before.At(x, y), source.At(6 - x, y - 1),
                                                  128, -1, -1, White}));
}

// Empty rectangles, and sizes the 16.16 arithmetic cannot take, draw nothing.
TEST(Stretch, RefusedRectanglesDrawNothing) {
  BuildFixedBlendTables();
  std::mt19937 random(8);
  TestImage source(4, 4, MEMIMGFormatRGB565);
  TestImage dest(8, 8, MEMIMGFormatRGB565), before(8, 8, MEMIMGFormatRGB565);
  source.FillRandom(random, 0xFFFF);
  dest.FillRandom(random, 0xFFFF);
  before.CopyFrom(dest);
  SetDrawStateForTest(0, 0, White, {0, 0, 8, 8});
  // The limit of 32767 applies to the full width, not to the visible part: -20000 to 20000 is
  // 40000 wide. The last width is 2^32 - 1, so subtracting its edges as 32-bit ints would
  // overflow.
  const RECT rects[] = {
      {3, 1, 3, 6},                  // no width
      {1, 5, 6, 5},                  // no height
      {0, 0, 32768, 4},              // too wide
      {-20000, 0, 20000, 4},         // too wide across the image
      {0, 40000, 4, 0},              // too tall, mirrored
      {INT32_MIN, 0, INT32_MAX, 4},  // beyond any int width
  };
  for (const RECT& r : rects) {
    // The return value is 0 although nothing is drawn, so just the pixels can tell a refusal from
    // a draw.
    EXPECT_EQ(StretchBlitMEMIMG(dest.Get(), source.Get(), &r, 0, nullptr), 0);
    EXPECT_TRUE(dest.SamePixels(before))
        << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  }
  // The largest width taken still draws.
  const RECT widest = {-32767 + 8, 0, 8, 2};
  // The width is 8 + 32759 = 32767. Of these columns 32759 are clipped, and the 8 visible ones all
  // take the last source column, since 32759 * 4 / 32767 truncates to 3.
  StretchBlitMEMIMG(dest.Get(), source.Get(), &widest, 0, nullptr);
  EXPECT_FALSE(dest.SamePixels(before));
}

}  // namespace
