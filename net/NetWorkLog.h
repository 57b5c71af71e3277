// The network's log lines: the library log, and a formatted variant that
// names the last WinSock error.
#pragma once

int WriteNetWorkLog(const char* text);  // -1
// Logs "ネットワークログ。<text>[<WSAGetLastError>]" as one line; -1.
int WriteNetWorkLogFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
int IndentNetWorkLog();
int OutdentNetWorkLog();
