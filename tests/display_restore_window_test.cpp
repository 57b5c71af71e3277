// The rebuild after a display loss in the running library: its steps in
// order with every handle kept, graphs reloaded from their files (one decode
// per file and mirror flag, checked against the file as it is now), an
// application's restore function, the mask screen made anew, and a desktop
// change handled by one pump pass with the same picture afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ZkLib.h"
#include "core/ApiLock.h"
#include "core/FileAccess.h"
#include "core/MainWindow.h"
#include "core/MessagePump.h"
#include "core/SystemState.h"
#include "display/DisplaySeams.h"
#include "display/ImageDecoders.h"
#include "display/MaskScreen.h"
#include "display/RestoreAfterLoss.h"
#include "display/SurfaceData.h"
#include "font/FontHandles.h"
#include "host/HostDirect3DFake.h"
#include "host/HostDisplay.h"
#include "host/HostWindow.h"
#include "render/ColorValues.h"
#include "support/CallRecorder.h"
#include "support/CountingBmpDecoder.h"
#include "support/DisplayWindowFixture.h"
#include "support/ImageWriters.h"
#include "support/KeyedPicture.h"
#include "support/CallOrder.h"

namespace {

using displaytest::DisplayWindowTest;
using keyed_picture::PictureBmp;

// A ramp that wraps at 256, for instance at x 31, y 4, where 248 + 8 becomes 0. As the companion
// of alpha.bmp it gives many different alpha levels, so a wrongly restored alpha part shows in the
// frame.
uint32_t Grey(int x, int y) {
  const uint32_t v = static_cast<uint32_t>((x * 8 + y * 2) & 0xFF);
  return v << 16 | v << 8 | v;
}

using counting_decoder::Decodes;

// Each search starts one past the last hit, and a negative position ends the loop. Calls count
// only if they were made while recording was on and after the last clearing.
int CountCalls(const char* name) {
  int count = 0;
  for (int at = FindRecordedCall(name); at >= 0; at = FindRecordedCall(name, at + 1)) count++;
  return count;
}

class RestoreTest : public DisplayWindowTest {
 protected:
  // The transparent colour is set before any graph is loaded, because each graph keeps the key in
  // force at its loading. A failed ASSERT in here leaves only this helper, and the calling test
  // runs on.
  void StartIn(int software) {
    StartLocked(software);
    ASSERT_EQ(SetDrawTargetUnlocked(DrawTargetBack), 0);
    SetTransparentColorUnlocked(255, 0, 255);
    SetFileAccessDirectory(folder_.WindowsPath().c_str());
    counting_decoder::InstallCountingBmpDecoder();
  }
  // Recording is switched off before the base fixture ends the library, so that the shutdown adds
  // nothing to the record. The mask record is reset last, and the next test finds it empty.
  void TearDown() override {
    UserImageDecoderCount = 0;
    SetCallRecording(0);
    ClearRecordedCalls();
    DisplayWindowTest::TearDown();
    MaskScreenState = MaskScreenStateRecord{};
  }
  // Every graph drawn with its key over grey, as the window shows it.
  static std::vector<uint32_t> Scene(const std::vector<int>& graphs) {
    DrawFilledRectangle(0, 0, 640, 480, MakeScreenColorUnlocked(128, 128, 128));
    for (size_t i = 0; i < graphs.size(); i++) {
      // Eight graphs to a row, 70 pixels apart, so that pictures 64 wide do not overlap: the tenth
      // graph, index 9, is drawn at (70, 70).
      EXPECT_EQ(DrawGraphAtUnlocked(static_cast<int>(i % 8) * 70, static_cast<int>(i / 8) * 70,
                                    graphs[i], 1),
                0);
    }
    EXPECT_EQ(PresentScreenUnlocked(), 0);
    std::vector<uint32_t> pixels;
    HostGetLastFrame(&pixels);
    // The top byte is no colour and is dropped, so that two scenes compare by their colours alone.
    for (uint32_t& p : pixels) p &= 0xFFFFFF;
    return pixels;
  }
  // A plain graph, an alpha graph and the eight pieces of a divided load.
  std::vector<int> LoadGraphs() {
    // The companion alpha_a.bmp has to be on disk before alpha.bmp is loaded, since the load finds
    // it by its name.
    folder_.WriteFile("plain.bmp", PictureBmp(64, 32));
    folder_.WriteFile("alpha.bmp", PictureBmp(64, 32));
    folder_.WriteFile("alpha_a.bmp", PictureBmp(64, 32, Grey));
    folder_.WriteFile("tiles.bmp", PictureBmp(64, 32));
    std::vector<int> graphs = {LoadFileToGraphUnlocked("plain.bmp"),
                               LoadFileToGraphUnlocked("alpha.bmp")};
    int pieces[8];
    // Four by two pieces of 16 by 16 cover the 64 by 32 picture exactly.
    EXPECT_EQ(LoadFileToDivGraphUnlocked("tiles.bmp", 8, 4, 2, 16, 16, pieces), 0);
    graphs.insert(graphs.end(), pieces, pieces + 8);
    for (int graph : graphs) EXPECT_NE(graph, -1);
    return graphs;
  }
};

// The default reload, noted where the rebuild calls the restore function.
int NotedReload() {
  // The note goes into the same record as the library's own calls, which lets the order check
  // place the restore function among them.
  NoteCall("restore function");
  return ReloadMarkedGraphs();
}

TEST_F(RestoreTest, StepsRunInOrderAndEveryHandleStays) {
  StartIn(0);
  ASSERT_EQ(SetRestoreFunction(NotedReload), 0);
  const std::vector<int> graphs = LoadGraphs();
  const int blank = CreateBlankGraph(32, 32);
  const int font = CreateFontToHandleUnlocked(nullptr, 16, -1, -1, -1, -1, -1, -1);
  ASSERT_NE(font, -1);
  ASSERT_EQ(BuildMaskScreenForTests(), 0);
  // A mark in the old mask: if it is gone at the end, the buffer was really made anew or cleared.
  MaskScreenState.MaskBuffer[5] = 1;
  struct Kept {
    int Graph, Surface, Data;
  };
  std::vector<Kept> kept;
  for (int graph : graphs) {
    const int surface = GetGraphRecord(graph)->SurfaceHandles[0];
    kept.push_back({graph, surface, GetSurface2DRecord(surface)->DataHandle});
    // Each look at a surface record is closed again before the rebuild, which has to release the
    // surfaces behind these handles.
    EndSurface2DAccess(surface);
  }
  // Taken after everything has been created, so equal counts afterwards mean that each release was
  // matched by one creation.
  const HostDirectDrawCounts before = HostGetDirectDrawCounts();

  SetCallRecording(1);
  ClearRecordedCalls();
  EXPECT_EQ(RebuildGraphicsAfterLoss(), 0);
  // What depends on the DirectDraw object goes before it, and comes back after it. The restore
  // function runs once the new screen has been cleared and presented, and the mask screen is
  // rebuilt after that.
  ExpectCallsInOrder({"G_D3D_ReleaseObject", "ReleaseMaskScreen", "ReleaseScreenSurfaces",
                      "EndDirectInput", "ReleaseAllSurface2DSurfaces", "ReleaseScreenClipper",
                      "ReleaseDirectDrawObject", "RecreateDirectDrawObject", "ReapplyDisplayMode",
                      "RecreateAllSurface2DSurfaces", "RecreateScreenClipper",
                      "CreateScreenSurfaces", "RecreateScreenPalette", "SetDrawTarget2D",
                      "G_D3D_AcquireObject", "ClearDrawTargetUnlocked", "PresentScreenUnlocked",
                      "restore function", "ReopenAllMovieStreams", "RebuildMaskScreen"});
  EXPECT_EQ(CountCalls("RebuildGraphicsAfterLoss"), 1);
  SetRestoreFunction(nullptr);

  // Handles are compared, not surface pointers: the surfaces are new, but the numbers an
  // application holds must still lead to the same records.
  for (const Kept& k : kept) {
    const GraphRecord* record = GetGraphRecord(k.Graph);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->SurfaceHandles[0], k.Surface);
    EXPECT_EQ(GetSurface2DRecord(k.Surface)->DataHandle, k.Data);
    EndSurface2DAccess(k.Surface);
    EXPECT_NE(GetSurfaceDataRecord(k.Data), nullptr);
    // The rebuild sets this mark on the graphs before the restore function runs, and the reload
    // clears it.
    EXPECT_EQ(record->ReloadFlag, 0);
  }
  EXPECT_EQ(GetGraphRecord(blank)->ReloadFlag, 1);  // nothing to reload it from
  EXPECT_EQ(IsFontHandleValid(font), 1);
  // One object, clipper and image each, as before: nothing made twice.
  const HostDirectDrawCounts after = HostGetDirectDrawCounts();
  EXPECT_EQ(after.DirectDraws, before.DirectDraws);
  EXPECT_EQ(after.Clippers, before.Clippers);
  EXPECT_EQ(after.Surfaces, before.Surfaces);
  // The mask comes back empty and in use.
  EXPECT_EQ(DrawState.MaskScreenActive, 1);
  EXPECT_EQ(MaskScreenState.MaskBuffer[5], 0);
}

