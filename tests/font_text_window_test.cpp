// Text in the real font on the running library: a large anti-aliased edged
// font and the default font through DrawStringPrintf, on 16- and 32-bit
// screens in software and DirectDraw rendering. Lit pixels stay inside the
// measured box, the edge colour shows around the glyphs, and the pen of a
// draw equals the measured width.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ZkLib.h"
#include "core/ApiLock.h"
#include "font/FontHandles.h"
#include "font/StringRendering.h"
#include "host/HostDisplay.h"
#include "render/MemImg.h"
#include "support/DisplayWindowFixture.h"

namespace {

struct Box {
  int Left, Top, Right, Bottom;  // right and bottom exclusive
};

// What the last frame shows of the screen: lit pixels inside and outside
// the box, and those of the text's and the edge's colour.
struct FrameCount {
  int LitInside = 0, LitOutside = 0, Text = 0, Edge = 0, RightmostLit = -1;
};

FrameCount CountFrame(const Box& box) {
  std::vector<uint32_t> pixels;
  const HostFrameInfo frame = HostGetLastFrame(&pixels);
  FrameCount count;
  for (int y = 0; y < frame.Height; ++y) {
    for (int x = 0; x < frame.Width; ++x) {
      const uint32_t p = pixels[static_cast<size_t>(y) * frame.Width + x] & 0xFFFFFF;
      if (p == 0) continue;
      const bool inside = x >= box.Left && x < box.Right && y >= box.Top && y < box.Bottom;
      (inside ? count.LitInside : count.LitOutside)++;
      if (inside) count.RightmostLit = std::max(count.RightmostLit, x);
      const int r = p >> 16, g = (p >> 8) & 0xFF, b = p & 0xFF;
      if (r > 200 && g > 200 && b < 64) count.Text++;
      if (b > 160 && r < 40 && g < 40) count.Edge++;
    }
  }
  return count;
}

// The pen of a real draw into a plain image of the screen images' layout.
int DrawnPen(const char* text, int font, uint32_t color, uint32_t edge) {
  std::vector<uint32_t> pixels(1024 * 128);
  MEMIMG image{};
  image.Width = 1024;
  image.Height = 128;
  image.Pitch = 1024 * 4;
  image.Pixels = reinterpret_cast<uint8_t*>(pixels.data());
  const RECT clip = {0, 0, 1024, 128};
  return RenderStringWithFont(1, 0, 0, text, color, &image, &clip, 1, font, edge, -1, 0, nullptr);
}

class TextWindowTest : public displaytest::DisplayWindowTest {};

TEST_F(TextWindowTest, RealTextStaysInItsMeasuredBoxOnEveryScreen) {
  struct Mode {
    int Software;
    HostPixelLayout Desktop;
  };
  const Mode modes[] = {{1, HostPixelLayout::Rgb565},
                        {1, HostPixelLayout::Xrgb8888},
                        {0, HostPixelLayout::Rgb565},
                        {0, HostPixelLayout::Xrgb8888}};
  for (const Mode& mode : modes) {
    SCOPED_TRACE(testing::Message() << "software " << mode.Software << ", "
                                    << (mode.Desktop == HostPixelLayout::Rgb565 ? 16 : 32));
    SoftwareRenderRequest = mode.Software;
    Start(1, mode.Desktop);
    const uint32_t yellow = MakeScreenColor(255, 255, 0), blue = MakeScreenColor(0, 0, 255);
    const int big = CreateFontToHandle(nullptr, 89, 6, 3, -1, 2, -1, -1);
    ASSERT_NE(big, -1);
    const char* title = "ピルカゲーム";
    const char* rate = "勝率：6.67";

    EnterApiLock();
    const FontRecord* record = GetFontRecord(big);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->FontType, 3);
    const int width = MeasureStringWithFont(title, -1, big, 0);
    const int height = record->CellHeight;
    const int defaultFont = GetDefaultFont();
    const int rateWidth = MeasureStringWithFont(rate, -1, defaultFont, 0);
    const int rateHeight = GetFontRecord(defaultFont)->CellHeight;
    EXPECT_EQ(DrawnPen(title, big, yellow, blue), width);
    EXPECT_EQ(DrawnPen(rate, defaultFont, yellow, 0), rateWidth);
    LeaveApiLock();
    EXPECT_GT(width, 5 * 89);
    EXPECT_LT(width, 640 - 20);

    ASSERT_EQ(SetDrawTarget(-2), 0);
    ASSERT_EQ(DrawStringWithFont(20, 40, title, yellow, big, blue, 0), 0);
    ASSERT_EQ(PresentScreen(), 0);
    FrameCount count = CountFrame({20, 40, 20 + width, 40 + height});
    EXPECT_EQ(count.LitOutside, 0);
    EXPECT_GT(count.Text, 500);
    EXPECT_GT(count.Edge, 100) << "the edge colour around the glyphs";
    EXPECT_GT(count.RightmostLit, 20 + width - 89);

    ClearDrawTarget();
    ASSERT_EQ(DrawStringPrintf(30, 300, yellow, "勝率：%.2f", 6.67), 0);
    ASSERT_EQ(PresentScreen(), 0);
    count = CountFrame({30, 300, 30 + rateWidth, 300 + rateHeight});
    EXPECT_EQ(count.LitOutside, 0);
    EXPECT_GT(count.Text, 40);
    EXPECT_GT(count.RightmostLit, 30 + rateWidth - 16);
    End();
    displaytest::ForgetScreenSettings();
  }
}

}  // namespace
