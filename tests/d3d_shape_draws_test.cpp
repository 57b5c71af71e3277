// Boxes, outlines and four-corner graphs through Direct3D: the batched
// vertices, the swap rules, and the pixels drawn of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/DrawFrontEnd.h"
#include "support/D3DDrawFixture.h"

namespace {

class D3DShapeDrawTest : public d3dtest::D3DDrawFixture {
 protected:
  // The pixels of `p` inside `area` that differ from `color`, and those
  // outside it that are not 0.
  static int Wrong(const d3dtest::SurfacePixels& p, RECT area, uint32_t color) {
    int wrong = 0;
    for (int y = 0; y < 60; ++y) {
      for (int x = 0; x < 60; ++x) {
        const bool in = x >= area.left && x < area.right && y >= area.top && y < area.bottom;
        wrong += p.At(x, y) != (in ? color : 0u);
      }
    }
    return wrong;
  }
};

TEST_F(D3DShapeDrawTest, AFilledBoxCoversItsPixelsInEitherCornerOrder) {
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    ASSERT_EQ(ddtest::Fill(back_, 0), DD_OK);
    RestartDeviceBatch(Slot());
    EXPECT_EQ(reversed ? G_D3D_DrawFilledRectangle(20, 15, 10, 10, 0xFF8040)
                       : G_D3D_DrawFilledRectangle(10, 10, 20, 15, 0xFF8040),
              0);
    const std::vector<VertexUntextured> v = PendingUntextured();
    ASSERT_EQ(v.size(), 6u);
    const float expected[6][2] = {{10, 10}, {20, 10}, {10, 15}, {20, 15}, {10, 15}, {20, 10}};
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(v[i].X, expected[i][0]);
      EXPECT_EQ(v[i].Y, expected[i][1]);
    }
    EXPECT_EQ(Wrong(Drawn(), {10, 10, 20, 15}, 0xFFFF8040u), 0);
  }
  RestartDeviceBatch(Slot());
  EXPECT_EQ(G_D3D_DrawFilledRectangle(700, 10, 720, 15, 0xFFFFFF), 0) << "wholly outside";
  EXPECT_EQ(Slot().PendingCount, 0);
  EXPECT_EQ(Slot().SceneOpen, 0) << "no scene opened for nothing";
}

TEST_F(D3DShapeDrawTest, TheBoxColourIsScaledByTheBrightnessAndCarriesTheBlendParameter) {
  struct Case {
    uint32_t Diffuse, Color, Vertex;
  };
  const Case cases[] = {
      {0x80FF8040, 0xFFFFFF, 0x80FF8040},
      {0x80FF8040, 0x646464, 0x80643219},
      {0xFFFFFFFF, 0x123456, 0xFF123456},
  };
  for (const Case& c : cases) {
    D3DSystemState.DiffuseColor = c.Diffuse;
    RestartDeviceBatch(Slot());
    ASSERT_EQ(G_D3D_DrawFilledRectangle(0, 0, 4, 4, c.Color), 0);
    EXPECT_EQ(Slot().BatchBuffers.Untextured[0].Diffuse, c.Vertex);
    EXPECT_EQ(Slot().BatchBuffers.Untextured[3].Diffuse, c.Vertex);
    ASSERT_EQ(G_D3D_DrawRectangleOutline(0, 0, 4, 4, c.Color), 0);
    EXPECT_EQ(Slot().BatchBuffers.Untextured[7].Diffuse, c.Vertex);
  }
}

// Only each triangle's first vertex carries the colour: the others keep
// what earlier draws left, which flat shading must ignore.
TEST_F(D3DShapeDrawTest, FlatShadingIgnoresStaleColoursInTheOtherVertices) {
  for (VertexUntextured& v : Slot().BatchBuffers.Untextured) v.Diffuse = 0xFF00FF00;
  for (VertexTextured& v : Slot().BatchBuffers.Textured) v.Diffuse = 0xFF00FF00;
  ASSERT_EQ(G_D3D_DrawFilledRectangle(10, 10, 20, 15, 0xFF0000), 0);
  EXPECT_EQ(Wrong(Drawn(), {10, 10, 20, 15}, 0xFFFF0000u), 0);
  ASSERT_EQ(ddtest::Fill(back_, 0), DD_OK);
  SetPackedDrawBrightness(0x0000FF);  // the colour comes from the diffuse only
  const GraphRecord* graph = MakeGraph(10, 5, 16);
  ASSERT_EQ(G_D3D_DrawGraphAt(10, 10, graph, 0, 1), 0);
  const d3dtest::SurfacePixels p = Drawn();
  int wrong = 0;
  for (int y = 10; y < 15; ++y) {
    for (int x = 10; x < 20; ++x) wrong += (p.At(x, y) & 0xFFFF00u) != 0;
  }
  EXPECT_EQ(wrong, 0);
}

