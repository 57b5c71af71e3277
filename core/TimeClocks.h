// The library's clocks and the local date. The clocks only read the core's
// state, so they run under the caller's lock or none.
#pragma once

#include <cstdint>

struct LocalDateTime {
  int Year;
  int Month;  // 1-12
  int Day;    // 1-31
  int Hour;   // 0-23
  int Minute;
  int Second;
};

// Milliseconds. With 1, after start-up and with a measured time-stamp
// counter, from the counter; otherwise timeGetTime.
int GetMillisecondCountUnlocked(int useTimeStampCounter);
// Microseconds: the time-stamp counter as above, else the performance
// counter when start-up chose it, else timeGetTime x 1000.
int64_t GetMicrosecondCount(int useTimeStampCounter);
int GetLocalDateTime(LocalDateTime* dateTime);
