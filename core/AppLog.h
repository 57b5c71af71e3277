// The log file, the debugger output and the fatal stop.
#pragma once

int StartAppLog();                  // 1
int WriteAppLog(const char* text);  // always -1
// Formats into 1,024 bytes (cut on a character boundary), adds "\n", writes.
int WriteAppLogFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
int IndentAppLog();
int OutdentAppLog();
int SetAppLogEnabledUnlocked(int enabled);
// Writes the text and a line end, ends the library, destroys the lock and
// ends the process with exit code -1.
[[noreturn]] void TerminateWithLog(const char* text);
[[noreturn]] void TerminateWithLogFormat(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
