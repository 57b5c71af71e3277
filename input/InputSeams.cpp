// Placeholder character input until it is built. The character ring works,
// so the window procedure's typing can be tested.
#include "input/InputSeams.h"

#include "core/SeamCalls.h"

CharCodeRing CharCodeBuffer{};

namespace {
int RingFull() {
  return CharCodeBuffer.Write + 1 == CharCodeBuffer.Read ||
         (CharCodeBuffer.Read == 0 && CharCodeBuffer.Write == CharCodeBufferSize - 1);
}
}  // namespace

int InitCharCodeBuffer() {
  CharCodeBuffer = CharCodeRing{};
  return SeamCall("InitCharCodeBuffer", 0);
}

int DeleteAllKeyInput() { return SeamCall("DeleteAllKeyInput", 0); }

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
