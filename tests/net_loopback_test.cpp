// Network handles over real loopback sockets: both ends in one process, a
// plain peer that cuts, pauses, closes and resets, the default port, raw
// mode, refused connects, name resolution, and sends to a dead peer.
#include <gtest/gtest.h>

#include <string>

#include "host/HostKernel.h"
#include "host/HostWinSock.h"
#include "net/NetWorkState.h"
#include "support/LogFolder.h"
#include "support/LoopbackPeer.h"
#include "support/NetStarter.h"

namespace {

// Runs network handles over real sockets on the loopback address, against a second handle in the
// same process or a peer that plays a list of steps. Tests open a handle, then pump the network
// until a condition holds, because data, closes and resets arrive only while messages are
// processed. A dropped connection goes through two stages: first its state reads 0, and only after
// that has been asked for may the pump free the record. The last test leaves the handle layer out
// and calls the socket functions directly.
std::string Pattern(size_t n) {
  std::string bytes(n, '\0');
  // The values climb by 16 or 17 (0, 16, 32, 49) and repeat only after 2048 bytes, so a lost or
  // swapped piece shows up in a comparison.
  for (size_t i = 0; i < n; i++) bytes[i] = static_cast<char>((i * 131) >> 3);
  return bytes;
}

class LoopbackNetTest : public ::testing::Test {
 protected:
  // Ending the network also puts the framing setting back to its default, so the raw mode test
  // does not affect later ones.
  void TearDown() override { EndNetWork(); }

  static int Open(int port) {
    const IPv4Address address = Loopback();
    return OpenNetWorkConnection(&address, port);
  }
  // Everything that arrives until `n` bytes wait, then those bytes.
  static std::string ReadWhenThere(int handle, int n) {
    // The wait has to come first, because a framed receive for more bytes than are held fails and
    // takes nothing. Raw mode cannot use this helper, as the length there is only 0 or 1.
    EXPECT_TRUE(PumpNetWorkUntil([&] { return GetNetWorkDataLength(handle) >= n; }));
    std::string out(static_cast<size_t>(n), '\0');
    EXPECT_EQ(NetWorkRecv(handle, out.data(), n), 0);
    return out;
  }

