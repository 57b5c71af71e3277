// IMM32 of the stand-in: the context over the window layer's IME record,
// the IME messages made of SDL's text editing, and the candidate list built
// from the tests' strings.
#include "host/HostImm.h"

#include <algorithm>
#include <cstring>

#include "host/HostImmFake.h"
#include "host/HostWindowInternal.h"

namespace hostwin {

namespace {

// A window's default IME window: a handle beside the window's own, which
// names no window.
constexpr uintptr_t ImeWindowOffset = 8;

// The record is part of the shared window state, so State().Mutex must be held wherever it is
// touched.
ImeRecord& Ime() { return State().Input.Ime; }

// The handle is the address of the one IME record: windows share it, and IsContext can check a
// handle by plain comparison.
HIMC ContextHandle() { return reinterpret_cast<HIMC>(&Ime()); }

bool IsContext(HIMC context) { return context && context == ContextHandle(); }

void PostImeLocked(const WindowRecord& w, UINT message, WPARAM wParam, LPARAM lParam) {
  PostLocked(w.Thread, {w.Handle, message, wParam, lParam, MessageTime(), {0, 0}});
}

// The composition's strings travel with its message.
void PostCompositionLocked(const WindowRecord& w, ImeStrings strings, LPARAM parts) {
  // The stamp lets NoteImeTakenLocked pair the entry with its message. One entry goes in per
  // message posted, in the same order.
  strings.Window = w.Handle;
  Ime().Queued.push_back(std::move(strings));
  PostImeLocked(w, WM_IME_COMPOSITION, 0, parts);
}

// The candidate list's layout, built from the strings.
std::vector<BYTE> CandidateListBytes() {
  const ImeRecord& ime = Ime();
  // An empty result gives the size 0 that stands for no list, and the early return keeps count - 1
  // below from wrapping.
  if (ime.Candidates.empty()) return {};
  const DWORD count = static_cast<DWORD>(ime.Candidates.size());
  // Six DWORDs come before dwOffset, so two candidates give a header of 24 + 2 * 4 = 32 bytes.
  // With the strings "ab" and "c" the list takes 32 + 3 + 2 = 37 bytes and the offsets are 32 and
  // 35.
  const size_t header = offsetof(CANDIDATELIST, dwOffset) + count * sizeof(DWORD);
  size_t size = header;
  for (const std::string& text : ime.Candidates) size += text.size() + 1;
  // The zero fill supplies the terminators: the loop below copies the characters alone and steps
  // one byte past them.
  std::vector<BYTE> bytes(size, 0);
  CANDIDATELIST head = {};
  head.dwSize = static_cast<DWORD>(size);
  head.dwStyle = IME_CAND_READ;
  head.dwCount = count;
  head.dwSelection = std::min(ime.CandidateSelection, count - 1);
  head.dwPageStart = 0;
  head.dwPageSize = std::min<DWORD>(count, 9);
  std::memcpy(bytes.data(), &head, offsetof(CANDIDATELIST, dwOffset));
  size_t at = header;
  for (DWORD i = 0; i < count; ++i) {
    const DWORD offset = static_cast<DWORD>(at);
    std::memcpy(bytes.data() + offsetof(CANDIDATELIST, dwOffset) + i * sizeof(DWORD), &offset,
                sizeof offset);
    std::memcpy(bytes.data() + at, ime.Candidates[i].data(), ime.Candidates[i].size());
    at += ime.Candidates[i].size() + 1;
  }
  return bytes;
}

}  // namespace

// Turns one state of the composition into messages, with Composing telling a start from an update.
// Empty text ends a running composition and posts nothing when none is running. The caller holds
// the mutex.
void ComposeLocked(WindowRecord& w, const std::string& composition, int cursorBytes) {
  ImeRecord& ime = Ime();
  if (composition.empty()) {
    if (!ime.Composing) return;
    ime.Composing = false;
    // Blank strings go out before the end message, so a reader sees the composition text cleared.
    PostCompositionLocked(w, {}, GCS_COMPSTR);
    PostImeLocked(w, WM_IME_ENDCOMPOSITION, 0, 0);
    return;
  }
  if (!ime.Composing) {
    ime.Composing = true;
    PostImeLocked(w, WM_IME_STARTCOMPOSITION, 0, 0);
  }
  ImeStrings strings;
  strings.Composition = composition;
  strings.CursorBytes = cursorBytes;
  PostCompositionLocked(w, std::move(strings), GCS_COMPSTR | GCS_CURSORPOS);
}

// Returns false, with nothing posted, when no composition is running; the text is then still the
// caller's to deliver.
bool CommitCompositionLocked(WindowRecord& w, const std::string& text) {
  ImeRecord& ime = Ime();
  if (!ime.Composing) return false;
  ime.Composing = false;
  ImeStrings strings;
  strings.Result = text;
  // GCS_COMPSTR goes along with an empty Composition, so the reader drops the composed text in the
  // same step as it takes the result.
  PostCompositionLocked(w, std::move(strings), GCS_RESULTSTR | GCS_COMPSTR);
  PostImeLocked(w, WM_IME_ENDCOMPOSITION, 0, 0);
  return true;
}

// Makes Current the strings of the composition message being taken. With entries for windows A and
// B queued, taking B's message discards A's entry and keeps B's. If no entry matches, Current
// stays as it was.
void NoteImeTakenLocked(const MSG& message) {
  if (message.message != WM_IME_COMPOSITION) return;
  ImeRecord& ime = Ime();
  // Entries of windows destroyed meanwhile are passed over.
  while (!ime.Queued.empty()) {
    ImeStrings strings = std::move(ime.Queued.front());
    ime.Queued.pop_front();
    if (strings.Window == message.hwnd) {
      ime.Current = std::move(strings);
      return;
    }
  }
}

}  // namespace hostwin

