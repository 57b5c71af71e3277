// The input layer's timing on the virtual clock: the keyboard read at most
// once a millisecond unless it reports a change, and the pads' vibration:
// timed, until halted, the sine effect only above half power, stopped while
// the window is inactive and started again on activation.
#include <gtest/gtest.h>

#include <string>

#include "core/SystemState.h"
#include "host/HostClock.h"
#include "host/HostDirectInputFake.h"
#include "host/HostInject.h"
#include "host/HostKernel.h"
#include "input/InputDevices.h"
#include "support/InputWindow.h"

namespace {

constexpr uint64_t Millisecond = 1000000;

struct VirtualClock {
  VirtualClock() { HostUseVirtualClock(); }
};

class InputTimingTest : public ::testing::Test {
 protected:
  void TearDown() override { SystemState.RunWhileInactive = 0; }
  // A scripted pad set up as pad 1; its effect record's prefix.
  std::string StartWithPad() {
    const int pad = HostAddScriptedPad("pad", 2, 4, 0, 1);
    EXPECT_EQ(InitDirectInput(), 0);
    EXPECT_EQ(InputState.JoypadCount, 1);
    HostClearDirectInputEffectLog();
    return "pad " + std::to_string(pad) + " ";
  }
  void Pass(uint64_t milliseconds) {
    HostAdvanceVirtualClock(milliseconds * Millisecond);
    window_.Pump(1);
  }
  VirtualClock clock_;  // before the window
  InputWindow window_;
};

TEST_F(InputTimingTest, TheKeyboardIsReadOnceAMillisecondUnlessItChanged) {
  ASSERT_EQ(InitDirectInput(), 0);
  HostAdvanceVirtualClock(Millisecond - HostClockNanoseconds() % Millisecond);  // a fresh one
  const int reads = HostDirectInputCallCount("Keyboard.GetDeviceState");
  EXPECT_EQ(RefreshKeyBuffer(), 1);
  EXPECT_EQ(RefreshKeyBuffer(), 0);
  EXPECT_EQ(CheckKeyDownUnlocked(0x1E), 0);
  EXPECT_EQ(HostDirectInputCallCount("Keyboard.GetDeviceState"), reads + 1);

  HostInjectKey(window_.Window(), 'A', 1);
  window_.Pump();  // still the same millisecond; the keyboard's event is set
  EXPECT_EQ(CheckKeyDownUnlocked(0x1E), 1);
  EXPECT_EQ(RefreshKeyBuffer(), 0);
  EXPECT_EQ(HostDirectInputCallCount("Keyboard.GetDeviceState"), reads + 2);
  HostAdvanceVirtualClock(Millisecond);
  EXPECT_EQ(RefreshKeyBuffer(), 1);
  HostInjectKey(window_.Window(), 'A', 0);
  window_.Pump();
}

TEST_F(InputTimingTest, ATimedVibrationEndsAfterItsDuration) {
  const std::string pad = StartWithPad();
  ASSERT_EQ(StartJoypadVibration(1, 10000, 100), 0);
  EXPECT_EQ(HostDirectInputEffectLog(), pad + "constant start\n" + pad + "sine start\n");
  Pass(60);
  EXPECT_EQ(InputState.Joypads[0].VibrationOn, 1);
  Pass(50);
  EXPECT_EQ(InputState.Joypads[0].VibrationOn, 0);
  EXPECT_EQ(InputState.Joypads[0].VibrationPower, 10000);
  EXPECT_EQ(HostDirectInputEffectLog(), pad + "constant start\n" + pad + "sine start\n" + pad +
                                            "constant stop\n" + pad + "sine stop\n");
}

TEST_F(InputTimingTest, ANegativeDurationRunsUntilHaltedAndHalfPowerPlaysOnlyTheConstantForce) {
  const std::string pad = StartWithPad();
  ASSERT_EQ(StartJoypadVibration(InputTypeKeyboard | 1, 5000, -1), 0);
  Pass(10000);
  EXPECT_EQ(InputState.Joypads[0].VibrationOn, 1);
  EXPECT_EQ(HaltJoypadVibration(1), 0);
  EXPECT_EQ(HostDirectInputEffectLog(), pad + "constant start\n" + pad + "constant stop\n");
  EXPECT_EQ(StartJoypadVibration(2, 5000, -1), -1);  // no second pad
  EXPECT_EQ(StartJoypadVibration(InputTypeKeyboard, 5000, -1), -1);
}

TEST_F(InputTimingTest, AnInactiveWindowStopsBothEffectsAndActivationStartsThemAgain) {
  const std::string pad = StartWithPad();
  SystemState.RunWhileInactive = 1;  // the pump does not wait for the activation
  ASSERT_EQ(StartJoypadVibration(1, 8000, -1), 0);
  HostInjectFocus(window_.Window(), 0);
  window_.Pump();
  EXPECT_EQ(SystemState.WindowActive, 0);
  EXPECT_EQ(InputState.Joypads[0].VibrationOn, 1);
  HostInjectFocus(window_.Window(), 1);
  window_.Pump();
  const std::string round = pad + "constant start\n" + pad + "sine start\n";
  EXPECT_EQ(HostDirectInputEffectLog(), round + pad + "constant stop\n" + pad + "sine stop\n" + round);
}

// A pad without its constant-force effect still stops when its time is up.
TEST_F(InputTimingTest, APadWithOnlyTheSineEffectStillStops) {
  HostFailDirectInputCall("Pad.CreateEffect", 1, 1, E_FAIL);  // the sine is made first
  HostClearDebugOutput();
  const std::string pad = StartWithPad();
  EXPECT_NE(std::string(HostDebugOutput()).find("周期的エフェクトの作成に失敗しました。"),
            std::string::npos);
  ASSERT_EQ(InputState.Joypads[0].ConstantForceEffect, nullptr);
  ASSERT_EQ(StartJoypadVibration(1, 10000, 50), 0);
  Pass(60);
  EXPECT_EQ(InputState.Joypads[0].VibrationOn, 0);
  EXPECT_EQ(HostDirectInputEffectLog(), pad + "sine start\n" + pad + "sine stop\n");
}

}  // namespace
