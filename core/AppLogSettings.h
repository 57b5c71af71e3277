// Settings and state of the log file.
#pragma once

#include <cstdint>

#include "host/HostKernel.h"

// At most this many TABs of indentation are written in front of a line.
constexpr int AppLogIndentLimit = 255;

struct AppLogSettings {
  int LogOff;                      // 1 = no file and no debugger output
  int DateNamedFile;               // 1 = "AppLog<date and time>.txt"
  int NoTimeStamp;                 // 1 = lines carry no "%d:" stamp
  char LogFileName[MAX_PATH];      // name only, in the start directory
  uint32_t StartTime;              // timeGetTime at the log start
  int IndentLevel;                 // TABs in front of each new line
  int MidLine;                     // 1 = the next text continues the line
};
