// Graphs drawn through Direct3D: the vertices the draws batch, and the
// pixels the stand-in's rasteriser makes of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "support/D3DDrawFixture.h"

namespace {

// Draws graphs through Direct3D and checks them at two points: the vertices waiting in the device
// slot, and the pixels on the target once the scene has ended. A graph consists of one or more
// pieces, each with its own texture, and a draw adds a quad of six vertices for each piece.
// PendingTextured shows that batch before it is flushed, while Drawn and ReadSurface give the
// surface afterwards. The clip area, blend mode, filter and target are shared state, so tests that
// change them set them just before the draw.
class D3DGraphDrawTest : public d3dtest::D3DDrawFixture {};

// Cases that draw nothing leave this at zero, and it is not looked at then.
struct QuadExpect {
  float Left, Top, Right, Bottom;  // TL and BR positions
  float URight;                    // u of the right corners
};

// A quad is two triangles in the order TL, TR, BL and BR, BL, TR. The size is asserted first
// because the checks below index up to the sixth vertex.
void ExpectQuad(const std::vector<VertexTextured>& v, const QuadExpect& e) {
  ASSERT_EQ(v.size(), 6u);
  EXPECT_FLOAT_EQ(v[0].X, e.Left);
  EXPECT_FLOAT_EQ(v[0].Y, e.Top);
  EXPECT_FLOAT_EQ(v[3].X, e.Right);
  EXPECT_FLOAT_EQ(v[3].Y, e.Bottom);
  EXPECT_FLOAT_EQ(v[1].X, e.Right);
  EXPECT_FLOAT_EQ(v[2].Y, e.Bottom);
  EXPECT_FLOAT_EQ(v[1].U, e.URight);
  EXPECT_FLOAT_EQ(v[3].U, e.URight);
  // Vertices 5 and 6 repeat BL and TR.
  EXPECT_EQ(std::memcmp(&v[4], &v[2], sizeof v[2]), 0);
  EXPECT_EQ(std::memcmp(&v[5], &v[1], sizeof v[1]), 0);
  EXPECT_EQ(v[0].Diffuse, D3DSystemState.DiffuseColor);
  EXPECT_EQ(v[3].Diffuse, D3DSystemState.DiffuseColor);
}

// A 100 x 50 graph in one 128 x 128 piece, clip area the screen.
TEST_F(D3DGraphDrawTest, OneToOneAndStretchedDrawsBatchTheirCornersClampedOnlyWhenPartlyOutside) {
  const GraphRecord* graph = MakeGraph(100, 50, 128);
  // The graph fills only part of its texture, so its right edge lies at u = 0.78125 and not at 1.
  const float u = 100.0f / 128.0f;
  struct Case {
    const char* Name;
    bool Stretched;
    float X1, Y1, X2, Y2;
    int Result, Vertices;
    QuadExpect Expect;
  };
  // Corners are moved by half a pixel, so x 10 becomes 9.5. A 1:1 draw at 600 would end at 699.5;
  // clamping to 640 cuts 59.5 pixels, and u shrinks by 59.5 / 128. The stretched draw across the
  // edge is clamped at 639.5 instead: it loses 160 pixels, which at twice the size are 80 texels.
  // Being wholly outside counts as success with nothing batched, whereas no width is an error.
  const Case cases[] = {
      {"inside", false, 10, 20, 0, 0, 0, 6, {9.5f, 19.5f, 109.5f, 69.5f, u}},
      {"right corners clamped", false, 600, 20, 0, 0, 0, 6,
       {599.5f, 19.5f, 640.0f, 69.5f, u - 59.5f / 128.0f}},
      {"wholly outside", false, 700, 20, 0, 0, 0, 0, {}},
      {"stretched twice", true, 0, 0, 200, 100, 0, 6, {-0.5f, -0.5f, 199.5f, 99.5f, u}},
      {"mirrored, passing the inside test unclamped", true, 200, 0, 0, 100, 0, 6,
       {199.5f, -0.5f, -0.5f, 99.5f, u}},
      {"stretched across the right edge", true, 600, 0, 800, 100, 0, 6,
       {599.5f, -0.5f, 639.5f, 99.5f, u - 160.0f / (128.0f * 2.0f)}},
      {"stretched wholly outside", true, 640, 0, 840, 100, 0, 0, {}},
      {"stretched to no width", true, 10, 0, 10, 100, -1, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Empties the batch, so the count below belongs to this case alone.
    RestartDeviceBatch(Slot());
    const int result = c.Stretched ? G_D3D_DrawGraphStretched(c.X1, c.Y1, c.X2, c.Y2, graph, 0, 1)
                                   : G_D3D_DrawGraphAt(c.X1, c.Y1, graph, 0, 1);
    EXPECT_EQ(result, c.Result);
    ASSERT_EQ(Slot().PendingCount, c.Vertices);
    if (c.Vertices == 6) ExpectQuad(PendingTextured(), c.Expect);
  }
}

TEST_F(D3DGraphDrawTest, AMissingPieceFailsAndKeepsWhatWasBatchedBeforeIt) {
  const GraphRecord* graph = MakeGraph(64, 32, 32);
  // The graph comes back const, but the test has to damage its piece handles.
  auto* editable = const_cast<GraphRecord*>(graph);
  const int second = editable->SurfaceHandles[1];
  ASSERT_EQ(DeleteSurface3DData(second), 0);
  EXPECT_EQ(G_D3D_DrawGraphAt(0, 0, graph, 0, 1), -1);
  // The six vertices are the first piece, batched before the missing second one was reached.
  EXPECT_EQ(Slot().PendingCount, 6);
  // Puts the deleted handle first, so that the draw fails before anything is batched.
  editable->SurfaceHandles[0] = second;
  RestartDeviceBatch(Slot());
  EXPECT_EQ(G_D3D_DrawGraphAt(0, 0, graph, 0, 1), -1) << "a missing first piece";
  EXPECT_EQ(Slot().PendingCount, 0);
  // A graph without pieces is an error too, not an empty success.
  editable->SurfaceCount = 0;
  EXPECT_EQ(G_D3D_DrawGraphStretched(0, 0, 5, 5, graph, 0, 1), -1);
  EXPECT_EQ(G_D3D_DrawGraphOnQuadFloat(0, 0, 5, 0, 0, 5, 5, 5, graph, 0), -1);
}

// Point-sampled, the graph's texels land on its pixels exactly, in the
// target's own format, whatever the texture's format.
TEST_F(D3DGraphDrawTest, APointSampledOneToOneDrawGivesTheTexelsInTheTargetsFormat) {
  // Encode is null where the pattern is stored as it is. AsTarget gives the colour after the loss
  // of bits in the texture, which is what the draw can show at best.
  struct Format {
    const char* Name;
    HostD3DFormat Texture;
    uint32_t (*Encode)(uint32_t);
    uint32_t (*AsTarget)(uint32_t);  // the A8R8G8B8 pattern as stored in the texture, then read
  };
  // The converters are static so that the lambdas in the table can use them without a capture; a
  // capturing lambda would not convert to a function pointer. FF804020, for example, packs to
  // 8204.
  static auto to565 = [](uint32_t v) {
    return ((v >> 8) & 0xF800u) | ((v >> 5) & 0x07E0u) | ((v >> 3) & 0x001Fu);
  };
  // Widening repeats the top bits in the low ones, so 31 becomes 255 and not 248. 8204 comes back
  // as FF844121.
  static auto from565 = [](uint32_t p) {
    const uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
    return 0xFF000000u | ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
  };
  // The top bit is set, making each texel opaque. Green has one bit less than in R5G6B5: 40 comes
  // back as 42 here, but as 41 there.
  static auto to1555 = [](uint32_t v) {
    return 0x8000u | ((v >> 9) & 0x7C00u) | ((v >> 6) & 0x03E0u) | ((v >> 3) & 0x001Fu);
  };
  static auto from1555 = [](uint32_t p) {
    const uint32_t r = (p >> 10) & 31, g = (p >> 5) & 31, b = p & 31;
    return 0xFF000000u | ((r << 3 | r >> 2) << 16) | ((g << 3 | g >> 2) << 8) | (b << 3 | b >> 2);
  };
  const Format formats[] = {
      {"A8R8G8B8", HostD3DFormat::A8R8G8B8, nullptr, [](uint32_t v) { return v; }},
      {"R5G6B5", HostD3DFormat::R5G6B5, [](uint32_t v) { return to565(v); },
       [](uint32_t v) { return from565(to565(v)); }},
      {"A1R5G5B5", HostD3DFormat::A1R5G5B5, [](uint32_t v) { return to1555(v); },
       [](uint32_t v) { return from1555(to1555(v)); }},
  };
  IDirectDrawSurface7* target16 = MakeTarget(640, 480, ddtest::Rgb565());
  for (bool sixteen : {false, true}) {
    for (const Format& f : formats) {
      SCOPED_TRACE(std::string(f.Name) + (sixteen ? " on R5G6B5" : " on X8R8G8B8"));
      IDirectDrawSurface7* target = sixteen ? target16 : back_;
      ASSERT_EQ(ddtest::Fill(target, 0), DD_OK);
      ASSERT_EQ(G_D3D_SetDeviceRenderTarget(target, 0), 0);
      const GraphRecord* graph = MakeGraph(40, 24, 32, f.Texture, f.Encode);
      ASSERT_EQ(G_D3D_DrawGraphAt(7, 5, graph, 0, 1), 0);
      // Ending the scene flushes the batch; reading the surface before that would miss the draw.
      G_D3D_EndScene();
      const d3dtest::SurfacePixels pixels = d3dtest::ReadSurface(target);
      int wrong = 0;
      for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 60; ++x) {
          const bool in = x >= 7 && x < 47 && y >= 5 && y < 29;
          // The 40 x 24 graph drawn at (7, 5) covers x 7 to 46 and y 5 to 28. The area around it
          // must keep the fill.
          const uint32_t texel = in ? f.AsTarget(Pattern(x - 7, y - 5)) : 0xFF000000u;
          const uint32_t expected = sixteen ? to565(texel) : (in ? texel : 0u);
          wrong += pixels.At(x, y) != expected;
        }
      }
      EXPECT_EQ(wrong, 0);
    }
  }
  // The default target is put back first, so the device no longer draws to the surface when it is
  // released.
  G_D3D_SetDeviceRenderTarget(nullptr, 0);
  target16->Release();
}

