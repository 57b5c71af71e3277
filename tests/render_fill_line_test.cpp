// Fills, boxes and lines: clipping and coverage, then pixels under each mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "display/DisplaySeams.h"
#include "render/BlendTables.h"
#include "render/FillBoxLine.h"
#include "render/MemImg.h"
#include "support/BlitTestImages.h"
#include "support/CallRecorder.h"
#include "support/KernelReference.h"

namespace {

using Pixel = std::pair<int, int>;

// The pixels a line draws inside `area`, in drawing order.
std::vector<Pixel> LinePixels(const RECT& area, int x1, int y1, int x2, int y2) {
  std::vector<Pixel> out;
  LineWalk walk;
  if (!ClipLineToArea(area, x1, y1, x2, y2, &walk)) return out;
  const ptrdiff_t rowStep = 1 << 20;
  WalkLine(walk, 1, rowStep, [&](ptrdiff_t offset) {
    // Offsets stay small: decode x and y relative to the start.
    ptrdiff_t dy = (offset + (rowStep / 2)) >> 20;
    ptrdiff_t dx = offset - dy * rowStep;
    out.push_back({walk.X + static_cast<int>(dx), walk.Y + static_cast<int>(dy)});
  });
  return out;
}

struct LineCase {
  const char* name;
  int x1, y1, x2, y2;
  std::vector<Pixel> expected;
};

TEST(LineGeometry, CoverageWithoutEndPoint) {
  const RECT area = {0, 0, 100, 100};
  std::vector<Pixel> right, left;
  for (int x = 0; x <= 9; ++x) right.push_back({x, 5});
  for (int x = 10; x >= 1; --x) left.push_back({x, 5});
  const LineCase cases[] = {
      {"horizontal", 0, 5, 10, 5, right},
      {"reversed", 10, 5, 0, 5, left},
      {"diagonal", 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
      {"shallow", 0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
      {"steep", 0, 0, 1, 3, {{0, 0}, {0, 1}, {0, 2}}},
      {"upward", 2, 4, 4, 0, {{2, 4}, {2, 3}, {3, 2}, {3, 1}}},
      {"point", 7, 7, 7, 7, {}},
  };
  for (const LineCase& c : cases) {
    EXPECT_EQ(LinePixels(area, c.x1, c.y1, c.x2, c.y2), c.expected) << c.name;
  }
}

TEST(LineGeometry, ClippedToTheArea) {
  const RECT area = {0, 0, 8, 6};
  std::vector<Pixel> fromLeft, toRight;
  for (int x = 0; x <= 9 && x < 8; ++x) fromLeft.push_back({x, 0});
  for (int x = 3; x < 8; ++x) toRight.push_back({x, 2});
  EXPECT_EQ(LinePixels(area, -10, 0, 10, 0), fromLeft);  // starts at (0, 0)
  EXPECT_EQ(LinePixels(area, 3, 2, 50, 2), toRight);     // ends at right - 1
  // Vertical line leaving through the bottom, entering from the top.
  std::vector<Pixel> down;
  for (int y = 0; y < 6; ++y) down.push_back({4, y});
  EXPECT_EQ(LinePixels(area, 4, -3, 4, 20), down);
  // Wholly outside on each side.
  EXPECT_TRUE(LinePixels(area, -5, 1, -1, 4).empty());
  EXPECT_TRUE(LinePixels(area, 8, 1, 12, 4).empty());
  EXPECT_TRUE(LinePixels(area, 1, -5, 4, -1).empty());
  EXPECT_TRUE(LinePixels(area, 1, 6, 4, 9).empty());
}

// A line whose bounding box overlaps the area but which passes beside it
// draws nothing (clamping its start into the area would draw one pixel).
TEST(LineGeometry, LinePassingBesideTheAreaDrawsNothing) {
  const RECT area = {0, 0, 100, 100};
  EXPECT_TRUE(LinePixels(area, -10, 5, 5, -10).empty());    // past the top-left corner
  EXPECT_TRUE(LinePixels(area, 50, -10, 150, 10).empty());  // past the top-right corner
  EXPECT_TRUE(LinePixels(area, 110, 90, 90, 110).empty());  // past the bottom-right corner
}

// Every drawn pixel lies inside the area, for lines from far outside too.
TEST(LineGeometry, PixelsStayInsideTheArea) {
  const RECT area = {3, 2, 13, 9};
  const int coords[] = {-40, -1, 0, 2, 3, 7, 12, 13, 14, 60};
  for (int x1 : coords)
    for (int y1 : coords)
      for (int x2 : coords)
        for (int y2 : coords) {
          for (const Pixel& p : LinePixels(area, x1, y1, x2, y2)) {
            ASSERT_TRUE(p.first >= 3 && p.first < 13 && p.second >= 2 && p.second < 9)
                << x1 << "," << y1 << " -> " << x2 << "," << y2;
          }
        }
  // Extreme coordinates neither overflow nor escape.
  for (const Pixel& p : LinePixels(area, INT_MIN, INT_MIN, INT_MAX, INT_MAX)) {
    ASSERT_TRUE(p.first >= 3 && p.first < 13 && p.second >= 2 && p.second < 9);
  }
}

// ---- Fills and lines in images ----

using R = KernelRow;
constexpr uint32_t White = 0xFFFFFF;
constexpr uint32_t Tint = 0xC080FE;

// The fill's own colour preparation: each channel times its brightness byte,
// shifted down by 8; byte 3 of a 32-bit colour kept.
uint32_t TintedColour(uint32_t c, uint32_t bright, bool wide) {
  if ((bright & 0xFFFFFF) == 0xFFFFFF) return wide ? c : c & 0xFFFF;
  uint32_t br = (bright >> 16) & 0xFF, bg = (bright >> 8) & 0xFF, bb = bright & 0xFF;
  if (wide) {
    return (c & 0xFF000000) | (((((c >> 16) & 0xFF) * br) >> 8) << 16) |
           (((((c >> 8) & 0xFF) * bg) >> 8) << 8) | (((c & 0xFF) * bb) >> 8);
  }
  return ((((c >> 11) & 0x1F) * br >> 8) << 11) | ((((c >> 5) & 0x3F) * bg >> 8) << 5) |
         ((c & 0x1F) * bb >> 8);
}

struct FillCase {
  const char* Name;
  bool Wide;
  int Mode, Param;
  uint32_t Bright;
  uint32_t Colour;
  KernelRow Row;  // applied to the prepared colour with white brightness
};

// clang-format off
const FillCase FillCases[] = {
    {"copy", true, 0, 0, White, 0xAB123456, R::N1},
    {"copy tint keeps byte 3 of the colour", true, 0, 0, Tint, 0xAB123456, R::N1},
    {"alpha 255 tint", true, 1, 255, Tint, 0x00FF80FF, R::N1},
    {"alpha 128 blends", true, 1, 128, White, 0x00FF80FF, R::A1},
    {"alpha 20 tint", true, 1, 20, Tint, 0x00FF80FF, R::A1},
    {"alpha 0", true, 1, 0, White, 0x00FF80FF, R::Z0},
    {"add 255 is D1", true, 2, 255, White, 0x00FF0102, R::D1},
    {"sub 255 is S1", true, 3, 255, Tint, 0x00FF0102, R::S1},
    {"sub 0", true, 3, 0, White, 0x00FF0102, R::Z0},
    {"mul", true, 4, 0, Tint, 0x00C0FF10, R::M1},
    {"mode 9", true, 9, 128, White, 0x00C0FF10, R::Z0},
    {"16 copy", false, 0, 0, White, 0xF81F, R::N1},
    {"16 copy tint", false, 0, 0, Tint, 0xFFFF, R::N1},
    {"16 alpha 128 is signed", false, 1, 128, White, 0xF800, R::A4},
    {"16 alpha 64 tint", false, 1, 64, Tint, 0x7BEF, R::A4},
    {"16 add 255", false, 2, 255, White, 0x0841, R::D1},
    {"16 sub 100 tint", false, 3, 100, Tint, 0xFFFF, R::S1},
    {"16 mul", false, 4, 200, White, 0xFFFF, R::M1},
    {"16 mode -1", false, -1, 0, White, 0xFFFF, R::Z0},
};
// clang-format on

void PrintTo(const FillCase& c, std::ostream* os) { *os << c.Name; }

class FillGolden : public ::testing::TestWithParam<FillCase> {
 protected:
  void SetUp() override { BuildFixedBlendTables(); }
};

TEST_P(FillGolden, RectanglesAndLinesMatchTheReference) {
  const FillCase& c = GetParam();
  const int format = c.Wide ? MEMIMGFormatXRGB8888 : MEMIMGFormatRGB565;
  std::mt19937 random(77);
  TestImage image(9, 7, format), before(9, 7, format);
  image.FillRandom(random, c.Wide ? 0xFFFFFFFFu : 0xFFFFu);
  before.CopyFrom(image);
  const RECT area = {1, 1, 8, 6};
  SetDrawStateForTest(c.Mode, c.Param, c.Bright, area);
  const uint32_t colour = TintedColour(c.Colour, c.Bright, c.Wide);
  auto expect = [&](uint32_t d) {
    if (c.Row == R::Z0) return d;
    KernelCase k{c.Row, d, colour, c.Param, -1, -1, White};
    return c.Wide ? ReferenceKernel32(k) : ReferenceKernel16(k);
  };

  // Corners given right to left and bottom to top; the area clips it.
  const RECT rect = {6, 9, 0, 3};
  EXPECT_EQ(BlendFillRectMEMIMG(image.Get(), &rect, c.Colour), 0);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) {
      bool inside = x >= 1 && x < 6 && y >= 3 && y < 6;
      ASSERT_EQ(image.At(x, y), inside ? expect(before.At(x, y)) : before.At(x, y))
          << c.Name << " at " << x << "," << y;
    }

  // A line over the same image: exactly its pixels change.
  image.CopyFrom(before);
  PlotLineMEMIMG(image.Get(), 0, 0, 12, 5, c.Colour);
  std::set<Pixel> line;
  for (const Pixel& p : LinePixels(area, 0, 0, 12, 5)) line.insert(p);
  ASSERT_FALSE(line.empty());
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) {
      bool on = line.count({x, y}) != 0;
      ASSERT_EQ(image.At(x, y), on ? expect(before.At(x, y)) : before.At(x, y))
          << c.Name << " line at " << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FillGolden, ::testing::ValuesIn(FillCases),
                         [](const ::testing::TestParamInfo<FillCase>& info) {
                           std::string name = info.param.Name;
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST(Fill, WholeImageAndImagesThatAreNotDrawnOn) {
  BuildFixedBlendTables();
  SetDrawStateForTest(0, 0, White, {0, 0, 5, 4});
  TestImage image(5, 4, MEMIMGFormatRGB565);
  BlendFillRectMEMIMG(image.Get(), nullptr, 0x1234);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) ASSERT_EQ(image.At(x, y), 0x1234u);
  // Palette, alpha and single-channel images are left alone; so are lines.
  TestImage palette(5, 4, MEMIMGFormatXRGB8888, 1), alpha(5, 4, MEMIMGFormatXRGB8888, 0, 1),
      channel(5, 4, MEMIMGFormatChannel8);
  for (TestImage* m : {&palette, &alpha, &channel}) {
    BlendFillRectMEMIMG(m->Get(), nullptr, 0x77);
    PlotLineMEMIMG(m->Get(), 0, 0, 4, 3, 0x77);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 5; ++x) ASSERT_EQ(m->At(x, y), 0u);
  }
  // A rectangle outside the area draws nothing.
  const RECT outside = {5, 0, 9, 4};
  BlendFillRectMEMIMG(image.Get(), &outside, 0x4321);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) ASSERT_EQ(image.At(x, y), 0x1234u);
}

// Lines take the DrawState parameter; the segment's own is carried only.
TEST(Lines, ListUsesTheDrawStateParameter) {
  BuildFixedBlendTables();
  TestImage image(8, 4, MEMIMGFormatXRGB8888);
  SetDrawStateForTest(2, 128, White, {0, 0, 8, 4});
  const LineSegment2D lines[2] = {{0, 1, 8, 1, 0x00804020, 255}, {0, 2, 8, 2, 0x00804020, 1}};
  EXPECT_EQ(PlotLineListMEMIMG(image.Get(), lines, 2), 0);
  const uint32_t expected = ReferenceKernel32({R::D1, 0, 0x00804020, 128, -1, -1, White});
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(image.At(x, 1), expected);
    EXPECT_EQ(image.At(x, 2), expected);
    EXPECT_EQ(image.At(x, 0), 0u);
    EXPECT_EQ(image.At(x, 3), 0u);
  }
}

