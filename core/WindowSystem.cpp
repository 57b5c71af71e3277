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
#include "input/Input.h"

namespace {

constexpr int TimerTestChangeLimit = 60;
constexpr uint32_t StartPumpMilliseconds = 200;
constexpr double BytesPerMegabyte = 1048576.0;

// ---- The clear of the record ----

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
};

static_assert(std::is_trivially_copyable_v<KeptFields>, "the kept fields are plain data");
static_assert(std::is_trivially_destructible_v<SystemStateRecord>,
              "the record is rebuilt in place without running a destructor");

// Plain fields are assigned, arrays copied whole.
template <typename T>
void Assign(T& to, const T& from) {
  to = from;
}
template <typename T, size_t N>
void Assign(T (&to)[N], const T (&from)[N]) {
  std::memcpy(to, from, sizeof to);
}

// Hands every kept field of the record with its copy to `transfer`,
// which copies one way or the other.
template <typename Kept, typename Transfer>
void ForEachKeptField(SystemStateRecord& s, Kept& kept, Transfer transfer) {
  transfer(s.SystemInfo, kept.SystemInfo);
  transfer(s.MainWindow, kept.MainWindow);
  transfer(s.WindowRegion, kept.WindowRegion);
  transfer(s.WindowStyleType, kept.WindowStyleType);
  transfer(s.UserWindowMode, kept.UserWindowMode);
  transfer(s.WindowModeFlag, kept.WindowModeFlag);
  transfer(s.AltEnterSwitching, kept.AltEnterSwitching);
  transfer(s.ModeChangeCallback, kept.ModeChangeCallback);
  transfer(s.ModeChangeCallbackData, kept.ModeChangeCallbackData);
  transfer(s.CloseIntercept, kept.CloseIntercept);
  transfer(s.NoQuitMessage, kept.NoQuitMessage);
  transfer(s.ComStarted, kept.ComStarted);
  transfer(s.AllowDoubleStart, kept.AllowDoubleStart);
  transfer(s.PlainFilesOnly, kept.PlainFilesOnly);
  transfer(s.AppLog.LogOff, kept.LogOff);
  transfer(s.AppLog.DateNamedFile, kept.DateNamedFile);
  transfer(s.AppLog.NoTimeStamp, kept.NoTimeStamp);
  transfer(s.AppLog.LogFileName, kept.LogFileName);
  transfer(s.AppLog.StartTime, kept.LogStartTime);
  transfer(s.StartDirectory, kept.StartDirectory);
  transfer(s.WindowTitle, kept.WindowTitle);
  transfer(s.RunWhileInactive, kept.RunWhileInactive);
  transfer(s.WindowIconId, kept.WindowIconId);
  transfer(s.AcceleratorTable, kept.AcceleratorTable);
  transfer(s.MenuHandle, kept.MenuHandle);
  transfer(s.MenuInUse, kept.MenuInUse);
  transfer(s.MenuCommandCallback, kept.MenuCommandCallback);
  transfer(s.MenuCommandNameCallback, kept.MenuCommandNameCallback);
  transfer(s.MenuBarHidden, kept.MenuBarHidden);
  transfer(s.MenuAlwaysShown, kept.MenuAlwaysShown);
  transfer(s.SizableWindow, kept.SizableWindow);
  transfer(s.WindowScale, kept.WindowScale);
  transfer(s.HiddenWindow, kept.HiddenWindow);
  transfer(s.DirectXLevel, kept.DirectXLevel);
  transfer(s.OsCode, kept.OsCode);
  transfer(s.MmxAvailable, kept.MmxAvailable);
  transfer(s.MessageHookCallback, kept.MessageHookCallback);
  transfer(s.WindowPosX, kept.WindowPosX);
  transfer(s.WindowPosY, kept.WindowPosY);
  transfer(s.WindowPosSet, kept.WindowPosSet);
  transfer(s.NoGraphics, kept.NoGraphics);
  // Back at the same address, so the blocks' links to the list's sentinel
  // still hold.
  transfer(s.TrackedMemory, kept.TrackedMemory);
}

void CopyOut(KeptFields& kept) {
  ForEachKeptField(SystemState, kept, [](const auto& field, auto& copy) { Assign(copy, field); });
}

void WriteBack(const KeptFields& kept) {
  ForEachKeptField(SystemState, kept, [](auto& field, const auto& copy) { Assign(field, copy); });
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

// The message thread leaves its loop once the window is destroyed. It is
// woken when it waits for the lock, which this thread holds, so that it
// sees the end at once. When the end runs on that thread itself there is
// nothing to wait for.
void StopMessageThread() {
  SystemStateRecord& s = SystemState;
  if (s.MessageThreadHandle == nullptr) return;
  if (GetCurrentThreadId() != s.MessageThreadId) {
    while (s.MessageThreadEnded.load() != 1) {
      WakeQueuedThread(s.MessageThreadId);
      Sleep(1);
    }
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
  if (s.WindowModeFlag != 0) ReadClientScreenRect(&s.ClientScreenRect);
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
