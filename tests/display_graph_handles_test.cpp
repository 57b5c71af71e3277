// Graph handles and the drawing front-end's settings without a library
// window: graph management's start, handles and their check ids, the eight
// creation bytes, the fatal stop of a full table, source-file names, the
// setters, the default transforms and the draw guard on recording fakes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ZkLib.h"
#include "core/SystemState.h"
#include "d3d/D3DState.h"
#include "display/DisplaySeams.h"
#include "display/TransformMatrix.h"
#include "host/HostDirect3DFake.h"
#include "support/CallRecorder.h"
#include "support/LogFolder.h"
#include "support/CallOrder.h"

namespace {

// Graph management started without DirectDraw: records are made, storage
// is not (only texture graphs, through the forced Direct3D fakes).
class GraphHandlesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SystemState.WindowActive = 1;  // no waiting for activation
    // No window: an earlier window test of the process leaves its client
    // place and desktop, which would cut the front screen's drawing area.
    SystemState.ClientScreenRect = RECT{};
    SystemState.DesktopWidth = SystemState.DesktopHeight = 0;
    ClearRecordedCalls();
    StartGraphSystem();
  }
  void TearDown() override {
    DeleteAllGraphsUnlocked(0);
    EndGraphSystem();
    GraphSystemState.Direct3DAvailable = 0;
    DirectDrawScreenState.ScreenImageBits = 0;
    ClearRecordedCalls();
    SetCallRecording(0);
  }
  // A texture graph: its pieces are the Direct3D fake's, forced to succeed.
  int MakeTextureGraph(int width, int height) {
    GraphSystemState.Direct3DAvailable = 1;
    ForceCallResult("G_D3D_CreateGraphTexture", 0);
    return CreateBlankGraphWithFlags(width, height, 1, 0, 0);
  }
};

