// The public entry points as shells: the lock-free ones do not wait for the
// lock, the locked ones hand their internal function's result back
// unchanged, DrawStringPrintf formats its text whole, and EndLibrary leaves
// the lock to be created afresh.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "ZkColorFormat.h"
#include "ZkLib.h"
#include "core/ApiLock.h"
#include "core/RandomNumbers.h"
#include "core/SystemState.h"
#include "host/HostKernel.h"
#include "support/CallRecorder.h"
#include "support/WaitFor.h"

namespace {

// Checks that the public entry points add locking and nothing else to the internal functions
// behind them. The call recorder forces a result for an internal function by name and notes that
// it ran, so a test can compare what the public call hands back. LockHolder keeps the lock on a
// second thread to show which calls wait for it, and LockIsFree confirms afterwards that a call
// gave it back. The last test ends the library and checks that the next locked call builds the
// lock again.
bool LockIsFree() {
  ApiLock& lock = LibraryLock;
  // Guard is held so that Held and LockCount are read as one consistent pair.
  EnterCriticalSection(&lock.Guard);
  const bool free = lock.Held == 0 && lock.LockCount == 0;
  LeaveCriticalSection(&lock.Guard);
  return free;
}

// Holds the library lock on its own thread until released.
class LockHolder {
 public:
  LockHolder() {
    // Started in the body, not in the initialiser list: the thread uses holding_ and release_,
    // which are declared after thread_ and must be initialised first.
    thread_ = std::thread([this] {
      EnterApiLock();
      holding_ = 1;
      while (!release_.load()) Sleep(1);
      LeaveApiLock();
    });
    // Waits for the thread's report, so that the test goes on with the lock already taken.
    WaitFor([this] { return holding_.load() == 1; });
  }
  ~LockHolder() { Release(); }
  // Can be called twice, by the test and then by the destructor; after the first join the thread
  // is no longer joinable and the second call does nothing more.
  void Release() {
    release_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
  std::atomic<int> holding_{0};
  std::atomic<bool> release_{false};
};

class EntryPointsTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearRecordedCalls(); }
  void TearDown() override { ClearRecordedCalls(); }
};

TEST_F(EntryPointsTest, LockFreeEntryPointsReturnWhileAnotherThreadHoldsTheLock) {
  LockHolder holder;
  std::atomic<int> pureDone{0};
  std::thread pure([&] {
    RECT rect = {-5, -5, 50, 50};
    const RECT clip = {0, 0, 20, 20};
    ColorFormat format;
    DDPIXELFORMAT pixelFormat;
    EXPECT_EQ(ClipRect(&rect, &clip), 0);
    EXPECT_EQ(rect.right, 20);
    EXPECT_EQ(MakeColorFormat(&format, 16, 0xF800, 0x07E0, 0x001F, 0), 0);
    EXPECT_EQ(MakeDirectDrawPixelFormat(&pixelFormat, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u), 0);
    EXPECT_EQ(pixelFormat.dwRGBBitCount, 32u);
    EXPECT_EQ(pixelFormat.dwRGBAlphaBitMask, 0xFF000000u);
    pureDone = 1;
  });
  // A locked entry point, by contrast, waits for the holder.
  std::atomic<int> lockedDone{0};
  std::thread locked([&] {
    int width = 0;
    GetScreenSize(&width, nullptr);
    lockedDone = 1;
  });

  EXPECT_TRUE(WaitFor([&] { return pureDone.load() == 1; }));
  // Gives the locked thread time to reach the lock. lockedDone must still be 0 after this pause,
  // and the wait below then shows that the call completes once the holder lets go.
  Sleep(50);
  EXPECT_EQ(lockedDone.load(), 0);
  // Must come before the joins, because the locked thread cannot finish while the holder keeps the
  // lock.
  holder.Release();
  EXPECT_TRUE(WaitFor([&] { return lockedDone.load() == 1; }));
  pure.join();
  locked.join();
}

struct PassThroughCase {
  // Name under which the recorder knows the internal function; it serves both to force the result
  // and to find the call.
  const char* Internal;
  std::function<int()> Call;
};

