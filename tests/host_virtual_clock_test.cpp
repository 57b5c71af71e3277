// The virtual clock: the switching thread's reads and sleeps move it, other
// threads read it and sleep for real. The switch holds for the whole
// process, so every test here runs on it.
#include <gtest/gtest.h>

#include <atomic>

#include "host/HostClock.h"
#include "host/HostKernel.h"

namespace {

class VirtualClock : public ::testing::Test {
 protected:
  void SetUp() override { HostUseVirtualClock(); }
};

LONGLONG Counter() {
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  return count.QuadPart;
}

TEST_F(VirtualClock, EachReadStepsTheClock) {
  ASSERT_TRUE(HostVirtualClockOn());
  LARGE_INTEGER frequency;
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  ASSERT_EQ(frequency.QuadPart, 1000000000);
  const LONGLONG first = Counter();
  for (int i = 1; i <= 100; ++i) EXPECT_EQ(Counter(), first + i * LONGLONG{HostClockReadStepNs});
  // The time-stamp counter runs at the virtual processor's rate, and its
  // reads step the same clock.
  const uint64_t t0 = HostReadTimeStampCounter();
  const uint64_t t1 = HostReadTimeStampCounter();
  EXPECT_EQ(t1 - t0, HostClockReadStepNs * (HostVirtualTscHz / 1000000000u));
  EXPECT_EQ(HostClockNanoseconds(), HostClockNanoseconds());  // a plain read stays
}

TEST_F(VirtualClock, SleepMovesTheClockByTheTimeAsked) {
  const uint64_t before = HostClockNanoseconds();
  Sleep(250);
  EXPECT_EQ(HostClockNanoseconds() - before, 250000000u);
  Sleep(0);
  EXPECT_EQ(HostClockNanoseconds() - before, 250000000u + HostClockReadStepNs);
  HostAdvanceVirtualClock(1000000);
  EXPECT_EQ(HostClockNanoseconds() - before, 251000000u + HostClockReadStepNs);
}

// A loop that spins on the millisecond clock ends, and the time-stamp ticks
// it counts over 500 ms give the virtual processor's speed.
TEST_F(VirtualClock, SpinLoopEndsWithAPlausibleProcessorSpeed) {
  const uint64_t before = HostReadTimeStampCounter();
  const DWORD start = timeGetTime();
  int reads = 0;
  while (timeGetTime() - start < 500) ++reads;
  const uint64_t ticks = HostReadTimeStampCounter() - before;
  EXPECT_GT(reads, 1000);
  const double mhz = static_cast<double>(ticks) / 500.0 / 1000.0;
  EXPECT_NEAR(mhz, HostVirtualTscHz / 1e6, 10.0);
}

struct OtherThreadView {
  LONGLONG first = 0;
  LONGLONG second = 0;
  LONGLONG afterSleep = 0;
};

DWORD ReadOnAnotherThread(void* parameter) {
  auto* view = static_cast<OtherThreadView*>(parameter);
  view->first = Counter();
  view->second = Counter();
  Sleep(20);  // for real: the clock stays
  view->afterSleep = Counter();
  HostAdvanceVirtualClock(7000);
  return 0;
}

TEST_F(VirtualClock, OtherThreadsReadItWithoutMovingIt) {
  const uint64_t before = HostClockNanoseconds();
  OtherThreadView view;
  HANDLE thread = CreateThread(nullptr, 0, ReadOnAnotherThread, &view, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  CloseHandle(thread);
  EXPECT_EQ(view.first, static_cast<LONGLONG>(before));
  EXPECT_EQ(view.second, view.first);
  EXPECT_EQ(view.afterSleep, view.first);
  EXPECT_EQ(HostClockNanoseconds(), before + 7000);
}

}  // namespace
