// The window procedure, the pump, the waits, the menu table and the window
// helpers, driven without a window (the handle, when one is needed, names
// nothing the host knows).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/ApiLock.h"
#include "core/MainWindow.h"
#include "core/MessagePump.h"
#include "core/SystemState.h"
#include "core/Waits.h"
#include "core/WindowMenu.h"
#include "core/WindowProc.h"
#include "host/HostGdi.h"
#include "host/HostMenu.h"
#include "host/HostWindow.h"
#include "input/Input.h"
#include "support/CallRecorder.h"

namespace {

HWND const FakeWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7770));

class CoreWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SystemStateRecord& s = SystemState;
    s.MainWindow = nullptr;
    s.UserWindowMode = 0;
    s.WindowModeFlag = 1;
    s.ChangingWindowMode = 0;
    s.AltEnterSwitching = 0;
    s.WindowDestroyed = 0;
    s.WindowClosing = 0;
    s.DisplayChangeSeen = 0;
    s.WindowActive = 1;
    s.RunWhileInactive = 0;
    s.ModeChangePending = 0;
    s.CloseIntercept = 0;
    s.EndState = 0;
    s.WindowScale = 1.0;
    s.ClientScreenRect = {0, 0, 640, 480};
    s.MenuInUse = 0;
    s.MenuHandle = nullptr;
    s.MenuItems.Count = 0;
    s.SelectedMenuIdCount = 0;
    s.MenuCommandCallback = nullptr;
    s.MenuCommandNameCallback = nullptr;
    s.MainThreadId = GetCurrentThreadId();
    s.TwoByteMode = 1;
    CharCodeBuffer = CharCodeBufferRecord{};
    CharCodeBuffer.ActiveKeyInput = -1;
    PumpReentryGuard = 0;
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    ClearRecordedCalls();
    SetCallRecording(1);
  }
  void TearDown() override {
    SetCallRecording(0);
    ClearRecordedCalls();
  }
  std::string Ring() {
    std::string out;
    for (int i = CharCodeBuffer.CharRingReadPos; i != CharCodeBuffer.CharRingWritePos;
         i = (i + 1) % CharRingBytes) {
      out.push_back(CharCodeBuffer.CharRing[i]);
    }
    return out;
  }
  int Count(const char* name) {
    int n = 0;
    for (int i = FindRecordedCall(name); i >= 0; i = FindRecordedCall(name, i + 1)) ++n;
    return n;
  }
};

// ---- The window procedure ----

TEST_F(CoreWindowTest, KeyDownTableAndCharactersFillTheRing) {
  const int keys[] = {VK_DELETE, VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN, 'A', VK_RETURN};
  for (int key : keys) MainWindowProc(nullptr, WM_KEYDOWN, static_cast<WPARAM>(key), 0);
  MainWindowProc(nullptr, WM_CHAR, 'x', 0);
  EXPECT_EQ(Ring(), std::string("\x10\x1D\x1C\x1E\x1F") + "x");

  CharCodeBuffer.CharRingReadPos = 0;  // full: read 0 and write 1024
  CharCodeBuffer.CharRingWritePos = CharRingBytes - 1;
  MainWindowProc(nullptr, WM_KEYDOWN, VK_DELETE, 0);
  EXPECT_EQ(CharCodeBuffer.CharRingWritePos, CharRingBytes - 1);
  EXPECT_EQ(CharCodeBuffer.CharRing[CharRingBytes - 1], 0);
}

TEST_F(CoreWindowTest, CloseWithInterceptKeepsTheWindowAndRecordsTheRequest) {
  SystemState.CloseIntercept = 1;
  EXPECT_EQ(MainWindowProc(nullptr, WM_CLOSE, 0, 0), 0);
  EXPECT_EQ(SystemState.EndState, 4);
  EXPECT_EQ(SystemState.WindowDestroyed, 0);
}

