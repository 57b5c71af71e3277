// Clocks of the kernel stand-in: the clock in force (real or virtual), the
// multimedia millisecond timer, the performance counter and the local time.
#include <ctime>

#include <atomic>
#include <chrono>
#include <thread>

#include "host/HostClock.h"
#include "host/HostKernel.h"

namespace {
using Clock = std::chrono::steady_clock;
// Zero point of the real clock; being steady, it does not jump when the system time is set.
const Clock::time_point ProcessStart = Clock::now();

std::atomic<bool> VirtualOn{false};
std::atomic<DWORD> SwitchingThread{0};
std::atomic<uint64_t> VirtualNs{0};

uint64_t RealNs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - ProcessStart).count());
}

// The acquire load pairs with the release store in HostUseVirtualClock: a thread that sees the
// flag on also sees the thread id stored before it, so a relaxed load is enough for the id.
bool OnSwitchingThread() {
  return VirtualOn.load(std::memory_order_acquire) &&
         SwitchingThread.load(std::memory_order_relaxed) == GetCurrentThreadId();
}
}  // namespace

void HostUseVirtualClock() {
  // Virtual time carries on from the real reading, so the switch causes no jump back. A repeated
  // call keeps the virtual time and only makes the caller the switching thread.
  if (!VirtualOn.load()) VirtualNs.store(RealNs());
  SwitchingThread.store(GetCurrentThreadId());
  VirtualOn.store(true, std::memory_order_release);
}

bool HostVirtualClockOn() { return VirtualOn.load(std::memory_order_acquire); }

void HostAdvanceVirtualClock(uint64_t nanoseconds) { VirtualNs.fetch_add(nanoseconds); }

uint64_t HostClockNanoseconds() {
  return VirtualOn.load(std::memory_order_acquire) ? VirtualNs.load() : RealNs();
}

uint64_t HostClockTick() {
  // fetch_add returns the old value, so the step is added again to give the new one. Other threads
  // read the virtual clock without moving it.
  if (OnSwitchingThread()) return VirtualNs.fetch_add(HostClockReadStepNs) + HostClockReadStepNs;
  return HostClockNanoseconds();
}

void HostLetTimePass(uint64_t nanoseconds) {
  if (OnSwitchingThread()) {
    // Even a pass of 0 moves time on, so a polling loop ends.
    VirtualNs.fetch_add(nanoseconds != 0 ? nanoseconds : HostClockReadStepNs);
    std::this_thread::yield();  // a loop that waits for another thread lets it run
  } else if (nanoseconds == 0) {
    std::this_thread::yield();
  } else {
    // Also reached by other threads while the virtual clock is on: they sleep in real time and
    // leave virtual time alone.
    std::this_thread::sleep_for(std::chrono::nanoseconds(nanoseconds));
  }
}

// The cast keeps the low 32 bits, so the value wraps to 0 after 2^32 ms, about 49.7 days.
DWORD timeGetTime() { return static_cast<DWORD>(HostClockTick() / 1000000); }

UINT timeGetDevCaps(TIMECAPS* caps, UINT size) {
  if (!caps || size < sizeof(TIMECAPS)) return 97;  // invalid parameter
  caps->wPeriodMin = 1;
  caps->wPeriodMax = 1000000;
  return TIMERR_NOERROR;
}

UINT timeBeginPeriod(UINT) { return TIMERR_NOERROR; }
UINT timeEndPeriod(UINT) { return TIMERR_NOERROR; }

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (!count) return FALSE;
  count->QuadPart = static_cast<LONGLONG>(HostClockTick());
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) return FALSE;
  // The counter is in nanoseconds, hence 10^9 counts a second; change both together.
  frequency->QuadPart = 1000000000;
  return TRUE;
}

void GetLocalTime(SYSTEMTIME* time) {
  // Wall time comes from the system clock even when the virtual clock is on. Seconds and
  // milliseconds derive from this one reading, so they belong to the same instant.
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  time->wYear = static_cast<WORD>(local.tm_year + 1900);
  time->wMonth = static_cast<WORD>(local.tm_mon + 1);
  time->wDayOfWeek = static_cast<WORD>(local.tm_wday);
  time->wDay = static_cast<WORD>(local.tm_mday);
  time->wHour = static_cast<WORD>(local.tm_hour);
  time->wMinute = static_cast<WORD>(local.tm_min);
  time->wSecond = static_cast<WORD>(local.tm_sec);
  time->wMilliseconds = static_cast<WORD>(millis);
}
