// The step machines of GET, POST and HEAD, and the pass that judges the end
// of the connection.
#include <cstring>

#include "core/AppLog.h"
#include "core/StringRoutines.h"
#include "core/TrackedMemory.h"
#include "host/HostKernel.h"
#include "net/HTTPDownload.h"

namespace {

constexpr int RequestTextBytes = 512;  // the longest request line and headers fit

// File bodies pass through one buffer per method, shared by all downloads.
char GetBodyBuffer[HTTPBodyPieceBytes];
char PostBodyBuffer[HTTPBodyPieceBytes];
// The response lines waiting in the socket are looked at through this
// window; a line that does not end inside it is too long.
char LineWindow[HTTPLineLimit];

// The request text into 512 bytes; its length.
int FormatRequest(const HTTPDownloadRecord& record, char* text) {
  switch (record.Method) {
    case HTTPMethodPost:
      FormatString(text, RequestTextBytes,
                   "POST %.255s HTTP/1.0\r\nHost: %.127s:%d\r\nContent-Length: %d\r\n\r\n",
                   record.RequestPath, record.Host, record.Port, record.PostDataLength);
      break;
    case HTTPMethodHead:
      FormatString(text, RequestTextBytes, "HEAD %.255s HTTP/1.0\r\n\r\n", record.RequestPath);
      break;
    default:
      FormatString(text, RequestTextBytes,
                   "GET %.255s HTTP/1.0\r\nHost: %.127s:%d\r\nConnection: close\r\n\r\n",
                   record.RequestPath, record.Host, record.Port);
      break;
  }
  return static_cast<int>(std::strlen(text));
}

// Sends the request text and a POST body from where the last pass stopped;
// true once everything is out.
bool SendRequest(HTTPDownloadRecord& record) {
  char text[RequestTextBytes];
  const int64_t textLength = FormatRequest(record, text);
  const int64_t bodyLength =
      record.Method == HTTPMethodPost && record.PostData != nullptr ? record.PostDataLength : 0;
  const int64_t total = textLength + bodyLength;
  while (record.RequestSent < total) {
    const bool inText = record.RequestSent < textLength;
    const char* from =
        inText ? text + record.RequestSent
               : static_cast<const char*>(record.PostData) + (record.RequestSent - textLength);
    const int64_t left = (inText ? textLength : total) - record.RequestSent;
    const int sent = NetWorkSend(record.NetHandle, from, static_cast<int>(left));
    if (sent <= 0) return false;  // would block, or failed: the end check judges
    record.RequestSent += sent;
    record.PassMoved += sent;
  }
  return true;
}

bool IsHeaderEnd(const char* line) { return line[0] == '\0' || std::strcmp(line, "\r") == 0; }

bool IsContentLengthLine(const char* line) {
  static const char name[] = "content-length:";
  for (size_t i = 0; i + 1 < sizeof name; i++) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return false;
  }
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The value after the colon: digits between blanks (and a final "\r"), no
// sign, no wrap.
bool ParseContentLength(const char* line, int64_t* value) {
  const char* p = std::strchr(line, ':') + 1;
  while (IsBlank(*p)) p++;
  if (*p < '0' || *p > '9') return false;
  int64_t n = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    const int digit = *p - '0';
    if (n > (INT64_MAX - digit) / 10) return false;
    n = n * 10 + digit;
  }
  while (IsBlank(*p) || *p == '\r') p++;
  if (*p != '\0') return false;
  *value = n;
  return true;
}

// A Content-Length header of a GET or POST; false when it finished the
// download.
bool TakeContentLength(int index, HTTPDownloadRecord& record, const char* line) {
  int64_t value = 0;
  if (!ParseContentLength(line, &value)) {
    FinishHTTPDownload(index, HTTPFailed, HTTPErrorBadStatus);
    return false;
  }
  if (record.ContentLength != -1) {
    if (value == record.ContentLength) return true;  // said again
    FinishHTTPDownload(index, HTTPFailed, HTTPErrorBadStatus);
    return false;
  }
  if (record.DestKind == HTTPDestMemory) {
    void* body = value <= HTTPMemoryBodyLimit ? ZK_ALLOC(static_cast<int>(value)) : nullptr;
    if (body == nullptr) {
      FinishHTTPDownload(index, HTTPFailed, HTTPErrorNoMemory);
      return false;
    }
    if (record.DestPointer != nullptr) *record.DestPointer = body;
  }
  record.ContentLength = value;
  return true;
}

// Where a file destination stood when the download began: a failed
// download cuts the file back to it.
void NoteFileStart(HTTPDownloadRecord& record) {
  if (record.FileStartKnown || record.DestKind != HTTPDestFile || record.OutputFile == nullptr) {
    return;
  }
  LONG high = 0;
  const DWORD low = SetFilePointer(record.OutputFile, 0, &high, FILE_CURRENT);
  if (low == INVALID_SET_FILE_POINTER) return;  // not a file that seeks (a device)
  record.FileStart =
      static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32 | low);
  record.FileStartKnown = 1;
}