TEST_F(CoreWindowTest, SizingKeepsTheScreenAspect) {
  struct Case {
    UINT Edge;
    int Width, Height;            // proposed client size
    int WantWidth, WantHeight;    // after the procedure
    double Scale;
  };
  const Case cases[] = {
      {WMSZ_RIGHT, 800, 480, 800, 600, 1.25},
      {WMSZ_LEFT, 320, 100, 320, 240, 0.5},
      {WMSZ_BOTTOM, 640, 600, 800, 600, 1.25},
      {WMSZ_BOTTOMRIGHT, 800, 500, 800, 600, 1.25},  // width leads: 500/480 < 800/640
      {WMSZ_TOPLEFT, 700, 700, 933, 700, 933.0 / 640},
      {0, 700, 700, 700, 700, 700.0 / 640},           // no edge: unchanged
  };
  for (const Case& c : cases) {
    RECT proposed = {100, 50, 100 + c.Width, 50 + c.Height};
    MainWindowProc(nullptr, WM_SIZING, c.Edge, reinterpret_cast<LPARAM>(&proposed));
    SCOPED_TRACE(c.Edge);
    EXPECT_EQ(proposed.left, 100);
    EXPECT_EQ(proposed.top, 50);
    EXPECT_EQ(proposed.right - proposed.left, c.WantWidth);
    EXPECT_EQ(proposed.bottom - proposed.top, c.WantHeight);
    EXPECT_DOUBLE_EQ(SystemState.WindowScale, c.Scale);
  }
}

TEST_F(CoreWindowTest, DisplayChangeRebuildsOrClosesAsTheNewModeAllows) {
  struct Case {
    int WindowMode, Changing, Restore, Bits, Width, Height;
    bool Seen, Rebuilt, Closed;
  };
  // The library's screen reads as 640 x 480 at 16 bits here.
  const Case cases[] = {
      {1, 0, 0, 16, 640, 480, true, false, false},   // the same mode
      {1, 0, 1, 32, 800, 600, true, true, false},    // larger, restorable
      {1, 0, 0, 32, 800, 600, false, false, true},   // no restore function
      {1, 0, 1, 24, 800, 600, false, false, true},   // 24 bits
      {1, 0, 1, 8, 800, 600, false, false, true},    // 8 bits against 16
      {1, 0, 1, 32, 320, 240, false, false, true},   // too small
      {0, 0, 0, 24, 320, 240, true, false, false},   // full screen: only noted
      {1, 1, 0, 24, 320, 240, true, false, false},   // while the mode changes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Bits << " " << c.Width << "x" << c.Height);
    ClearRecordedCalls();
    ForceCallResult("HasRestoreFunction", c.Restore);
    SystemState.WindowModeFlag = c.WindowMode;
    SystemState.ChangingWindowMode = c.Changing;
    SystemState.DisplayChangeSeen = 0;
    SystemState.WindowClosing = 0;
    MainWindowProc(nullptr, WM_DISPLAYCHANGE, static_cast<WPARAM>(c.Bits),
                   MAKELPARAM(c.Width, c.Height));
    EXPECT_EQ(SystemState.DisplayChangeSeen == 1, c.Seen);
    EXPECT_EQ(FindRecordedCall("RebuildGraphicsAfterLoss") >= 0, c.Rebuilt);
    EXPECT_EQ(SystemState.WindowClosing == 1, c.Closed);
    if (c.Rebuilt) {
      EXPECT_LT(FindRecordedCall("ReleaseAllMovieSurfaces"), FindRecordedCall("UpdateScreenPixelFormat"));
      EXPECT_LT(FindRecordedCall("RebuildGraphicsAfterLoss"), FindRecordedCall("PlayAllGraphMovies"));
    }
  }
}

