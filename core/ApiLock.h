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

void EnterApiLock();
void LeaveApiLock();
void DestroyApiLock();
DWORD RunMessageThread(void* parameter);
