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

#include <mutex>

#include "core/MessagePump.h"
#include "core/SystemState.h"

ApiLock LibraryLock{};

namespace {

constexpr DWORD NoOwner = 0xFFFFFFFFu;

enum class Decision { Take, Wait, QueueFull };

ApiLock& Lock() { return LibraryLock; }

std::atomic<int> Users{0};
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
  if (lock.WaiterCount > 0) SetEvent(lock.Waiters[0].WakeEvent);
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
// event of its entry. Guard held.
HANDLE QueueWaiter(DWORD thread) {
  ApiLock& lock = Lock();
  int index = FindWaiter(thread);
  if (index < 0) {
    index = lock.WaiterCount++;
    lock.Waiters[index].WaiterThread = thread;
  }
  return lock.Waiters[index].WakeEvent;
}

// One attempt under the guard: true when the lock was taken. Otherwise
// *event is the thread's queue entry's event to wait on, or null when the
// queue was full (after a short sleep; the caller tries again).
bool TakeOrQueue(DWORD thread, HANDLE* event) {
  ApiLock& lock = Lock();
  EnterCriticalSection(&lock.Guard);
  const Decision decision = Decide(thread);
  *event = nullptr;
  if (decision == Decision::Take) Take(thread);
  if (decision == Decision::Wait) *event = QueueWaiter(thread);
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
  while (!TakeOrQueue(thread, &event)) {
    if (event == nullptr) continue;
    WaitForSingleObject(event, INFINITE);
    ResetEvent(event);
  }
}

void LeaveApiLock() {
  ApiLock& lock = Lock();
  EnterCriticalSection(&lock.Guard);
  Release();
  LeaveCriticalSection(&lock.Guard);
  // No yield after a wake-up: the woken thread needs a core, not this one's
  // turn, and on a loaded machine a yield sends this thread behind every
  // runnable thread of its core, for milliseconds, at every release.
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
    if (TakeOrQueue(thread, &event)) {
      const int result = ProcessMessageUnlocked();
      EnterCriticalSection(&lock.Guard);
      Release();
      LeaveCriticalSection(&lock.Guard);
      if (result < 0) break;  // the window is gone
      Sleep(17);
      continue;
    }
    if (event == nullptr) continue;
    while (WaitForSingleObject(event, 0) != WAIT_OBJECT_0 &&
           SystemState.WindowDestroyed.load() != 1) {
      WaitForSingleObject(event, 1000);
    }
    ResetEvent(event);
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
