// The host kernel calls the core relies on: events, critical sections,
// threads, clocks, the system report and wide text.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "host/HostKernel.h"

namespace {

TEST(HostEvents, SignalBeforeWaitIsKept) {
  struct Case {
    // An auto-reset event is cleared by the first wait that succeeds, so the second one times out.
    // A manual-reset event stays set until ResetEvent.
    BOOL manualReset;
    DWORD secondWait;  // a second wait after one signal
  } cases[] = {{FALSE, WAIT_TIMEOUT}, {TRUE, WAIT_OBJECT_0}};
  for (const Case& c : cases) {
    HANDLE event = CreateEventA(nullptr, c.manualReset, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    // A timeout of 0 only looks at the state, while 20 has to block and then give up.
    EXPECT_EQ(WaitForSingleObject(event, 20), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), c.secondWait);
    // For the auto-reset case the event is already clear, and resetting it must still succeed.
    EXPECT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(event));
  }
  HANDLE initiallySet = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(initiallySet, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(initiallySet, 0), WAIT_TIMEOUT);
  CloseHandle(initiallySet);
}

// Lives on the test's stack and is shared by pointer, so the test must wait for the thread before
// it returns. Here missed counts the thread's timeouts only; the test keeps its own count.
struct PingPong {
  HANDLE ping;
  HANDLE pong;
  int rounds;
  std::atomic<int> missed{0};
};

DWORD Ponger(void* parameter) {
  auto* game = static_cast<PingPong*>(parameter);
  for (int i = 0; i < game->rounds; ++i) {
    // After a timeout the thread counts it and still answers, so one lost signal does not make the
    // other side wait in vain as well.
    if (WaitForSingleObject(game->ping, 5000) != WAIT_OBJECT_0) ++game->missed;
    SetEvent(game->pong);
  }
  // A value other than 0 lets the test see that the thread's return value arrives as its exit
  // code.
  return 7;
}

// Auto-reset events handed back and forth between two threads: a signal
// that arrives before its waiter is never lost.
TEST(HostEvents, PingPongAcrossThreadsLosesNoSignal) {
  PingPong game;
  game.ping = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  game.pong = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  game.rounds = 2000;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, Ponger, &game, 0, &id);
  ASSERT_NE(thread, nullptr);
  int missed = 0;
  for (int i = 0; i < game.rounds; ++i) {
    // Each side signals once and then waits for the answer. At most one signal is pending per
    // event, so two can never merge into one.
    SetEvent(game.ping);
    if (WaitForSingleObject(game.pong, 5000) != WAIT_OBJECT_0) ++missed;
  }
  // The wait must come before GetExitCodeThread, which reports STILL_ACTIVE for a running thread.
  // It also makes the thread's count of misses final.
  EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(missed + game.missed, 0);
  CloseHandle(thread);
  CloseHandle(game.ping);
  CloseHandle(game.pong);
}

// The parameter is the event handle itself. Nothing touches the event after SetEvent, because the
// test may close it at that moment.
DWORD SetAndReturn(void* parameter) {
  SetEvent(static_cast<HANDLE>(parameter));
  return 0;
}

// Closing an event as soon as its wait returns is allowed while the setter
// is still inside SetEvent.
TEST(HostEvents, CloseRightAfterWaitIsSafe) {
  // The moment between the waiter's release and the return of SetEvent is short, so many rounds
  // are needed to meet it.
  for (int i = 0; i < 300; ++i) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, SetAndReturn, event, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
    CloseHandle(event);
    WaitForSingleObject(thread, 5000);
    CloseHandle(thread);
  }
}

struct Counter {
  CRITICAL_SECTION section;
  // A plain long on purpose: if two threads were inside the section together, increments would be
  // lost and the total would be too small.
  long value = 0;
};

DWORD CountUnderSection(void* parameter) {
  auto* counter = static_cast<Counter*>(parameter);
  for (int i = 0; i < 20000; ++i) {
    EnterCriticalSection(&counter->section);
    EnterCriticalSection(&counter->section);  // recursive in the owning thread
    counter->value = counter->value + 1;
    LeaveCriticalSection(&counter->section);
    // The section is free for others only after as many leaves as enters.
    LeaveCriticalSection(&counter->section);
  }
  return 0;
}

