// Network handles against plain loopback peers on threads, as a hostile or
// a slow peer would act: a large send to a peer that stops reading for a
// while, a peer that floods while the program sends, and more connections
// at once than the table holds. Each call is measured by what it moved,
// never by time.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "host/HostKernel.h"
#include "net/NetWorkBudget.h"
#include "net/NetWorkState.h"
#include "support/LogFolder.h"
#include "support/LoopbackPeer.h"
#include "support/NetStarter.h"
#include "support/PlainClients.h"

namespace {

std::string Pattern(size_t n, size_t from = 0) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; i++) bytes[i] = static_cast<char>(((from + i) * 131) >> 3);
  return bytes;
}

// The bodies of the messages on the wire, one after the other.
std::string Unframed(const std::string& wire) {
  std::string bodies;
  for (size_t at = 0; at + 4 <= wire.size();) {
    const auto* b = reinterpret_cast<const unsigned char*>(wire.data() + at);
    const size_t n = b[0] | b[1] << 8 | b[2] << 16 | static_cast<size_t>(b[3]) << 24;
    bodies += wire.substr(at + 4, n);
    at += 4 + n;
  }
  return bodies;
}

class RealPeerNetTest : public ::testing::Test {
 protected:
  void TearDown() override { EndNetWork(); }

  static int Open(int port) {
    const IPv4Address address = Loopback();
    return OpenNetWorkConnection(&address, port);
  }
  static NetWorkRecord& Record(int handle) { return *GetNetWorkRecord(handle); }

  LogFolder log_;
};

TEST_F(RealPeerNetTest, ALargeSendToAPeerThatPausesFinishesAndTheQueuedFrameFollows) {
  const size_t big = 32u << 20;
  const std::string small = "small!";
  const size_t total = 4 + big + 4 + small.size();
  LoopbackPeer peer({PeerReadAtLeast(1 << 20), PeerPause(300), PeerReadAtLeast(int(total))});
  const int h = Open(peer.Port());
  ASSERT_GE(h, 0);
  const std::string message = Pattern(big);
  ASSERT_EQ(NetWorkSend(h, message.data(), static_cast<int>(big)), 0);
  // While the big message waits on the peer, a small one is queued behind it.
  ASSERT_TRUE(PumpNetWorkUntil([&] { return Record(h).SendRemaining < big; }));
  ASSERT_EQ(NetWorkSend(h, small.data(), static_cast<int>(small.size())), 0);
  // Every pass goes on where the last stopped, a budget's worth at most.
  ASSERT_TRUE(PumpNetWorkUntil([&] {
    const int64_t before = GetRingBufferLength(&Record(h).SendRing);
    ProcessNetWorkMessage(1);
    EXPECT_LE(before - GetRingBufferLength(&Record(h).SendRing), NetWorkCallByteBudget);
    return GetRingBufferLength(&Record(h).SendRing) == 0;
  }));
  EXPECT_EQ(Record(h).SendRemaining, 0u);
  EXPECT_EQ(CloseNetWorkConnection(h), 0);
  const std::string received = peer.Finish();
  EXPECT_TRUE(peer.Succeeded());
  ASSERT_EQ(received.size(), total);
  EXPECT_EQ(received.substr(0, 4), FramedMessage(std::string(big, 'x')).substr(0, 4));
  EXPECT_TRUE(received.compare(4, big, message) == 0);
  EXPECT_EQ(received.substr(4 + big), FramedMessage(small));
}

