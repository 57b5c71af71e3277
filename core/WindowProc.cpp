// The window procedure of the class "ZkLib": window messages into library
// state changes and calls of the other layers.
#include "core/WindowProc.h"

#include "core/AppLog.h"
#include "core/MainWindow.h"
#include "core/StringRoutines.h"
#include "core/SystemState.h"
#include "core/WindowMenu.h"
#include "d3d/D3DSeams.h"
#include "display/DisplaySeams.h"
#include "host/HostGdi.h"
#include "host/HostWindow.h"
#include "input/Input.h"
#include "net/NetWork.h"
#include "sound/SoundSeams.h"

namespace {

// Turns window messages into changes of SystemState and calls to the graphics, input, sound and
// network layers. For a window supplied by the user, the saved procedure runs first and its result
// is what the fall-through returns; otherwise that is DefWindowProcA. The message hook callback
// comes next, then the switch. Mode switches are just flagged here as pending, and closing goes
// through a posted WM_CLOSE to WM_DESTROY, whose WindowDestroyed flag marks the end. Cases that
// return directly keep the default handling from running.
constexpr UINT SocketMessage = WM_USER + 0x105;
constexpr UINT F10FlagMessage = WM_USER + 0x6F;
constexpr UINT InputFlagMessage = WM_USER + 0x70;
constexpr int FirstNtOsCode = 260;

// Asks for an orderly close, once.
void RequestClose() {
  if (SystemState.WindowClosing) return;
  SystemState.WindowClosing = 1;
  // Posted rather than sent, so the handler that asks for the close finishes first. WindowClosing
  // is shared with CloseMainWindow, which then posts no second close.
  PostMessageA(SystemState.MainWindow, WM_CLOSE, 0, 0);
}

void HideCursorWhileHidden() {
  if (SystemState.CursorVisible != 0) return;
  SetCursor(nullptr);
  // ShowCursor keeps a counter and the cursor disappears below 0: from 2 the calls return 1, 0 and
  // -1, and the loop stops.
  while (ShowCursor(FALSE) >= 0) {
  }
}

// Returns true when the rest of the activation handling is skipped.
bool HandleActivate(HWND window, WPARAM wParam) {
  // The low word is 0 when the window loses activation and nonzero when it gains it, by click or
  // otherwise.
  SystemState.WindowActive = LOWORD(wParam) != 0 ? 1 : 0;
  // During creation the flag alone is recorded; surfaces, movies and the callback are left alone.
  if (SystemState.WindowCreating == 1) return true;
  if (SystemState.WindowActive) {
    RestoreAllSurface2D();
    RestoreAllSurface3DData();
    // FullScreenLost was set when the full screen window lost activation. The rebuild replaces the
    // plain restart of the movies, and the flag is cleared so that the next activation does not
    // rebuild again.
    if (!SystemState.WindowModeFlag && SystemState.FullScreenLost == 1 &&
        SystemState.LibraryInitialised == 1) {
      RebuildGraphicsAfterLoss();
      SystemState.FullScreenLost = 0;
    } else {
      PlayAllGraphMovies();
    }
    ReacquireInputDevice();
  } else {
    if (!SystemState.WindowModeFlag && GetDisplayModeChangedFlag() && GetDirectDrawInterface()) {
      // Lost full screen graphics can be brought back by a registered restore function, or are
      // left to the owner of a user window. With neither, the program closes.
      if (HasRestoreFunction() || SystemState.UserWindowMode) {
        SystemState.FullScreenLost = 1;
      } else {
        WriteAppLog("復元関数が登録されていないため終了します\n");
        RequestClose();
        return true;
      }
    } else {
      PauseAllGraphMovies();
    }
    if (HDC dc = GetDC(window)) {
      DrawInactiveWindowPicture(dc);
      ReleaseDC(window, dc);
    }
  }
  RefreshJoypadVibration();
  if (SystemState.ActivationCallback) {
    SystemState.ActivationCallback(SystemState.WindowActive, SystemState.ActivationCallbackData);
  }
  if (SystemState.SystemKeyLock == 1) {
    // Older systems are told that a screen saver is running, which makes them ignore the task
    // switching keys. Later ones need the hook from the DLL, installed while the window is active.
    if (SystemState.OsCode < FirstNtOsCode) {
      BOOL previous = 0;
      SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, static_cast<UINT>(SystemState.WindowActive),
                            &previous, 0);
    } else if (SystemState.WindowActive && !SystemState.MessageHook) {
      SystemState.HookDllModule = LoadLibraryA(SystemState.HookDllPath);
      if (SystemState.HookDllModule) {
        SystemState.HookDllExport = GetProcAddress(SystemState.HookDllModule, "SetPentaroDll");
        if (SystemState.HookDllExport) {
          // The export's real type; void (*)() is the neutral step between.
          auto install = reinterpret_cast<HHOOK (*)(HWND)>(
              reinterpret_cast<void (*)()>(SystemState.HookDllExport));
          SystemState.MessageHook = install(window);
        }
      }
    } else if (!SystemState.WindowActive && SystemState.MessageHook) {
      // The hook goes before the DLL that holds its code; the other order would leave a hook into
      // unloaded memory. The null handle lets the next activation install it again.
      UnhookWindowsHookEx(SystemState.MessageHook);
      FreeLibrary(SystemState.HookDllModule);
      SystemState.MessageHook = nullptr;
    }
  }
  return false;
}

