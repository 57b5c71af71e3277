// The input layer in the running library, with its message thread: a key
// typed from another thread ends WaitForKeyPress, a mouse click shows in
// GetMouseButtons, and a timed rumble on a virtual pad starts and is ended
// by the pump passes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ZkLib.h"
#include "core/ApiLock.h"
#include "core/SystemState.h"
#include "host/HostInject.h"
#include "input/InputDevices.h"
#include "support/ScratchFolder.h"
#include "support/WaitFor.h"

namespace {

TEST(InputLibrary, KeysButtonsAndRumbleReachTheGameWhileTheMessageThreadRuns) {
  ScratchFolder folder;
  const int pad = HostInjectAttachPad(u8"パッド", 2, 4, 0);
  ASSERT_GE(pad, 0);
  ChangeWindowMode(1);
  ASSERT_EQ(InitLibrary(), 0);
  const HWND window = SystemState.MainWindow;

  // The key is let go once the game has seen it held, and typed again until
  // the wait is over: a wait that begins late takes a first press for a key
  // held before it, waits for its release and then for another press.
  std::atomic<bool> waited{false};
  auto seen = [&waited](bool held) {
    return WaitFor([&waited, held] {
      EnterApiLock();
      const bool state = ((InputState.KeyBuffer[0x1E] & 0x80) != 0) == held;
      LeaveApiLock();
      return state || waited;
    });
  };
  std::thread typist([window, &waited, &seen] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    while (!waited) {
      HostInjectKey(window, 'A', 1);
      EXPECT_TRUE(seen(true));
      HostInjectKey(window, 'A', 0);
      EXPECT_TRUE(seen(false));
    }
  });
  EXPECT_EQ(WaitForKeyPress(), 0);
  waited = true;
  typist.join();

  HostInjectMouseButton(window, 0, 1, 5, 5);
  EXPECT_TRUE(WaitFor([] { return ProcessMessage() == 0 && GetMouseButtons() == 1; }));
  HostInjectMouseButton(window, 0, 0, 5, 5);
  EXPECT_TRUE(WaitFor([] { return ProcessMessage() == 0 && GetMouseButtons() == 0; }));

  auto vibrate = [](int duration) {
    EnterApiLock();
    EXPECT_EQ(InputState.JoypadCount, 1);
    EXPECT_EQ(StartJoypadVibration(1, 10000, duration), 0);
    LeaveApiLock();
  };
  int low = 0, high = 0;
  auto rumble = [&](int wantLow, int wantHigh) {
    return WaitFor([&] {
      ProcessMessage();  // the window thread's event poll plays the effects
      HostInjectedPadRumble(pad, &low, &high);
      return low == wantLow && high == wantHigh;
    });
  };
  vibrate(-1);
  EXPECT_TRUE(rumble(0xFFFF, 0xFFFF));
  vibrate(100);               // now timed: the motors go on running
  EXPECT_TRUE(rumble(0, 0));  // until the duration has passed

  EXPECT_EQ(EndLibrary(), 0);
  HostInjectDetachPad(pad);
}

}  // namespace
