// DirectDraw start-up and end within the library's: the log of each step in
// its order and indentation, the screen surfaces of each layout, the first
// screen mode with its fall-backs, the renderer's tables, and an end that
// leaves nothing alive.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ZkLib.h"
#include "core/ApiLock.h"
#include "core/SystemState.h"
#include "display/DirectDrawStartup.h"
#include "display/Present.h"
#include "display/ScreenMode.h"
#include "display/ScreenState.h"
#include "host/HostDisplay.h"
#include "host/HostInject.h"
#include "host/HostWindow.h"
#include "render/BlendTables.h"
#include "support/DisplayWindowFixture.h"

namespace {

using displaytest::DisplayWindowTest;

class DisplayStartupTest : public DisplayWindowTest {};

TEST_F(DisplayStartupTest, WindowModeStartLogsEachStepInOrderAndTakesTheDesktopDepth) {
  Start(1);
  const DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  EXPECT_EQ(DirectDrawStarted, 1);
  EXPECT_EQ(s.ScreenWidth, 640);
  EXPECT_EQ(s.ScreenHeight, 480);
  EXPECT_EQ(s.ScreenColorBits, 32);  // asked 16, the desktop has 32
  EXPECT_EQ(s.ScreenImageBits, 32);
  EXPECT_EQ(s.ScreenFormatKind, 2);
  EXPECT_EQ(s.CooperativeFlags, DDSCL_NORMAL);
  EXPECT_EQ(DisplayModeChanged, 0);
  EXPECT_EQ(s.OverlayFormatIndex, -1);
  EXPECT_EQ(GetOverlayPixelFormat(), nullptr);
  EXPECT_EQ(End3DSceneBefore2D, 1);
  EXPECT_NE(SystemState.SystemInfo.VideoDriver[0], '\0');
  EXPECT_EQ(SystemState.SystemInfo.TotalVideoMemory, HostDefaultVideoMemory);
  EXPECT_EQ(GetFlipCounter(), 1u);  // the start's own present of the cleared screen
  ExpectLinesInOrder({
      "DirectDraw 関連の初期化を行います",
      "\tDirectDraw オブジェクトの取得を行います....  成功",
      "\t引き続き初期化処理... 初期化に成功しました",
      "\tビデオカードの情報",
      "\t\tビデオカードドライバ:*",
      "\t\tビデオメモリ総量:64.00MB ビデオメモリ空き容量:64.00MB",
      "\t画面モード変更処理を開始します",
      "\t\t画面モードの変更処理を開始します 640 x 480  16 bit ",
      "\t\t\tウインドウモードにします",
      "\t\t画面モードの変更は正常に終了しました ",
      "\t\tカラー情報",
      "\t\t\tA:00000000  B:00ff0000  G:0000ff00  B:000000ff",
      "\t\t出力画面用の DirectDrawSurface を作成します",
      "\t\t\t各スクリーンメモリの配置位置",
      "\t\t\t\tPrimaryBuffer : VIDEOMEMORY  ",
      "\t\t\t\tBaskBuffer : VIDEOMEMORY  ",
      "\t\t出力画面用の DirectDrawSurface の作成は正常に終了しました",
      "\t\tDirect3D 関連の初期化を行います",
      "\t\tＤｉｒｅｃｔ３Ｄオブジェクトを取得します",
      "\t\tDirect3Dオブジェクトの作成に失敗しました",
      "\t\tサーフェス間転送には *",
      "\t\tBitBlt:*",
      "\t\tスキャンラインの数:768",
      "\t\t１フレーム*",  // its time, or none on a busy machine (exact on the virtual clock)
      "\t\t\tTri00:*",
      "\t\t\tTri03:*",
      "\t画面モード変更処理は正常に終了しました",
      "\tオーバーレイサーフェスは使用しません",  // the display offers no overlay format
      "DirectDraw 関連の初期化は正常に終了しました",
  });
  End();
  ExpectLinesInOrder({
      "DirectDraw 関連の終了処理をおこないます",
      "\tメインサーフェスを破棄をします... 完了しました",
      "\t画面モードを元に戻す処理は正常に終了しました",
      "\tＤｉｒｅｃｔＤｒａｗオブジェクトを解放します",
      "\tＤｉｒｅｃｔＤｒａｗオブジェクトを解放しました",
      "DirectDraw 関連の終了処理は正常に終了しました",
  });
  EXPECT_EQ(DirectDrawStarted, 0);
  EXPECT_EQ(DirectDrawScreenState.DirectDraw, nullptr);
}

TEST_F(DisplayStartupTest, FullScreenSetsTheModeAndTheEndRevertsItBeforeTheObjectGoes) {
  Start(0);
  EXPECT_EQ(DisplayModeChanged, 1);
  EXPECT_EQ(DirectDrawScreenState.CooperativeFlags, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
  const HostDisplayModeInfo mode = HostGetDisplayMode();
  EXPECT_EQ(mode.Width, 640);
  EXPECT_EQ(mode.Height, 480);
  EXPECT_EQ(mode.Bits, 16);
  EXPECT_EQ(DirectDrawScreenState.ScreenFormatKind, 0);
  ExpectLinesInOrder({
      "\t\t画面モードの変更処理を開始します 640 x 480  16 bit ",
      "\t\t\t画面解像度を変更します... 成功しました",
      "\t\t画面モードの変更は正常に終了しました ",
      "\t\t\tA:00000000  B:0000f800  G:000007e0  B:0000001f",
      "\t\tスキャンラインの数:480",
  });
  End();
  ExpectLinesInOrder({
      "DirectDraw 関連の終了処理をおこないます",
      "\t画面モードを元に戻す処理は正常に終了しました",
      "\tＤｉｒｅｃｔＤｒａｗオブジェクトを解放します",
  });
  EXPECT_EQ(DisplayModeChanged, 0);
  EXPECT_EQ(HostGetDisplayMode().Width, 1024);
}

TEST_F(DisplayStartupTest, ASecondStartIsRefusedAndChangesNothing) {
  Start(1);
  EnterApiLock();
  IDirectDraw7* object = DirectDrawScreenState.DirectDraw;
  IDirectDrawSurface7* primary = DirectDrawScreenState.PrimarySurface;
  const size_t lines = LogLines().size();
  EXPECT_EQ(InitDirectDraw(), -1);
  EXPECT_EQ(DirectDrawScreenState.DirectDraw, object);
  EXPECT_EQ(DirectDrawScreenState.PrimarySurface, primary);
  EXPECT_EQ(LogLines().size(), lines);
  LeaveApiLock();
}

// Held Non-convert skips the driver's identifier, not the memory report.
TEST_F(DisplayStartupTest, HeldNonConvertSkipsTheDriverIdentifier) {
  Start(1);
  HostInjectKey(SystemState.MainWindow, VK_NONCONVERT, 1);
  ProcessMessage();
  EnterApiLock();
  SystemState.SystemInfo.VideoDriver[0] = '\0';
  const size_t from = LogLines().size();
  IDirectDraw7* object = nullptr;
  ASSERT_EQ(CreateDirectDrawObject(&object), 0);
  object->Release();
  LeaveApiLock();
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), from + 4);
  EXPECT_EQ(lines[from + 2], "ビデオカードの情報");
  EXPECT_EQ(lines[from + 3].rfind("\tビデオメモリ総量:64.00MB ビデオメモリ空き容量:", 0), 0u);
  EXPECT_EQ(SystemState.SystemInfo.VideoDriver[0], '\0');
  HostInjectKey(SystemState.MainWindow, VK_NONCONVERT, 0);
}

