/*
 * Starts HTTP downloads by filling a download slot directly and then drives them to a result.
 * StartHTTPDownload resolves the URL into a connection and hands it to StartHTTPDownloadOn, which
 * claims the slot and copies the request into it; RunHTTPDownload then steps the processing until
 * that slot leaves the running state. The output file is closed on each failed start.
 */
#include "support/HTTPStarter.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "core/StringRoutines.h"
#include "core/TrackedMemory.h"
#include "host/HostKernel.h"

int StartHTTPDownloadOn(int netHandle, int method, const char* host, const char* requestPath,
                        int port, HTTPDestination destination, const std::string& postData) {
  const int slot = AllocHTTPDownloadSlot();
  if (slot < 0) {
    // The file is closed here, but the connection stays open and remains the caller's to close.
    if (destination.OutputFile != nullptr) CloseHandle(destination.OutputFile);
    return -1;
  }
  HTTPDownloadRecord* record = GetHTTPDownloadRecord(slot);
  record->Method = method;
  record->Result = HTTPRunning;
  record->ErrorDetail = HTTPErrorNone;
  // A length of 0 left by the zero fill would end a file download at once.
  record->ContentLength = -1;
  // A body pointer takes precedence over a file when both are set.
  record->DestKind = destination.Body != nullptr ? HTTPDestMemory : HTTPDestFile;
  record->OutputFile = destination.OutputFile;
  record->DestPointer = destination.Body;
  if (destination.Body != nullptr) *destination.Body = nullptr;
  FormatString(record->Host, sizeof record->Host, "%s", host);
  FormatString(record->RequestPath, sizeof record->RequestPath, "%s", requestPath);
  record->Port = port;
  if (!postData.empty()) {
    // The slot gets its own copy, so the caller's string may go away while the download runs.
    record->PostData = ZK_ALLOC(static_cast<int>(postData.size()));
    std::memcpy(record->PostData, postData.data(), postData.size());
    record->PostDataLength = static_cast<int>(postData.size());
  }
  record->NetHandle = netHandle;
  return slot;
}

int StartHTTPDownload(int method, const char* url, HTTPDestination destination,
                      const std::string& postData) {
  char host[HTTPHostBytes], path[HTTPRequestPathBytes];
  int port = 0;
  const int handle = ConnectHTTPHost(url, 0, nullptr, host, path, nullptr, &port);
  if (handle < 0) {
    if (destination.OutputFile != nullptr) CloseHandle(destination.OutputFile);
    return -1;
  }
  const int slot = StartHTTPDownloadOn(handle, method, host, path, port, destination, postData);
  // Just the connection is left to close; the failed call has already closed the file.
  if (slot < 0) CloseNetWorkConnection(handle);
  return slot;
}

int RunHTTPDownload(int slot) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int passes = 1;; passes++) {
    ProcessAllHTTPDownloads();
    const HTTPDownloadRecord* record = GetHTTPDownloadRecord(slot);
    // A record that is gone counts as finished too. A download that ends in the first step gives
    // 1.
    if (record == nullptr || record->Result != HTTPRunning) return passes;
    if (std::chrono::steady_clock::now() > end) return -1;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

HANDLE CreateOutputFile(const char* name) {
  const HANDLE file =
      CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Failure becomes null because HTTPDestination marks an absent file by null.
  return file == INVALID_HANDLE_VALUE ? nullptr : file;
}
