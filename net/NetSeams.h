// What the core uses of the HTTP downloads: their start and end and the
// pump's pass.
//
// Until the downloads are built, NetSeams.cpp stands in: no download exists,
// every call reports to SeamCalls.
#pragma once

int InitHTTPDownload();  // 0
int EndHTTPDownload();
int ProcessAllHTTPDownloads();