TEST(GraphSystemStartTest, LogsItsStepsAndSetsTheDefaults) {
  LogFolder log;
  SystemState.WindowActive = 1;
  EXPECT_EQ(GetGraphDimensions(DrawTargetFront, nullptr, nullptr), 0);
  int width = 0, height = 0;
  EXPECT_EQ(GetGraphDimensions(DrawTargetFront, &width, &height), 0);
  EXPECT_EQ(width, 640);  // no display mode yet
  EXPECT_EQ(height, 480);
  DrawState.DrawBlendMode = BlendAdd;  // cleared by the start
  DrawState.NewGraphOptions.DrawValid = 1;
  ASSERT_EQ(StartGraphSystem(), 0);
  const std::string text = LogFolder::MaskStamps(log.Read());
  EXPECT_NE(text.find("#:グラフィック管理系の初期化を行います\r\n"
                      "#:\t３Ｄグラフィック描画機能は使用しません\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("#:グラフィック管理系の初期化は正常に終了しました\r\n"), std::string::npos);
  const DrawStateRecord& s = DrawState;
  EXPECT_EQ(s.DrawTarget, DrawTargetFront);
  EXPECT_EQ(s.DrawBlendMode, BlendNone);
  EXPECT_EQ(s.BlendGraphHandle, -1);
  EXPECT_EQ(s.ZWriteFlag, 1);
  EXPECT_EQ(s.DrawBright, 0xFFFFFFu);
  EXPECT_EQ(s.MaskScreenUse, 1);
  EXPECT_EQ(s.MaskScreenActive, 0);
  EXPECT_EQ(s.NewGraphOptions.Hardware3D, 1);
  EXPECT_EQ(s.NewGraphOptions.AlphaTestFlag, 1);
  EXPECT_EQ(s.NewGraphOptions.DrawValid, 0);
  EXPECT_EQ(s.DrawArea.right, 640);
  EXPECT_EQ(s.DrawArea.bottom, 480);
  EXPECT_EQ(GraphSystemState.Direct3DAvailable, 0);
  EXPECT_EQ(StartGraphSystem(), 0);  // once only
  EXPECT_EQ(EndGraphSystem(), 0);
  EXPECT_NE(LogFolder::MaskStamps(log.Read()).find("グラフィック管理系の終了処理は正常に終了しました"),
            std::string::npos);
}

TEST_F(GraphHandlesTest, HandlesCarryTheSlotAndACheckIdThatOutlivesTheSlot) {
  const int liveBlocks = SystemState.TrackedMemory.LiveBlocks;
  GraphRecord* first = nullptr;
  EXPECT_EQ(AddGraphRecord(8, 8, 0, 0, &first, 0, 0), 0x08000000);
  EXPECT_EQ(AddGraphRecord(8, 8, 0, 0, nullptr, 0, 0), 0x08010001);
  EXPECT_EQ(GetGraphRecord(0x08000000), first);
  EXPECT_EQ(first->MovieHandle, -1);
  EXPECT_EQ(DeleteGraphHandle(0x08010001, 0), 0);
  // The highest slot is taken again, with the next check id.
  EXPECT_EQ(AddGraphRecord(8, 8, 0, 0, nullptr, 0, 0), 0x08020001);
  for (int stale : {0x08010001, 0x08000000 | 0x8000, 0x10000000, -1, 0x08030000}) {
    SCOPED_TRACE(stale);
    EXPECT_EQ(GetGraphRecord(stale), nullptr);
    EXPECT_EQ(DeleteGraphHandle(stale, 0), -1);
    EXPECT_EQ(GetGraphDimensions(stale, nullptr, nullptr), -1);
  }
  int lost = 5;
  EXPECT_EQ(SetGraphLostFlagPtr(0x08000000, &lost), 0);
  EXPECT_EQ(lost, 0);
  DeleteAllGraphsUnlocked(0);
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(GraphSystemState.Graphs.UsedCount, 0);
  EXPECT_EQ(GraphSystemState.Graphs.HighWater, 0);
  EXPECT_EQ(SystemState.TrackedMemory.LiveBlocks, liveBlocks);
}

TEST_F(GraphHandlesTest, AGraphWhoseStorageCannotBeMadeLeavesNothing) {
  const int liveBlocks = SystemState.TrackedMemory.LiveBlocks;
  EXPECT_EQ(CreateBlankGraph(16, 16), -1);  // no DirectDraw: no 2D surface
  EXPECT_EQ(GraphSystemState.Graphs.UsedCount, 0);
  EXPECT_EQ(GraphSystemState.Graphs.HighWater, 0);
  EXPECT_EQ(SystemState.TrackedMemory.LiveBlocks, liveBlocks);
}

struct CreationCase {
  const char* Name;
  // Options.
  int DrawValid, AlphaTest, BlendGraph, Bits, SystemMem;
  // Request and Direct3D.
  int Texture, Alpha, Palette, Direct3D;
  // The eight bytes: texture, alpha, draw valid, system memory, alpha test,
  // bits, blend graph, palette.
  uint8_t Expected[8];
};

TEST_F(GraphHandlesTest, TheEightCreationBytesFollowOptionsRequestAndDirect3D) {
  DirectDrawScreenState.ScreenImageBits = 16;
  const CreationCase cases[] = {
      {"2D default", 0, 1, 0, 0, 0, 1, 0, 0, 0, {0, 0, 0, 0, 1, 16, 0, 0}},
      {"2D alpha, palette, system memory", 0, 0, 0, 0, 1, 0, 1, 1, 1, {0, 1, 0, 1, 0, 16, 0, 1}},
      {"2D bits option", 0, 1, 0, 32, 0, 0, 0, 0, 0, {0, 0, 0, 0, 1, 32, 0, 0}},
      {"2D blend graph", 0, 1, 1, 0, 0, 0, 0, 0, 0, {0, 0, 0, 0, 1, 16, 1, 0}},
      {"draw valid drops alpha, test and blend", 1, 1, 1, 0, 0, 0, 1, 0, 0,
       {0, 0, 1, 0, 0, 16, 0, 0}},
      {"texture asked, no Direct3D", 0, 1, 0, 0, 0, 1, 1, 0, 0, {0, 1, 0, 0, 1, 16, 0, 0}},
      {"texture with alpha is 32-bit", 0, 1, 0, 0, 1, 1, 1, 1, 1, {1, 1, 0, 0, 1, 32, 0, 0}},
      {"texture without alpha takes the screen", 0, 1, 0, 0, 0, 1, 0, 0, 1,
       {1, 0, 0, 0, 1, 16, 0, 0}},
      {"texture blend graph", 1, 1, 1, 16, 0, 1, 0, 0, 1, {1, 1, 0, 0, 0, 32, 0, 0}},
      {"texture bits option", 0, 0, 0, 16, 0, 1, 1, 0, 1, {1, 1, 0, 0, 0, 16, 0, 0}},
  };
  for (const CreationCase& c : cases) {
    SCOPED_TRACE(c.Name);
    NewGraphOptionsRecord& o = DrawState.NewGraphOptions;
    o.DrawValid = c.DrawValid;
    o.AlphaTestFlag = c.AlphaTest;
    o.BlendGraph = c.BlendGraph;
    o.ColorBitDepth = c.Bits;
    o.SystemMemFlag = c.SystemMem;
    GraphSystemState.Direct3DAvailable = c.Direct3D;
    GraphRecord* graph = nullptr;
    const int handle = AddGraphRecord(4, 4, c.Texture, 0, &graph, c.Alpha, c.Palette);
    ASSERT_NE(graph, nullptr);
    uint8_t bytes[8];
    std::memcpy(bytes, &graph->CreateParam, sizeof bytes);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), std::vector<uint8_t>(c.Expected, c.Expected + 8));
    EXPECT_EQ(graph->BlendGraphOption, c.BlendGraph);
    DeleteGraphHandle(handle, 0);
  }
}

