// The character ring: the bytes of typed characters and key control codes
// in the order they came, taken out a character at a time.
#include <cstring>

#include "core/AppLog.h"
#include "core/StringRoutines.h"
#include "core/SystemState.h"
#include "host/HostWindow.h"
#include "input/CharInput.h"
#include "render/ColorValues.h"

// Carries typed bytes to their reader through a ring held in the global CharCodeBuffer.
// PushCharCode adds one byte at the write position, TakeCharCode takes or peeks one whole
// character at the read position, and equal positions mean empty. InitCharCodeBuffer runs first,
// since some fields must not start at zero. Nothing here locks, so callers must serialise their
// access.
CharCodeBufferRecord CharCodeBuffer{};

namespace {

constexpr int CursorBlinkMs = 500;

// Keys that type no character put these codes into the ring.
struct KeyControlCode {
  int VirtualKey;
  int Code;
};
// The zero virtual key ends the table and stops both lookups, so a new key goes before it.
const KeyControlCode KeyControlCodeTable[] = {
    {VK_DELETE, 0x10}, {VK_LEFT, 0x1D}, {VK_RIGHT, 0x1C}, {VK_UP, 0x1E}, {VK_DOWN, 0x1F}, {0, 0},
};

int Advance(int position) { return (position + 1) % CharRingBytes; }
int StepBack(int position) { return position == 0 ? CharRingBytes - 1 : position - 1; }

bool RingEmpty() { return CharCodeBuffer.CharRingReadPos == CharCodeBuffer.CharRingWritePos; }

}  // namespace

int InitCharCodeBuffer() {
  WriteAppLog("文字コードバッファの初期化を行います... ");
  std::memset(&CharCodeBuffer, 0, sizeof CharCodeBuffer);
  const uint8_t colors[KeyInputColorCount][3] = {
      {255, 255, 255}, {255, 255, 255}, {255, 255, 0}, {0, 255, 255},
      {255, 255, 255}, {255, 50, 50},   {255, 255, 20},
  };
  for (int i = 0; i < KeyInputColorCount; ++i) {
    CharCodeBuffer.KeyInputColors[i] = MakeScreenColorUnlocked(colors[i][0], colors[i][1], colors[i][2]);
  }
  CharCodeBuffer.ActiveKeyInput = -1;
  CharCodeBuffer.CursorBlinkTime = 0;
  CharCodeBuffer.CursorBlinkInterval = CursorBlinkMs;
  CharCodeBuffer.CursorVisible = 1;
  WriteAppLog("完了しました\n");
  return 0;
}

bool CharRingFull() {
  const int read = CharCodeBuffer.CharRingReadPos;
  const int write = CharCodeBuffer.CharRingWritePos;
  // One slot stays unused, otherwise a full ring would look empty: 1,025 slots hold 1,024 bytes.
  // With read at 0 and write at 1,024, the next write would wrap onto the read position.
  return write + 1 == read || (read == 0 && write == CharRingBytes - 1);
}

int PushCharCode(int code) {
  if (CharRingFull()) return -1;
  CharCodeBuffer.CharRing[CharCodeBuffer.CharRingWritePos] = static_cast<char>(code & 0xFF);
  CharCodeBuffer.CharRingWritePos = Advance(CharCodeBuffer.CharRingWritePos);
  return 0;
}

int TakeCharCode(char out[2], int take) {
  out[0] = out[1] = 0;
  if (RingEmpty()) return 0;
  int& read = CharCodeBuffer.CharRingReadPos;
  out[0] = CharCodeBuffer.CharRing[read];
  read = Advance(read);
  int count = 1;
  const auto* first = reinterpret_cast<const unsigned char*>(out);
  if (!IsKeyControlCode(first[0]) && IsLeadByte(first, SystemState.TwoByteMode)) {
    if (RingEmpty()) {  // the second byte is still to come
      // The lead byte goes back to wait for its partner. out[0] still holds it, so callers must go
      // by the returned 0.
      read = StepBack(read);
      return 0;
    }
    out[1] = CharCodeBuffer.CharRing[read];
    count = 2;
    // With take 0 this step is skipped, so the single step back below restores the position for
    // one- and two-byte characters alike.
    if (take == 1) read = Advance(read);
  }
  if (take == 0) read = StepBack(read);
  return count;
}

int KeyControlCodeFor(int virtualKey) {
  for (const KeyControlCode* k = KeyControlCodeTable; k->VirtualKey != 0; ++k) {
    if (k->VirtualKey == virtualKey) return k->Code;
  }
  return 0;
}

int IsKeyControlCode(int code) {
  for (const KeyControlCode* k = KeyControlCodeTable; k->VirtualKey != 0; ++k) {
    if (k->Code == code) return 1;
  }
  return 0;
}
