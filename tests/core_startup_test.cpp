// Start-up and end without a library window: the clear of the core's record,
// the refusal of 24-bit colour, a failure after the refusals, the order of
// the other layers' starts and ends, COM, and the end's wait for the message
// thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ZkLib.h"
#include "core/ApiLock.h"
#include "core/ComLibrary.h"
#include "core/LibraryStartup.h"
#include "core/SystemState.h"
#include "core/TrackedMemory.h"
#include "core/WindowProc.h"
#include "core/WindowSystem.h"
#include "display/DisplaySeams.h"
#include "display/ScreenState.h"
#include "input/Input.h"
#include "host/HostDirectInputFake.h"
#include "host/HostDirectSoundFake.h"
#include "host/HostKernel.h"
#include "host/HostWindow.h"
#include "net/HTTPDownload.h"
#include "sound/SoundSeams.h"
#include "sound/SoundSystem.h"
#include "support/CallOrder.h"
#include "support/CallRecorder.h"
#include "support/LogFolder.h"
#include "support/ScratchFolder.h"

namespace {

// A key-input handle no start or end leaves in place.
constexpr int KeyInputMarker = 0x50000007;

// The kept fields back at their load values, so the tests of this file do
// not see each other's settings when they share a process.
void ForgetSettings() {
  ClearSystemStateKeepingSettings();
  SystemStateRecord& s = SystemState;
  s.SystemInfo = SystemInfoRecord{};
  s.MainWindow = nullptr;
  s.WindowRegion = nullptr;
  s.WindowStyleType = 0;
  s.UserWindowMode = 0;
  s.WindowModeFlag = 0;
  s.AltEnterSwitching = 0;
  s.ModeChangeCallback = nullptr;
  s.ModeChangeCallbackData = 0;
  s.CloseIntercept = 0;
  s.NoQuitMessage = 0;
  s.ComStarted = 0;
  s.AllowDoubleStart = 0;
  s.PlainFilesOnly = 0;
  s.AppLog = AppLogSettings{};
  s.StartDirectory[0] = '\0';
  s.WindowTitle[0] = '\0';
  s.RunWhileInactive = 0;
  s.WindowIconId = 0;
  s.AcceleratorTable = nullptr;
  s.MenuHandle = nullptr;
  s.MenuInUse = 0;
  s.MenuCommandCallback = nullptr;
  s.MenuCommandNameCallback = nullptr;
  s.MenuBarHidden = 0;
  s.MenuAlwaysShown = 0;
  s.SizableWindow = 0;
  s.WindowScale = 0.0;
  s.HiddenWindow = 0;
  s.DirectXLevel = 0;
  s.OsCode = 0;
  s.MmxAvailable = 0;
  s.MessageHookCallback = nullptr;
  s.WindowPosX = 0;
  s.WindowPosY = 0;
  s.WindowPosSet = 0;
  s.NoGraphics = 0;
}

class StartupPureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearRecordedCalls();
    SetCallRecording(1);
  }
  void TearDown() override {
    SetCallRecording(0);
    ClearRecordedCalls();
    ForgetSettings();
  }
};

void ModeChanged(int) {}
void MenuCommand(uint16_t) {}
void MenuCommandName(const char*, uint16_t) {}
void MessageHook(HWND, UINT, WPARAM, LPARAM) {}

template <typename T>
T Fake(uintptr_t value) {
  return reinterpret_cast<T>(value);
}

