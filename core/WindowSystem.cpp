// Window start and end: the clear of the core's record with the settings
// kept, the double-start check, the window, the timer choice and the message
// thread; and their undoing at the end.
#include "core/WindowSystem.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "core/ApiLock.h"
#include "core/AppLog.h"
#include "core/MainWindow.h"
#include "core/MessagePump.h"
#include "core/RandomNumbers.h"
#include "core/SystemState.h"
#include "core/TimeClocks.h"
#include "core/WindowMenu.h"
#include "display/DisplaySeams.h"
#include "host/HostGdi.h"
#include "host/HostKernel.h"
#include "host/HostWindow.h"
#include "input/InputSeams.h"

namespace {

constexpr int TimerTestChangeLimit = 60;
constexpr uint32_t StartPumpMilliseconds = 200;
constexpr double BytesPerMegabyte = 1048576.0;

// ---- The clear of the record ----

// The lock as it stands; it is held while the record is cleared.
struct KeptLock {
  int LockCount;
  int Held;
  DWORD OwnerThread;
  ApiLockWaiter Waiters[ApiLockQueueSize];
  int LockCreated;
  int WaiterCount;
  CRITICAL_SECTION Guard;
};

// Every field that survives the clear; the rest of the record starts at zero.
struct KeptFields {
  SystemInfoRecord SystemInfo;
  HWND MainWindow;
  HRGN WindowRegion;
  int WindowStyleType;
  int UserWindowMode;
  int WindowModeFlag;
  int AltEnterSwitching;
  ModeChangeCallbackFn ModeChangeCallback;
  int ModeChangeCallbackData;
  int CloseIntercept;
  int NoQuitMessage;
  int ComStarted;
  int AllowDoubleStart;
  int PlainFilesOnly;
  int LogOff;
  int DateNamedFile;
  int NoTimeStamp;
  char LogFileName[sizeof(AppLogSettings::LogFileName)];
  uint32_t LogStartTime;
  char StartDirectory[sizeof(SystemStateRecord::StartDirectory)];
  char WindowTitle[sizeof(SystemStateRecord::WindowTitle)];
  int RunWhileInactive;
  int WindowIconId;
  HACCEL AcceleratorTable;
  HMENU MenuHandle;
  int MenuInUse;
  MenuCommandCallbackFn MenuCommandCallback;
  MenuCommandNameCallbackFn MenuCommandNameCallback;
  int MenuBarHidden;
  int MenuAlwaysShown;
  int SizableWindow;
  double WindowScale;
  int HiddenWindow;
  int DirectXLevel;
  int OsCode;
  int MmxAvailable;
  MessageHookCallbackFn MessageHookCallback;
  int WindowPosX;
  int WindowPosY;
  int WindowPosSet;
  int NoGraphics;
  TrackedMemoryState TrackedMemory;
  KeptLock Lock;
};

static_assert(std::is_trivially_copyable_v<KeptFields>, "the kept fields are plain data");
static_assert(std::is_trivially_destructible_v<SystemStateRecord>,
              "the record is rebuilt in place without running a destructor");

void CopyOut(KeptFields& kept) {
  const SystemStateRecord& s = SystemState;
  kept.SystemInfo = s.SystemInfo;
  kept.MainWindow = s.MainWindow;
  kept.WindowRegion = s.WindowRegion;
  kept.WindowStyleType = s.WindowStyleType;
  kept.UserWindowMode = s.UserWindowMode;
  kept.WindowModeFlag = s.WindowModeFlag;
  kept.AltEnterSwitching = s.AltEnterSwitching;
  kept.ModeChangeCallback = s.ModeChangeCallback;
  kept.ModeChangeCallbackData = s.ModeChangeCallbackData;
  kept.CloseIntercept = s.CloseIntercept;
  kept.NoQuitMessage = s.NoQuitMessage;
  kept.ComStarted = s.ComStarted;
  kept.AllowDoubleStart = s.AllowDoubleStart;
  kept.PlainFilesOnly = s.PlainFilesOnly;
  kept.LogOff = s.AppLog.LogOff;
  kept.DateNamedFile = s.AppLog.DateNamedFile;
  kept.NoTimeStamp = s.AppLog.NoTimeStamp;
  std::memcpy(kept.LogFileName, s.AppLog.LogFileName, sizeof kept.LogFileName);
  kept.LogStartTime = s.AppLog.StartTime;
  std::memcpy(kept.StartDirectory, s.StartDirectory, sizeof kept.StartDirectory);
  std::memcpy(kept.WindowTitle, s.WindowTitle, sizeof kept.WindowTitle);
  kept.RunWhileInactive = s.RunWhileInactive;
  kept.WindowIconId = s.WindowIconId;
  kept.AcceleratorTable = s.AcceleratorTable;
  kept.MenuHandle = s.MenuHandle;
  kept.MenuInUse = s.MenuInUse;
  kept.MenuCommandCallback = s.MenuCommandCallback;
  kept.MenuCommandNameCallback = s.MenuCommandNameCallback;
  kept.MenuBarHidden = s.MenuBarHidden;
  kept.MenuAlwaysShown = s.MenuAlwaysShown;
  kept.SizableWindow = s.SizableWindow;
  kept.WindowScale = s.WindowScale;
  kept.HiddenWindow = s.HiddenWindow;
  kept.DirectXLevel = s.DirectXLevel;
  kept.OsCode = s.OsCode;
  kept.MmxAvailable = s.MmxAvailable;
  kept.MessageHookCallback = s.MessageHookCallback;
  kept.WindowPosX = s.WindowPosX;
  kept.WindowPosY = s.WindowPosY;
  kept.WindowPosSet = s.WindowPosSet;
  kept.NoGraphics = s.NoGraphics;
  kept.TrackedMemory = s.TrackedMemory;

  const ApiLock& lock = s.Lock;
  kept.Lock.LockCount = lock.LockCount;
  kept.Lock.Held = lock.Held;
  kept.Lock.OwnerThread = lock.OwnerThread;
  for (int i = 0; i < ApiLockQueueSize; i++) kept.Lock.Waiters[i] = lock.Waiters[i];
  kept.Lock.LockCreated = lock.LockCreated.load();
  kept.Lock.WaiterCount = lock.WaiterCount;
  kept.Lock.Guard = lock.Guard;
}

void WriteBack(const KeptFields& kept) {
  SystemStateRecord& s = SystemState;
  s.SystemInfo = kept.SystemInfo;
  s.MainWindow = kept.MainWindow;
  s.WindowRegion = kept.WindowRegion;
  s.WindowStyleType = kept.WindowStyleType;
  s.UserWindowMode = kept.UserWindowMode;
  s.WindowModeFlag = kept.WindowModeFlag;
  s.AltEnterSwitching = kept.AltEnterSwitching;
  s.ModeChangeCallback = kept.ModeChangeCallback;
  s.ModeChangeCallbackData = kept.ModeChangeCallbackData;
  s.CloseIntercept = kept.CloseIntercept;
  s.NoQuitMessage = kept.NoQuitMessage;
  s.ComStarted = kept.ComStarted;
  s.AllowDoubleStart = kept.AllowDoubleStart;
  s.PlainFilesOnly = kept.PlainFilesOnly;
  s.AppLog.LogOff = kept.LogOff;
  s.AppLog.DateNamedFile = kept.DateNamedFile;
  s.AppLog.NoTimeStamp = kept.NoTimeStamp;
  std::memcpy(s.AppLog.LogFileName, kept.LogFileName, sizeof kept.LogFileName);
  s.AppLog.StartTime = kept.LogStartTime;
  std::memcpy(s.StartDirectory, kept.StartDirectory, sizeof kept.StartDirectory);
  std::memcpy(s.WindowTitle, kept.WindowTitle, sizeof kept.WindowTitle);
  s.RunWhileInactive = kept.RunWhileInactive;
  s.WindowIconId = kept.WindowIconId;
  s.AcceleratorTable = kept.AcceleratorTable;
  s.MenuHandle = kept.MenuHandle;
  s.MenuInUse = kept.MenuInUse;
  s.MenuCommandCallback = kept.MenuCommandCallback;
  s.MenuCommandNameCallback = kept.MenuCommandNameCallback;
  s.MenuBarHidden = kept.MenuBarHidden;
  s.MenuAlwaysShown = kept.MenuAlwaysShown;
  s.SizableWindow = kept.SizableWindow;
  s.WindowScale = kept.WindowScale;
  s.HiddenWindow = kept.HiddenWindow;
  s.DirectXLevel = kept.DirectXLevel;
  s.OsCode = kept.OsCode;
  s.MmxAvailable = kept.MmxAvailable;
  s.MessageHookCallback = kept.MessageHookCallback;
  s.WindowPosX = kept.WindowPosX;
  s.WindowPosY = kept.WindowPosY;
  s.WindowPosSet = kept.WindowPosSet;
  s.NoGraphics = kept.NoGraphics;
  // Back at the same address, so the blocks' links to the list's sentinel
  // still hold.
  s.TrackedMemory = kept.TrackedMemory;

  ApiLock& lock = s.Lock;
  lock.LockCount = kept.Lock.LockCount;
  lock.Held = kept.Lock.Held;
  lock.OwnerThread = kept.Lock.OwnerThread;
  for (int i = 0; i < ApiLockQueueSize; i++) lock.Waiters[i] = kept.Lock.Waiters[i];
  lock.LockCreated.store(kept.Lock.LockCreated);
  lock.WaiterCount = kept.Lock.WaiterCount;
  lock.Guard = kept.Lock.Guard;
}

// ---- Steps of the start ----

// Counts how often each clock changes while the pump runs; the clock that
// changed fewer times loses, and a tie keeps the performance counter.
void TestTimerPrecision(UINT smallestPeriod) {
  WriteAppLog("タイマーの精度を検査します\n");
  DWORD lastTime = timeGetTime();
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  LONGLONG lastCount = counter.QuadPart;
  int timeChanges = 0;
  int counterChanges = 0;
  for (;;) {
    if (ProcessMessageUnlocked() != 0) break;
    if (timeChanges >= TimerTestChangeLimit || counterChanges >= TimerTestChangeLimit) break;
    QueryPerformanceCounter(&counter);
    if (counter.QuadPart != lastCount) {
      counterChanges++;
      lastCount = counter.QuadPart;
    }
    const DWORD time = timeGetTime();
    if (time != lastTime) {
      timeChanges++;
      lastTime = time;
    }
  }
  WriteAppLogFormat("精度結果 更新回数 マルチメディアタイマー：%d  パフォーマンスカウンター：%d",
                    timeChanges, counterChanges);
  if (counterChanges < timeChanges) {
    WriteAppLogFormat("マルチメディアタイマーを使用します タイマー分解能 : %d.00 ms ",
                      static_cast<int>(smallestPeriod));
    SystemState.PerformanceCounterUsed = 0;
  } else {
    WriteAppLogFormat("パフォーマンスカウンターを使用します タイマー分解能 : %lf KHz ",
                      static_cast<double>(SystemState.PerformanceFrequency) * 0.001);
  }
}

int CheckDoubleStart() {
  WriteAppLog("ソフトの２重起動検査... ");
  if (FindWindowA(MainWindowClassName, nullptr) == nullptr) {
    WriteAppLog("２重起動はされていませんでした\n");
    return 0;
  }
  if (SystemState.AllowDoubleStart == 0) {
    WriteAppLog("２重起動されています、ソフトを終了します\n");
    return -1;
  }
  WriteAppLog("２重起動されていますが続行します\n");
  return 0;
}

void ReportMemory() {
  MEMORYSTATUS status;
  std::memset(&status, 0, sizeof status);
  status.dwLength = sizeof status;
  GlobalMemoryStatus(&status);
  WriteAppLogFormat("メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ",
                    static_cast<double>(status.dwTotalPhys) / BytesPerMegabyte,
                    static_cast<double>(status.dwAvailPhys) / BytesPerMegabyte);
  SystemState.SystemInfo.FreePhysicalMemory = static_cast<uint32_t>(status.dwAvailPhys);
  SystemState.SystemInfo.TotalPhysicalMemory = static_cast<uint32_t>(status.dwTotalPhys);
}

void ReadClientRectOnScreen() {
  RECT client;
  if (!GetClientRect(SystemState.MainWindow, &client)) return;
  POINT topLeft = {client.left, client.top};
  POINT bottomRight = {client.right, client.bottom};
  ClientToScreen(SystemState.MainWindow, &topLeft);
  ClientToScreen(SystemState.MainWindow, &bottomRight);
  SystemState.ClientScreenRect = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

// Unsigned, so the difference stays right when the clock wraps.
uint32_t MillisecondsSince(int start) {
  return static_cast<uint32_t>(GetMillisecondCountUnlocked(0)) - static_cast<uint32_t>(start);
}

// ---- Steps of the end ----

void RemoveHooks() {
  SystemStateRecord& s = SystemState;
  if (s.KeyboardHook != nullptr) {
    UnhookWindowsHookEx(s.KeyboardHook);
    s.KeyboardHook = nullptr;
  }
  if (s.MessageHook != nullptr) {
    UnhookWindowsHookEx(s.MessageHook);
    s.MessageHook = nullptr;
    if (s.HookDllModule != nullptr) FreeLibrary(s.HookDllModule);
    s.HookDllModule = nullptr;
    s.HookDllExport = nullptr;
  }
}

// Posts the close and pumps until the window procedure has destroyed the
// window. Only the window's own thread receives its messages; on any other
// thread (a fatal stop on the message thread) the pump could never see the
// close, so the end goes on without waiting for it.
void CloseMainWindow() {
  SystemStateRecord& s = SystemState;
  if (s.WindowClosing == 0) {
    s.WindowClosing = 1;
    PostMessageA(s.MainWindow, WM_CLOSE, 0, 0);
  }
  if (GetWindowThreadProcessId(s.MainWindow, nullptr) == GetCurrentThreadId()) {
    while (ProcessMessageUnlocked() == 0) {
    }
  }
  UnregisterClassA(MainWindowClassName, s.InstanceHandle);
}

// The message thread leaves its loop once the window is destroyed. When the
// end runs on that thread itself there is nothing to wait for.
void StopMessageThread() {
  SystemStateRecord& s = SystemState;
  if (s.MessageThreadHandle == nullptr) return;
  if (GetCurrentThreadId() != s.MessageThreadId) {
    while (s.MessageThreadEnded.load() != 1) Sleep(1);
  }
  CloseHandle(s.MessageThreadHandle);
  s.MessageThreadHandle = nullptr;
}

}  // namespace

int ReadDesktopColorBits() {
  HDC screen = GetDC(nullptr);
  const int bits = GetDeviceCaps(screen, PLANES) * GetDeviceCaps(screen, BITSPIXEL);
  ReleaseDC(nullptr, screen);
  return bits;
}

void ReadPerformanceFrequency() {
  LARGE_INTEGER frequency;
  frequency.QuadPart = 0;
  QueryPerformanceFrequency(&frequency);
  SystemState.PerformanceFrequency = frequency.QuadPart;
  SystemState.PerformanceCounterUsed = frequency.QuadPart != 0 ? 1 : 0;
}

void ClearSystemStateKeepingSettings() {
  // The record holds atomics, so it is rebuilt in place (value-initialised,
  // that is zero) instead of being overwritten bytewise.
  KeptFields kept;
  CopyOut(kept);
  ::new (static_cast<void*>(&SystemState)) SystemStateRecord{};
  WriteBack(kept);
}

int StartWindowSystem() {
  SystemStateRecord& s = SystemState;
  ClearSystemStateKeepingSettings();
  s.InstanceHandle = GetModuleHandleA(nullptr);
  s.MainThreadId = GetCurrentThreadId();

  if (CheckDoubleStart() != 0) return -1;
  ReportMemory();

  if (s.MenuInUse != 0) {
    s.MenuItems.Count = 0;
    CollectMenuItems(s.MenuHandle);
  }

  s.DesktopWidth = GetSystemMetrics(SM_CXSCREEN);
  s.DesktopHeight = GetSystemMetrics(SM_CYSCREEN);
  s.DesktopColorBits = ReadDesktopColorBits();
  int screenWidth = 0;
  int screenHeight = 0;
  GetScreenSizeUnlocked(&screenWidth, &screenHeight);

  // The priority itself is left as it is.
  WriteAppLog("ソフトの実行優先レベルを上げました\n");

  if (s.UserWindowMode != 0) {
    s.UserWindowProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(s.MainWindow, GWL_WNDPROC));
  } else if (CreateMainWindow() != 0) {
    return -1;
  }

