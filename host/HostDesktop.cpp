// SDL's video start, the desktop, activation and foreground, the cursor, the
// keyboard state and the recorded system settings of the user stand-in.
#include <SDL.h>

#include <chrono>
#include <cstring>

#include "host/HostDisplay.h"
#include "host/HostImm.h"
#include "host/HostWindowInternal.h"

namespace hostwin {

namespace {

// Starts SDL's video on first need and keeps the activation, cursor, keyboard and settings state
// that the user calls read and change. That state lives in the shared HostState under its own
// mutex, while VideoMutex guards the video flags; where both are held, the state mutex is taken
// first. SDL calls on a window or the cursor are made only on the thread that started video; from
// another thread the wish is just recorded. Functions ending in Locked expect the state mutex to
// be held already.
std::mutex VideoMutex;
bool VideoUp = false;
bool VideoFailed = false;
DWORD VideoThread = 0;

// Stand-ins for the resources there are none of.
char IconObject;
// Only the address is used, as a non-null handle: ApplyCursorLocked takes any non-null cursor as
// visible and null as hidden.
char ArrowObject;

}  // namespace

// The first caller to succeed makes its thread the video thread for good. A failure is remembered
// as well, so later calls return false at once instead of trying SDL again. The hints stand before
// SDL_InitSubSystem because SDL reads the screen saver and signal ones while it starts.
bool EnsureVideo() {
  std::lock_guard<std::mutex> hold(VideoMutex);
  if (VideoUp) return true;
  if (VideoFailed) return false;
  // The library switches the screen saver itself.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // Compositions of any length, not cut at 32 bytes.
  SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
  // Ctrl+C and SIGTERM are the host's own (a close request to the windows);
  // SDL would turn them into a quit event that no window sees.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    VideoFailed = true;
    return false;
  }
  VideoUp = true;
  VideoThread = GetCurrentThreadId();
  return true;
}

bool VideoStarted() {
  std::lock_guard<std::mutex> hold(VideoMutex);
  return VideoUp;
}

// Also false before video is up, even on the thread that will start it later.
bool OnVideoThread() {
  std::lock_guard<std::mutex> hold(VideoMutex);
  return VideoUp && VideoThread == GetCurrentThreadId();
}

bool DesktopMode(int* width, int* height, int* bits, int* refresh) {
  if (!EnsureVideo()) return false;
  const HostDisplayModeInfo mode = HostGetDisplayMode();
  if (width) *width = mode.Width;
  if (height) *height = mode.Height;
  if (bits) *bits = mode.Bits;
  if (refresh) *refresh = mode.Refresh;
  return true;
}

// Milliseconds since the first call, which itself gives 0. The steady clock keeps the time from
// jumping when the system clock is set; the cast to 32 bits wraps to 0 after about 49.7 days, so
// compare times by unsigned difference.
DWORD MessageTime() {
  using Clock = std::chrono::steady_clock;
  static const Clock::time_point start = Clock::now();
  return static_cast<DWORD>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

void ApplyCursorLocked() {
  HostState& s = State();
  if (!OnVideoThread()) {
    // On another thread the change stays pending in CursorDirty, but only if video is up; before
    // that there is no SDL cursor to bring up to date.
    s.CursorDirty = VideoStarted();
    return;
  }
  s.CursorDirty = false;
  SDL_ShowCursor(s.CursorCount >= 0 && s.Cursor ? SDL_ENABLE : SDL_DISABLE);
}

void SetAsyncKeyLocked(int virtualKey, bool down) {
  if (virtualKey <= 0 || virtualKey > 255) return;
  State().AsyncKeys[virtualKey] = down ? 0x80 : 0;
}

void PostActivation(HWND window, bool active) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  WindowRecord* w = FindWindowLocked(window);
  if (!w) return;
  HostState& s = State();
  bool isActive = s.ActiveWindow == window;
  // Repeated focus events for the same state queue nothing. This also drops a late deactivation:
  // if A was active and B has taken over, "A inactive" finds A already inactive and cannot clear
  // B.
  if (isActive == active) return;
  if (active) {
    s.ActiveWindow = window;
    s.ForegroundWindow = window;
  } else {
    s.ActiveWindow = nullptr;
    if (s.ForegroundWindow == window) s.ForegroundWindow = nullptr;
    ++s.Input.Deactivations;  // the foreground input devices are lost
  }
  // The state is changed before the messages are queued, under one lock, so a handler that asks
  // for the active window sees the new one. The three messages share one time and keep this order.
  DWORD time = MessageTime();
  PostLocked(w->Thread, {window, WM_ACTIVATEAPP, active ? 1u : 0u, 0, time, {0, 0}});
  PostLocked(w->Thread, {window, WM_ACTIVATE, active ? WA_ACTIVE : WA_INACTIVE, 0, time, {0, 0}});
  if (s.ImeEnabled) {
    PostLocked(w->Thread, {window, WM_IME_SETCONTEXT, active ? 1u : 0u,
                           static_cast<LPARAM>(ISC_SHOWUIALL), time, {0, 0}});
  }
}

}  // namespace hostwin

