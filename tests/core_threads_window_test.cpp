// The library under several threads with a real (offscreen) window: start
// and end cycles, and the end while other threads keep making calls.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ZkLib.h"
#include "core/ApiLock.h"
#include "core/SystemState.h"
#include "support/ScratchFolder.h"
#include "support/WaitFor.h"

namespace {

bool LockIsGone() {
  if (LibraryLock.LockCreated.load() != 0) return false;
  for (const ApiLockWaiter& waiter : LibraryLock.Waiters) {
    if (waiter.WakeEvent != nullptr) return false;
  }
  return true;
}

// Mended fault: the message thread, queued for the lock the end holds,
// slept out its one-second wait before it saw the window's end.
TEST(LibraryThreads, TheMessageThreadHasEndedWheneverEndLibraryReturns) {
  ScratchFolder folder;
  SetAppLogEnabled(1);
  for (int cycle = 0; cycle < 5; cycle++) {
    SCOPED_TRACE(cycle);
    ASSERT_EQ(InitLibrary(), 0);
    ASSERT_NE(SystemState.MessageThreadHandle, nullptr);
    EXPECT_EQ(ProcessMessage(), 0);
    EXPECT_EQ(EndLibrary(), 0);
    EXPECT_EQ(SystemState.MessageThreadEnded.load(), 1);
    EXPECT_EQ(SystemState.MessageThreadHandle, nullptr);
    EXPECT_TRUE(LockIsGone());
  }
  SetAppLogEnabled(0);
}

// Mended fault: ending the library while other threads called into it hung
// or used the lock's freed events. The callers are served against the
// running, the ended and the restarted library in turn, and every one of
// them finishes.
TEST(LibraryThreads, StartsAndEndsWhileSixteenThreadsKeepCalling) {
  constexpr int CallerCount = 16;
  ScratchFolder folder;
  std::atomic<bool> stop{false};
  std::atomic<int> finished{0};
  std::atomic<int> wrongResults{0};
  std::atomic<long> calls{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < CallerCount; t++) {
    callers.emplace_back([&, t] {
      while (!stop.load()) {
        const int value = GetRandomValue(99);
        if (value < 0 || value > 99) wrongResults++;
        int width = 0;
        if (GetScreenSize(&width, nullptr) != 0 || width != 640) wrongResults++;
        if (t % 4 == 0) ProcessMessage();
        GetMillisecondCount(0);
        calls++;
      }
      finished++;
    });
  }
  for (int cycle = 0; cycle < 3; cycle++) {
    SCOPED_TRACE(cycle);
    ASSERT_EQ(InitLibrary(), 0);
    const long before = calls.load();
    EXPECT_TRUE(WaitFor([&] { return calls.load() > before + CallerCount; }));
    EXPECT_EQ(EndLibrary(), 0);
    EXPECT_EQ(SystemState.MessageThreadEnded.load(), 1);
  }
  stop = true;
  const bool allFinished = WaitFor([&] { return finished.load() == CallerCount; });
  EXPECT_TRUE(allFinished) << "a caller hangs";
  for (std::thread& caller : callers) {
    if (allFinished) caller.join();
    else caller.detach();
  }
  EXPECT_EQ(wrongResults.load(), 0);

  // Alone again, the end frees the lock at once.
  EXPECT_EQ(EndLibrary(), 0);
  EXPECT_TRUE(LockIsGone());
}

}  // namespace
