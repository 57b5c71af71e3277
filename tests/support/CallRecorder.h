// A record of the calls the tests watch between the library's layers, kept
// in the test build only: the test link routes each watched function
// (listed in CallRecorderWraps.cpp) through a wrapper that notes its name and
// then runs the library's own function. Calls inside one source file go
// straight to the function and are not seen. Tests switch recording on to
// check an order, and can make a watched function return another result
// after it ran (a failing start, say).
#pragma once

// Notes a call of `name` while recording is on. `name` must be a string
// that lives for the run.
void NoteCall(const char* name);
// The result forced for `name`, else `result`.
int ResultFor(const char* name, int result);

void SetCallRecording(int on);
void ClearRecordedCalls();  // forgets the recorded calls, every forced result and the text
int GetRecordedCallCount();
// Index of the first recorded call of `name` at or after `from`, else -1.
int FindRecordedCall(const char* name, int from = 0);
void ForceCallResult(const char* name, int result);

// The text of the last DrawStringAtUnlocked call (cut at 4,095 bytes).
void RecordDrawnText(const char* text);
const char* GetLastDrawnText();  // a copy that stays valid until the next call
