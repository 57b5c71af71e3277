// Cutting graphs into texture pieces: the length rule, the grid, square-only
// devices, the piece limit, derived graphs sharing their parent's textures,
// the piece table's handles, and painting and deleting pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/GraphTextureFixture.h"
#include "support/LogFolder.h"

namespace {

using Strings = std::vector<std::string>;

// Adds nothing to the fixture but the suite's name. The tests work on process-wide state,
// D3DSystemState and SurfaceDataHandles, so where one test goes through several device setups it
// pairs each further Start with a G_D3D_End before it.
class GraphTexturesTest : public d3dtest::GraphTextureFixture {};

// Calls the split on its own, with no graph or texture: the limits are written straight into
// D3DSystemState, and the lengths come back through the array with their number as the return
// value.
TEST_F(GraphTexturesTest, SplitLengthsFollowTheRuleAndCountPastTheArray) {
  struct Case {
    int Min, Max, Forced, Whole, Length;
    std::vector<int> Lengths;
    int Count;  // when more than the lengths written
  };
  // Fields in order: minimum, maximum, forced size, whole flag, side, expected lengths, count. At
  // a maximum of 256, a side of 480 takes 256, then 128, 64 and 32 for the remaining 224. In the
  // last two rows 63 lengths of 256 would cover 16128, more than either side, so the counts of 64
  // and 65 come from the tail being cut into smaller lengths.
  const Case cases[] = {
      {1, 256, 0, 0, 640, {256, 256, 128}, 0},
      {1, 256, 0, 0, 480, {256, 128, 64, 32}, 0},
      {1, 256, 0, 0, 300, {256, 64}, 0},
      {1, 256, 0, 0, 1000, {256, 256, 256, 256}, 0},
      {1, 1024, 0, 0, 640, {512, 128}, 0},
      {1, 1024, 0, 0, 480, {512}, 0},
      {1, 1024, 0, 0, 100, {128}, 0},
      {1, 1024, 0, 0, 20, {32}, 0},
      {1, 1024, 0, 0, 10, {16}, 0},
      {1, 1024, 0, 1, 640, {1024}, 0},
      {1, 1024, 0, 1, 1500, {1024, 512}, 0},
      {64, 1024, 0, 0, 20, {64}, 0},        // the minimum above 32 is the floor
      {1, 1024, 128, 0, 100, {64, 64}, 0},  // a forced size cuts what would fit whole
      {1, 256, 0, 0, 15969, {}, 64},        // a 65th length merged away at the end
      {1, 256, 0, 0, 16065, {}, 65},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Length) + " at " + std::to_string(c.Max) + " forced " +
                 std::to_string(c.Forced) + " whole " + std::to_string(c.Whole));
    D3DSystemState.MinTextureSize = static_cast<uint32_t>(c.Min);
    D3DSystemState.MaxTextureSize = static_cast<uint32_t>(c.Max);
    D3DSystemState.ForcedTextureSize = c.Forced;
    // Two entries longer than the 64 that may be written, so a write just past the limit lands
    // inside the array and can be seen.
    int lengths[66];
    // No length is negative, so an entry still holding -7 was not written.
    for (int& v : lengths) v = -7;
    const int count = G_D3D_SplitTextureLength(c.Length, lengths, c.Whole);
    EXPECT_EQ(lengths[64], -7) << "at most 64 are written";
    // A Count of 0 means the row lists its lengths in full, and the returned count must then match
    // their number as well.
    if (c.Count != 0) {
      EXPECT_EQ(count, c.Count);
      // Only a count of 64 has all its lengths in the array. With 65 one is missing, so the sum
      // could fall short of the side and is not checked.
      if (count == 64) {
        int sum = 0;
        for (int i = 0; i < 64; ++i) sum += lengths[i];
        EXPECT_GE(sum, c.Length) << "the lengths cover the side";
      }
    } else {
      EXPECT_EQ(std::vector<int>(lengths, lengths + count), c.Lengths);
    }
  }
}

