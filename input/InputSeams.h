// What the core uses of the character input: the ring, the key inputs and
// the IME messages.
//
// Until character input is built, InputSeams.cpp stands in: the character
// ring works, every call reports to SeamCalls.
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

int InitCharCodeBuffer();
int DeleteAllKeyInput();

int PushCharCode(int code);  // 0, or -1 when the ring is full
int ProcessActiveKeyInput();
LRESULT ProcessIMEMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
