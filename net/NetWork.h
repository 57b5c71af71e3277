// TCP connections as network handles (kind 9). Every socket reports its
// events to the hidden "WinSockProc" window, and the operations pump that
// window's messages themselves, so only the connect and close waits block.
// A connection is length-prefixed (each message a 4-byte little-endian
// length and its body, both directions through growable rings) or raw. The
// network starts on demand and ends at library end. All of it runs in the
// thread that holds the library lock; no public entry point reaches it yet.
#pragma once

#include <cstdint>

#include "host/WinTypes.h"

struct NetWorkRecord;

struct IPv4Address {
  uint8_t Bytes[4];  // network order: 127.0.0.1 is {127, 0, 0, 1}
};

// null parent: the main window. 0, or -1 after the failure's log line.
int InitNetWork(HWND parent);
int EndNetWork();  // 0; nothing when the network never started

// 0; -1 not found or not started; -2 no IPv4 address.
int ResolveHostAddress(const char* host, IPv4Address* address);
// A handle, or -1. Port -1 is 10001. A connected record to the same address
// and port made with the same settings is handed out again.
int OpenNetWorkConnection(const IPv4Address* address, int port);
// The same, always on a connection of its own.
int OpenNewNetWorkConnection(const IPv4Address* address, int port);
int AcceptNetWork();  // 1 when a connection waiting on the listening record was taken, else -1
int CloseNetWorkConnection(int handle);
int GetNetWorkAcceptState(int handle);  // 1 connected, 0 not, -1 bad handle or failed
// Length-prefixed: the bytes waiting. Raw: 1 when a byte waits, 0 when none
// waits or the peer closed, -1 on a socket error.
int GetNetWorkDataLength(int handle);
// Length-prefixed: 0, or -1 (nothing taken) when fewer than n bytes wait.
// Raw: recv's result.
int NetWorkRecv(int handle, void* buffer, int n);
int NetWorkRecvToPeek(int handle, void* buffer, int n);
// Length-prefixed: 0 once queued. Raw: send's result.
int NetWorkSend(int handle, const void* data, int n);

// For records made afterwards: 1 length-prefixed (default), 0 raw; 1
// auto-close (default), 0 off. The getters answer in the same sense.
int SetNetWorkFraming(int framing);
int GetNetWorkFraming();
int SetNetWorkAutoClose(int autoClose);
int GetNetWorkAutoClose();

// One pass of the hidden window's messages; with 1, first closes the records
// that failed or whose dropped connection has been seen (auto-close). 0.
int ProcessNetWorkMessage(int closeFlag);
LRESULT ProcessSocketEvent(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT WinSockWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Move bytes between a length-prefixed record's socket and its rings.
int RecvSocket(int handle);
int SendSocket(int handle);

NetWorkRecord* GetNetWorkRecord(int handle);  // null for a bad handle