TEST_F(CoreWindowTest, SystemCommandsAndAltEnter) {
  InputState.F10KeyFlag = 1;
  EXPECT_EQ(MainWindowProc(nullptr, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 1);
  EXPECT_EQ(InputState.F10KeyFlag, 1);
  MainWindowProc(nullptr, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_EQ(InputState.F10KeyFlag, 0);

  MainWindowProc(nullptr, WM_SYSCHAR, 13, 0);
  EXPECT_EQ(SystemState.ModeChangePending, 0);
  SystemState.AltEnterSwitching = 1;
  EXPECT_EQ(MainWindowProc(nullptr, WM_SYSCHAR, 13, 0), 0);
  EXPECT_EQ(SystemState.ModeChangePending, 1);
}

std::vector<int> CommandIds;
std::string CommandName;
void OnCommand(uint16_t id) { CommandIds.push_back(id); }
void OnCommandName(const char* name, uint16_t) { CommandName = name; }

TEST_F(CoreWindowTest, MenuCommandsReachTheCallbacksAndAreRecordedOnce) {
  HMENU menu = CreateMenu();
  AppendMenuA(menu, MF_STRING, 7, "Seven");
  SystemState.MenuHandle = menu;
  SystemState.MenuInUse = 1;
  ASSERT_EQ(CollectMenuItems(menu), 0);
  SystemState.MenuCommandCallback = OnCommand;
  SystemState.MenuCommandNameCallback = OnCommandName;
  CommandIds.clear();
  for (int id : {7, 7, 9}) MainWindowProc(nullptr, WM_COMMAND, static_cast<WPARAM>(id), 0);
  EXPECT_EQ(CommandIds, (std::vector<int>{7, 7, 9}));
  EXPECT_EQ(CommandName, "");  // 9 names no item
  MainWindowProc(nullptr, WM_COMMAND, 7, 0);
  EXPECT_EQ(CommandName, "Seven");
  ASSERT_EQ(SystemState.SelectedMenuIdCount, 2);
  EXPECT_EQ(SystemState.SelectedMenuIds[0], 7);
  EXPECT_EQ(SystemState.SelectedMenuIds[1], 9);
  SystemState.SelectedMenuIdCount = SelectedMenuIdLimit;
  MainWindowProc(nullptr, WM_COMMAND, 11, 0);
  EXPECT_EQ(SystemState.SelectedMenuIdCount, SelectedMenuIdLimit);
  SystemState.MenuInUse = 0;
  DestroyMenu(menu);
}

// ---- The pump ----

TEST_F(CoreWindowTest, ReentryGuardMakesThePumpDoNothing) {
  SystemState.MainWindow = FakeWindow;
  PumpReentryGuard = 1;
  EXPECT_EQ(ProcessMessageUnlocked(), 0);
  EXPECT_EQ(GetRecordedCallCount(), 0);
  PumpReentryGuard = 0;
  EXPECT_EQ(ProcessMessageUnlocked(), 0);
  EXPECT_EQ(PumpReentryGuard, 0);
  EXPECT_GT(GetRecordedCallCount(), 0);
}

TEST_F(CoreWindowTest, UserWindowModeTakesNoMessagesButDrivesThePeriodicWorkInOrder) {
  SystemState.MainWindow = FakeWindow;
  SystemState.UserWindowMode = 1;
  PostThreadMessageA(GetCurrentThreadId(), WM_USER + 3, 0, 0);
  EXPECT_EQ(ProcessMessageUnlocked(), 0);
  MSG m;
  EXPECT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));  // still queued
  // The network's and the downloads' passes (after the music) are real.
  const char* order[] = {"RefillAllStreamSounds", "UpdateMusicPlayState"};
  int at = -1;
  for (const char* name : order) {
    int next = FindRecordedCall(name, at + 1);
    EXPECT_GT(next, at) << name;
    at = next;
  }
  EXPECT_EQ(GetRecordedCallCount(), 2);
}

TEST_F(CoreWindowTest, QuitEndsThePumpAndLaterMessagesAreDropped) {
  SystemState.MainWindow = FakeWindow;
  PostQuitMessage(0);
  PostThreadMessageA(GetCurrentThreadId(), WM_USER + 4, 0, 0);
  EXPECT_EQ(ProcessMessageUnlocked(), -1);
  EXPECT_EQ(SystemState.WindowDestroyed, 1);
  MSG m;
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));  // taken after the quit: dropped
  PostThreadMessageA(GetCurrentThreadId(), WM_USER + 4, 0, 0);
  EXPECT_EQ(ProcessMessageUnlocked(), -1);  // no pass runs any more
  EXPECT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(CoreWindowTest, PendingSwitchWaitsForTheStartingThread) {
  SystemState.MainWindow = FakeWindow;
  SystemState.AltEnterSwitching = 1;
  SystemState.ModeChangePending = 1;
  std::thread messageThread([] { ProcessMessageUnlocked(); });
  messageThread.join();
  EXPECT_EQ(SystemState.ModeChangePending, 1);
  EXPECT_EQ(FindRecordedCall("ChangeScreenMode"), -1);

  // On the starting thread it switches. No window hears the display change,
  // so the wait for it gives up after its bound.
  auto start = std::chrono::steady_clock::now();
  ProcessMessageUnlocked();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(SystemState.ModeChangePending, 0);
  EXPECT_EQ(SystemState.WindowModeFlag, 0);
  EXPECT_GE(FindRecordedCall("ChangeScreenMode"), 0);
  EXPECT_EQ(SystemState.ChangingWindowMode, 0);
  EXPECT_GE(seconds, 2.9);
  EXPECT_LT(seconds, 20.0);
}

// ---- Waits ----