TEST_F(GraphTexturesTest, GraphsAreCutRowByRowIntoTheirTextures) {
  struct Case {
    DWORD Max;
    int Width, Height, DrawValid;
    Strings Layout;
  };
  // A layout entry reads "place in the graph, size used, in texture size". For 640 x 480 at 256
  // the width splits into 256, 256, 128 and the height into 256, 128, 64, 32, which gives 3 x 4 =
  // 12 pieces, left to right and then down. The drawable graph stays in one 1024 x 512 texture
  // where the plain one is cut in two.
  const Case cases[] = {
      {256, 640, 480, 0,
       {"0,0 256x256 in 256x256", "256,0 256x256 in 256x256", "512,0 128x256 in 128x256",
        "0,256 256x128 in 256x128", "256,256 256x128 in 256x128", "512,256 128x128 in 128x128",
        "0,384 256x64 in 256x64", "256,384 256x64 in 256x64", "512,384 128x64 in 128x64",
        "0,448 256x32 in 256x32", "256,448 256x32 in 256x32", "512,448 128x32 in 128x32"}},
      {1024, 640, 480, 0, {"0,0 512x480 in 512x512", "512,0 128x480 in 128x512"}},
      {1024, 640, 480, 1, {"0,0 640x480 in 1024x512"}},
      {1024, 10, 20, 0, {"0,0 10x20 in 16x32"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height) + " at " +
                 std::to_string(c.Max) + (c.DrawValid ? " drawable" : ""));
    Start(c.Max);
    const GraphRecord* graph = CutGraph(c.Width, c.Height, c.DrawValid);
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(Layout(graph), c.Layout);
    for (int i = 0; i < graph->SurfaceCount; ++i) {
      EXPECT_EQ(PieceOf(graph, i).OwnerGraph, graph->Handle);
      // One reference, held by the piece itself, as no derived graph shares the texture yet.
      EXPECT_EQ(TextureOf(graph, i).RefCount, 1);
    }
    G_D3D_End();
  }
}

TEST_F(GraphTexturesTest, VerticesMapEachPieceOntoItsTextureAndTheAntiDiagonal) {
  Start(1024);
  const GraphRecord* two = CutGraph(640, 480);
  ASSERT_NE(two, nullptr);
  const Surface3DDataRecord& left = PieceOf(two, 0);  // 512 x 480 in 512 x 512
  // Corners run top-left, top-right, bottom-left, bottom-right. V ends at 480 / 512 = 0.9375,
  // since the lowest 32 rows of the texture hold no graph pixels; the fraction is exact in binary,
  // so plain equality works.
  const float u[4] = {0.0f, 1.0f, 0.0f, 1.0f}, v[4] = {0.0f, 0.0f, 0.9375f, 0.9375f};
  const float x[4] = {0, 512, 0, 512}, y[4] = {0, 0, 480, 480};
  for (int corner = 0; corner < 4; ++corner) {
    SCOPED_TRACE(corner);
    const Surface3DVertex& vertex = left.Vertices[corner];
    EXPECT_EQ(vertex.X, x[corner]);
    EXPECT_EQ(vertex.Y, y[corner]);
    EXPECT_EQ(vertex.U, u[corner]);
    EXPECT_EQ(vertex.V, v[corner]);
    EXPECT_EQ(vertex.Z, 0.0f);
    EXPECT_EQ(vertex.Rhw, 1.0f);
    EXPECT_EQ(vertex.Diffuse, 0xFFFFFFFFu);
  }
  G_D3D_End();

  // On or above the line from the bottom-left to the top-right corner.
  Start(256);
  const GraphRecord* twelve = CutGraph(640, 480);
  ASSERT_NE(twelve, nullptr);
  // A corner counts when x / 640 + y / 480 is at most 1. Piece 1 spans (256, 0) to (512, 256): its
  // bottom-left gives 0.4 + 0.53 and is flagged, its bottom-right 0.8 + 0.53 and is not. Piece 2's
  // top-right corner lies exactly on the line and still counts.
  const std::vector<std::vector<int>> flags = {
      {1, 1, 1, 1}, {1, 1, 1, 0}, {1, 1, 0, 0},  // the top row
      {1, 1, 1, 0}, {1, 0, 0, 0}, {0, 0, 0, 0},  // the second
  };
  for (size_t i = 0; i < flags.size(); ++i) {
    const uint8_t* f = PieceOf(twelve, static_cast<int>(i)).AntiDiagonalFlags;
    EXPECT_EQ((std::vector<int>{f[0], f[1], f[2], f[3]}), flags[i]) << "piece " << i;
  }
}

