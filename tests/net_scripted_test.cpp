// Network handles over scripted peers: handles and check ids, the wire
// format both ways, sends that block or go out a byte at a time, reads of
// the rings, reuse, auto-close, full tables, the listening record, start and
// end, a refused length, and raw mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZkHandle.h"
#include "core/SystemState.h"
#include "host/HostKernel.h"
#include "host/HostSocketScript.h"
#include "host/HostWindow.h"
#include "net/NetWorkState.h"
#include "support/LogFolder.h"
#include "support/NetStarter.h"

namespace {

// Drives network handles over sockets whose behaviour is scripted, so cuts, blocks, closes and
// resets happen at chosen points. A test queues a script, opens a connection that plays it, and
// pumps the network to make the steps take effect. Results are read from the handle calls, the
// record's fields, the bytes the script saw sent and the debug log. Scripted mode has to be on
// before the network starts and stay on until it has ended, which the fixture takes care of.
// Settings, check ids and the log are shared by all handles of a test, so the order of opens
// matters.
SocketScriptStep Bytes(const std::string& data) { return {SocketScriptStep::Bytes, data}; }
const SocketScriptStep CloseStep{SocketScriptStep::Close, ""};
const SocketScriptStep ResetStep{SocketScriptStep::Reset, ""};

// The log keeps growing during a test, so the tests count a line's occurrences to show that it was
// written once and not again.
int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

class ScriptedNetTest : public ::testing::Test {
 protected:
  void SetUp() override { HostSetScriptedSockets(1); }
  // The network ends first, while its sockets are still scripted ones. WindowClosing is global
  // state that one test sets; left at 1 it would stop every later on-demand start.
  void TearDown() override {
    EndNetWork();
    HostSetScriptedSockets(0);
    SystemState.WindowClosing = 0;
  }

  // The script is queued before the connect so that the socket made by this open plays it. The
  // open may also return a handle that is already connected to the same port under the same
  // settings.
  int Open(int port, const SocketScript& script = {}) {
    HostQueueSocketScript(script);
    const IPv4Address address = Loopback();
    return OpenNetWorkConnection(&address, port);
  }
  // Needs a live handle: a dead one has a null record.
  static SOCKET SocketOf(int handle) { return GetNetWorkRecord(handle)->Socket; }
  // The bytes as they went onto the wire, length headers included.
  static std::string Sent(int handle) { return HostScriptSentBytes(SocketOf(handle)); }
  static std::string Log() { return HostDebugOutput(); }
  // Pumps until the socket has looked at every step queued for it.
  static void Drain(int steps = 64) {
    // Passing 0 keeps the pump from freeing dropped or failed records, so a test can still look at
    // them afterwards.
    for (int i = 0; i < steps; i++) ProcessNetWorkMessage(0);
  }
  static std::string Read(int handle, int n) {
    std::string out(static_cast<size_t>(n), '\0');
    EXPECT_EQ(NetWorkRecv(handle, out.data(), n), 0);
    return out;
  }

