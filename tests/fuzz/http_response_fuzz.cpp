// libFuzzer target: an HTTP response from a peer. The first byte chooses the
// method (bits 0-1), a file or memory destination (bit 2) and the number of
// chunk bytes that follow (bits 4-7; each a piece size, its top bit a pause
// after the piece); the rest is the response, played in those pieces by a
// scripted peer that then closes. The download must end within a pass per
// byte and step, a memory body must stay within its limit and the length
// it was given, and nothing may be left allocated.
#include <algorithm>
#include <cstdint>
#include <string>

#include "core/SystemState.h"
#include "core/TrackedMemory.h"
#include "host/HostKernel.h"
#include "net/HTTPDownload.h"
#include "support/HTTPStarter.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

constexpr size_t PassSlack = 16;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  HostSetScriptedSockets(1);
  InitHTTPDownload();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int method = (data[0] & 3) == 3 ? HTTPMethodGet : data[0] & 3;
  const bool memory = (data[0] & 4) != 0;
  const size_t chunkCount = data[0] >> 4;
  if (size < 1 + chunkCount) return 0;
  const std::string response(reinterpret_cast<const char*>(data + 1 + chunkCount),
                             size - 1 - chunkCount);

  SocketScript script = StreamInPieces(response, data + 1, chunkCount);
  script.Incoming.push_back({SocketScriptStep::Close, ""});
  HostQueueSocketScript(script);

  const int liveBlocks = SystemState.TrackedMemory.LiveBlocks;
  const IPv4Address loopback{{127, 0, 0, 1}};
  SetNetWorkFraming(0);
  SetNetWorkAutoClose(0);
  const int handle = OpenNewNetWorkConnection(&loopback, 80);
  SetNetWorkFraming(1);
  SetNetWorkAutoClose(1);
  if (handle < 0) FuzzFail("the scripted connect failed");
  void* body = nullptr;
  HTTPDestination destination;
  if (memory) {
    destination.Body = &body;
  } else {
    destination.OutputFile =
        CreateFileA("C:\\dev\\null", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (destination.OutputFile == INVALID_HANDLE_VALUE) FuzzFail("no null device");
  }
  const int slot = StartHTTPDownloadOn(handle, method, "fuzz.example", "/", 80, destination,
                                       method == HTTPMethodPost ? "posted" : "");
  if (slot < 0) FuzzFail("no slot");

  const size_t passes = response.size() + script.Incoming.size() + PassSlack;
  const HTTPDownloadRecord* record = GetHTTPDownloadRecord(slot);
  for (size_t pass = 0; pass < passes && record->Result == HTTPRunning; pass++) {
    StepHTTPDownload(slot);
  }
  if (record->Result == HTTPRunning) FuzzFail("the download did not end");
  if (record->NetHandle != -1 || record->OutputFile != nullptr || record->PostData != nullptr) {
    FuzzFail("the download kept what it should have released");
  }
  if (memory && record->Result == HTTPFinished && method != HTTPMethodHead) {
    if (body == nullptr || record->ContentLength < 0 ||
        record->ContentLength > HTTPMemoryBodyLimit || record->Received != record->ContentLength) {
      FuzzFail("a finished memory body does not match its length");
    }
  }
  if (record->Result == HTTPFailed && body != nullptr) FuzzFail("a failed download kept its body");
  FreeTrackedMemory(body);
  FreeHTTPDownloadSlot(slot);
  if (SystemState.TrackedMemory.LiveBlocks != liveBlocks) FuzzFail("a block was left allocated");
  return 0;
}
