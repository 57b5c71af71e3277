// Shared state of the host's user, GDI, menu and shell files. Only host/
// includes this.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/HostGdi.h"
#include "host/HostInputRecord.h"
#include "host/HostKernel.h"
#include "host/HostWindow.h"

union SDL_Event;

namespace hostwin {

struct ClassRecord {
  std::string Name;
  UINT Style = 0;
  WNDPROC Proc = nullptr;
  HINSTANCE Instance = nullptr;
  HICON Icon = nullptr;
  HCURSOR Cursor = nullptr;
  HBRUSH Background = nullptr;
};

struct WindowRecord {
  HWND Handle = nullptr;
  std::string ClassName;
  WNDPROC Proc = nullptr;
  DWORD Thread = 0;
  HWND Parent = nullptr;
  RECT Rect{};  // screen coordinates; the client area (the frame is zero)
  DWORD Style = 0;
  DWORD ExStyle = 0;
  std::string Title;  // Shift-JIS
  bool Visible = false;
  bool Invalid = false;
  bool ShownOnce = false;
  bool Destroying = false;
  SDL_Window* Sdl = nullptr;
  uint32_t SdlId = 0;
  bool SdlDirty = false;  // changed on another thread: synced by the video thread
  RECT SdlRect{};         // the geometry SDL was last given or reported
  HMENU Menu = nullptr;
  HRGN Region = nullptr;  // owned by the window once set
  LONG_PTR UserData = 0;
  HINSTANCE Instance = nullptr;
  HICON Icon = nullptr;
  HCURSOR Cursor = nullptr;
};

struct ThreadQueue {
  std::deque<MSG> Posted;
};

struct HostState {
  std::mutex Mutex;
  std::condition_variable MessagePosted;
  std::vector<ClassRecord> Classes;
  std::map<uintptr_t, std::unique_ptr<WindowRecord>> Windows;
  uintptr_t NextWindowId = 1;
  std::map<DWORD, ThreadQueue> Queues;
  HWND ActiveWindow = nullptr;
  HWND ForegroundWindow = nullptr;
  // Keyboard: as of the messages taken off the queue, and as SDL reported.
  BYTE MessageKeys[256] = {};
  BYTE AsyncKeys[256] = {};
  // The devices behind DirectInput.
  InputRecord Input;
  // Mouse: the window it was last seen in and its client position there.
  HWND MouseWindow = nullptr;
  int MouseX = 0;
  int MouseY = 0;
  // Cursor display count and shape.
  int CursorCount = 0;
  HCURSOR Cursor = nullptr;
  bool CursorDirty = false;
  // Recorded settings.
  int ImeEnabled = 1;
  int ScreenSaverActive = 1;
  int ScreenSaverRunning = 0;
  DWORD ForegroundLockTimeout = 200000;
  // Classes that have a live window, with the socket that tells other
  // processes so (-1 when another process holds the name).
  std::map<std::string, std::pair<int, int>> ClassSockets;  // name -> (windows, fd)
};

HostState& State();

// Lower-case class key (class names compare case-insensitively).
std::string ClassKey(const char* name);
// The abstract socket name (without its leading NUL) that a process with a
// live window of the class listens on: the user id, the instance namespace
// when one is set, and the class key.
std::string ClassSocketName(const std::string& key);

// Counts the windows shown through SDL (+1 made, -1 destroyed); the first
// one makes Ctrl+C and SIGTERM a close request to them.
void NoteSdlWindow(int change);
// True once for each close request such a signal made.
bool TakeSignalledClose();

// The record of a live window, or null. The caller holds State().Mutex.
WindowRecord* FindWindowLocked(HWND window);
// Queues a message for the thread and wakes a waiting GetMessageA.
void PostLocked(DWORD thread, const MSG& message);

// SDL's video: started once; the thread that started it polls the events.
bool EnsureVideo();
bool VideoStarted();
bool OnVideoThread();
// The size, bits per pixel and refresh rate of the display mode in force
// (HostDisplay.h); false when SDL's video cannot start.
bool DesktopMode(int* width, int* height, int* bits, int* refresh);
// Turns the pending SDL events into queued messages (video thread only).
void PumpSdlEvents();
// Gives the SDL window the record's position, size, style, title and
// visibility: at once on the video thread, else at its next event poll.
void SyncSdlLocked(WindowRecord& window);
// The video thread's part: every deferred window and cursor change.
void SyncDeferredSdlLocked();
// The SDL scancode of a virtual key (0 when it has none).
int ScancodeForVirtualKey(int virtualKey);
// The SDL scancode of the virtual key's extended key (0 when it has none).
int ScancodeForExtendedKey(int virtualKey);
// One SDL event into messages; events without a window of ours go to
// `fallback` (or the active window).
void TranslateSdlEvent(const SDL_Event& event, HWND fallback);
// The window whose SDL window has this id, or null (holding the mutex).
WindowRecord* FindWindowBySdlIdLocked(uint32_t id);

// Sends on the owner thread, posts from any other.
LRESULT DeliverMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Activation change of the application from focus events: posts
// WM_ACTIVATEAPP and WM_ACTIVATE to the window's owner.
void PostActivation(HWND window, bool active);

// The cursor visibility after a change of the count or the shape.
void ApplyCursorLocked();

// Keyboard: the SDL-reported state of a virtual key changed.
void SetAsyncKeyLocked(int virtualKey, bool down);

// GDI objects owned by windows and queued drops.
void DeleteRegionObject(HRGN region);
void FreeDropObject(HDROP drop);
HDROP MakeDropObject(const std::vector<std::string>& namesCp932, POINT point);

// UTF-8 for SDL; Shift-JIS for the system.
std::string ToUtf8(const char* cp932);
std::string ToCp932(const char* utf8);

DWORD MessageTime();

}  // namespace hostwin