void HandlePaint(HWND window) {
  PAINTSTRUCT paint;
  // BeginPaint also validates the update region, without which WM_PAINT would keep coming.
  HDC dc = BeginPaint(window, &paint);
  if (!dc) return;
  if (!SystemState.WindowActive && SystemState.InactivePicture.Pixels &&
      SystemState.RunWhileInactive == 0) {
    DrawInactiveWindowPicture(dc);
  } else if (SystemState.LibraryInitialised == 0 && !SystemState.WindowRegion) {
    FillRect(dc, &paint.rcPaint, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  }
  EndPaint(window, &paint);
}

void HandleDisplayChange(WPARAM wParam, LPARAM lParam) {
  // In full screen, or while the library switches modes itself, the change is expected and just
  // noted.
  if (!SystemState.WindowModeFlag || SystemState.ChangingWindowMode) {
    SystemState.DisplayChangeSeen = 1;
    return;
  }
  int newBits = static_cast<int>(wParam);
  int newWidth = LOWORD(lParam);
  int newHeight = HIWORD(lParam);
  int width = 0, height = 0, bits = 0;
  GetScreenSizeAndDepth(&width, &height, &bits);
  if (newBits == bits && newWidth == width && newHeight == height) {
    SystemState.DisplayChangeSeen = 1;
  } else if (GetGraphicsRebuildRunning() == 1) {
    DeferDisplayChange();  // handled once the rebuild is over
  } else if (HasRestoreFunction() && newBits != 24 && (newBits == bits || newBits != 8) &&
             width <= newWidth && height <= newHeight) {
    ReleaseAllMovieSurfaces();
    // The new pixel format must be known before the graphics are rebuilt, and the movies start
    // again once their surfaces can exist.
    UpdateScreenPixelFormat();
    RebuildGraphicsAfterLoss();
    PlayAllGraphMovies();
    SystemState.DisplayChangeSeen = 1;
  } else {
    WriteAppLog("復元関数が登録されていないためか画面が２４ビットカラーに変更されたため終了します\n");
    WriteAppLog("またはスクリーンが小さすぎるためか色ビット数の違いが大きいためか終了します\n");
    RequestClose();
  }
}

void HandleSizing(HWND window, WPARAM edge, LPARAM lParam) {
  RECT* proposed = reinterpret_cast<RECT*>(lParam);
  if (!proposed) return;
  int sw = 0, sh = 0;
  GetScreenSizeUnlocked(&sw, &sh);
  if (sw <= 0 || sh <= 0) return;
  RECT windowRect{}, client{};
  GetWindowRect(window, &windowRect);
  GetClientRect(window, &client);
  // Frame and caption take up this much beyond the client area. They are left out of the ratio and
  // added back afterwards.
  int fw = (windowRect.right - windowRect.left) - (client.right - client.left);
  int fh = (windowRect.bottom - windowRect.top) - (client.bottom - client.top);
  int cw = (proposed->right - proposed->left) - fw;
  int ch = (proposed->bottom - proposed->top) - fh;
  // Taken before either lambda changes cw or ch. For a 640x480 screen, a client area of 800x540
  // scales by 1.25 and 1.125, so the width leads and the height becomes 600.
  bool widthLeads = static_cast<double>(ch) / sh < static_cast<double>(cw) / sw;
  auto byWidth = [&] {
    // Multiplies before dividing to keep precision: 800 * 480 / 640 = 600. The caller's rectangle
    // is changed in place, which is how WM_SIZING takes a new size.
    ch = cw * sh / sw;
    proposed->bottom = proposed->top + ch + fh;
  };
  auto byHeight = [&] {
    cw = ch * sw / sh;
    proposed->right = proposed->left + cw + fw;
  };
  switch (edge) {
    case WMSZ_LEFT:
    case WMSZ_RIGHT:
      byWidth();
      break;
    case WMSZ_TOP:
    case WMSZ_BOTTOM:
      byHeight();
      break;
    case WMSZ_TOPLEFT:
    case WMSZ_TOPRIGHT:
    case WMSZ_BOTTOMLEFT:
    case WMSZ_BOTTOMRIGHT:
      if (widthLeads)
        byWidth();
      else
        byHeight();
      break;
    default:
      break;
  }
  // Uses the corrected width: 800 / 640 gives 1.25.
  SystemState.WindowScale = static_cast<double>(cw) / sw;
}

void HandleCommand(WPARAM wParam) {
  if (SystemState.MenuInUse != 1) return;
  uint16_t id = LOWORD(wParam);
  if (SystemState.MenuCommandCallback) SystemState.MenuCommandCallback(id);
  if (SystemState.MenuCommandNameCallback) {
    // Zeroed first, so the callback gets an empty name when the lookup fails.
    char name[MenuItemNameBytes] = {};
    CopyMenuItemNameById(id, name);
    SystemState.MenuCommandNameCallback(name, id);
  }
  // The callbacks have already run, so a full list or a repeated ID affects just this record of
  // choices, where an ID is held once.
  if (SystemState.SelectedMenuIdCount >= SelectedMenuIdLimit) return;
  for (int i = 0; i < SystemState.SelectedMenuIdCount; ++i) {
    if (SystemState.SelectedMenuIds[i] == id) return;
  }
  SystemState.SelectedMenuIds[SystemState.SelectedMenuIdCount++] = id;
}

}  // namespace