using namespace hostwin;

// ---- Desktop ----

int GetSystemMetrics(int index) {
  int width = 0, height = 0;
  // Other metrics answer 0 without starting video.
  if (index != SM_CXSCREEN && index != SM_CYSCREEN) return 0;
  if (!DesktopMode(&width, &height, nullptr, nullptr)) return 0;
  return index == SM_CXSCREEN ? width : height;
}

BOOL SystemParametersInfoA(UINT action, UINT uiParam, void* pvParam, UINT) {
  HostState& s = State();
  switch (action) {
    case SPI_GETSCREENSAVEACTIVE: {
      std::lock_guard<std::mutex> hold(s.Mutex);
      if (pvParam) *static_cast<BOOL*>(pvParam) = s.ScreenSaverActive;
      return TRUE;
    }
    case SPI_SETSCREENSAVEACTIVE:
      // Done before the state mutex is taken. Without video the setting is still recorded and the
      // call still succeeds.
      if (EnsureVideo()) {
        if (uiParam)
          SDL_EnableScreenSaver();
        else
          SDL_DisableScreenSaver();
      }
      {
        std::lock_guard<std::mutex> hold(s.Mutex);
        s.ScreenSaverActive = uiParam ? 1 : 0;
      }
      return TRUE;
    case SPI_SETSCREENSAVERRUNNING: {
      std::lock_guard<std::mutex> hold(s.Mutex);
      // The old value goes out before the new one is stored, so a single call swaps them.
      if (pvParam) *static_cast<BOOL*>(pvParam) = s.ScreenSaverRunning;
      s.ScreenSaverRunning = uiParam ? 1 : 0;
      return TRUE;
    }
    case SPI_GETFOREGROUNDLOCKTIMEOUT: {
      std::lock_guard<std::mutex> hold(s.Mutex);
      if (pvParam) *static_cast<DWORD*>(pvParam) = s.ForegroundLockTimeout;
      return TRUE;
    }
    case SPI_SETFOREGROUNDLOCKTIMEOUT: {
      // The value travels in the pointer argument itself.
      std::lock_guard<std::mutex> hold(s.Mutex);
      s.ForegroundLockTimeout = static_cast<DWORD>(reinterpret_cast<uintptr_t>(pvParam));
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// One switch for the whole process, as the window is ignored. While it is off, PostActivation
// leaves out WM_IME_SETCONTEXT too.
BOOL WINNLSEnableIME(HWND, BOOL enable) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  BOOL previous = State().ImeEnabled;
  State().ImeEnabled = enable ? 1 : 0;
  // SDL's text input stays on, or typed characters would be lost: only the
  // IME messages stop.
  if (!enable) State().Input.Ime.Composing = false;
  return previous;
}

int HostGetImeEnabled() {
  std::lock_guard<std::mutex> hold(State().Mutex);
  return State().ImeEnabled;
}

int HostGetScreenSaverActive() {
  std::lock_guard<std::mutex> hold(State().Mutex);
  return State().ScreenSaverActive;
}

BOOL UnhookWindowsHookEx(HHOOK hook) { return hook ? TRUE : FALSE; }

// ---- Activation and foreground ----

HWND GetActiveWindow() {
  std::lock_guard<std::mutex> hold(State().Mutex);
  return State().ActiveWindow;
}

// Records the choice; activation messages come from SDL's focus events (and
// from the first show of a window).
// A window the user (or a test) deactivated stays inactive.
HWND SetActiveWindow(HWND window) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  HWND previous = State().ActiveWindow;
  // With no active window nothing changes and null is returned. The foreground window is not
  // touched in either case.
  if (FindWindowLocked(window) && previous) State().ActiveWindow = window;
  return previous;
}

HWND GetForegroundWindow() {
  std::lock_guard<std::mutex> hold(State().Mutex);
  return State().ForegroundWindow;
}

// No separate focus is kept; the active window stands for it.
HWND GetFocus() { return GetActiveWindow(); }

BOOL SetForegroundWindow(HWND window) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  WindowRecord* w = FindWindowLocked(window);
  if (!w) return FALSE;
  State().ForegroundWindow = window;
  // Off the video thread the window becomes the recorded foreground window without being raised,
  // and the call still succeeds.
  if (w->Sdl && OnVideoThread()) SDL_RaiseWindow(w->Sdl);
  return TRUE;
}

