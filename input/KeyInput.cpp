// The line editor of the active key input, fed from the character ring on
// every pump pass, and the end of key-input handles.
#include <cstring>

#include "core/StringRoutines.h"
#include "core/SystemState.h"
#include "core/TrackedMemory.h"
#include "input/CharInput.h"
#include "input/KeyInputMaker.h"

namespace {

// Edits the text of the active key input with the characters waiting in the ring.
// ProcessActiveKeyInput takes them one at a time and hands each to Edit, which moves the cursor,
// deletes, finishes or passes the character on to Insert. Length and Cursor count bytes, and
// Cursor has to stay on the start of a character, so each step goes through CharSizeAt or
// PreviousCharStart. The records are reached by handle, and deleting the last one turns IME input
// off.
constexpr unsigned char Backspace = 8;
constexpr unsigned char Tab = 9;
constexpr unsigned char Enter = 13;
constexpr unsigned char Escape = 27;
constexpr unsigned char DeleteCode = 0x10;
constexpr unsigned char RightCode = 0x1C;
constexpr unsigned char LeftCode = 0x1D;
constexpr unsigned char UpCode = 0x1E;
constexpr unsigned char DownCode = 0x1F;

// The check ID tells a stale handle from a current one: a slot that was freed and used again
// carries another ID, so the old handle finds nothing.
KeyInputRecord* FindKeyInput(int handle) {
  if (!LibraryHandleIsKind(handle, HandleKindKeyInput)) return nullptr;
  const int slot = LibraryHandleSlot(handle);
  if (slot >= KeyInputSlotCount) return nullptr;
  KeyInputRecord* record = &CharCodeBuffer.KeyInputs[slot];
  if (!record->Used || record->CheckID != LibraryHandleCheckId(handle)) return nullptr;
  return record;
}

bool StartsPair(const char* text, int at) {
  return IsLeadByte(reinterpret_cast<const unsigned char*>(text + at), SystemState.TwoByteMode) != 0;
}

// The size of the character at `at` (a lone lead byte at the end counts 1).
int CharSizeAt(const KeyInputRecord& input, int at) {
  return StartsPair(input.String, at) && at + 1 < input.Length ? 2 : 1;
}

// Where the character before `at` starts, found by walking from the
// string's start: a trail byte may look like a lead byte.
int PreviousCharStart(const KeyInputRecord& input, int at) {
  // For a one-byte character followed by a pair, `at` 3 visits 0 and 1 and returns 1. With `at` 0
  // the loop does not run and the result is 0.
  int start = 0;
  for (int next = 0; next < at; next += CharSizeAt(input, next)) start = next;
  return start;
}

void RemoveBytes(KeyInputRecord& input, int at, int count) {
  // The extra 1 carries the terminator along: with Length 5, taking 2 bytes at 1 moves 3 bytes,
  // two of text and the null. Cursor is left to the caller.
  std::memmove(input.String + at, input.String + at + count,
               static_cast<size_t>(input.Length - at - count + 1));
  input.Length -= count;
}

void Insert(KeyInputRecord& input, const char* character, int size) {
  const unsigned char c = static_cast<unsigned char>(character[0]);
  if (input.DigitsOnly && !(size == 1 && ((c >= '0' && c <= '9') || (c == '-' && input.Cursor == 0)))) {
    return;
  }
  if (input.SingleByteOnly && size == 2) return;
  if (size > input.MaxLength) return;  // could not fit even alone: nothing goes
  // Makes room by dropping whole characters from the end, taking the cursor along if it stood
  // there. With MaxLength 4, "abcd" and the cursor at 4, a two-byte character drops d and c and
  // lands at 2. The size check above guarantees an end, since an emptied string then has room.
  while (input.Length + size > input.MaxLength) {
    const int last = PreviousCharStart(input, input.Length);
    const bool cursorAtEnd = input.Cursor == input.Length;
    input.String[last] = '\0';
    const int removed = input.Length - last;
    input.Length = last;
    if (cursorAtEnd) input.Cursor -= removed;
  }
  std::memmove(input.String + input.Cursor + size, input.String + input.Cursor,
               static_cast<size_t>(input.Length - input.Cursor + 1));
  std::memcpy(input.String + input.Cursor, character, static_cast<size_t>(size));
  input.Cursor += size;
  input.Length += size;
}

void Edit(KeyInputRecord& input, const char* character, int size) {
  switch (static_cast<unsigned char>(character[0])) {
    case Backspace:
      if (input.Cursor > 0) {
        // The start has to be found before any byte moves, because the walk reads the text as it
        // stands.
        const int start = PreviousCharStart(input, input.Cursor);
        const int removed = input.Cursor - start;
        input.Cursor = start;
        RemoveBytes(input, start, removed);
      }
      break;
    case DeleteCode:
      if (input.Cursor < input.Length) RemoveBytes(input, input.Cursor, CharSizeAt(input, input.Cursor));
      break;
    case RightCode:
      if (input.Cursor < input.Length) input.Cursor += CharSizeAt(input, input.Cursor);
      break;
    case LeftCode:
      if (input.Cursor > 0) input.Cursor = PreviousCharStart(input, input.Cursor);
      break;
    case Enter:
      input.Done = 1;
      break;
    case Escape:
      // Where cancelling is not allowed, Escape is used up without effect.
      if (input.CancelAllowed) {
        input.Cancelled = 1;
        input.Done = 1;
      }
      break;
    case Tab:
    case UpCode:
    case DownCode:
      break;
    default:
      Insert(input, character, size);
      break;
  }
}

}  // namespace