TEST_F(RestoreTest, LostGraphsComeBackWithTheirPixelsAndKeys) {
  for (int software : {0, 1}) {
    SCOPED_TRACE(software ? "software" : "DirectDraw");
    StartIn(software);
    const std::vector<int> graphs = LoadGraphs();
    const std::vector<uint32_t> before = Scene(graphs);
    SetTransparentColorUnlocked(0, 255, 0);  // the graphs keep their own key
    // Loading the graphs decodes too, so the count starts again just before the loss.
    Decodes = 0;
    HostMarkAllSurfacesLost();
    EXPECT_EQ(RebuildGraphicsAfterLoss(), 0);
    EXPECT_EQ(Decodes, 4);  // plain, alpha and its companion, the tiles once
    // Compared inside EXPECT_TRUE so that a failure does not print two whole frames of pixels.
    EXPECT_TRUE(Scene(graphs) == before);
  }
}

TEST_F(RestoreTest, ReloadSkipsWhatCannotBeLoadedAndPutsTheDirectoryBack) {
  // On both paths: texture graphs reload through the same check.
  for (bool direct3D : {false, true}) {
    SCOPED_TRACE(direct3D ? "Direct3D" : "DirectDraw");
    // Chosen before the library starts, as the start decides whether graphs become textures; the
    // TextureFlag check below confirms the path taken.
    HostEnableDirect3D(direct3D);
    StartIn(0);
    folder_.WriteFile("a.bmp", PictureBmp(64, 32));
    folder_.WriteFile("gone.bmp", PictureBmp(16, 16));
    folder_.WriteFile("small.bmp", PictureBmp(64, 32));
    const int a = LoadFileToGraphUnlocked("a.bmp");
    const int mirrored = LoadFileToGraphUnlocked("a.bmp");
    const int gone = LoadFileToGraphUnlocked("gone.bmp");
    const int small = LoadFileToGraphUnlocked("small.bmp");
    const int farAway = LoadFileToGraphUnlocked("a.bmp");
    for (int graph : {a, mirrored, gone, small, farAway}) ASSERT_NE(graph, -1);
    ASSERT_EQ(GetGraphRecord(a)->CreateParam.TextureFlag, direct3D ? 1 : 0);
    // Decoded pictures are shared by file and mirror flag. Setting the flag on one of the graphs
    // of a.bmp makes the file decode twice, once each way, while an equal flag would have shared
    // the first picture.
    GetGraphRecord(mirrored)->ReverseFlag = 1;
    // A directory of 133 characters that this test does not create. The graph's file name is a
    // good one, so only the stored directory can make its reload fail, and the log line must show
    // that path whole.
    const std::string deep = "C:\\" + std::string(130, 'd');
    std::strcpy(GetGraphRecord(farAway)->DirectoryName, deep.c_str());
    ASSERT_EQ(std::remove((folder_.PosixPath() + "/gone.bmp").c_str()), 0);
    // The graph was made from 64 by 32 pixels. The smaller file still decodes, and counts as a
    // decode, but no longer fits the graph and is reported as not loaded.
    folder_.WriteFile("small.bmp", PictureBmp(32, 32));
    const std::vector<uint32_t> before = Scene({a});
    // The trailing backslash makes the setting differ from the directory stored with the graphs.
    // What the getter returns now is the reference, whatever form the library keeps it in.
    SetFileAccessDirectory((folder_.WindowsPath() + "\\").c_str());
    char directory[1024] = {};
    GetFileAccessDirectory(directory);
    Decodes = 0;
    // Only lines from this position on belong to the rebuild.
    const size_t logged = LogLines().size();

    HostMarkAllSurfacesLost();
    EXPECT_EQ(RebuildGraphicsAfterLoss(), 0);
    EXPECT_EQ(Decodes, 3);  // a, a mirrored, the smaller picture
    char after[1024] = {};
    GetFileAccessDirectory(after);
    EXPECT_STREQ(after, directory);
    EXPECT_TRUE(Scene({a}) == before);
    const std::string dir = folder_.WindowsPath();
    ExpectLinesInOrder({"グラフィックを復帰します", "パス:" + dir + " ファイル:a.bmp をロードします",
                        "パス:" + dir + " ファイル:gone.bmp がロードできませんでした",
                        "パス:" + dir + " ファイル:small.bmp がロードできませんでした",
                        "パス:" + deep + " ファイル:a.bmp がロードできませんでした"},
                       logged);
    for (int graph : {a, mirrored, gone, small, farAway}) {
      // The mark is cleared for the failed graphs as well, not just for those that were reloaded.
      EXPECT_EQ(GetGraphRecord(graph)->ReloadFlag, 0);
    }
  }
}