BOOL BringWindowToTop(HWND window) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  WindowRecord* w = FindWindowLocked(window);
  if (!w) return FALSE;
  if (w->Sdl && OnVideoThread()) SDL_RaiseWindow(w->Sdl);
  return TRUE;
}

BOOL AttachThreadInput(DWORD, DWORD, BOOL) { return TRUE; }

// ---- Cursor and icons ----

HICON LoadIconA(HINSTANCE, const char*) { return reinterpret_cast<HICON>(&IconObject); }

HCURSOR LoadCursorA(HINSTANCE, const char*) { return reinterpret_cast<HCURSOR>(&ArrowObject); }

int ShowCursor(BOOL show) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  HostState& s = State();
  // A count, not a flag: from 0, two hides give -2, and only the second show after them brings it
  // back to 0, where the cursor is visible again.
  s.CursorCount += show ? 1 : -1;
  ApplyCursorLocked();
  return s.CursorCount;
}

HCURSOR SetCursor(HCURSOR cursor) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  HostState& s = State();
  HCURSOR previous = s.Cursor;
  s.Cursor = cursor;
  ApplyCursorLocked();
  return previous;
}

BOOL GetCursorPos(POINT* point) {
  if (!point) return FALSE;
  std::lock_guard<std::mutex> hold(State().Mutex);
  HostState& s = State();
  POINT origin{0, 0};
  // The mouse position is stored relative to its window: with the window at (100, 50) and the
  // mouse at (20, 10) the result is (120, 60). Without a window the stored values are taken as
  // screen coordinates.
  if (WindowRecord* w = FindWindowLocked(s.MouseWindow)) origin = {w->Rect.left, w->Rect.top};
  point->x = origin.x + s.MouseX;
  point->y = origin.y + s.MouseY;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  HostState& s = State();
  WindowRecord* w = FindWindowLocked(s.MouseWindow);
  // If the mouse is in no known window, the active one takes it over, and the position is stored
  // relative to that window from then on. GetCursorPos therefore gives back the same x and y, even
  // when no SDL warp was possible.
  if (!w) w = FindWindowLocked(s.ActiveWindow);
  POINT origin{0, 0};
  if (w) {
    origin = {w->Rect.left, w->Rect.top};
    s.MouseWindow = w->Handle;
    if (w->Sdl && OnVideoThread()) SDL_WarpMouseInWindow(w->Sdl, x - origin.x, y - origin.y);
  }
  s.MouseX = x - origin.x;
  s.MouseY = y - origin.y;
  return TRUE;
}

// ---- Keyboard state ----

int16_t GetKeyState(int virtualKey) {
  if (virtualKey <= 0 || virtualKey > 255) return 0;
  std::lock_guard<std::mutex> hold(State().Mutex);
  BYTE b = State().MessageKeys[virtualKey];
  // A pressed key gives a negative value and bit 0 carries the toggle: 0x81 becomes 0xFF81. The
  // source is MessageKeys, not the AsyncKeys that GetAsyncKeyState reads.
  return static_cast<int16_t>(((b & 0x80) ? 0xFF80 : 0) | (b & 1));
}

int16_t GetAsyncKeyState(int virtualKey) {
  if (virtualKey <= 0 || virtualKey > 255) return 0;
  std::lock_guard<std::mutex> hold(State().Mutex);
  return static_cast<int16_t>((State().AsyncKeys[virtualKey] & 0x80) ? 0x8000 : 0);
}

BOOL GetKeyboardState(BYTE* state) {
  if (!state) return FALSE;
  std::lock_guard<std::mutex> hold(State().Mutex);
  // The caller's buffer must hold 256 bytes, one for each virtual key.
  std::memcpy(state, State().MessageKeys, 256);
  return TRUE;
}