// Receives body bytes; true once the body is complete. A pass takes what
// waits, up to HTTPPassBodyBytes; a POST without a length takes one piece.
bool ReceiveBody(int index, HTTPDownloadRecord& record) {
  int64_t passBytes = 0;
  for (;;) {
    int n = -1;
    if (record.DestKind == HTTPDestFile) {
      char* piece = record.Method == HTTPMethodPost ? PostBodyBuffer : GetBodyBuffer;
      n = NetWorkRecv(record.NetHandle, piece, HTTPBodyPieceBytes);
      DWORD written = 0;
      if (n > 0 &&
          (!WriteFile(record.OutputFile, piece, static_cast<DWORD>(n), &written, nullptr) ||
           written != static_cast<DWORD>(n))) {
        FinishHTTPDownload(index, HTTPFailed, HTTPErrorWriteFailed);
        return false;
      }
    } else if (record.ContentLength != -1 && record.DestPointer != nullptr &&
               *record.DestPointer != nullptr) {
      // Without a length there is no buffer: nothing is taken.
      const int64_t left = record.ContentLength - record.Received;
      n = NetWorkRecv(record.NetHandle, static_cast<char*>(*record.DestPointer) + record.Received,
                      static_cast<int>(left < HTTPPassBodyBytes ? left : HTTPPassBodyBytes));
    }
    if (n < 0) return false;  // nothing there yet
    record.Received += n;
    record.PassMoved += n;
    passBytes += n;
    const bool complete = record.ContentLength != -1
                              ? record.Received >= record.ContentLength
                              : GetNetWorkAcceptState(record.NetHandle) == 0 &&
                                    GetNetWorkDataLength(record.NetHandle) == 0;
    if (complete) return true;
    if (n == 0 || (record.Method == HTTPMethodPost && record.ContentLength == -1)) return false;
    if (passBytes >= HTTPPassBodyBytes) return false;  // the rest on the next pass
  }
}

// Takes one complete response line (its "\n" made the end of the text): the
// status line in step 1, header lines in step 2. False when the reading
// stops here: the header ended, or the download finished.
bool TakeLine(int index, HTTPDownloadRecord& record, const char* line) {
  if (record.Step == 1) {
    const int status = ParseNumberAfterBlank(line);
    if (status != 200) {
      if (record.Method == HTTPMethodGet)
        WriteAppLogFormat("接続に失敗しました (戻り値:%d)", status);
      FinishHTTPDownload(index, HTTPFailed, status == 404 ? HTTPErrorNotFound : HTTPErrorBadStatus);
      return false;
    }
    record.Step = 2;
    return true;
  }
  if (record.Method == HTTPMethodHead) {
    // Every line but Content-Length is passed over.
    if (!IsContentLengthLine(line)) return true;
    int64_t value = 0;
    if (!ParseContentLength(line, &value)) {
      FinishHTTPDownload(index, HTTPFailed, HTTPErrorBadStatus);
      return false;
    }
    record.ContentLength = value;
    record.Step = 3;
    return false;
  }
  // Only an empty line ends the header; the body stays in the socket.
  if (IsHeaderEnd(line)) {
    record.Step = 3;
    return false;
  }
  return !IsContentLengthLine(line) || TakeContentLength(index, record, line);
}

// Fails the download for a header past one of its limits.
bool FailLongHeader(int index, const char* text, int64_t limit) {
  WriteAppLogFormat(text, static_cast<long long>(limit));
  FinishHTTPDownload(index, HTTPFailed, HTTPErrorBadStatus);
  return false;
}

