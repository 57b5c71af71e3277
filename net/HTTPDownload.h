// HTTP/1.0 downloads in the background of the message pump: up to 100 at a
// time, each a GET or POST (the answer to a file or into memory) or a HEAD
// (the resource's length only), each a record with a small step machine
// that every pump pass moves on by what has arrived. Connections are raw
// network handles of their own. Starting a download (filling a slot) is the
// caller's; no public entry point reaches these yet.
#pragma once

#include <cstdint>

#include "host/WinTypes.h"
#include "net/NetWork.h"

constexpr int HTTPDownloadSlotCount = 100;
constexpr int HTTPHostBytes = 128;
constexpr int HTTPRequestPathBytes = 256;
constexpr int HTTPFileNameBytes = 128;
// The largest body taken into memory; a longer Content-Length fails the
// download (no memory, detail 2). The fuzz build lowers it.
#ifndef ZK_HTTP_MEMORY_BODY_LIMIT
#define ZK_HTTP_MEMORY_BODY_LIMIT (64 << 20)
#endif
constexpr int64_t HTTPMemoryBodyLimit = ZK_HTTP_MEMORY_BODY_LIMIT;
// A file body passes through a buffer of this size per method.
constexpr int HTTPBodyPieceBytes = 256 << 10;
// The most body bytes one download takes in one pass; the rest waits for
// the next.
constexpr int64_t HTTPPassBodyBytes = 16 << 20;
// The longest response line (with its line end), and the longest header
// (the status line and every header line); a longer one fails the download.
constexpr int HTTPLineLimit = 64 << 10;
constexpr int64_t HTTPHeaderLimit = 1 << 20;

enum HTTPMethod : int { HTTPMethodGet = 0, HTTPMethodPost = 1, HTTPMethodHead = 2 };
enum HTTPDestKind : int { HTTPDestFile = 0, HTTPDestMemory = 1 };
enum HTTPResult : int { HTTPRunning = -1, HTTPFinished = 0, HTTPFailed = 2 };
// Why a download failed; -1 none.
enum HTTPErrorDetail : int {
  HTTPErrorNone = -1,
  HTTPErrorBadStatus = 0,    // a status other than 200 and 404, or a bad header
  HTTPErrorNotFound = 1,     // status 404
  HTTPErrorNoMemory = 2,     // no memory for the body
  HTTPErrorCutShort = 3,     // the connection ended before the transfer was complete
  HTTPErrorWriteFailed = 4,  // the output file could not be written
};

struct HTTPDownloadRecord {
  int Method;
  int Step;
  int Result;
  int ErrorDetail;
  int NetHandle;  // -1 once closed
  int DestKind;
  HANDLE OutputFile;      // file destination, or null
  void** DestPointer;     // memory destination: the caller's pointer that receives the body
  int64_t ContentLength;  // -1 while not known
  int64_t Received;       // body bytes so far
  char Host[HTTPHostBytes];
  char RequestPath[HTTPRequestPathBytes];
  void* PostData;  // tracked, or null
  int PostDataLength;
  int Port;
  // The request's bytes (text and POST body) already sent.
  int64_t RequestSent;
  // Bytes of the status line and header lines read so far, and the start
  // of a line whose end has not come yet (tracked, HTTPLineLimit bytes).
  int64_t HeaderBytes;
  char* PartialLine;
  int PartialLength;
  // Where the output file stood when the download began (known: 1); a
  // failed download cuts the file back to it.
  int64_t FileStart;
  int FileStartKnown;
  // Bytes the current pass moved (request, lines, body).
  int64_t PassMoved;
};

struct HTTPDownloadStateRecord {
  HTTPDownloadRecord* Records[HTTPDownloadSlotCount];  // null: free
  int UsedCount;
  char ProxyHost[256];  // nothing sets it
  int ProxyPort;
};

extern HTTPDownloadStateRecord HTTPDownloadState;

int InitHTTPDownload();  // 0: clears the state; library start-up runs it
int EndHTTPDownload();   // 0: aborts every download; library end runs it
// A slot with a zero-filled record, or -1 after the line.
int AllocHTTPDownloadSlot();
int FreeHTTPDownloadSlot(int index);
HTTPDownloadRecord* GetHTTPDownloadRecord(int index);  // null for a free slot
// Releases the connection, POST data and output file; the first outcome
// stays; a failed file destination is cut back to where it began, and a
// failed memory destination loses its buffer and the caller's pointer is
// set to null.
int FinishHTTPDownload(int index, int result, int detail);
int StepHTTPDownload(int index);
int StepHTTPGet(int index);
int StepHTTPPost(int index);
int StepHTTPHead(int index);
int ProcessAllHTTPDownloads();  // 0: a step for every download, in slot order
// Ends the download as finished (a memory body keeps what came) and frees
// its slot.
int AbortHTTPDownload(int index);
int AbortAllHTTPDownloads();

// URLs. Outs may be null; host and file name hold 128 bytes, the request
// path 256. -1 when the URL has no "//" or a part does not fit.
int SplitURL(const char* url, char* host, char* path, char* fileName, int* port);
// In place; returns the encoded length. Mode 1 escapes '/', ':' and '%'
// too; mode 0 escapes a two-byte character as its two bytes. With countOnly
// nothing is written. The buffer must hold the encoded text.
int EncodeURLText(char* text, int mode, int countOnly);
int MakeHTTPRequestTarget(const char* url, int proxyMode, char* host, char* path, char* fileName,
                          int* port);
// A raw connection of its own to the URL's host, or -1 after the line.
int ConnectHTTPHost(const char* url, int proxyMode, IPv4Address* address, char* host, char* path,
                    char* fileName, int* port);

// One line of the response without its "\n" (a "\r" before it stays), taken
// out of the socket. line holds 256 bytes. 0 a line; -1 none complete yet;
// -2 255 bytes without a line end were taken (the line goes on).
int ReadNetWorkLine(int handle, char* line);
int ParseNumberAfterBlank(const char* line);  // -1 without a blank
// "%.1f" of the count in G, M or k units into 32 bytes; the unit letter.
int FormatByteCountUnit(int64_t bytes, char* text);
// Days, hours and minutes, or minutes and seconds, into 64 bytes.
int FormatDurationText(int milliseconds, char* text);