TEST_F(StartupPureTest, StateClearKeepsTheSettingsTheLockAndTheAllocatorAndZeroesTheRest) {
  SystemStateRecord& s = SystemState;
  // Kept.
  s.SystemInfo.CpuMhz = 1234;
  std::strcpy(s.SystemInfo.OsText, "OS");
  s.MainWindow = Fake<HWND>(0x20);
  s.WindowRegion = Fake<HRGN>(0x30);
  s.WindowStyleType = 2;
  s.UserWindowMode = 1;
  s.WindowModeFlag = 1;
  s.AltEnterSwitching = 1;
  s.ModeChangeCallback = ModeChanged;
  s.ModeChangeCallbackData = 7;
  s.CloseIntercept = 1;
  s.NoQuitMessage = 1;
  s.ComStarted = 1;
  s.AllowDoubleStart = 1;
  s.PlainFilesOnly = 1;
  s.AppLog.LogOff = 1;
  s.AppLog.DateNamedFile = 1;
  s.AppLog.NoTimeStamp = 1;
  std::strcpy(s.AppLog.LogFileName, "AppLog1_2_3.txt");
  s.AppLog.StartTime = 4321;
  std::strcpy(s.StartDirectory, "C:\\start");
  std::strcpy(s.WindowTitle, "ピルカゲームズ");
  s.RunWhileInactive = 1;
  s.WindowIconId = 333;
  s.AcceleratorTable = Fake<HACCEL>(0x40);
  s.MenuHandle = Fake<HMENU>(0x50);
  s.MenuInUse = 1;
  s.MenuCommandCallback = MenuCommand;
  s.MenuCommandNameCallback = MenuCommandName;
  s.MenuBarHidden = 1;
  s.MenuAlwaysShown = 1;
  s.SizableWindow = 1;
  s.WindowScale = 1.5;
  s.HiddenWindow = 1;
  s.DirectXLevel = 0x700;
  s.OsCode = 260;
  s.MmxAvailable = 1;
  s.MessageHookCallback = MessageHook;
  s.WindowPosX = 11;
  s.WindowPosY = 12;
  s.WindowPosSet = 1;
  s.NoGraphics = 1;
  // Not kept.
  s.AppLog.IndentLevel = 3;
  s.AppLog.MidLine = 1;
  s.InstanceHandle = Fake<HINSTANCE>(0x60);
  s.MessageThreadHandle = Fake<HANDLE>(0x70);
  s.MessageThreadEnded.store(1);
  s.WindowDestroyed.store(1);
  s.WindowClosing = 1;
  s.EndState = 4;
  s.CursorShowRequest = 1;
  s.PerformanceCounterUsed = 1;
  s.PerformanceFrequency = 1000000;
  s.DesktopWidth = 1024;
  s.WindowCreating = 1;
  s.LibraryInitialised = 1;
  s.ScreenLogState.ScreenLogReady = 1;
  s.MenuItems.Count = 3;
  s.SelectedMenuIdCount = 2;
  s.SystemKeyLock = 1;
  std::strcpy(s.HookDllPath, "hook.dll");
  s.TscAvailable = 1;
  s.TscSample = 99;
  s.ExtraWindowCount = 1;
  s.DroppedFileCount = 1;
  s.TwoByteMode = 2;
  s.InactivePictureGraph = 5;

  // Held across the clear, with a live block in the allocator's list.
  EnterApiLock();
  void* block = ZK_ALLOC(48);
  ASSERT_NE(block, nullptr);
  const int liveBlocks = s.TrackedMemory.LiveBlocks;
  ClearSystemStateKeepingSettings();

  EXPECT_EQ(s.SystemInfo.CpuMhz, 1234);
  EXPECT_STREQ(s.SystemInfo.OsText, "OS");
  EXPECT_EQ(s.MainWindow, Fake<HWND>(0x20));
  EXPECT_EQ(s.WindowRegion, Fake<HRGN>(0x30));
  EXPECT_EQ(s.WindowStyleType, 2);
  EXPECT_EQ(s.UserWindowMode, 1);
  EXPECT_EQ(s.WindowModeFlag, 1);
  EXPECT_EQ(s.AltEnterSwitching, 1);
  EXPECT_EQ(s.ModeChangeCallback, ModeChanged);
  EXPECT_EQ(s.ModeChangeCallbackData, 7);
  EXPECT_EQ(s.CloseIntercept, 1);
  EXPECT_EQ(s.NoQuitMessage, 1);
  EXPECT_EQ(s.ComStarted, 1);
  EXPECT_EQ(s.AllowDoubleStart, 1);
  EXPECT_EQ(s.PlainFilesOnly, 1);
  EXPECT_EQ(s.AppLog.LogOff, 1);
  EXPECT_EQ(s.AppLog.DateNamedFile, 1);
  EXPECT_EQ(s.AppLog.NoTimeStamp, 1);
  EXPECT_STREQ(s.AppLog.LogFileName, "AppLog1_2_3.txt");
  EXPECT_EQ(s.AppLog.StartTime, 4321u);
  EXPECT_STREQ(s.StartDirectory, "C:\\start");
  EXPECT_STREQ(s.WindowTitle, "ピルカゲームズ");
  EXPECT_EQ(s.RunWhileInactive, 1);
  EXPECT_EQ(s.WindowIconId, 333);
  EXPECT_EQ(s.AcceleratorTable, Fake<HACCEL>(0x40));
  EXPECT_EQ(s.MenuHandle, Fake<HMENU>(0x50));
  EXPECT_EQ(s.MenuInUse, 1);
  EXPECT_EQ(s.MenuCommandCallback, MenuCommand);
  EXPECT_EQ(s.MenuCommandNameCallback, MenuCommandName);
  EXPECT_EQ(s.MenuBarHidden, 1);
  EXPECT_EQ(s.MenuAlwaysShown, 1);
  EXPECT_EQ(s.SizableWindow, 1);
  EXPECT_EQ(s.WindowScale, 1.5);
  EXPECT_EQ(s.HiddenWindow, 1);
  EXPECT_EQ(s.DirectXLevel, 0x700);
  EXPECT_EQ(s.OsCode, 260);
  EXPECT_EQ(s.MmxAvailable, 1);
  EXPECT_EQ(s.MessageHookCallback, MessageHook);
  EXPECT_EQ(s.WindowPosX, 11);
  EXPECT_EQ(s.WindowPosY, 12);
  EXPECT_EQ(s.WindowPosSet, 1);
  EXPECT_EQ(s.NoGraphics, 1);

  EXPECT_EQ(s.AppLog.IndentLevel, 0);
  EXPECT_EQ(s.AppLog.MidLine, 0);
  EXPECT_EQ(s.InstanceHandle, nullptr);
  EXPECT_EQ(s.MessageThreadHandle, nullptr);
  EXPECT_EQ(s.MessageThreadEnded.load(), 0);
  EXPECT_EQ(s.WindowDestroyed.load(), 0);
  EXPECT_EQ(s.WindowClosing, 0);
  EXPECT_EQ(s.EndState, 0);
  EXPECT_EQ(s.CursorShowRequest, 0);
  EXPECT_EQ(s.PerformanceCounterUsed, 0);
  EXPECT_EQ(s.PerformanceFrequency, 0);
  EXPECT_EQ(s.DesktopWidth, 0);
  EXPECT_EQ(s.WindowCreating, 0);
  EXPECT_EQ(s.LibraryInitialised, 0);
  EXPECT_EQ(s.ScreenLogState.ScreenLogReady, 0);
  EXPECT_EQ(s.MenuItems.Count, 0);
  EXPECT_EQ(s.SelectedMenuIdCount, 0);
  EXPECT_EQ(s.SystemKeyLock, 0);
  EXPECT_STREQ(s.HookDllPath, "");
  EXPECT_EQ(s.TscAvailable, 0);
  EXPECT_EQ(s.TscSample, 0);
  EXPECT_EQ(s.ExtraWindowCount, 0);
  EXPECT_EQ(s.DroppedFileCount, 0);
  EXPECT_EQ(s.TwoByteMode, 0);
  EXPECT_EQ(s.InactivePictureGraph, 0);

  // The lock is still held by this thread and still works for others.
  EXPECT_EQ(LibraryLock.LockCreated.load(), 1);
  EXPECT_EQ(LibraryLock.Held, 1);
  EXPECT_EQ(LibraryLock.LockCount, 1);
  EXPECT_EQ(LibraryLock.OwnerThread, GetCurrentThreadId());
  LeaveApiLock();
  std::thread other([] {
    EnterApiLock();
    LeaveApiLock();
  });
  other.join();
  EXPECT_EQ(LibraryLock.Held, 0);

  // The allocator's list survived: the block is found, checked and freed.
  EXPECT_EQ(s.TrackedMemory.LiveBlocks, liveBlocks);
  EXPECT_EQ(CheckAllTrackedBlocks(), 0);
  FreeTrackedMemory(block);
  EXPECT_EQ(s.TrackedMemory.LiveBlocks, liveBlocks - 1);
  EXPECT_EQ(CheckAllTrackedBlocks(), 0);
}

