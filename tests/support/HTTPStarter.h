// The test-side start of downloads (the library has no operation that starts
// one): fills a slot as a caller would, and steps the downloads in bounded
// loops on the real clock.
#pragma once

#include <string>

#include "host/WinTypes.h"
#include "net/HTTPDownload.h"

// Where the body goes: a file handle (closed by the download), or the
// caller's pointer (null until the start).
struct HTTPDestination {
  HANDLE OutputFile = nullptr;
  void** Body = nullptr;
};

// Connects to the URL's host (ConnectHTTPHost) and fills a slot; the slot,
// or -1. The download owns the output file from here on, also on failure.
int StartHTTPDownload(int method, const char* url, HTTPDestination destination,
                      const std::string& postData = "");
// The same on a connection made by the caller, with the request's fields
// as given.
int StartHTTPDownloadOn(int netHandle, int method, const char* host, const char* requestPath,
                        int port, HTTPDestination destination, const std::string& postData = "");

// ProcessAllHTTPDownloads until the slot's download has its result; the
// passes it took, or -1 when it still runs after 20 s.
int RunHTTPDownload(int slot);

// A new, empty file in the current folder for writing, or null.
HANDLE CreateOutputFile(const char* name);
