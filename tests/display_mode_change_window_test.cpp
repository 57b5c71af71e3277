// Screen-mode changes after start-up: the switch between window and full
// screen through the public entry point, the full-screen fall-backs and the
// fatal stops of a later change, the switch between software and DirectDraw
// rendering, and the rebuild pieces run in a restore's order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ZkLib.h"
#include "core/ApiLock.h"
#include "core/SystemState.h"
#include "display/DirectDrawRebuild.h"
#include "display/DirectDrawStartup.h"
#include "display/DisplaySeams.h"
#include "display/Present.h"
#include "display/ScreenMode.h"
#include "display/ScreenState.h"
#include "display/Surface2D.h"
#include "display/SurfaceData.h"
#include "host/HostDisplay.h"
#include "host/HostWindow.h"
#include "render/ColorValues.h"
#include "support/DisplayWindowFixture.h"

namespace {

using displaytest::DisplayWindowTest;

int DisplayChanges = 0;
void CountDisplayChange(HWND, UINT message, WPARAM, LPARAM) {
  if (message == WM_DISPLAYCHANGE) DisplayChanges++;
}

class ModeChangeTest : public DisplayWindowTest {
 protected:
  void TearDown() override {
    SystemState.MessageHookCallback = nullptr;
    HostRefuseDisplayModes(false);
    DisplayWindowTest::TearDown();
  }

  // The next change comes without the spacing's two seconds.
  static void SkipSpacing() { LastModeChangeTime = 0; }

  // A graph that can be drawn and drawn on; the lock is held.
  static int MakeTargetGraph() {
    SetNewGraphDrawValid(1);
    const int graph = CreateBlankGraph(32, 32);
    SetNewGraphDrawValid(0);
    EXPECT_NE(graph, -1);
    return graph;
  }

  // A graph from before the change is gone; a new one is made on the new
  // screens and draws onto them. The lock is held.
  static void ExpectGraphsMadeAnew(int before) {
    EXPECT_EQ(GetGraphRecord(before), nullptr);
    EXPECT_EQ(GetGraphDimensions(before, nullptr, nullptr), -1);
    EXPECT_EQ(DrawGraphAtUnlocked(0, 0, before, 0), -1);
    const int after = MakeTargetGraph();
    EXPECT_NE(after, before);
    EXPECT_EQ(DrawGraphAtUnlocked(0, 0, after, 0), 0);
    EXPECT_EQ(DeleteGraphHandle(after, 0), 0);
  }