// Under additive blending a pixel drawn twice shows twice the colour.
TEST_F(D3DShapeDrawTest, AnOutlineDrawsEachOfItsPixelsOnce) {
  RestartDeviceBatch(Slot());
  SetBlendModeUnlocked(BlendAdd, 255);
  ASSERT_EQ(G_D3D_DrawRectangleOutline(20, 10, 10, 15, 0x101010), 0);  // x1 > x2
  const std::vector<VertexUntextured> v = PendingUntextured();
  ASSERT_EQ(v.size(), 8u);
  EXPECT_EQ(Slot().PrimitiveType, D3DPT_LINELIST);
  const float expected[8][2] = {{10, 10}, {18.9f, 10}, {19, 10}, {19, 13.9f},
                                {10, 14}, {19.9f, 14}, {10, 11}, {10, 13.9f}};
  for (int i = 0; i < 8; ++i) {
    EXPECT_FLOAT_EQ(v[i].X, expected[i][0]) << i;
    EXPECT_FLOAT_EQ(v[i].Y, expected[i][1]) << i;
  }
  const d3dtest::SurfacePixels p = Drawn();
  int once = 0, wrong = 0;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 30; ++x) {
      const bool edge = x >= 10 && x < 20 && y >= 10 && y < 15 &&
                        (x == 10 || x == 19 || y == 10 || y == 14);
      const uint32_t rgb = p.At(x, y) & 0xFFFFFFu;
      once += edge && rgb == 0x101010u;
      wrong += edge ? rgb != 0x101010u : rgb != 0u;
    }
  }
  EXPECT_EQ(once, 26);
  EXPECT_EQ(wrong, 0);
}

// Mode 3 draws source times one minus destination: a white box inverts.
TEST_F(D3DShapeDrawTest, AWhiteBoxInTheSubtractModeInvertsTheDestination) {
  for (int x = 0; x < 8; ++x) ddtest::SetPixel(back_, x, 0, 0xFF000000u | (x * 0x1F2F3Fu));
  SetBlendModeUnlocked(BlendSubtract, 255);
  ASSERT_EQ(G_D3D_DrawFilledRectangle(0, 0, 8, 1, 0xFFFFFF), 0);
  const d3dtest::SurfacePixels p = Drawn();
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(p.At(x, 0) & 0xFFFFFFu, 0xFFFFFFu - ((x * 0x1F2F3Fu) & 0xFFFFFFu)) << x;
  }
}

TEST_F(D3DShapeDrawTest, TheTwoDimensionalFallBackTakesTheBoxesAndDirect3DDownFailsThem) {
  DirectDrawScreenState.ScreenColorBits = 32;  // what the 2D layer locks by
  D3DSystemState.DrawFallback2D = 1;
  EXPECT_EQ(G_D3D_DrawFilledRectangle(10, 10, 20, 15, 0xFF8040), 0);
  EXPECT_EQ(G_D3D_DrawRectangleOutline(30, 30, 40, 35, 0xFF8040), 0);
  EXPECT_EQ(Slot().PendingCount, 0);
  EXPECT_EQ(Slot().SceneOpen, 0);
  G_D3D_End();
  D3DSystemState.DrawFallback2D = 0;
  EXPECT_EQ(G_D3D_DrawFilledRectangle(10, 10, 20, 15, 0), -1);
  EXPECT_EQ(G_D3D_DrawRectangleOutline(10, 10, 20, 15, 0), -1);
}

