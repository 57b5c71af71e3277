// Strings measured and drawn on the stand-in's fixed glyph source: pens and
// sizes, long texts, brightness, clipping in both directions, vertical
// placement, each font type's pixel rule at 8, 16 and 32 bits, and the
// texture path's calls of the drawing front-end.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "display/ClipRect.h"
#include "font/StringColors.h"
#include "font/StringRendering.h"
#include "font/TextureStringPath.h"
#include "render/ColorValues.h"
#include "render/MemImg.h"
#include "support/TestFontFixture.h"

namespace {

using fonttest::GlyphOf;

constexpr uint32_t Untouched = 0xA5A5A5A5u;

// A plain pixel block read as a MEMIMG: only its size, pitch and pixels count.
struct Target {
  std::vector<uint32_t> Pixels;
  MEMIMG Image{};
  int Bytes;
  Target(int width, int height, int bytes) : Pixels(width * height, Untouched), Bytes(bytes) {
    Image.Width = width;
    Image.Height = height;
    Image.Pitch = width * bytes;
    Image.Pixels = reinterpret_cast<uint8_t*>(Pixels.data());
  }
  uint32_t At(int x, int y) const {
    uint32_t v = 0;
    std::memcpy(&v, Image.Pixels + y * Image.Pitch + x * Bytes, Bytes);
    return Bytes == 4 ? v : v & ((1u << (8 * Bytes)) - 1);
  }
  bool Touched(int x, int y) const {
    const uint32_t sentinel = Bytes == 4 ? Untouched : Untouched & ((1u << (8 * Bytes)) - 1);
    return At(x, y) != sentinel;
  }
  std::vector<std::pair<int, int>> TouchedPixels() const {
    std::vector<std::pair<int, int>> out;
    for (int y = 0; y < Image.Height; ++y) {
      for (int x = 0; x < Image.Width; ++x) {
        if (Touched(x, y)) out.emplace_back(x, y);
      }
    }
    return out;
  }
};

class StringRenderingTest : public fonttest::TestFontFixture {
 protected:
  void SetUp() override {
    TestFontFixture::SetUp();
    Depth(16);
  }
  // The screen images' depth; colours stay RGB565 values under 8-bit
  // images, which only a plain MEMIMG has here.
  static void Depth(int bits) {
    DirectDrawScreenState.ScreenImageBits = bits;
    DirectDrawScreenState.ScreenColorBits = bits == 8 ? 16 : bits;
  }
  static int Draw(Target& target, int x, int y, const char* text, uint32_t color, int font,
                  uint32_t edge = 0, int vertical = 0, const RECT* clip = nullptr,
                  int transparent = 1) {
    return RenderStringWithFont(1, x, y, text, color, &target.Image, clip, transparent, font,
                                edge, -1, vertical, nullptr);
  }
};

TEST_F(StringRenderingTest, PensAndSizesAddAdvancesAndSpacing) {
  const int font = Make(16, 0);
  SetFontCharSpacing(2, font);
  struct Case {
    const char* Text;
    int Length, Vertical, Pen, Width, Height;
  };
  const Case cases[] = {
      {"AB", -1, 0, 20, 20, 16},
      {"AB", -1, 1, 20, 16, 20},
      {"AB", 99, 0, 20, 20, 16},
      {"\x8A\xBF\x8E\x9A", 1, 0, 18, 18, 16},  // the lead byte takes its trail byte
      {"  \x81\x40", -1, 0, 8 + 8 + 16 + 6, 38, 16},
      {"", -1, 0, 0, 0, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    int size[2] = {-1, -1};
    EXPECT_EQ(RenderStringWithFont(0, 0, 0, c.Text, 0, nullptr, nullptr, 0, font, 0, c.Length,
                                   c.Vertical, size),
              c.Pen);
    EXPECT_EQ(size[0], c.Width);
    EXPECT_EQ(size[1], c.Height);
    EXPECT_EQ(MeasureStringWithFont(c.Text, c.Length, font, c.Vertical), c.Pen);
  }
  EXPECT_EQ(MeasureStringWithFont(nullptr, -1, font, 0), 0);
  EXPECT_EQ(MeasureStringWithFont("A", -1, font + 1, 0), -1);
  DrawState.GraphSystemHalted = 1;
  EXPECT_EQ(MeasureStringWithFont("A", -1, font, 0), -1);
  DrawState.GraphSystemHalted = 0;

  // Blanks draw nothing.
  Target target(64, 32, 2);
  EXPECT_EQ(Draw(target, 0, 0, "  \x81\x40", 0xFFFF, font), 38);
  EXPECT_TRUE(target.TouchedPixels().empty());
}

// Texts longer than a code list go in pieces: drawing and measuring agree,
// also when the font has fewer slots than the text has characters.
TEST_F(StringRenderingTest, LongTextsMeasureAsTheyDraw) {
  FontTable.FixedGlyphCount = 20;
  const int font = Make(16, 0);
  std::string text;
  for (int i = 0; i < 700; ++i) text += static_cast<char>('A' + i % 40);
  text += "\x82\xA0";
  Target target(64, 32, 2);
  const int pen = 700 * 8 + 16;
  EXPECT_EQ(MeasureStringWithFont(text.c_str(), -1, font, 0), pen);
  EXPECT_EQ(Draw(target, 0, 0, text.c_str(), 0xFFFF, font), pen);
  EXPECT_FALSE(target.TouchedPixels().empty());
}

TEST_F(StringRenderingTest, ColoursAreScaledByTheDrawBrightness) {
  Depth(32);
  HostSetTestGlyph('M', GlyphOf({"##", "##"}));
  const int font = Make(16, 0);
  DrawState.DrawBright = 0x808080;
  const StringColors colors = ScaleStringColors(MakeScreenColorUnlocked(255, 255, 255),
                                                MakeScreenColorUnlocked(255, 0, 64));
  EXPECT_EQ(colors.Text, 0x808080u);
  EXPECT_EQ(colors.PackedText, 0xFF808080u);
  EXPECT_EQ(colors.PackedEdge, 0xFF800020u);
  Target target(16, 16, 4);
  Draw(target, 0, 0, "M", MakeScreenColorUnlocked(255, 255, 255), font);
  EXPECT_EQ(target.At(1, 2), 0x808080u);
}

// A clipped glyph draws exactly the part of its unclipped pixels inside the
// clip rectangle, horizontally and vertically; a glyph wholly outside draws
// nothing and still advances.
TEST_F(StringRenderingTest, ClippingKeepsExactlyTheInsidePart) {
  HostSetTestGlyph('K', GlyphOf({"#..#.#", "##....", "#.#...", "#..###", ".....#"}, 1, 12));
  const int font = Make(16, 0);
  const RECT clips[] = {{0, 0, 40, 40},  {3, 0, 40, 40},  {0, 4, 40, 40}, {0, 0, 4, 40},
                        {0, 0, 40, 4},   {2, 3, 5, 5},    {30, 0, 40, 40}, {-5, -5, 2, 3}};
  for (int vertical : {0, 1}) {
    Target whole(40, 40, 2);
    ASSERT_EQ(Draw(whole, 0, 0, "K", 0xFFFF, font, 0, vertical), 8);
    const auto all = whole.TouchedPixels();
    ASSERT_EQ(all.size(), 12u);
    for (const RECT& clip : clips) {
      SCOPED_TRACE(testing::Message() << vertical << ": " << clip.left << "," << clip.top << ","
                                      << clip.right << "," << clip.bottom);
      Target part(40, 40, 2);
      EXPECT_EQ(Draw(part, 0, 0, "K", 0xFFFF, font, 0, vertical, &clip), 8);
      std::vector<std::pair<int, int>> inside;
      for (const auto& p : all) {
        if (p.first >= clip.left && p.first < clip.right && p.second >= clip.top &&
            p.second < clip.bottom) {
          inside.push_back(p);
        }
      }
      EXPECT_EQ(part.TouchedPixels(), inside);
    }
  }
  // Pixels outside the image are never written, whatever the clip says.
  Target small(4, 4, 2);
  const RECT wide = {-100, -100, 100, 100};
  EXPECT_EQ(Draw(small, -2, -3, "KKK", 0xFFFF, font, 0, 0, &wide), 24);
}

// Vertical text at x = 0: cell height 16, offset 2 and height 12 put the
// glyph on columns 2..13, its top row in column 13, from row OffsetX down.
TEST_F(StringRenderingTest, VerticalGlyphsTurnAQuarterClockwise) {
  std::vector<std::string> rows(12, "......");
  rows[0] = "######";
  HostSetTestGlyph('T', GlyphOf(rows));
  HostSetTestGlyph('S', GlyphOf(std::vector<std::string>(12, "######")));
  const int font = Make(16, 0);
  SetFontCharSpacing(1, font);
  Target target(32, 40, 2);
  EXPECT_EQ(Draw(target, 0, 0, "TS", 0xFFFF, font, 0, 1), 18);
  std::vector<std::pair<int, int>> expected;
  for (int y = 1; y <= 6; ++y) expected.emplace_back(13, y);    // T's top row
  for (int y = 10; y <= 15; ++y) {                              // S at pen 9
    for (int x = 2; x <= 13; ++x) expected.emplace_back(x, y);
  }
  EXPECT_EQ(target.TouchedPixels(), expected);
}

// Each font type's pixel rule at each depth, with the edge colour and the
// anti-aliased blend between the two colours.
TEST_F(StringRenderingTest, EachTypeWritesItsPixelRule) {
  HostSetTestGlyph('P', GlyphOf({"#9."}));  // levels 16, 9, 0
  struct Case {
    int Bits, Type, Edge;
    uint32_t Color, EdgeColor;
    int Bytes;
    std::vector<uint32_t> Row;  // the glyph box's middle row, from (1, 3)
  };
  const uint32_t u = Untouched;
  const Case cases[] = {
      // plain: bits
      {16, 0, -1, 0xF81F, 0, 2, {0xF81F, 0xF81F, u & 0xFFFF}},
      // edged: glyph C, edge E (a 32-bit E loses its top byte)
      {16, 1, 1, 0xF800, 0x001F, 2, {0x001F, 0xF800, 0xF800, 0x001F}},
      {32, 1, 1, 0xFF0000, 0xFF0000FF, 4, {0xFF, 0xFF0000, 0xFF0000, 0xFF}},
      {8, 1, 1, 0xF81F, 0x07E0, 1, {0xE0, 0x1F, 0x1F, 0xE0}},
      // anti-aliased: alpha 16v in the third byte (16 bits) or the top byte
      {16, 2, -1, 0x07E0, 0, 4, {0xF007E0, 0x8007E0, u}},
      {32, 2, -1, 0x00FF00, 0, 4, {0xF000FF00, 0x8000FF00, u}},
      // anti-aliased edged, a = 8 and edge level 15: A = 233, t = 140,
      // channels E + floor((C - E) t / 256)
      {16, 3, 1, 0xFFFF, 0, 4, {0xF00000, 0xFFFFFF, 0xE98450, 0x800000}},
      {16, 3, 1, 0x0000, 0x001F, 4, {0xF0001F, 0xFF0000, 0xE9000E, 0x80001F}},
      {32, 3, 1, 0xFFFFFF, 0, 4, {0xF0000000, 0xFFFFFFFF, 0xE98B8B8B, 0x80000000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Bits << " bits, type " << c.Type << ", colour "
                                    << std::hex << c.Color);
    Depth(c.Bits);
    const int font = Make(16, c.Type, c.Edge);
    ASSERT_EQ(GetFontRecord(font)->FontType, c.Type);
    Target target(16, 16, c.Bytes);
    Draw(target, 0, 0, "P", c.Color, font, c.EdgeColor);
    std::vector<uint32_t> row;
    const int top = 2 + (c.Edge > 0 ? 1 : 0);
    for (int x = 1; x < 1 + static_cast<int>(c.Row.size()); ++x) row.push_back(target.At(x, top));
    EXPECT_EQ(row, c.Row);
    DeleteFontHandle(font);
  }
}

// With transparent 0 the rest of each glyph's box becomes 0.
TEST_F(StringRenderingTest, OpaqueDrawsClearTheGlyphBox) {
  HostSetTestGlyph('P', GlyphOf({"#.", ".."}));
  for (int bits : {16, 32}) {
    SCOPED_TRACE(bits);
    Depth(bits);
    const int font = Make(16, 2);
    Target target(16, 16, 4);
    Draw(target, 0, 0, "P", 0x1F, font, 0, 0, nullptr, 0);
    EXPECT_EQ(target.At(1, 2), 0x1Fu | (bits == 16 ? 0xF00000u : 0xF0000000u));
    EXPECT_EQ(target.At(2, 2), 0u);
    EXPECT_EQ(target.At(2, 3), 0u);
    EXPECT_EQ(target.At(3, 2), Untouched);  // outside the box
    DeleteFontHandle(font);
  }
}

// The texture path through a recording front-end.
std::vector<std::string> FrontEndCalls;

std::string Text(const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

const StringFrontEndTable RecordingFrontEnd = {
    [](int graph, int param, int range) {
      FrontEndCalls.push_back(Text("blend %d %d %d", graph, param, range));
      return RealStringFrontEnd.SetBlendFactorGraph(graph, param, range);
    },
    [](uint32_t bright) {
      FrontEndCalls.push_back(Text("bright %08X", bright));
      return RealStringFrontEnd.SetPackedDrawBrightness(bright);
    },
    [](int x1, int y1, int x2, int y2) {
      FrontEndCalls.push_back(Text("clip %d %d %d %d", x1, y1, x2, y2));
      DrawState.DrawArea = {x1, y1, x2, y2};
      return 0;
    },
    [](int x, int y, int sx, int sy, int w, int h, int graph, int transparent, int mirror) {
      FrontEndCalls.push_back(
          Text("part %d %d %d %d %d %d %d %d %d", x, y, sx, sy, w, h, graph, transparent, mirror));
      return 0;
    },
    [](float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
       int transparent) {
      FrontEndCalls.push_back(Text("quad %g %g %g %g %g %g %g %g %d %d", x1, y1, x2, y2, x3, y3,
                                   x4, y4, graph, transparent));
      return 0;
    },
};

TEST_F(StringRenderingTest, TheTexturePathDrawsEdgeThenTextThroughTheFrontEnd) {
  OfferTextureCache();
  const int font = Make(16, 1, 1);
  const FontRecord* f = GetFontRecord(font);
  ASSERT_EQ(f->TextureCache, 1);
  const int cache = f->CacheGraph, edge = f->EdgeCacheGraph;
  const GraphRecord* graph = GetGraphRecord(cache);
  ASSERT_NE(graph, nullptr);
  ASSERT_EQ(SetBlendFactorGraph(cache, 10, 20), 0);
  DrawState.DrawBright = 0x808080;
  const RECT area = {0, 0, 640, 480};
  DrawState.DrawArea = area;
  StringFrontEnd = RecordingFrontEnd;
  FrontEndCalls.clear();

  // White text with a blue edge at half brightness; the cell is slot 0's.
  EXPECT_EQ(RenderStringWithFont(1, 10, 20, "A", 0xFFFF, nullptr, nullptr, 1, font, 0x001F, -1,
                                 0, nullptr),
            10);
  const std::vector<std::string> horizontal = {
      "blend -1 0 0",
      "bright FF000080",
      Text("part 11 22 0 0 8 14 %d 1 0", edge),
      "bright FF808080",
      Text("part 11 22 0 0 8 14 %d 1 0", cache),
      Text("blend %d 10 20", cache),
      "bright 00808080",
  };
  EXPECT_EQ(FrontEndCalls, horizontal);

  // Vertical: X0 = 10 + 18 - 2, Y0 = 20 + 1; the clip area is the glyph's
  // turned box, and the turned graph's corners are shifted by -0.5.
  FrontEndCalls.clear();
  EXPECT_EQ(RenderStringWithFont(1, 10, 20, "A", 0xFFFF, nullptr, nullptr, 1, font, 0x001F, -1,
                                 1, nullptr),
            10);
  const float g = static_cast<float>(graph->Width), h = static_cast<float>(graph->Height);
  const std::vector<std::string> vertical = {
      "blend -1 0 0",
      "clip 11 21 27 29",
      "bright FF000080",
      Text("quad %g %g %g %g %g %g %g %g %d 1", 25.5, 20.5, 25.5, 20.5 + g / 2, 25.5 - h,
           20.5 + g / 2, 25.5 - h, 20.5, edge),
      "bright FF808080",
      Text("quad %g %g %g %g %g %g %g %g %d 1", 25.5, 20.5, 25.5, 20.5 + g, 25.5 - h, 20.5 + g,
           25.5 - h, 20.5, cache),
      "clip 0 0 640 480",
      Text("blend %d 10 20", cache),
      "bright 00808080",
  };
  EXPECT_EQ(FrontEndCalls, vertical);
  StringFrontEnd = RealStringFrontEnd;
  EXPECT_EQ(DrawState.DrawBright, 0x808080u);
  EXPECT_EQ(DrawState.BlendGraphHandle, cache);
  EXPECT_EQ(DrawState.DrawArea.right, 640);
  SetBlendFactorGraph(-1, 0, 0);
}

}  // namespace
