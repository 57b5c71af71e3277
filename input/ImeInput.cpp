// The IME messages of the main window: the composition string and cursor,
// the result into the character ring, the clause data, the candidate list
// and the open status; and the switches of IME input.
#include <cstring>

#include "core/AppLog.h"
#include "core/MainWindow.h"
#include "core/MessagePump.h"
#include "core/StringRoutines.h"
#include "core/SystemState.h"
#include "core/TimeClocks.h"
#include "core/TrackedMemory.h"
#include "host/HostWindow.h"
#include "input/CharInput.h"

namespace {

// Turns the main window's IME messages into state in CharCodeBuffer, and finished text into bytes
// in the character ring. ProcessIMEMessage dispatches: composition changes go to
// HandleComposition, candidate notices to ReadCandidateList or FreeCandidateList, and open-status
// changes to HandleOpenStatus. The readers take a context from the default IME window and release
// it when done. EnableIMEInput is the gate, because messages are dropped while IMEInputEnabled is
// 0.
constexpr LPARAM ImeWindowFlagsCleared = 0x3FFFFFF0;  // no composition, guide or candidate windows
constexpr int64_t OpenStatusPumpMicroseconds = 2000;

int OpenStatusRunning = 0;  // the open-status case is not entered twice

// Reads one of the context's strings into a field of IMEStringBytes: at most
// one byte less, cut on a character boundary, zero-terminated. The length.
int ReadImeString(HIMC context, DWORD index, char (&field)[IMEStringBytes]) {
  std::memset(field, 0, sizeof field);
  // The byte held back keeps room for the terminator, so at most 1,023 bytes are read. A negative
  // result is an error and ends up as an empty string.
  const LONG read = ImmGetCompositionStringA(context, index, field, sizeof field - 1);
  if (read <= 0) {
    field[0] = '\0';
    return 0;
  }
  const size_t kept = CharacterPrefixLength(field, static_cast<size_t>(read), SystemState.TwoByteMode);
  std::memset(field + kept, 0, sizeof field - kept);
  return static_cast<int>(kept);
}

void FreeCandidateList() {
  FreeTrackedMemory(CharCodeBuffer.IMECandidateList);
  CharCodeBuffer.IMECandidateList = nullptr;
}

// %x takes an unsigned int, so a 64-bit handle is cut to its low 32 bits for the log.
unsigned LogValue(const void* handle) {
  return static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle));
}

void HandleComposition(HWND window, LPARAM parts) {
  const HWND imeWindow = ImmGetDefaultIMEWnd(window);
  const HIMC context = ImmGetContext(imeWindow);
  if (parts & GCS_COMPSTR) ReadImeString(context, GCS_COMPSTR, CharCodeBuffer.IMECompositionString);
  if (parts & GCS_RESULTSTR) {
    char result[IMEStringBytes];
    const int length = ReadImeString(context, GCS_RESULTSTR, result);
    for (int i = 0; i < length; ++i) PushCharCode(static_cast<unsigned char>(result[i]));
    // Committing text changes what is still being composed, so the string is read again even if
    // the message did not flag it.
    ReadImeString(context, GCS_COMPSTR, CharCodeBuffer.IMECompositionString);
  }
  if (parts & GCS_CURSORPOS) {
    const LONG cursor = ImmGetCompositionStringA(context, GCS_CURSORPOS, nullptr, 0);
    // The IME reports the cursor in bytes while the field counts characters, so the composition
    // string has to be updated first. A cursor at byte 4, after two double-byte characters,
    // becomes 2; a negative error code counts as 0.
    CharCodeBuffer.IMECompositionCursor =
        CountCharsInBytes(CharCodeBuffer.IMECompositionString, cursor > 0 ? cursor : 0);
  }
  if (parts & GCS_COMPCLAUSE) {
    std::memset(CharCodeBuffer.IMEClauseData, 0, sizeof CharCodeBuffer.IMEClauseData);
    const LONG read = ImmGetCompositionStringA(context, GCS_COMPCLAUSE, CharCodeBuffer.IMEClauseData,
                                               sizeof CharCodeBuffer.IMEClauseData);
    // Each clause entry is a 4-byte offset, so 12 bytes read give a count of 3.
    CharCodeBuffer.IMEClauseCount = read > 0 ? static_cast<int>(read / 4) : 0;
  }
  ImmReleaseContext(imeWindow, context);
}

void ReadCandidateList(HWND window) {
  const HWND imeWindow = ImmGetDefaultIMEWnd(window);
  const HIMC context = ImmGetContext(imeWindow);
  // A null buffer asks only for the size needed. When that is 0, the list held before stays in
  // place.
  const DWORD size = ImmGetCandidateListA(context, 0, nullptr, 0);
  if (size == 0) {
    ImmReleaseContext(imeWindow, context);
    char line[128];
    FormatString(line, sizeof line, "漢字変換候補のデータサイズが０でした  DefHWND:%x IMC:%x\n",
                 LogValue(imeWindow), LogValue(context));
    WriteAppLog(line);
    return;
  }
  FreeCandidateList();
  CharCodeBuffer.IMECandidateList =
      static_cast<CANDIDATELIST*>(AllocTrackedMemory(size, __FILE__, __LINE__));
  if (!CharCodeBuffer.IMECandidateList) {
    TerminateWithLogFormat(
        "漢字変換候補を保存するメモリの確保に失敗しました( 確保しようとしたサイズ %d バイト )",
        static_cast<int>(size));
  }
  const DWORD read = ImmGetCandidateListA(context, 0, CharCodeBuffer.IMECandidateList, size);
  ImmReleaseContext(imeWindow, context);
  // The old list is already gone and the new block was not filled, so the state falls back to no
  // list.
  if (read == 0) {
    FreeCandidateList();
    char line[128];
    FormatString(line, sizeof line, "漢字変換候補の取得に失敗しました  BufSize:%d\n",
                 static_cast<int>(size));
    WriteAppLog(line);
  }
}

