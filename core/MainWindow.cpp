// The main window: creation, style and size, shape, cursor, mouse position,
// dropped files, the inactive-window picture and the window settings.
#include "core/MainWindow.h"

#include "core/AppLog.h"
#include "core/MessagePump.h"
#include "core/StringRoutines.h"
#include "core/SystemState.h"
#include "core/TimeClocks.h"
#include "core/TrackedMemory.h"
#include "core/WindowMenu.h"
#include "core/WindowProc.h"
#include "display/DisplaySeams.h"
#include "host/HostGdi.h"
#include "host/HostShell.h"
#include "host/HostWindow.h"

namespace {

constexpr int StandardIconId = 32512;
// How long a window-mode change waits for the display's change notice.
constexpr DWORD DisplayChangeWaitMs = 3000;

// One row serves both modes: the first pair of styles applies in window mode, the second pair in
// full screen.
struct WindowStyleEntry {
  DWORD WindowStyle;
  DWORD WindowExStyle;
  DWORD FullScreenStyle;
  DWORD FullScreenExStyle;
};

const WindowStyleEntry WindowStyleTable[6] = {
    {WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE,
     WS_POPUP, WS_EX_TOPMOST},
    {WS_POPUP | WS_SYSMENU, WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE, WS_POPUP, WS_EX_TOPMOST},
    {WS_POPUP | WS_SYSMENU, 0, WS_POPUP, WS_EX_TOPMOST},
    {WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, WS_EX_TOOLWINDOW, WS_POPUP,
     WS_EX_TOPMOST},
    {WS_POPUP | WS_SYSMENU, WS_EX_TOOLWINDOW, WS_POPUP, WS_EX_TOPMOST},
    {WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0},
};

// A WindowStyleType outside 0 to 5 uses row 0, so the table is never read past its ends.
const WindowStyleEntry& StyleEntry() {
  int type = SystemState.WindowStyleType;
  return WindowStyleTable[type >= 0 && type <= 5 ? type : 0];
}

// Builds the complete style, since SetWindowLongA replaces all the bits at once. WS_VISIBLE has to
// be among them once the window has been shown, or a later ApplyWindowStyle would clear it.
DWORD WindowModeStyle() {
  DWORD style = StyleEntry().WindowStyle;
  if (SystemState.AltEnterSwitching == 1) style |= WS_MAXIMIZEBOX;
  if (SystemState.WindowShownOnce == 1) style |= WS_VISIBLE;
  if (SystemState.SizableWindow == 1) style |= WS_THICKFRAME;
  return style;
}

DWORD WindowModeExStyle() {
  DWORD exStyle = StyleEntry().WindowExStyle;
  if (SystemState.HiddenWindow == 1) exStyle |= WS_EX_TRANSPARENT;
  return exStyle;
}

// The window rectangle for a client area of screen size x scale, centred on
// a desktop of the given size.
RECT CentredWindowRect(int desktopWidth, int desktopHeight) {
  int screenWidth = 0, screenHeight = 0;
  GetScreenSizeUnlocked(&screenWidth, &screenHeight);
  double scale = GetWindowScale();
  // Starts as the client area alone: a 640 x 480 screen at scale 1.5 gives 960 x 720.
  // AdjustWindowRectEx then widens it by the frame, using the same styles the window gets.
  RECT rect = {0, 0, DoubleToInt(screenWidth * scale), DoubleToInt(screenHeight * scale)};
  AdjustWindowRectEx(&rect, WindowModeStyle(), FALSE, WindowModeExStyle());
  int width = rect.right - rect.left;
  int height = rect.bottom - rect.top;
  rect.left += (desktopWidth - width) / 2;
  rect.right += (desktopWidth - width) / 2;
  rect.top += (desktopHeight - height) / 2;
  rect.bottom += (desktopHeight - height) / 2;
  return rect;
}

HICON LoadWindowIcon(int iconId) {
  return LoadIconA(SystemState.InstanceHandle, MAKEINTRESOURCEA(iconId != 0 ? iconId : StandardIconId));
}

}  // namespace

