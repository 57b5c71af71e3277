// The device slot's state cache, vertex batch and the draw-target
// operations, read off the calls the stand-in records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/Surface2D.h"
#include "support/D3DLayerFixture.h"

namespace {

using Calls = std::vector<std::string>;

// A check on Sent() covers only what was sent since the last call to it, so the tests also call it
// unchecked to throw away the calls of their own set-up. They write slot fields directly where
// reaching the same state by real drawing would take long.
class D3DStateCacheTest : public d3dtest::D3DLayerFixture {
 protected:
  // `count` vertices pending in the slot's batch, as a draw leaves them.
  static void Pending(int count) {
    // At most six vertices are really reserved, which is enough to have the slot choose its vertex
    // type; the pending count is then simply written over. A failed ASSERT here leaves only this
    // helper, and the test carries on.
    ASSERT_NE(G_D3D_ReserveDeviceVertices(0, count < 6 ? count : 6), nullptr);
    Slot().PendingCount = count;
  }
};

TEST_F(D3DStateCacheTest, SettersSendOnlyChangesAndTheBatchBeforeThem) {
  StartRecording();
  G_D3D_SetDeviceTexture(Texture("image"), 0);  // a textured setup: one stage in use
  G_D3D_BeginDeviceScene(0);
  Pending(6);
  Sent();
  EXPECT_EQ(G_D3D_SetDeviceFilterMode(0, 0), 0);
  EXPECT_EQ(Sent(), Calls{}) << "the filter it has";
  // Mode 2 is refused only after the batch has gone out, so the refusal still costs a draw, while
  // the stored filter stays 0.
  EXPECT_EQ(G_D3D_SetDeviceFilterMode(2, 0), -1);
  EXPECT_EQ(Sent(), Calls{"Draw 6"}) << "an unknown filter still sends the batch";
  EXPECT_EQ(Slot().TextureFilter, 0);
  EXPECT_EQ(G_D3D_SetDeviceFilterMode(1, 0), 0);
  // No draw comes before these two states, because the refused call above has already emptied the
  // batch. One filter mode sets both magnification and minification.
  EXPECT_EQ(Sent(), (Calls{"S0.MAGFILTER=2", "S0.MINFILTER=2"}));

  // Render target null: nothing while none is set, then the creation surface once.
  EXPECT_EQ(G_D3D_SetDeviceRenderTarget(nullptr, 0), 0);
  EXPECT_EQ(Sent(), Calls{});
  // Moving to the front buffer gives the slot a render target other than back_, so the null call
  // that follows has something to change.
  ASSERT_EQ(G_D3D_SetDrawTarget(DrawTargetFront), 0);
  Sent();
  EXPECT_EQ(G_D3D_SetDeviceRenderTarget(nullptr, 0), 0);
  EXPECT_EQ(G_D3D_SetDeviceRenderTarget(nullptr, 0), 0);
  EXPECT_EQ(Sent(), Calls{"Target back"});
  EXPECT_EQ(Slot().RenderTarget, back_);

  // A viewport is compared on its rectangle only.
  D3DVIEWPORT7 viewport = {10, 20, 100, 50, 0.0f, 1.0f};
  EXPECT_EQ(G_D3D_SetDeviceViewport(&viewport, 0), 0);
  // Only the depth range differs now, so the second call counts as unchanged and returns 0 without
  // a device call.
  viewport.dvMaxZ = 0.5f;
  EXPECT_EQ(G_D3D_SetDeviceViewport(&viewport, 0), 0);
  EXPECT_EQ(Sent(), Calls{"Viewport 10,20,100,50"});
  // Refused: logged, kept, and not retried until it changes.
  HostD3DFail(HostD3DFault::SetViewport);
  // The new left edge makes the rectangle differ, so this one reaches the device and fails. The
  // refused rectangle is kept as the current one, which is why the same call then returns 0 and
  // only one Viewport is recorded.
  viewport.dwX = 11;
  EXPECT_EQ(G_D3D_SetDeviceViewport(&viewport, 0), -1);
  EXPECT_EQ(G_D3D_SetDeviceViewport(&viewport, 0), 0);
  EXPECT_EQ(Sent(), Calls{"Viewport 11,20,100,50"});
}

TEST_F(D3DStateCacheTest, TheBatchIsDrawnWhenFullEndedOrFlushedAndDroppedUnderABorderOf255) {
  StartRecording();
  G_D3D_SetDeviceTexture(Texture("image"), 0);
  G_D3D_BeginDeviceScene(0);
  Pending(2334);
  Sent();
  // 2334 + 6 = 2340 fills the array exactly, so nothing has to be sent.
  ASSERT_NE(G_D3D_ReserveDeviceVertices(0, 6), nullptr);
  EXPECT_EQ(Sent(), Calls{}) << "2,340 fit the one-texture array";
  // 2336 + 6 = 2342 is two too many. The reserve first draws the 2336 pending vertices and then
  // hands out the start of the array again.
  Slot().PendingCount = 2336;
  EXPECT_EQ(G_D3D_ReserveDeviceVertices(0, 6), static_cast<void*>(Slot().BatchBuffers.Textured));
  EXPECT_EQ(Sent(), Calls{"Draw 2336"});
  EXPECT_EQ(G_D3D_ReserveDeviceVertices(0, 2341), nullptr) << "more than the array holds";

  // A blend-factor graph with border 255 draws nothing: flushes drop the
  // batch, an overflowing reserve still draws it.
  const int blend = Piece(32, 32, 0, "blend");
  ASSERT_EQ(G_D3D_SetBlendFactorGraph(UseGraph(1, {blend}), 255, 0), 0);
  // The reserve is what works out the discard flag and the vertex type from the blend graph, so it
  // has to come before the checks on both.
  ASSERT_NE(G_D3D_ReserveDeviceVertices(0, 6), nullptr);
  EXPECT_EQ(Slot().DiscardBatch, 1);
  EXPECT_EQ(Slot().VertexType, VertexTypeBlendGraph);
  Slot().PendingCount = 6;
  Sent();
  // A dropped batch still counts as a successful flush: the result is 0 and the pending count
  // returns to zero, though no draw was recorded.
  EXPECT_EQ(G_D3D_FlushVertexBatch(), 0);
  EXPECT_EQ(Sent(), Calls{});
  EXPECT_EQ(Slot().PendingCount, 0);
  // The array for this vertex type is smaller than the one above: 1636 + 6 = 1642 no longer fits,
  // and the overflow draws the 1636 even though the border is still 255.
  Slot().PendingCount = 1636;
  ASSERT_NE(G_D3D_ReserveDeviceVertices(0, 6), nullptr);
  EXPECT_EQ(Sent(), Calls{"Draw 1636"});

  // The scene: ended once with the batch sent first; a closed scene does nothing.
  G_D3D_SetBlendFactorGraph(nullptr, 0, -1);
  // With the blend graph taken out, a fresh reserve lets the slot choose its vertex type and
  // discard flag again; otherwise the batch below could still be dropped at the end of the scene.
  ASSERT_NE(G_D3D_ReserveDeviceVertices(0, 6), nullptr);
  Slot().PendingCount = 6;
  Sent();
  EXPECT_EQ(G_D3D_EndScene(), 0);
  EXPECT_EQ(G_D3D_EndScene(), 0);
  EXPECT_EQ(Sent(), (Calls{"Draw 6", "EndScene"}));
  EXPECT_EQ(HostD3DGetCounts().DrawsOutsideScene, 0);
}

TEST_F(D3DStateCacheTest, GridsAreIndexedStripsCutToTheIndexList) {
  StartRecording();
  G_D3D_BeginDeviceScene(0);
  // 499 x 3 is the largest grid that is drawn. The 2 x 32769 case names far more vertices than
  // this, so it must be refused before any vertex is read.
  std::vector<VertexTextured> vertices(499 * 3);
  struct Case {
    int Columns, Rows, Result;
    std::vector<int> IndexCounts;  // per DrawIndexedPrimitive
    std::vector<WORD> LastList;    // empty: not checked
  };
  // A strip between two rows takes two indexes per column, lower row first: 3 x 2 gives 6. Further
  // strips are joined by repeating an index on each side, so 2 x 3 gives 4 + 2 + 4 = 10, with 1
  // and 4 doubled. One strip of 499 columns is 998 indexes, 500 columns would need 1000 and are
  // refused, and a single column has no triangles.
  const Case cases[] = {
      {3, 2, 0, {6}, {3, 0, 4, 1, 5, 2}},
      {2, 3, 0, {10}, {2, 0, 3, 1, 1, 4, 4, 2, 5, 3}},
      {499, 3, 0, {999, 998}, {}},  // the second strip pair no longer fits
      {1, 5, -1, {}, {}},
      {500, 2, -1, {}, {}},
      {2, 32769, -1, {}, {}},  // beyond 16-bit indexes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Columns) + " x " + std::to_string(c.Rows));
    // Empties the record, so that the scene's start and the calls of the previous case are not
    // counted here.
    HostD3DTakeCalls();
    EXPECT_EQ(G_D3D_DrawDeviceVertexGrid(vertices.data(), c.Columns, c.Rows, 0), c.Result);
    std::vector<int> counts;
    const std::vector<HostD3DCall> calls = HostD3DTakeCalls();
    for (const HostD3DCall& call : calls) {
      ASSERT_EQ(call.Method, HostD3DMethod::DrawIndexedPrimitive);
      counts.push_back(static_cast<int>(call.Indices.size()));
      EXPECT_EQ(call.Args[0], static_cast<DWORD>(D3DPT_TRIANGLESTRIP));
      EXPECT_EQ(call.Args[1], 0x144u);
      // The vertex count is that of the whole grid even when the grid is drawn in two calls: both
      // draws of 499 x 3 pass 1497.
      EXPECT_EQ(call.Args[2], static_cast<DWORD>(c.Columns * c.Rows));
    }
    EXPECT_EQ(counts, c.IndexCounts);
    if (!c.LastList.empty()) {
      ASSERT_FALSE(calls.empty());
      EXPECT_EQ(calls.back().Indices, c.LastList);
    }
  }
}

TEST_F(D3DStateCacheTest, DrawTargetsSetTheFlagsTheRenderTargetAndTheViewportOrigin) {
  StartRecording();
  const int drawable = Piece(64, 64, 1, "drawable");
  const int derived = Piece(64, 64, 1, "parent", 16, 8, 8, 8);
  const int plain = Piece(32, 32, 0, "plain");
  struct Case {
    const char* Name;
    int Target;  // a screen, or the one test graph
    int TextureFlag;
    std::vector<int> Surfaces;
    int Result, Fallback, Front;
    IDirectDrawSurface7* RenderTarget;
    const char* Viewport;  // of the clip area (0, 0, 8, 8)
  };
  // The clip area is moved by the piece's place in its texture, so (0, 0) becomes 16,8 for the
  // derived piece. A graph that exists but cannot be a target turns the 2D fallback on; a handle
  // without a graph fails with the fallback left off. Each refused case leaves the back buffer as
  // render target.
  const Case cases[] = {
      {"front", DrawTargetFront, 0, {}, 0, 0, 1, primary_, "Viewport 0,0,8,8"},
      {"back", DrawTargetBack, 0, {}, 0, 0, 0, back_, "Viewport 0,0,8,8"},
      {"a drawable piece", GraphHandle, 1, {drawable}, 0, 0, 0, PieceSurface(drawable),
       "Viewport 0,0,8,8"},
      {"a derived piece", GraphHandle, 1, {derived}, 0, 0, 0, PieceSurface(derived),
       "Viewport 16,8,8,8"},
      {"a piece not drawable", GraphHandle, 1, {plain}, -1, 1, 0, back_, nullptr},
      {"two pieces", GraphHandle, 1, {drawable, plain}, -1, 1, 0, back_, nullptr},
      {"no graph", MakeLibraryHandle(HandleKindGraph, 9, 0), 0, {}, -1, 0, 0, back_, nullptr},
  };
  const RECT area = {0, 0, 8, 8};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Every case starts from the back buffer with the fallback off, so the values checked below
    // come from the call under test and not from the case before.
    ASSERT_EQ(G_D3D_SetDrawTarget(DrawTargetBack), 0);
    D3DSystemState.DrawFallback2D = 0;
    if (c.Target == GraphHandle) UseGraph(c.TextureFlag, c.Surfaces);
    EXPECT_EQ(G_D3D_SetDrawTarget(c.Target), c.Result);
    EXPECT_EQ(D3DSystemState.DrawFallback2D, c.Fallback);
    EXPECT_EQ(D3DSystemState.FrontBufferTarget, c.Front);
    EXPECT_EQ(Slot().RenderTarget, c.RenderTarget);
    Sent();
    // Blanks the cached viewport. Several cases expect the same rectangle, which would otherwise
    // be taken as unchanged and not sent.
    Slot().Viewport = {};
    EXPECT_EQ(G_D3D_ApplyDrawClipArea(&area), 0);
    const Calls sent = Sent();
    if (c.Viewport != nullptr) {
      EXPECT_EQ(sent, Calls{c.Viewport});
    } else if (c.Fallback != 0) {
      EXPECT_EQ(sent, Calls{}) << "the 2D layer draws";
    }
  }
  // A 2D graph in system memory falls back to the 2D layer.
  SurfaceCreateParam system{};
  system.SystemMemFlag = 1;
  system.ColorBitDepth = 32;
  system.DrawValid = 1;
  Surface2DRecord surface{};
  surface.DataHandle = AddSurfaceData(1, 16, 16, 0, &system);
  const int surfaceHandle = MakeLibraryHandle(HandleKindSurface2D, 3, 0);
  // The table index has to match the one in the handle. The record lives on this test's stack, so
  // the entry is cleared again once the check is done.
  Surface2DHandles.Records[3] = &surface;
  UseGraph(0, {surfaceHandle});
  EXPECT_EQ(G_D3D_SetDrawTarget(GraphHandle), -1);
  EXPECT_EQ(D3DSystemState.DrawFallback2D, 1);
  Surface2DHandles.Records[3] = nullptr;

