// Placeholder input layer until the input subsystem is built. The character
// ring works, so the window procedure's typing can be tested.
#include "input/InputSeams.h"

#include "core/SeamCalls.h"

CharCodeRing CharCodeBuffer{};

namespace {
int F10KeyFlag = 0;
int InputMessageFlag = 0;  // nothing reads it

int RingFull() {
  return CharCodeBuffer.Write + 1 == CharCodeBuffer.Read ||
         (CharCodeBuffer.Read == 0 && CharCodeBuffer.Write == CharCodeBufferSize - 1);
}
}  // namespace

int InitDirectInput() { return SeamCall("InitDirectInput", 0); }
int EndDirectInput() { return SeamCall("EndDirectInput", 0); }

int InitCharCodeBuffer() {
  CharCodeBuffer = CharCodeRing{};
  return SeamCall("InitCharCodeBuffer", 0);
}

int DeleteAllKeyInput() { return SeamCall("DeleteAllKeyInput", 0); }

int CheckKeyDownUnlocked(int) { return SeamCall("CheckKeyDownUnlocked", 0); }
int CheckAnyInputUnlocked() {
  return SeamCall("CheckAnyInputUnlocked", F10KeyFlag ? 0x44 : 0);
}
int GetMouseButtonsUnlocked() { return SeamCall("GetMouseButtonsUnlocked", 0); }

int PushCharCode(int code) {
  if (RingFull()) return SeamCall("PushCharCode", -1);
  CharCodeBuffer.Buffer[CharCodeBuffer.Write] = static_cast<char>(code & 0xFF);
  CharCodeBuffer.Write = (CharCodeBuffer.Write + 1) % CharCodeBufferSize;
  return SeamCall("PushCharCode", 0);
}

int ProcessActiveKeyInput() { return SeamCall("ProcessActiveKeyInput", 0); }

LRESULT ProcessIMEMessage(HWND, UINT, WPARAM, LPARAM) {
  return SeamCall("ProcessIMEMessage", 0);
}

int ProcessJoypadVibration() { return SeamCall("ProcessJoypadVibration", 0); }
int RefreshJoypadVibration() { return SeamCall("RefreshJoypadVibration", 0); }
int ReacquireInputDevice() { return SeamCall("ReacquireInputDevice", 0); }

int SetF10KeyFlag() {
  F10KeyFlag = 1;
  return SeamCall("SetF10KeyFlag", 0);
}
int ResetF10KeyFlag() {
  F10KeyFlag = 0;
  return SeamCall("ResetF10KeyFlag", 0);
}
int SetInputMessageFlag() {
  InputMessageFlag = 1;
  return SeamCall("SetInputMessageFlag", 0);
}
int ResetInputMessageFlag() {
  InputMessageFlag = 0;
  return SeamCall("ResetInputMessageFlag", 0);
}