TEST_F(CoreWindowTest, WaitMillisecondsPumpsUntilTheTimeOrTheWindowIsGone) {
  SystemState.MainWindow = FakeWindow;
  SystemState.UserWindowMode = 1;  // each pump leaves one UpdateMusicPlayState
  EXPECT_EQ(WaitMillisecondsUnlocked(0), 0);
  EXPECT_EQ(Count("UpdateMusicPlayState"), 1);
  ClearRecordedCalls();
  EXPECT_EQ(WaitMillisecondsUnlocked(-5), 0);
  EXPECT_EQ(Count("UpdateMusicPlayState"), 1);

  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitMillisecondsUnlocked(30), 0);
  // The clock counts whole milliseconds: up to one may pass before the start.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(29));

  SystemState.WindowDestroyed = 1;
  ClearRecordedCalls();
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitMillisecondsUnlocked(5000), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(Count("UpdateMusicPlayState"), 1);
}

// The input is the F10 flag, which the input layer reports without
// DirectInput while the window is closing; it changes under the lock.
TEST_F(CoreWindowTest, WaitForKeyPressWaitsForReleaseThenPressAndRelease) {
  SystemState.MainWindow = FakeWindow;
  SystemState.UserWindowMode = 1;
  SystemState.WindowClosing = 1;
  auto setFlag = [](bool held) {
    EnterApiLock();
    held ? SetF10KeyFlag() : ResetF10KeyFlag();
    LeaveApiLock();
  };
  setFlag(true);  // held on entry; the lock is made before a second thread wants it
  // Released, pressed and released again until the wait has seen it all: a
  // loaded machine may let one press pass between two of the wait's looks.
  // The clock starts before the keyboard can act, so a slow machine can only
  // make the wait longer.
  std::atomic<bool> waited{false};
  const auto start = std::chrono::steady_clock::now();
  std::thread keyboard([&] {
    while (!waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      setFlag(false);
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      setFlag(true);
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      setFlag(false);
    }
  });
  EXPECT_EQ(WaitForKeyPressUnlocked(), 0);
  waited = true;
  keyboard.join();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(110));
  SystemState.WindowClosing = 0;
}

// ---- Cursor, mouse, title ----

TEST_F(CoreWindowTest, CursorFollowsTheRequestUnlessTheMenuBarIsWanted) {
  // The display count lives as long as the process: start it from 0.
  while (ShowCursor(FALSE) >= 0) {
  }
  while (ShowCursor(TRUE) < 0) {
  }
  SystemState.CursorVisible = 1;
  ShowMouseCursorUnlocked(0);
  EXPECT_EQ(SystemState.CursorVisible, 0);
  EXPECT_EQ(ShowCursor(FALSE), -2);  // the count was taken to -1
  ShowCursor(TRUE);
  ShowMouseCursorUnlocked(1);
  EXPECT_EQ(SystemState.CursorVisible, 1);
  EXPECT_EQ(ShowCursor(TRUE), 1);  // and back to 0
  ShowCursor(FALSE);

  SystemState.MainWindow = FakeWindow;  // window mode with a menu: the bar is wanted
  SystemState.MenuInUse = 1;
  SystemState.MenuBarHidden = 0;
  ShowMouseCursorUnlocked(0);
  EXPECT_EQ(SystemState.CursorVisible, 1);
  EXPECT_EQ(GetCursorShowRequest(), 0);
}

TEST_F(CoreWindowTest, MousePositionIsClientRelativeAndScaled) {
  SystemState.ClientScreenRect = {10, 20, 1290, 980};
  SystemState.WindowScale = 2.0;
  SetCursorPos(110, 21);
  int x = -1, y = -1;
  GetMousePositionUnlocked(&x, &y);
  EXPECT_EQ(x, 50);
  EXPECT_EQ(y, 0);
  SystemState.WindowScale = 0.0;  // unset: reads and stays 1.0, never a division by 0
  GetMousePositionUnlocked(&x, nullptr);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(SystemState.WindowScale, 1.0);
  SystemState.WindowModeFlag = 0;  // full screen: the screen position
  GetMousePositionUnlocked(&x, &y);
  EXPECT_EQ(x, 110);
  EXPECT_EQ(y, 21);
}

TEST_F(CoreWindowTest, LongTitlesAreCutOnACharacterBoundary) {
  std::string title = "a";
  while (title.size() < 300) title += "\x82\xA0";  // a, then two-byte characters
  SetWindowTitleUnlocked(title.c_str());
  EXPECT_EQ(std::strlen(SystemState.WindowTitle), 255u);  // 1 + 127 x 2
  EXPECT_EQ(std::memcmp(SystemState.WindowTitle, title.data(), 255), 0);
  title = "\x82\xA0" + title.substr(1);  // now 254 fits, 256 would not
  SetWindowTitleUnlocked(title.c_str());
  EXPECT_EQ(std::strlen(SystemState.WindowTitle), 254u);
  SetWindowTitleUnlocked("ZkLib");
  EXPECT_STREQ(SystemState.WindowTitle, "ZkLib");
}