// Spot values read by offset d, on which every layout of the tables agrees.
TEST_F(DisplayStartupTest, TheStartBuildsTheRenderersTables) {
  std::memset(SignedScaleTable, 0x55, sizeof SignedScaleTable);
  std::memset(ScaleTable, 0x55, sizeof ScaleTable);
  std::memset(BlendCubeTable, 0x55, sizeof BlendCubeTable);
  Start(1);
  auto signedScale = [](int a, int d) { return SignedScaleTable[a][d + 256]; };
  EXPECT_EQ(signedScale(255, -255), -255);
  EXPECT_EQ(signedScale(1, 254), 0);
  EXPECT_EQ(signedScale(128, -1), 0);
  EXPECT_EQ(signedScale(128, -255), -128);
  EXPECT_EQ(ScaleTable[255][255], 254);
  EXPECT_EQ(ScaleTable[128][200], 100);
  for (int s = 0; s < 64; s += 9) {
    for (int d = 0; d < 64; d += 7) {
      EXPECT_EQ(BlendCubeTable[63][s][d], s);
      EXPECT_EQ(BlendCubeTable[0][s][d], d);
    }
  }
  EXPECT_EQ(BlendCubeTable[21][63][0], 21);
}

struct LayoutCase {
  const char* Name;
  int WindowMode;
  int Software;
  int Width, Height, Bits;
  uint32_t VideoMemory;
  int BackBuffers;  // of a flipping chain; 1 otherwise
  const char* Placement;
};

