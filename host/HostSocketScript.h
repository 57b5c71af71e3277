// Scripted peers behind the WinSock stand-in, for tests and fuzzing: while
// switched on, every new socket talks to a script instead of the network.
// Nothing touches the machine's network and nothing depends on timing:
//
// - connect ends at the socket's first look (FD_CONNECT), refused when the
//   script says so; the address is not checked.
// - Each look at a connected socket (the event poll of its window's thread)
//   lets the next incoming step arrive: a chunk of bytes, a pause (nothing
//   arrives), the peer's close (bytes already there stay readable) or a
//   reset (they are dropped; recv and send fail with WSAECONNRESET).
// - Each send takes at most the next entry of SendSizes (-1: would block),
//   then at most SendLimit bytes (0: all), nothing while blocked.
// - A listening socket accepts the connections queued for it.
//
// Scripts are taken in order by the connects and accepts that follow; a
// socket without one has an idle peer that never sends or closes.
#pragma once

#include <string>
#include <vector>

#include "host/HostWinSock.h"

struct SocketScriptStep {
  enum StepKind { Bytes, Pause, Close, Reset };
  StepKind Kind;
  std::string Data;  // Bytes only
};

struct SocketScript {
  std::vector<SocketScriptStep> Incoming;
  std::vector<int> SendSizes;
  int SendLimit = 0;
  bool RefuseConnect = false;
};

// On: sockets made afterwards are scripted. Off also forgets queued scripts.
void HostSetScriptedSockets(int on);
void HostQueueSocketScript(const SocketScript& script);

// The running script of a scripted socket; each returns false for a socket
// that is not (or no longer) scripted.
bool HostScriptAppend(SOCKET s, const SocketScriptStep& step);
bool HostScriptSetSendBlocked(SOCKET s, int blocked);
// Connections waiting on a listening scripted socket; each takes the next
// queued script when it is accepted.
bool HostScriptAddPendingConnections(SOCKET listening, int count);
// Everything the socket has sent so far.
std::string HostScriptSentBytes(SOCKET s);