// The outline box's segments, drawn on a test image by a stand-in for the
// display layer's line drawing.
MEMIMG* OutlineTarget = nullptr;
std::vector<LineSegment2D> OutlineSegments;
int DrawOutlineOnTestImage(const LineSegment2D* lines, int count) {
  OutlineSegments.assign(lines, lines + count);
  PlotLineListMEMIMG(OutlineTarget, lines, count);
  return 7;
}

TEST(Boxes, OutlineCoversEachBorderPixelOnce) {
  BuildFixedBlendTables();
  TestImage image(7, 6, MEMIMGFormatXRGB8888);
  OutlineTarget = image.Get();
  int (*saved)(const LineSegment2D*, int) = OutlineBoxLineDrawer;
  OutlineBoxLineDrawer = DrawOutlineOnTestImage;
  // Adding 0x10 per draw: a pixel drawn twice would hold 0x20.
  SetDrawStateForTest(2, 255, White, {0, 0, 7, 6});
  const int result = OutlineBox2D(1, 1, 5, 4, 0x11);
  OutlineBoxLineDrawer = saved;
  EXPECT_EQ(result, 7);  // the line drawing's result
  ASSERT_EQ(OutlineSegments.size(), 4u);
  for (const LineSegment2D& s : OutlineSegments) EXPECT_EQ(s.blendParam, 255);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 7; ++x) {
      bool border = x >= 1 && x <= 4 && y >= 1 && y <= 3 && (x == 1 || x == 4 || y == 1 || y == 3);
      EXPECT_EQ(image.At(x, y), border ? 0x10u : 0u) << x << "," << y;
    }
}