  s.WindowClosing = 0;
  s.WindowActive = 1;
  if (s.WindowModeFlag == 0) {
    WriteAppLog("カーソルを不可視にしました\n");
    SetCursor(nullptr);
  }
  WriteAppLog("ＩＭＥを無効にしました\n");
  WINNLSEnableIME(s.MainWindow, FALSE);
  SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, 0, nullptr, SPIF_SENDCHANGE);
  if (s.WindowModeFlag != 0) ReadClientRectOnScreen();
  s.TwoByteMode = GetOEMCP() == 949 ? 2 : 1;
  ShowMouseCursorUnlocked(s.CursorShowRequest);
  s.EndState = 0;

  ReadPerformanceFrequency();
  TIMECAPS caps;
  caps.wPeriodMin = 1;
  caps.wPeriodMax = 1;
  timeGetDevCaps(&caps, sizeof caps);
  timeBeginPeriod(caps.wPeriodMin);
  if (s.PerformanceCounterUsed != 0) TestTimerPrecision(caps.wPeriodMin);

  SeedRandom(static_cast<uint32_t>(GetMillisecondCountUnlocked(0)));

  if (s.UserWindowMode == 0) {
    if (s.HiddenWindow == 0) BringWindowToTop(s.MainWindow);
    const int start = GetMillisecondCountUnlocked(0);
    while (MillisecondsSince(start) < StartPumpMilliseconds) ProcessMessageUnlocked();
    if (s.HiddenWindow == 0) FitWindowToScreenSize();
    s.WindowCreating = 0;
  }

  DWORD threadId = 0;
  s.MessageThreadHandle = CreateThread(nullptr, 0, RunMessageThread, nullptr, 0, &threadId);
  if (s.MessageThreadHandle == nullptr) {
    WriteAppLog("ProcessMessage をひたすら呼びつづけるスレッドの立ち上げに失敗しました\n");
  } else {
    s.MessageThreadId = threadId;
  }
  return 0;
}

int EndWindowSystem() {
  SystemStateRecord& s = SystemState;
  if (s.MainWindow == nullptr) return 0;
  WINNLSEnableIME(s.MainWindow, TRUE);
  SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, 1, nullptr, SPIF_SENDCHANGE);
  ShowMouseCursorUnlocked(1);
  RemoveHooks();
  SetWindowRegionFromImage(nullptr);
  SetMenuUseFlag(0);

  if (s.UserWindowMode != 0) {
    SetWindowLongPtrA(s.MainWindow, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(s.UserWindowProc));
    s.WindowDestroyed.store(1);
  } else {
    CloseMainWindow();
  }

  DeleteAllKeyInput();
  if (s.InactivePicture.Pixels != nullptr) {
    FreeGraphImage(&s.InactivePicture);
    DeleteGraphHandle(s.InactivePictureGraph, 0);
    s.InactivePictureGraph = 0;
  }
  FreeDroppedFileNames();
  StopMessageThread();
  s.MainWindow = nullptr;
  _controlfp(_PC_64, _MCW_PC);
  return 0;
}
