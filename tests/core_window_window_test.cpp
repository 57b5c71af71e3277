// The library's main window on SDL's offscreen video: creation and style,
// the pump's bounded dispatch, closing, waiting while inactive, Alt+Enter,
// dropped files and the menu band of full screen.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "core/MainWindow.h"
#include "core/MessagePump.h"
#include "core/SystemState.h"
#include "core/TrackedMemory.h"
#include "core/WindowMenu.h"
#include "display/DirectDrawStartup.h"
#include "display/ScreenState.h"
#include "host/HostDirectInputFake.h"
#include "host/HostInject.h"
#include "host/HostMenu.h"
#include "host/HostWindow.h"
#include "input/InputDevices.h"
#include "support/CallRecorder.h"

namespace {

// This counter has file scope because the pump's message hook is a plain function without a
// context argument. The test that installs the hook sets it to zero first.
int HookedMessages = 0;
void CountMessage(HWND, UINT message, WPARAM, LPARAM) {
  // Only the tests' own message number counts, so focus, size or paint messages that share the
  // queue cannot change the totals.
  if (message == WM_USER + 9) ++HookedMessages;
}
int ModeChanges = 0;
// Adding the data, rather than counting calls, checks two things at once: with
// ModeChangeCallbackData 1, a total of 1 means one call that also received its data.
void OnModeChange(int data) { ModeChanges += data; }

// Gives each test a real main window driven through the global SystemState. SetUp puts the shared
// record into a known windowed, active state, and a test then calls Start, which creates the
// window and pumps until it has settled. Later input is injected or posted and taken up by
// ProcessMessageUnlocked, either directly or through Drain. TearDown destroys whatever window is
// left and unregisters its class, so that the next test can create its own in the same process.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SystemStateRecord& s = SystemState;
    s.WindowModeFlag = 1;
    s.WindowScale = 1.0;
    // An empty title makes the window show the default "ZkLib", which the first test looks for.
    s.WindowTitle[0] = 0;
    // The pump treats the starting thread differently from others, so the thread running the test
    // has to be recorded as that thread.
    s.MainThreadId = GetCurrentThreadId();
    s.DesktopWidth = GetSystemMetrics(SM_CXSCREEN);
    s.DesktopHeight = GetSystemMetrics(SM_CYSCREEN);
    s.TwoByteMode = 1;
    s.WindowDestroyed = 0;
    s.WindowClosing = 0;
    s.EndState = 0;
    s.WindowActive = 1;
    s.RunWhileInactive = 0;  // what an earlier test of the process may have set
    s.WindowShownOnce = 0;
    MSG m;
    // Messages outlive the window of an earlier test. A quit message left in this thread's queue
    // could end the first pump call of the new test with -1.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    ClearRecordedCalls();
  }
  // As start-up does it: create, settle, fit.
  void Start() {
    // A failed ASSERT leaves only Start, not the calling test, which would carry on without a
    // window.
    ASSERT_EQ(CreateMainWindow(), 0);
    // Set before the first Drain, because a pump call on the starting thread blocks while the
    // window is inactive.
    SystemState.WindowActive = 1;
    Drain();
    FitWindowToScreenSize();
    // The creating flag is cleared only after the fit. The second Drain then handles the messages
    // that the fit itself caused.
    SystemState.WindowCreating = 0;
    Drain();
  }
  void Drain() {
    // An active pass takes at most five messages, so ten passes clear up to 50. The results are
    // ignored, so a quit goes unnoticed here.
    for (int i = 0; i < 10; ++i) ProcessMessageUnlocked();
  }
  void TearDown() override {
    SetCallRecording(0);
    ClearRecordedCalls();
    HWND w = SystemState.MainWindow;
    // A test that closed its own window may leave a stale handle, which IsWindow filters out.
    if (w && IsWindow(w)) {
      // Marks the library as ending before the window goes, the same state in which a close is let
      // through despite CloseIntercept.
      SystemState.EndState = 1;
      DestroyWindow(w);
    }
    // Windows refuses to unregister a class that still has windows, so this has to follow
    // DestroyWindow.
    UnregisterClassA(MainWindowClassName, nullptr);
    SystemState.MainWindow = nullptr;
  }
  RECT WindowRect() {
    RECT r{};
    GetWindowRect(SystemState.MainWindow, &r);
    return r;
  }
};

