// The socket half of the platform stand-in: the WinSock 1.1 calls the network
// layer makes, with the names it uses. Backed by POSIX sockets
// (HostSocketPosix.cpp) or, for tests and fuzzing, by scripted peers
// (HostSocketScript.h).
//
// Rules the callers rely on:
// - A SOCKET is an entry of the stand-in's own table, never 0 and never
//   INVALID_SOCKET; the numbers are not reused within a run.
// - WSAAsyncSelect makes the socket non-blocking. The events are found when
//   the selecting window's thread looks at its queue (PeekMessageA and
//   GetMessageA poll that thread's sockets first) and arrive there as posted
//   messages: FD_READ while bytes wait (again after each recv), FD_ACCEPT
//   while a connection waits (again after each accept), at most one of each
//   queued per socket; FD_CONNECT once, with the connect's error; FD_WRITE
//   once the socket is connected or accepted, and once when room frees after
//   a send that would block; FD_CLOSE once when the peer's end arrives (bytes
//   may still wait), with WSAECONNRESET after a reset. A peek that finds no
//   more bytes than the last does not bring another FD_READ.
// - send never raises SIGPIPE. WSAGetLastError is per thread.
// - This header and the POSIX socket headers never meet in one file.
#pragma once

#include "host/WinTypes.h"

using SOCKET = uintptr_t;
using UCHAR = uint8_t;
using USHORT = uint16_t;  // ULONG is the kernel half's

#define INVALID_SOCKET (~static_cast<SOCKET>(0))
#define SOCKET_ERROR (-1)

#define AF_INET 2
#define SOCK_STREAM 1
#define IPPROTO_TCP 6
#define MSG_PEEK 0x2
#define INADDR_ANY 0x00000000u
#define INADDR_NONE 0xFFFFFFFFu
#define SOMAXCONN 0x7FFFFFFF

struct IN_ADDR {
  union {
    struct {
      UCHAR s_b1, s_b2, s_b3, s_b4;
    } S_un_b;
    ULONG S_addr;  // network byte order
  } S_un;
};

struct SOCKADDR {
  USHORT sa_family;
  char sa_data[14];
};

struct SOCKADDR_IN {
  short sin_family;
  USHORT sin_port;  // network byte order
  IN_ADDR sin_addr;
  char sin_zero[8];
};

struct HOSTENT {
  char* h_name;
  char** h_aliases;
  short h_addrtype;
  short h_length;
  char** h_addr_list;  // null-terminated; each entry h_length bytes
};

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128
struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
};

#ifndef MAKEWORD
#define MAKEWORD(low, high)                                \
  (static_cast<WORD>((static_cast<unsigned>(low) & 0xFF) | \
                     ((static_cast<unsigned>(high) & 0xFF) << 8)))
#endif

// Events of WSAAsyncSelect and the words of their message's lParam.
#define FD_READ 0x01
#define FD_WRITE 0x02
#define FD_OOB 0x04
#define FD_ACCEPT 0x08
#define FD_CONNECT 0x10
#define FD_CLOSE 0x20
#define WSAGETSELECTEVENT(lParam) (static_cast<int>(static_cast<uintptr_t>(lParam) & 0xFFFF))
#define WSAGETSELECTERROR(lParam) \
  (static_cast<int>((static_cast<uintptr_t>(lParam) >> 16) & 0xFFFF))
#define WSAMAKESELECTREPLY(event, error)                         \
  (static_cast<LPARAM>((static_cast<uint32_t>(event) & 0xFFFF) | \
                       (static_cast<uint32_t>(error) << 16)))

// Error codes.
#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAEALREADY 10037
#define WSAENOTSOCK 10038
#define WSAEMSGSIZE 10040
#define WSAEPROTONOSUPPORT 10043
#define WSAEOPNOTSUPP 10045
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAENETRESET 10052
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAEHOSTUNREACH 10065
#define WSANOTINITIALISED 10093
#define WSAHOST_NOT_FOUND 11001
#define WSANO_DATA 11004

// Start and end: the stand-in speaks version 1.1 whatever is asked for; the
// calls nest, each start wanting its cleanup.
int WSAStartup(WORD versionRequested, WSADATA* data);
int WSACleanup();
int WSAGetLastError();

// Names and addresses. gethostbyname gives IPv4 addresses only; its record
// lives in per-thread storage until the thread's next call.
int gethostname(char* name, int length);
HOSTENT* gethostbyname(const char* name);
ULONG inet_addr(const char* dotted);  // INADDR_NONE for anything but a dotted IPv4 address
USHORT htons(USHORT value);
USHORT ntohs(USHORT value);

// Sockets. Only AF_INET, SOCK_STREAM is supported.
SOCKET socket(int family, int type, int protocol);
// Events 0 stops the notifications; any other mask needs a live window.
int WSAAsyncSelect(SOCKET s, HWND window, UINT message, long events);
int connect(SOCKET s, const SOCKADDR* name, int nameLength);
SOCKET accept(SOCKET s, SOCKADDR* address, int* addressLength);
int recv(SOCKET s, char* buffer, int length, int flags);  // flags 0 or MSG_PEEK
int send(SOCKET s, const char* buffer, int length, int flags);
int closesocket(SOCKET s);
int bind(SOCKET s, const SOCKADDR* name, int nameLength);
int listen(SOCKET s, int backlog);
int getsockname(SOCKET s, SOCKADDR* name, int* nameLength);
