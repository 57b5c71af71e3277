// The system core's one global record. Zero at load; StartWindowSystem
// zero-fills it again and writes back the fields marked "kept", so settings
// made before start-up survive.
#pragma once

#include <atomic>
#include <cstdint>

#include "ZkColorFormat.h"
#include "core/AppLogSettings.h"
#include "core/ScreenLogState.h"
#include "core/SystemInfo.h"
#include "core/TrackedMemoryState.h"
#include "core/WindowMenuState.h"
#include "host/WinTypes.h"

constexpr int ExtraWindowLimit = 100;
constexpr int DroppedFileLimit = 1000;
constexpr int SelectedMenuIdLimit = 64;

using ModeChangeCallbackFn = void (*)(int data);
using ActivationCallbackFn = void (*)(int active, int data);
using MessageHookCallbackFn = void (*)(HWND, UINT, WPARAM, LPARAM);

struct SystemStateRecord {
  SystemInfoRecord SystemInfo;  // kept
  HINSTANCE InstanceHandle;
  HWND MainWindow;  // kept
  HANDLE MessageThreadHandle;
  DWORD MessageThreadId;
  std::atomic<int> MessageThreadEnded;  // written by the message thread
  HRGN WindowRegion;                    // kept
  int WindowStyleType;                  // kept
  int UserWindowMode;                   // kept
  WNDPROC UserWindowProc;
  DWORD MainThreadId;
  RECT ClientScreenRect;
  int WindowModeFlag;  // kept
  int ChangingWindowMode;
  int AltEnterSwitching;                    // kept
  ModeChangeCallbackFn ModeChangeCallback;  // kept
  int ModeChangeCallbackData;               // kept
  std::atomic<int> WindowDestroyed;         // read by the message thread
  int WindowClosing;
  int DisplayChangeSeen;
  int WindowActive;
  int FullScreenLost;
  int ModeChangePending;
  int CloseIntercept;  // kept
  int NoQuitMessage;   // kept
  int EndState;        // 0 running, 1 ending, 4 close requested while running
  int CursorShowRequest;
  int CursorVisible;
  int PerformanceCounterUsed;
  int64_t PerformanceFrequency;
  int DesktopWidth;
  int DesktopHeight;
  int DesktopColorBits;
  int ComStarted;  // kept
  int WindowCreating;
  int AllowDoubleStart;  // kept
  int PlainFilesOnly;    // kept
  AppLogSettings AppLog;  // LogOff, DateNamedFile, NoTimeStamp, LogFileName, StartTime kept
  int DrawClipAreaCopy[4];
  GraphImage InactivePicture;
  int InactivePictureGraph;
  ActivationCallbackFn ActivationCallback;
  int ActivationCallbackData;
  int LibraryInitialised;
  char StartDirectory[MAX_PATH];  // kept
  char WindowTitle[256];          // kept
  ScreenLog ScreenLogState;
  int RunWhileInactive;     // kept
  int WindowIconId;         // kept
  HACCEL AcceleratorTable;  // kept
  // Window menu: the first six kept, the rest not.
  HMENU MenuHandle;
  int MenuInUse;
  MenuCommandCallbackFn MenuCommandCallback;
  MenuCommandNameCallbackFn MenuCommandNameCallback;
  int MenuBarHidden;
  int MenuAlwaysShown;
  int MenuBarAttached;
  int MouseInMenuBand;
  int SelectedMenuIds[SelectedMenuIdLimit];
  int SelectedMenuIdCount;
  MenuItemTable MenuItems;
  int SizableWindow;   // kept
  double WindowScale;  // kept
  int WindowShownOnce;
  int HiddenWindow;  // kept
  int SystemKeyLock;
  HHOOK KeyboardHook;
  HHOOK MessageHook;
  char HookDllPath[MAX_PATH];
  HMODULE HookDllModule;
  FARPROC HookDllExport;
  int DirectXLevel;  // kept
  int OsCode;        // kept
  int MmxAvailable;  // kept
  int TscAvailable;
  int64_t TscSample;
  MessageHookCallbackFn MessageHookCallback;  // kept
  HWND ExtraWindows[ExtraWindowLimit];
  int ExtraWindowCount;
  int WindowPosX;    // kept
  int WindowPosY;    // kept
  int WindowPosSet;  // kept
  int NoGraphics;    // kept
  HWND DialogWindow;
  char* DroppedFileNames[DroppedFileLimit];
  int DroppedFileCount;
  TrackedMemoryState TrackedMemory;  // kept
  int TwoByteMode;                   // 2 under code page 949, else 1
};

extern SystemStateRecord SystemState;