TEST_F(GraphTexturesTest, SquareOnlyDevicesAppendSquaresThatStayInsideTheGraph) {
  Start(256, D3DPTEXTURECAPS_SQUAREONLY);
  const GraphRecord* wide = CutGraph(640, 64);
  ASSERT_NE(wide, nullptr);
  // The grid entries are 256, 256 and 128 wide and 64 high. Each keeps its first square in its own
  // place in the list, and the remaining squares follow after all three: 3 + 3 + 1 more, ten in
  // all. The order of pieces is therefore not left to right here.
  EXPECT_EQ(Layout(wide),
            (Strings{"0,0 64x64 in 64x64", "256,0 64x64 in 64x64", "512,0 64x64 in 64x64",
                     "64,0 64x64 in 64x64", "128,0 64x64 in 64x64", "192,0 64x64 in 64x64",
                     "320,0 64x64 in 64x64", "384,0 64x64 in 64x64", "448,0 64x64 in 64x64",
                     "576,0 64x64 in 64x64"}));

  // 129 x 16 needs a 256 x 16 texture: sixteen squares, of which only those
  // starting inside the graph are made, the last one pixel wide.
  const GraphRecord* narrow = CutGraph(129, 16);
  ASSERT_NE(narrow, nullptr);
  ASSERT_EQ(narrow->SurfaceCount, 9);
  for (int i = 0; i < narrow->SurfaceCount; ++i) {
    const Surface3DDataRecord& p = PieceOf(narrow, i);
    // With a single grid entry the appended squares follow the first one directly, so here the
    // order does run left to right. The ninth square starts at 128, which leaves 129 - 128 = 1
    // pixel.
    EXPECT_EQ(p.GraphX, 16 * i);
    EXPECT_EQ(p.Width, i < 8 ? 16 : 1);
    EXPECT_EQ(p.Height, 16);
  }
}

TEST_F(GraphTexturesTest, MoreThanSixtyFourPiecesAreRefusedWithNoPieceMade) {
  LogFolder log;
  struct Case {
    DWORD Max, Caps;
    int Width, Height;
  };
  // The limit applies to the total, however it is reached: 20 x 15 = 300 grid cells, 1024 / 8 =
  // 128 squares out of one entry, or 40000 / 32 = 1250 lengths in one row.
  const Case cases[] = {
      {32, 0, 640, 480},                            // a grid of 20 x 15
      {1024, D3DPTEXTURECAPS_SQUAREONLY, 1024, 8},  // one entry of 128 squares
      {32, 0, 40000, 16},                           // one row of 1,250 lengths
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height));
    Start(c.Max, c.Caps);
    GraphRecord* graph = NewGraph(c.Width, c.Height);
    EXPECT_EQ(G_D3D_CreateGraphTexture(graph), -1);
    EXPECT_EQ(graph->SurfaceCount, 0);
    // Both tables must be empty: the pieces and the textures behind them are counted separately.
    EXPECT_EQ(D3DSystemState.Pieces.Table.UsedCount, 0);
    EXPECT_EQ(SurfaceDataHandles.UsedCount, 0);
    G_D3D_End();
  }
  EXPECT_NE(log.Read().find("エラー：画像の分割数が最大数の 64 を超えました"), std::string::npos);
}

