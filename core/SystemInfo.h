// The system report gathered at start-up.
#pragma once

#include <cstdint>

struct SystemInfoRecord {
  char OsText[256];
  char CpuName[256];
  int CpuMhz;
  uint32_t FreePhysicalMemory;
  uint32_t TotalPhysicalMemory;
  char VideoDriver[256];
  char VideoDescription[256];
  uint32_t FreeVideoMemory;
  uint32_t TotalVideoMemory;
};
