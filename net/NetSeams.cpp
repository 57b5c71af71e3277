// Placeholder network layer until the network subsystem is built.
#include "net/NetSeams.h"

#include "core/SeamCalls.h"

int InitHTTPDownload() { return SeamCall("InitHTTPDownload", 0); }
int EndHTTPDownload() { return SeamCall("EndHTTPDownload", 0); }
int EndNetWork() { return SeamCall("EndNetWork", 0); }
int ProcessAllHTTPDownloads() { return SeamCall("ProcessAllHTTPDownloads", 0); }
int ProcessNetWorkMessage(int) { return SeamCall("ProcessNetWorkMessage", 0); }

LRESULT ProcessSocketEvent(HWND, UINT, WPARAM, LPARAM) {
  return SeamCall("ProcessSocketEvent", 0);
}