TEST_F(GraphTexturesTest, AFailedPieceDeletesThePiecesMadeBeforeIt) {
  LogFolder log;
  Start(256);
  GraphRecord* graph = NewGraph(300, 100);  // two pieces
  HostD3DFail(HostD3DFault::TextureCreation, 1);
  EXPECT_EQ(G_D3D_CreateGraphTexture(graph), -1);
  EXPECT_EQ(graph->SurfaceCount, 0);
  // Room for one piece only: the second is refused and the first undone.
  auto& table = D3DSystemState.Pieces.Table;
  // Only the count is changed, the slots themselves stay free. This brings the table to its limit
  // after one more piece without having to fill it.
  table.UsedCount = TexturePieceSlotCount - 1;
  EXPECT_EQ(G_D3D_CreateGraphTexture(graph), -1);
  // Back at the faked value, so the first piece gave its place back when the second was refused.
  EXPECT_EQ(table.UsedCount, TexturePieceSlotCount - 1);
  // No piece is live at this point, so zero is the true count again; the later cut must not meet
  // the faked one.
  table.UsedCount = 0;
  EXPECT_EQ(table.HighWater, 0);
  EXPECT_EQ(graph->SurfaceCount, 0);
  EXPECT_EQ(SurfaceDataHandles.UsedCount, 0);
  EXPECT_NE(log.Read().find("３Ｄグラフィックの数が許容量を越えました。"), std::string::npos);
  EXPECT_EQ(G_D3D_CreateGraphTexture(NewGraph(0, 16)), -1) << "nothing to hold";
  EXPECT_EQ(SurfaceDataHandles.UsedCount, 0);
}

TEST_F(GraphTexturesTest, PieceHandlesNameTheirSlotAndCheckId) {
  Start();
  const GraphRecord* graph = CutGraph(16, 16);
  ASSERT_NE(graph, nullptr);
  const int handle = graph->SurfaceHandles[0];
  // Bits 27 to 30 hold the kind (6 << 27 is 0x30000000) and the low 16 bits the slot. The mask
  // leaves out bits 16 to 26, the check id, whose value depends on how many pieces were made
  // before.
  EXPECT_EQ(handle & 0x7800FFFF, 0x30000000) << "kind 6, slot 0";
  EXPECT_NE(GetSurface3DDataRecord(handle), nullptr);
  EXPECT_EQ(LookupSurface3DDataRecord(handle), GetSurface3DDataRecord(handle));
  EXPECT_EQ(FindSurface3DDataRecord(handle), GetSurface3DDataRecord(handle));
  // In turn: the right slot with the next check id, kind 7 instead of 6, kind 0, and the -1 that
  // stands for no handle.
  for (const int bad : {handle + 0x10000, handle | 0x08000000, handle & ~0x30000000, -1}) {
    EXPECT_EQ(GetSurface3DDataRecord(bad), nullptr) << std::hex << bad;
  }

  // The check id wraps after 2047; the high-water index falls past free slots.
  auto& table = D3DSystemState.Pieces.Table;
  // 2047 is the largest value that fits the check id's 11 bits, so the piece after this one has to
  // start again at 0.
  table.NextCheckId = 2047;
  const GraphRecord* second = CutGraph(16, 16);
  const GraphRecord* third = CutGraph(16, 16);
  EXPECT_EQ(PieceOf(second, 0).CheckID, 2047);
  EXPECT_EQ(PieceOf(third, 0).CheckID, 0);
  // One past the highest slot in use: the three pieces sit in slots 0, 1 and 2.
  EXPECT_EQ(table.HighWater, 3);
  EXPECT_EQ(G_D3D_DeleteGraphTexture(const_cast<GraphRecord*>(second)), 0);
  // Slot 1 is free now, but slot 2 above it still holds the mark at 3. Once slot 2 goes too, the
  // mark drops past both, to 1.
  EXPECT_EQ(table.HighWater, 3);
  EXPECT_EQ(G_D3D_DeleteGraphTexture(const_cast<GraphRecord*>(third)), 0);
  EXPECT_EQ(table.HighWater, 1);
  EXPECT_EQ(G_D3D_DeleteGraphTexture(const_cast<GraphRecord*>(graph)), 0);
  EXPECT_EQ(table.HighWater, 0);
  EXPECT_EQ(G_D3D_DeleteGraphTexture(const_cast<GraphRecord*>(graph)), -1) << "gone already";
  EXPECT_EQ(SurfaceDataHandles.UsedCount, 0);
}

