// The library lock: recursion, first come first served, the full queue, the
// message thread leaving the queue, and re-creation. Threads are real; every
// wait for another thread has a generous time-out.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "core/ApiLock.h"
#include "core/SystemState.h"
#include "host/HostKernel.h"
#include "support/WaitFor.h"

namespace {

ApiLock& Lock() { return LibraryLock; }

// Reads of the lock's fields, taken under its guard like the lock does.
template <typename Read>
auto Guarded(Read read) {
  EnterCriticalSection(&Lock().Guard);
  auto value = read();
  LeaveCriticalSection(&Lock().Guard);
  return value;
}

int QueueLength() {
  return Guarded([] { return Lock().WaiterCount; });
}

int TimesQueued(DWORD thread) {
  return Guarded([thread] {
    int n = 0;
    for (int i = 0; i < Lock().WaiterCount; i++) n += Lock().Waiters[i].WaiterThread == thread;
    return n;
  });
}

bool IsSignalled(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

// A thread that takes the lock once, holding it for `holdMs`.
struct Worker {
  std::atomic<DWORD> Id{0};
  std::atomic<int> Acquired{0};
  std::thread Thread;

  void Start(const std::function<void()>& whileHeld = {}, int holdMs = 0) {
    Thread = std::thread([this, whileHeld, holdMs] {
      Id = GetCurrentThreadId();
      EnterApiLock();
      Acquired = 1;
      if (whileHeld) whileHeld();
      if (holdMs > 0) Sleep(static_cast<DWORD>(holdMs));
      LeaveApiLock();
    });
    ASSERT_TRUE(WaitFor([this] { return Id.load() != 0; }));
  }
  void Join() {
    if (Thread.joinable()) Thread.join();
  }
};

class ApiLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DestroyApiLock();
    SystemState.WindowDestroyed = 0;
    SystemState.MessageThreadEnded = 0;
    EnterApiLock();  // creates the lock
    LeaveApiLock();
  }

  void TearDown() override {
    // After any sequence: free, nobody queued, the 256 events pairwise
    // distinct, and no free entry carries a left-over signal.
    EXPECT_EQ(QueueLength(), 0);
    EXPECT_EQ(Guarded([] { return Lock().Held; }), 0);
    EXPECT_EQ(Guarded([] { return Lock().LockCount; }), 0);
    std::set<HANDLE> events;
    for (const ApiLockWaiter& waiter : Lock().Waiters) {
      EXPECT_NE(waiter.WakeEvent, nullptr);
      EXPECT_FALSE(IsSignalled(waiter.WakeEvent));
      EXPECT_EQ(waiter.WaiterThread, 0u);
      events.insert(waiter.WakeEvent);
    }
    EXPECT_EQ(events.size(), static_cast<size_t>(ApiLockQueueSize));
    DestroyApiLock();
  }
};

TEST_F(ApiLockTest, ThreeEntersNeedThreeLeaves) {
  EnterApiLock();
  EnterApiLock();
  EnterApiLock();
  EXPECT_EQ(Guarded([] { return Lock().LockCount; }), 3);

  Worker other;
  other.Start();
  ASSERT_TRUE(WaitFor([] { return QueueLength() == 1; }));
  for (int leaves = 1; leaves <= 2; leaves++) {
    LeaveApiLock();
    Sleep(50);
    EXPECT_EQ(other.Acquired.load(), 0) << "after " << leaves << " leaves";
  }
  LeaveApiLock();
  EXPECT_TRUE(WaitFor([&] { return other.Acquired.load() == 1; }));
  other.Join();
}

TEST_F(ApiLockTest, WaitersAreServedInArrivalOrderAndALateThreadDoesNotBargeIn) {
  std::vector<char> order;  // written only while the lock is held
  EnterApiLock();
  Worker workers[4];
  const char names[4] = {'A', 'B', 'C', 'D'};
  for (int i = 0; i < 3; i++) {
    workers[i].Start([&order, &names, i] { order.push_back(names[i]); }, 3);
    ASSERT_TRUE(WaitFor([i] { return QueueLength() == i + 1; }));
  }
  // D arrives just as the holder lets go.
  workers[3].Start([&order, &names] { order.push_back(names[3]); }, 3);
  LeaveApiLock();
  for (Worker& w : workers) w.Join();
  EXPECT_EQ(std::string(order.begin(), order.end()), "ABCD");
}

