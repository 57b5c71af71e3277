// The window procedure of the class "ZkLib".
#pragma once

#include "host/WinTypes.h"

LRESULT MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
