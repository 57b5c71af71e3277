// The test-side start of the network's far ends: the listening record (the
// library has no operation that listens), handing out accepted connections,
// and bounded pumping on the real clock.
#pragma once

#include <functional>
#include <string>

#include "net/NetWork.h"

// Starts the network when needed, then makes record 256 listen on
// 127.0.0.1 at `port` (0: a free one) with FD_ACCEPT selected. Its handle,
// or -1 (the port taken, say).
int StartNetWorkListening(int port = 0);
int ListeningPort();  // the listening record's port, or 0
// The handle of a connection AcceptNetWork made and nobody took yet, or -1.
int TakeAcceptedNetWork();

// ProcessNetWorkMessage(closeFlag) until `condition` holds; false when it
// still does not after 20 s.
bool PumpNetWorkUntil(const std::function<bool()>& condition, int closeFlag = 0);

IPv4Address Loopback();
// A message on the wire: its 4-byte little-endian length, then its bytes.
std::string FramedMessage(const std::string& body);