TEST_F(GraphHandlesTest, The32769thGraphStopsTheProgram) {
  EXPECT_EXIT(
      {
        for (int i = 0; i < GraphSlotCount; i++) AddGraphRecord(1, 1, 0, 0, nullptr, 0, 0);
        AddGraphRecord(1, 1, 0, 0, nullptr, 0, 0);
      },
      ::testing::ExitedWithCode(255), "");
}

TEST_F(GraphHandlesTest, SourceNamesThatDoNotFitAreRecordedEmpty) {
  const int graph = MakeTextureGraph(8, 8);
  ASSERT_NE(graph, -1);
  const GraphRecord* record = GetGraphRecord(graph);
  const std::string fits(63, 'a'), tooLong(64, 'b');
  EXPECT_EQ(SetGraphSourceFile(graph, fits.c_str()), 0);
  EXPECT_EQ(record->FileName, fits);
  EXPECT_NE(record->DirectoryName[0], '\0');
  EXPECT_EQ(SetGraphSourceFile(graph, tooLong.c_str()), 0);
  EXPECT_STREQ(record->FileName, "");
  EXPECT_EQ(SetGraphSourceFile(graph, record->FileName), 0);  // its own name again
  EXPECT_EQ(SetGraphSourceFile(graph, nullptr), 0);
  EXPECT_STREQ(record->FileName, "");
  EXPECT_EQ(SetGraphSourceFile(graph + 1, "a.bmp"), -1);
  // The image transfer records the name through the same rule.
  ForceCallResult("G_D3D_TransferImageToGraph", 0);
  EXPECT_EQ(TransferImageToGraph(nullptr, nullptr, nullptr, "pic.bmp", 0, nullptr, nullptr, 3, 4,
                                 graph, 1),
            0);
  EXPECT_STREQ(record->FileName, "pic.bmp");
  EXPECT_EQ(record->SourceX, 3);
  EXPECT_EQ(record->ReverseFlag, 1);
}

TEST_F(GraphHandlesTest, SettersClampStoreAndPassChangesOnOnce) {
  GraphSystemState.Direct3DAvailable = 1;
  SetCallRecording(1);
  EXPECT_EQ(SetBlendModeUnlocked(BlendAlpha, 300), 0);
  EXPECT_EQ(DrawState.DrawBlendParam, 255);
  EXPECT_EQ(SetBlendModeUnlocked(BlendAdd, -5), 0);
  EXPECT_EQ(DrawState.DrawBlendParam, 0);
  ClearRecordedCalls();
  SetCallRecording(1);
  SetBlendModeUnlocked(BlendMultiply, 100);
  SetBlendModeUnlocked(BlendMultiply, 100);
  SetDrawFilterMode(1);
  SetDrawFilterMode(1);
  EXPECT_GE(FindRecordedCall("G_D3D_SetBlendMode"), 0);
  EXPECT_GE(FindRecordedCall("G_D3D_SetDrawFilterMode"), 0);
  EXPECT_EQ(FindRecordedCall("G_D3D_SetBlendMode", FindRecordedCall("G_D3D_SetBlendMode") + 1), -1);
  EXPECT_EQ(FindRecordedCall("G_D3D_SetDrawFilterMode", FindRecordedCall("G_D3D_SetDrawFilterMode") + 1), -1);
  EXPECT_EQ(GetDrawFilterMode(), 1);

  SetDrawBrightnessRGB(255, 10, 20);
  SetDrawBrightnessRGB(255, 20, 10);
  EXPECT_EQ(DrawState.DrawBright, 0xFF140Au);
  SetDrawBrightnessRGB(300, -1, 7);
  EXPECT_EQ(DrawState.DrawBright, 0xFF0007u);
  SetPackedDrawBrightness(0x12345678u);
  EXPECT_EQ(DrawState.DrawBright, 0x345678u);

  EXPECT_EQ(SetTransparentColorUnlocked(40, 100, 40), 0);
  EXPECT_EQ(DrawState.NewGraphOptions.TransColor, 0x286428u);
  DirectDrawScreenState.ScreenImageBits = 8;  // palette screens keep their key
  SetTransparentColorUnlocked(1, 2, 3);
  EXPECT_EQ(DrawState.NewGraphOptions.TransColor, 0x286428u);

  EXPECT_EQ(SetBlendFactorGraph(0x08001234, 1, 2), -1);  // not a graph
  EXPECT_EQ(DrawState.BlendGraphHandle, -1);
  const int factor = MakeTextureGraph(16, 16);
  EXPECT_EQ(SetBlendFactorGraph(factor, 400, -3), 0);
  EXPECT_EQ(DrawState.BlendGraphHandle, factor);
  EXPECT_EQ(DrawState.BlendGraphBorderParam, 255);
  EXPECT_EQ(DrawState.BlendGraphBorderRange, 0);
  EXPECT_EQ(SetBlendFactorGraph(-1, 128, 255), 0);
  EXPECT_EQ(DrawState.BlendGraphHandle, -1);
}

