// The display's measurements on the virtual clock, where the vertical blank
// keeps exact time: the frame time of a 60 Hz display, the copy-method tie,
// a display without a blank, the paced wait's own interval and the spacing
// between screen-mode changes.
#include <gtest/gtest.h>

#include <string>

#include "ZkLib.h"
#include "core/ApiLock.h"
#include "core/TimeClocks.h"
#include "display/Present.h"
#include "display/ScreenMode.h"
#include "display/ScreenState.h"
#include "host/HostClock.h"
#include "host/HostDisplay.h"
#include "support/DisplayWindowFixture.h"

namespace {

using displaytest::DisplayWindowTest;

class DisplayClockTest : public DisplayWindowTest {
 protected:
  void SetUp() override { HostUseVirtualClock(); }
  void TearDown() override {
    HostStopVerticalBlank(false);
    DisplayWindowTest::TearDown();
  }
};

TEST_F(DisplayClockTest, ASixtyHertzDisplayMeasuresItsFrameAndTheCopyTieTakesBitBlt) {
  Start(1);
  EXPECT_TRUE(FrameTime == 16 || FrameTime == 17) << FrameTime;
  EXPECT_EQ(PacedWaitTime, (2 * FrameTime - 4) / 3);
  // Nothing a copy does moves the clock: both methods take one clock step.
  EXPECT_EQ(UseGdiBitBlt, 1);
  ExpectLinesInOrder({"\t\tサーフェス間転送には BitBlt を使用します",
                      "\t\tBitBlt:5μs   BltFast:5μs",
                      "\t\t１フレーム当たりの時間は " + std::to_string(FrameTime) + " msecです"});
}

TEST_F(DisplayClockTest, WithoutAVerticalBlankTheStartGoesOnUnmeasured) {
  HostStopVerticalBlank(true);
  Start(1);
  EXPECT_EQ(FrameTime, -1);
  EXPECT_EQ(PacedWaitTime, -1);
  EXPECT_EQ(DirectDrawStarted, 1);
  ExpectLinesInOrder({"\t\t１フレームの時間を正常に取得できませんでした",
                      "\t\t\tTri00:0 msec", "\t画面モード変更処理は正常に終了しました"});
}

TEST_F(DisplayClockTest, WithoutAFrameTimeThePacedWaitSpacesPresentsBy5Milliseconds) {
  Start(1);
  EnterApiLock();
  PacedWaitTime = -1;
  WaitPacedVerticalBlank();
  const uint32_t first = LastPacedBlankTime;
  WaitPacedVerticalBlank();
  EXPECT_GE(LastPacedBlankTime - first, 5u);
  PacedWaitTime = 30;
  const uint32_t before = LastPacedBlankTime;
  WaitPacedVerticalBlank();
  EXPECT_GE(LastPacedBlankTime - before, 30u);
  LeaveApiLock();
}

struct SpacingCase {
  int Before;  // ms since the last change began; -1: no change yet
  uint32_t Slept;
};

// Two changes within two seconds begin 2060 ms apart; any other waits 60 ms.
// The clock stands on a whole millisecond, so the few reads before the sleep
// stay within it.
TEST_F(DisplayClockTest, AModeChangeSpacesItselfFromThePreviousOne) {
  const SpacingCase cases[] = {{500, 1560}, {1999, 61}, {3000, 60}, {-1, 60}};
  Start(1);
  EnterApiLock();
  for (const SpacingCase& c : cases) {
    SCOPED_TRACE(c.Before);
    HostAdvanceVirtualClock(1000000 - HostClockNanoseconds() % 1000000);
    const uint32_t now = static_cast<uint32_t>(GetMillisecondCountUnlocked(0));
    LastModeChangeTime = c.Before == -1 ? 0 : now - static_cast<uint32_t>(c.Before);
    EXPECT_EQ(ChangeScreenMode(-1, -1, -1, 1, -1), 0);
    EXPECT_EQ(LastModeChangeTime - now, c.Slept);
  }
  LeaveApiLock();
}

}  // namespace
