// The input layer's DirectInput devices: one keyboard, one mouse and up to
// eight joypads, the key state and the pads' vibration.
//
// Everything runs under the ApiLock, in the thread that holds it. DirectInput
// starts with the library and ends with it and after a display loss; a
// getter that finds it stopped starts it again and answers 0 for that call.
#pragma once

#include <cstdint>

#include "host/HostDirectInput.h"

constexpr int JoypadLimit = 8;
constexpr int InputTypeKeyboard = 0x1000;  // ORed into an input type: the mapped keys too

struct JoypadRecord {
  IDirectInputDevice7* PadDevice;  // null: slot not in use
  IDirectInputEffect* ConstantForceEffect;
  IDirectInputEffect* SineEffect;
  HANDLE PadEvent;
  DIJOYSTATE PadState;
  uint32_t PadPollTime;
  int VibrationOn;
  int VibrationPower;     // 0..10000
  int VibrationDuration;  // ms; negative: until halted
  int VibrationElapsed;
  int VibrationTimeStamp;
  int ConstantForcePlaying;
  int SinePlaying;
};

struct InputStateRecord {
  IDirectInput7* DirectInputObject;  // null while DirectInput is not running
  IDirectInputDevice7* MouseDevice;
  IDirectInputDevice7* KeyboardDevice;
  HANDLE KeyboardEvent;  // null when the notification could not be set up
  uint32_t KeyboardPollTime;
  uint8_t KeyBuffer[256];  // by DirectInput key code; bit 7 held
  int NoKeyboardStateMerge;
  int JoypadCount;
  JoypadRecord Joypads[JoypadLimit];
  int KeyboardFromWindowsOnly;
  int F10KeyFlag;
  int InputMessageFlag;  // nothing reads it
};

extern InputStateRecord InputState;

// Virtual key to DirectInput key code: part one (merged from the message
// keyboard state after each device read), the separator, part two, the end.
struct VKToDIKPair {
  uint16_t VirtualKey;
  uint16_t KeyCode;
};
constexpr uint16_t VKToDIKSeparator = 0xFFFE;
constexpr uint16_t VKToDIKEnd = 0xFFFF;
extern const VKToDIKPair VKToDIKTable[];

// 0 started (or already running), -1 failed, 1 started without the
// keyboard's change notification.
int InitDirectInput();
int EndDirectInput();  // 0; nothing when not running
BOOL EnumJoypadDeviceCallback(const DIDEVICEINSTANCEA* instance, void* context);

int RefreshKeyBuffer();               // 1 read, 0 skipped or failed
int PollJoypadDevice(int index);      // 0, or -1 when the window went away
int CheckKeyDownUnlocked(int keyCode);  // 1 held, 0 not
// The first held key's code (0x94 skipped), 0x44 for the F10 flag, 1 for a
// pad or mouse button, else 0.
int CheckAnyInputUnlocked();
int GetMouseButtonsUnlocked();  // bit n = button n held; 0 on failure
// Pad number 1..8, ORed with InputTypeKeyboard for the mapped keys: bits
// 1 down, 2 left, 4 right, 8 up, 0x10 << n button n.
int GetJoypadInputBits(int inputType);

// Starts a pad's vibration: power 0..10000, duration in ms or negative
// (until halted). 0, or -1 for a pad that is not set up.
int StartJoypadVibration(int inputType, int power, int durationMs);
int HaltJoypadVibration(int inputType);
int ProcessJoypadVibration();  // every pump pass: ends vibrations whose time is up
int RefreshJoypadVibration();  // effects to the vibration state; stopped while inactive
int ReacquireInputDevice();    // main window activated

int SetF10KeyFlag();
int ResetF10KeyFlag();
int SetInputMessageFlag();
int ResetInputMessageFlag();