// Reads every complete response line waiting in the socket (the status line
// and header lines), each through TakeLine, and takes them out of the
// socket; the body behind them stays. The start of a line whose end has not
// come yet is taken out too and kept in the record, so that a long line
// never waits on a full socket. True when the header is over (the step
// moved on); false when more must arrive or the download finished.
bool ReadWaitingLines(int index, HTTPDownloadRecord& record) {
  const int handle = record.NetHandle;
  for (;;) {
    const int peeked = NetWorkRecvToPeek(handle, LineWindow, HTTPLineLimit);
    if (peeked <= 0) return false;
    int used = 0;
    bool going = true;
    while (going) {
      char* start = LineWindow + used;
      auto* end = static_cast<char*>(std::memchr(start, '\n', static_cast<size_t>(peeked - used)));
      if (end == nullptr) break;
      const int length = static_cast<int>(end - start) + 1;
      if (record.PartialLength + length > HTTPLineLimit) {
        return FailLongHeader(index, "HTTPヘッダの一行が上限の %lld byte を超えました",
                              HTTPLineLimit);
      }
      record.HeaderBytes += length;
      if (record.HeaderBytes > HTTPHeaderLimit) {
        return FailLongHeader(index, "HTTPヘッダが上限の %lld byte を超えました", HTTPHeaderLimit);
      }
      *end = '\0';
      const char* line = start;
      if (record.PartialLength > 0) {
        std::memcpy(record.PartialLine + record.PartialLength, start, static_cast<size_t>(length));
        line = record.PartialLine;
        record.PartialLength = 0;
      }
      used += length;
      going = TakeLine(index, record, line);
    }
    if (record.Result != HTTPRunning) return false;
    // Without a line end the rest belongs to the line under way.
    const int rest = going ? peeked - used : 0;
    if (rest > 0) {
      if (record.PartialLength + rest >= HTTPLineLimit) {
        return FailLongHeader(index, "HTTPヘッダの一行が上限の %lld byte を超えました",
                              HTTPLineLimit);
      }
      record.HeaderBytes += rest;
      if (record.HeaderBytes > HTTPHeaderLimit) {
        return FailLongHeader(index, "HTTPヘッダが上限の %lld byte を超えました", HTTPHeaderLimit);
      }
      if (record.PartialLine == nullptr) {
        record.PartialLine = static_cast<char*>(ZK_ALLOC(HTTPLineLimit));
        if (record.PartialLine == nullptr) {
          FinishHTTPDownload(index, HTTPFailed, HTTPErrorNoMemory);
          return false;
        }
      }
      std::memcpy(record.PartialLine + record.PartialLength, LineWindow + used,
                  static_cast<size_t>(rest));
      record.PartialLength += rest;
    }
    if (used + rest > 0) {
      NetWorkRecv(handle, LineWindow, used + rest);  // what was read leaves the socket
      record.PassMoved += used + rest;
    }
    if (!going) {
      FreeTrackedMemory(record.PartialLine);
      record.PartialLine = nullptr;
      return true;
    }
    if (peeked < HTTPLineLimit) return false;  // nothing more waits
  }
}

// Step 0 of every method, the request; true once it is out.
bool SendRequestStep(HTTPDownloadRecord& record) {
  if (record.Step != 0) return true;
  NoteFileStart(record);
  if (!SendRequest(record)) return false;
  record.Step = 1;
  return true;
}

// GET and POST: 0 request, 1 status line, 2 header lines, 3 body, 4 finish.
// A step that finishes its work goes on to the next in the same call; every
// complete line waiting is read in one call.
int StepBodyDownload(int index) {
  HTTPDownloadRecord* record = GetHTTPDownloadRecord(index);
  if (record == nullptr) return -1;
  if (!SendRequestStep(*record)) return 0;
  if (record->Step <= 2 && !ReadWaitingLines(index, *record)) return 0;
  if (record->Step == 3) {
    if (!ReceiveBody(index, *record)) return 0;
    record->Step = 4;
  }
  return FinishHTTPDownload(index, HTTPFinished, HTTPErrorNone);
}

}  // namespace

int StepHTTPGet(int index) { return StepBodyDownload(index); }
int StepHTTPPost(int index) { return StepBodyDownload(index); }

// 0 request, 1 status line, 2 header lines up to Content-Length, 3 finish.
int StepHTTPHead(int index) {
  HTTPDownloadRecord* record = GetHTTPDownloadRecord(index);
  if (record == nullptr) return -1;
  if (!SendRequestStep(*record)) return 0;
  if (record->Step <= 2 && !ReadWaitingLines(index, *record)) return 0;
  return FinishHTTPDownload(index, HTTPFinished, HTTPErrorNone);
}

int StepHTTPDownload(int index) {
  HTTPDownloadRecord* record = GetHTTPDownloadRecord(index);
  if (record == nullptr) return -1;
  if (record->Result != HTTPRunning) return 0;
  // Whether the connection had ended is taken before the step: everything
  // the peer sent is then here, and a pass that moves nothing of it never
  // will. Judged after the step, a file body without a length is complete
  // and anything else was cut short.
  const bool ended = GetNetWorkAcceptState(record->NetHandle) != 1;
  record->PassMoved = 0;
  switch (record->Method) {
    case HTTPMethodGet:
      StepHTTPGet(index);
      break;
    case HTTPMethodPost:
      StepHTTPPost(index);
      break;
    case HTTPMethodHead:
      StepHTTPHead(index);
      break;
    default:
      return 0;
  }
  if (ended && record->Result == HTTPRunning && record->PassMoved == 0) {
    const bool openEndedFile = record->Method != HTTPMethodHead && record->Step == 3 &&
                               record->DestKind == HTTPDestFile && record->ContentLength == -1;
    if (openEndedFile) return FinishHTTPDownload(index, HTTPFinished, HTTPErrorNone);
    return FinishHTTPDownload(index, HTTPFailed, HTTPErrorCutShort);
  }
  return 0;
}