TEST(HostCriticalSection, RecursiveAndExclusive) {
  Counter counter;
  // Must be done before the first thread starts, as the threads enter the section at once.
  InitializeCriticalSection(&counter.section);
  HANDLE threads[3];
  for (HANDLE& thread : threads) thread = CreateThread(nullptr, 0, CountUnderSection, &counter, 0, nullptr);
  CountUnderSection(&counter);
  for (HANDLE thread : threads) {
    EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    CloseHandle(thread);
  }
  // Three threads and the test itself add 20000 each, which makes 80000.
  EXPECT_EQ(counter.value, 4 * 20000);
  DeleteCriticalSection(&counter.section);
}

// One probe per thread, so writing seen needs no lock. The test reads it only after that thread
// has ended.
struct IdProbe {
  DWORD seen[2];
  HANDLE release;
};

DWORD RecordId(void* parameter) {
  auto* probe = static_cast<IdProbe*>(parameter);
  probe->seen[0] = GetCurrentThreadId();
  probe->seen[1] = GetCurrentThreadId();
  WaitForSingleObject(probe->release, 5000);  // stay alive so ids are concurrent
  return 0;
}

TEST(HostThreads, IdsAreValidStableAndDistinct) {
  constexpr int kThreads = 8;
  IdProbe probes[kThreads];
  // Manual reset, because one SetEvent has to let all eight threads go; an auto-reset event would
  // release a single one.
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE threads[kThreads];
  DWORD reported[kThreads];
  for (int i = 0; i < kThreads; ++i) {
    probes[i].release = release;
    threads[i] = CreateThread(nullptr, 0, RecordId, &probes[i], 0, &reported[i]);
    ASSERT_NE(threads[i], nullptr);
  }
  SetEvent(release);
  std::set<DWORD> ids = {GetCurrentThreadId()};
  EXPECT_EQ(GetCurrentThreadId(), *ids.begin());
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(WaitForSingleObject(threads[i], 5000), WAIT_OBJECT_0);
    CloseHandle(threads[i]);
    EXPECT_EQ(probes[i].seen[0], probes[i].seen[1]);
    // The id that CreateThread reports to its caller must be the one the thread sees for itself.
    EXPECT_EQ(probes[i].seen[0], reported[i]);
    ids.insert(probes[i].seen[0]);
  }
  // Eight threads and the test's own make nine. A shared id would leave the set smaller.
  EXPECT_EQ(ids.size(), static_cast<size_t>(kThreads + 1));
  EXPECT_EQ(ids.count(0u), 0u);
  EXPECT_EQ(ids.count(0xFFFFFFFFu), 0u);
  CloseHandle(release);
}

TEST(HostTimers, ClocksAdvanceMonotonically) {
  DWORD last = timeGetTime();
  for (int i = 0; i < 10000; ++i) {
    const DWORD now = timeGetTime();
    // A step back by 1 gives 0xFFFFFFFF and fails, while the counter's wrap from 0xFFFFFFFF to 0
    // gives 1 and passes.
    ASSERT_LT(now - last, 1000u) << "went backwards";  // unsigned difference
    last = now;
  }
  LARGE_INTEGER frequency, c0, c1;
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_GT(frequency.QuadPart, 0);
  const DWORD t0 = timeGetTime();
  QueryPerformanceCounter(&c0);
  Sleep(30);
  QueryPerformanceCounter(&c1);
  const DWORD t1 = timeGetTime();
  // One millisecond less than the sleep allows for the clock's coarse steps.
  EXPECT_GE(t1 - t0, 29u);
  // Turns 29 ms into counter ticks: at a frequency of 10,000,000 this is 290,000.
  EXPECT_GE(c1.QuadPart - c0.QuadPart, frequency.QuadPart * 29 / 1000);
  TIMECAPS caps{};
  EXPECT_EQ(timeGetDevCaps(&caps, sizeof caps), TIMERR_NOERROR);
  EXPECT_GE(caps.wPeriodMin, 1u);
  EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
  EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
}

