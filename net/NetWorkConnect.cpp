// Making, taking, watching and closing connections, and resolving hosts.
#include <cstring>

#include "core/MainWindow.h"
#include "core/StringRoutines.h"
#include "core/TimeClocks.h"
#include "net/NetWorkBudget.h"
#include "net/NetWorkLog.h"
#include "net/NetWorkState.h"

namespace {

constexpr long ConnectionEvents = FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE;
// Without FD_CONNECT, as an accepted socket is connected from the start.
constexpr long AcceptedEvents = FD_READ | FD_WRITE | FD_CLOSE;
constexpr int CloseWaitMilliseconds = 1000;

// The network starts when first needed, unless the main window is closing.
bool StartOnDemand() {
  if (NetWorkState.Started) return true;
  if (GetWindowClosingFlag()) return false;
  InitNetWork(nullptr);
  return NetWorkState.Started != 0;
}

int Elapsed(int since) { return GetMillisecondCountUnlocked(0) - since; }

// A fresh record: the settings in force and, length-prefixed, empty rings.
void SetUpRecord(NetWorkRecord& record) {
  // Wipes the ring fields without freeing them, so only a slot whose rings were given up may come
  // here. It also sets ConnectAnswer to 0, which the connect wait reads as no answer yet.
  std::memset(&record, 0, sizeof record);
  record.Used = 1;
  record.Framing = NetWorkState.RawModeSetting ? 0 : 1;
  record.AutoClose = NetWorkState.AutoCloseOffSetting ? 0 : 1;
  if (record.Framing) {
    InitRingBuffer(&record.RecvRing);
    InitRingBuffer(&record.SendRing);
  }
}

// Gives up a record that never became a handle.
int DropRecord(NetWorkRecord& record) {
  // The record is not in the handle list at this point, so there is nothing to unlink. Clearing
  // Used frees the slot for the next search, and the -1 is passed on by the callers.
  if (record.Socket != 0) closesocket(record.Socket);
  record.Socket = 0;
  FreeRingBuffer(&record.RecvRing);
  FreeRingBuffer(&record.SendRing);
  record.Used = 0;
  return -1;
}

int LogConnectFailure(const IPv4Address& address) {
  char text[128];
  FormatString(text, sizeof text, "%d.%d.%d.%d への接続に失敗しました。\n", address.Bytes[0],
               address.Bytes[1], address.Bytes[2], address.Bytes[3]);
  return WriteNetWorkLog(text);
}

// Hands out a matching connection if allowed, else takes a free slot, starts a non-blocking
// connect and pumps the hidden window until FD_CONNECT answers or ConnectTimeout runs out. The
// record becomes a handle only after success.
int OpenConnection(const IPv4Address* address, int port, bool mayReuse) {
  NetWorkCallScope call;
  NetWorkStateRecord& net = NetWorkState;
  if (!StartOnDemand() || address == nullptr) return -1;
  // Lets waiting FD_CLOSE events clear Connected first, so the search below does not hand out a
  // connection already known to be dropped.
  ProcessNetWorkMessage(0);
  const USHORT wirePort = htons(static_cast<USHORT>(port == -1 ? DefaultNetWorkPort : port));
  const int framing = net.RawModeSetting ? 0 : 1;
  const int autoClose = net.AutoCloseOffSetting ? 0 : 1;

  if (mayReuse) {
    for (int index = 0; index < NetWorkConnectionCount; index++) {
      const NetWorkRecord& record = net.Records[index];
      // The ports are compared in network order, as both sides are stored that way. Framing and
      // auto-close must match the settings in force, or the caller would get a stream that behaves
      // differently. No users are counted: two callers may hold the same handle, and closing it
      // ends the connection for both.
      if (record.Used && record.Connected && record.PeerPort == wirePort &&
          std::memcmp(&record.PeerAddress, address, sizeof *address) == 0 &&
          record.Framing == framing && record.AutoClose == autoClose) {
        return NetWorkHandleOf(index);
      }
    }
  }
  int index = 0;
  while (index < NetWorkConnectionCount && net.Records[index].Used) index++;
  if (index == NetWorkConnectionCount) return WriteNetWorkLog("ソケットに空きがありません\n");

  NetWorkRecord& record = net.Records[index];
  // Marks the slot used before any pumping, because an FD_ACCEPT dispatched during the wait below
  // looks for a free slot as well.
  SetUpRecord(record);
  record.Outgoing = 1;
  record.PeerAddress = *address;
  record.PeerPort = wirePort;

  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    WriteNetWorkLogFormat("WINSOCK.DLLが動作していません、ソケットの作成に失敗しました");
    return DropRecord(record);
  }
  // Must be stored before the pump runs: ProcessSocketEvent finds the record by its socket, and
  // FD_CONNECT would otherwise miss it.
  record.Socket = s;
  if (WSAAsyncSelect(s, net.HiddenWindow, SocketEventMessage, ConnectionEvents) == SOCKET_ERROR) {
    WriteNetWorkLogFormat("WSAAsyncSelectでエラーが発生しました");
    return DropRecord(record);
  }
  SOCKADDR_IN peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = wirePort;
  std::memcpy(&peer.sin_addr, address->Bytes, 4);
  // WSAAsyncSelect has made the socket non-blocking, so WSAEWOULDBLOCK is the normal result here
  // and means that the connect is under way.
  if (connect(s, reinterpret_cast<const SOCKADDR*>(&peer), sizeof peer) == SOCKET_ERROR &&
      WSAGetLastError() != WSAEWOULDBLOCK) {
    LogConnectFailure(*address);
    return DropRecord(record);
  }
  if (net.ConnectTimeout == 0) net.ConnectTimeout = DefaultConnectTimeout;
  const int start = GetMillisecondCountUnlocked(0);
  // ProcessSocketEvent sets ConnectAnswer to 1 or -1 from inside the pump; a refusal thus ends the
  // wait at once and does not use up the timeout.
  while (record.ConnectAnswer == 0 && Elapsed(start) < net.ConnectTimeout) {
    RenewNetWorkBudget();  // other connections' traffic never hides the answer
    ProcessNetWorkMessage(0);
  }
  // Covers both a refusal (-1) and a timeout (still 0).
  if (record.ConnectAnswer != 1) {
    LogConnectFailure(*address);
    return DropRecord(record);
  }
  return RegisterNetWorkRecord(index);
}

}  // namespace

