/*
 * Sets up the listening end of the network tests on loopback and drives the message processing
 * they wait on. The listening socket is put in a record of NetWorkState and reports to the hidden
 * window, so connections are noticed only while messages are pumped. A test starts listening,
 * connects to the reported port, pumps, and then takes the accepted handles.
 */
#include "support/NetStarter.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "net/NetWorkState.h"

int StartNetWorkListening(int port) {
  if (InitNetWork(nullptr) != 0 || NetWorkState.HiddenWindow == nullptr) return -1;
  NetWorkRecord& record = NetWorkState.Records[NetWorkListenIndex];
  if (record.Used) return -1;
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return -1;
  SOCKADDR_IN address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<USHORT>(port));
  address.sin_addr.S_un.S_addr = inet_addr("127.0.0.1");
  int length = sizeof address;
  if (bind(s, reinterpret_cast<SOCKADDR*>(&address), sizeof address) != 0 ||
      listen(s, SOMAXCONN) != 0 ||
      getsockname(s, reinterpret_cast<SOCKADDR*>(&address), &length) != 0 ||
      WSAAsyncSelect(s, NetWorkState.HiddenWindow, SocketEventMessage, FD_ACCEPT) != 0) {
    closesocket(s);
    return -1;
  }
  // Listening counts as connected, and never closes itself.
  std::memset(&record, 0, sizeof record);
  // The record is filled after every socket call has succeeded, so a failure above leaves it
  // unused.
  record.Used = 1;
  record.Connected = 1;
  record.Socket = s;
  record.PeerAddress = Loopback();
  // Kept in network byte order; ListeningPort converts it back.
  record.PeerPort = address.sin_port;
  return RegisterNetWorkRecord(NetWorkListenIndex);
}

int ListeningPort() {
  const NetWorkRecord& record = NetWorkState.Records[NetWorkListenIndex];
  return record.Used ? ntohs(record.PeerPort) : 0;
}

int TakeAcceptedNetWork() {
  for (int index = 0; index < NetWorkConnectionCount; index++) {
    NetWorkRecord& record = NetWorkState.Records[index];
    if (record.Used && record.NewAccepted) {
      // Clearing the mark makes each connection come out once, lowest index first.
      record.NewAccepted = 0;
      return NetWorkHandleOf(index);
    }
  }
  return -1;
}

bool PumpNetWorkUntil(const std::function<bool()>& condition, int closeFlag) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    ProcessNetWorkMessage(closeFlag);
    // Tested after a round of processing and before the deadline, so a condition met in the last
    // round still counts.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

IPv4Address Loopback() { return IPv4Address{{127, 0, 0, 1}}; }

std::string FramedMessage(const std::string& body) {
  // Lowest byte first: a body of 300 bytes starts with 2C 01 00 00.
  const uint32_t n = static_cast<uint32_t>(body.size());
  std::string out = {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                     static_cast<char>(n >> 24)};
  return out + body;
}