TEST(HostSystemReport, ReportAsThe32BitPlatformDid) {
  MEMORYSTATUS status;
  // Filled with ones so that a field the call leaves alone is noticed: it breaks the limits below
  // where size_t has 64 bits.
  std::memset(&status, 0xFF, sizeof status);
  GlobalMemoryStatus(&status);
  const size_t fields[] = {status.dwTotalPhys,     status.dwAvailPhys,    status.dwTotalPageFile,
                           status.dwAvailPageFile, status.dwTotalVirtual, status.dwAvailVirtual};
  for (size_t value : fields) EXPECT_LE(value, 0xFFFFFFFFu);
  EXPECT_GT(status.dwTotalPhys, 0u);
  // Holds on machines with more than 4 GB too, so both figures have to be limited in a consistent
  // way.
  EXPECT_LE(status.dwAvailPhys, status.dwTotalPhys);
  EXPECT_LE(status.dwMemoryLoad, 100u);

  EXPECT_EQ(GetOEMCP(), 932u);
  OSVERSIONINFOA version{};
  // The caller must state the structure's size before the call, since GetVersionExA uses it to
  // tell which form it was given.
  version.dwOSVersionInfoSize = sizeof version;
  EXPECT_TRUE(GetVersionExA(&version));
  EXPECT_EQ(version.dwPlatformId, VER_PLATFORM_WIN32_NT);

  EXPECT_EQ(LoadLibraryA("Kivuro.dll"), nullptr);
  // A null name asks for the running program's own module, which always exists.
  EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
  EXPECT_TRUE(HostCpuidAvailable());
  uint32_t regs[4] = {};
  HostCpuid(0, regs);
  // Leaf 0 reports the highest basic leaf in EAX, and this has to be above 0 for any further query
  // to be of use.
  EXPECT_GT(regs[0], 0u);
}

TEST(HostSystemReport, HeapAndDebugOutput) {
  auto* block = static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 64));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0);
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, block));

  // The text gathers across calls, so anything written earlier has to go before the comparison.
  HostClearDebugOutput();
  OutputDebugStringA("one ");
  OutputDebugStringA("two");
  // Pieces are joined as they come, with no line break or separator between them.
  EXPECT_STREQ(HostDebugOutput(), "one two");
  HostClearDebugOutput();
  EXPECT_STREQ(HostDebugOutput(), "");
}

}  // namespace

TEST(HostWideText, ShiftJisBecomesUtf16) {
  // "ムービー.avi" with a backslash-like second byte (表 is 0x95 0x5C).
  const char* name = "\x83\x80\x81\x5B\x83\x72\x81\x5B\x95\x5C.avi";
  const std::u16string expected = u"ムービー表.avi";
  // Without a buffer the call returns the size needed. Five double-byte characters, four of ".avi"
  // and the terminator make 10, because a length of -1 includes the terminator.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0),
            static_cast<int>(expected.size() + 1));
  WCHAR wide[16];
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, name, -1, wide, 16),
            static_cast<int>(expected.size() + 1));
  EXPECT_EQ(std::u16string(wide), expected);
  // A counted length converts no terminator; too small a buffer fails.
  EXPECT_EQ(MultiByteToWideChar(932, 0, name, 2, wide, 16), 1);
  // The two bytes 0x83 0x80 form one character, so the count above is 1 and not 2.
  EXPECT_EQ(wide[0], u'ム');
  // The text needs 10 units and only 3 are offered. The result is 0 and not a shortened count.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, name, -1, wide, 3), 0);
  // A lone lead byte: '?' unless the caller asks for a failure.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "a\x83", 2, wide, 16), 2);
  EXPECT_EQ(wide[1], u'?');
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "a\x83", 2, wide, 16), 0);
  // 65001 is UTF-8. It is refused even for plain ASCII text, so callers can count on CP_ACP and
  // 932 only.
  EXPECT_EQ(MultiByteToWideChar(65001, 0, "a", -1, wide, 16), 0);
}