int OpenNetWorkConnection(const IPv4Address* address, int port) {
  return OpenConnection(address, port, true);
}

int OpenNewNetWorkConnection(const IPv4Address* address, int port) {
  return OpenConnection(address, port, false);
}

// Called by the program and also by ProcessSocketEvent for FD_ACCEPT, so it can run inside a pump
// that another call started.
int AcceptNetWork() {
  NetWorkCallScope call;
  NetWorkStateRecord& net = NetWorkState;
  if (!net.Started) return -1;
  // Pumps before a slot is chosen: a dispatched FD_ACCEPT comes back into this function and may
  // fill one.
  ProcessNetWorkMessage(0);
  const NetWorkRecord& listening = net.Records[NetWorkListenIndex];
  if (!listening.Used) return -1;
  int index = 0;
  while (index < NetWorkConnectionCount && net.Records[index].Used) index++;
  if (index == NetWorkConnectionCount) {
    // Remembered for CloseNetWorkConnection, which asks for the event again once a slot is free.
    net.AcceptRefused = 1;
    return WriteNetWorkLog("空きソケットデータがなかったので accept を拒否しました \n");
  }
  NetWorkRecord& record = net.Records[index];
  SetUpRecord(record);
  record.Connected = 1;
  record.NewAccepted = 1;
  SOCKADDR_IN peer{};
  int peerLength = sizeof peer;
  const SOCKET s = accept(listening.Socket, reinterpret_cast<SOCKADDR*>(&peer), &peerLength);
  if (s == INVALID_SOCKET) {
    WriteNetWorkLogFormat("acceptに失敗しました");
    return DropRecord(record);
  }
  record.Socket = s;
  std::memcpy(record.PeerAddress.Bytes, &peer.sin_addr, 4);
  record.PeerPort = peer.sin_port;
  // An accepted socket inherits the listener's event selection, so it needs one of its own for
  // data and close events.
  if (WSAAsyncSelect(s, net.HiddenWindow, SocketEventMessage, AcceptedEvents) == SOCKET_ERROR) {
    WriteNetWorkLogFormat("WSAAsyncSelectのエラー in AcceptNetWork");
    return DropRecord(record);
  }
  RegisterNetWorkRecord(index);
  return 1;
}