using namespace hostwin;

HWND ImmGetDefaultIMEWnd(HWND window) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  if (!FindWindowLocked(window)) return nullptr;
  return reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(window) + ImeWindowOffset);
}

HIMC ImmGetContext(HWND window) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  // The handle is tried as a window first, then as a default IME window: 0x1008 leads back to
  // window 0x1000. Ime().Window thus holds the real window, which ImmSetOpenStatus notifies.
  if (!FindWindowLocked(window)) {
    window = reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(window) - ImeWindowOffset);
    if (!FindWindowLocked(window)) return nullptr;
  }
  ++Ime().ContextsHeld;
  Ime().Window = window;
  return ContextHandle();
}

BOOL ImmReleaseContext(HWND, HIMC context) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  if (!IsContext(context) || Ime().ContextsHeld == 0) return FALSE;
  --Ime().ContextsHeld;
  return TRUE;
}

LONG ImmGetCompositionStringA(HIMC context, DWORD index, void* buffer, DWORD bytes) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  if (!IsContext(context)) return IMM_ERROR_GENERAL;
  const ImeStrings& current = Ime().Current;
  const std::string* text = nullptr;
  static const std::string noClauses;
  switch (index) {
    case GCS_COMPSTR:
      text = &current.Composition;
      break;
    case GCS_RESULTSTR:
      text = &current.Result;
      break;
    case GCS_COMPCLAUSE:
      text = &noClauses;  // SDL reports no clauses
      break;
    case GCS_CURSORPOS:
      return current.CursorBytes;
    default:
      return IMM_ERROR_GENERAL;
  }
  // The size excludes a terminator, and the copy below adds none. A 6-byte text read with `bytes`
  // 4 yields its first 4 bytes, even if that splits a double-byte character.
  if (bytes == 0) return static_cast<LONG>(text->size());
  if (!buffer) return IMM_ERROR_GENERAL;
  const size_t copied = std::min<size_t>(text->size(), bytes);
  std::memcpy(buffer, text->data(), copied);
  return static_cast<LONG>(copied);
}

BOOL ImmSetOpenStatus(HIMC context, BOOL open) {
  HWND window = nullptr;
  {
    std::lock_guard<std::mutex> hold(State().Mutex);
    if (!IsContext(context)) return FALSE;
    Ime().OpenStatus = open != FALSE;
    // The window is copied out so that the message is delivered after the lock ends. The mutex is
    // not recursive, so a handler calling back into these functions under it would deadlock.
    window = Ime().Window;
  }
  // The input method tells the window, as the platform's does.
  if (window) DeliverMessage(window, WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0);
  return TRUE;
}

BOOL ImmGetOpenStatus(HIMC context) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  return IsContext(context) && Ime().OpenStatus ? TRUE : FALSE;
}

DWORD ImmGetCandidateListA(HIMC context, DWORD index, CANDIDATELIST* list, DWORD bytes) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  if (!IsContext(context) || index != 0) return 0;
  const std::vector<BYTE> built = CandidateListBytes();
  // The size query comes before the injected failure, so it neither fails nor uses up one of the
  // counted failures.
  if (bytes == 0) return static_cast<DWORD>(built.size());
  ImeRecord& ime = Ime();
  if (ime.CandidateReadFailures > 0) {
    --ime.CandidateReadFailures;
    return 0;
  }
  if (!list || bytes < built.size()) return 0;
  std::memcpy(list, built.data(), built.size());
  return static_cast<DWORD>(built.size());
}

// ---- Tests ----

void HostFailImmCandidateRead(int count) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  // Replaces what is left of an earlier count; a negative count clears it.
  Ime().CandidateReadFailures = std::max(count, 0);
}

int HostImmContextsHeld() {
  std::lock_guard<std::mutex> hold(State().Mutex);
  return Ime().ContextsHeld;
}

LPARAM HostImmUiFlags() {
  std::lock_guard<std::mutex> hold(State().Mutex);
  return Ime().UiFlags;
}