// GetClientRect measures from the client area's own origin, so both corners are converted to
// screen coordinates. The result is stored as ClientScreenRect, which the mouse position is
// measured from.
void ReadClientScreenRect(RECT* out) {
  RECT client;
  if (!GetClientRect(SystemState.MainWindow, &client)) return;
  POINT topLeft = {client.left, client.top};
  POINT bottomRight = {client.right, client.bottom};
  ClientToScreen(SystemState.MainWindow, &topLeft);
  ClientToScreen(SystemState.MainWindow, &bottomRight);
  *out = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

// ---- Creation ----

int CreateMainWindow() {
  // Set ahead of CreateWindowExA, which sends messages to MainWindowProc before it returns, at a
  // time when MainWindow is not stored yet.
  SystemState.WindowCreating = 1;
  WriteAppLog("ウインドウクラスを登録します... ");
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.hInstance = SystemState.InstanceHandle;
  windowClass.hIcon = LoadWindowIcon(SystemState.WindowIconId);
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  // With the null brush Windows paints no background, so an erase does not wipe what the library
  // has drawn.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  windowClass.lpszClassName = MainWindowClassName;
  if (RegisterClassExA(&windowClass) == 0) {
    WriteAppLog("ウインドウクラスの登録に失敗しました\n");
    return -1;
  }
  WriteAppLog("登録に成功しました\n");

  // A title set before the window existed is already in this buffer; the default is used only when
  // it is empty.
  if (SystemState.WindowTitle[0] == 0) CopyString(SystemState.WindowTitle, "ZkLib");

  HWND window = nullptr;
  if (SystemState.WindowModeFlag) {
    WriteAppLog("ウインドウモード起動用のウインドウを作成します\n");
    SystemState.CursorShowRequest = 1;
    RECT rect = CentredWindowRect(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    // A position set by the program replaces only the corner; the size still comes from the
    // calculated rectangle.
    int x = SystemState.WindowPosSet == 1 ? SystemState.WindowPosX : rect.left;
    int y = SystemState.WindowPosSet == 1 ? SystemState.WindowPosY : rect.top;
    window = CreateWindowExA(WindowModeExStyle(), MainWindowClassName, SystemState.WindowTitle,
                             WindowModeStyle(), x, y, rect.right - rect.left, rect.bottom - rect.top,
                             nullptr, SystemState.MenuHandle, SystemState.InstanceHandle, nullptr);
  } else {
    WriteAppLog("フルスクリーンモード用のウインドウを作成します\n");
    SystemState.CursorShowRequest = 0;
    int width = 0, height = 0;
    GetScreenSizeUnlocked(&width, &height);
    // The window takes the screen size unchanged, with no allowance for a frame, and gets no menu.
    window = CreateWindowExA(StyleEntry().FullScreenExStyle, MainWindowClassName,
                             SystemState.WindowTitle, StyleEntry().FullScreenStyle, 0, 0, width,
                             height, nullptr, nullptr, SystemState.InstanceHandle, nullptr);
  }
  if (!window) {
    WriteAppLog("ウインドウの作成に失敗しました\n");
    return -1;
  }
  SystemState.MainWindow = window;
  if (SystemState.HiddenWindow == 1) {
    ShowWindow(window, SW_HIDE);
  } else {
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
  }
  return 0;
}

// ---- Style and size ----

double GetWindowScale() {
  // Written as a negated comparison so that zero, negative values and NaN all become 1.0.
  // GetMousePositionUnlocked divides by this result, so it must not be zero.
  if (!(SystemState.WindowScale > 0.0)) SystemState.WindowScale = 1.0;
  return SystemState.WindowScale;
}

// Does nothing before the window exists or when the program supplies its own.
// ChangeWindowModeUnlocked calls it after storing the new mode, because WindowModeFlag picks the
// branch.
int ApplyWindowStyle() {
  HWND window = SystemState.MainWindow;
  if (!window || SystemState.UserWindowMode) return 0;
  int screenWidth = 0, screenHeight = 0;
  GetScreenSizeUnlocked(&screenWidth, &screenHeight);
  if (SystemState.WindowModeFlag) {
    WriteAppLog("ウインドウスタイルをウインドウモード用に変更します... ");
    SetWindowLongA(window, GWL_EXSTYLE, static_cast<LONG>(WindowModeExStyle()));
    SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(WindowModeStyle()));
    // The stored desktop size is used instead of the system metrics, which follow the current
    // display mode. On a change from full screen this runs before ChangeScreenMode, so the metrics
    // could still describe the full-screen mode.
    RECT rect = CentredWindowRect(SystemState.DesktopWidth, SystemState.DesktopHeight);
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    int x = SystemState.WindowPosSet == 1 ? SystemState.WindowPosX : rect.left;
    int y = SystemState.WindowPosSet == 1 ? SystemState.WindowPosY : rect.top;
    SetWindowPos(window, nullptr, x, y, width, height, 0);
    ReadClientScreenRect(&SystemState.ClientScreenRect);
    RECT& client = SystemState.ClientScreenRect;
    // One negative edge moves both axes. With the client area at (-8, 20), dx is 8 and dy is -20,
    // which brings its corner to (0, 0).
    if (client.left < 0 || client.top < 0) {
      // Put the client area's top left corner at the screen origin.
      int dx = -client.left, dy = -client.top;
      client = {client.left + dx, client.top + dy, client.right + dx, client.bottom + dy};
      x = SystemState.WindowPosSet == 1 ? SystemState.WindowPosX : x + dx;
      y = SystemState.WindowPosSet == 1 ? SystemState.WindowPosY : y + dy;
      SetWindowPos(window, nullptr, x, y, width, height, 0);
    }
    ShowMouseCursorUnlocked(1);
    WriteAppLog("完了\n");
  } else {
    WriteAppLog("ウインドウスタイルをフルスクリーンモード用に変更します... ");
    SetWindowLongA(window, GWL_EXSTYLE, static_cast<LONG>(StyleEntry().FullScreenExStyle));
    SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(StyleEntry().FullScreenStyle));
    // The client area is known to be the whole screen here, so it is stored directly instead of
    // being read back from the window.
    SystemState.ClientScreenRect = {0, 0, screenWidth, screenHeight};
    SetWindowPos(window, nullptr, 0, 0, screenWidth, screenHeight, SWP_NOREDRAW);
    ShowMouseCursorUnlocked(0);
    WriteAppLog("完了\n");
  }
  SetActiveWindow(window);
  // Windows normally sends this message when the mouse moves; posting it gets the cursor updated
  // without waiting for a movement.
  PostMessageA(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), 0);
  return 0;
}