TEST_F(GraphTexturesTest, DerivedGraphsShareTheirParentsTextures) {
  Start(256);
  GraphRecord* parent = CutGraph(640, 480);
  ASSERT_NE(parent, nullptr);

  // Inside the second piece of the top row.
  GraphRecord* inside = Derive(parent, 300, 10, 50, 40);
  ASSERT_NE(inside, nullptr);
  ASSERT_EQ(inside->SurfaceCount, 1);
  const Surface3DDataRecord& p = PieceOf(inside, 0);
  // Piece 1 of the parent starts at x = 256, so 300 in the graph is 300 - 256 = 44 in its texture.
  // SourceX keeps the place in the parent graph, while GraphX counts from the derived graph's own
  // corner.
  EXPECT_EQ(std::vector<int>({p.GraphX, p.GraphY, p.TextureX, p.TextureY, p.SourceX, p.SourceY,
                              p.Width, p.Height}),
            std::vector<int>({0, 0, 44, 10, 300, 10, 50, 40}));
  EXPECT_EQ(p.TextureData, PieceOf(parent, 1).TextureData);
  EXPECT_EQ(TextureOf(parent, 1).RefCount, 2);
  EXPECT_EQ(p.Vertices[0].U, 44.0f / 256);
  // The right edge is 44 + 50 = 94 texels in, and the bottom edge 10 + 40 = 50.
  EXPECT_EQ(p.Vertices[3].U, 94.0f / 256);
  EXPECT_EQ(p.Vertices[0].V, 10.0f / 256);
  EXPECT_EQ(p.Vertices[3].V, 50.0f / 256);
  EXPECT_EQ(p.Vertices[3].X, 50.0f);
  // The diagonal chosen matters: measured against the parent's, the bottom-right corner at (350,
  // 50) would lie above the line and all four flags would be 1.
  EXPECT_EQ((std::vector<int>{p.AntiDiagonalFlags[0], p.AntiDiagonalFlags[1],
                              p.AntiDiagonalFlags[2], p.AntiDiagonalFlags[3]}),
            (std::vector<int>{1, 1, 1, 0}))
      << "against the derived graph's own diagonal";

  // Across the first two pieces of the top row.
  GraphRecord* across = Derive(parent, 250, 0, 20, 10);
  ASSERT_NE(across, nullptr);
  // The parent's pieces meet at x = 256, so 256 - 250 = 6 columns come from the first and the
  // other 14 from the second, starting at its column 0.
  EXPECT_EQ(Layout(across), (Strings{"0,0 6x10 in 256x256", "6,0 14x10 in 256x256"}));
  EXPECT_EQ(PieceOf(across, 0).TextureX, 250);
  EXPECT_EQ(PieceOf(across, 1).TextureX, 0);
  EXPECT_EQ(PieceOf(across, 1).SourceX, 256);

  // A derived graph of a derived graph adds its parent's place.
  GraphRecord* nested = Derive(inside, 5, 6, 10, 10);
  ASSERT_NE(nested, nullptr);
  // 44 + 5 = 49 in the texture. The source place adds up the same way, 10 + 6 = 16 down, and so
  // refers to the outermost graph.
  EXPECT_EQ(PieceOf(nested, 0).TextureX, 49);
  EXPECT_EQ(PieceOf(nested, 0).SourceY, 16);

  // Rectangles that are not inside the parent make nothing.
  const int piecesBefore = D3DSystemState.Pieces.Table.UsedCount;
  // The RECTs carry x, y, width and height, not edges. 630 + 20 passes the width of 640 and 475 +
  // 10 the height of 480; the other two have no width and a negative x.
  for (const RECT r : {RECT{630, 0, 20, 10}, RECT{0, 0, 0, 10}, RECT{-1, 0, 5, 5},
                       RECT{0, 475, 10, 10}}) {
    GraphRecord* g = NewGraph(10, 10);
    EXPECT_EQ(G_D3D_DeriveGraphTexture(g, r.left, r.top, r.right, r.bottom, parent), -1);
    EXPECT_EQ(g->SurfaceCount, 0);
  }
  EXPECT_EQ(D3DSystemState.Pieces.Table.UsedCount, piecesBefore);

  // The parent's texture outlives the derived graphs.
  EXPECT_EQ(G_D3D_DeleteGraphTexture(nested), 0);
  EXPECT_EQ(G_D3D_DeleteGraphTexture(inside), 0);
  // Four graphs used this texture: the parent, `inside`, `nested` and `across`. Two of them are
  // gone.
  EXPECT_EQ(TextureOf(parent, 1).RefCount, 2) << "the second piece of `across` still shares it";
  EXPECT_EQ(G_D3D_DeleteGraphTexture(across), 0);
  EXPECT_EQ(TextureOf(parent, 1).RefCount, 1);
  EXPECT_NE(SurfaceOf(parent, 1), nullptr);
  EXPECT_EQ(G_D3D_DeleteGraphTexture(parent), 0);
  EXPECT_EQ(SurfaceDataHandles.UsedCount, 0);
}

