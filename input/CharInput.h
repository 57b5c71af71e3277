// Typed text: the ring of input bytes the window procedure and the IME
// messages fill, the IME's composition state, and the key inputs (handles
// of kind 10) whose strings the line editor edits from the ring on every
// pump pass. Text is Shift-JIS, stepped over with IsLeadByte under the
// core's two-byte mode.
#pragma once

#include <cstdint>

#include "ZkHandle.h"
#include "host/HostImm.h"
#include "host/WinTypes.h"

constexpr int CharRingBytes = 1025;  // holds 1,024
constexpr int IMEStringBytes = 1024;
constexpr int KeyInputColorCount = 7;

struct KeyInputRecord {
  int Used;
  int CheckID;
  int Done;
  int Cancelled;
  int Length;     // bytes, without the terminating zero
  int MaxLength;  // the most bytes the string may hold
  int Cursor;     // byte offset, on a character boundary
  char* String;   // tracked, at least MaxLength + 1 bytes
  int CancelAllowed;
  int SingleByteOnly;
  int DigitsOnly;  // '0'-'9', and '-' at the start
};

struct CharCodeBufferRecord {
  char CharRing[CharRingBytes];
  int CharRingReadPos;
  int CharRingWritePos;  // equal to the read position when empty
  int IMEComposing;
  int IMECompositionCursor;  // in characters
  char IMECompositionString[IMEStringBytes];
  CANDIDATELIST* IMECandidateList;  // a tracked copy of candidate list 0, or null
  int IMEInputEnabled;
  int IMEOpenStatus;
  uint8_t IMEClauseData[IMEStringBytes];
  int IMEClauseCount;
  int IMEMessageSeen;
  uint32_t KeyInputColors[KeyInputColorCount];
  int CursorBlinkTime;
  int CursorBlinkInterval;
  int CursorVisible;
  int ActiveKeyInput;  // a key-input handle, -1 for none
  KeyInputRecord KeyInputs[KeyInputSlotCount];
};

extern CharCodeBufferRecord CharCodeBuffer;

// ---- The ring ----
int InitCharCodeBuffer();  // 0
int PushCharCode(int code);  // the low byte; 0, or -1 when the ring is full
bool CharRingFull();
// The next character's bytes (1 or 2) into `out`, 0 when none is complete;
// with `take` 0 it stays in the ring.
int TakeCharCode(char out[2], int take);
// The code the ring gets for a key that types no character (Delete and the
// arrows), else 0.
int KeyControlCodeFor(int virtualKey);
int IsKeyControlCode(int code);  // 1 for a code of those keys

// ---- The IME ----
LRESULT ProcessIMEMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int EnableIMEInput(int flag);  // 0
int OpenCloseIME(int flag);    // 0; 1 opens the main window's input method
int CountCharsInBytes(const char* text, int bytes);
int CountEqualLeadingChars(const char* a, const char* b);
int RestartCursorBlink();  // 0

// ---- Key inputs ----
int ProcessActiveKeyInput();  // 0, or -1 when ActiveKeyInput is not a valid handle
int DeleteKeyInputHandle(int handle);  // 0, or -1 for a bad handle
int DeleteAllKeyInput();               // 0
