// The shell's drag and drop as the window procedure reads it: WM_DROPFILES
// carries an HDROP whose names are Shift-JIS (SDL hands them over in UTF-8).
#pragma once

#include "host/WinTypes.h"

// Index 0xFFFFFFFF: the number of names. A null buffer: the name's length
// without its terminator. Otherwise the name is copied, cut to size - 1
// bytes, and the count copied is returned; 0 for a bad index or drop.
UINT DragQueryFileA(HDROP drop, UINT index, char* buffer, UINT size);
BOOL DragQueryPoint(HDROP drop, POINT* point);  // client coordinates of the drop
void DragFinish(HDROP drop);                     // frees the drop
void DragAcceptFiles(HWND window, BOOL accept);  // drops always arrive here
