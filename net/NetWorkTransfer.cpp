// Moving bytes: the socket to and from the rings in length-prefixed mode,
// and the receive, peek, send and waiting-length operations of both modes.
#include <cstring>

#include "ZkHandle.h"
#include "net/NetWorkBudget.h"
#include "net/NetWorkLog.h"
#include "net/NetWorkState.h"

namespace {

constexpr int HeaderBytes = 4;

// Re-entry flags: the rings' movers pump messages, whose events call them.
// An event turned away by its flag is not lost: the handle's pass runs once
// the running one is over.
int RecvSocketRunning = 0;
int SendSocketRunning = 0;
struct TurnedAway {
  int Handles[NetWorkRecordCount];  // by record index, 0 none
  int Count;
  int Running;
};
TurnedAway RecvTurnedAway;
TurnedAway SendTurnedAway;

void TurnAway(TurnedAway* turned, int handle) {
  int& slot = turned->Handles[LibraryHandleSlot(handle)];
  if (slot == 0) turned->Count++;
  slot = handle;
}

// Runs the passes turned away while one ran (they may turn away more), from
// the outermost pass only.
void RunTurnedAway(TurnedAway* turned, int (*pass)(int)) {
  if (turned->Running) return;
  turned->Running = 1;
  while (turned->Count > 0) {
    for (int index = 0; index < NetWorkRecordCount && turned->Count > 0; index++) {
      const int handle = turned->Handles[index];
      if (handle == 0) continue;
      turned->Handles[index] = 0;
      turned->Count--;
      pass(handle);
    }
  }
  turned->Running = 0;
}

// One pass of a mover, unless one is running: then the pass is turned away
// and runs after it.
int RunPass(int handle, int* running, TurnedAway* turned, int (*move)(int), int (*pass)(int)) {
  if (!NetWorkState.Started || GetNetWorkRecord(handle) == nullptr) return -1;
  if (*running) {
    TurnAway(turned, handle);
    return -1;
  }
  *running = 1;
  const int result = move(handle);
  *running = 0;
  RunTurnedAway(turned, pass);
  return result;
}

uint32_t ReadLittleEndian(const unsigned char* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void WriteLittleEndian(uint32_t value, unsigned char* bytes) {
  for (int i = 0; i < HeaderBytes; i++) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Moves up to `want` bytes between the socket and the ring's storage at
// `at`, in two pieces around the storage's end; the bytes moved. A failing
// second piece keeps what the first moved.
template <typename Move>
uint32_t MoveAroundEnd(const RingBuffer& ring, uint32_t at, uint32_t want, Move move) {
  if (want == 0) return 0;
  const uint32_t first = want < ring.Capacity - at ? want : ring.Capacity - at;
  const int moved = move(ring.Data + at, first);
  if (moved <= 0) return 0;
  uint32_t total = static_cast<uint32_t>(moved);
  if (total == first && want > first) {
    const int more = move(ring.Data, want - first);
    if (more > 0) total += static_cast<uint32_t>(more);
  }
  return total;
}

// A socket call within the direction's budget: at most the bytes left, none
// once the calls are spent.
int Received(SOCKET s, char* at, uint32_t n, int flags) {
  const int64_t most = NetWorkBytesLeft(NetWorkReceiving);
  if (most <= 0) return 0;
  const int got = recv(s, at, static_cast<int>(n < most ? n : most), flags);
  SpendNetWorkBudget(NetWorkReceiving, got);
  return got;
}

int Sent(SOCKET s, const char* from, uint32_t n) {
  const int64_t most = NetWorkBytesLeft(NetWorkSending);
  if (most <= 0) return 0;
  const int sent = send(s, from, static_cast<int>(n < most ? n : most), 0);
  SpendNetWorkBudget(NetWorkSending, sent);
  return sent;
}

// The budget ran out with work left: the hidden window gets the socket's
// event again (once until it is dispatched), and the next pump pass goes on.
int ContinueNextPass(NetWorkRecord* record, int event) {
  int& posted = event == FD_READ ? record->ReadContinuePosted : record->WriteContinuePosted;
  if (posted) return 0;
  posted = 1;
  PostMessageA(NetWorkState.HiddenWindow, SocketEventMessage, static_cast<WPARAM>(record->Socket),
               WSAMAKESELECTREPLY(event, 0));
  return 0;
}

int ReceiveMessages(int handle) {
  ProcessNetWorkMessage(0);
  NetWorkRecord* record = GetNetWorkRecord(handle);
  if (record == nullptr) {
    return WriteNetWorkLog("有効なネットワークハンドルではありません in RecvSocket\n");
  }
  if (record->Error) {
    return WriteNetWorkLog("このネットワークハンドルにはエラーが発生しています in RecvSocket\n");
  }
  if (!record->Framing) return 0;
  const SOCKET s = record->Socket;
  for (;;) {
    if (NetWorkBytesLeft(NetWorkReceiving) <= 0) return ContinueNextPass(record, FD_READ);
    if (record->RecvPending == 0) {
      // Back-pressure: while the program leaves this much unread, the bytes
      // stay in the socket and TCP slows the peer; taking data out goes on.
      if (record->RecvRing.Length > NetWorkRecvRingHold) return 0;
      // The header is taken as it comes, in pieces if so, and kept until
      // whole (one call where a peek and a receive were two).
      const int want = HeaderBytes - record->RecvHeaderHave;
      if (NetWorkBytesLeft(NetWorkReceiving) < want) return ContinueNextPass(record, FD_READ);
      const int got = Received(
          s, reinterpret_cast<char*>(record->RecvHeader) + record->RecvHeaderHave, want, 0);
      if (got <= 0) return 0;
      record->RecvHeaderHave += got;
      if (record->RecvHeaderHave < HeaderBytes) return 0;
      record->RecvHeaderHave = 0;
      record->RecvPending = ReadLittleEndian(record->RecvHeader);
      if (record->RecvPending > NetWorkMessageLimit ||
          GrowRingBuffer(&record->RecvRing, record->RecvPending) != 0) {
        WriteNetWorkLogFormat(
            "受信データを保存するリングバッファのリサイズに失敗しました(データサイズ %u byte)",
            record->RecvPending);
        record->Error = 1;
        return -1;
      }
      if (record->RecvPending == 0) continue;
    }
    RingBuffer& ring = record->RecvRing;
    WrapRingBufferPositions(&ring);
    const uint32_t received =
        MoveAroundEnd(ring, ring.WritePosition, record->RecvPending,
                      [s](char* at, uint32_t n) { return Received(s, at, n, 0); });
    AdvanceRingBufferWrite(&ring, received);
    record->RecvPending -= received;
    if (record->RecvPending != 0 && NetWorkBytesLeft(NetWorkReceiving) <= 0) {
      return ContinueNextPass(record, FD_READ);
    }
    if (received == 0 || record->RecvPending != 0) return 0;
    // The events that came meanwhile, before the next message.
    ProcessNetWorkMessage(0);
    if (GetNetWorkRecord(handle) != record) return 0;
  }
}

// Sends a message's header together with the first of its body, so that a
// small message leaves in one segment. The bytes sent, or -1; *offered is
// how much of the body went to the socket.
int SendHeaderAndStart(SOCKET s, const RingBuffer& ring, uint32_t length, uint32_t* offered) {
  static char staging[HeaderBytes + NetWorkSendStagingBytes];
  WriteLittleEndian(length, reinterpret_cast<unsigned char*>(staging));
  const uint32_t body = length < NetWorkSendStagingBytes ? length : NetWorkSendStagingBytes;
  if (body > 0) {
    // In two pieces around the end of the storage.
    const uint32_t contiguous = ring.Capacity - ring.ReadPosition;
    const uint32_t first = body < contiguous ? body : contiguous;
    std::memcpy(staging + HeaderBytes, ring.Data + ring.ReadPosition, first);
    std::memcpy(staging + HeaderBytes + first, ring.Data, body - first);
  }
  const int sent = Sent(s, staging, HeaderBytes + body);
  *offered = body;
  return sent;
}

int SendMessages(int handle) {
  // Nothing to send: no pumping either.
  const NetWorkRecord* idle = GetNetWorkRecord(handle);
  if (idle != nullptr && !idle->Error &&
      (!idle->Framing || GetRingBufferLength(&idle->SendRing) == 0)) {
    return 0;
  }
  ProcessNetWorkMessage(0);
  NetWorkRecord* record = GetNetWorkRecord(handle);
  if (record == nullptr) {
    return WriteNetWorkLog("有効なネットワークハンドルではありません in SendSocket\n");
  }
  if (record->Error) {
    return WriteNetWorkLog("このネットワークハンドルにはエラーが発生しています in SendSocket\n");
  }
  if (!record->Framing || GetRingBufferLength(&record->SendRing) == 0) return 0;
  const SOCKET s = record->Socket;
  RingBuffer& ring = record->SendRing;
  for (;;) {
    if (NetWorkBytesLeft(NetWorkSending) < HeaderBytes) return ContinueNextPass(record, FD_WRITE);
    if (record->SendHeaderPending != 0) {
      unsigned char header[HeaderBytes];
      WriteLittleEndian(record->SendRemaining, header);
      const int pending = record->SendHeaderPending;
      const int sent = Sent(s, reinterpret_cast<const char*>(header) + HeaderBytes - pending,
                            static_cast<uint32_t>(pending));
      if (sent < 0) return 0;
      record->SendHeaderPending -= sent;
      if (record->SendHeaderPending != 0) return 0;
    }
    WrapRingBufferPositions(&ring);
    bool cutShort = false;  // the socket (or the budget) took less than offered
    if (record->SendRemaining == 0) {
      record->SendRemaining = ring.Length;
      uint32_t offered = 0;
      const int went = SendHeaderAndStart(s, ring, record->SendRemaining, &offered);
      if (went < 0) {
        record->SendRemaining = 0;
        return 0;
      }
      if (went < HeaderBytes) {
        record->SendHeaderPending = HeaderBytes - went;
        return NetWorkBytesLeft(NetWorkSending) == 0 ? ContinueNextPass(record, FD_WRITE) : 0;
      }
      const uint32_t sent = static_cast<uint32_t>(went - HeaderBytes);
      AdvanceRingBufferRead(&ring, sent);
      record->SendRemaining -= sent;
      cutShort = sent < offered;
    } else {
      const uint32_t sent = MoveAroundEnd(ring, ring.ReadPosition, record->SendRemaining,
                                          [s](char* at, uint32_t n) { return Sent(s, at, n); });
      AdvanceRingBufferRead(&ring, sent);
      record->SendRemaining -= sent;
      cutShort = record->SendRemaining != 0;
    }
    // A short send re-arms the socket's FD_WRITE; a spent budget posts it.
    if (cutShort)
      return NetWorkBytesLeft(NetWorkSending) == 0 ? ContinueNextPass(record, FD_WRITE) : 0;
    if (ring.Length == 0) return 0;
    // The events that came meanwhile, before the next message.
    ProcessNetWorkMessage(0);
    if (GetNetWorkRecord(handle) != record) return 0;
  }
}

int Receive(int handle, void* buffer, int n, bool peek) {
  if (n < 0 || (n > 0 && buffer == nullptr) || !NetWorkState.Started ||
      GetNetWorkRecord(handle) == nullptr) {
    return -1;
  }
  ProcessNetWorkMessage(0);
  NetWorkRecord* record = GetNetWorkRecord(handle);
  if (record == nullptr) {
    return WriteNetWorkLog(peek ? "有効なネットワークハンドルではありません in NetWorkRecvToPeek\n"
                                : "有効なネットワークハンドルではありません in NetWorkRecv\n");
  }
  if (record->Error) {
    return WriteNetWorkLog(
        peek ? "このネットワークハンドルにはエラーが発生しています in NetWorkRecvToPeek\n"
             : "このネットワークハンドルにはエラーが発生しています in NetWorkRecv\n");
  }
  if (RecvSocket(handle) == -1) return -1;
  if (!record->Framing)
    return recv(record->Socket, static_cast<char*>(buffer), n, peek ? MSG_PEEK : 0);
  if (ReadRingBuffer(&record->RecvRing, buffer, n, peek ? 1 : 0) != 0) return -1;
  RecvSocket(handle);
  return 0;
}

}  // namespace

int RecvSocket(int handle) {
  NetWorkCallScope call;
  return RunPass(handle, &RecvSocketRunning, &RecvTurnedAway, ReceiveMessages, RecvSocket);
}

int SendSocket(int handle) {
  NetWorkCallScope call;
  return RunPass(handle, &SendSocketRunning, &SendTurnedAway, SendMessages, SendSocket);
}

int NetWorkRecv(int handle, void* buffer, int n) {
  NetWorkCallScope call;
  return Receive(handle, buffer, n, false);
}

int NetWorkRecvToPeek(int handle, void* buffer, int n) {
  NetWorkCallScope call;
  return Receive(handle, buffer, n, true);
}

int NetWorkSend(int handle, const void* data, int n) {
  NetWorkCallScope call;
  if (n < 0 || !NetWorkState.Started || GetNetWorkRecord(handle) == nullptr) return -1;
  ProcessNetWorkMessage(0);
  NetWorkRecord* record = GetNetWorkRecord(handle);
  if (record == nullptr) {
    return WriteNetWorkLog("有効なネットワークハンドルではありません in NetWorkSend\n");
  }
  if (record->Error) {
    return WriteNetWorkLog("このネットワークハンドルにはエラーが発生しています in NetWorkSend\n");
  }
  if (!record->Connected) return -1;
  SendSocket(handle);
  if (!record->Framing) return send(record->Socket, static_cast<const char*>(data), n, 0);
  if (AppendRingBuffer(&record->SendRing, data, n) != 0) {
    return WriteNetWorkLogFormat("送信データ %d byte の追加に失敗しました in NewWorkSend", n);
  }
  SendSocket(handle);
  return 0;
}

int GetNetWorkDataLength(int handle) {
  NetWorkCallScope call;
  if (!NetWorkState.Started) return -1;
  ProcessNetWorkMessage(0);
  RecvSocket(handle);
  SendSocket(handle);
  NetWorkRecord* record = GetNetWorkRecord(handle);
  if (record == nullptr) return -1;
  if (record->Error) {
    return WriteNetWorkLog(
        "このネットワークハンドルにはエラーが発生しています in GetNetWorkDataLength\n");
  }
  if (record->Framing) return static_cast<int>(GetRingBufferLength(&record->RecvRing));
  char byte;
  const int peeked = NetWorkRecvToPeek(handle, &byte, 1);
  if (peeked > 0) return 1;
  if (peeked == 0 || WSAGetLastError() == WSAEWOULDBLOCK) return 0;
  return -1;
}