TEST_F(MainWindowTest, WindowModeGivesACentredClientOfScreenSizeTimesScale) {
  Start();
  HWND w = SystemState.MainWindow;
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(FindWindowA("ZkLib", nullptr), w);
  char title[64];
  GetWindowTextA(w, title, sizeof title);
  EXPECT_STREQ(title, "ZkLib");
  RECT r = WindowRect();
  int dw = SystemState.DesktopWidth, dh = SystemState.DesktopHeight;
  EXPECT_EQ(r.right - r.left, 640);
  EXPECT_EQ(r.bottom - r.top, 480);
  // On a 1024 x 768 desktop, for example, the window starts at (192, 144).
  EXPECT_EQ(r.left, (dw - 640) / 2);
  EXPECT_EQ(r.top, (dh - 480) / 2);
  EXPECT_EQ(SystemState.ClientScreenRect.left, r.left);
  EXPECT_EQ(SystemState.ClientScreenRect.bottom, r.bottom);
  EXPECT_EQ(SystemState.WindowShownOnce, 1);
  EXPECT_TRUE(GetWindowLongA(w, GWL_STYLE) & WS_VISIBLE);
  int sw = 0, sh = 0;
  // SDL is asked separately, since the Win32 rectangle could be right while the real window behind
  // it has another size.
  SDL_GetWindowSize(HostGetSdlWindow(w), &sw, &sh);
  EXPECT_EQ(sw, 640);
  EXPECT_EQ(sh, 480);
  EXPECT_EQ(GetActiveWindow(), w);

  // A desktop smaller than the client: the client starts at the origin.
  SystemState.DesktopWidth = 600;
  SystemState.DesktopHeight = 600;
  // The client becomes 1280 x 960. Centring alone would put it at (600 - 1280) / 2 = -340 and (600
  // - 960) / 2 = -180, so both coordinates have to be raised to 0.
  SystemState.WindowScale = 2.0;
  ApplyWindowStyle();
  r = WindowRect();
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 1280);
  EXPECT_EQ(r.bottom, 960);
  EXPECT_EQ(SystemState.ClientScreenRect.left, 0);
  EXPECT_EQ(SystemState.ClientScreenRect.top, 0);
}

TEST_F(MainWindowTest, EightQueuedMessagesGoFiveThenThree) {
  Start();
  HookedMessages = 0;
  SystemState.MessageHookCallback = CountMessage;
  for (int i = 0; i < 8; ++i) PostMessageA(SystemState.MainWindow, WM_USER + 9, 0, 0);
  EXPECT_EQ(ProcessMessageUnlocked(), 0);
  EXPECT_EQ(HookedMessages, 5);
  EXPECT_EQ(ProcessMessageUnlocked(), 0);
  // The count is cumulative: the second pass adds the remaining three to the first five.
  EXPECT_EQ(HookedMessages, 8);
  // SetUp does not reset this callback, so it would stay installed for later tests.
  SystemState.MessageHookCallback = nullptr;
}