int ProcessActiveKeyInput() {
  if (CharCodeBuffer.ActiveKeyInput == -1) return 0;
  KeyInputRecord* input = FindKeyInput(CharCodeBuffer.ActiveKeyInput);
  if (!input) return -1;
  // Enter or an accepted Escape sets Done and ends the loop at once, so characters typed after it
  // stay in the ring.
  while (!input->Done) {
    char character[2];
    const int size = TakeCharCode(character, 1);
    if (size == 0) break;
    RestartCursorBlink();
    Edit(*input, character, size);
  }
  return 0;
}

int DeleteKeyInputHandle(int handle) {
  KeyInputRecord* input = FindKeyInput(handle);
  if (!input) return -1;
  if (input->String) FreeTrackedMemory(input->String);
  std::memset(input, 0, sizeof *input);
  if (CharCodeBuffer.ActiveKeyInput == handle) CharCodeBuffer.ActiveKeyInput = -1;
  // IME input stays on as long as another key input is in use.
  for (const KeyInputRecord& other : CharCodeBuffer.KeyInputs) {
    if (other.Used) return 0;
  }
  EnableIMEInput(0);
  return 0;
}

int DeleteAllKeyInput() {
  for (int slot = 0; slot < KeyInputSlotCount; ++slot) {
    const KeyInputRecord& input = CharCodeBuffer.KeyInputs[slot];
    if (input.Used == 1) {
      // The handle is built again from the slot and its check ID, so that the deletion passes the
      // test in FindKeyInput.
      DeleteKeyInputHandle(MakeLibraryHandle(HandleKindKeyInput, slot, input.CheckID));
    }
  }
  CharCodeBuffer.ActiveKeyInput = -1;
  return 0;
}

int MakeKeyInputForTest(const char* text, int cursor, const KeyInputLimits& limits) {
  static int nextCheckId = 0;
  if (limits.MaxLength < 0) return -1;
  for (int slot = 0; slot < KeyInputSlotCount; ++slot) {
    KeyInputRecord& input = CharCodeBuffer.KeyInputs[slot];
    if (input.Used) continue;
    std::memset(&input, 0, sizeof input);
    // One byte more than MaxLength holds the terminator, and the zeroed memory supplies it after
    // the copy below. DeleteKeyInputHandle frees the buffer.
    input.String = static_cast<char*>(
        AllocTrackedMemoryZeroed(static_cast<size_t>(limits.MaxLength) + 1, __FILE__, __LINE__));
    if (!input.String) return -1;
    input.Used = 1;
    input.CheckID = TakeNextCheckId(nextCheckId);
    input.MaxLength = limits.MaxLength;
    input.CancelAllowed = limits.CancelAllowed;
    input.SingleByteOnly = limits.SingleByteOnly;
    input.DigitsOnly = limits.DigitsOnly;
    const char* start = text ? text : "";
    // The text is cut to MaxLength at a character boundary, so a pair is not split.
    const size_t length =
        CharacterPrefixLength(start, static_cast<size_t>(limits.MaxLength), SystemState.TwoByteMode);
    std::memcpy(input.String, start, length);
    input.Length = static_cast<int>(length);
    input.Cursor = cursor < 0 ? 0 : (cursor > input.Length ? input.Length : cursor);
    const int handle = MakeLibraryHandle(HandleKindKeyInput, slot, input.CheckID);
    CharCodeBuffer.ActiveKeyInput = handle;
    return handle;
  }
  return -1;
}
