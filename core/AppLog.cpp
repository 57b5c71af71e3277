#include "core/AppLog.h"

#include <cstdlib>

// Placeholder log until the log file is built.
int StartAppLog() { return 1; }
int WriteAppLog(const char*) { return -1; }
int WriteAppLogFormat(const char*, ...) { return -1; }
int IndentAppLog() { return 0; }
int OutdentAppLog() { return 0; }
int SetAppLogEnabledUnlocked(int) { return 0; }
void TerminateWithLog(const char*) { std::exit(255); }
void TerminateWithLogFormat(const char*, ...) { std::exit(255); }