// Eight thread messages, then one call of the pump: how many it takes off
// the queue. Only the starting thread keeps passing while the window is
// inactive (here until the activation queued last).
TEST_F(MainWindowTest, OneCallTakesFiveMessagesExceptOnTheStartingThreadWhileInactive) {
  struct Case {
    const char* Name;
    bool OnStartingThread;
    bool Active;
    int Taken;
  };
  // Nine messages are queued per case, the eight plus the activation, so a pass that empties the
  // queue takes 9.
  const Case cases[] = {
      {"starting thread, active", true, true, 5},
      {"other thread, active", false, true, 5},
      {"other thread, inactive", false, false, 5},
      {"starting thread, inactive", true, false, 9},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Stays -1 if the lambda never runs. That would give 9 + 1 = 10 taken, which matches no case.
    int left = -1;
    auto pumpOnce = [&] {
      // Thread messages go to the queue of one thread, so posting and pumping both happen inside
      // the lambda, on the thread under test.
      const DWORD self = GetCurrentThreadId();
      for (int i = 0; i < 8; ++i) PostThreadMessageA(self, WM_USER + 9, 0, 0);
      // Queued last on purpose: the waiting pass has to go through all eight messages before this
      // one wakes it. Without it, the inactive starting thread would not return.
      PostThreadMessageA(self, WM_ACTIVATEAPP, TRUE, 0);
      SystemState.WindowActive = c.Active ? 1 : 0;
      EXPECT_EQ(ProcessMessageUnlocked(), 0);
      // The window handle -1 makes PeekMessage return thread messages only, so messages for the
      // window do not spoil the count of what is left.
      left = 0;
      MSG m;
      while (PeekMessageA(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE)) ++left;
    };
    if (c.OnStartingThread) {
      pumpOnce();
    } else {
      std::thread other(pumpOnce);
      // The join makes the other thread's write to left visible before it is read below.
      other.join();
    }
    EXPECT_EQ(9 - left, c.Taken);
    SystemState.WindowActive = 1;
  }
}

TEST_F(MainWindowTest, CloseDestroysUnlessInterceptedWhileRunning) {
  Start();
  HWND w = SystemState.MainWindow;
  // With EndState still 0, an intercepted close keeps the window and only records the request as
  // EndState 4.
  SystemState.CloseIntercept = 1;
  PostMessageA(w, WM_CLOSE, 0, 0);
  EXPECT_EQ(ProcessMessageUnlocked(), 0);
  EXPECT_TRUE(IsWindow(w));
  EXPECT_EQ(SystemState.EndState, 4);

  SystemState.EndState = 1;  // the library's end: the close goes through
  PostMessageA(w, WM_CLOSE, 0, 0);
  int result = 0;
  // Closing, destroying and quitting may take more than one pass, so the loop stops at the first
  // non-zero result and gives up after five.
  for (int i = 0; i < 5 && result == 0; ++i) result = ProcessMessageUnlocked();
  EXPECT_EQ(result, -1);  // WM_DESTROY, then the quit message ends the pump
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(SystemState.WindowDestroyed, 1);
  SystemState.CloseIntercept = 0;
}