// Each internal function is made to return a value of its own; the shell
// must hand that value back and leave the lock free.
TEST_F(EntryPointsTest, LockedEntryPointsReturnTheInternalResultUnchanged) {
  int handles[4] = {0};
  const PassThroughCase cases[] = {
      {"LoadFileToGraphUnlocked", [] { return LoadFileToGraph("a.bmp"); }},
      {"LoadFileToDivGraphUnlocked",
       [&] { return LoadFileToDivGraph("a.bmp", 4, 2, 2, 8, 8, handles); }},
      {"DeleteAllGraphsUnlocked", [] { return DeleteAllGraphs(1); }},
      {"ClearDrawTargetUnlocked", [] { return ClearDrawTarget(); }},
      {"DrawGraphAtUnlocked", [] { return DrawGraphAt(1, 2, 3, 1); }},
      {"DrawGraphStretchedUnlocked", [] { return DrawGraphStretched(1, 2, 3, 4, 5, 0); }},
      {"DrawRectangleUnlocked", [] { return DrawRectangle(1, 2, 3, 4, 0xFFFFu, 1); }},
      {"DrawStringAtUnlocked", [] { return DrawStringAt(1, 2, "a", 1u, 2u); }},
      {"DrawStringWithFontUnlocked", [] { return DrawStringWithFont(1, 2, "a", 1u, 3, 2u, 0); }},
      {"SetBlendModeUnlocked", [] { return SetBlendMode(BlendAdd, 128); }},
      {"SetDrawTargetUnlocked", [] { return SetDrawTarget(DrawTargetBack); }},
      {"SetTransparentColorUnlocked", [] { return SetTransparentColor(1, 2, 3); }},
      {"LoadMusicMemUnlocked", [] { return LoadMusicMem("music.mid"); }},
      {"PlayMusicHandleUnlocked", [] { return PlayMusicHandle(5, 3); }},
  };
  // Grows by 7 per row, so the first row expects 70007 and the second 70014. A result left over
  // from another row cannot match, and values above 65535 would expose a cut to 16 bits.
  int value = 70000;
  for (const PassThroughCase& c : cases) {
    value += 7;
    ForceCallResult(c.Internal, value);
    SetCallRecording(1);
    // Recorded calls are searched from this index on, so that only one made by this row's shell
    // counts.
    const int before = GetRecordedCallCount();
    EXPECT_EQ(c.Call(), value) << c.Internal;
    EXPECT_GE(FindRecordedCall(c.Internal, before), before) << c.Internal << " was not called";
    SetCallRecording(0);
    EXPECT_TRUE(LockIsFree()) << c.Internal;
  }
}

// The display's own functions answer with their real values before
// start-up: no present without DirectDraw.
TEST_F(EntryPointsTest, DisplayResultsBeforeStartUpComeBackUnchanged) {
  EXPECT_EQ(PresentScreen(), -1);
  EXPECT_TRUE(LockIsFree());
  EXPECT_EQ(GetScreenPixelFormat()->dwRGBBitCount, 0u);  // no display mode read yet
  EXPECT_TRUE(LockIsFree());
}

TEST_F(EntryPointsTest, ScreenSizeComesBackThroughThePointers) {
  int width = 0, height = 0;
  EXPECT_EQ(GetScreenSize(&width, &height), 0);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  // Both pointers are optional; a null one is skipped and the call still succeeds.
  EXPECT_EQ(GetScreenSize(nullptr, nullptr), 0);
}

TEST_F(EntryPointsTest, RandomValuesAreThoseOfTheInternalFunction) {
  SeedRandom(12345);
  int shell[8];
  for (int& v : shell) v = GetRandomValue(1000);
  // The same seed replays the sequence, so the eight values agree only if the shell draws exactly
  // one number per call and passes the range on unchanged.
  SeedRandom(12345);
  for (int v : shell) EXPECT_EQ(v, GetRandomValueUnlocked(1000));
}

TEST_F(EntryPointsTest, DrawStringPrintfFormatsTheWholeTextUpToItsBuffer) {
  ForceCallResult("DrawStringAtUnlocked", 0);  // no font exists to draw with
  EXPECT_EQ(DrawStringPrintf(0, 0, 0u, "score %d/%s %04X", 7, "x", 0xBEEF), 0);
  EXPECT_STREQ(GetLastDrawnText(), "score 7/x BEEF");

  // 1023 characters and the terminator fill 1024 bytes, the longest text that comes through whole.
  const std::string fits(1023, 'a');
  EXPECT_EQ(DrawStringPrintf(0, 0, 0u, "%s", fits.c_str()), 0);
  EXPECT_EQ(std::string(GetLastDrawnText()), fits);

  // 1026 characters: the text is cut after 1023, which leaves the 1022 letters b and the c.
  const std::string tooLong = std::string(1022, 'b') + "cdef";
  DrawStringPrintf(0, 0, 0u, "%s", tooLong.c_str());
  EXPECT_EQ(std::string(GetLastDrawnText()), tooLong.substr(0, 1023));

  ForceCallResult("DrawStringAtUnlocked", -1);
  EXPECT_EQ(DrawStringPrintf(0, 0, 0u, "%d", 1), -1);
  EXPECT_TRUE(LockIsFree());
}

TEST_F(EntryPointsTest, AfterEndLibraryTheNextLockedCallCreatesTheLockAfresh) {
  ApiLock& lock = LibraryLock;
  // Makes sure the lock exists, so that EndLibrary has one to tear down.
  GetScreenSize(nullptr, nullptr);
  ASSERT_EQ(lock.LockCreated.load(), 1);

  EXPECT_EQ(EndLibrary(), 0);
  EXPECT_EQ(lock.LockCreated.load(), 0);
  for (const ApiLockWaiter& waiter : lock.Waiters) EXPECT_EQ(waiter.WakeEvent, nullptr);

  int width = 0;
  EXPECT_EQ(GetScreenSize(&width, nullptr), 0);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(lock.LockCreated.load(), 1);
  EXPECT_TRUE(LockIsFree());
  // A set drops duplicates, so its size equals the queue size only if each waiter has an event of
  // its own. A single null would still count as one distinct value, hence the separate check for
  // it.
  std::set<HANDLE> events;
  for (const ApiLockWaiter& waiter : lock.Waiters) events.insert(waiter.WakeEvent);
  EXPECT_EQ(events.size(), static_cast<size_t>(ApiLockQueueSize));
  EXPECT_EQ(events.count(nullptr), 0u);

  // And it works across threads again.
  LockHolder holder;
  holder.Release();
  EXPECT_TRUE(LockIsFree());
}

}  // namespace
