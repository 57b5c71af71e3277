// The stand-in services of subsystems that are not built yet report their
// calls here. Tests switch recording on to check the order of start-up and
// end, and can make a stand-in return another result (a failing start, say).
#pragma once

// Records the call (while recording is on) and returns the result forced for
// this name, else `result`. `name` must be a string that lives for the run.
int SeamCall(const char* name, int result);

void SetSeamRecording(int on);
void ClearSeamCalls();  // forgets the recorded calls and every forced result
int GetSeamCallCount();
// Index of the first recorded call of `name` at or after `from`, else -1.
int FindSeamCall(const char* name, int from = 0);
void ForceSeamResult(const char* name, int result);

// A stand-in that is handed a text keeps a copy of the last one (cut at
// 4,095 bytes), so tests can see what reached it.
void RecordSeamText(const char* text);
const char* GetLastSeamText();  // a copy that stays valid until the next call
