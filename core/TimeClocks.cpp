/*
 * Supplies the time in milliseconds and microseconds, and the local date. Both clocks ask
 * UseTimeStampCounter whether the processor's counter may be used, then scale it by
 * SystemState.TscSample, the ticks in 500 ms; otherwise they fall back to the system clocks.
 */
#include "core/TimeClocks.h"

#include "core/StringRoutines.h"
#include "core/SystemState.h"
#include "host/HostKernel.h"

namespace {

// The counter path needs a finished start-up and a sample to scale by; a
// zero sample would divide by zero, so the clocks fall back instead.
bool UseTimeStampCounter(int requested) {
  return requested == 1 && SystemState.TscAvailable == 1 && SystemState.LibraryInitialised == 1 &&
         SystemState.TscSample != 0;
}

}  // namespace

int GetMillisecondCountUnlocked(int useTimeStampCounter) {
  if (UseTimeStampCounter(useTimeStampCounter)) {
    const double ticks = static_cast<double>(HostReadTimeStampCounter());
    // With a sample of 1,000,000,000, a counter of 3,000,000,000 gives 1500 ms.
    return DoubleToInt(ticks * 500.0 / static_cast<double>(SystemState.TscSample));
  }
  // The unsigned count turns negative after about 24.8 days, so intervals must be taken as
  // unsigned differences.
  return static_cast<int>(timeGetTime());
}

int64_t GetMicrosecondCount(int useTimeStampCounter) {
  if (UseTimeStampCounter(useTimeStampCounter)) {
    const double ticks = static_cast<double>(HostReadTimeStampCounter());
    return DoubleToInt64(ticks * 500000.0 / static_cast<double>(SystemState.TscSample));
  }
  if (SystemState.PerformanceCounterUsed != 0 && SystemState.PerformanceFrequency > 0) {
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    // Dividing first, in double, avoids overflowing 64 bits with count times a million.
    const double seconds = static_cast<double>(count.QuadPart) /
                           static_cast<double>(SystemState.PerformanceFrequency);
    return DoubleToInt64(seconds * 1000000.0);
  }
  return static_cast<int64_t>(timeGetTime()) * 1000;
}

int GetLocalDateTime(LocalDateTime* dateTime) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  dateTime->Year = now.wYear;
  dateTime->Month = now.wMonth;
  dateTime->Day = now.wDay;
  dateTime->Hour = now.wHour;
  dateTime->Minute = now.wMinute;
  dateTime->Second = now.wSecond;
  return 0;
}
