// The download table: slots, the finish that releases a download, the
// pump's pass, and aborting.
#include "net/HTTPDownload.h"

#include <cstring>

#include "core/AppLog.h"
#include "core/TrackedMemory.h"
#include "host/HostKernel.h"

// Keeps downloads in a fixed table whose index is the handle. A slot is allocated, filled by its
// starter, then stepped on each pump pass while its Result is HTTPRunning. Finishing releases what
// the download holds but leaves the record, so the outcome stays readable until the slot is freed.
HTTPDownloadStateRecord HTTPDownloadState;

int InitHTTPDownload() {
  std::memset(&HTTPDownloadState, 0, sizeof HTTPDownloadState);
  return 0;
}

int EndHTTPDownload() { return AbortAllHTTPDownloads(); }

int AllocHTTPDownloadSlot() {
  HTTPDownloadStateRecord& state = HTTPDownloadState;
  if (state.UsedCount >= HTTPDownloadSlotCount) {
    return WriteAppLog(
        "同時にダウンロードしているファイルが限界に達していたためダウンロードを開始できませんでした"
        "\n");
  }
  // UsedCount below the slot count means a null entry exists, so this search needs no bound. The
  // count must therefore match the non-null entries.
  int index = 0;
  while (state.Records[index] != nullptr) index++;
  // Zero bytes read as HTTPFinished, so StepHTTPDownload passes over the record until Result is
  // set to HTTPRunning.
  auto* record = static_cast<HTTPDownloadRecord*>(ZK_ALLOC_ZEROED(sizeof(HTTPDownloadRecord)));
  if (record == nullptr) return WriteAppLog("ダウンロード処理用データ領域の確保に失敗しました\n");
  state.Records[index] = record;
  state.UsedCount++;
  return index;
}

HTTPDownloadRecord* GetHTTPDownloadRecord(int index) {
  if (index < 0 || index >= HTTPDownloadSlotCount) return nullptr;
  return HTTPDownloadState.Records[index];
}

int FreeHTTPDownloadSlot(int index) {
  HTTPDownloadRecord* record = GetHTTPDownloadRecord(index);
  if (record == nullptr) return -1;
  // Only the record goes here; FinishHTTPDownload must already have released its connection,
  // buffers and file.
  FreeTrackedMemory(record);
  HTTPDownloadState.Records[index] = nullptr;
  HTTPDownloadState.UsedCount--;
  return 0;
}

int FinishHTTPDownload(int index, int result, int detail) {
  HTTPDownloadRecord* record = GetHTTPDownloadRecord(index);
  if (record == nullptr) return -1;
  if (record->NetHandle != -1) {
    CloseNetWorkConnection(record->NetHandle);
    record->NetHandle = -1;
  }
  FreeTrackedMemory(record->PostData);
  record->PostData = nullptr;
  FreeTrackedMemory(record->PartialLine);
  record->PartialLine = nullptr;
  record->PartialLength = 0;
  // After a 404, a later abort passes HTTPFinished, yet Result stays HTTPFailed.
  if (record->Result == HTTPRunning) record->Result = result;
  if (record->OutputFile != nullptr) {
    if (record->Result != HTTPFinished && record->FileStartKnown) {
      // Nothing of a failed body stays to pass for the resource.
      LONG high = static_cast<LONG>(record->FileStart >> 32);
      // The 64-bit offset goes in as two halves: 0x100000010 gives high 1 and low 0x10.
      SetFilePointer(record->OutputFile, static_cast<LONG>(record->FileStart & 0xFFFFFFFF), &high,
                     FILE_BEGIN);
      SetEndOfFile(record->OutputFile);
    }
    CloseHandle(record->OutputFile);
    record->OutputFile = nullptr;
  }
  if (record->ErrorDetail == HTTPErrorNone) record->ErrorDetail = detail;
  if (record->DestPointer != nullptr && record->Result != HTTPFinished) {
    FreeTrackedMemory(*record->DestPointer);
    *record->DestPointer = nullptr;
  }
  return 0;
}

int ProcessAllHTTPDownloads() {
  for (int index = 0; index < HTTPDownloadSlotCount; index++) {
    if (HTTPDownloadState.Records[index] != nullptr) StepHTTPDownload(index);
  }
  return 0;
}

int AbortHTTPDownload(int index) {
  if (GetHTTPDownloadRecord(index) == nullptr) return -1;
  // Passing HTTPFinished for a running download skips the cut-back, so a partial file keeps its
  // bytes.
  FinishHTTPDownload(index, HTTPFinished, HTTPErrorNone);
  return FreeHTTPDownloadSlot(index);
}

int AbortAllHTTPDownloads() {
  for (int index = 0; index < HTTPDownloadSlotCount; index++) {
    if (HTTPDownloadState.Records[index] != nullptr) AbortHTTPDownload(index);
  }
  return 0;
}
