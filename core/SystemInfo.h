// The system report gathered at start-up.
#pragma once

#include <cstdint>

struct OSVERSIONINFOA;

struct SystemInfoRecord {
  char OsText[256];   // "%s ( Build %d %s )"
  char CpuName[256];  // brand string; empty when the processor gives none
  int CpuMhz;         // 0 when not measured
  uint32_t FreePhysicalMemory;
  uint32_t TotalPhysicalMemory;
  char VideoDriver[256];
  char VideoDescription[256];
  uint32_t FreeVideoMemory;
  uint32_t TotalVideoMemory;
};

// What the processor tells about itself through CPUID.
struct CpuIdentity {
  int HasCpuid;
  char Vendor[13];  // EBX, EDX, ECX of leaf 0
  int HasTsc;       // leaf 1 EDX bit 4
  int HasMmx;       // leaf 1 EDX bit 23
  char Brand[49];   // leaves 0x80000002-0x80000004; empty when missing
};

// Logs the report and fills the record and the report's codes in
// SystemState; 0.
int GatherSystemInfo();
SystemInfoRecord* GetSystemInfoRecord();
int GetMmxAvailable();

// The pieces of the report, apart so each can be checked on its own.
void ReadCpuIdentity(CpuIdentity* cpu);
int GatherSystemInfoFor(const CpuIdentity* cpu);
// Writes "Windows" and the version's name into `name` (32 bytes or more);
// returns the OS code, or `previousCode` for a version the table lacks.
int DescribeWindowsVersion(const OSVERSIONINFOA* info, char* name, int previousCode);
// MHz from the time-stamp ticks counted over 500 ms, truncated.
int TscTicksToMhz(int64_t ticks);