// The default transforms of a 640 x 480 target: an eye 240 x 1.9098... in
// front of the centre, a 60-degree view, near and far a tenth and 1000 on.
TEST_F(GraphHandlesTest, TheDefaultTransformsFitTheTarget) {
  const DrawStateRecord& s = DrawState;
  const double d = 240 * 1.9098592639560683;
  const double view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -320, -240, d, 1};
  const double near = d * 0.1, far = d + 1000.0;
  const double c = std::sqrt(3.0);  // cos(30) / sin(30)
  const double projection[16] = {c * 0.75, 0, 0, 0, 0, c, 0, 0, 0, 0, far / (far - near), 1,
                                 0, 0, -near * far / (far - near), 0};
  const float viewport[16] = {320, 0, 0, 0, 0, -240, 0, 0, 0, 0, 1, 0, 320, 240, 0, 1};
  for (int i = 0; i < 16; i++) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(s.WorldMatrix[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-4);
    EXPECT_NEAR(s.ViewMatrix[i], view[i], 1e-4);
    EXPECT_NEAR(s.ProjectionMatrix[i], projection[i], 1e-4);
    EXPECT_NEAR(s.ViewportMatrix[i], viewport[i], 1e-4);
  }
  float m[16] = {7};
  EXPECT_EQ(MakePerspectiveMatrix(m, 1.0f, 5.0f, 5.0f), -1);
  EXPECT_EQ(m[0], 7.0f);
  const float a[16] = {1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1};
  float product[16];
  std::memcpy(product, a, sizeof product);
  MultiplyMatrix4x4(product, product, a);  // the output may be an operand
  EXPECT_EQ(product[1], 4.0f);
  EXPECT_EQ(product[12], 6.0f);
  EXPECT_EQ(product[13], 14.0f);
}

TEST_F(GraphHandlesTest, AnEmptyDrawingAreaDrawsNothingEvenForABadHandle) {
  SetDrawClipArea(10, 10, 10, 50);
  EXPECT_EQ(DrawState.DrawAreaEmpty, 1);
  SetCallRecording(1);
  EXPECT_EQ(DrawGraphAtUnlocked(0, 0, 12345, 1), 0);
  EXPECT_EQ(DrawGraphStretchedUnlocked(0, 0, 5, 5, 12345, 1), 0);
  EXPECT_EQ(DrawGraphOnQuad(0, 0, 1, 0, 1, 1, 0, 1, 12345, 1), 0);
  EXPECT_EQ(DrawRectangleUnlocked(0, 0, 5, 5, 0, 1), 0);
  EXPECT_EQ(FindRecordedCall("G_D3D_DrawFilledRectangle"), -1);
  SetDrawClipArea(0, 0, 640, 480);
  EXPECT_EQ(DrawGraphAtUnlocked(0, 0, 12345, 1), -1);
}

TEST_F(GraphHandlesTest, ABlendFactorGraphSmallerThanTheGraphRefusesTheDraw) {
  const int graph = MakeTextureGraph(32, 32);
  const int small = MakeTextureGraph(16, 32);
  ForceCallResult("G_D3D_DrawGraphAt", 0);
  ASSERT_EQ(SetBlendFactorGraph(small, 128, 255), 0);
  EXPECT_EQ(DrawGraphAtUnlocked(0, 0, graph, 1), -1);
  EXPECT_EQ(DrawGraphAtUnlocked(0, 0, small, 1), 0);
}