TEST_F(D3DGraphDrawTest, PiecesJoinWithoutSeamsAndMirroredOrClippedDrawsAreExact) {
  // Four 16 x 16 pieces, each in a texture of its own.
  const GraphRecord* graph = MakeGraph(32, 32, 16);
  ASSERT_EQ(graph->SurfaceCount, 4);
  ASSERT_EQ(G_D3D_DrawGraphAt(10, 10, graph, 0, 1), 0);
  ASSERT_EQ(G_D3D_DrawGraphStretched(100, 10, 164, 74, graph, 0, 1), 0);
  // The first x is the larger one, so the image runs leftwards and covers columns 200 to 231.
  // Texel x lands on column 231 - x.
  ASSERT_EQ(G_D3D_DrawGraphStretched(232, 10, 200, 42, graph, 0, 1), 0);  // mirrored
  d3dtest::SurfacePixels p = Drawn();
  int wrong = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const uint32_t texel = Pattern(x, y);  // X8R8G8B8 writes its unused bits as ones
      wrong += p.At(10 + x, 10 + y) != texel;
      wrong += p.At(231 - x, 10 + y) != texel;
      // Each texel becomes a 2 x 2 block; k % 2 and k / 2 walk its four pixels.
      for (int k = 0; k < 4; ++k) {
        wrong += p.At(100 + 2 * x + k % 2, 10 + 2 * y + k / 2) != texel;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  // Nothing beyond the graphs' rectangles.
  EXPECT_EQ(p.At(9, 10), 0u);
  EXPECT_EQ(p.At(42, 41), 0u);
  EXPECT_EQ(p.At(164, 73), 0u);
  EXPECT_EQ(p.At(199, 20), 0u);
  EXPECT_EQ(p.At(232, 20), 0u);

  // Clipped draws equal the unclipped ones inside the clip.
  const d3dtest::SurfacePixels whole = p;
  ASSERT_EQ(ddtest::Fill(back_, 0), DD_OK);
  // The right and bottom limits are exclusive: column 150 and row 50 stay empty. The area cuts
  // through both graphs, so their pieces are clipped too.
  SetClip(20, 17, 150, 50);
  ASSERT_EQ(G_D3D_DrawGraphAt(10, 10, graph, 0, 1), 0);
  ASSERT_EQ(G_D3D_DrawGraphStretched(100, 10, 164, 74, graph, 0, 1), 0);
  p = Drawn();
  wrong = 0;
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 200; ++x) {
      const bool in = x >= 20 && x < 150 && y >= 17 && y < 50;
      wrong += p.At(x, y) != (in ? whole.At(x, y) : 0u);
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Hand-computed pixels of a one-row graph: the alpha test of alpha-test
// images (alpha above 0x80 drawn), blending at parameter 128, and a linear
// sample halfway between two texels.
TEST_F(D3DGraphDrawTest, AlphaTestBlendingAndALinearSampleGiveTheirHandComputedPixels) {
  const GraphRecord* graph = MakeGraph(4, 1, 4);
  IDirectDrawSurface7* texture = PieceSurface(graph->SurfaceHandles[0]);
  // The first three alphas lie just below, at and just above the reference of 80, and the colour
  // is the same.
  const uint32_t texels[4] = {0x7F204060, 0x80204060, 0x81204060, 0xFFC0A080};
  for (int x = 0; x < 4; ++x) ddtest::SetPixel(texture, x, 0, texels[x]);
  SurfaceDataRecord* data =
      GetSurfaceDataRecord(GetSurface3DDataRecord(graph->SurfaceHandles[0])->TextureData);

  // The flag is set on the record of the texture behind the piece, where the draw looks it up, so
  // the same graph can be drawn with and without the test.
  data->CreateParam.AlphaTestFlag = 1;
  ASSERT_EQ(ddtest::Fill(back_, 0xFF102030), DD_OK);
  ASSERT_EQ(G_D3D_DrawGraphAt(0, 0, graph, 1, 1), 0);
  d3dtest::SurfacePixels p = Drawn();
  EXPECT_EQ(p.At(0, 0), 0xFF102030u);
  EXPECT_EQ(p.At(1, 0), 0xFF102030u) << "0x80 is not above the reference";
  EXPECT_EQ(p.At(2, 0), 0xFF204060u);
  EXPECT_EQ(p.At(3, 0), 0xFFC0A080u);
  data->CreateParam.AlphaTestFlag = 0;

  // round(s 128 / 255) + round(d 127 / 255) per channel.
  ASSERT_EQ(ddtest::Fill(back_, 0xFF102030), DD_OK);
  SetBlendModeUnlocked(BlendAlpha, 128);
  ASSERT_EQ(G_D3D_DrawGraphAt(0, 0, graph, 0, 1), 0);
  p = Drawn();
  // Adding 127 before dividing by 255 rounds to the nearest value. For red, C0 over 10 gives 96 +
  // 8 = 104.
  auto mix = [](uint32_t s, uint32_t d) {
    uint32_t out = 0xFF000000u;
    for (int shift : {0, 8, 16}) {
      const uint32_t a = (s >> shift) & 0xFF, b = (d >> shift) & 0xFF;
      out |= (std::min<uint32_t>(255, (a * 128 + 127) / 255 + (b * 127 + 127) / 255)) << shift;
    }
    return out;
  };
  EXPECT_EQ(p.At(3, 0), mix(0xC0A080, 0x102030));

  // Linear: drawn at x 10.5 (the float form), pixel 11's centre lies
  // halfway between texels 0 and 1 of the row.
  SetBlendModeUnlocked(0, 255);
  ddtest::SetPixel(texture, 0, 0, 0xFF004080);
  ddtest::SetPixel(texture, 1, 0, 0xFF2060A0);
  // The filter is set both in the draw state and on the Direct3D side before the draw.
  DrawState.FilterMode = 1;
  ASSERT_EQ(G_D3D_SetDrawFilterMode(1), 0);
  ASSERT_EQ(G_D3D_DrawGraphAt(10.5f, 10, graph, 0, 0), 0);
  p = Drawn();
  // Each channel is the mean of the two texels: 00 and 20 give 10, 40 and 60 give 50, 80 and A0
  // give 90.
  EXPECT_EQ(p.At(11, 10), 0xFF105090u);
}

// A blend-factor graph with a soft edge (border 128, range 64): the factor
// less 97, times itself four times over (the image has no alpha of its
// own), is the alpha a white image is blended onto black with.
TEST_F(D3DGraphDrawTest, ASoftEdgeRampsTheAlphaByTheSquareOfTheFactorAboveTheBorder) {
  // The values cover nothing, the point where the ramp starts, the border itself, two steps on the
  // ramp and a factor far beyond its end.
  const int factors[] = {0, 97, 128, 160, 180, 255};
  const int count = static_cast<int>(sizeof factors / sizeof factors[0]);
  const GraphRecord* image = MakeGraph(count, 1, 8);
  IDirectDrawSurface7* texture = PieceSurface(image->SurfaceHandles[0]);
  const int blendPiece = Piece(8, 8, 0, "blend", 0, 0, count, 1, 1);  // with alpha
  IDirectDrawSurface7* blend = PieceSurface(blendPiece);
  for (int x = 0; x < count; ++x) {
    ddtest::SetPixel(texture, x, 0, 0xFFFFFFFFu);
    // Only alpha varies, since the blend factor is read from there.
    ddtest::SetPixel(blend, x, 0, static_cast<uint32_t>(factors[x]) << 24 | 0xFFFFFFu);
  }
  GraphRecord blendGraph{};
  blendGraph.SurfaceCount = 1;
  blendGraph.SurfaceHandles[0] = blendPiece;
  DrawState.BlendGraphHandle = 1;  // any: a blend-factor graph is set
  ASSERT_EQ(G_D3D_SetBlendFactorGraph(&blendGraph, 128, 64), 0);
  ASSERT_EQ(G_D3D_DrawGraphAt(0, 0, image, 0, 1), 0);
  const d3dtest::SurfacePixels p = Drawn();
  for (int x = 0; x < count; ++x) {
    const int above = std::max(0, factors[x] - 97);
    // This is 4 n n / 255, doubled above and below so that adding 255 rounds to nearest. Factor
    // 128 gives n = 31 and alpha 15; factor 255 gives n = 158 and is capped at 255.
    const uint32_t alpha = std::min(255, (8 * above * above + 255) / 510);
    EXPECT_EQ(p.At(x, 0) & 0xFFu, alpha) << "factor " << factors[x];
  }
  // The graph is a local variable, so it is taken off the device before it goes out of scope.
  G_D3D_SetBlendFactorGraph(nullptr, -1, -1);
  DrawState.BlendGraphHandle = -1;
}

TEST_F(D3DGraphDrawTest, TheFrontBufferTargetEndsTheSceneAfterEachDraw) {
  const GraphRecord* graph = MakeGraph(8, 8, 8);
  ASSERT_EQ(G_D3D_SetDrawTarget(DrawTargetFront), 0);
  // The clip area is set after the change of target, so that it holds for the new one.
  SetClip(0, 0, 640, 480);
  ASSERT_EQ(D3DSystemState.FrontBufferTarget, 1);
  const char* names[] = {"1:1", "stretched", "four corners", "box", "outline"};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(names[i]);
    switch (i) {
      case 0: EXPECT_EQ(G_D3D_DrawGraphAt(1, 1, graph, 0, 1), 0); break;
      case 1: EXPECT_EQ(G_D3D_DrawGraphStretched(1, 1, 20, 20, graph, 0, 1), 0); break;
      case 2: EXPECT_EQ(G_D3D_DrawGraphOnQuadFloat(1, 1, 30, 2, 1, 30, 40, 40, graph, 0), 0); break;
      case 3: EXPECT_EQ(G_D3D_DrawFilledRectangle(1, 1, 5, 5, 0xFFFFFF), 0); break;
      default: EXPECT_EQ(G_D3D_DrawRectangleOutline(1, 1, 5, 5, 0xFFFFFF), 0); break;
    }
    // Nobody flips a front buffer, so a draw left in the batch would not be seen. Each kind of
    // draw has to close the scene itself.
    EXPECT_EQ(Slot().SceneOpen, 0);
    EXPECT_EQ(Slot().PendingCount, 0);
  }
  EXPECT_NE(ddtest::PixelAt(primary_, 2, 2), 0u);
  EXPECT_EQ(ddtest::PixelAt(back_, 2, 2), 0u);
}

TEST_F(D3DGraphDrawTest, UnderTheTwoDimensionalFallBackGraphsDrawNothingAndSucceed) {
  const GraphRecord* graph = MakeGraph(8, 8, 8);
  // While this flag is on, draws report success without batching, so callers do not take the
  // fallback for a failure.
  D3DSystemState.DrawFallback2D = 1;
  EXPECT_EQ(G_D3D_DrawGraphAt(1, 1, graph, 0, 1), 0);
  EXPECT_EQ(G_D3D_DrawGraphStretched(1, 1, 20, 20, graph, 0, 1), 0);
  EXPECT_EQ(G_D3D_DrawGraphOnQuadFloat(1, 1, 30, 2, 1, 30, 40, 40, graph, 0), 0);
  EXPECT_EQ(Slot().PendingCount, 0);
  // Switched off before the device ends, so that the failures below come from the missing device.
  D3DSystemState.DrawFallback2D = 0;
  G_D3D_End();
  EXPECT_EQ(G_D3D_DrawGraphAt(1, 1, graph, 0, 1), -1);
  EXPECT_EQ(G_D3D_DrawGraphOnQuadFloat(1, 1, 30, 2, 1, 30, 40, 40, graph, 0), -1);
}

// Callers' floats: non-finite and huge corners never reach a pixel outside
// the clip area, and nothing breaks.
TEST_F(D3DGraphDrawTest, NonFiniteAndHugeCoordinatesDrawNothingOutsideTheClip) {
  const GraphRecord* graph = MakeGraph(8, 8, 8);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  SetClip(100, 100, 200, 200);
  // 3.0e9 is finite but beyond the range of a 32-bit int, so it also covers conversions that would
  // overflow.
  const float bad[] = {nan, inf, -inf, 3.0e9f, -3.0e9f, 1.0e30f};
  // The results are not checked, because such a draw may succeed or fail; only the pixels count.
  for (float v : bad) {
    SCOPED_TRACE(v);
    G_D3D_DrawGraphAt(v, 150, graph, 0, 0);
    G_D3D_DrawGraphAt(150, v, graph, 0, 0);
    G_D3D_DrawGraphStretched(100, 100, v, 150, graph, 0, 0);
    G_D3D_DrawGraphStretched(v, v, 150, 150, graph, 0, 0);
    G_D3D_DrawGraphOnQuadFloat(v, 100, 150, 100, 100, 150, 150, v, graph, 0);
    G_D3D_DrawGraphOnQuadFloat(120, 120, 130, 120, v, 130, 130, 130, graph, 0);
  }
  const d3dtest::SurfacePixels p = Drawn();
  int outside = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      // The right and bottom edges of the clip count as outside, hence the test for 200 and above.
      if ((x < 100 || x >= 200 || y < 100 || y >= 200) && p.At(x, y) != 0) ++outside;
    }
  }
  EXPECT_EQ(outside, 0);
}

}  // namespace
