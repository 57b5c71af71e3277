// The log file, the debugger output and the fatal stop.
#pragma once

int StartAppLog();
int WriteAppLog(const char* text);  // always -1
int WriteAppLogFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
int IndentAppLog();
int OutdentAppLog();
int SetAppLogEnabledUnlocked(int enabled);
[[noreturn]] void TerminateWithLog(const char* text);
[[noreturn]] void TerminateWithLogFormat(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