// Direct3D draws subtraction as an inversion: a white box inverts the
// destination, the item is added in mode 5, a second white box inverts back.
TEST_F(GraphHandlesTest, SubtractionUnderDirect3DIsEmulatedAroundTheItem) {
  const int graph = MakeTextureGraph(8, 8);
  ForceCallResult("G_D3D_DrawGraphAt", 0);
  SetBlendModeUnlocked(BlendSubtract, 100);
  SetCallRecording(1);
  const int from = GetRecordedCallCount();
  EXPECT_EQ(DrawGraphAtUnlocked(5, 5, graph, 1), 0);
  ExpectCallsInOrder({"G_D3D_SetBlendMode", "G_D3D_DrawFilledRectangle", "G_D3D_SetBlendMode",
                      "G_D3D_DrawGraphAt", "G_D3D_SetBlendMode", "G_D3D_DrawFilledRectangle",
                      "G_D3D_SetBlendMode"},
                     from);
  EXPECT_EQ(DrawState.DrawBlendMode, BlendSubtract);
  EXPECT_EQ(DrawState.DrawBlendParam, 100);
  EXPECT_EQ(DrawState.DrawBright, 0xFFFFFFu);
  // The box goes the same way; without Direct3D nothing is emulated.
  EXPECT_EQ(DrawRectangleUnlocked(0, 0, 4, 4, 1, 1), -1);  // the fake's result
  EXPECT_EQ(DrawState.DrawBlendMode, BlendSubtract);
}

TEST_F(GraphHandlesTest, APartDrawRestoresTheDrawingAreaOnEveryPath) {
  SetDrawClipArea(5, 6, 300, 200);
  for (int mirror : {0, 1}) {
    SCOPED_TRACE(mirror);
    EXPECT_EQ(DrawGraphPartAt(10, 10, 0, 0, 4, 4, 0x08001234, 1, mirror), -1);
    EXPECT_EQ(DrawState.DrawArea.left, 5);
    EXPECT_EQ(DrawState.DrawArea.bottom, 200);
    EXPECT_EQ(DrawState.DrawAreaF[2], 300.0f);
  }
}

// The Direct3D object of the stand-in, without a device: the Direct3D
// layer is up and judges draw targets, but draws nothing.
class Direct3DObjectOnly {
 public:
  Direct3DObjectOnly() {
    HostEnableDirect3D(true);
    CoInitialize(nullptr);
    EXPECT_EQ(CoCreateInstance(CLSID_DirectDraw7, nullptr, CLSCTX_ALL, IID_IDirectDraw7,
                               reinterpret_cast<void**>(&directDraw_)),
              S_OK);
    directDraw_->Initialize(nullptr);
    EXPECT_EQ(directDraw_->QueryInterface(
                  IID_IDirect3D7, reinterpret_cast<void**>(&D3DSystemState.Direct3DObject)),
              S_OK);
  }
  ~Direct3DObjectOnly() {
    D3DSystemState.Direct3DObject->Release();
    D3DSystemState.Direct3DObject = nullptr;
    directDraw_->Release();
    CoUninitialize();
    HostD3DReset();
  }

 private:
  IDirectDraw7* directDraw_ = nullptr;
};

TEST_F(GraphHandlesTest, TheTargetMustNameAGraphSlotInUse) {
  Direct3DObjectOnly direct3D;
  EXPECT_EQ(SetDrawTargetUnlocked(0x08000005), -1);  // empty slot
  EXPECT_EQ(DrawState.DrawTarget, DrawTargetFront);
  const int graph = MakeTextureGraph(64, 32);
  // A stale handle of a used slot is refused by the layers: the old target
  // stays, with its area, and the call succeeds.
  SetDrawClipArea(1, 2, 30, 40);
  EXPECT_EQ(SetDrawTargetUnlocked(graph + 0x10000), 0);
  EXPECT_EQ(DrawState.DrawTarget, DrawTargetFront);
  EXPECT_EQ(DrawState.DrawArea.right, 30);
  EXPECT_EQ(DrawState.MaskScreenUse, 1);
  EXPECT_EQ(EndGraphSystem(), 0);
  EXPECT_EQ(SetDrawTargetUnlocked(DrawTargetBack), -1);  // not started
}

}  // namespace
