// What the WinSock stand-in asks of one socket's far side: POSIX
// (HostSocketPosix.cpp) or a scripted peer (HostSocketScript.cpp). Errors are
// WinSock codes. Only host/ includes this; it includes no socket header.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace hostsock {

// One look at a socket, never waiting.
struct EndpointState {
  int Available = 0;             // bytes that a recv would find now
  bool AcceptWaiting = false;    // a listening socket has a connection
  bool Writable = false;         // a send would take bytes
  bool PeerClosed = false;       // the peer's end arrived (bytes may still wait)
  int Error = 0;                 // a pending error (a reset, a failed connect), else 0
  bool ConnectFinished = false;  // a connect in progress has ended (Error tells how)
};

class Endpoint {
 public:
  virtual ~Endpoint() = default;
  virtual void SetNonBlocking() = 0;
  // Each returns 0, or a WinSock error code (WSAEWOULDBLOCK for a connect
  // in progress).
  virtual int Bind(uint32_t address, uint16_t port) = 0;  // both in network order
  virtual int Listen(int backlog) = 0;
  virtual int Connect(uint32_t address, uint16_t port) = 0;
  virtual int LocalName(uint32_t* address, uint16_t* port) = 0;
  // Null with *error set when nothing could be accepted.
  virtual std::unique_ptr<Endpoint> Accept(uint32_t* address, uint16_t* port, int* error) = 0;
  // Bytes moved, or -1 with *error set.
  virtual int Recv(char* buffer, int length, bool peek, int* error) = 0;
  virtual int Send(const char* buffer, int length, int* error) = 0;
  // `connecting`: the socket waits for its connect to end.
  virtual EndpointState Look(bool connecting) = 0;
};

// Looks at many endpoints at once: the POSIX ones in a single system call,
// the others one by one. Each item's State is filled in; true when every
// one was a POSIX socket.
struct EndpointLook {
  Endpoint* Far;
  bool Connecting;
  bool CountBytes;  // Available must be the bytes waiting, not just "some"
  EndpointState State;
};
bool LookAtAll(std::vector<EndpointLook>& looks);

// A POSIX TCP socket, or null with *error set.
std::unique_ptr<Endpoint> MakePosixEndpoint(int* error);
// Names through the C library: 0 or a WinSock error code.
int PosixHostName(char* name, int length);
// The IPv4 addresses of a name (network order), the first being the one to
// use; empty when there is none.
std::vector<uint32_t> PosixResolveIpv4(const char* name);
// A dotted IPv4 address in network order, or 0xFFFFFFFF.
uint32_t PosixParseDotted(const char* text);
// A scripted socket (HostSocketScript.cpp).
std::unique_ptr<Endpoint> MakeScriptedEndpoint();
// True while new sockets are scripted.
bool ScriptedSocketsOn();

// The far side of a live socket of the stand-in's table, or null.
std::shared_ptr<Endpoint> FindEndpoint(uintptr_t socket);
// Posts the events of the calling thread's selected sockets (HostWinSock.cpp);
// every look at a thread's queue runs it first.
void PollSocketEventsOfThisThread();

}  // namespace hostsock