  // A white back screen presented reaches the frame sink at the screen's size.
  static void ExpectPresentedFrame() {
    SetDrawTarget(DrawTargetBack);
    EnterApiLock();
    const DirectDrawScreenStateRecord& s = DirectDrawScreenState;
    displaytest::FillSurfaceRect(s.BackSurface, {0, 0, s.ScreenWidth, s.ScreenHeight},
                                 MakeScreenColorUnlocked(255, 255, 255));
    LeaveApiLock();
    const uint64_t before = HostGetLastFrame(nullptr).Count;
    PresentScreen();
    const HostFrameInfo frame = HostGetLastFrame(nullptr);
    EXPECT_GT(frame.Count, before);
    EXPECT_EQ(frame.Width, DirectDrawScreenState.ScreenWidth);
    EXPECT_EQ(frame.Height, DirectDrawScreenState.ScreenHeight);
    EXPECT_EQ(displaytest::FramePixel(10, 10) & 0xF8F8F8u, 0xF8F8F8u);
  }
};

struct SwitchStep {
  int WindowMode;
  int Bits;
  DWORD Flags;
  int Changed;
  int ModeWidth, ModeBits;  // of the display mode in force
};

// Full screen asked at 32 bits on a 16-bit desktop, then window mode, which
// takes the desktop's depth, then full screen again with the bits kept.
TEST_F(ModeChangeTest, ChangeWindowModeSwitchesBothWaysOnANewObject) {
  ChangeScreenMode(640, 480, 32, 0, -1);
  Start(0, HostPixelLayout::Rgb565);
  const SwitchStep steps[] = {
      {1, 16, DDSCL_NORMAL, 0, 1024, 16},
      {0, 16, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN, 1, 640, 16},
      {1, 16, DDSCL_NORMAL, 0, 1024, 16},
  };
  EXPECT_EQ(DirectDrawScreenState.ScreenColorBits, 32);
  ExpectPresentedFrame();
  SystemState.MessageHookCallback = CountDisplayChange;
  for (const SwitchStep& step : steps) {
    SCOPED_TRACE(step.WindowMode ? "to window mode" : "to full screen");
    SkipSpacing();
    DisplayChanges = 0;
    EnterApiLock();
    const int graph = MakeTargetGraph();
    LeaveApiLock();
    EXPECT_EQ(ChangeWindowMode(step.WindowMode), 0);
    EXPECT_EQ(DisplayChanges, 1);
    EXPECT_EQ(SystemState.DisplayChangeSeen, 1);
    const DirectDrawScreenStateRecord& s = DirectDrawScreenState;
    EXPECT_EQ(s.ScreenWidth, 640);
    EXPECT_EQ(s.ScreenHeight, 480);
    EXPECT_EQ(s.ScreenColorBits, step.Bits);
    EXPECT_EQ(s.ScreenImageBits, step.Bits);
    EXPECT_EQ(s.CooperativeFlags, step.Flags);
    EXPECT_EQ(DisplayModeChanged, step.Changed);
    EXPECT_EQ(HostGetDisplayMode().Width, step.ModeWidth);
    EXPECT_EQ(HostGetDisplayMode().Bits, step.ModeBits);
    EXPECT_EQ(GetFlipCounter(), 0u);
    // One object with one clipper, on the main window.
    const HostDirectDrawCounts counts = HostGetDirectDrawCounts();
    EXPECT_EQ(counts.DirectDraws, 1);
    EXPECT_EQ(counts.Clippers, 1);
    HWND clipped = nullptr;
    ASSERT_NE(s.Clipper, nullptr);
    s.Clipper->GetHWnd(&clipped);
    EXPECT_EQ(clipped, SystemState.MainWindow);
    EXPECT_EQ(DrawState.DrawTarget, DrawTargetFront);
    EXPECT_EQ(s.TargetSurface, s.PrimarySurface);
    EnterApiLock();
    ExpectGraphsMadeAnew(graph);
    LeaveApiLock();
    ExpectPresentedFrame();
  }
  ExpectLinesInOrder({"ChangeWindowMode実行 ", "画面モード変更処理を開始します",
                      "\tＤｉｒｅｃｔＤｒａｗオブジェクトを解放します",
                      "\tＤｉｒｅｃｔＤｒａｗオブジェクトを解放しました",
                      "\tDirectDraw オブジェクトの取得を行います....  成功",
                      "\t画面解像度を変更します... 成功しました", "\tカラー情報",
                      "画面モード変更処理は正常に終了しました"});
}

struct FallBackCase {
  const char* Name;
  int PreviousBits;  // 0: the start's
  int Width, Height, Bits, Refresh;
  int Result;
  int FieldWidth, FieldBits, RefreshAfter;
  int ModeWidth, ModeBits;
};

// A later change in full screen: the wanted mode, at the default rate, the
// previous mode (0: callers keep every value, so it is the wanted one), and
// 640 x 480 x 16 when the previous mode is refused too.
TEST_F(ModeChangeTest, ALaterFullScreenChangeFallsBackFromWhatTheDisplayRefuses) {
  const FallBackCase cases[] = {
      {"the wanted mode", 0, 800, 600, 16, 60, 0, 800, 16, 60, 800, 16},
      {"a refused refresh rate", 0, 800, 600, 32, 75, 0, 800, 32, 0, 800, 32},
      {"a refused size: the previous mode", 0, 1000, 700, 16, 0, 0, 640, 16, 0, 640, 16},
      {"24 bits: the previous mode", 0, 1024, 768, 24, 0, 0, 640, 16, 0, 640, 16},
      {"the previous mode refused too", 24, 1000, 700, 16, 0, -2, 640, 16, 0, 640, 16},
  };
  for (const FallBackCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Start(0);
    EnterApiLock();
    SkipSpacing();
    if (c.PreviousBits != 0) DirectDrawScreenState.ScreenColorBits = c.PreviousBits;
    EXPECT_EQ(ChangeScreenMode(c.Width, c.Height, c.Bits, 1, c.Refresh), c.Result);
    const DirectDrawScreenStateRecord& s = DirectDrawScreenState;
    EXPECT_EQ(s.ScreenWidth, c.FieldWidth);
    EXPECT_EQ(s.ScreenColorBits, c.FieldBits);
    EXPECT_EQ(s.RefreshRate, c.RefreshAfter);
    EXPECT_EQ(DisplayModeChanged, 1);
    EXPECT_EQ(HostGetDisplayMode().Width, c.ModeWidth);
    EXPECT_EQ(HostGetDisplayMode().Bits, c.ModeBits);
    EXPECT_NE(s.PrimarySurface, nullptr);
    LeaveApiLock();
    End();
    displaytest::ForgetScreenSettings();
  }
}

struct FatalCase {
  const char* Name;
  int StartWindowMode;
  HostPixelLayout Desktop;
  int DesktopWidth, DesktopHeight;
  int ScreenWidth, ScreenHeight;
  int Failure;  // -1 none, else a HostDirectDrawKind; -2 every display mode refused
  const char* Message;
};

// What a later change cannot get past ends the program with its message.
TEST_F(ModeChangeTest, ALaterChangeStopsWhereNothingIsLeftToFallBackTo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr int AllModes = -2;
  const int object = static_cast<int>(HostDirectDrawKind::DirectDraw);
  const int clipper = static_cast<int>(HostDirectDrawKind::Clipper);
  const FatalCase cases[] = {
      {"no display mode at all", 1, HostPixelLayout::Xrgb8888, 1024, 768, 640, 480, AllModes,
       u8"予期せぬ画面モード変更不能現象が起きました2"},
      {"a 24-bit desktop", 0, HostPixelLayout::Rgb888, 1024, 768, 640, 480, -1,
       u8"予期せぬ画面モード変更不能現象が起きました2"},
      {"a desktop smaller than the screen", 0, HostPixelLayout::Xrgb8888, 800, 600, 1024, 768,
       -1, u8"デスクトップ画面のサイズが足りません、ソフトを終了します"},
      {"no new object", 1, HostPixelLayout::Xrgb8888, 1024, 768, 640, 480, object,
       u8"DirectDraw オブジェクトの作成処理時にエラーが発生しました"},
      {"no new clipper", 1, HostPixelLayout::Xrgb8888, 1024, 768, 640, 480, clipper,
       u8"クリッパーオブジェクトの作成失敗しました"},
  };
  for (const FatalCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EXIT(
        {
          setenv("ZK_DEBUG_STDERR", "1", 1);  // the log's text on stderr, in UTF-8
          ChangeScreenMode(c.ScreenWidth, c.ScreenHeight, 16, 0, -1);
          Start(c.StartWindowMode, c.Desktop, c.DesktopWidth, c.DesktopHeight);
          SkipSpacing();
          if (c.Failure == AllModes) {
            HostRefuseDisplayModes(true);
          } else if (c.Failure >= 0) {
            HostFailNextCreation(static_cast<HostDirectDrawKind>(c.Failure));
          }
          ChangeWindowMode(1 - c.StartWindowMode);
        },
        ::testing::ExitedWithCode(255), c.Message);
  }
}

struct RenderSwitchCase {
  const char* Name;
  int Target;  // a screen, or GraphTarget: a graph made just before
  int After;   // the target selected after the switch
};
constexpr int GraphTarget = 0;

// Software rendering and back: the screens made anew each time, the back
// surface held locked by the software screens let go exactly once, every
// graph deleted, and a screen target selected again (a graph target gives
// way to the front screen).
TEST_F(ModeChangeTest, ChangeRenderModeRebuildsTheScreensForTheOtherDrawing) {
  const RenderSwitchCase cases[] = {
      {"back target", DrawTargetBack, DrawTargetBack},
      {"front target", DrawTargetFront, DrawTargetFront},
      {"graph target", GraphTarget, DrawTargetFront},
  };
  Start(1);
  const DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  for (const RenderSwitchCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EnterApiLock();
    for (int useDirectDraw : {0, 1}) {
      SCOPED_TRACE(useDirectDraw ? "to DirectDraw" : "to software");
      const int graph = MakeTargetGraph();
      ASSERT_EQ(SetDrawTargetUnlocked(c.Target == GraphTarget ? graph : c.Target), 0);
      SkipSpacing();
      EXPECT_EQ(ChangeRenderMode(useDirectDraw), 0);
      EXPECT_EQ(SoftwareRender, 1 - useDirectDraw);
      EXPECT_EQ(s.SoftwareScreen, 1 - useDirectDraw);
      EXPECT_EQ(s.WorkSurface != nullptr, useDirectDraw == 1);
      EXPECT_EQ(HostGetDirectDrawCounts().Locks, 1 - useDirectDraw);  // the back surface, held
      EXPECT_EQ(DrawState.DrawTarget, c.After);
      if (useDirectDraw == 0) {
        EXPECT_EQ(s.TargetImage, c.After == DrawTargetBack ? &s.BackImage : &s.FrontImage);
      } else {
        EXPECT_EQ(s.TargetSurface, c.After == DrawTargetBack ? s.BackSurface : s.PrimarySurface);
      }
      ExpectGraphsMadeAnew(graph);
    }
    LeaveApiLock();
  }
  ExpectPresentedFrame();
}

SurfaceCreateParam Plain(int systemMemory) {
  return {0, 0, 1, static_cast<uint8_t>(systemMemory), 0, 32, 0, 0};
}

// The pieces in the order a restore after a loss runs them, twice over: a
// MEMIMG's pixels written after the object's own re-creation outlive the
// second pass over the 2D surfaces, a surface gets its key back, nothing
// is made twice, and without an 8-bit screen the palette piece does nothing.
TEST_F(ModeChangeTest, TheRebuildPiecesRunAgainWithoutLeaksOrLosses) {
  Start(1);
  EnterApiLock();
  DrawState.NewGraphOptions.TransColor = 0x00FF00;
  const SurfaceCreateParam memory = Plain(1), video = Plain(0);
  const int image = AddSurface2D(16, 16, 0, 0, 1, nullptr, 0, 0, &memory);
  const int shared = AddSurface2D(8, 8, 0, 0, 2, GetSurface2DRecord(image), 4, 4, &memory);
  const int surface = AddSurface2D(16, 16, 0, 0, 3, nullptr, 0, 0, &video);
  ASSERT_NE(image, -1);
  ASSERT_NE(shared, -1);
  ASSERT_NE(surface, -1);
  SurfaceDataRecord* imageData = GetSurfaceDataRecord(GetSurface2DRecord(image)->DataHandle);
  SurfaceDataRecord* surfaceData = GetSurfaceDataRecord(GetSurface2DRecord(surface)->DataHandle);
  const HostDirectDrawCounts before = HostGetDirectDrawCounts();
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  for (int pass = 0; pass < 2; pass++) {
    SCOPED_TRACE(pass);
    ReleaseScreenSurfaces();
    ReleaseAllSurface2DSurfaces();
    ReleaseScreenClipper();
    ReleaseDirectDrawObject();
    EXPECT_EQ(s.DirectDraw, nullptr);
    RecreateDirectDrawObject();
    ASSERT_NE(imageData->Image.Pixels, nullptr);
    imageData->Image.Pixels[0] = 0x5A;
    ReapplyDisplayMode();
    RecreateAllSurface2DSurfaces();
    RecreateScreenClipper();
    CreateScreenSurfaces();
    RecreateScreenPalette();
    SetDrawTarget2D(DrawTargetFront);
    EXPECT_EQ(imageData->Image.Pixels[0], 0x5A);
    ASSERT_NE(surfaceData->Surface, nullptr);
    DDCOLORKEY key{};
    surfaceData->Surface->GetColorKey(DDCKEY_SRCBLT, &key);
    EXPECT_EQ(key.dwColorSpaceLowValue, MakeScreenColorUnlocked(0, 255, 0));
    const HostDirectDrawCounts after = HostGetDirectDrawCounts();
    EXPECT_EQ(after.DirectDraws, before.DirectDraws);
    EXPECT_EQ(after.Surfaces, before.Surfaces);
    EXPECT_EQ(after.Clippers, before.Clippers);
    EXPECT_EQ(after.Palettes, 0);
    EXPECT_EQ(s.CooperativeFlags, DDSCL_NORMAL);
  }
  HWND clipped = nullptr;
  s.Clipper->GetHWnd(&clipped);
  EXPECT_EQ(clipped, SystemState.MainWindow);
  LeaveApiLock();
  ExpectPresentedFrame();
}

}  // namespace
