// Settings and state of the log file.
#pragma once

#include <cstdint>

#include "host/HostKernel.h"

struct AppLogSettings {
  int LogOff;
  int DateNamedFile;
  int NoTimeStamp;
  char LogFileName[MAX_PATH];
  uint32_t StartTime;
  int IndentLevel;
  int MidLine;
};