// A derived drawable graph shares its parent's texture: drawing into it
// lands at its own place there.
TEST_F(D3DShapeDrawTest, ADerivedGraphAsTargetIsDrawnAtItsOwnPlace) {
  const int piece = Piece(64, 64, 1, "parent", 16, 8, 8, 8);
  UseGraph(1, {piece});
  ASSERT_EQ(G_D3D_SetDrawTarget(GraphHandle), 0);
  SetClip(0, 0, 8, 8);
  ASSERT_EQ(G_D3D_DrawFilledRectangle(2, 1, 20, 20, 0xFFFFFF), 0);
  G_D3D_EndScene();
  const d3dtest::SurfacePixels p = d3dtest::ReadSurface(PieceSurface(piece));
  int wrong = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const bool in = x >= 18 && x < 24 && y >= 9 && y < 16;
      wrong += (p.At(x, y) & 0xFFFFFFu) != (in ? 0xFFFFFFu : 0u);
    }
  }
  EXPECT_EQ(wrong, 0);
}

// ---- Four corners ----

TEST_F(D3DShapeDrawTest, FourCornerDrawsBatchParallelogramsAndGridOtherQuads) {
  const GraphRecord* graph = MakeGraph(16, 16, 16);
  struct Case {
    const char* Name;
    float C[8];  // corners 1-4: top-left, top-right, bottom-left, bottom-right
    int Batched, Grids;
    bool Swapped;
  };
  const Case cases[] = {
      {"rectangle", {10, 10, 40, 10, 10, 30, 40, 30}, 6, 0, false},
      {"sheared under a pixel", {10, 10, 40, 10, 10.5f, 30, 40.9f, 30}, 6, 0, false},
      {"mirrored parallelogram", {40, 10, 10, 10, 40, 30, 10, 30}, 6, 0, true},
      {"trapezoid", {10, 10, 40, 10, 15, 30, 35, 30}, 0, 1, false},
  };
  HostD3DRecordCalls(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    RestartDeviceBatch(Slot());
    Sent();
    EXPECT_EQ(G_D3D_DrawGraphOnQuadFloat(c.C[0], c.C[1], c.C[2], c.C[3], c.C[4], c.C[5], c.C[6],
                                         c.C[7], graph, 0),
              0);
    ASSERT_EQ(Slot().PendingCount, c.Batched);
    int grids = 0;
    for (const std::string& call : Sent()) grids += call.rfind("DrawIndexed", 0) == 0;
    EXPECT_EQ(grids, c.Grids);
    if (c.Batched == 6) {
      const std::vector<VertexTextured> v = PendingTextured();
      // No half-pixel shift on this path; the second and third corners trade
      // places when both triangles would turn the other way.
      const int second = c.Swapped ? 2 : 1, third = c.Swapped ? 1 : 2;
      EXPECT_EQ(v[0].X, c.C[0]);
      EXPECT_EQ(v[second].X, c.C[2]);
      EXPECT_EQ(v[third].X, c.C[4]);
      EXPECT_EQ(v[3].X, c.C[6]);
      EXPECT_EQ(v[second].U, 1.0f);
      EXPECT_EQ(v[3].V, 1.0f);
    }
  }
}