// FillBox2D draws on the software screen directly and through the lock of
// the draw target otherwise.
TEST(Boxes, FillBoxTakesTheTargetOfTheRenderingMode) {
  BuildFixedBlendTables();
  TestImage screen(6, 4, MEMIMGFormatRGB565), view(6, 4, MEMIMGFormatRGB565);
  int fakeDirectDraw = 0;
  SetDrawStateForTest(0, 0, White, {0, 0, 6, 4});
  DrawState.MaskScreenActive = 0;
  Draw2DDisabled = 0;
  DirectDrawScreenState.DirectDraw = reinterpret_cast<IDirectDraw7*>(&fakeDirectDraw);
  DirectDrawScreenState.TargetImage = screen.Get();
  DirectDrawScreenState.DrawLockState.TargetView = view.Get();

  SoftwareRender = 1;
  DirectDrawScreenState.ScreenColorBits = 16;
  EXPECT_EQ(FillBox2D(4, 3, 1, 1, 0xABCD), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      ASSERT_EQ(screen.At(x, y), (x >= 1 && x < 4 && y >= 1 && y < 3) ? 0xABCDu : 0u);

  // An 8-bit display goes to the lock even in software rendering, after the
  // pending Direct3D work; the lock refuses 1-byte pixels, so nothing is drawn.
  DirectDrawScreenState.ScreenColorBits = 8;
  End3DSceneBefore2D = 1;
  ClearRecordedCalls();
  SetCallRecording(1);
  EXPECT_EQ(FillBox2D(0, 0, 2, 2, 0x1111), -1);
  SetCallRecording(0);
  const int flush = FindRecordedCall("G_D3D_FlushVertexBatch");
  EXPECT_GE(flush, 0);
  EXPECT_GT(FindRecordedCall("G_D3D_EndScene", flush), flush);
  EXPECT_EQ(view.At(1, 1), 0u);
  ClearRecordedCalls();

  // Nothing to draw on.
  Draw2DDisabled = 1;
  EXPECT_EQ(FillBox2D(0, 0, 2, 2, 0x2222), -1);
  Draw2DDisabled = 0;
  DirectDrawScreenState.DirectDraw = nullptr;
  EXPECT_EQ(FillBox2D(0, 0, 2, 2, 0x2222), -1);
  EXPECT_EQ(view.At(0, 0), 0u);
  DirectDrawScreenState.TargetImage = nullptr;
  DirectDrawScreenState.DrawLockState.TargetView = nullptr;
  SoftwareRender = 0;
  End3DSceneBefore2D = 0;
}

}  // namespace