// ---- The inactive-window picture ----

TEST_F(CoreWindowTest, InactivePictureKeepsTheBackBufferWhenItCan) {
  static char pixels[4];
  SystemState.InactivePicture.Pixels = pixels;
  for (int saveGraph : {9, -1}) {  // -1: no graph to save the back buffer in
    SCOPED_TRACE(saveGraph);
    ClearRecordedCalls();
    ForceCallResult("MakeGraphFromGraphImage", 5);
    ForceCallResult("CreateBlankGraph", saveGraph);
    EXPECT_EQ(DrawInactiveWindowPicture(nullptr), 0);
    int present = FindRecordedCall("PresentByCopy");
    EXPECT_GE(present, 0);
    EXPECT_EQ(FindRecordedCall("CopyDrawTargetToGraph") >= 0, saveGraph != -1);
    EXPECT_EQ(FindRecordedCall("DeleteGraphHandle", present) > present, saveGraph != -1);
    EXPECT_EQ(SystemState.RunWhileInactive, 0);  // put back
  }
  ClearRecordedCalls();
  ForceCallResult("MakeGraphFromGraphImage", -1);
  EXPECT_EQ(DrawInactiveWindowPicture(nullptr), -1);
  EXPECT_EQ(FindRecordedCall("PresentByCopy"), -1);
  SystemState.EndState = 1;  // library end: nothing is drawn
  ClearRecordedCalls();
  EXPECT_EQ(DrawInactiveWindowPicture(nullptr), 0);
  EXPECT_EQ(GetRecordedCallCount(), 0);
  SystemState.InactivePicture.Pixels = nullptr;
  EXPECT_EQ(DrawInactiveWindowPicture(nullptr), 0);
  SystemState.EndState = 0;
  EXPECT_EQ(DrawInactiveWindowPicture(nullptr), -1);
}

// ---- Window shape ----

TEST_F(CoreWindowTest, RegionKeepsEveryPixelWithANonZeroByte) {
  // 4 x 2 pixels of 3 bytes, rows 12 bytes apart.
  const unsigned char pixels[24] = {
      0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0,  // black, red, green, black
      0, 0, 0xFF, 0, 0, 0, 0, 0, 1, 9, 9, 9,     // blue, black, then a run to the edge
  };
  HRGN region = BuildWindowRegionFromPixels(4, 2, pixels, 12, 3);
  RECT rects[8];
  int count = HostGetRegionRects(region, rects, 8);
  ASSERT_EQ(count, 3);
  auto same = [](const RECT& a, RECT b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  };
  EXPECT_TRUE(same(rects[0], {1, 0, 3, 1}));
  EXPECT_TRUE(same(rects[1], {0, 1, 1, 2}));
  EXPECT_TRUE(same(rects[2], {2, 1, 4, 2}));  // closed at the row's width

  // An image that cannot be read leaves the shape; removing it without a
  // window deletes the region.
  SystemState.WindowRegion = region;
  EXPECT_EQ(SetWindowRegionFromImage("missing.bmp"), -1);
  EXPECT_EQ(SystemState.WindowRegion, region);
  EXPECT_EQ(HasWindowRegion(), 1);
  EXPECT_EQ(SetWindowRegionFromImage(nullptr), 0);
  EXPECT_EQ(HasWindowRegion(), 0);
  EXPECT_EQ(HostGetRegionRects(region, nullptr, 0), -1);
}

// ---- The menu table ----

