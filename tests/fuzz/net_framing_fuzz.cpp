// libFuzzer target: a length-prefixed stream from a peer. The first byte
// gives the number of chunk bytes that follow (each a piece size, its top
// bit a pause after the piece) and whether the peer then closes, resets or
// stays; the rest is the stream, played by a scripted peer in those pieces.
// The receive path runs as events and reads take; the bytes read must be the
// message bodies that a plain parser finds, nothing may pass the message
// limit, and a refused length must fail only through the connection's
// error.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "net/NetWorkState.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

constexpr int PumpSlack = 8;

uint32_t Read32(const uint8_t* bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The body bytes of the stream, up to the first length over the limit.
std::string ReferenceBodies(const std::string& stream, bool* refused) {
  std::string bodies;
  size_t at = 0;
  *refused = false;
  while (stream.size() - at >= 4) {
    const uint32_t length = Read32(reinterpret_cast<const uint8_t*>(stream.data() + at));
    at += 4;
    if (length > NetWorkMessageLimit) {
      *refused = true;
      break;
    }
    const size_t there = std::min<size_t>(length, stream.size() - at);
    bodies.append(stream, at, there);
    at += there;
  }
  return bodies;
}

// Takes everything that waits; false once the handle fails.
bool TakeWaiting(int handle, std::string* taken) {
  const int waiting = GetNetWorkDataLength(handle);
  if (waiting < 0) return false;
  if (waiting == 0) return true;
  std::string bytes(static_cast<size_t>(waiting), '\0');
  if (NetWorkRecv(handle, bytes.data(), waiting) != 0) {
    // Only a length refused by the receive that runs first may stop it.
    if (GetNetWorkRecord(handle)->Error != 1) FuzzFail("a waiting byte could not be read");
    return false;
  }
  taken->append(bytes);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  HostSetScriptedSockets(1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t chunkCount = data[0] & 0x0F;
  const int ending = (data[0] >> 4) % 3;  // 0 stays, 1 closes, 2 resets
  if (size < 1 + chunkCount) return 0;
  const std::string stream(reinterpret_cast<const char*>(data + 1 + chunkCount),
                           size - 1 - chunkCount);

  SocketScript script = StreamInPieces(stream, data + 1, chunkCount);
  if (ending == 1) script.Incoming.push_back({SocketScriptStep::Close, ""});
  if (ending == 2) script.Incoming.push_back({SocketScriptStep::Reset, ""});
  HostQueueSocketScript(script);
  const IPv4Address loopback{{127, 0, 0, 1}};
  const int handle = OpenNetWorkConnection(&loopback, 1);
  if (handle < 0) FuzzFail("the scripted connect failed");

  std::string taken;
  bool usable = true;
  const size_t passes = script.Incoming.size() + PumpSlack;
  for (size_t pass = 0; pass < passes && usable; pass++) {
    ProcessNetWorkMessage(0);
    if (pass % 3 == 0) usable = TakeWaiting(handle, &taken);
  }
  if (usable) usable = TakeWaiting(handle, &taken);

  NetWorkRecord* record = GetNetWorkRecord(handle);
  if (record == nullptr) FuzzFail("the record went away");
  if (record->RecvRing.Capacity > NetWorkMessageLimit + 1000 + stream.size()) {
    FuzzFail("the receive ring passed the limit");
  }
  bool refused = false;
  const std::string bodies = ReferenceBodies(stream, &refused);
  if (ending == 2) {
    // A reset drops what had not been read yet: a prefix arrived.
    if (bodies.compare(0, taken.size(), taken) != 0) FuzzFail("the bytes read are not the bodies");
  } else if (refused) {
    if (record->Error != 1 || usable) FuzzFail("a refused length did not fail the connection");
    if (bodies.compare(0, taken.size(), taken) != 0) FuzzFail("the bytes read are not the bodies");
  } else {
    if (!usable || record->Error) FuzzFail("the connection failed");
    if (taken != bodies) FuzzFail("the bytes read are not the bodies");
  }
  // The close's wait for an incomplete body is not what is fuzzed here.
  record->RecvPending = 0;
  CloseNetWorkConnection(handle);
  return 0;
}
