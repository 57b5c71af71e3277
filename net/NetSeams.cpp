// Placeholder HTTP downloads until they are built.
#include "net/NetSeams.h"

#include "core/SeamCalls.h"

int InitHTTPDownload() { return SeamCall("InitHTTPDownload", 0); }
int EndHTTPDownload() { return SeamCall("EndHTTPDownload", 0); }
int ProcessAllHTTPDownloads() { return SeamCall("ProcessAllHTTPDownloads", 0); }
