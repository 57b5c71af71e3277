/*
 * Records the names of calls in order and lets chosen names answer with a forced result. SeamCall
 * does both, and the other functions set up, search or clear what it uses. One mutex guards the
 * shared tables and texts, so no function here may call another while holding it.
 */
#include "core/SeamCalls.h"

#include <cstring>
#include <mutex>

namespace {

constexpr int SeamCallLimit = 4096;
constexpr int ForcedResultLimit = 32;
constexpr size_t SeamTextBytes = 4096;

struct ForcedResult {
  const char* Name;
  int Result;
};

// The pump's hooks call in from the message thread, tests read from theirs.
std::mutex SeamMutex;
int Recording = 0;
const char* Calls[SeamCallLimit];
int CallCount = 0;
ForcedResult Forced[ForcedResultLimit];
int ForcedCount = 0;
char LastText[SeamTextBytes];
char LastTextCopy[SeamTextBytes];

}  // namespace

int SeamCall(const char* name, int result) {
  std::lock_guard<std::mutex> hold(SeamMutex);
  // Once the table is full further calls go unrecorded, but forced results still apply, as they do
  // with recording off.
  if (Recording && CallCount < SeamCallLimit) Calls[CallCount++] = name;
  for (int i = 0; i < ForcedCount; i++) {
    if (std::strcmp(Forced[i].Name, name) == 0) return Forced[i].Result;
  }
  return result;
}

void SetSeamRecording(int on) {
  std::lock_guard<std::mutex> hold(SeamMutex);
  Recording = on ? 1 : 0;
}

void ClearSeamCalls() {
  std::lock_guard<std::mutex> hold(SeamMutex);
  CallCount = 0;
  ForcedCount = 0;
  LastText[0] = '\0';
}

int GetSeamCallCount() {
  std::lock_guard<std::mutex> hold(SeamMutex);
  return CallCount;
}

int FindSeamCall(const char* name, int from) {
  std::lock_guard<std::mutex> hold(SeamMutex);
  // Passing the last index plus 1 finds the next call of the same name.
  for (int i = from < 0 ? 0 : from; i < CallCount; i++) {
    if (std::strcmp(Calls[i], name) == 0) return i;
  }
  return -1;
}

void ForceSeamResult(const char* name, int result) {
  std::lock_guard<std::mutex> hold(SeamMutex);
  // An existing entry is replaced, so a name has one result. The pointer is stored, not the text,
  // so the name must outlive the entry.
  for (int i = 0; i < ForcedCount; i++) {
    if (std::strcmp(Forced[i].Name, name) == 0) {
      Forced[i].Result = result;
      return;
    }
  }
  if (ForcedCount < ForcedResultLimit) Forced[ForcedCount++] = {name, result};
}

void RecordSeamText(const char* text) {
  std::lock_guard<std::mutex> hold(SeamMutex);
  if (text == nullptr) text = "";
  std::strncpy(LastText, text, SeamTextBytes - 1);
  LastText[SeamTextBytes - 1] = '\0';
}

const char* GetLastSeamText() {
  std::lock_guard<std::mutex> hold(SeamMutex);
  // The separate buffer keeps a later RecordSeamText from changing text already handed out.
  std::memcpy(LastTextCopy, LastText, SeamTextBytes);
  return LastTextCopy;
}