std::string LogText(const ScratchFolder& folder) {
  return LogFolder::MaskStamps(folder.ReadFile("AppLog.txt"));
}

TEST_F(StartupPureTest, A24BitScreenIsRefusedWithoutTheEndSequence) {
  ScratchFolder folder;
  SetAppLogEnabled(1);
  DirectDrawScreenState.ScreenImageBits = 24;  // what the screen reads as
  EXPECT_EQ(InitLibrary(), -1);
  DirectDrawScreenState.ScreenImageBits = 0;
  EXPECT_EQ(LogText(folder), "#:ＺＫライブラリは２４ビットカラーモードに対応していません\r\n");
  EXPECT_EQ(FindRecordedCall("SetRestoreFunction"), -1);
  EXPECT_EQ(FindRecordedCall("ReleasePendingPlayHandle"), -1);
  EXPECT_EQ(SystemState.EndState, 0);
}

// COM already started counts as a COM failure: the first failure after the
// refusals, with nothing else started yet.
TEST_F(StartupPureTest, AFailureAfterTheRefusalsRunsTheEndSequence) {
  ScratchFolder folder;
  SetAppLogEnabled(1);
  SystemState.ComStarted = 1;
  CharCodeBuffer.ActiveKeyInput = KeyInputMarker;
  HTTPDownloadState.UsedCount = 1;  // a start of the downloads clears it
  EXPECT_EQ(InitLibrary(), -1);
  ExpectCallsInOrder({"GetSoftwareRenderRequest", "GetScreenColorBits", "SetRestoreFunction",
                      "ReleasePendingPlayHandle", "EndGraphicsOnWindow", "EndDirectSound"});
  EXPECT_EQ(HTTPDownloadState.UsedCount, 1);
  HTTPDownloadState.UsedCount = 0;
  // No window: its end returns at once, before the key inputs' end.
  EXPECT_EQ(CharCodeBuffer.ActiveKeyInput, KeyInputMarker);
  EXPECT_EQ(SystemState.EndState, 1);
  EXPECT_EQ(SystemState.LibraryInitialised, 0);
  const std::string log = LogText(folder);
  EXPECT_EQ(log.find("ＣＯＭの初期化"), std::string::npos);
  EXPECT_EQ(log.find("２重起動"), std::string::npos);
  EXPECT_NE(log.find("#:ＣＯＭを終了... 完了\r\n"), std::string::npos);
}

