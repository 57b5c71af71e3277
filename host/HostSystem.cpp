// Heap, system report, processor and debugger output of the kernel
// stand-in.
#include <cpuid.h>
#include <sys/sysinfo.h>
#include <x86intrin.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "host/HostClock.h"
#include "host/HostCodePage.h"
#include "host/HostKernel.h"

// ---- Heap: the C runtime's heap; malloc blocks are 16-byte aligned. ----
HANDLE GetProcessHeap() {
  static int heap;
  return &heap;
}

void* HeapAlloc(HANDLE, DWORD flags, size_t bytes) {
  void* block = std::malloc(bytes ? bytes : 1);
  if (block && (flags & HEAP_ZERO_MEMORY)) std::memset(block, 0, bytes);
  return block;
}

BOOL HeapFree(HANDLE, DWORD, void* block) {
  std::free(block);
  return TRUE;
}

// ---- System report ----
void GlobalMemoryStatus(MEMORYSTATUS* status) {
  struct sysinfo info {};
  sysinfo(&info);
  auto clamp = [](uint64_t bytes) -> size_t { return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : bytes; };
  uint64_t unit = info.mem_unit ? info.mem_unit : 1;
  uint64_t total = info.totalram * unit;
  uint64_t free = (info.freeram + info.bufferram) * unit;
  status->dwLength = sizeof(MEMORYSTATUS);
  status->dwMemoryLoad = total ? static_cast<DWORD>(100 - free * 100 / total) : 0;
  status->dwTotalPhys = clamp(total);
  status->dwAvailPhys = clamp(free);
  status->dwTotalPageFile = clamp((info.totalram + info.totalswap) * unit);
  status->dwAvailPageFile = clamp((info.freeram + info.freeswap) * unit);
  status->dwTotalVirtual = 0x7FFE0000u;  // the 32-bit user address space
  status->dwAvailVirtual = 0x7FFE0000u;
}

namespace {
std::atomic<UINT> OEMCodePage{932};
}

UINT GetOEMCP() { return OEMCodePage.load(); }
void HostSetOEMCodePage(UINT codePage) { OEMCodePage = codePage == 949 ? 949 : 932; }

BOOL GetVersionExA(OSVERSIONINFOA* info) {
  if (!info || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOA)) return FALSE;
  info->dwMajorVersion = 5;
  info->dwMinorVersion = 1;
  info->dwBuildNumber = 2600;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  std::snprintf(info->szCSDVersion, sizeof info->szCSDVersion, "Service Pack 3");
  return TRUE;
}

// ---- Processor ----
bool HostCpuidAvailable() { return true; }  // every x86_64 processor has CPUID

void HostCpuid(uint32_t leaf, uint32_t regs[4]) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid_count(leaf, 0, a, b, c, d);
  regs[0] = a;
  regs[1] = b;
  regs[2] = c;
  regs[3] = d;
}

uint64_t HostReadTimeStampCounter() {
  if (!HostVirtualClockOn()) return __rdtsc();
  // The virtual processor's counter runs at a fixed rate.
  const uint64_t ns = HostClockTick();
  return ns / 1000000000u * HostVirtualTscHz + ns % 1000000000u * (HostVirtualTscHz / 1000000000u);
}

// ---- Debugger output: an in-process sink, optionally echoed to stderr. ----
namespace {
constexpr size_t DebugSinkLimit = 1 << 20;
std::mutex DebugMutex;
std::string& DebugSink() {
  static std::string sink;
  return sink;
}
bool EchoDebugToStderr() {
  static const bool echo = [] {
    const char* value = std::getenv("ZK_DEBUG_STDERR");
    return value && std::strcmp(value, "1") == 0;
  }();
  return echo;
}
}  // namespace

void OutputDebugStringA(const char* text) {
  if (!text) return;
  std::lock_guard<std::mutex> lock(DebugMutex);
  std::string& sink = DebugSink();
  // A long run with the log on must not grow without bound: keep the newest.
  if (sink.size() > DebugSinkLimit) sink.erase(0, sink.size() - DebugSinkLimit / 2);
  sink += text;
  if (EchoDebugToStderr()) std::fputs(Cp932ToUtf8(text).c_str(), stderr);
}

const char* HostDebugOutput() {
  // The sink only grows between clears; callers read it on one thread.
  std::lock_guard<std::mutex> lock(DebugMutex);
  return DebugSink().c_str();
}

void HostClearDebugOutput() {
  std::lock_guard<std::mutex> lock(DebugMutex);
  DebugSink().clear();
}
