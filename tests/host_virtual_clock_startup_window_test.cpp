// Library start-up and end on the virtual clock: the loops of the start that
// spin on the clocks end, and the processor sample is the virtual one (the
// sample itself is not kept past the state clear of the window start).
#include <gtest/gtest.h>

#include "ZkLib.h"
#include "core/SystemState.h"
#include "host/HostClock.h"
#include "support/ScratchFolder.h"

namespace {

TEST(VirtualClockStartup, StartsAndEndsWithTheVirtualProcessorSpeed) {
  HostUseVirtualClock();
  ScratchFolder folder;
  ChangeWindowMode(1);
  const uint64_t before = HostClockNanoseconds();
  ASSERT_EQ(InitLibrary(), 0);
  // The 500 ms processor sample and the 200 ms pump passed on the clock.
  EXPECT_GE(HostClockNanoseconds() - before, 500000000u);
  EXPECT_NEAR(SystemState.SystemInfo.CpuMhz, static_cast<int>(HostVirtualTscHz / 1000000), 10);
  EXPECT_EQ(EndLibrary(), 0);
}

}  // namespace
