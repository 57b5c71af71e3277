// The message pump: bounded dispatch, the pending window/full-screen switch,
// waiting while inactive, and the periodic work of the other layers.
#include "core/MessagePump.h"

#include "core/MainWindow.h"
#include "core/SystemState.h"
#include "core/WindowMenu.h"
#include "display/DisplaySeams.h"
#include "host/HostWindow.h"
#include "input/Input.h"
#include "net/HTTPDownload.h"
#include "net/NetWork.h"
#include "sound/SoundSeams.h"

int PumpReentryGuard = 0;

namespace {

constexpr int DispatchLimit = 5;
HWND const ThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));

bool Inactive() { return SystemState.WindowActive == 0 && SystemState.RunWhileInactive == 0; }

void DispatchOne(MSG* message) {
  if (!TranslateAcceleratorA(SystemState.MainWindow, SystemState.AcceleratorTable, message)) {
    TranslateMessage(message);
    DispatchMessageA(message);
  }
}

void PumpExtraWindows() {
  for (int i = 0; i < SystemState.ExtraWindowCount && i < ExtraWindowLimit; ++i) {
    MSG message;
    if (PeekMessageA(&message, SystemState.ExtraWindows[i], 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
}

// The next message to handle: a screen-saver request first of all, then one
// addressed to no window, then one of the main window.
bool TakeMessage(MSG* message) {
  if (PeekMessageA(message, nullptr, 0, 0, PM_NOREMOVE) && message->message == WM_SYSCOMMAND &&
      message->wParam == SC_SCREENSAVE) {
    return PeekMessageA(message, nullptr, 0, 0, PM_REMOVE) != 0;
  }
  if (PeekMessageA(message, ThreadMessagesOnly, 0, 0, PM_REMOVE)) return true;
  return PeekMessageA(message, SystemState.MainWindow, 0, 0, PM_REMOVE) != 0;
}

// One pass of dispatching; false when a message was dropped because the
// window is already destroyed (the pump then stops at once).
bool RunDispatch(int* dispatchCount, int* passFlag) {
  for (;;) {
    MSG message;
    if (!TakeMessage(&message)) {
      PumpExtraWindows();
      return true;
    }
    if (SystemState.DialogWindow && IsDialogMessageA(SystemState.DialogWindow, &message)) {
      PumpExtraWindows();
      continue;
    }
    if (message.message == WM_ACTIVATEAPP) SystemState.WindowActive = LOWORD(message.wParam);
    if (SystemState.WindowDestroyed == 1) return false;
    if (message.message == WM_QUIT) SystemState.WindowDestroyed = 1;
    DispatchOne(&message);
    // The limit ends the pass with its flag still set, so an active window
    // gets no further pass in this call: 5 messages at most, not 6.
    if (++*dispatchCount >= DispatchLimit) {
      *passFlag = 1;
      return true;
    }
    *passFlag = 0;
    PumpExtraWindows();
  }
}

void RunPeriodicWork() {
  RefillAllStreamSounds();
  UpdateMusicPlayState();
  ProcessJoypadVibration();
  ProcessNetWorkMessage(1);
  ProcessAllHTTPDownloads();
  PumpReentryGuard = 1;
  ProcessActiveKeyInput();
  PumpReentryGuard = 0;
}

}  // namespace

int ProcessMessageUnlocked() {
  if (PumpReentryGuard) return 0;
  if (SystemState.MainWindow) {
    if (!SystemState.UserWindowMode) {
      // The switch re-creates the display: only the starting thread does it;
      // on the message thread it stays pending.
      if (SystemState.ModeChangePending == 1 && SystemState.AltEnterSwitching == 1 &&
          GetCurrentThreadId() == SystemState.MainThreadId) {
        SystemState.ModeChangePending = 0;
        ChangeWindowModeUnlocked(SystemState.WindowModeFlag ? 0 : 1);
        if (SystemState.ModeChangeCallback) {
          SystemState.ModeChangeCallback(SystemState.ModeChangeCallbackData);
        }
      }
      int dispatchCount = 0;
      int passFlag = 0;
      while ((SystemState.WindowClosing == 0 && Inactive()) ||
             (passFlag == 0 && SystemState.WindowDestroyed == 0)) {
        passFlag = 1;
        if (Inactive()) Sleep(1);
        if (!RunDispatch(&dispatchCount, &passFlag)) break;
        // Also after a pass the limit ended: a flood of messages must not
        // starve the network and the streams, and on any thread but the
        // starting one a call makes one pass only.
        if (SystemState.WindowActive == 0) {
          ProcessNetWorkMessage(1);
          ProcessAllHTTPDownloads();
          RefillAllStreamSounds();
          Sleep(1);
        }
        if (SystemState.WindowDestroyed == 1 || GetCurrentThreadId() != SystemState.MainThreadId) {
          break;
        }
      }
      if (!SystemState.MenuAlwaysShown) UpdateMenuBarByMouse();
    }
    RunPeriodicWork();
  }
  return SystemState.WindowDestroyed == 1 ? -1 : 0;
}

void WaitWhileInactive() {
  // Without a window nothing would ever make it active.
  if (SystemState.MainWindow == nullptr) return;
  if (SystemState.WindowActive || SystemState.UserWindowMode) return;
  // Pumping in the middle of a rebuild could start another one.
  if (GetGraphicsRebuildRunning() == 1) return;
  if (SystemState.RunWhileInactive == 1 &&
      (SystemState.WindowModeFlag || GetCopyFlipModeFlag())) {
    return;
  }
  while (ProcessMessageUnlocked() == 0 && SystemState.WindowActive != 1) {
  }
  RecoverLostGraphSurfaces();
}