struct ServicesCase {
  // Null: none; "InitDirectInput" or "InitDirectSound": the platform cannot
  // make the object; else the step's result is forced.
  const char* FailingStep;
  int FailingResult;
  int NoGraphics;
  int Expected;
  bool InputStarted;
  bool CharacterBufferStarted;
  std::vector<const char*> Called;
  std::vector<const char*> NotCalled;
};

// The input layer is the real one here: DirectInput runs without a window
// (its devices are background ones); both starts show in their state.
TEST_F(StartupPureTest, ServicesStartInOrderAndStopAtTheFirstFailure) {
  // The download table (real, and never failing) is cleared first of all.
  const std::vector<const char*> all = {"InitDirectSound", "StartGraphicsOnWindow"};
  const ServicesCase cases[] = {
      {nullptr, 0, 0, 0, true, true, all, {}},
      {"InitDirectInput", -1, 0, -1, false, false, {}, {"InitDirectSound"}},
      {"InitDirectSound", -1, 0, 0, true, true, all, {}},  // the library runs without sound
      {"StartGraphicsOnWindow", -1, 0, -1, true, false, {"StartGraphicsOnWindow"}, {}},
      {"StartGraphicsOnWindow", 1, 0, 0, true, true, all, {}},  // only a negative result fails
      {nullptr, 0, 1, 0, true, true, {"InitDirectSound"}, {"StartGraphicsOnWindow"}},
  };
  // The graphics start is real: DirectDraw comes up in window mode on the
  // desktop without a window, and goes down after each case.
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  SystemState.WindowModeFlag = 1;
  SystemState.DesktopWidth = GetSystemMetrics(SM_CXSCREEN);
  SystemState.DesktopHeight = GetSystemMetrics(SM_CYSCREEN);
  for (const ServicesCase& c : cases) {
    SCOPED_TRACE(c.FailingStep ? c.FailingStep : (c.NoGraphics ? "no graphics" : "none"));
    ClearRecordedCalls();
    HostResetDirectInputCalls();
    const bool inputFails = c.FailingStep && std::strcmp(c.FailingStep, "InitDirectInput") == 0;
    const bool soundFails = c.FailingStep && std::strcmp(c.FailingStep, "InitDirectSound") == 0;
    if (inputFails) {
      HostFailDirectInputCall("DirectInput.Create", 0, 1, E_FAIL);
    } else if (soundFails) {
      HostFailDirectSoundCreations(1);
    } else if (c.FailingStep) {
      ForceCallResult(c.FailingStep, c.FailingResult);
    }
    SystemState.NoGraphics = c.NoGraphics;
    CharCodeBuffer.ActiveKeyInput = KeyInputMarker;
    HTTPDownloadState.UsedCount = 1;
    EXPECT_EQ(StartLibraryServices(), c.Expected);
    if (soundFails) {
      EXPECT_EQ(SoundSystem.DirectSound, nullptr);
    }
    EXPECT_EQ(HTTPDownloadState.UsedCount, 0);
    EXPECT_EQ(InputState.DirectInputObject != nullptr, c.InputStarted);
    EXPECT_EQ(CharCodeBuffer.ActiveKeyInput != KeyInputMarker, c.CharacterBufferStarted);
    ExpectCallsInOrder(c.Called);
    for (const char* name : c.NotCalled) EXPECT_EQ(FindRecordedCall(name), -1) << name;
    EndGraphicsOnWindow();
    EndDirectInput();
    EndDirectSound();
  }
  HostResetDirectInputCalls();
  CoUninitialize();
}