int LiveGraphsUnmarked = 0;
// Runs in place of the reload and counts live graphs without the mark. Free slots below HighWater
// are null and skipped. The result goes into a global because a plain function pointer can carry
// no state of its own.
int CheckMarks() {
  const GraphHandleTable& table = GraphSystemState.Graphs;
  for (int slot = 0; slot < table.HighWater; slot++) {
    if (table.Records[slot] != nullptr && table.Records[slot]->ReloadFlag != 1) {
      LiveGraphsUnmarked++;
    }
  }
  return 0;
}

TEST_F(RestoreTest, AnApplicationsRestoreFunctionReplacesTheReload) {
  StartIn(0);
  LoadGraphs();
  CreateBlankGraph(8, 8);
  ASSERT_EQ(SetRestoreFunction(CheckMarks), 0);
  Decodes = 0;
  LiveGraphsUnmarked = 0;
  EXPECT_EQ(RebuildGraphicsAfterLoss(), 0);
  EXPECT_EQ(LiveGraphsUnmarked, 0);
  // With its own function set, the application alone decides what is loaded; the library decodes
  // nothing by itself.
  EXPECT_EQ(Decodes, 0);
  ASSERT_EQ(SetRestoreFunction(nullptr), 0);
  EXPECT_EQ(HasRestoreFunction(), 1);
}

