// The joypads: reading at most once a millisecond, their directions and
// buttons (with the mapped keys), and the vibration state their two effects
// follow.
#include <algorithm>

#include "core/MainWindow.h"
#include "core/MessagePump.h"
#include "core/TimeClocks.h"
#include "host/HostKernel.h"
#include "input/InputDevices.h"
#include "input/InputLazyStart.h"

namespace {

// Reads the pads into direction and button bits and drives their vibration. GetJoypadInputBits
// polls the pad, then ORs in the mapped keys when asked. Vibration is split in two:
// StartJoypadVibration and HaltJoypadVibration only record what is wanted, and
// RefreshJoypadVibration compares that with what is playing and starts or stops the effects.
// ProcessJoypadVibration has to run regularly, as it alone ends a timed vibration.
constexpr int VibrationFullPower = 10000;
constexpr int SinePowerThreshold = 5000;  // above it the sine effect joins in

struct KeyBit {
  int Bit;
  int KeyCode;
};
// The keyboard column of the joypad bits.
const KeyBit JoypadKeys[] = {
    {0x1, 0x50},    {0x1, 0xD0},   {0x2, 0x4B},   {0x2, 0xCB},   {0x4, 0x4D},
    {0x4, 0xCD},    {0x8, 0x48},   {0x8, 0xC8},   {0x10, 0x2C},  {0x20, 0x2D},
    {0x40, 0x2E},   {0x80, 0x1E},  {0x100, 0x1F}, {0x200, 0x20}, {0x400, 0x10},
    {0x800, 0x11},  {0x1000, 0x01}, {0x2000, 0x39},
};
constexpr int JoypadButtonBits = 24;

// The pad index of an input type: -1 for the keyboard alone.
int PadIndex(int inputType) { return (inputType & ~InputTypeKeyboard) - 1; }

bool Running() { return InputState.DirectInputObject != nullptr; }

}  // namespace