// Short turns, and a releasing thread that goes on at once: it queues again
// while the woken head has yet to run, and must not get past it, nor may
// anyone get past the one queued before it.
TEST_F(ApiLockTest, ALongQueueOfShortTurnsIsServedInArrivalOrder) {
  constexpr int Count = 8;
  std::string order;  // written only while the lock is held
  EnterApiLock();
  Worker workers[Count];
  for (int i = 0; i < Count; i++) {
    workers[i].Start([&order, i] { order.push_back(static_cast<char>('A' + i)); });
    ASSERT_TRUE(WaitFor([i] { return QueueLength() == i + 1; }));
  }
  LeaveApiLock();
  for (Worker& w : workers) w.Join();
  EXPECT_EQ(order, "ABCDEFGH");
}

TEST_F(ApiLockTest, ANewcomerToAFullQueueRetriesUntilAPlaceIsFree) {
  EnterApiLock();
  std::vector<std::unique_ptr<Worker>> queued;
  for (int i = 0; i < ApiLockQueueSize; i++) {
    queued.push_back(std::make_unique<Worker>());
    queued.back()->Start();
  }
  ASSERT_TRUE(WaitFor([] { return QueueLength() == ApiLockQueueSize; }));

  Worker late;
  late.Start();
  Sleep(100);
  EXPECT_EQ(QueueLength(), ApiLockQueueSize);
  EXPECT_EQ(TimesQueued(late.Id), 0);
  EXPECT_EQ(late.Acquired.load(), 0);

  LeaveApiLock();
  late.Join();
  EXPECT_EQ(late.Acquired.load(), 1);
  for (auto& w : queued) {
    w->Join();
    EXPECT_EQ(w->Acquired.load(), 1);
  }
}

// The message thread queued at the head while the window goes away: it
// leaves the queue, and the wake-up given to it passes on to the next waiter.
TEST_F(ApiLockTest, MessageThreadLeavesTheQueueAndPassesItsWakeUpOn) {
  EnterApiLock();
  std::thread messageThread([] { RunMessageThread(nullptr); });
  ASSERT_TRUE(WaitFor([] { return QueueLength() == 1; }));
  Worker next;
  next.Start();
  ASSERT_TRUE(WaitFor([] { return QueueLength() == 2; }));

  SystemState.WindowDestroyed = 1;
  LeaveApiLock();  // wakes the message thread, which no longer wants the lock
  EXPECT_TRUE(WaitFor([] { return SystemState.MessageThreadEnded.load() == 1; }));
  EXPECT_TRUE(WaitFor([&] { return next.Acquired.load() == 1; }));
  messageThread.join();
  next.Join();
}

// Mended fault: a waiter woken while the lock is still held keeps its one
// place in the queue instead of queueing a second time (which would leave a
// stale entry behind and lose a later wake-up).
TEST_F(ApiLockTest, AWaiterWokenWhileTheLockIsHeldIsNeverQueuedTwice) {
  EnterApiLock();
  std::thread messageThread([] { RunMessageThread(nullptr); });
  ASSERT_TRUE(WaitFor([] { return QueueLength() == 1; }));
  Worker next;
  next.Start();
  ASSERT_TRUE(WaitFor([] { return QueueLength() == 2; }));
  HANDLE nextEvent = Guarded([] { return Lock().Waiters[1].WakeEvent; });

  // The message thread notices within its one-second poll, leaves the head of
  // the queue and wakes the next waiter, although the lock is still held.
  SystemState.WindowDestroyed = 1;
  ASSERT_TRUE(WaitFor([] { return SystemState.MessageThreadEnded.load() == 1; }));
  messageThread.join();
  ASSERT_TRUE(WaitFor([&] { return !IsSignalled(nextEvent); })) << "the waiter did not wake";
  Sleep(50);
  EXPECT_EQ(QueueLength(), 1);
  EXPECT_EQ(TimesQueued(next.Id), 1);
  EXPECT_EQ(next.Acquired.load(), 0);

  LeaveApiLock();
  EXPECT_TRUE(WaitFor([&] { return next.Acquired.load() == 1; }));
  next.Join();
}