TEST_F(StartupPureTest, TheFinishLeavesTheFrontBufferAsTargetAfterTheWarmUpGraph) {
  for (int noGraphics = 0; noGraphics <= 1; noGraphics++) {
    SCOPED_TRACE(noGraphics);
    ClearRecordedCalls();
    SystemState.WindowModeFlag = 1;
    SystemState.NoGraphics = noGraphics;
    SystemState.LibraryInitialised = 0;
    FinishStartUp();
    EXPECT_EQ(SystemState.LibraryInitialised, 1);
    EXPECT_EQ(GetDrawTarget(), DrawTargetFront);
    if (noGraphics == 0) {
      ExpectCallsInOrder({"SetVSyncWait", "SetDrawTargetUnlocked", "SetDrawTargetUnlocked",
                          "SetNewGraphDrawValid", "CreateBlankGraph", "SetNewGraphDrawValid",
                          "SetDrawTargetUnlocked", "SetDrawTargetUnlocked", "DeleteGraphHandle"});
    } else {
      EXPECT_EQ(FindRecordedCall("CreateBlankGraph"), -1);
    }
  }
}

TEST_F(StartupPureTest, ComStartsAndEndsOnceEach) {
  LogFolder log;
  EXPECT_EQ(InitComLibrary(), 0);
  EXPECT_EQ(SystemState.ComStarted, 1);
  EXPECT_EQ(InitComLibrary(), -1);
  EXPECT_EQ(EndComLibrary(), 0);
  EXPECT_EQ(SystemState.ComStarted, 0);
  EXPECT_EQ(EndComLibrary(), -1);
  EXPECT_EQ(LogFolder::MaskStamps(log.Read()),
            "#:ＣＯＭの初期化... 成功しました\r\n#:ＣＯＭを終了... 完了\r\n");
}