TEST_F(MainWindowTest, PumpWaitsWhileInactiveUntilTheWindowIsActivated) {
  Start();
  HWND w = SystemState.MainWindow;
  // DirectInput runs, so the activation's re-acquire shows on the keyboard.
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  ASSERT_EQ(InitDirectInput(), 0);
  // Taken as a baseline, because starting DirectInput may already have acquired the keyboard.
  const int keyboardAcquires = HostDirectInputCallCount("Keyboard.Acquire");
  SetCallRecording(1);
  HostInjectFocus(w, 0);
  // Each clock starts before the desktop thread can act, so a slow machine
  // can only make the measured wait longer.
  auto start = std::chrono::steady_clock::now();
  // The pump call below blocks this thread, so the activation has to come from another one.
  std::thread desktop([w] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    HostInjectFocus(w, 1);
  });
  EXPECT_EQ(ProcessMessageUnlocked(), 0);
  auto waited = std::chrono::steady_clock::now() - start;
  desktop.join();
  // The limit lies 10 ms below the sleep of 150 ms, to allow for timer rounding.
  EXPECT_GE(waited, std::chrono::milliseconds(140));
  EXPECT_EQ(SystemState.WindowActive, 1);
  EXPECT_GE(FindRecordedCall("PauseAllGraphMovies"), 0);
  EXPECT_GT(HostDirectInputCallCount("Keyboard.Acquire"), keyboardAcquires);
  EndDirectInput();
  CoUninitialize();
  // While inactive the periodic work kept going.
  int sounds = 0;
  // FindRecordedCall gives the index of a match or a negative number. Searching on from i + 1
  // visits each recorded call once.
  for (int i = FindRecordedCall("RefillAllStreamSounds"); i >= 0; i = FindRecordedCall("RefillAllStreamSounds", i + 1)) {
    ++sounds;
  }
  EXPECT_GT(sounds, 5);

  // Drawing in full screen waits too, even when running while inactive.
  SystemState.RunWhileInactive = 1;
  // Only the flag changes, not the screen mode; it is enough to make the wait take its full-screen
  // path.
  SystemState.WindowModeFlag = 0;
  HostInjectFocus(w, 0);
  // Drain does not block here although the window turns inactive, because RunWhileInactive is set.
  Drain();
  EXPECT_EQ(SystemState.WindowActive, 0);
  start = std::chrono::steady_clock::now();
  std::thread again([w] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    HostInjectFocus(w, 1);
  });
  WaitWhileInactive();
  waited = std::chrono::steady_clock::now() - start;
  again.join();
  EXPECT_GE(waited, std::chrono::milliseconds(90));
  EXPECT_GE(FindRecordedCall("RecoverLostGraphSurfaces"), 0);
  SystemState.WindowModeFlag = 1;  // window mode with running while inactive: at once
  SystemState.WindowActive = 0;
  start = std::chrono::steady_clock::now();
  WaitWhileInactive();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  SystemState.WindowActive = 1;
  SystemState.RunWhileInactive = 0;
}

TEST_F(MainWindowTest, InactivePumpEndsWhenTheWindowIsClosed) {
  Start();
  HWND w = SystemState.MainWindow;
  HostInjectFocus(w, 0);
  std::thread desktop([w] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    HostInjectClose(w);
  });
  // This call would hang if closing did not end the wait, since nothing activates the window
  // again.
  EXPECT_EQ(ProcessMessageUnlocked(), -1);
  desktop.join();
  EXPECT_FALSE(IsWindow(w));
}

TEST_F(MainWindowTest, AltEnterSwitchesToFullScreenOnTheNextPass) {
  ModeChanges = 0;
  SystemState.AltEnterSwitching = 1;
  SystemState.ModeChangeCallback = OnModeChange;
  SystemState.ModeChangeCallbackData = 1;
  Start();
  HWND w = SystemState.MainWindow;
  // DirectDraw on the window, so the switch is a real screen-mode change.
  CoInitialize(nullptr);
  ASSERT_EQ(StartGraphicsOnWindow(w), 0);
  // A recent mode change could otherwise delay the switch measured below.
  LastModeChangeTime = 0;  // no spacing from the start's own change
  HostInjectKey(w, VK_MENU, 1);
  HostInjectKey(w, VK_RETURN, 1);
  HostInjectKey(w, VK_RETURN, 0);
  HostInjectKey(w, VK_MENU, 0);
  ProcessMessageUnlocked();
  // The first pass only notes the request. The window mode changes in the next pass, outside the
  // handling of the key message.
  EXPECT_EQ(SystemState.ModeChangePending, 1);
  EXPECT_EQ(SystemState.WindowModeFlag, 1);
  auto start = std::chrono::steady_clock::now();
  ProcessMessageUnlocked();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));  // the change was seen
  EXPECT_EQ(SystemState.DisplayChangeSeen, 1);
  EXPECT_EQ(DirectDrawScreenState.CooperativeFlags, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
  EXPECT_EQ(SystemState.WindowModeFlag, 0);
  EXPECT_EQ(SystemState.ChangingWindowMode, 0);
  EXPECT_EQ(ModeChanges, 1);
  RECT r = WindowRect();
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 640);
  EXPECT_EQ(r.bottom, 480);
  // WS_VISIBLE is masked out so that the rest can be compared exactly: a bare popup, without
  // caption or border.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(w, GWL_STYLE)) & ~WS_VISIBLE, WS_POPUP);
  EXPECT_TRUE(GetWindowLongA(w, GWL_EXSTYLE) & WS_EX_TOPMOST);
  SystemState.AltEnterSwitching = 0;
  SystemState.ModeChangeCallback = nullptr;
  // Graphics end here, while the window still exists; TearDown destroys it afterwards.
  EndGraphicsOnWindow();
}