  // An empty area sends nothing.
  ASSERT_EQ(G_D3D_SetDrawTarget(DrawTargetBack), 0);
  Sent();
  const RECT empty = {0, 0, 0, 480};
  EXPECT_EQ(G_D3D_ApplyDrawClipArea(&empty), -1);
  EXPECT_EQ(Sent(), Calls{});
}

TEST_F(D3DStateCacheTest, ClearingATextureTargetFillsOnlyItsPiece) {
  StartRecording();
  // The piece covers x 16 to 23 and y 8 to 11 of the parent's texture. The checks below take its
  // two opposite corners and the pixels just outside it.
  const int derived = Piece(64, 64, 1, "parent", 16, 8, 8, 4);
  IDirectDrawSurface7* texture = PieceSurface(derived);
  ASSERT_EQ(ddtest::Fill(texture, 0x00FFFFFF), DD_OK);
  UseGraph(1, {derived});
  DrawState.DrawTarget = DrawTargetBack;
  EXPECT_EQ(G_D3D_ClearDrawTarget(), 0) << "the 2D layer clears the screens";
  EXPECT_EQ(ddtest::PixelAt(texture, 16, 8), 0x00FFFFFFu);
  DrawState.DrawTarget = GraphHandle;
  EXPECT_EQ(G_D3D_ClearDrawTarget(), 0);
  EXPECT_EQ(ddtest::PixelAt(texture, 16, 8), 0u);
  EXPECT_EQ(ddtest::PixelAt(texture, 23, 11), 0u);
  EXPECT_EQ(ddtest::PixelAt(texture, 15, 8), 0x00FFFFFFu);
  EXPECT_EQ(ddtest::PixelAt(texture, 24, 8), 0x00FFFFFFu);
  EXPECT_EQ(ddtest::PixelAt(texture, 16, 12), 0x00FFFFFFu);
  EXPECT_EQ(ddtest::PixelAt(texture, 0, 0), 0x00FFFFFFu);
}

