// The network's records: 256 connection records and the listening record,
// the live-handle list, the settings and the hidden window. Only net/ and
// the test-side starter include this.
#pragma once

#include <cstdint>

#include "core/HandleList.h"
#include "host/HostWinSock.h"
#include "host/HostWindow.h"
#include "net/NetWork.h"
#include "net/RingBuffer.h"

constexpr int NetWorkConnectionCount = 256;
constexpr int NetWorkListenIndex = 256;  // the listening record
constexpr int NetWorkRecordCount = NetWorkConnectionCount + 1;
constexpr int DefaultNetWorkPort = 10001;
constexpr int DefaultConnectTimeout = 2000;  // ms
// The longest incoming message body; a longer one fails its connection.
// The fuzz build checks the same paths under a lower limit, so that no run
// spends its time on allocating.
#ifndef ZK_NET_MESSAGE_LIMIT
#define ZK_NET_MESSAGE_LIMIT (16u << 20)
#endif
constexpr uint32_t NetWorkMessageLimit = ZK_NET_MESSAGE_LIMIT;
// While the receive ring holds more than this, no further message is taken
// from the socket (one largest message and a socket buffer's worth): the
// ring's storage stays under this plus the next message.
constexpr uint32_t NetWorkRecvRingHold = NetWorkMessageLimit + (4u << 20);
// A message's header leaves together with up to this much of its body.
constexpr uint32_t NetWorkSendStagingBytes = 64 << 10;
constexpr UINT SocketEventMessage = WM_USER + 0x105;
constexpr char WinSockWindowClass[] = "WinSockProc";

struct NetWorkRecord {
  int Used;
  int Error;  // the receive ring could not grow: the handle is unusable
  int Connected;
  int DisconnectSeen;
  int Outgoing;
  int NewAccepted;
  int Framing;  // 1 length-prefixed, 0 raw
  int AutoClose;
  int CheckID;
  SOCKET Socket;         // 0: none
  uint32_t RecvPending;  // body bytes of the incoming message still to come
  // The incoming message's header while it arrives (RecvPending is 0).
  unsigned char RecvHeader[4];
  int RecvHeaderHave;
  RingBuffer RecvRing;
  RingBuffer SendRing;
  uint32_t SendRemaining;  // body bytes of the outgoing message still to go
  int SendHeaderPending;   // bytes of its 4-byte header still to go
  IPv4Address PeerAddress;
  USHORT PeerPort;  // network byte order
  HandleListNode ListNode;
  // The connect's answer: 0 none yet, 1 connected, -1 refused. The connect
  // wait ends at it, also when the peer's close came right behind.
  int ConnectAnswer;
  // An FD_READ or FD_WRITE that a mover out of budget posted to go on with
  // is queued.
  int ReadContinuePosted;
  int WriteContinuePosted;
};

struct NetWorkStateRecord {
  NetWorkRecord Records[NetWorkRecordCount];
  HandleListNode ListFirst;
  HandleListNode ListLast;
  int NextCheckId;
  int Started;
  int SlotCount;
  IPv4Address OwnAddress;
  int ConnectTimeout;  // 0 means the default
  HWND ParentWindow;
  HWND HiddenWindow;
  int RawModeSetting;       // 1: new records are raw
  int AutoCloseOffSetting;  // 1: new records do not close themselves
  int HiddenWindowGone;
  // A waiting connection was refused for want of a free record: the next
  // close asks for FD_ACCEPT again.
  int AcceptRefused;
};

extern NetWorkStateRecord NetWorkState;

// The handle of record `index` with its check id.
int NetWorkHandleOf(int index);
// Links a freshly made record into the live list and gives it its check id
// and handle.
int RegisterNetWorkRecord(int index);