// The integer path, taken while a blend-factor graph is set: one strip of
// four vertices per piece, its middle two swapped by the turn of the quad.
TEST_F(D3DShapeDrawTest, TheIntegerFourCornerPathSendsOneStripPerPieceWithItsSwapRule) {
  const int blend = Piece(32, 32, 0, "blend");
  DrawState.BlendGraphHandle = GraphHandle;
  ASSERT_EQ(G_D3D_SetBlendFactorGraph(UseGraph(1, {blend}), 128, 64), 0);
  const GraphRecord* drawn = MakeGraph(32, 16, 16);  // the fixture's one graph from here on
  struct Case {
    const char* Name;
    int C[8];
    bool Swapped;
  };
  const Case cases[] = {
      {"clockwise", {0, 0, 64, 4, 0, 32, 70, 40}, false},
      {"mirrored", {64, 0, 0, 4, 70, 32, 0, 40}, true},
      {"upside down", {0, 40, 64, 36, 0, 0, 70, 2}, true},
  };
  HostD3DRecordCalls(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    HostD3DTakeCalls();
    EXPECT_EQ(G_D3D_DrawGraphOnQuadFloat(c.C[0], c.C[1], c.C[2], c.C[3], c.C[4], c.C[5], c.C[6],
                                         c.C[7], drawn, 0),
              0);
    EXPECT_EQ(Slot().PendingCount, 0) << "nothing batched";
    std::vector<HostD3DCall> strips;
    for (const HostD3DCall& call : HostD3DTakeCalls()) {
      if (call.Method == HostD3DMethod::DrawPrimitive) strips.push_back(call);
    }
    ASSERT_EQ(strips.size(), 2u);
    EXPECT_EQ(strips[0].Args[0], static_cast<DWORD>(D3DPT_TRIANGLESTRIP));
    EXPECT_EQ(strips[0].Args[2], 4u);
    const auto* v = reinterpret_cast<const VertexBlendGraph*>(strips[0].Vertices.data());
    // The first piece's top-left corner lands on corner 1, half a pixel up and left.
    EXPECT_FLOAT_EQ(v[0].X, c.C[0] - 0.5f);
    EXPECT_FLOAT_EQ(v[0].Y, c.C[1] - 0.5f);
    // Its top-right corner (graph x 16) is halfway along the top edge.
    const VertexBlendGraph& topRight = v[c.Swapped ? 2 : 1];
    EXPECT_FLOAT_EQ(topRight.X, c.C[0] - 0.5f + (c.C[2] - c.C[0]) / 2.0f);
    EXPECT_FLOAT_EQ(topRight.U1, 16.0f / 32.0f);
    EXPECT_EQ(topRight.Specular, 0xFFFFFFFFu);
  }
  DrawState.BlendGraphHandle = -1;
}

TEST_F(D3DShapeDrawTest, TheFrontEndHandsFourCornersOverInTheLayersOrder) {
  MakeGraph(16, 16, 16);
  RestartDeviceBatch(Slot());
  // The front-end takes its corners clockwise: TL, TR, BR, BL.
  ASSERT_EQ(DrawGraphOnQuad(10, 10, 40, 10, 40, 30, 10, 30, GraphHandle, 0), 0);
  const std::vector<VertexTextured> v = PendingTextured();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0].X, 10.0f);  // graph top-left
  EXPECT_EQ(v[0].Y, 10.0f);
  EXPECT_EQ(v[1].X, 40.0f);  // top-right
  EXPECT_EQ(v[1].Y, 10.0f);
  EXPECT_EQ(v[2].X, 10.0f);  // bottom-left
  EXPECT_EQ(v[2].Y, 30.0f);
  EXPECT_EQ(v[3].X, 40.0f);  // bottom-right
  EXPECT_EQ(v[3].Y, 30.0f);
  EXPECT_EQ(v[3].U, 1.0f);
}

// The grid's strips join rows through triangles of no area: under additive
// blending every pixel of the quad shows its texel once.
TEST_F(D3DShapeDrawTest, AGridDrawCoversEachPixelOnceAcrossItsStripJoints) {
  const GraphRecord* graph = MakeGraph(16, 16, 16);
  SetBlendModeUnlocked(BlendAdd, 255);
  ASSERT_EQ(G_D3D_DrawGraphOnQuadFloat(10.5f, 10.5f, 50.5f, 10.5f, 20.5f, 50.5f, 40.5f, 50.5f,
                                       graph, 0),
            0);
  const d3dtest::SurfacePixels p = Drawn();
  // A second draw over a cleared target: what one covering gives.
  int doubled = 0, drawn = 0;
  ASSERT_EQ(ddtest::Fill(back_, 0), DD_OK);
  SetBlendModeUnlocked(0, 255);
  ASSERT_EQ(G_D3D_DrawGraphOnQuadFloat(10.5f, 10.5f, 50.5f, 10.5f, 20.5f, 50.5f, 40.5f, 50.5f,
                                       graph, 0),
            0);
  const d3dtest::SurfacePixels once = Drawn();
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 60; ++x) {
      drawn += (once.At(x, y) & 0xFFFFFFu) != 0;
      doubled += (p.At(x, y) & 0xFFFFFFu) != (once.At(x, y) & 0xFFFFFFu);
    }
  }
  EXPECT_GT(drawn, 1000);
  EXPECT_EQ(doubled, 0);
}

}  // namespace
