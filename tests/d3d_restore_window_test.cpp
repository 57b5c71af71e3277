// The rebuild after a display loss with Direct3D up, in the running library:
// handles kept and texture graphs reloaded from their files, the draw target
// and the blend-factor graph sent again to the new device, and a re-acquire
// the stand-in refuses, which a mode change recovers from.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ZkLib.h"
#include "core/ApiLock.h"
#include "d3d/D3DDevice.h"
#include "d3d/D3DSeams.h"
#include "d3d/D3DState.h"
#include "display/DrawState.h"
#include "display/GraphHandles.h"
#include "display/GraphLoading.h"
#include "display/ImageDecoding.h"
#include "display/MaskScreen.h"
#include "display/ScreenMode.h"
#include "display/SurfaceData.h"
#include "font/FontHandles.h"
#include "host/HostDirect3DFake.h"
#include "support/CountingBmpDecoder.h"
#include "support/D3DRebuildFixture.h"
#include "support/DisplayWindowFixture.h"
#include "support/KeyedPicture.h"

namespace {

using keyed_picture::PictureBmp;

using counting_decoder::Decodes;

// Looks at the first piece alone, which is enough for graphs that fit in one texture. An unknown
// graph, or one without pieces, gives null rather than a bad read.
const Surface3DDataRecord* FirstPiece(int graph) {
  const GraphRecord* record = GetGraphRecord(graph);
  return record != nullptr && record->SurfaceCount > 0
             ? GetSurface3DDataRecord(record->SurfaceHandles[0])
             : nullptr;
}

// Walks from graph to piece to surface data on each call, so the same handle asked again after the
// rebuild gives the new surface and not a remembered pointer.
IDirectDrawSurface7* TextureOf(int graph) {
  const Surface3DDataRecord* piece = FirstPiece(graph);
  const SurfaceDataRecord* data =
      piece != nullptr ? GetSurfaceDataRecord(piece->TextureData) : nullptr;
  return data != nullptr ? data->Surface : nullptr;
}

// Every texel of every piece of the graph, row by row.
std::vector<uint32_t> Texels(int graph) {
  std::vector<uint32_t> texels;
  const GraphRecord* record = GetGraphRecord(graph);
  // The null test sits in the loop condition, so an unknown graph gives an empty vector.
  for (int i = 0; record != nullptr && i < record->SurfaceCount; ++i) {
    const Surface3DDataRecord* piece = GetSurface3DDataRecord(record->SurfaceHandles[i]);
    IDirectDrawSurface7* surface = GetSurfaceDataRecord(piece->TextureData)->Surface;
    for (int y = 0; y < piece->Height; ++y) {
      for (int x = 0; x < piece->Width; ++x) {
        // The piece's own place in the texture is added because a piece need not start at the
        // texture's corner, as with tiles cut from one picture.
        texels.push_back(
            displaytest::SurfacePixel(surface, piece->TextureX + x, piece->TextureY + y));
      }
    }
  }
  return texels;
}

// Slots below the high-water mark can be empty, hence the null test. The count is later held
// against the number of pieces in use.
int LiveTextures() {
  int live = 0;
  for (int slot = 0; slot < SurfaceDataHandles.HighWater; ++slot) {
    const SurfaceDataRecord* d = SurfaceDataHandles.Records[slot];
    if (d != nullptr && d->CreateParam.TextureFlag == 1) ++live;
  }
  return live;
}

using D3DRestoreTest = d3dtest::D3DRebuildTest;

TEST_F(D3DRestoreTest, ARebuildKeepsEveryHandleReloadsTexturesAndSendsTargetAndBlendAgain) {
  StartWithDirect3D();
  folder_.WriteFile("plain.bmp", PictureBmp(64, 32));
  folder_.WriteFile("tiles.bmp", PictureBmp(64, 32));
  std::vector<int> graphs = {LoadFileToGraphUnlocked("plain.bmp")};
  int tiles[8];
  // Eight tiles, four across and two down, of 16 x 16 each cover the 64 x 32 picture exactly.
  ASSERT_EQ(LoadFileToDivGraphUnlocked("tiles.bmp", 8, 4, 2, 16, 16, tiles), 0);
  graphs.insert(graphs.end(), tiles, tiles + 8);
  // The flag is raised for this one creation and dropped again, so that the font and the mask
  // screen made below are not created with it on.
  SetNewGraphDrawValid(1);
  const int target = CreateBlankGraph(64, 64);
  SetNewGraphDrawValid(0);
  ASSERT_NE(target, -1);
  ASSERT_EQ(GetGraphRecord(target)->CreateParam.TextureFlag, 1);
  const int font = CreateFontToHandleUnlocked(nullptr, 16, -1, -1, -1, -1, -1, -1);
  ASSERT_NE(font, -1);
  ASSERT_EQ(BuildMaskScreenForTests(), 0);
  ASSERT_EQ(SetMaskScreenUse(0), 0);  // else the device draws into the mask

  // Handles and texels are copied out by value, since the records and surfaces they come from may
  // be changed or replaced by the rebuild.
  std::vector<std::vector<int>> pieces;
  std::vector<std::vector<uint32_t>> texels;
  for (int graph : graphs) {
    const GraphRecord* record = GetGraphRecord(graph);
    ASSERT_EQ(record->CreateParam.TextureFlag, 1);
    pieces.emplace_back(record->SurfaceHandles, record->SurfaceHandles + record->SurfaceCount);
    texels.push_back(Texels(graph));
  }
  ASSERT_EQ(SetDrawTargetUnlocked(target), 0);
  ASSERT_EQ(Slot().RenderTarget, TextureOf(target));
  const D3DVIEWPORT7 viewport = DeviceView().Viewport;
  ASSERT_EQ(SetBlendFactorGraph(graphs[0], 128, 64), 0);
  ASSERT_EQ(Slot().BlendTexture, TextureOf(graphs[0]));
  // Cleared after the first loads, so what is counted from here on is the reloading: nine graphs
  // come from two files, and the eight tiles must share one decode.
  Decodes = 0;

  LoseAndRebuild();
  EXPECT_EQ(Decodes, 2) << "one decode for the divided load";
  for (size_t i = 0; i < graphs.size(); ++i) {
    SCOPED_TRACE(i);
    const GraphRecord* record = GetGraphRecord(graphs[i]);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(std::vector<int>(record->SurfaceHandles,
                               record->SurfaceHandles + record->SurfaceCount),
              pieces[i]);
    EXPECT_EQ(Texels(graphs[i]), texels[i]);
  }
  EXPECT_EQ(IsFontHandleValid(font), 1);
  EXPECT_EQ(GetMaskScreenCreated(), 1);

  // The drawable texture is the device's target again, with the viewport.
  ASSERT_NE(Slot().Device, nullptr);
  // Both the slot's own record and the device's view are compared: the record alone could look
  // right while the new device had never been told of the target.
  const HostD3DDeviceView after = DeviceView();
  EXPECT_EQ(Slot().RenderTarget, TextureOf(target));
  EXPECT_EQ(after.RenderTarget, TextureOf(target));
  EXPECT_EQ(std::memcmp(&after.Viewport, &viewport, sizeof viewport), 0);
  // The blend-factor graph's new texture is bound on stage 0 by a textured draw.
  EXPECT_EQ(Slot().BlendTexture, TextureOf(graphs[0]));
  // TextureOf is asked after the rebuild, so a stage may remember nothing or the new texture. Any
  // other pointer would be left over from before the loss.
  for (const TextureStageCache& stage : Slot().StageCache) {
    EXPECT_TRUE(stage.StageTexture == nullptr || stage.StageTexture == TextureOf(graphs[0]));
  }
  const int released = HostD3DGetCounts().ReleasedObjectCalls;
  // A different graph's texture is set on purpose: finding the texture of graphs[0] on stage 0
  // afterwards can then come only from the blend setting. The released-object count must not move
  // meanwhile, or an old pointer was used.
  G_D3D_SetDeviceTexture(TextureOf(graphs[1]), 0);
  G_D3D_ApplyDeviceBlendState(0);
  EXPECT_EQ(DeviceView().Textures[0], TextureOf(graphs[0]));
  EXPECT_EQ(HostD3DGetCounts().ReleasedObjectCalls, released);
}

// Without the Direct3D object, or with a slot in use and no device, Direct3D
// draws nothing; the next mode change starts it afresh on slot 0 with nothing
// of the old start left.
TEST_F(D3DRestoreTest, AFailedReacquireIsRecoveredByTheNextModeChange) {
  struct Case {
    const char* Name;
    HostD3DFault Fault;
    // Refusing QueryInterface leaves no Direct3D object at all, while refusing CreateDevice comes
    // later and leaves the object without a device.
    bool ObjectLeft;
  };
  const Case cases[] = {{"the Direct3D object", HostD3DFault::QueryInterface, false},
                        {"the device", HostD3DFault::CreateDevice, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartWithDirect3D();
    folder_.WriteFile("plain.bmp", PictureBmp(64, 32));
    ASSERT_NE(LoadFileToGraphUnlocked("plain.bmp"), -1);
    const int font = CreateFontToHandleUnlocked(nullptr, 16, -1, -1, -1, -1, -1, -1);
    ASSERT_NE(font, -1);
    // Armed after the start and the loads, so that the refusal falls on the re-acquire and not on
    // the first start.
    HostD3DFail(c.Fault);
    LoseAndRebuild();
    EXPECT_EQ(D3DSystemState.Direct3DObject != nullptr, c.ObjectLeft);
    // The started flag and the slot's use mark stay set although there is no device, so neither of
    // them tells whether drawing is possible; the device pointer does. The flush and the reserve
    // must answer with failure instead of touching a device.
    EXPECT_EQ(D3DSystemState.Direct3DStarted, 1);
    EXPECT_EQ(Slot().InUse, 1);
    EXPECT_EQ(G_D3D_GetDevice(), nullptr);
    EXPECT_EQ(G_D3D_FlushVertexBatch(), -1);
    EXPECT_EQ(G_D3D_ReserveDeviceVertices(0, 6), nullptr);
    EXPECT_EQ(HostD3DGetCounts().Devices, 0);

    ASSERT_EQ(ChangeScreenMode(640, 480, 32, 1, -1), 0);
    EXPECT_NE(D3DSystemState.Direct3DObject, nullptr);
    EXPECT_EQ(D3DSystemState.CurrentSlot, 0);
    EXPECT_NE(Slot().Device, nullptr);
    for (int slot = 1; slot < D3DDeviceSlotCount; ++slot) EXPECT_EQ(Slot(slot).InUse, 0);
    // Exact counts: a device or object kept from the failed start would make one of them two.
    EXPECT_EQ(HostD3DGetCounts().Devices, 1);
    EXPECT_EQ(HostD3DGetCounts().Direct3DObjects, 1);
    EXPECT_EQ(D3DSystemState.Pieces.Table.UsedCount, LiveTextures())
        << "each texture left belongs to a piece of the new start";
  }
}

}  // namespace