// Stores the mode, restyles the window, switches the display and then pumps messages until the
// display change is noticed. Before the window exists only the flags change, and CreateMainWindow
// reads them later.
int ChangeWindowModeUnlocked(int windowMode) {
  WriteAppLog("ChangeWindowMode実行 \n");
  if (windowMode == SystemState.WindowModeFlag) return 0;
  // Set before ApplyWindowStyle, so that the window-mode style it builds includes WS_VISIBLE.
  SystemState.WindowShownOnce = 1;
  SetWindowModeState(windowMode);
  if (!SystemState.MainWindow || SystemState.UserWindowMode) return 0;
  SystemState.ChangingWindowMode = 1;
  // Cleared before the switch starts. If it were cleared afterwards, a notice that arrived during
  // ApplyWindowStyle or ChangeScreenMode would be lost and the loop below would run to its time
  // limit.
  SystemState.DisplayChangeSeen = 0;
  ApplyWindowStyle();
  int result = ChangeScreenMode(-1, -1, -1, 1, -1);
  // The display's notice normally comes at once; a lost one must not hang.
  DWORD start = timeGetTime();
  while (ProcessMessageUnlocked() == 0 && SystemState.DisplayChangeSeen != 1) {
    // The unsigned difference stays right when the clock wraps: from 0xFFFFFF00 to 0x00000100 it
    // is 0x200, or 512 ms.
    if (timeGetTime() - start >= DisplayChangeWaitMs) {
      WriteAppLog("画面モード変更の通知が届かないまま処理を続けます\n");
      break;
    }
  }
  SystemState.ChangingWindowMode = 0;
  return result;
}