TEST_F(GraphTexturesTest, PaintingAGraphFillsOnlyItsOwnPartOfTheTexture) {
  Start();
  GraphRecord* parent = CutGraph(64, 64);
  ASSERT_NE(parent, nullptr);
  GraphRecord* left = Derive(parent, 0, 0, 32, 64);
  GraphRecord* right = Derive(parent, 32, 0, 32, 64);
  ASSERT_EQ(G_D3D_PaintWholeGraph(parent, 0, 0, 255, 255), 0);
  ASSERT_EQ(G_D3D_PaintWholeGraph(left, 255, 0, 0, 255), 0);
  IDirectDrawSurface7* texture = SurfaceOf(parent, 0);
  // (31, 63) is the last pixel of the left half and (32, 0) the first of the right, so a fill one
  // column too wide would show. The mask drops the alpha byte.
  EXPECT_EQ(ddtest::PixelAt(texture, 31, 63) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(ddtest::PixelAt(texture, 32, 0) & 0xFFFFFF, 0x0000FFu) << "the sibling is left";

  // While the target falls back to the 2D layer nothing is painted.
  D3DSystemState.DrawFallback2D = 1;
  // Returns 0 although nothing is painted: the fallback is not reported as a failure.
  EXPECT_EQ(G_D3D_PaintWholeGraph(right, 0, 255, 0, 255), 0);
  EXPECT_EQ(ddtest::PixelAt(texture, 32, 0) & 0xFFFFFF, 0x0000FFu);
  D3DSystemState.DrawFallback2D = 0;

  // A missing piece: -1.
  right->SurfaceHandles[0] = -1;
  EXPECT_EQ(G_D3D_PaintWholeGraph(right, 0, 255, 0, 255), -1);
  EXPECT_EQ(G_D3D_RestoreGraphTexture(right), -1);
}

TEST_F(GraphTexturesTest, RestoresReportLostTexturesAndNeedDirect3D) {
  Start();
  GraphRecord* graph = CutGraph(640, 480);
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(G_D3D_RestoreGraphTexture(graph), 0);
  EXPECT_EQ(RestoreAllSurface3DData(), 0);
  // Drops the pieces and textures that `graph` still had, without deleting the graph record
  // itself.
  EXPECT_EQ(InitSurface3DData(), 0);
  EXPECT_EQ(D3DSystemState.Pieces.Table.UsedCount, 0) << "graph management starts empty";
  EXPECT_EQ(SurfaceDataHandles.UsedCount, 0);
  G_D3D_End();
  // With Direct3D ended, each of these calls must return -1, including the restore of a graph that
  // was cut while it was up.
  EXPECT_EQ(InitSurface3DData(), -1);
  EXPECT_EQ(RestoreAllSurface3DData(), -1);
  EXPECT_EQ(G_D3D_CreateGraphTexture(NewGraph(16, 16)), -1);
  EXPECT_EQ(G_D3D_RestoreGraphTexture(graph), -1);
}

}  // namespace