bool Signalled(HANDLE event) { return event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

int PollJoypadDevice(int index) {
  JoypadRecord& pad = InputState.Joypads[index];
  const DWORD now = timeGetTime();
  // Within the same millisecond the stored PadState still serves, unless the pad's event reports a
  // change. A null event never counts as set, so such a pad goes by the clock alone.
  if (now == pad.PadPollTime && !Signalled(pad.PadEvent)) return 0;
  pad.PadPollTime = now;
  pad.PadDevice->Poll();
  DIJOYSTATE state;
  // Read into a local, so that a failed read leaves the last good PadState in place.
  bool read = SUCCEEDED(pad.PadDevice->GetDeviceState(sizeof state, &state));
  if (!read) {
    // A lost pad gets one new Acquire and one more read. Messages are handled before each of them,
    // and a nonzero result there ends the poll with -1.
    if (ProcessMessageUnlocked() != 0) return -1;
    if (SUCCEEDED(pad.PadDevice->Acquire())) {
      if (ProcessMessageUnlocked() != 0) return -1;
      read = SUCCEEDED(pad.PadDevice->GetDeviceState(sizeof state, &state));
    }
  }
  if (read) pad.PadState = state;
  // The event was created as manual-reset; left set, it would defeat the once-a-millisecond limit
  // above.
  if (Signalled(pad.PadEvent)) ResetEvent(pad.PadEvent);
  return 0;
}

int GetJoypadInputBits(int inputType) {
  // 0x1001 gives 0, the first pad with the keys, and 0x1000 gives -1, the keys alone.
  const int index = PadIndex(inputType);
  if (StartInputLazily(true)) return 0;
  if (index < -1 || index >= JoypadLimit) return 0;
  int bits = 0;
  if (index >= 0 && InputState.Joypads[index].PadDevice) {
    PollJoypadDevice(index);
    const DIJOYSTATE& state = InputState.Joypads[index].PadState;
    if (state.lY > 0) bits |= 0x1;
    if (state.lX < 0) bits |= 0x2;
    if (state.lX > 0) bits |= 0x4;
    if (state.lY < 0) bits |= 0x8;
    // Button 0 gives 0x10 and button 23 gives 0x8000000.
    for (int n = 0; n < JoypadButtonBits; ++n) {
      if (state.rgbButtons[n] & 0x80) bits |= 0x10 << n;
    }
  }
  if (inputType & InputTypeKeyboard) {
    RefreshKeyBuffer();
    for (const KeyBit& key : JoypadKeys) {
      if (InputState.KeyBuffer[key.KeyCode] & 0x80) bits |= key.Bit;
    }
  }
  return bits;
}

int StartJoypadVibration(int inputType, int power, int durationMs) {
  const int index = PadIndex(inputType);
  if (!Running() || index < 0 || index >= JoypadLimit || !InputState.Joypads[index].PadDevice) {
    return -1;
  }
  JoypadRecord& pad = InputState.Joypads[index];
  pad.VibrationOn = 1;
  pad.VibrationPower = std::clamp(power, 0, VibrationFullPower);
  pad.VibrationDuration = durationMs < 0 ? -1 : durationMs;
  pad.VibrationElapsed = 0;
  pad.VibrationTimeStamp = GetMillisecondCountUnlocked(0);
  RefreshJoypadVibration();
  return 0;
}

int HaltJoypadVibration(int inputType) {
  const int index = PadIndex(inputType);
  // No wait while inactive: the pump pass that ends a timed vibration may
  // run on the message thread, where no activation would ever arrive.
  if (StartInputLazily(false)) return 0;
  if (index < 0 || index >= JoypadLimit) return 0;
  JoypadRecord& pad = InputState.Joypads[index];
  if (!pad.PadDevice || pad.VibrationOn == 0) return 0;
  pad.VibrationOn = 0;
  pad.VibrationPower = VibrationFullPower;
  RefreshJoypadVibration();
  return 0;
}

int ProcessJoypadVibration() {
  if (!Running() && !GetWindowClosingFlag()) return 0;
  const int now = GetMillisecondCountUnlocked(0);
  for (int n = 0; n < InputState.JoypadCount; ++n) {
    JoypadRecord& pad = InputState.Joypads[n];
    if (!pad.VibrationOn || !pad.PadDevice || pad.VibrationDuration < 0 ||
        now == pad.VibrationTimeStamp) {
      continue;
    }
    if (pad.VibrationTimeStamp > now) pad.VibrationTimeStamp = now;  // the clock wrapped
    // With 490 ms elapsed, a stamp of 1000 and now at 1016, the total becomes 506, which ends a
    // vibration of 500 ms.
    pad.VibrationElapsed += now - pad.VibrationTimeStamp;
    pad.VibrationTimeStamp = now;
    // Pad numbers start at 1, and PadIndex takes the 1 off again.
    if (pad.VibrationElapsed >= pad.VibrationDuration) HaltJoypadVibration(n + 1);
  }
  return RefreshJoypadVibration();
}

int RefreshJoypadVibration() {
  if (!Running() && !GetWindowClosingFlag()) return 0;
  const bool active = GetWindowActiveState() == 1;
  for (int n = 0; n < InputState.JoypadCount; ++n) {
    JoypadRecord& pad = InputState.Joypads[n];
    if (!pad.PadDevice) continue;
    // VibrationOn is left as it is, so a vibration still wanted starts again on the first refresh
    // after the window is active.
    if (!active) {
      if (pad.ConstantForcePlaying && pad.ConstantForceEffect) pad.ConstantForceEffect->Stop();
      if (pad.SinePlaying && pad.SineEffect) pad.SineEffect->Stop();
      pad.ConstantForcePlaying = 0;
      pad.SinePlaying = 0;
      continue;
    }
    // Acting only on a difference keeps a running effect from being started anew on every pass.
    if (pad.ConstantForceEffect && pad.ConstantForcePlaying != pad.VibrationOn) {
      if (pad.VibrationOn == 1)
        pad.ConstantForceEffect->Start(1, 0);
      else
        pad.ConstantForceEffect->Stop();
      pad.ConstantForcePlaying = pad.VibrationOn;
    }
    // Power 5000 plays the constant force alone, 5001 adds the sine.
    const int sineWanted = pad.VibrationOn == 1 && pad.VibrationPower > SinePowerThreshold ? 1 : 0;
    if (pad.SineEffect && pad.SinePlaying != sineWanted) {
      if (sineWanted)
        pad.SineEffect->Start(1, 0);
      else
        pad.SineEffect->Stop();
      pad.SinePlaying = sineWanted;
    }
  }
  return 0;
}