// Records the mode and attaches or detaches the menu. SetMenu does not destroy the menu it
// removes, so MenuHandle can be attached again on the way back to window mode.
int SetWindowModeState(int windowMode) {
  SystemState.WindowModeFlag = windowMode;
  if (windowMode) {
    WriteAppLog("ウインドウモードフラグが立てられました\n");
    if (SystemState.MenuInUse == 1) SetMenu(SystemState.MainWindow, SystemState.MenuHandle);
  } else {
    WriteAppLog("ウインドウモードフラグが倒されました\n");
    if (SystemState.MenuInUse == 1) SetMenu(SystemState.MainWindow, nullptr);
  }
  return 0;
}

int FitWindowToScreenSize() {
  if (SystemState.UserWindowMode) return 0;
  int screenWidth = 0, screenHeight = 0;
  GetScreenSizeUnlocked(&screenWidth, &screenHeight);
  double scale = GetWindowScale();
  int wantedWidth = DoubleToInt(screenWidth * scale);
  int wantedHeight = DoubleToInt(screenHeight * scale);
  RECT window, client;
  GetWindowRect(SystemState.MainWindow, &window);
  if (!GetClientRect(SystemState.MainWindow, &client)) return 0;
  // Window size less client size is the space taken by the frame, caption and menu. A 656 x 519
  // window around a 640 x 480 client area has 16 and 39 to spare, so a wanted 800 x 600 needs 816
  // x 639.
  int width = (window.right - window.left) - (client.right - client.left) + wantedWidth;
  int height = (window.bottom - window.top) - (client.bottom - client.top) + wantedHeight;
  MoveWindow(SystemState.MainWindow, window.left, window.top, width, height, TRUE);
  // The first fit in window mode also applies the style. The flag is raised first so that the
  // style contains WS_VISIBLE, and it keeps later fits from coming through here again.
  if (SystemState.WindowModeFlag && SystemState.WindowShownOnce == 0) {
    SystemState.WindowShownOnce = 1;
    ApplyWindowStyle();
  }
  return 0;
}

int ProcessWindowMove(LPARAM position) {
  if (SystemState.UserWindowMode) return 0;
  RECT client;
  if (!GetClientRect(SystemState.MainWindow, &client)) return 0;
  // WM_MOVE packs the client area's top left corner into two 16-bit halves. These macros keep the
  // sign, so 0xFFF8 is read as -8 for a window partly left of the primary screen.
  int x = GET_X_LPARAM(position);
  int y = GET_Y_LPARAM(position);
  SystemState.ClientScreenRect = {x, y, x + client.right - client.left,
                                  y + client.bottom - client.top};
  if (GetDrawTarget() == DrawTargetFront) {
    // The mask screen is switched off while the front buffer's rectangle changes, then returned to
    // the setting it had.
    int maskUse = GetMaskScreenUse();
    SetMaskScreenUse(0);
    SetFrontBufferClientRect(&SystemState.ClientScreenRect);
    SetMaskScreenUse(maskUse);
  }
  // The kept clip area is applied again once the new client rectangle is in place.
  const int* clip = SystemState.DrawClipAreaCopy;
  SetDrawClipArea(clip[0], clip[1], clip[2], clip[3]);
  return 0;
}

// ---- Shape ----

