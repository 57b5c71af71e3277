/*
 * Keeps a log of call names, a table of forced results and the last drawn text in fixed arrays,
 * with one mutex held for each access. Wrappers add names and ask for results; tests switch
 * recording, search the log and clear all three stores together, which leaves the switch as it
 * was.
 */
#include "support/CallRecorder.h"

#include <cstring>
#include <mutex>

namespace {

constexpr int CallLimit = 4096;
constexpr int ForcedResultLimit = 32;
constexpr size_t TextBytes = 4096;

struct ForcedResult {
  const char* Name;
  int Result;
};

// The message thread's pump calls in while the tests read on theirs.
std::mutex RecorderMutex;
int Recording = 0;
const char* Calls[CallLimit];
int CallCount = 0;
ForcedResult Forced[ForcedResultLimit];
int ForcedCount = 0;
char LastText[TextBytes];
char LastTextCopy[TextBytes];

}  // namespace

void NoteCall(const char* name) {
  std::lock_guard<std::mutex> hold(RecorderMutex);
  // Only the pointer is kept. Calls past the 4,096th are dropped, so a search for one gives -1.
  if (Recording && CallCount < CallLimit) Calls[CallCount++] = name;
}

int ResultFor(const char* name, int result) {
  std::lock_guard<std::mutex> hold(RecorderMutex);
  for (int i = 0; i < ForcedCount; i++) {
    if (std::strcmp(Forced[i].Name, name) == 0) return Forced[i].Result;
  }
  return result;
}

void SetCallRecording(int on) {
  std::lock_guard<std::mutex> hold(RecorderMutex);
  Recording = on ? 1 : 0;
}

void ClearRecordedCalls() {
  std::lock_guard<std::mutex> hold(RecorderMutex);
  CallCount = 0;
  ForcedCount = 0;
  LastText[0] = '\0';
}

int GetRecordedCallCount() {
  std::lock_guard<std::mutex> hold(RecorderMutex);
  return CallCount;
}

int FindRecordedCall(const char* name, int from) {
  std::lock_guard<std::mutex> hold(RecorderMutex);
  for (int i = from < 0 ? 0 : from; i < CallCount; i++) {
    if (std::strcmp(Calls[i], name) == 0) return i;
  }
  return -1;
}

void ForceCallResult(const char* name, int result) {
  std::lock_guard<std::mutex> hold(RecorderMutex);
  // Forcing a name again replaces its entry; a 33rd different name is dropped and keeps its real
  // result.
  for (int i = 0; i < ForcedCount; i++) {
    if (std::strcmp(Forced[i].Name, name) == 0) {
      Forced[i].Result = result;
      return;
    }
  }
  if (ForcedCount < ForcedResultLimit) Forced[ForcedCount++] = {name, result};
}

void RecordDrawnText(const char* text) {
  std::lock_guard<std::mutex> hold(RecorderMutex);
  if (text == nullptr) text = "";
  // strncpy writes no terminator when the text fills the 4,095 bytes, hence the next line.
  std::strncpy(LastText, text, TextBytes - 1);
  LastText[TextBytes - 1] = '\0';
}

const char* GetLastDrawnText() {
  std::lock_guard<std::mutex> hold(RecorderMutex);
  std::memcpy(LastTextCopy, LastText, TextBytes);
  return LastTextCopy;
}