TEST_F(StartupPureTest, EndingANeverStartedLibraryRunsEveryEndInOrder) {
  CharCodeBuffer.ActiveKeyInput = KeyInputMarker;
  EXPECT_EQ(EndLibrary(), 0);
  ExpectCallsInOrder(LayerEndOrder);
  EXPECT_EQ(CharCodeBuffer.ActiveKeyInput, KeyInputMarker);
  EXPECT_EQ(SystemState.EndState, 1);
  EXPECT_EQ(SystemState.LibraryInitialised, 0);
  EXPECT_EQ(LibraryLock.LockCreated.load(), 0);
}

// The window end waits for the message thread's end flag, unless it runs on
// that thread itself (a fatal stop there): then it would wait for itself.
TEST_F(StartupPureTest, WindowEndWaitsForTheMessageThreadUnlessItRunsOnIt) {
  // Video starts on this thread, so the worker's windows stay host windows
  // without an SDL window (SDL keeps its video on its first thread).
  GetSystemMetrics(SM_CXSCREEN);
  for (int onMessageThread = 0; onMessageThread <= 1; onMessageThread++) {
    SCOPED_TRACE(onMessageThread ? "on the message thread" : "on the starting thread");
    std::atomic<int> finished{0};
    std::atomic<int> flagAtReturn{-1};
    std::atomic<unsigned int> precisionAtReturn{0xFFFFFFFFu};
    std::thread ending([&] {
      WNDCLASSEXA windowClass{};
      windowClass.cbSize = sizeof windowClass;
      windowClass.lpfnWndProc = MainWindowProc;
      windowClass.lpszClassName = "StartupEndTest";
      RegisterClassExA(&windowClass);
      SystemState.WindowDestroyed.store(0);
      SystemState.WindowClosing = 0;
      SystemState.MainWindow = CreateWindowExA(0, "StartupEndTest", "", WS_POPUP, 0, 0, 64, 64,
                                               nullptr, nullptr, nullptr, nullptr);
      SystemState.MainThreadId = GetCurrentThreadId();
      SystemState.MessageThreadHandle = CreateEventA(nullptr, TRUE, FALSE, nullptr);
      SystemState.MessageThreadId = onMessageThread ? GetCurrentThreadId() : 0x7FFFFFF0u;
      SystemState.MessageThreadEnded.store(0);
      _controlfp(_PC_24, _MCW_PC);
      EndWindowSystem();
      flagAtReturn = SystemState.MessageThreadEnded.load();
      precisionAtReturn = _controlfp(0, 0);
      UnregisterClassA("StartupEndTest", nullptr);
      finished = 1;
    });
    // Stands in for the message thread's end.
    const auto start = std::chrono::steady_clock::now();
    if (!onMessageThread) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_EQ(finished.load(), 0);
      SystemState.MessageThreadEnded.store(1);
    }
    while (finished.load() == 0 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (finished.load() == 0) {
      ending.detach();
      FAIL() << "the window end did not return";
    }
    ending.join();
    EXPECT_EQ(flagAtReturn.load(), onMessageThread ? 0 : 1);
    EXPECT_EQ(precisionAtReturn.load(), _PC_64);  // the full precision is back
    EXPECT_EQ(SystemState.MainWindow, nullptr);
    EXPECT_EQ(SystemState.MessageThreadHandle, nullptr);
    EXPECT_EQ(SystemState.WindowDestroyed.load(), 1);
  }
}

}  // namespace