  LogFolder log_;
};

TEST_F(LoopbackNetTest, BothEndsInOneProcessTradeMessagesAndSeeTheClose) {
  const int listening = StartNetWorkListening();
  ASSERT_GE(listening, 0);
  // The connect is accepted inside its own wait.
  const int client = Open(ListeningPort());
  ASSERT_GE(client, 0);
  const int server = TakeAcceptedNetWork();
  ASSERT_GE(server, 0);
  EXPECT_EQ(GetNetWorkRecord(client)->Outgoing, 1);
  EXPECT_EQ(GetNetWorkRecord(server)->PeerAddress.Bytes[0], 127);
  EXPECT_EQ(GetNetWorkAcceptState(server), 1);

  EXPECT_EQ(NetWorkSend(client, "ping", 4), 0);
  EXPECT_EQ(NetWorkSend(client, "!", 1), 0);
  // Message borders are not kept for the reader: bodies of 4 and 1 bytes are read as one run of 5.
  EXPECT_EQ(ReadWhenThere(server, 5), "ping!");
  const std::string big = Pattern(200000);
  // A return of 0 means the message was taken, not that the peer has it; the pumping inside the
  // read below moves what is left.
  EXPECT_EQ(NetWorkSend(server, big.data(), static_cast<int>(big.size())), 0);
  EXPECT_EQ(ReadWhenThere(client, static_cast<int>(big.size())), big);

  EXPECT_EQ(CloseNetWorkConnection(client), 0);
  // Asking for the state is what marks the drop as seen. Without this step the pump below would
  // keep the record and its wait would not end.
  ASSERT_TRUE(PumpNetWorkUntil([&] { return GetNetWorkAcceptState(server) == 0; }));
  ASSERT_TRUE(PumpNetWorkUntil([&] { return GetNetWorkRecord(server) == nullptr; }, 1));
  // The listening handle does not depend on the connections it accepted and outlives them.
  EXPECT_EQ(GetNetWorkAcceptState(listening), 1);
}

TEST_F(LoopbackNetTest, APeerThatCutsAndPausesItsMessagesLosesNothing) {
  // The length 5 arrives as two halves of 2 bytes, and the body as "hel" and "lo". The strings
  // with zero bytes need an explicit size, or they would end at the first zero. The peer waits for
  // 7 bytes: a 4-byte header and "abc".
  LoopbackPeer peer({PeerReadAtLeast(7), PeerSend(std::string("\x05\x00", 2)), PeerPause(30),
                     PeerSend(std::string("\x00\x00hel", 5)), PeerPause(30),
                     PeerSend("lo" + FramedMessage("") + FramedMessage("!")), PeerClose()});
  const int h = Open(peer.Port());
  ASSERT_GE(h, 0);
  EXPECT_EQ(NetWorkSend(h, "abc", 3), 0);
  // The close may come with bytes still waiting: they stay readable.
  ASSERT_TRUE(PumpNetWorkUntil([&] { return GetNetWorkRecord(h)->Connected == 0; }));
  // The three bodies "hello", "" and "!" make 6 bytes; the empty message adds nothing.
  EXPECT_EQ(ReadWhenThere(h, 6), "hello!");
  EXPECT_EQ(GetNetWorkAcceptState(h), 0);
  EXPECT_EQ(CloseNetWorkConnection(h), 0);
  EXPECT_EQ(peer.Finish(), FramedMessage("abc"));
  EXPECT_TRUE(peer.Succeeded());
}

TEST_F(LoopbackNetTest, APeersResetDropsTheConnection) {
  // Waiting for 5 bytes, a header and one letter, keeps the reset from coming before the first
  // send.
  LoopbackPeer peer({PeerReadAtLeast(5), PeerReset()});
  const int h = Open(peer.Port());
  ASSERT_GE(h, 0);
  EXPECT_EQ(NetWorkSend(h, "x", 1), 0);
  ASSERT_TRUE(PumpNetWorkUntil([&] { return GetNetWorkAcceptState(h) == 0; }));
  // The record still exists here, so this is the failure of a dropped connection, not of a dead
  // handle.
  EXPECT_EQ(NetWorkSend(h, "y", 1), -1);
  ASSERT_TRUE(PumpNetWorkUntil([&] { return GetNetWorkRecord(h) == nullptr; }, 1));
  peer.Finish();
}

TEST_F(LoopbackNetTest, PortMinusOneIsTheDefaultPort) {
  const int listening = StartNetWorkListening(DefaultNetWorkPort);
  if (listening < 0) GTEST_SKIP() << "port 10001 is taken";
  const int client = Open(-1);
  ASSERT_GE(client, 0);
  // The record holds the port in network byte order, hence the htons.
  EXPECT_EQ(GetNetWorkRecord(client)->PeerPort, htons(DefaultNetWorkPort));
  EXPECT_GE(TakeAcceptedNetWork(), 0);
  // A second open to the same connected address and port is the same handle.
  EXPECT_EQ(Open(DefaultNetWorkPort), client);
  EXPECT_EQ(CloseNetWorkConnection(client), 0);  // this side closes first
}

TEST_F(LoopbackNetTest, RawModeSendsAndReceivesTheBytesAsTheyAre) {
  // Must come before the open: a record takes over the framing setting when it is made.
  SetNetWorkFraming(0);
  LoopbackPeer peer({PeerSend("hello"), PeerReadAtLeast(3), PeerClose()});
  const int h = Open(peer.Port());
  ASSERT_GE(h, 0);
  EXPECT_EQ(GetNetWorkRecord(h)->Framing, 0);
  std::string got;
  // TCP may hand over "hello" in several pieces, so they are collected. In raw mode the length
  // only says whether something waits, and the receive returns how many bytes it took, even when
  // the buffer is larger.
  ASSERT_TRUE(PumpNetWorkUntil([&] {
    char buffer[16];
    const int n = GetNetWorkDataLength(h) == 1 ? NetWorkRecv(h, buffer, sizeof buffer) : 0;
    if (n > 0) got.append(buffer, static_cast<size_t>(n));
    return got.size() >= 5;
  }));
  EXPECT_EQ(got, "hello");
  // A raw send returns the number of bytes, where a framed one returns 0.
  EXPECT_EQ(NetWorkSend(h, "abc", 3), 3);
  ASSERT_TRUE(PumpNetWorkUntil([&] { return GetNetWorkAcceptState(h) == 0; }));
  EXPECT_EQ(GetNetWorkDataLength(h), 0);  // the orderly end: nothing waits
  EXPECT_EQ(CloseNetWorkConnection(h), 0);
  EXPECT_EQ(peer.Finish(), "abc");
}

TEST_F(LoopbackNetTest, ARefusedConnectFailsWithItsLine) {
  // Listening and closing again yields a port number on which nothing listens any more, so the
  // connect is refused.
  const int listening = StartNetWorkListening();
  ASSERT_GE(listening, 0);
  const int port = ListeningPort();
  ASSERT_EQ(CloseNetWorkConnection(listening), 0);
  EXPECT_EQ(Open(port), -1);
  EXPECT_NE(std::string(HostDebugOutput()).find("127.0.0.1 への接続に失敗しました。\r\n"),
            std::string::npos);
  // A failed connect must give its record back, or repeated failures would fill the table.
  for (int i = 0; i < NetWorkConnectionCount; i++) EXPECT_EQ(NetWorkState.Records[i].Used, 0);
}

TEST_F(LoopbackNetTest, DottedAddressesAreTakenAsTheyStandAndNamesAreLookedUp) {
  IPv4Address address{};
  // The bytes are stored in the order they are written, so Bytes[0] is the leading 10.
  EXPECT_EQ(ResolveHostAddress("10.1.2.3", &address), 0);
  EXPECT_EQ(address.Bytes[0], 10);
  EXPECT_EQ(address.Bytes[3], 3);
  EXPECT_EQ(ResolveHostAddress("localhost", &address), 0);
  EXPECT_EQ(address.Bytes[0], 127);
  EXPECT_EQ(ResolveHostAddress("", &address), -1);
  EXPECT_EQ(ResolveHostAddress(nullptr, &address), -1);
}

TEST_F(LoopbackNetTest, SendingToAPeerThatWentAwayFailsWithoutASignal) {
  LoopbackPeer peer({PeerReset()});
  WSADATA data;
  // No handle is opened in this test, so nothing else has started the socket library.
  ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
  EXPECT_EQ(data.wVersion, MAKEWORD(1, 1));
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(s, INVALID_SOCKET);
  EXPECT_NE(s, 0u);
  SOCKADDR_IN to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<USHORT>(peer.Port()));
  to.sin_addr.S_un.S_addr = inet_addr("127.0.0.1");
  ASSERT_EQ(connect(s, reinterpret_cast<SOCKADDR*>(&to), sizeof to), 0);  // blocking
  peer.Finish();
  int result = 0;
  // A send can still succeed before the reset is noticed, so it is repeated up to 100 times until
  // one fails.
  for (int i = 0; i < 100 && result != SOCKET_ERROR; i++) result = send(s, "x", 1, 0);
  EXPECT_EQ(result, SOCKET_ERROR);
  // Has to be read before the next socket call, which may set its own error.
  EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
  EXPECT_EQ(closesocket(s), 0);
  // A closed socket number is dead, and a second close reports that instead of succeeding.
  EXPECT_EQ(closesocket(s), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  EXPECT_EQ(WSACleanup(), 0);
}

}  // namespace
