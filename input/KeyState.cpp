// The key state and the mouse buttons: the keyboard read at most once a
// millisecond and merged with the message keyboard state, the getters
// behind the input entry points with their lazy start, the window
// procedure's flags and the re-acquire on activation.
#include <cstring>

#include "core/MainWindow.h"
#include "core/MessagePump.h"
#include "host/HostKernel.h"
#include "host/HostWindow.h"
#include "input/InputDevices.h"
#include "input/InputLazyStart.h"

namespace {

constexpr int KanjiKey = 0x94;
constexpr int F10Key = 0x44;

// The message keyboard state into the key buffer, pair by pair; `all` goes
// on past the separator to the end.
void CopyMessageKeys(bool all) {
  BYTE keys[256];
  GetKeyboardState(keys);
  for (const VKToDIKPair* pair = VKToDIKTable; pair->VirtualKey != VKToDIKEnd; ++pair) {
    if (pair->VirtualKey == VKToDIKSeparator) {
      if (!all) break;
      continue;
    }
    InputState.KeyBuffer[pair->KeyCode] = keys[pair->VirtualKey & 0xFF];
  }
}

}  // namespace

bool StartInputLazily(bool waitWhileInactive) {
  if (waitWhileInactive) WaitWhileInactive();
  if (InputState.DirectInputObject || GetWindowClosingFlag()) return false;
  InitDirectInput();
  return true;
}

int RefreshKeyBuffer() {
  if (InputState.KeyboardFromWindowsOnly == 1 || !InputState.KeyboardDevice) {
    std::memset(InputState.KeyBuffer, 0, sizeof InputState.KeyBuffer);
    CopyMessageKeys(true);
    return 1;
  }
  const DWORD now = timeGetTime();
  if (now == InputState.KeyboardPollTime && !Signalled(InputState.KeyboardEvent)) return 0;
  IDirectInputDevice7* keyboard = InputState.KeyboardDevice;
  if (FAILED(keyboard->GetDeviceState(sizeof InputState.KeyBuffer, InputState.KeyBuffer))) {
    if (FAILED(keyboard->Acquire())) return 0;
    if (FAILED(keyboard->GetDeviceState(sizeof InputState.KeyBuffer, InputState.KeyBuffer))) {
      return 0;
    }
  }
  InputState.KeyboardPollTime = now;
  if (Signalled(InputState.KeyboardEvent)) ResetEvent(InputState.KeyboardEvent);
  if (InputState.NoKeyboardStateMerge == 0) CopyMessageKeys(false);
  return 1;
}

int CheckKeyDownUnlocked(int keyCode) {
  if (StartInputLazily(true)) return 0;
  RefreshKeyBuffer();
  // Codes outside the buffer are never held.
  if (keyCode < 0 || keyCode > 255) return 0;
  return (InputState.KeyBuffer[keyCode] & 0x80) ? 1 : 0;
}

int CheckAnyInputUnlocked() {
  if (StartInputLazily(true)) return 0;
  RefreshKeyBuffer();
  for (int code = 0; code < 256; ++code) {
    if (code != KanjiKey && (InputState.KeyBuffer[code] & 0x80)) return code;
  }
  if (InputState.F10KeyFlag) return F10Key;
  for (int n = 0; n < InputState.JoypadCount; ++n) {
    if (GetJoypadInputBits(n + 1) != 0) return 1;
  }
  return GetMouseButtonsUnlocked() != 0 ? 1 : 0;
}

int GetMouseButtonsUnlocked() {
  if (StartInputLazily(false)) return 0;
  IDirectInputDevice7* mouse = InputState.MouseDevice;
  if (!mouse) return 0;
  DIMOUSESTATE2 state;
  if (FAILED(mouse->GetDeviceState(sizeof state, &state))) {
    if (FAILED(mouse->Acquire())) return 0;
    if (FAILED(mouse->GetDeviceState(sizeof state, &state))) return 0;
  }
  int buttons = 0;
  for (int n = 0; n < 8; ++n) {
    if (state.rgbButtons[n] & 0x80) buttons |= 1 << n;
  }
  return buttons;
}

int ReacquireInputDevice() {
  if (!InputState.DirectInputObject && !GetWindowClosingFlag()) return 0;
  for (int n = 0; n < InputState.JoypadCount; ++n) {
    if (IDirectInputDevice7* pad = InputState.Joypads[n].PadDevice) {
      pad->Unacquire();
      pad->Acquire();
    }
  }
  if (IDirectInputDevice7* keyboard = InputState.KeyboardDevice) {
    keyboard->Unacquire();
    keyboard->Acquire();
  }
  return 0;
}

int SetF10KeyFlag() {
  InputState.F10KeyFlag = 1;
  return 0;
}

int ResetF10KeyFlag() {
  InputState.F10KeyFlag = 0;
  return 0;
}

int SetInputMessageFlag() {
  InputState.InputMessageFlag = 1;
  return 0;
}

int ResetInputMessageFlag() {
  InputState.InputMessageFlag = 0;
  return 0;
}