// Waits up to a second for a message partly received and up to another for queued sends, then
// closes whatever is left. The pump in these waits can close the same record, so each round looks
// the handle up again before touching it.
int CloseNetWorkConnection(int handle) {
  NetWorkCallScope call;
  NetWorkStateRecord& net = NetWorkState;
  if (!net.Started) return -1;
  NetWorkRecord* record = GetNetWorkRecord(handle);
  if (record == nullptr) return -1;
  ProcessNetWorkMessage(0);
  // What is under way goes on for a while; a failing side ends its wait.
  int start = GetMillisecondCountUnlocked(0);
  while (GetNetWorkRecord(handle) == record && record->RecvPending != 0 &&
         Elapsed(start) < CloseWaitMilliseconds) {
    // Without fresh budgets the pump would stop after the first few megabytes, and the rest of the
    // wait would pass with nothing moved.
    RenewNetWorkBudget();
    ProcessNetWorkMessage(0);
    if (RecvSocket(handle) == -1) break;
  }
  start = GetMillisecondCountUnlocked(0);
  while (GetNetWorkRecord(handle) == record && GetRingBufferLength(&record->SendRing) != 0 &&
         Elapsed(start) < CloseWaitMilliseconds) {
    RenewNetWorkBudget();
    ProcessNetWorkMessage(0);
    if (SendSocket(handle) == -1) break;
  }
  if (GetNetWorkRecord(handle) != record) return 0;  // closed from inside the waits
  // An empty event mask stops further notifications before the socket number is given back and may
  // be used anew.
  WSAAsyncSelect(record->Socket, net.HiddenWindow, 0, 0);
  closesocket(record->Socket);
  record->Socket = 0;
  FreeRingBuffer(&record->RecvRing);
  FreeRingBuffer(&record->SendRing);
  // From here on GetNetWorkRecord refuses the handle, and the slot can be taken again.
  record->Used = 0;
  record->Connected = 0;
  record->DisconnectSeen = 1;
  record->Outgoing = 0;
  RemoveHandleListNode(&record->ListNode);
  const NetWorkRecord& listening = net.Records[NetWorkListenIndex];
  if (net.AcceptRefused && record != &listening && listening.Used) {
    net.AcceptRefused = 0;
    // A connection refused while the table was full still waits in the
    // listener's queue, and its FD_ACCEPT was spent: selecting again brings
    // it back, so the freed record takes the next one.
    WSAAsyncSelect(listening.Socket, net.HiddenWindow, SocketEventMessage, FD_ACCEPT);
  }
  return 0;
}

int GetNetWorkAcceptState(int handle) {
  NetWorkCallScope call;
  if (!NetWorkState.Started) return -1;
  ProcessNetWorkMessage(0);
  NetWorkRecord* record = GetNetWorkRecord(handle);
  if (record == nullptr) return -1;
  if (record->Error) {
    return WriteNetWorkLog(
        "このネットワークハンドルにはエラーが発生しています in GetNetWorkAcceptStateh\n");
  }
  // FD_CLOSE clears both flags; this query, the first to report the drop, sets DisconnectSeen.
  // Only then may ProcessNetWorkMessage(1) auto-close the record, so the handle stays valid until
  // the caller has been told.
  if (!record->Connected && !record->DisconnectSeen) record->DisconnectSeen = 1;
  return record->Connected ? 1 : 0;
}

int ResolveHostAddress(const char* host, IPv4Address* address) {
  if (!StartOnDemand() || host == nullptr || address == nullptr) return -1;
  // A dotted address is taken as it stands.
  const ULONG dotted = inet_addr(host);
  // inet_addr answers in network order, so the bytes are copied without swapping. The all-ones
  // broadcast address equals INADDR_NONE and goes on to the name lookup.
  if (dotted != INADDR_NONE) {
    std::memcpy(address->Bytes, &dotted, 4);
    return 0;
  }
  const HOSTENT* entry = gethostbyname(host);
  if (entry == nullptr || entry->h_addr_list[0] == nullptr) return -1;
  // Keeps the copy below at the four bytes an IPv4Address holds.
  if (entry->h_addrtype != AF_INET || entry->h_length != 4) return -2;
  // Takes the first address of the list. The entry is WinSock's own storage, which a later lookup
  // may overwrite, hence the copy.
  std::memcpy(address->Bytes, entry->h_addr_list[0], 4);
  return 0;
}