TEST_F(MainWindowTest, DroppedFilesAccumulateUpToTheLimit) {
  Start();
  HWND w = SystemState.MainWindow;
  // The second name is UTF-8 on the host side. The bytes E3 81 82 are one hiragana character,
  // stored as 82 A0 in Shift-JIS.
  const char* names[] = {"/tmp/a.bmp", "/tmp/\xE3\x81\x82.bmp"};
  HostInjectDropFiles(w, names, 2);
  Drain();
  ASSERT_EQ(SystemState.DroppedFileCount, 2);
  EXPECT_STREQ(SystemState.DroppedFileNames[0], "/tmp/a.bmp");
  EXPECT_STREQ(SystemState.DroppedFileNames[1], "/tmp/\x82\xA0.bmp");
  while (SystemState.DroppedFileCount < 998) {
    // The filler names come from the library's allocator because FreeDroppedFileNames releases
    // them together with the injected ones.
    char* name = static_cast<char*>(ZK_ALLOC(2));
    name[0] = 'x';
    name[1] = 0;
    SystemState.DroppedFileNames[SystemState.DroppedFileCount++] = name;
  }
  // 998 + 3 would make 1001 names. "/1" and "/2" fill the slots 998 and 999, and the count stops
  // at the limit.
  const char* three[] = {"/1", "/2", "/3"};
  HostInjectDropFiles(w, three, 3);
  Drain();
  EXPECT_EQ(SystemState.DroppedFileCount, DroppedFileLimit);
  EXPECT_STREQ(SystemState.DroppedFileNames[999], "/2");
  FreeDroppedFileNames();
  EXPECT_EQ(SystemState.DroppedFileCount, 0);
  EXPECT_EQ(SystemState.DroppedFileNames[0], nullptr);
}

TEST_F(MainWindowTest, FullScreenMenuBarFollowsTheMouseBand) {
  Start();
  HWND w = SystemState.MainWindow;
  ASSERT_EQ(SetMenuUseFlag(1), 0);
  EXPECT_EQ(GetMenu(w), SystemState.MenuHandle);  // window mode: attached
  SystemState.WindowModeFlag = 0;
  // The hidden cursor is the program's request. The menu band overrides it for a while, and it
  // must come back afterwards.
  ShowMouseCursorUnlocked(0);
  SetCursorPos(100, 60);
  UpdateMenuBarByMouse();
  EXPECT_EQ(GetMenu(w), nullptr);
  EXPECT_EQ(SystemState.CursorVisible, 0);
  // Row 59 is the last one that brings up the menu, and row 60 the first that removes it.
  SetCursorPos(100, 59);
  UpdateMenuBarByMouse();
  EXPECT_EQ(GetMenu(w), SystemState.MenuHandle);
  EXPECT_EQ(SystemState.CursorVisible, 1);
  SetCursorPos(100, 60);
  UpdateMenuBarByMouse();
  EXPECT_EQ(GetMenu(w), nullptr);
  EXPECT_EQ(SystemState.CursorVisible, 0);  // hidden again, as requested
  // Window mode returns before the menu is switched off, so the removal runs in the mode in which
  // the menu was attached.
  SystemState.WindowModeFlag = 1;
  SetMenuUseFlag(0);
}

}  // namespace
