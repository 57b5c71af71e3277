// What the core uses of the input layer: its start and end, the operations
// behind the public input entry points, and the hooks of the window
// procedure and the message pump.
//
// Until the input layer is built, InputSeams.cpp stands in: nothing is held,
// the character ring is empty, every call reports to SeamCalls.
#pragma once

#include "host/WinTypes.h"

constexpr int CharCodeBufferSize = 1025;

// The part of the character-input block the window procedure relies on: the
// ring is full when Write + 1 == Read, or when Read is 0 and Write 1024.
struct CharCodeRing {
  char Buffer[CharCodeBufferSize];
  int Write;
  int Read;
};

extern CharCodeRing CharCodeBuffer;

int InitDirectInput();  // 0, or -1 (start-up then fails)
int EndDirectInput();   // harmless when never started
int InitCharCodeBuffer();
int DeleteAllKeyInput();

int CheckKeyDownUnlocked(int keyCode);  // 1 held, 0 not
int CheckAnyInputUnlocked();
int GetMouseButtonsUnlocked();  // bit n = button n held

int PushCharCode(int code);  // 0, or -1 when the ring is full
int ProcessActiveKeyInput();
LRESULT ProcessIMEMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int ProcessJoypadVibration();
int RefreshJoypadVibration();
int ReacquireInputDevice();
int SetF10KeyFlag();
int ResetF10KeyFlag();
int SetInputMessageFlag();
int ResetInputMessageFlag();
