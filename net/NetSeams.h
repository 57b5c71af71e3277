// What the core uses of the network layer: start and end of the HTTP
// downloads and the network, and the hooks of the window procedure and the
// message pump.
//
// Until the network layer is built, NetSeams.cpp stands in: no connection or
// download exists, every call reports to SeamCalls.
#pragma once

#include "host/WinTypes.h"

int InitHTTPDownload();  // 0
int EndHTTPDownload();
int EndNetWork();  // nothing when the network was never started
int ProcessAllHTTPDownloads();
// With 1, first closes handles that failed or lost their peer (auto-close).
int ProcessNetWorkMessage(int closeFailed);
LRESULT ProcessSocketEvent(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