HRGN BuildWindowRegionFromPixels(int width, int height, const void* pixels, int pitch,
                                 int bytesPerPixel) {
  int screenWidth = 0, screenHeight = 0;
  GetScreenSizeUnlocked(&screenWidth, &screenHeight);
  HRGN region = CreateRectRgn(0, 0, screenWidth, screenHeight);
  HRGN same = CreateRectRgn(0, 0, screenWidth, screenHeight);
  // CombineRgn needs an existing region as its destination. A rectangle XORed with its equal
  // leaves nothing, and the runs are then added to that.
  CombineRgn(region, region, same, RGN_XOR);  // empty
  DeleteObject(same);
  const unsigned char* row = static_cast<const unsigned char*>(pixels);
  for (int y = 0; y < height; ++y, row += pitch) {
    // A pixel is outside the shape only when all its bytes are zero. In a four-byte image the
    // fourth byte counts too, so black with 255 there belongs to the shape.
    auto empty = [&](int x) {
      for (int b = 0; b < bytesPerPixel; ++b) {
        if (row[x * bytesPerPixel + b] != 0) return false;
      }
      return true;
    };
    int x = 0;
    while (x < width) {
      if (empty(x)) {
        ++x;
        continue;
      }
      // Neighbouring filled pixels become one rectangle, a single row high, which keeps the number
      // of region calls down. Pixels 0 1 1 0 1 give the runs 1 to 3 and 4 to 5, the right edge
      // being exclusive.
      int start = x;
      while (x < width && !empty(x)) ++x;
      HRGN run = CreateRectRgn(start, y, x, y + 1);
      CombineRgn(region, region, run, RGN_OR);
      DeleteObject(run);
    }
  }
  // The caller owns the region until it hands it to a window.
  return region;
}

int SetWindowRegionFromImage(const char* fileName) {
  if (!fileName) {
    // A region that a window holds is the window's to delete.
    if (SystemState.WindowRegion && !SystemState.MainWindow) DeleteObject(SystemState.WindowRegion);
    // A region already given to the window is not deleted here, only forgotten.
    SystemState.WindowRegion = nullptr;
    return 0;
  }
  HBITMAP bitmap = CreateDIBGraphFromFile(fileName, 0, nullptr);
  if (!bitmap) return -1;
  BITMAP description{};
  int bytesPerPixel = 0;
  if (GetObjectA(bitmap, sizeof description, &description) != 0) {
    // Depths under 8 bits divide to 0 and are refused below, as is a failed GetObjectA, which
    // leaves 0. An 8-bit image gives 1, and its palette index 0 then counts as outside the shape.
    bytesPerPixel = description.bmBitsPixel / 8;
  }
  // Only whole-byte pixels of 1 to 4 bytes can be read as the shape.
  if (bytesPerPixel < 1 || bytesPerPixel > 4 || !description.bmBits) {
    WriteAppLog("ウインドウの形に使える画像の形式ではありません\n");
    DeleteObject(bitmap);
    return -1;
  }
  // Rows of a DIB start on four-byte boundaries, so the width is rounded up: 15 bytes become 16,
  // and 16 stay 16.
  int pitch = (description.bmWidthBytes + 3) / 4 * 4;
  HRGN previous = SystemState.WindowRegion;
  SystemState.WindowRegion = BuildWindowRegionFromPixels(
      description.bmWidth, description.bmHeight, description.bmBits, pitch, bytesPerPixel);
  // The pixel memory belongs to the bitmap, so the bitmap can go only after the region has been
  // built.
  DeleteObject(bitmap);
  // SetWindowRgn passes the new region to the system, which also disposes of the one it replaces.
  // With no window the previous region still belongs to the library and has to be deleted here.
  if (SystemState.MainWindow) {
    SetWindowRgn(SystemState.MainWindow, SystemState.WindowRegion, TRUE);
  } else if (previous) {
    DeleteObject(previous);
  }
  return 0;
}

int HasWindowRegion() { return SystemState.WindowRegion ? 1 : 0; }

// ---- Cursor and mouse ----

int ShowMouseCursorUnlocked(int show) {
  SystemState.CursorShowRequest = show;
  // A wanted menu bar keeps the cursor visible even when hiding was requested; the request itself
  // is stored unchanged.
  int visible = show == 1 || CheckMenuBarWanted() == 1 ? 1 : 0;
  if (visible == SystemState.CursorVisible) return 0;
  if (visible) {
    // Windows keeps a display count and shows the cursor while it is 0 or more, so one call may
    // not be enough. From -3 it takes three calls to reach 0; hiding from 1 takes two to reach -1.
    while (ShowCursor(TRUE) < 0) {
    }
  } else {
    while (ShowCursor(FALSE) >= 0) {
    }
  }
  if (SystemState.MainWindow) {
    PostMessageA(SystemState.MainWindow, WM_SETCURSOR,
                 reinterpret_cast<WPARAM>(SystemState.MainWindow), 0);
  }
  SystemState.CursorVisible = visible;
  return 0;
}

