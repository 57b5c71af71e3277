// The library lock. Threads that must wait queue up in Waiters, oldest first,
// each on the event stored beside its thread id; a woken thread takes the
// lock only as the head of the queue, so the order is first come, first
// served. Guard covers every field but LockCreated, and only for the few
// steps of a decision or a release, never across a wait or a pump pass.
//
// Every thread that can reach the guard or the events counts as a user:
// from the start of its EnterApiLock to the end of the matching
// LeaveApiLock, queued or holding, and the message thread for its whole
// run. The first user makes the guard and events (any number of threads may
// race for it); they are freed once the lock's life has ended
// (DestroyApiLock) and the last user has gone, so no thread ever touches a
// freed guard or event.
#include "core/ApiLock.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "core/MessagePump.h"
#include "core/SystemState.h"

ApiLock LibraryLock{};

namespace {

constexpr DWORD NoOwner = 0xFFFFFFFFu;

enum class Decision { Take, Wait, QueueFull };

ApiLock& Lock() { return LibraryLock; }

std::atomic<int> Users{0};

// The thread the last wake-up went to (0 once it has been seen). A thread
// that queues at the head watches it for a short while before it sleeps on
// its event: a hand-over after a short turn then costs no sleep and no
// wake-up of a sleeping thread.
std::atomic<DWORD> WokenThread{0};
// How long the head watches before it sleeps: longer than a short entry
// point holds the lock, far shorter than a frame.
constexpr auto HeadWatchTime = std::chrono::microseconds(50);
// Orders the making and the freeing of the guard and events.
std::mutex LifeMutex;
bool LockMade = false;  // under LifeMutex

// LifeMutex held and the lock not made: no user touches its fields.
void MakeLock() {
  ApiLock& lock = Lock();
  lock.LockCount = 0;
  lock.Held = 0;
  lock.OwnerThread = NoOwner;
  lock.WaiterCount = 0;
  for (ApiLockWaiter& waiter : lock.Waiters) {
    waiter.WaiterThread = 0;
    waiter.WakeEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  }
  InitializeCriticalSection(&lock.Guard);
  LockMade = true;
}

// LifeMutex held. Frees the guard and events once the life has ended and
// no user is left; thread ids, counts and the queue stay as they are.
void FreeLockWhenUnused() {
  ApiLock& lock = Lock();
  if (!LockMade || lock.LockCreated.load() != 0 || Users.load() != 0) return;
  for (ApiLockWaiter& waiter : lock.Waiters) {
    if (waiter.WakeEvent != nullptr) {
      CloseHandle(waiter.WakeEvent);
      waiter.WakeEvent = nullptr;
    }
  }
  DeleteCriticalSection(&lock.Guard);
  LockMade = false;
}

// Counts the calling thread as a user, creating the lock when its life has
// not begun. A user that sees the lock created may use it without the
// mutex: the freeing looks at the user count only after the end has
// cleared LockCreated, so it sees this thread's count.
void JoinLock() {
  Users.fetch_add(1);
  if (Lock().LockCreated.load() == 1) return;
  std::lock_guard<std::mutex> hold(LifeMutex);
  if (!LockMade) MakeLock();
  Lock().LockCreated.store(1);
}

void QuitLock() {
  if (Users.fetch_sub(1) != 1 || Lock().LockCreated.load() != 0) return;
  std::lock_guard<std::mutex> hold(LifeMutex);
  FreeLockWhenUnused();
}

int FindWaiter(DWORD thread) {
  ApiLock& lock = Lock();
  for (int i = 0; i < lock.WaiterCount; i++) {
    if (lock.Waiters[i].WaiterThread == thread) return i;
  }
  return -1;
}

// Removes entry `index`; the entries behind it move up and its event goes to
// the entry that became free at the end. The event is reset on the way, so a
// signal that was meant for the leaving thread never wakes the next thread
// to queue at that place. Guard held.
void RemoveWaiter(int index) {
  ApiLock& lock = Lock();
  HANDLE event = lock.Waiters[index].WakeEvent;
  for (int i = index; i < lock.WaiterCount - 1; i++) lock.Waiters[i] = lock.Waiters[i + 1];
  lock.WaiterCount--;
  lock.Waiters[lock.WaiterCount].WaiterThread = 0;
  lock.Waiters[lock.WaiterCount].WakeEvent = event;
  ResetEvent(event);
}

// Wakes the head of the queue. Given with the guard held, so the event
// signalled is the one of the thread at the head at this moment. Guard held.
void WakeFirstWaiter() {
  ApiLock& lock = Lock();
  if (lock.WaiterCount == 0) return;
  WokenThread.store(lock.Waiters[0].WaiterThread, std::memory_order_release);
  SetEvent(lock.Waiters[0].WakeEvent);
}

// The head of the queue watches for its wake-up for a short while. True
// when it came; the event is then left as it is, since the decision that
// follows removes the entry, and with it the event's signal, under the
// guard.
bool WatchForWake(DWORD thread) {
  const auto end = std::chrono::steady_clock::now() + HeadWatchTime;
  for (int round = 0;; round++) {
    DWORD expected = thread;
    if (WokenThread.load(std::memory_order_acquire) == thread &&
        WokenThread.compare_exchange_strong(expected, 0)) {
      return true;
    }
    if ((round & 63) == 63) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::yield();  // a loaded machine may need this core for the holder
    }
  }
}

// After a wait on the event: a wake-up that came through it is seen.
void ForgetWake(DWORD thread) {
  DWORD expected = thread;
  WokenThread.compare_exchange_strong(expected, 0);
}