TEST_F(D3DStateCacheTest, DiffuseColourAndBlendFactorGraph) {
  StartRecording();
  DrawState.DrawBright = 0xFF8040;
  DrawState.DrawBlendMode = 1;
  DrawState.DrawBlendParam = 128;
  // The brightness is not an argument, so it has to be in DrawState before this call. The
  // parameter 128 becomes the alpha byte 0x80 above the colour FF8040.
  EXPECT_EQ(G_D3D_SetBlendMode(1, 128), 0);
  EXPECT_EQ(D3DSystemState.DiffuseColor, 0x80FF8040u);
  // With blend mode 0 the alpha is full, although the blend parameter is still 128.
  DrawState.DrawBlendMode = 0;
  EXPECT_EQ(G_D3D_SetDrawBrightness(0xFF8040), 0);
  EXPECT_EQ(D3DSystemState.DiffuseColor, 0xFFFF8040u);

  // No blend texture: a null graph changes nothing, not even the border.
  EXPECT_EQ(G_D3D_SetBlendFactorGraph(nullptr, 255, -1), 0);
  EXPECT_EQ(Slot().BlendBorder, -1);
  EXPECT_EQ(Slot().BlendStatesDirty, 0);
  // A graph without texture pieces is refused; one with a piece is taken once.
  EXPECT_EQ(G_D3D_SetBlendFactorGraph(UseGraph(0, {}), 100, 0), -1);
  const int blend = Piece(64, 32, 0, "blend");
  const GraphRecord* graph = UseGraph(1, {blend});
  EXPECT_EQ(G_D3D_SetBlendFactorGraph(graph, 100, 0), 0);
  EXPECT_EQ(Slot().BlendTexture, PieceSurface(blend));
  EXPECT_EQ(Slot().BlendBorder, 100);
  EXPECT_FLOAT_EQ(D3DSystemState.BlendTextureInvWidth, 1.0f / 64);
  EXPECT_FLOAT_EQ(D3DSystemState.BlendTextureInvHeight, 1.0f / 32);
  // Applying the states clears the dirty flag, so the next check can tell whether the repeated
  // call set it again.
  G_D3D_ApplyDeviceBlendState(0);
  EXPECT_EQ(G_D3D_SetBlendFactorGraph(graph, 100, 0), 0);
  EXPECT_EQ(Slot().BlendStatesDirty, 0) << "the same graph, border and range";
  // A border of -1 keeps the 100 already set, but the new range alone is enough to mark the states
  // dirty.
  EXPECT_EQ(G_D3D_SetBlendFactorGraph(graph, -1, 50), 0);
  EXPECT_EQ(Slot().BlendBorder, 100);
  EXPECT_EQ(Slot().BlendRange, 50);
  EXPECT_EQ(Slot().BlendStatesDirty, 1);
}

}  // namespace