void HandleOpenStatus(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The pump below can dispatch another open-status notice into this function. The nested call
  // returns at once, and the outer one reads the status only after pumping, so it still picks up
  // the later change.
  if (OpenStatusRunning) return;
  OpenStatusRunning = 1;
  DefWindowProcA(window, message, wParam, lParam);
  const int64_t start = GetMicrosecondCount(0);
  while (GetMicrosecondCount(0) - start < OpenStatusPumpMicroseconds) {
    if (ProcessMessageUnlocked() != 0) break;
  }
  OpenStatusRunning = 0;
  const HWND imeWindow = ImmGetDefaultIMEWnd(window);
  const HIMC context = ImmGetContext(imeWindow);
  CharCodeBuffer.IMEOpenStatus = ImmGetOpenStatus(context);
  ImmReleaseContext(imeWindow, context);
}

}  // namespace

LRESULT ProcessIMEMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (CharCodeBuffer.IMEInputEnabled == 0) return 0;
  CharCodeBuffer.IMEMessageSeen = 1;
  RestartCursorBlink();
  switch (message) {
    case WM_IME_STARTCOMPOSITION:
      CharCodeBuffer.IMECompositionCursor = 0;
      CharCodeBuffer.IMEComposing = 1;
      return 0;
    case WM_IME_ENDCOMPOSITION:
      std::memset(CharCodeBuffer.IMECompositionString, 0, sizeof CharCodeBuffer.IMECompositionString);
      CharCodeBuffer.IMEComposing = 0;
      return 0;
    case WM_IME_COMPOSITION:
      HandleComposition(window, lParam);
      return 0;
    case WM_IME_SETCONTEXT:
      return DefWindowProcA(window, message, wParam, lParam & ImeWindowFlagsCleared);
    case WM_IME_NOTIFY:
      switch (wParam) {
        case IMN_CHANGECANDIDATE:
        case IMN_OPENCANDIDATE:
        case IMN_SETCANDIDATEPOS:
          ReadCandidateList(window);
          return 0;
        case IMN_CLOSECANDIDATE:
          FreeCandidateList();
          return 0;
        case IMN_SETOPENSTATUS:
          HandleOpenStatus(window, message, wParam, lParam);
          return 0;
        default:
          return DefWindowProcA(window, message, wParam, lParam);
      }
    default:
      return 0;
  }
}

int EnableIMEInput(int flag) {
  if (flag == CharCodeBuffer.IMEInputEnabled) return 0;
  WINNLSEnableIME(GetLibraryWindowHandle(), flag ? TRUE : FALSE);
  CharCodeBuffer.IMEInputEnabled = flag;
  // With the flag at 0, ProcessIMEMessage ignores the end and close messages that would otherwise
  // clear this state, so it is cleared here.
  if (flag == 0) {
    FreeCandidateList();
    std::memset(CharCodeBuffer.IMECompositionString, 0, sizeof CharCodeBuffer.IMECompositionString);
    CharCodeBuffer.IMEComposing = 0;
  }
  return 0;
}

int OpenCloseIME(int flag) {
  const HWND imeWindow = ImmGetDefaultIMEWnd(GetLibraryWindowHandle());
  const HIMC context = ImmGetContext(imeWindow);
  if (!context) return 0;
  // Only 1 opens; other values close. IMEOpenStatus is not touched here and changes when the
  // IMN_SETOPENSTATUS notice is handled.
  ImmSetOpenStatus(context, flag == 1 ? TRUE : FALSE);
  ImmReleaseContext(imeWindow, context);
  return 0;
}

// A character that starts before the limit counts whole, so a limit of 1 on a double-byte
// character gives 1.
int CountCharsInBytes(const char* text, int bytes) {
  int count = 0;
  for (int at = 0; at < bytes && text[at] != '\0'; ++count) {
    at += IsLeadByte(reinterpret_cast<const unsigned char*>(text + at), SystemState.TwoByteMode) ? 2 : 1;
  }
  return count;
}

int CountEqualLeadingChars(const char* a, const char* b) {
  int count = 0;
  for (size_t at = 0; a[at] != '\0' && b[at] != '\0'; ++count) {
    // A lead byte just before the terminator stands alone.
    const bool pair =
        IsLeadByte(reinterpret_cast<const unsigned char*>(a + at), SystemState.TwoByteMode) &&
        a[at + 1] != '\0';
    // If b ends inside a pair, its terminator differs from a's second byte, so the loop stops
    // before stepping past the end of b.
    if (a[at] != b[at] || (pair && a[at + 1] != b[at + 1])) break;
    at += pair ? 2 : 1;
  }
  return count;
}

// Begins a new blink period with the cursor shown; ProcessIMEMessage does this for every message
// it accepts.
int RestartCursorBlink() {
  CharCodeBuffer.CursorBlinkTime = GetMillisecondCountUnlocked(0);
  CharCodeBuffer.CursorVisible = 1;
  return 0;
}
