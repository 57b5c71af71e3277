/*
 * Passes the network's lines on to the application log; the formatting variant reads
 * WSAGetLastError itself, so it must be called before another WinSock call replaces the error.
 */
#include "net/NetWorkLog.h"

#include <cstdarg>

#include "core/AppLog.h"
#include "core/StringRoutines.h"
#include "host/HostWinSock.h"

namespace {
constexpr int FormatBufferBytes = 1024;
}

int WriteNetWorkLog(const char* text) { return WriteAppLog(text); }

int WriteNetWorkLogFormat(const char* format, ...) {
  char text[FormatBufferBytes];
  va_list args;
  va_start(args, format);
  FormatStringV(text, sizeof text, format, args);
  va_end(args);
  return WriteAppLogFormat("ネットワークログ。%s[%d]", text, WSAGetLastError());
}

int IndentNetWorkLog() { return IndentAppLog(); }
int OutdentNetWorkLog() { return OutdentAppLog(); }