// The decision of a thread that wants the lock; the head of the queue leaves
// the queue when it takes the lock. Guard held.
Decision Decide(DWORD thread) {
  ApiLock& lock = Lock();
  if (lock.Held == 1) {
    if (lock.OwnerThread == thread) return Decision::Take;  // recursive entry
  } else if (lock.WaiterCount == 0 || lock.OwnerThread == thread) {
    return Decision::Take;
  } else if (lock.Waiters[0].WaiterThread == thread) {
    RemoveWaiter(0);
    return Decision::Take;
  }
  // Either held by another thread or free with others queued first. A thread
  // that is already queued (woken while it could not take) keeps its place.
  if (FindWaiter(thread) >= 0) return Decision::Wait;
  return lock.WaiterCount == ApiLockQueueSize ? Decision::QueueFull : Decision::Wait;
}

void Take(DWORD thread) {
  ApiLock& lock = Lock();
  lock.Held = 1;
  lock.OwnerThread = thread;
  lock.LockCount++;
}

// Queues the thread at the end unless it already has an entry; returns the
// event of its entry and whether it is the head of the queue. Guard held.
HANDLE QueueWaiter(DWORD thread, bool* head) {
  ApiLock& lock = Lock();
  int index = FindWaiter(thread);
  if (index < 0) {
    index = lock.WaiterCount++;
    lock.Waiters[index].WaiterThread = thread;
  }
  *head = index == 0;
  return lock.Waiters[index].WakeEvent;
}

// One attempt under the guard: true when the lock was taken. Otherwise
// *event is the thread's queue entry's event to wait on, or null when the
// queue was full (after a short sleep; the caller tries again); *head says
// whether the thread is the head of the queue.
bool TakeOrQueue(DWORD thread, HANDLE* event, bool* head) {
  ApiLock& lock = Lock();
  EnterCriticalSection(&lock.Guard);
  const Decision decision = Decide(thread);
  *event = nullptr;
  *head = false;
  if (decision == Decision::Take) Take(thread);
  if (decision == Decision::Wait) *event = QueueWaiter(thread, head);
  LeaveCriticalSection(&lock.Guard);
  if (decision == Decision::QueueFull) Sleep(1);
  return decision == Decision::Take;
}

// One level of release; wakes the head of the queue when the lock became
// free. The releasing thread is not checked to be the holder. Guard held.
void Release() {
  ApiLock& lock = Lock();
  const bool freed = lock.LockCount == 1;
  if (freed) {
    lock.Held = 0;
    lock.OwnerThread = NoOwner;
  }
  lock.LockCount--;
  if (freed) WakeFirstWaiter();
}

}  // namespace

void EnterApiLock() {
  JoinLock();
  const DWORD thread = GetCurrentThreadId();
  HANDLE event = nullptr;
  bool head = false;
  while (!TakeOrQueue(thread, &event, &head)) {
    if (event == nullptr) continue;
    if (head && WatchForWake(thread)) continue;
    WaitForSingleObject(event, INFINITE);
    ResetEvent(event);
    ForgetWake(thread);
  }
}

void LeaveApiLock() {
  ApiLock& lock = Lock();
  EnterCriticalSection(&lock.Guard);
  // No yield after a wake-up: the woken thread runs on a core of its own,
  // and on a loaded machine a yield sends the releasing thread to the back
  // of the run queue for milliseconds.
  Release();
  LeaveCriticalSection(&lock.Guard);
  QuitLock();
}

void DestroyApiLock() {
  std::lock_guard<std::mutex> hold(LifeMutex);
  if (Lock().LockCreated.load() != 1) return;
  Lock().LockCreated.store(0);
  FreeLockWhenUnused();
}

void WakeQueuedThread(DWORD thread) {
  ApiLock& lock = Lock();
  JoinLock();
  EnterCriticalSection(&lock.Guard);
  const int index = FindWaiter(thread);
  if (index >= 0) SetEvent(lock.Waiters[index].WakeEvent);
  LeaveCriticalSection(&lock.Guard);
  QuitLock();
}

// The background thread: one pump pass every 17 ms under the lock until the
// window is gone. It takes the lock by the same decisions as EnterApiLock,
// but waits in steps of a second so that it notices the window's end while
// queued (the end also wakes it), and then leaves the queue.
DWORD RunMessageThread(void*) {
  ApiLock& lock = Lock();
  const DWORD thread = GetCurrentThreadId();
  JoinLock();
  while (SystemState.WindowDestroyed.load() != 1) {
    HANDLE event = nullptr;
    bool head = false;
    if (TakeOrQueue(thread, &event, &head)) {
      const int result = ProcessMessageUnlocked();
      EnterCriticalSection(&lock.Guard);
      Release();
      LeaveCriticalSection(&lock.Guard);
      if (result < 0) break;  // the window is gone
      Sleep(17);
      continue;
    }
    if (event == nullptr) continue;
    if (head && WatchForWake(thread)) continue;
    while (WaitForSingleObject(event, 0) != WAIT_OBJECT_0 &&
           SystemState.WindowDestroyed.load() != 1) {
      WaitForSingleObject(event, 1000);
    }
    ResetEvent(event);
    ForgetWake(thread);
  }

  // Leave the queue; a wake-up that was meant for this thread goes on to the
  // next waiter.
  EnterCriticalSection(&lock.Guard);
  const int index = FindWaiter(thread);
  if (index >= 0) {
    RemoveWaiter(index);
    if (index == 0) WakeFirstWaiter();
  }
  LeaveCriticalSection(&lock.Guard);
  QuitLock();
  SystemState.MessageThreadEnded.store(1);
  return 0;
}
