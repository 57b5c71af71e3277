// The step machines of GET, POST and HEAD, and the pass that judges the end
// of the connection.
#include <cstring>

#include "core/AppLog.h"
#include "core/StringRoutines.h"
#include "core/TrackedMemory.h"
#include "host/HostKernel.h"
#include "net/HTTPDownload.h"

namespace {

constexpr int BodyPieceBytes = 4096;
constexpr int LineBytes = 256;
constexpr int RequestTextBytes = 512;  // the longest request line and headers fit

// File bodies pass through one buffer per method, shared by all downloads.
char GetBodyBuffer[BodyPieceBytes];
char PostBodyBuffer[BodyPieceBytes];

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

// A response line (see ReadNetWorkLine); the rest of a line too long to read
// is passed over first, on as many passes as it takes.
int ReadResponseLine(HTTPDownloadRecord& record, char* line) {
  if (record.SkippingLine) {
    char bytes[LineBytes - 1];
    const int peeked = NetWorkRecvToPeek(record.NetHandle, bytes, sizeof bytes);
    if (peeked <= 0) return -1;
    const void* end = std::memchr(bytes, '\n', static_cast<size_t>(peeked));
    const int take = end ? static_cast<int>(static_cast<const char*>(end) - bytes) + 1 : peeked;
    NetWorkRecv(record.NetHandle, bytes, take);
    record.PassMoved += take;
    if (end == nullptr) return -1;
    record.SkippingLine = 0;
  }
  const int result = ReadNetWorkLine(record.NetHandle, line);
  if (result == -2) {
    record.SkippingLine = 1;
    record.PassMoved += LineBytes - 1;
  } else if (result == 0) {
    record.PassMoved += static_cast<int64_t>(std::strlen(line)) + 1;
  }
  return result;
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

// Receives body bytes; true once the body is complete. A POST without a
// length takes one piece per pass.
bool ReceiveBody(int index, HTTPDownloadRecord& record) {
  for (;;) {
    int n = -1;
    if (record.DestKind == HTTPDestFile) {
      char* piece = record.Method == HTTPMethodPost ? PostBodyBuffer : GetBodyBuffer;
      n = NetWorkRecv(record.NetHandle, piece, BodyPieceBytes);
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
      n = NetWorkRecv(record.NetHandle, static_cast<char*>(*record.DestPointer) + record.Received,
                      static_cast<int>(record.ContentLength - record.Received));
    }
    if (n < 0) return false;  // nothing there yet
    record.Received += n;
    record.PassMoved += n;
    const bool complete = record.ContentLength != -1
                              ? record.Received >= record.ContentLength
                              : GetNetWorkAcceptState(record.NetHandle) == 0 &&
                                    GetNetWorkDataLength(record.NetHandle) == 0;
    if (complete) return true;
    if (n == 0 || (record.Method == HTTPMethodPost && record.ContentLength == -1)) return false;
  }
}

// Steps 0 and 1 of every method: the request, then the status line. True
// once the header lines are next (the same call goes on with them); a status
// other than 200 finishes the download, GET logging it.
bool ReachHeaderLines(int index, HTTPDownloadRecord& record, char* line) {
  if (record.Step == 0) {
    if (!SendRequest(record)) return false;
    record.Step = 1;
  }
  if (record.Step == 1) {
    const int got = ReadResponseLine(record, line);
    if (got == -1) return false;
    const int status = got == 0 ? ParseNumberAfterBlank(line) : -1;  // too long: no status
    if (status != 200) {
      if (record.Method == HTTPMethodGet && got == 0) {
        WriteAppLogFormat("接続に失敗しました (戻り値:%d)", status);
      }
      FinishHTTPDownload(index, HTTPFailed, status == 404 ? HTTPErrorNotFound : HTTPErrorBadStatus);
      return false;
    }
    record.Step = 2;
  }
  return true;
}

// GET and POST: 0 request, 1 status line, 2 header lines, 3 body, 4 finish.
// A step that finishes its work goes on to the next in the same call.
int StepBodyDownload(int index) {
  HTTPDownloadRecord* record = GetHTTPDownloadRecord(index);
  if (record == nullptr) return -1;
  char line[LineBytes];
  if (record->Step <= 1 && !ReachHeaderLines(index, *record, line)) return 0;
  if (record->Step == 2) {
    // One header line per call; only an empty line ends the header.
    if (ReadResponseLine(*record, line) != 0) return 0;
    if (!IsHeaderEnd(line)) {
      if (IsContentLengthLine(line)) TakeContentLength(index, *record, line);
      return 0;
    }
    record->Step = 3;
  }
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
  char line[LineBytes];
  if (record->Step <= 1 && !ReachHeaderLines(index, *record, line)) return 0;
  if (record->Step == 2) {
    // One line per call; every line but Content-Length is passed over.
    if (ReadResponseLine(*record, line) != 0 || !IsContentLengthLine(line)) return 0;
    int64_t value = 0;
    if (!ParseContentLength(line, &value)) {
      return FinishHTTPDownload(index, HTTPFailed, HTTPErrorBadStatus);
    }
    record->ContentLength = value;
    record->Step = 3;
  }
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