LRESULT MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const bool userMode = SystemState.UserWindowMode != 0;
  LRESULT userResult = 0;
  if (userMode && SystemState.UserWindowProc) {
    userResult = CallWindowProcA(SystemState.UserWindowProc, window, message, wParam, lParam);
  }
  if (SystemState.MessageHookCallback) SystemState.MessageHookCallback(window, message, wParam, lParam);
  auto fallThrough = [&]() -> LRESULT {
    // The lambda runs when a case returns it, so default handling follows the library's own.
    return userMode ? userResult : DefWindowProcA(window, message, wParam, lParam);
  };

  switch (message) {
    case WM_CREATE:
      // The system owns the region once this succeeds, so it must not be deleted while the window
      // uses it.
      if (SystemState.WindowRegion) SetWindowRgn(window, SystemState.WindowRegion, FALSE);
      return fallThrough();
    case WM_DESTROY:
      if (userMode) return fallThrough();
      WriteAppLog("ウインドウが破棄されようとしています\n");
      WriteAppLog("ソフトを終了する準備が整いました\n");
      if (!SystemState.NoQuitMessage) PostQuitMessage(0);
      // CloseMainWindow pumps until the window is destroyed. A user window skips this, and
      // EndWindowSystem sets the flag itself.
      SystemState.WindowDestroyed = 1;
      return fallThrough();
    case WM_MOVE:
      if (SystemState.WindowModeFlag && !SystemState.ChangingWindowMode) ProcessWindowMove(lParam);
      return fallThrough();
    case WM_SIZE:
      if (wParam == SIZE_MAXIMIZED) {
        // Maximising a windowed program becomes a request for a mode switch, but not during
        // creation or a running switch, which resize the window themselves.
        if (SystemState.AltEnterSwitching == 1 && !SystemState.ChangingWindowMode &&
            !SystemState.WindowCreating && SystemState.WindowModeFlag) {
          SystemState.ModeChangePending = 1;
        }
      } else {
        FitWindowToScreenSize();
      }
      return fallThrough();
    case WM_ACTIVATE:
      HandleActivate(window, wParam);
      return fallThrough();
    case WM_PAINT:
      HandlePaint(window);
      return fallThrough();
    case WM_CLOSE:
      if (userMode) return fallThrough();
      WriteAppLog("ウインドウを閉じようとしています\n");
      // With CloseIntercept set, the window survives the request and EndState alone reports it.
      // Returning 0 matters, as DefWindowProcA would destroy the window.
      if (SystemState.CloseIntercept == 0 || SystemState.EndState == 1) {
        DestroyWindow(SystemState.MainWindow);
      }
      if (SystemState.EndState == 0) SystemState.EndState = 4;
      return 0;
    case WM_SETCURSOR:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      HideCursorWhileHidden();
      return fallThrough();
    case WM_DISPLAYCHANGE:
      HandleDisplayChange(wParam, lParam);
      return fallThrough();
    case WM_KEYDOWN:
      if (!CharRingFull()) {
        // A result of 0 means there is no code for this key, and nothing is pushed.
        if (int code = KeyControlCodeFor(static_cast<int>(wParam))) PushCharCode(code);
      }
      return fallThrough();
    case WM_CHAR:
      PushCharCode(static_cast<int>(wParam));
      return fallThrough();
    case WM_SYSCHAR:
      // Alt+Enter arrives as a system character with code 13. Returning here also avoids the
      // default beep.
      if ((wParam & 0xFF) == 13 && SystemState.AltEnterSwitching != 0) {
        SystemState.ModeChangePending = 1;
        return 0;
      }
      return fallThrough();
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_SETCONTEXT:
    case WM_IME_NOTIFY:
      return ProcessIMEMessage(window, message, wParam, lParam);
    case WM_COMMAND:
      HandleCommand(wParam);
      return fallThrough();
    case WM_SYSCOMMAND:
      // Answered without DefWindowProcA, so the screen saver does not start. The locked close
      // below is dropped the same way.
      if (wParam == SC_SCREENSAVE) return 1;
      if (wParam == SC_CLOSE && SystemState.SystemKeyLock == 1) return 0;
      ResetF10KeyFlag();
      return fallThrough();
    case WM_SIZING:
      if (SystemState.WindowModeFlag && !userMode) HandleSizing(window, wParam, lParam);
      return fallThrough();
    case WM_MOVING:
      if (!SystemState.WindowModeFlag && lParam) {
        // Overwrites the proposed rectangle with the present one, so a full screen window cannot
        // be dragged.
        GetWindowRect(window, reinterpret_cast<RECT*>(lParam));
      }
      return fallThrough();
    case WM_DROPFILES:
      AddDroppedFiles(reinterpret_cast<HDROP>(wParam));
      return fallThrough();
    case MM_MCINOTIFY:
      ProcessMCINotify();
      return fallThrough();
    case F10FlagMessage:
      if (wParam == 1)
        SetF10KeyFlag();
      else
        ResetF10KeyFlag();
      return fallThrough();
    case InputFlagMessage:
      if (wParam == 1)
        SetInputMessageFlag();
      else
        ResetInputMessageFlag();
      return fallThrough();
    case SocketMessage:
      return ProcessSocketEvent(window, message, wParam, lParam);
    default:
      return fallThrough();
  }
}