TEST_F(RealPeerNetTest, AFloodingPeerNeitherHoldsACallNorGrowsTheRing) {
  const size_t body = 1 << 20;
  const size_t count = (2 * NetWorkRecvRingHold) / body;  // well past the hold and the sockets
  const std::string stream = Pattern(count * body);
  std::string flood;
  for (size_t i = 0; i < count; i++) flood += FramedMessage(stream.substr(i * body, body));
  LoopbackPeer peer({PeerSend(flood)});
  flood.clear();
  const int h = Open(peer.Port());
  ASSERT_GE(h, 0);
  const uint32_t memoryLimit = NetWorkRecvRingHold + body + 1000;
  // The program sends while the peer floods; nothing is read yet. Each
  // call takes at most its budget, and the ring stops at the hold.
  std::string sent;
  for (int call = 0; call < 100000 && Record(h).RecvRing.Length <= NetWorkRecvRingHold; call++) {
    const uint32_t before = Record(h).RecvRing.Length;
    const std::string piece = Pattern(100, sent.size());
    ASSERT_EQ(NetWorkSend(h, piece.data(), static_cast<int>(piece.size())), 0);
    sent += piece;
    EXPECT_LE(Record(h).RecvRing.Length - before, NetWorkCallByteBudget);
    ASSERT_LE(Record(h).RecvRing.Capacity, memoryLimit);
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  ASSERT_GT(Record(h).RecvRing.Length, NetWorkRecvRingHold);
  // Held back: the message under way is finished, then more passes take
  // nothing more from the socket.
  const uint32_t held = Record(h).RecvRing.Length;
  for (int i = 0; i < 20; i++) ProcessNetWorkMessage(1);
  const uint32_t settled = Record(h).RecvRing.Length;
  EXPECT_LT(settled - held, body);
  EXPECT_EQ(settled % body, 0u) << "a message left half taken";
  for (int i = 0; i < 20; i++) ProcessNetWorkMessage(1);
  EXPECT_EQ(Record(h).RecvRing.Length, settled);
  // Reading goes on with the rest: every byte, in order.
  std::string received;
  std::string piece(body, '\0');
  ASSERT_TRUE(PumpNetWorkUntil([&] {
    while (received.size() < stream.size() &&
           NetWorkRecv(h, piece.data(), static_cast<int>(body)) == 0) {
      received += piece;
      EXPECT_LE(Record(h).RecvRing.Capacity, memoryLimit);
    }
    return received.size() == stream.size();
  }));
  EXPECT_TRUE(received == stream);
  EXPECT_EQ(CloseNetWorkConnection(h), 0);
  EXPECT_EQ(Unframed(peer.Finish()), sent);
  EXPECT_TRUE(peer.Succeeded());
}

TEST_F(RealPeerNetTest, AcceptsGoOnOnceAFullTableHasRoomAgain) {
  const int listening = StartNetWorkListening();
  ASSERT_GE(listening, 0);
  const int more = 44;
  PlainClients clients(ListeningPort(), NetWorkConnectionCount + more);
  ASSERT_EQ(clients.Connected(), size_t(NetWorkConnectionCount + more));
  std::vector<int> accepted;
  auto takeAccepted = [&] {
    for (int h = TakeAcceptedNetWork(); h >= 0; h = TakeAcceptedNetWork()) accepted.push_back(h);
    return accepted.size();
  };
  ASSERT_TRUE(PumpNetWorkUntil([&] { return takeAccepted() == NetWorkConnectionCount; }));
  ASSERT_TRUE(PumpNetWorkUntil([&] {
    return std::string(HostDebugOutput())
               .find("空きソケットデータがなかったので accept を拒否しました \r\n") !=
           std::string::npos;
  }));
  // Ten records freed: ten more taken, and the table is full again.
  for (int i = 0; i < 10; i++) EXPECT_EQ(CloseNetWorkConnection(accepted[i]), 0);
  ASSERT_TRUE(PumpNetWorkUntil([&] { return takeAccepted() == NetWorkConnectionCount + 10; }));
  // All closed: the rest are taken.
  for (size_t i = 10; i < accepted.size(); i++) EXPECT_EQ(CloseNetWorkConnection(accepted[i]), 0);
  ASSERT_TRUE(
      PumpNetWorkUntil([&] { return takeAccepted() == size_t(NetWorkConnectionCount + more); }));
  for (int h : accepted) {
    if (GetNetWorkRecord(h) != nullptr) {
      EXPECT_EQ(GetNetWorkAcceptState(h), 1);
    }
  }
}

}  // namespace
