// Critical sections, events and threads of the kernel stand-in, on the C++
// runtime's mutexes and condition variables.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "host/HostClock.h"
#include "host/HostFileHandles.h"
#include "host/HostKernel.h"

namespace {

// Backs Windows-style handles, critical sections, thread ids and last-error values with C++
// runtime objects. An event or thread handle is a pointer to a KernelObject, whose Kind tells
// which derived type to cast to. Waits sleep on the object's condition variable, under its mutex,
// until a flag is set. Closing an event deletes it at once, while a thread object lasts until both
// its handle and its running thread have let go.
enum class ObjectKind : uint32_t { Event = 0x45564E54, Thread = 0x54485244 };

// There is no virtual destructor, so an object must be deleted through its derived type, as
// CloseHandle does.
struct KernelObject {
  ObjectKind Kind;
};

struct EventObject : KernelObject {
  std::mutex Mutex;
  std::condition_variable Changed;
  bool ManualReset = false;
  bool Signalled = false;
};

struct ThreadObject : KernelObject {
  std::thread Thread;
  std::mutex Mutex;
  std::condition_variable Finished;
  bool Done = false;
  DWORD ExitCode = 0;
  // The handle and the running thread both hold the object; the last one
  // to let go frees it.
  std::atomic<int> References{2};
};

void ReleaseThreadObject(ThreadObject* thread) {
  // fetch_sub returns the count before the step: the first release sees 2, the second sees 1 and
  // deletes.
  if (thread->References.fetch_sub(1) == 1) delete thread;
}

std::atomic<DWORD> NextThreadId{1};
thread_local DWORD CurrentThreadId = 0;

// Never 0 (no thread) nor 0xFFFFFFFF (the lock's "no owner").
DWORD NewThreadId() {
  DWORD id = 0;
  while (id == 0 || id == 0xFFFFFFFFu) id = NextThreadId.fetch_add(1);
  return id;
}

// Waits until the object is signalled or the time-out passes.
template <typename Ready>
bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, DWORD ms,
               Ready ready) {
  // INFINITE is 0xFFFFFFFF and would otherwise be a time-out of about 49 days. `ready` is tested
  // before sleeping, so a time-out of 0 merely asks for the state.
  if (ms == INFINITE) {
    changed.wait(lock, ready);
    return true;
  }
  return changed.wait_for(lock, std::chrono::milliseconds(ms), ready);
}

}  // namespace

// A program that opens no files links no file layer.
__attribute__((weak)) bool HostCloseFileHandle(HANDLE) { return false; }

void InitializeCriticalSection(CRITICAL_SECTION* section) {
  // Recursive, because a thread may enter a section it already holds; it must leave as often as it
  // entered.
  section->Impl = new std::recursive_mutex();
}
void EnterCriticalSection(CRITICAL_SECTION* section) {
  static_cast<std::recursive_mutex*>(section->Impl)->lock();
}
void LeaveCriticalSection(CRITICAL_SECTION* section) {
  static_cast<std::recursive_mutex*>(section->Impl)->unlock();
}
void DeleteCriticalSection(CRITICAL_SECTION* section) {
  delete static_cast<std::recursive_mutex*>(section->Impl);
  section->Impl = nullptr;
}

// The name is ignored, so two calls with the same name make two separate events.
HANDLE CreateEventA(void*, BOOL manualReset, BOOL initialState, const char*) {
  auto* event = new EventObject();
  event->Kind = ObjectKind::Event;
  event->ManualReset = manualReset != FALSE;
  event->Signalled = initialState != FALSE;
  return event;
}

static EventObject* AsEvent(HANDLE handle) {
  auto* object = static_cast<KernelObject*>(handle);
  return object && object->Kind == ObjectKind::Event ? static_cast<EventObject*>(object) : nullptr;
}

