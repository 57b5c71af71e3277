// The main window: its creation, style, size, shape, cursor, mouse position,
// dropped files, the picture shown while inactive, and the small setters and
// getters of window state.
#pragma once

#include "host/WinTypes.h"

constexpr char MainWindowClassName[] = "ZkLib";

// Registers the class "ZkLib" and creates, then shows (or, hidden, hides),
// the window for the current mode; logs each step. 0, or -1 after the
// failure's log line. Start-up calls it unless in user-window mode.
int CreateMainWindow();

// The window-mode or full-screen style and size for the current screen size.
int ApplyWindowStyle();
// 1 window mode, 0 full screen; 0, or the screen-mode change's result.
int ChangeWindowModeUnlocked(int windowMode);
int SetWindowModeState(int windowMode);
// Makes the client area screen size x scale again.
int FitWindowToScreenSize();
int ProcessWindowMove(LPARAM position);  // WM_MOVE
double GetWindowScale();                 // 1.0 once read while unset

// The window shape: the non-zero pixels of an image. A null name removes it.
HRGN BuildWindowRegionFromPixels(int width, int height, const void* pixels, int pitch,
                                 int bytesPerPixel);
int SetWindowRegionFromImage(const char* fileName);  // 0, or -1 (the shape stays)
int HasWindowRegion();

int ShowMouseCursorUnlocked(int show);
int GetCursorShowRequest();
int GetMousePositionUnlocked(int* x, int* y);  // either may be null

// The client area in screen coordinates; `out` stays as it is without a
// client area.
void ReadClientScreenRect(RECT* out);
int GetClientScreenRect(RECT* out);
HWND GetLibraryWindowHandle();
int GetWindowModeState();
int GetWindowActiveState();
int GetWindowClosingFlag();
int GetDesktopMode(int* width, int* height, int* colorBits);  // any may be null

// Titles hold 255 bytes; a longer one is cut on a character boundary.
int SetWindowTitleUnlocked(const char* title);
int SetRunWhileInactiveUnlocked(int flag);
int SetWindowIconResourceUnlocked(int iconId);  // 0 = the standard application icon
int CheckVSyncWaitAllowed();                    // always 1

// Dropped files: WM_DROPFILES adds the drop's names (up to 1000 in all).
int AddDroppedFiles(HDROP drop);
void FreeDroppedFileNames();

// The picture shown while the window is inactive, from a file or memory.
int LoadInactiveWindowPicture(const char* fileName, const void* data, int size);
int DrawInactiveWindowPicture(HDC dc);  // 0, or -1 without a picture