// The surfaces of each layout, counted in the stand-in: the primary, its
// back buffers, and in DirectDraw mode two work surfaces and the Z buffer.
TEST_F(DisplayStartupTest, EachLayoutMakesItsSurfacesAndLogsWhereTheyLie) {
  const LayoutCase cases[] = {
      {"window", 1, 0, 640, 480, 16, HostDefaultVideoMemory, 1, "VIDEOMEMORY  "},
      {"software", 1, 1, 640, 480, 16, HostDefaultVideoMemory, 1, "SYSTEMMEMORY( MEMIMG ) "},
      {"full screen 640x480x16, 8 MiB", 0, 0, 640, 480, 16, 8u << 20, 2, "VIDEOMEMORY  "},
      {"full screen 1024x768x32, 8 MiB", 0, 0, 1024, 768, 32, 8u << 20, 1, "VIDEOMEMORY  "},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.Name);
    HostSetVideoMemoryBudget(c.VideoMemory);
    SoftwareRenderRequest = c.Software;
    ChangeScreenMode(c.Width, c.Height, c.Bits, 0, -1);  // recorded for the start
    Start(c.WindowMode);
    const DirectDrawScreenStateRecord& s = DirectDrawScreenState;
    EXPECT_EQ(s.SoftwareScreen, c.Software);
    const int drawSurfaces = c.Software ? 0 : 3;
    EXPECT_EQ(HostGetDirectDrawCounts().Surfaces, 1 + c.BackBuffers + drawSurfaces);
    EXPECT_EQ(s.WorkSurface == nullptr, c.Software == 1);
    ExpectLinesInOrder({"\t\t\t\tPrimaryBuffer : " + std::string(c.Placement),
                        "\t\t\t\tBaskBuffer : " + std::string(c.Placement)});
    End();
    displaytest::ForgetScreenSettings();
  }
  HostSetVideoMemoryBudget(HostDefaultVideoMemory);
}

struct FirstStartCase {
  const char* Name;
  int WindowMode;
  int PreviousBits;  // 0: the start's
  int Width, Height, Bits, Refresh;  // -1 keeps
  int Result;
  int ScreenBits;
  int RefreshAfter;
  int ModeWidth, ModeBits;  // of the display mode in force
};

// The first start's branch run again with each request: the wanted mode, a
// refused refresh rate, a refused depth with the previous mode set again,
// and one that was the previous mode too, falling back to 640 x 480 x 16.
TEST_F(DisplayStartupTest, TheFirstStartFallsBackFromWhatTheDisplayRefuses) {
  const FirstStartCase cases[] = {
      {"window, 16 bits on a 32-bit desktop", 1, 0, 800, 600, 16, 0, 0, 32, 0, 1024, 32},
      {"full screen, refused refresh", 0, 0, 800, 600, 16, 75, 0, 16, 0, 800, 16},
      {"full screen, 24 bits", 0, 0, 1024, 768, 24, 0, -1, 16, 0, 640, 16},
      {"full screen, 24 bits kept", 0, 24, -1, -1, -1, -1, -2, 16, 0, 640, 16},
  };
  for (const FirstStartCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Start(c.WindowMode);
    EnterApiLock();
    DirectDrawStarted = 0;  // the first-start branch again
    LastModeChangeTime = 0;
    if (c.PreviousBits != 0) DirectDrawScreenState.ScreenColorBits = c.PreviousBits;
    EXPECT_EQ(ChangeScreenMode(c.Width, c.Height, c.Bits, 1, c.Refresh), c.Result);
    DirectDrawStarted = 1;
    const DirectDrawScreenStateRecord& s = DirectDrawScreenState;
    EXPECT_EQ(s.ScreenColorBits, c.ScreenBits);
    EXPECT_EQ(s.ScreenImageBits, c.ScreenBits);
    EXPECT_EQ(s.RefreshRate, c.RefreshAfter);
    EXPECT_EQ(HostGetDisplayMode().Width, c.ModeWidth);
    EXPECT_EQ(HostGetDisplayMode().Bits, c.ModeBits);
    EXPECT_NE(s.PrimarySurface, nullptr);
    LeaveApiLock();
    End();
    displaytest::ForgetScreenSettings();
  }
}

TEST_F(DisplayStartupTest, AWindowLargerThanTheDesktopIsAFatalStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("ZK_DEBUG_STDERR", "1", 1);  // the log's text on stderr, in UTF-8
        ChangeScreenMode(1024, 768, 16, 0, -1);
        Start(1, HostPixelLayout::Xrgb8888, 800, 600);
      },
      ::testing::ExitedWithCode(255), u8"デスクトップ画面のサイズが足りません、ソフトを終了します");
}

}  // namespace
