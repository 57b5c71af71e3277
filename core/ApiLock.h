// The library's one lock: recursive per thread, first come first served.
#pragma once

#include <atomic>

#include "host/HostKernel.h"

constexpr int ApiLockQueueSize = 256;

struct ApiLockWaiter {
  DWORD WaiterThread;  // 0 in free entries
  HANDLE WakeEvent;    // manual-reset, travels with the entry
};

struct ApiLock {
  int LockCount;
  int Held;
  DWORD OwnerThread;
  ApiLockWaiter Waiters[ApiLockQueueSize];
  std::atomic<int> LockCreated;
  int WaiterCount;
  CRITICAL_SECTION Guard;
};

// The lock lives beside the core's record, not in it: the start's clear of
// that record never writes over a lock that other threads are queued on.
extern ApiLock LibraryLock;

void EnterApiLock();
void LeaveApiLock();
// Ends the lock's life. Its guard and events are freed as soon as no thread
// holds the lock, waits for it or is on its way in; until then every such
// thread goes on with it, and the next locked call creates it afresh.
void DestroyApiLock();
// Wakes the thread when it waits in the queue, so that it looks again at
// what it waits for (the message thread, at the window's end).
void WakeQueuedThread(DWORD thread);
DWORD RunMessageThread(void* parameter);