bool EventsExist() {
  for (const ApiLockWaiter& waiter : Lock().Waiters) {
    if (waiter.WakeEvent == nullptr) return false;
  }
  return true;
}

// Mended fault: the end of the lock freed its guard and events under the
// threads that held or waited for it. Now they are served in order to the
// last one, and only then is the lock freed; the next call makes it anew.
TEST_F(ApiLockTest, ALockEndedWhileInUseServesItsHolderAndQueueThenGoes) {
  EnterApiLock();
  EnterApiLock();
  Worker queued;
  queued.Start();
  ASSERT_TRUE(WaitFor([] { return QueueLength() == 1; }));

  DestroyApiLock();
  EXPECT_EQ(Lock().LockCreated.load(), 0);
  EXPECT_TRUE(EventsExist());
  LeaveApiLock();
  LeaveApiLock();
  queued.Join();
  EXPECT_EQ(queued.Acquired.load(), 1);
  for (const ApiLockWaiter& waiter : Lock().Waiters) EXPECT_EQ(waiter.WakeEvent, nullptr);

  // A newcomer while the ended lock is still in use gets the same lock.
  EnterApiLock();
  DestroyApiLock();
  Worker late;
  late.Start();
  ASSERT_TRUE(WaitFor([] { return QueueLength() == 1; }));
  EXPECT_EQ(Lock().LockCreated.load(), 1);
  LeaveApiLock();
  late.Join();
  EXPECT_EQ(late.Acquired.load(), 1);
  EXPECT_TRUE(EventsExist());
}

// Mended fault: threads making their first locked call at once entered a
// half-made lock. Each round ends the lock, then lets 16 threads loose on
// it together; every call must get the lock alone.
TEST_F(ApiLockTest, ManyThreadsMakingTheFirstCallTogetherShareOneLock) {
  constexpr int ThreadCount = 16;
  constexpr int Rounds = 25;
  for (int round = 0; round < Rounds; round++) {
    DestroyApiLock();
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    int inside = 0;  // touched only under the lock
    int overlaps = 0;
    int calls = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < ThreadCount; t++) {
      threads.emplace_back([&] {
        ready++;
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < 20; i++) {
          EnterApiLock();
          if (inside++ != 0) overlaps++;
          calls++;
          inside--;
          LeaveApiLock();
        }
      });
    }
    ASSERT_TRUE(WaitFor([&] { return ready.load() == ThreadCount; }));
    go = true;
    for (std::thread& t : threads) t.join();
    ASSERT_EQ(overlaps, 0) << "round " << round;
    ASSERT_EQ(calls, ThreadCount * 20) << "round " << round;
  }
  EnterApiLock();
  LeaveApiLock();
}

// Entry points from several threads and the message thread's pump passes
// never overlap, and all of them finish.
TEST_F(ApiLockTest, ThreadsAndTheMessageThreadExcludeEachOther) {
  std::thread messageThread([] { RunMessageThread(nullptr); });
  int inside = 0;  // touched only under the lock
  int overlaps = 0;
  int total = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&] {
      for (int i = 0; i < 300; i++) {
        EnterApiLock();
        EnterApiLock();
        if (inside++ != 0) overlaps++;
        total++;
        inside--;
        LeaveApiLock();
        LeaveApiLock();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EnterApiLock();
  SystemState.WindowDestroyed = 1;
  LeaveApiLock();
  EXPECT_TRUE(WaitFor([] { return SystemState.MessageThreadEnded.load() == 1; }));
  messageThread.join();
  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(total, 1200);
}

}  // namespace