  LogFolder log_;
};

TEST_F(ScriptedNetTest, HandlesCarryIndexAndCheckIdWhichWrapsAfter2047) {
  // A handle is 0x48000000 plus the check id shifted left by 16 plus the slot. The second open has
  // check id 1 and slot 1, which gives 0x48010001.
  EXPECT_EQ(Open(1000), 0x48000000);
  EXPECT_EQ(Open(1001), 0x48010001);
  // 2047 is 0x7FF, the largest check id, and gives 0x4FFF0002. The next one is 0 again, so the
  // kind bits above it are never touched.
  NetWorkState.NextCheckId = 2047;
  EXPECT_EQ(Open(1002), 0x4FFF0002);
  EXPECT_EQ(Open(1003), 0x48000003);

  // A closed slot is taken again under a new check id; the old handle is dead.
  EXPECT_EQ(CloseNetWorkConnection(0x48000000), 0);
  EXPECT_EQ(Open(1004), 0x48010000);
  EXPECT_EQ(GetNetWorkAcceptState(0x48000000), -1);
  EXPECT_EQ(CloseNetWorkConnection(0x48000000), -1);
  // Variants of the live handle 0x48010000: all bits set, another kind, the sign bit set, slot 257
  // beyond the table, and another kind again. Each one must be refused although most of its bits
  // match.
  for (int bad : {-1, 0x40010000, static_cast<int>(0xC8010000u), 0x48010101, 0x50010000}) {
    EXPECT_EQ(GetNetWorkRecord(bad), nullptr) << std::hex << bad;
  }
  EXPECT_EQ(GetNetWorkAcceptState(0x48010000), 1);
}

TEST_F(ScriptedNetTest, AMessageIsItsLittleEndianLengthThenItsBytes) {
  const int h = Open(1000);
  ASSERT_GE(h, 0);
  EXPECT_EQ(NetWorkSend(h, "abc", 3), 0);
  // The explicit size 7 is needed because the header contains zero bytes: 4 bytes of length and 3
  // of body.
  EXPECT_EQ(Sent(h), std::string("\x03\0\0\0abc", 7));
  EXPECT_EQ(NetWorkSend(h, "", 0), 0);  // nothing queued: nothing sent
  EXPECT_EQ(Sent(h).size(), 7u);
}

TEST_F(ScriptedNetTest, SendsMadeWhileTheSocketIsBlockedGoOutAsOneMessage) {
  const int h = Open(1000);
  ASSERT_GE(h, 0);
  // Blocked before the first send, so all three bodies gather in the ring. The header is made only
  // when sending begins, so it covers them all: 2 + 3 + 1 = 6 bytes.
  HostScriptSetSendBlocked(SocketOf(h), 1);
  EXPECT_EQ(NetWorkSend(h, "ab", 2), 0);
  EXPECT_EQ(NetWorkSend(h, "cde", 3), 0);
  EXPECT_EQ(NetWorkSend(h, "f", 1), 0);
  EXPECT_EQ(Sent(h), "");
  HostScriptSetSendBlocked(SocketOf(h), 0);
  // One header of 4 bytes and a body of 6 make 10; three separate messages would have made 18.
  ASSERT_TRUE(PumpNetWorkUntil([&] { return Sent(h).size() >= 10; }));  // FD_WRITE
  EXPECT_EQ(Sent(h), FramedMessage("abcdef"));
}

TEST_F(ScriptedNetTest, AHeaderCutShortIsFinishedBeforeAnyBodyByte) {
  SocketScript script;
  script.SendSizes = {1, -1};  // one header byte, then the socket blocks once
  const int h = Open(1000, script);
  ASSERT_GE(h, 0);
  // Holds the message back, so that the direct SendSocket call below makes the first attempt and
  // the state after a single byte can be checked.
  HostScriptSetSendBlocked(SocketOf(h), 1);
  EXPECT_EQ(NetWorkSend(h, "abc", 3), 0);
  EXPECT_EQ(Sent(h), "");
  HostScriptSetSendBlocked(SocketOf(h), 0);
  // The header and the body leave together, the socket takes one byte;
  // the short send and the block each bring the next FD_WRITE.
  EXPECT_EQ(SendSocket(h), 0);
  EXPECT_EQ(Sent(h).substr(0, 1), std::string("\x03", 1));
  // The remaining 3 header bytes must go out before "abc". Starting the header over, or going on
  // with the body, would give a different stream.
  ASSERT_TRUE(PumpNetWorkUntil([&] { return Sent(h).size() >= 7; }));
  EXPECT_EQ(Sent(h), FramedMessage("abc"));
  EXPECT_EQ(GetRingBufferLength(&GetNetWorkRecord(h)->SendRing), 0);
}

TEST_F(ScriptedNetTest, ArrivalInAnyPiecesGivesTheBodiesInOrder) {
  // 9, 4 and 10 bytes on the wire, 23 together, which carry 11 bytes of body.
  const std::string stream = FramedMessage("hello") + FramedMessage("") + FramedMessage("world!");
  struct Case {
    const char* Name;
    std::vector<size_t> Cuts;  // piece sizes; the rest comes last
    bool CloseAfter;
  };
  // Cuts of 6 and 2 end after "he" and after "hell". Cuts of 9, 2 and 3 end after the first
  // message, in the middle of the empty message's header, and one byte into the third header.
  const Case cases[] = {
      {"whole", {}, false},
      {"a byte at a time", std::vector<size_t>(stream.size() - 1, 1), false},
      {"header cut after 1", {1}, false},
      {"header cut after 3", {3}, false},
      {"body cut", {6, 2}, true},
      {"second header cut", {9, 2, 3}, true},
      {"empty message alone", {9, 4}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SocketScript script;
    size_t at = 0;
    for (size_t cut : c.Cuts) {
      script.Incoming.push_back(Bytes(stream.substr(at, cut)));
      // Without a pause between them, neighbouring pieces could be read in one go and the cut
      // would not be tested.
      script.Incoming.push_back({SocketScriptStep::Pause, ""});
      at += cut;
    }
    script.Incoming.push_back(Bytes(stream.substr(at)));
    if (c.CloseAfter) script.Incoming.push_back(CloseStep);
    const int h = Open(1000, script);
    ASSERT_GE(h, 0);
    // One pass for each scripted step and two to spare.
    Drain(static_cast<int>(script.Incoming.size()) + 2);
    EXPECT_EQ(GetNetWorkDataLength(h), 11);
    // Zero means that no message is left half received.
    EXPECT_EQ(GetNetWorkRecord(h)->RecvPending, 0u);
    EXPECT_EQ(Read(h, 11), "helloworld!");
    // A close does not discard what had arrived: the read above succeeds and only the state turns
    // to 0.
    EXPECT_EQ(GetNetWorkAcceptState(h), c.CloseAfter ? 0 : 1);
    EXPECT_EQ(CloseNetWorkConnection(h), 0);
  }
}

TEST_F(ScriptedNetTest, AReceiveTakesExactlyWhatWaitsOrNothing) {
  SocketScript script;
  script.Incoming = {Bytes(FramedMessage("12345"))};
  const int h = Open(1000, script);
  ASSERT_GE(h, 0);
  ASSERT_TRUE(PumpNetWorkUntil([&] { return GetNetWorkDataLength(h) == 5; }));
  char out[8] = {};
  // One byte more than the 5 that wait: the call fails and the data stays, so the caller can ask
  // again with a size that fits.
  EXPECT_EQ(NetWorkRecv(h, out, 6), -1);
  EXPECT_EQ(NetWorkRecv(h, out, -1), -1);
  EXPECT_EQ(GetNetWorkDataLength(h), 5);
  // A peek copies the bytes without taking them, so the read that follows gets the same five.
  EXPECT_EQ(NetWorkRecvToPeek(h, out, 5), 0);
  EXPECT_EQ(GetNetWorkDataLength(h), 5);
  EXPECT_EQ(Read(h, 5), "12345");
  EXPECT_EQ(GetNetWorkDataLength(h), 0);
}

TEST_F(ScriptedNetTest, AConnectedRecordIsReusedOnlyUnderTheSameSettings) {
  const int first = Open(1000);
  ASSERT_GE(first, 0);
  EXPECT_EQ(Open(1000), first);
  EXPECT_NE(Open(1001), first);
  const IPv4Address address = Loopback();
  // Asks for a new connection outright, so a matching connected record is not handed back.
  EXPECT_NE(OpenNewNetWorkConnection(&address, 1000), first);
  // Framing and auto-close belong to the match. The first record was opened framed, so it cannot
  // serve a raw open.
  SetNetWorkFraming(0);
  const int raw = Open(1000);
  EXPECT_NE(raw, first);
  EXPECT_EQ(GetNetWorkRecord(raw)->Framing, 0);
  SetNetWorkFraming(1);
  // Framing is back at 1, so the first record now differs only in its auto-close setting, and the
  // raw one in both.
  SetNetWorkAutoClose(0);
  const int kept = Open(1000);
  EXPECT_NE(kept, first);
  EXPECT_EQ(GetNetWorkRecord(kept)->AutoClose, 0);
  EXPECT_EQ(GetNetWorkAutoClose(), 0);
  EXPECT_EQ(GetNetWorkFraming(), 1);
}

TEST_F(ScriptedNetTest, AutoCloseFreesADroppedRecordOnlyOnceTheDropWasSeen) {
  for (int autoClose = 1; autoClose >= 0; autoClose--) {
    SCOPED_TRACE(autoClose);
    SetNetWorkAutoClose(autoClose);
    SocketScript script;
    script.Incoming = {CloseStep};
    const int h = Open(1000, script);
    ASSERT_GE(h, 0);
    // Reads the record directly on purpose: looking at Connected does not count as having seen the
    // drop, so the passes below must not free the record.
    ASSERT_TRUE(PumpNetWorkUntil([&] { return GetNetWorkRecord(h)->Connected == 0; }, 1));
    for (int i = 0; i < 5; i++) ProcessNetWorkMessage(1);
    ASSERT_NE(GetNetWorkRecord(h), nullptr);  // not seen yet
    // This query reports the drop and thereby marks it as seen, so the very next pass may free the
    // record.
    EXPECT_EQ(GetNetWorkAcceptState(h), 0);
    EXPECT_EQ(NetWorkSend(h, "x", 1), -1);  // not connected
    ProcessNetWorkMessage(1);
    EXPECT_EQ(GetNetWorkRecord(h) == nullptr, autoClose == 1);
    // With auto-close the handle is dead by now and the call is refused, so its result is not
    // checked.
    CloseNetWorkConnection(h);
  }
}

TEST_F(ScriptedNetTest, TheTablesLimitsRefuseA257thConnectionAndAnAccept) {
  std::vector<int> handles;
  // Every connection gets its own port; with a shared one the opens would return the first handle
  // again and the table would not fill.
  for (int i = 0; i < NetWorkConnectionCount; i++) handles.push_back(Open(2000 + i));
  for (int h : handles) ASSERT_GE(h, 0);
  EXPECT_EQ(Open(5000), -1);
  EXPECT_EQ(Count(Log(), "ソケットに空きがありません\r\n"), 1);

  // Works with a full table because the listening record has a place of its own behind the
  // connections.
  const int listening = StartNetWorkListening();
  ASSERT_GE(listening, 0);
  HostScriptAddPendingConnections(SocketOf(listening), 1);
  Drain();  // FD_ACCEPT, refused
  // Drain makes 64 passes, yet the refusal is logged once and not on every retry.
  EXPECT_EQ(Count(Log(), "空きソケットデータがなかったので accept を拒否しました \r\n"), 1);
  EXPECT_EQ(TakeAcceptedNetWork(), -1);

  // The connection still waits and the pump takes it once a record is free.
  EXPECT_EQ(CloseNetWorkConnection(handles[7]), 0);
  Drain();
  const int accepted = TakeAcceptedNetWork();
  EXPECT_EQ(LibraryHandleSlot(accepted), 7);
  EXPECT_EQ(GetNetWorkAcceptState(accepted), 1);
  EXPECT_EQ(GetNetWorkRecord(accepted)->PeerAddress.Bytes[0], 127);
  EXPECT_EQ(AcceptNetWork(), -1);  // the table is full again
}

TEST_F(ScriptedNetTest, IndexTheListeningRecordIsValidOnlyWhileItListens) {
  // Started explicitly, so that the refusals below come from the unused listening record and not
  // from a network that is not running.
  ASSERT_EQ(InitNetWork(nullptr), 0);
  const int unused = MakeLibraryHandle(HandleKindNetwork, NetWorkListenIndex, 0);
  EXPECT_EQ(GetNetWorkAcceptState(unused), -1);
  EXPECT_EQ(AcceptNetWork(), -1);
  const int listening = StartNetWorkListening();
  ASSERT_GE(listening, 0);
  EXPECT_EQ(LibraryHandleSlot(listening), NetWorkListenIndex);
  EXPECT_EQ(GetNetWorkAcceptState(listening), 1);
  // Passes that may free dropped records must leave the listening one alone.
  for (int i = 0; i < 3; i++) ProcessNetWorkMessage(1);
  EXPECT_EQ(CloseNetWorkConnection(listening), 0);
  EXPECT_EQ(GetNetWorkAcceptState(listening), -1);
  // One past the listening record, which is the last valid index.
  EXPECT_EQ(GetNetWorkRecord(MakeLibraryHandle(HandleKindNetwork, NetWorkListenIndex + 1, 0)),
            nullptr);
}

TEST_F(ScriptedNetTest, TheNetworkStartsOnDemandEndsAndStartsAgain) {
  // Both settings are moved off their defaults before the start, so that the check after the end
  // can tell that they were reset.
  SetNetWorkFraming(0);
  SetNetWorkAutoClose(0);
  EXPECT_EQ(Open(1000), 0x48000000);
  EXPECT_EQ(Count(Log(), "ネットワーク関連を初期化します\r\n"), 1);
  EXPECT_EQ(Count(Log(), "初期化を完了しました \r\n"), 1);
  // A repeated start returns 0 and does no work, which the unchanged count of log lines proves.
  EXPECT_EQ(InitNetWork(nullptr), 0);  // already started: nothing
  EXPECT_EQ(Count(Log(), "初期化を完了しました \r\n"), 1);
  // Kept in a local because the window has to be checked after the network has ended.
  const HWND first = NetWorkState.HiddenWindow;
  EXPECT_NE(FindWindowA("WinSockProc", "WinSockProc"), nullptr);
  EXPECT_EQ(GetWindowLongA(first, GWL_STYLE) & (WS_CHILD | WS_MINIMIZE), WS_CHILD | WS_MINIMIZE);

  EXPECT_EQ(EndNetWork(), 0);
  EXPECT_NE(Log().find("ネットワーク関連の終了処理を行います \r\n"
                       "ネットワーク関連の終了処理は完了しました\r\n"),
            std::string::npos);
  EXPECT_FALSE(IsWindow(first));
  EXPECT_EQ(NetWorkState.Started, 0);
  EXPECT_EQ(GetNetWorkFraming(), 1);  // the settings are back to their defaults
  EXPECT_EQ(GetNetWorkAutoClose(), 1);
  // Ending a network that is not running is no error, so the fixture's own call is harmless too.
  EXPECT_EQ(EndNetWork(), 0);

  const int again = Open(1000);
  // The check id counter starts over with the network, so a handle from before the end can equal a
  // new one. Old handles must not be kept across an end.
  EXPECT_EQ(again, 0x48000000);
  EXPECT_EQ(Count(Log(), "初期化を完了しました \r\n"), 2);
  EXPECT_EQ(GetNetWorkAcceptState(again), 1);
}

TEST_F(ScriptedNetTest, NoOnDemandStartWhileTheMainWindowCloses) {
  SystemState.WindowClosing = 1;
  IPv4Address address{};
  // Even a dotted address, which needs no lookup, is refused, because resolving also starts the
  // network on demand.
  EXPECT_EQ(ResolveHostAddress("127.0.0.1", &address), -1);
  EXPECT_EQ(Open(1000), -1);
  EXPECT_EQ(NetWorkState.Started, 0);
}

TEST_F(ScriptedNetTest, ALengthOverTheLimitFailsOnlyItsConnection) {
  struct Case {
    uint32_t Length;
    bool Refused;
  };
  // The limit itself is accepted and one byte more is not. The last length lies close to the
  // 32-bit maximum: adding a ring's spare 1000 bytes in 32 bits would wrap it round to 984.
  for (const Case c : {Case{NetWorkMessageLimit, false}, Case{NetWorkMessageLimit + 1, true},
                       Case{0xFFFFFFF0u, true}}) {
    SCOPED_TRACE(c.Length);
    // Clears the lines of the previous round, so that the count of 1 below holds for each case.
    HostClearDebugOutput();
    const std::string header = {static_cast<char>(c.Length), static_cast<char>(c.Length >> 8),
                                static_cast<char>(c.Length >> 16),
                                static_cast<char>(c.Length >> 24)};
    SocketScript script;
    // Only the header is sent; the length has to be judged before any body byte arrives.
    script.Incoming = {Bytes(header)};
    const int h = Open(1000, script);
    SocketScript other;
    other.Incoming = {Bytes(FramedMessage("still here"))};
    // A second connection opened beside the first, to show that a refused length does no harm to
    // its neighbour.
    const int good = Open(1001, other);
    ASSERT_GE(h, 0);
    ASSERT_GE(good, 0);
    Drain();
    NetWorkRecord* record = GetNetWorkRecord(h);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Error, c.Refused ? 1 : 0);
    EXPECT_EQ(record->RecvPending, c.Length);
    if (c.Refused) {
      EXPECT_EQ(Count(Log(),
                      "ネットワークログ。受信データを保存するリングバッファのリサイズに失敗"
                      "しました(データサイズ " +
                          std::to_string(c.Length) + " byte)["),
                1);
      EXPECT_EQ(record->RecvRing.Capacity, 0u);  // nothing was allocated
      // After the error every call on the handle returns -1, yet the record stays until a pass may
      // free it.
      EXPECT_EQ(GetNetWorkDataLength(h), -1);
      EXPECT_EQ(GetNetWorkAcceptState(h), -1);
      EXPECT_EQ(NetWorkSend(h, "x", 1), -1);
      // The pump closes it; the close's wait ends at the first failing receive.
      const std::string failed =
          "このネットワークハンドルにはエラーが発生しています in RecvSocket\r\n";
      const int before = Count(Log(), failed);
      ProcessNetWorkMessage(1);
      EXPECT_EQ(GetNetWorkRecord(h), nullptr);
      EXPECT_EQ(Count(Log(), failed), before + 1);
    } else {
      // Room for the whole message is made as soon as its length is known.
      EXPECT_GE(record->RecvRing.Capacity, NetWorkMessageLimit);
      EXPECT_EQ(CloseNetWorkConnection(h), 0);
    }
    EXPECT_EQ(GetNetWorkDataLength(good), 10);
    EXPECT_EQ(Read(good, 10), "still here");
    EXPECT_EQ(CloseNetWorkConnection(good), 0);
  }
}

TEST_F(ScriptedNetTest, RawModeMovesTheBytesAsTheyAre) {
  // Set once for all the cases, since each open copies the setting into its record.
  SetNetWorkFraming(0);
  struct Case {
    const char* Name;
    std::vector<SocketScriptStep> Incoming;
    int LengthBefore;  // GetNetWorkDataLength before reading
    int Received;      // NetWorkRecv of 8 bytes
    int LengthAfter;
    int Sent;  // NetWorkSend of 2 bytes
  };
  // A receive tells the situations apart: -1 with length 0 means nothing yet, 0 means the peer
  // closed in an orderly way, and -1 with length -1 means the connection failed. The length is 1
  // when anything waits, so three bytes also give 1.
  const Case cases[] = {
      {"nothing yet", {}, 0, -1, 0, 2},
      {"bytes", {Bytes("xyz")}, 1, 3, 0, 2},
      {"bytes then close", {Bytes("xyz"), CloseStep}, 1, 3, 0, -1},
      {"close", {CloseStep}, 0, 0, 0, -1},  // no longer connected
      {"reset", {ResetStep}, -1, -1, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SocketScript script;
    script.Incoming = c.Incoming;
    const int h = Open(1000, script);
    ASSERT_GE(h, 0);
    Drain();
    EXPECT_EQ(GetNetWorkDataLength(h), c.LengthBefore);
    char out[8];
    // Asks for 8 bytes where at most 3 wait; raw mode hands over what there is, while a framed
    // receive would refuse.
    EXPECT_EQ(NetWorkRecv(h, out, 8), c.Received);
    EXPECT_EQ(GetNetWorkDataLength(h), c.LengthAfter);
    EXPECT_EQ(NetWorkSend(h, "ab", 2), c.Sent);
    CloseNetWorkConnection(h);
  }
  const int h = Open(1000);
  // These bytes begin like a length header, so framing applied by mistake would add 4 bytes in
  // front. The explicit size keeps the zero byte in the string.
  const std::string raw("\x03\0ab", 4);
  EXPECT_EQ(NetWorkSend(h, raw.data(), 4), 4);
  EXPECT_EQ(Sent(h), raw);
}

}  // namespace
