// The millisecond and microsecond clocks and the local date.
#include <gtest/gtest.h>

#include "core/StringRoutines.h"
#include "core/SystemState.h"
#include "core/TimeClocks.h"
#include "host/HostKernel.h"

namespace {

// Checks which time source the clocks pick and how they scale its reading. Set writes the global
// SystemState fields that steer the choice between the time-stamp counter, the performance counter
// and timeGetTime, and the test then calls the clock. Time moves on during a call, so the
// reference is read before and after it and the result must lie between the two. The fixture
// zeroes the fields around each test, since they outlive it.
class ClocksTest : public ::testing::Test {
 protected:
  void SetUp() override { Set(0, 0, 0, 0, 0); }
  void TearDown() override { Set(0, 0, 0, 0, 0); }
  static void Set(int tscAvailable, int initialised, int64_t tscSample, int counterUsed,
                  int64_t frequency) {
    SystemState.TscAvailable = tscAvailable;
    SystemState.LibraryInitialised = initialised;
    SystemState.TscSample = tscSample;
    SystemState.PerformanceCounterUsed = counterUsed;
    SystemState.PerformanceFrequency = frequency;
  }
};

// Every way the counter path is refused ends at timeGetTime.
TEST_F(ClocksTest, MillisecondsFallBackToTimeGetTime) {
  // Non-zero, so in the first three rows only the flag that the row sets to 0 can refuse the
  // counter.
  const int64_t sample = 3000000000;
  struct Case {
    int use, tscAvailable, initialised;
    int64_t sample;
    const char* why;
  } cases[] = {
      {0, 1, 1, sample, "not asked for"},
      {1, 1, 0, sample, "before start-up"},
      {1, 0, 1, sample, "no time-stamp counter"},
      {1, 1, 1, 0, "no sample measured"},
  };
  for (const Case& c : cases) {
    Set(c.tscAvailable, c.initialised, c.sample, 0, 0);
    const DWORD before = timeGetTime();
    const DWORD value = static_cast<DWORD>(GetMillisecondCountUnlocked(c.use));
    const DWORD after = timeGetTime();
    // Unsigned differences keep this right when timeGetTime wraps past 2^32 between the readings.
    // A value earlier than before would turn into a huge number and fail.
    EXPECT_LE(value - before, after - before) << c.why;
  }
}

TEST_F(ClocksTest, TimeStampCounterScaledBySample) {
  // A sample equal to the counter now puts the clock near 500 ms.
  const int64_t sample = static_cast<int64_t>(HostReadTimeStampCounter());
  ASSERT_GT(sample, 0);
  Set(1, 1, sample, 0, 0);
  const double t0 = static_cast<double>(HostReadTimeStampCounter());
  const int ms = GetMillisecondCountUnlocked(1);
  const int64_t us = GetMicrosecondCount(1);
  const double t1 = static_cast<double>(HostReadTimeStampCounter());
  // With t0 at 1.002 times the sample, the lower bounds are 501 ms and 501000 microseconds.
  EXPECT_GE(ms, DoubleToInt(t0 * 500.0 / sample));
  EXPECT_LE(ms, DoubleToInt(t1 * 500.0 / sample));
  EXPECT_GE(us, DoubleToInt64(t0 * 500000.0 / sample));
  EXPECT_LE(us, DoubleToInt64(t1 * 500000.0 / sample));
}

TEST_F(ClocksTest, MicrosecondsFromPerformanceCounter) {
  LARGE_INTEGER frequency;
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  Set(0, 1, 0, 1, frequency.QuadPart);
  const DWORD ms0 = timeGetTime();
  const int64_t us0 = GetMicrosecondCount(0);
  Sleep(50);
  const int64_t us1 = GetMicrosecondCount(0);
  const DWORD ms1 = timeGetTime();
  // About 1,000,000 per second: inside the millisecond clock's bracket.
  EXPECT_GE(us1 - us0, 49000);
  // The milliseconds are whole, so readings of 100 and 150 can span almost 51 ms; the added 1
  // allows for that.
  EXPECT_LE(us1 - us0, static_cast<int64_t>(ms1 - ms0 + 1) * 1000);
}

TEST_F(ClocksTest, MicrosecondsFromTimeGetTime) {
  struct Case {
    int counterUsed;
    int64_t frequency;
    const char* why;
  } cases[] = {{0, 0, "counter not chosen"}, {1, 0, "no frequency: no division by zero"}};
  for (const Case& c : cases) {
    Set(0, 1, 0, c.counterUsed, c.frequency);
    // Widened before the multiplication: in 32 bits the product would wrap after about 71 minutes
    // of uptime.
    const int64_t before = static_cast<int64_t>(timeGetTime()) * 1000;
    const int64_t us = GetMicrosecondCount(0);
    const int64_t after = static_cast<int64_t>(timeGetTime()) * 1000;
    EXPECT_GE(us, before) << c.why;
    EXPECT_LE(us, after) << c.why;
    // Whole thousands show that the value came from a millisecond reading.
    EXPECT_EQ(us % 1000, 0) << c.why;
  }
}

TEST_F(ClocksTest, LocalDateTimeFromLocalTime) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    SYSTEMTIME before, after;
    // Zeroed, so a field that the call leaves unwritten fails the range checks on month and year.
    LocalDateTime date{};
    GetLocalTime(&before);
    EXPECT_EQ(GetLocalDateTime(&date), 0);
    GetLocalTime(&after);
    if (before.wSecond != after.wSecond) continue;  // a second passed: try again
    EXPECT_EQ(date.Year, before.wYear);
    EXPECT_EQ(date.Month, before.wMonth);
    EXPECT_EQ(date.Day, before.wDay);
    EXPECT_EQ(date.Hour, before.wHour);
    EXPECT_EQ(date.Minute, before.wMinute);
    EXPECT_EQ(date.Second, before.wSecond);
    EXPECT_GE(date.Month, 1);
    EXPECT_LE(date.Month, 12);
    EXPECT_GE(date.Year, 2000);
    return;
  }
  FAIL() << "the second changed on every attempt";
}

}  // namespace