int GetCursorShowRequest() { return SystemState.CursorShowRequest; }

// In full screen the system position is returned as it is. In window mode the client corner is
// subtracted and the scale divided out: 500 on screen, with the client area at 100 and scale 2,
// gives 200. Nothing is clamped, so a cursor outside the client area can give negative or too
// large values.
int GetMousePositionUnlocked(int* x, int* y) {
  POINT point{0, 0};
  GetCursorPos(&point);
  int px = point.x, py = point.y;
  if (SystemState.WindowModeFlag) {
    double scale = GetWindowScale();
    px = DoubleToInt((point.x - SystemState.ClientScreenRect.left) / scale);
    py = DoubleToInt((point.y - SystemState.ClientScreenRect.top) / scale);
  }
  if (x) *x = px;
  if (y) *y = py;
  return 0;
}

// ---- Getters and setters ----

int GetClientScreenRect(RECT* out) {
  if (out) *out = SystemState.ClientScreenRect;
  return 0;
}

HWND GetLibraryWindowHandle() { return SystemState.MainWindow; }
int GetWindowModeState() { return SystemState.WindowModeFlag; }
int GetWindowActiveState() { return SystemState.WindowActive; }
int GetWindowClosingFlag() { return SystemState.WindowClosing; }

int GetDesktopMode(int* width, int* height, int* colorBits) {
  if (width) *width = SystemState.DesktopWidth;
  if (height) *height = SystemState.DesktopHeight;
  if (colorBits) *colorBits = SystemState.DesktopColorBits;
  return 0;
}

int SetWindowTitleUnlocked(const char* title) {
  // One byte of the buffer is held back for the terminator. The stored copy also serves
  // CreateMainWindow when the title is set before there is a window.
  size_t length =
      CharacterPrefixLength(title, sizeof SystemState.WindowTitle - 1, SystemState.TwoByteMode);
  CopyBytes(SystemState.WindowTitle, title, length);
  SystemState.WindowTitle[length] = 0;
  if (SystemState.MainWindow) SetWindowTextA(SystemState.MainWindow, SystemState.WindowTitle);
  return 0;
}

int SetRunWhileInactiveUnlocked(int flag) {
  SystemState.RunWhileInactive = flag;
  return 0;
}

int SetWindowIconResourceUnlocked(int iconId) {
  SystemState.WindowIconId = iconId;
  if (SystemState.MainWindow) {
    SetClassLongPtrA(SystemState.MainWindow, GCL_HICON,
                     reinterpret_cast<LONG_PTR>(LoadWindowIcon(iconId)));
  }
  return 0;
}

int CheckVSyncWaitAllowed() { return 1; }

// ---- Dropped files ----

int AddDroppedFiles(HDROP drop) {
  // Index 0xFFFFFFFF asks for the number of files. With a null buffer, the call for one file
  // returns its name's length without the terminator, hence the extra byte in the allocation.
  UINT count = DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0);
  for (UINT i = 0; i < count && SystemState.DroppedFileCount < DroppedFileLimit; ++i) {
    UINT length = DragQueryFileA(drop, i, nullptr, 0);
    char* name = static_cast<char*>(AllocTrackedMemory(static_cast<int>(length) + 1, "ZkWin", __LINE__));
    // Leaves the loop rather than the function, so DragFinish still releases the drop and the
    // names stored so far are kept.
    if (!name) break;
    DragQueryFileA(drop, i, name, length + 1);
    SystemState.DroppedFileNames[SystemState.DroppedFileCount++] = name;
  }
  DragFinish(drop);
  return 0;
}