BOOL SetEvent(HANDLE handle) {
  EventObject* event = AsEvent(handle);
  if (!event) return FALSE;
  // Notify under the mutex: a woken waiter may close the event as soon as
  // the mutex is free.
  std::lock_guard<std::mutex> lock(event->Mutex);
  // The flag stays set when nobody waits, so a later wait returns at once. Setting an auto-reset
  // event twice before a wait still releases only one waiter.
  event->Signalled = true;
  if (event->ManualReset)
    event->Changed.notify_all();
  else
    event->Changed.notify_one();
  return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
  EventObject* event = AsEvent(handle);
  if (!event) return FALSE;
  std::lock_guard<std::mutex> lock(event->Mutex);
  event->Signalled = false;
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  auto* object = static_cast<KernelObject*>(handle);
  if (!object || handle == INVALID_HANDLE_VALUE) return WAIT_FAILED;
  if (object->Kind == ObjectKind::Event) {
    auto* event = static_cast<EventObject*>(object);
    std::unique_lock<std::mutex> lock(event->Mutex);
    if (!WaitUntil(lock, event->Changed, milliseconds, [&] { return event->Signalled; }))
      return WAIT_TIMEOUT;
    // Cleared under the lock the wait returned with, so one signal of an auto-reset event cannot
    // release two waiters.
    if (!event->ManualReset) event->Signalled = false;
    return WAIT_OBJECT_0;
  }
  if (object->Kind == ObjectKind::Thread) {
    auto* thread = static_cast<ThreadObject*>(object);
    std::unique_lock<std::mutex> lock(thread->Mutex);
    // Done is never cleared, so each wait after the thread's end succeeds.
    return WaitUntil(lock, thread->Finished, milliseconds, [&] { return thread->Done; })
               ? WAIT_OBJECT_0
               : WAIT_TIMEOUT;
  }
  return WAIT_FAILED;
}

HANDLE CreateThread(void*, size_t, LPTHREAD_START_ROUTINE start, void* parameter, DWORD,
                    DWORD* threadId) {
  auto* thread = new ThreadObject();
  thread->Kind = ObjectKind::Thread;
  // The id is chosen here, not in the new thread, so that *threadId is filled in before `start`
  // can run.
  const DWORD id = NewThreadId();
  if (threadId) *threadId = id;
  try {
    thread->Thread = std::thread([thread, start, parameter, id] {
      CurrentThreadId = id;
      DWORD code = start(parameter);
      {
        std::lock_guard<std::mutex> lock(thread->Mutex);
        thread->ExitCode = code;
        thread->Done = true;
        thread->Finished.notify_all();
      }
      // This stays outside the block above: it may delete the object, and the mutex must be
      // unlocked by then.
      ReleaseThreadObject(thread);
    });
    // Destroying a std::thread that is still joinable ends the program, so it is detached before
    // the handle is given out.
    thread->Thread.detach();
  } catch (...) {
    // No thread was started to hold the second reference, so the object is deleted directly
    // instead of counted down.
    delete thread;
    return nullptr;
  }
  return thread;
}

BOOL GetExitCodeThread(HANDLE handle, DWORD* exitCode) {
  auto* object = static_cast<KernelObject*>(handle);
  if (!object || object->Kind != ObjectKind::Thread) return FALSE;
  auto* thread = static_cast<ThreadObject*>(object);
  std::lock_guard<std::mutex> lock(thread->Mutex);
  if (exitCode) *exitCode = thread->Done ? thread->ExitCode : 259u;  // 259: still active
  return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
  if (!handle || handle == INVALID_HANDLE_VALUE) return FALSE;
  // The file layer is asked first; when it takes the handle, the pointer is never read as a
  // KernelObject.
  if (HostCloseFileHandle(handle)) return TRUE;
  auto* object = static_cast<KernelObject*>(handle);
  switch (object->Kind) {
    case ObjectKind::Event:
      delete static_cast<EventObject*>(object);
      return TRUE;
    case ObjectKind::Thread:
      ReleaseThreadObject(static_cast<ThreadObject*>(object));
      return TRUE;
  }
  return FALSE;
}

// Widened to 64 bits first, as the product would overflow 32 bits from 4295 milliseconds on.
void Sleep(DWORD milliseconds) { HostLetTimePass(uint64_t{milliseconds} * 1000000); }

DWORD GetCurrentThreadId() {
  // Threads not made by CreateThread, such as the main one, get their id when they first ask.
  if (CurrentThreadId == 0) CurrentThreadId = NewThreadId();
  return CurrentThreadId;
}

namespace {
thread_local DWORD LastError = 0;
}  // namespace

DWORD GetLastError() { return LastError; }
void SetLastError(DWORD error) { LastError = error; }

void ExitProcess(UINT exitCode) {
  // _exit runs no destructors or exit handlers and flushes no streams, so buffered output is
  // written here. Only the low byte of the code is kept: 0x102 ends as 2.
  std::fflush(nullptr);
  _exit(static_cast<int>(exitCode & 0xFF));
}