TEST_F(CoreWindowTest, MenuTableCollectsDepthFirstAndStopsWhenFull) {
  HMENU bar = CreateMenu();
  HMENU popup = CreatePopupMenu();
  AppendMenuA(popup, MF_STRING, 21, "Open");
  AppendMenuA(popup, MF_STRING, 22, "Save");
  AppendMenuA(bar, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<uintptr_t>(popup), "File");
  AppendMenuA(bar, MF_STRING, 30, "Help");
  ASSERT_EQ(CollectMenuItems(bar), 0);
  ASSERT_EQ(SystemState.MenuItems.Count, 4);
  EXPECT_STREQ(SystemState.MenuItems.Items[0].ItemName, "File");
  EXPECT_EQ(SystemState.MenuItems.Items[0].ItemPosition, 1);
  EXPECT_STREQ(SystemState.MenuItems.Items[1].ItemName, "Open");
  EXPECT_EQ(SystemState.MenuItems.Items[1].ItemMenu, popup);
  EXPECT_STREQ(SystemState.MenuItems.Items[2].ItemName, "Save");
  EXPECT_STREQ(SystemState.MenuItems.Items[3].ItemName, "Help");

  SystemState.MenuInUse = 1;
  HMENU found = nullptr;
  int position = -1;
  EXPECT_EQ(FindMenuItemInTree("Save", 0, bar, &found, &position), 1);
  EXPECT_EQ(found, popup);
  EXPECT_EQ(position, 1);
  EXPECT_EQ(FindMenuItemInTree(nullptr, 30 + 0x10000, bar, &found, &position), 1);  // 16 bits
  EXPECT_EQ(FindMenuItemInTree("None", 0, bar, &found, &position), 0);
  char name[MenuItemNameBytes];
  EXPECT_EQ(CopyMenuItemNameById(22, name), 0);
  EXPECT_STREQ(name, "Save");
  HMENU sub = GetOrCreateSubmenu("Help", 0);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(GetSubMenu(bar, 2), sub);
  EXPECT_EQ(GetOrCreateSubmenu("Help", 0), sub);

  // A table filled to 128 takes nothing more.
  SystemState.MenuItems.Count = MenuItemTableSize - 2;
  ASSERT_EQ(CollectMenuItems(bar), 0);
  EXPECT_EQ(SystemState.MenuItems.Count, MenuItemTableSize);
  EXPECT_STREQ(SystemState.MenuItems.Items[MenuItemTableSize - 1].ItemName, "Open");
  EXPECT_EQ(AddMenuItemRecord(bar, 0, 1, "x"), -1);
  DestroyMenu(bar);
}

TEST_F(CoreWindowTest, MenuRecordsAddRemoveAndFreeIds) {
  AddMenuItemRecord(nullptr, 0, 3, "three");
  AddMenuItemRecord(nullptr, 1, 4, "four");
  AddMenuItemRecord(nullptr, 2, 9, "nine");
  EXPECT_EQ(FindFreeMenuItemId(), 5);  // count 3, IDs 3 and 4 taken
  EXPECT_EQ(FindMenuItemRecord("four", 0), &SystemState.MenuItems.Items[1]);
  EXPECT_EQ(FindMenuItemRecord(nullptr, 9 + 0x30000), &SystemState.MenuItems.Items[2]);
  EXPECT_EQ(RemoveMenuItemRecord(nullptr, 3), 0);
  EXPECT_STREQ(SystemState.MenuItems.Items[0].ItemName, "four");
  EXPECT_EQ(RemoveMenuItemRecord("nine", 0), 0);  // the last: only the count drops
  EXPECT_EQ(SystemState.MenuItems.Count, 1);
  EXPECT_EQ(RemoveMenuItemRecord("nine", 0), -1);

  std::string longName(126, 'n');
  longName += "\x82\xA0";  // would end at byte 128: cut before it
  AddMenuItemRecord(nullptr, 0, 1, longName.c_str());
  EXPECT_EQ(std::strlen(SystemState.MenuItems.Items[1].ItemName), 126u);
}

TEST_F(CoreWindowTest, MenuUseMakesAndDestroysTheMenu) {
  EXPECT_EQ(SetMenuUseFlag(1), 0);
  EXPECT_EQ(GetMenuUseFlag(), 1);
  HMENU menu = SystemState.MenuHandle;
  EXPECT_TRUE(IsMenu(menu));
  EXPECT_EQ(CheckMenuBarWanted(), 0);  // no window yet
  SystemState.MainWindow = FakeWindow;
  EXPECT_EQ(CheckMenuBarWanted(), 1);
  SystemState.WindowModeFlag = 0;
  SystemState.MouseInMenuBand = 0;
  EXPECT_EQ(CheckMenuBarWanted(), 0);
  SystemState.MenuAlwaysShown = 1;
  EXPECT_EQ(CheckMenuBarWanted(), 1);
  SystemState.MenuAlwaysShown = 0;
  SystemState.MainWindow = nullptr;
  EXPECT_EQ(SetMenuUseFlag(0), 0);
  EXPECT_FALSE(IsMenu(menu));
  EXPECT_EQ(SystemState.MenuHandle, nullptr);
}

}  // namespace