// The names are tracked allocations owned by this list. Resetting the count lets AddDroppedFiles
// fill it from the start again.
void FreeDroppedFileNames() {
  for (int i = 0; i < SystemState.DroppedFileCount; ++i) {
    FreeTrackedMemory(SystemState.DroppedFileNames[i]);
    SystemState.DroppedFileNames[i] = nullptr;
  }
  SystemState.DroppedFileCount = 0;
}

// ---- The inactive-window picture ----

int LoadInactiveWindowPicture(const char* fileName, const void* data, int size) {
  if (!fileName && !data) return 0;
  GraphImage picture{};
  int decoded = fileName ? DecodeImageAndAlpha(fileName, nullptr, 0, 0, nullptr, 0, 0, &picture,
                                               nullptr, 0)
                         : DecodeImageAndAlpha(nullptr, data, size, 1, nullptr, 0, 1, &picture,
                                               nullptr, 0);
  if (decoded < 0) return -1;
  if (SystemState.InactivePicture.Pixels) {
    FreeGraphImage(&SystemState.InactivePicture);
    DeleteGraphHandle(SystemState.InactivePictureGraph, 0);
  }
  SystemState.InactivePicture = picture;
  SystemState.InactivePictureGraph =
      MakeGraphFromGraphImage(&SystemState.InactivePicture, nullptr, 1, 0, 0);
  return 0;
}

// Draws the picture over the back buffer, presents it and then puts back the previous contents and
// drawing settings, so the program's own frame is not disturbed.
int DrawInactiveWindowPicture(HDC) {
  if (SystemState.EndState == 1) return 0;
  if (!SystemState.InactivePicture.Pixels) return -1;
  int runWhileInactive = SystemState.RunWhileInactive;
  // Forced to 1 for the length of the drawing; the early exit below has to restore it just as the
  // normal end does.
  SystemState.RunWhileInactive = 1;
  // The graph can be gone while the decoded image is still held, in which case it is made again
  // from that image.
  if (!GetGraphRecord(SystemState.InactivePictureGraph)) {
    SystemState.InactivePictureGraph =
        MakeGraphFromGraphImage(&SystemState.InactivePicture, nullptr, 1, 0, 0);
    if (SystemState.InactivePictureGraph == -1) {
      SystemState.RunWhileInactive = runWhileInactive;
      return -1;
    }
  }
  int drawTarget = GetDrawTarget();
  int filterMode = GetDrawFilterMode();
  int vsyncWait = GetVSyncWait();
  SetDrawTargetUnlocked(DrawTargetBack);
  SetDrawFilterMode(1);
  SetVSyncWait(0);

  int width = 0, height = 0;
  GetScreenSizeUnlocked(&width, &height);
  // Without a graph to save the back buffer in, the picture is shown anyway.
  int saved = CreateBlankGraph(width, height);
  if (saved != -1) CopyDrawTargetToGraph(0, 0, width, height, saved, 1);

  int pictureWidth = 0, pictureHeight = 0;
  GetGraphDimensions(SystemState.InactivePictureGraph, &pictureWidth, &pictureHeight);
  // A picture of exactly the screen's size is drawn as it is; another size is stretched to fill
  // the screen.
  if (pictureWidth == width && pictureHeight == height) {
    DrawGraphAtUnlocked(0, 0, SystemState.InactivePictureGraph, 0);
  } else {
    DrawGraphStretchedUnlocked(0, 0, width, height, SystemState.InactivePictureGraph, 0);
  }
  PresentByCopy();

  // The saved contents return only after PresentByCopy, so the picture is what gets shown. This
  // has to happen while the back buffer is still the draw target.
  if (saved != -1) {
    DrawGraphAtUnlocked(0, 0, saved, 0);
    DeleteGraphHandle(saved, 0);
  }
  SetDrawTargetUnlocked(drawTarget);
  SetDrawFilterMode(filterMode);
  SetVSyncWait(vsyncWait);
  SystemState.RunWhileInactive = runWhileInactive;
  return 0;
}