// Inside the rebuild the window goes inactive and a display change comes:
// the wait returns at once, the change waits for the rebuild's end and then
// rebuilds once more.
int NestedWaitRecovered = -1;
int PumpInsideRebuild() {
  SystemState.WindowActive = 0;
  HWND window = GetLibraryWindowHandle();
  PostMessageA(window, WM_DISPLAYCHANGE, 32, MAKELPARAM(1280, 1024));
  PostMessageA(window, WM_ACTIVATEAPP, 1, 0);  // ends a wait that pumps
  WaitWhileInactive();
  // Stays at -1 as long as the wait has made no recovery call, which needs recording to be on. It
  // is read before the pump below, so the value speaks for the wait alone.
  NestedWaitRecovered = FindRecordedCall("RecoverLostGraphSurfaces");
  SystemState.WindowActive = 1;
  ProcessMessageUnlocked();
  return 0;
}

TEST_F(RestoreTest, ADisplayChangeDuringTheRebuildRunsOnceAfterIt) {
  StartIn(0);
  ASSERT_EQ(SetRestoreFunction(PumpInsideRebuild), 0);
  SetCallRecording(1);
  ClearRecordedCalls();
  EXPECT_EQ(RebuildGraphicsAfterLoss(), 0);
  EXPECT_EQ(NestedWaitRecovered, -1);
  EXPECT_EQ(CountCalls("RebuildGraphicsAfterLoss"), 1);
  EXPECT_EQ(GetGraphicsRebuildRunning(), 0);
  // Removed before pumping again: the second rebuild would otherwise call PumpInsideRebuild, which
  // posts another display change, and the counts below would not settle at 2.
  SetRestoreFunction(nullptr);
  ProcessMessageUnlocked();
  EXPECT_EQ(CountCalls("RebuildGraphicsAfterLoss"), 2);
  // A second pass finds nothing pending, so the change was used up by one rebuild.
  ProcessMessageUnlocked();
  EXPECT_EQ(CountCalls("RebuildGraphicsAfterLoss"), 2);
}

TEST_F(RestoreTest, ADesktopChangeIsHandledByOnePumpPass) {
  StartIn(0);
  const std::vector<int> graphs = LoadGraphs();
  const std::vector<uint32_t> before = Scene(graphs);
  HostChangeDesktopSize(1280, 1024);
  // The surface is lost before any message is handled, so the recovery below is the work of the
  // pump pass.
  EXPECT_EQ(GetScreenPrimarySurface()->IsLost(), DDERR_SURFACELOST);
  SetCallRecording(1);
  ClearRecordedCalls();
  EXPECT_EQ(ProcessMessageUnlocked(), 0);
  EXPECT_EQ(CountCalls("RebuildGraphicsAfterLoss"), 1);
  EXPECT_EQ(SystemState.WindowClosing, 0);
  DDSURFACEDESC2 desc{};
  // DirectDraw requires the structure's size to be filled in before the call.
  desc.dwSize = sizeof desc;
  ASSERT_EQ(GetScreenPrimarySurface()->GetSurfaceDesc(&desc), DD_OK);
  EXPECT_EQ(desc.dwWidth, 1280u);  // the primary covers the new desktop
  for (int graph : graphs) EXPECT_NE(GetGraphRecord(graph), nullptr);
  EXPECT_TRUE(Scene(graphs) == before);
}

}  // namespace
