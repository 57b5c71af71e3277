// The download table and the texts of the HTTP downloads: slots, the finish
// and its first outcome, aborting, URL splitting and encoding, request
// targets, and the byte-count and duration texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/SystemState.h"
#include "core/TrackedMemory.h"
#include "host/HostKernel.h"
#include "net/HTTPDownload.h"
#include "support/LogFolder.h"

namespace {

// Checks the HTTP download table and the text helpers around it with no connection open. The
// fixture sets up the table before a test and aborts whatever is left afterwards, so slots,
// records and POST data do not leak from one test into the next. The slot tests fill in a record
// by hand, end it by finishing or aborting, and then look at what was freed and what stayed. The
// text tests run tables of inputs through the URL, encoding and formatting functions. A caller
// that keeps a memory body after an abort must free it itself, because the fixture does not.
class HTTPTextTest : public ::testing::Test {
 protected:
  void SetUp() override { InitHTTPDownload(); }
  void TearDown() override { AbortAllHTTPDownloads(); }
  LogFolder log_;
};

TEST_F(HTTPTextTest, AHundredDownloadsRunAtOnceAndThe101stIsRefused) {
  // Slots are handed out lowest first, so on a fresh table call i must return exactly i.
  for (int i = 0; i < HTTPDownloadSlotCount; i++) ASSERT_EQ(AllocHTTPDownloadSlot(), i);
  EXPECT_EQ(AllocHTTPDownloadSlot(), -1);
  EXPECT_STREQ(HostDebugOutput(),
               "同時にダウンロードしているファイルが限界に達していたためダウンロードを開始できませ"
               "んでした\r\n");
  // With the table full, slot 42 becomes the only hole, and the next allocation has to find it.
  // The second free meets an empty slot and is refused.
  EXPECT_EQ(FreeHTTPDownloadSlot(42), 0);
  EXPECT_EQ(FreeHTTPDownloadSlot(42), -1);
  EXPECT_EQ(AllocHTTPDownloadSlot(), 42);
  // The refused allocation and the refused free must leave the count alone; one free and one
  // allocation cancel out, so it is back at the full count.
  EXPECT_EQ(HTTPDownloadState.UsedCount, HTTPDownloadSlotCount);
  // Valid slots run from 0 to HTTPDownloadSlotCount - 1, and both neighbours of that range are
  // refused.
  EXPECT_EQ(AbortHTTPDownload(-1), -1);
  EXPECT_EQ(AbortHTTPDownload(HTTPDownloadSlotCount), -1);
}

// A memory download in the middle of its body, without a connection.
int RunningMemoryDownload(void** body) {
  // The record keeps the address of the caller's pointer, not the block itself, which is how a
  // failed finish can set that pointer to null. The pointer must therefore outlive the slot.
  const int slot = AllocHTTPDownloadSlot();
  HTTPDownloadRecord* record = GetHTTPDownloadRecord(slot);
  record->Result = HTTPRunning;
  record->ErrorDetail = HTTPErrorNone;
  record->NetHandle = -1;
  record->DestKind = HTTPDestMemory;
  record->DestPointer = body;
  record->ContentLength = 10;
  record->Received = 3;
  *body = ZK_ALLOC(10);
  // Allocated only so that a test can see the POST data released along with the download.
  record->PostData = ZK_ALLOC(4);
  return slot;
}

TEST_F(HTTPTextTest, TheFirstOutcomeStaysAndAFailureTakesTheBody) {
  void* body = nullptr;
  const int slot = RunningMemoryDownload(&body);
  EXPECT_EQ(FinishHTTPDownload(slot, HTTPFailed, HTTPErrorNotFound), 0);
  EXPECT_EQ(body, nullptr);
  EXPECT_EQ(GetHTTPDownloadRecord(slot)->PostData, nullptr);
  // Both arguments differ from the stored outcome, so overwriting either field would show below.
  // The late call still returns 0; it just changes nothing.
  EXPECT_EQ(FinishHTTPDownload(slot, HTTPFinished, HTTPErrorCutShort), 0);
  EXPECT_EQ(GetHTTPDownloadRecord(slot)->Result, HTTPFailed);
  EXPECT_EQ(GetHTTPDownloadRecord(slot)->ErrorDetail, HTTPErrorNotFound);
  EXPECT_EQ(FinishHTTPDownload(slot + 1, HTTPFinished, HTTPErrorNone), -1);  // an empty slot
}

TEST_F(HTTPTextTest, AnAbortEndsAsFinishedAndKeepsWhatCame) {
  void* body = nullptr;
  const int slot = RunningMemoryDownload(&body);
  // Counted after the record, the body and the POST data exist, so the difference below shows only
  // what the abort frees. A freed body would make it three blocks.
  const int liveBlocks = SystemState.TrackedMemory.LiveBlocks;
  EXPECT_EQ(AbortHTTPDownload(slot), 0);
  // An abort gives the slot back, while a finish leaves the record there to be read for its
  // result.
  EXPECT_EQ(GetHTTPDownloadRecord(slot), nullptr);
  // The record and the POST data are freed; the body is the caller's now.
  EXPECT_EQ(SystemState.TrackedMemory.LiveBlocks, liveBlocks - 2);
  ASSERT_NE(body, nullptr);
  FreeTrackedMemory(body);
}

// One URL and what SplitURL must make of it. With Result -1 the other fields are not compared.
// Port -1 means that the URL gave no usable port, which includes 0, negative and empty ones.
struct SplitCase {
  const char* URL;
  int Result;
  const char* Host;
  const char* Path;
  const char* File;
  int Port;
};

TEST_F(HTTPTextTest, SplitURLTakesHostPortPathAndFileName) {
  // Names on either side of the limits: 127 characters fit for a host or a file name, 128 do not.
  const std::string host127(127, 'h'), host128(128, 'h'), name127(127, 'n'), name128(128, 'n');
  // Slash, 126 letters, slash and 127 letters: 1 + 126 + 1 + 127 = 255 characters, the longest
  // path that is accepted.
  const std::string path255 = "/" + std::string(126, 'd') + "/" + name127;
  const std::string longHost = "http://" + host128 + "/", fitHost = "http://" + host127;
  const std::string longPath = "http://h" + path255 + "p", fitPath = "http://h" + path255;
  // The path is only 129 characters here, so it is the file name limit alone that refuses this
  // URL.
  const std::string longName = "http://h/" + name128;
  const SplitCase cases[] = {
      {"http://example.com", 0, "example.com", "/", "index.htm", -1},
      {"http://example.com:8080/a/b.png", 0, "example.com", "/a/b.png", "b.png", 8080},
      {"ftp://h/dir/", 0, "h", "/dir/", "index.htm", -1},
      {"http://h:0/x", 0, "h", "/x", "x", -1},
      {"http://h:-3/x", 0, "h", "/x", "x", -1},
      {"http://h:/x1", 0, "h", "/x1", "x1", -1},  // the port is read in the host part only
      {"//h/a?b=c", 0, "h", "/a?b=c", "a?b=c", -1},
      {"http:/h/x", -1, "", "", "", 0},
      {fitHost.c_str(), 0, host127.c_str(), "/", "index.htm", -1},
      {longHost.c_str(), -1, "", "", "", 0},
      {fitPath.c_str(), 0, "h", path255.c_str(), name127.c_str(), -1},
      {longPath.c_str(), -1, "", "", "", 0},
      {longName.c_str(), -1, "", "", "", 0},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.URL);
    char host[HTTPHostBytes] = "", path[HTTPRequestPathBytes] = "", file[HTTPFileNameBytes] = "";
    int port = 0;
    ASSERT_EQ(SplitURL(c.URL, host, path, file, &port), c.Result);
    if (c.Result != 0) continue;
    EXPECT_STREQ(host, c.Host);
    EXPECT_STREQ(path, c.Path);
    EXPECT_STREQ(file, c.File);
    EXPECT_EQ(port, c.Port);
    // Each output is optional: with null for all of them the URL is still checked and accepted.
    EXPECT_EQ(SplitURL(c.URL, nullptr, nullptr, nullptr, nullptr), 0);
  }
}

// The name handed back is always one plain file name that a caller may join
// to a folder; anything else becomes "index.htm".
TEST_F(HTTPTextTest, TheFileNameIsOnePlainNameOrIndexHtm) {
  // Only the exact names "." and ".." are replaced, so "...", ".hidden" and "..x" stay. A
  // backslash, a colon or a control character anywhere replaces the whole name instead of being
  // cut out.
  const struct {
    const char* URL;
    const char* File;
  } cases[] = {
      {"http://h/a/b.png", "b.png"},
      {"http://h/a/..\\..\\evil.txt", "index.htm"},
      {"http://h/a/..", "index.htm"},
      {"http://h/a/.", "index.htm"},
      {"http://h/a/C:\\Windows\\x.dll", "index.htm"},
      {"http://h/a/C:x.dll", "index.htm"},
      {"http://h/a/x\\y", "index.htm"},
      {"http://h/a/tab\there", "index.htm"},
      {"http://h/a/del\x7F", "index.htm"},
      {"http://h/a/...", "..."},
      {"http://h/a/.hidden", ".hidden"},
      {"http://h/a/..x", "..x"},
      {"http://h/a/\x95\x5C.png", "index.htm"},  // a trail byte that reads as '\\'
      {"http://h/a/\x82\xA0.png", "\x82\xA0.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.URL);
    char file[HTTPFileNameBytes] = "";
    // An unusable name is not an error: the split still returns 0 and hands back the replacement.
    ASSERT_EQ(SplitURL(c.URL, nullptr, nullptr, file, nullptr), 0);
    EXPECT_STREQ(file, c.File);
  }
}

TEST_F(HTTPTextTest, EncodeURLTextEscapesInPlaceAndCountsFirst) {
  // Mode 0 is for whole paths and leaves '/', ':' and '%' as they are; mode 1 escapes them too.
  // Mode 1 also goes byte by byte, so the second byte 0x41 of a two-byte character stays a plain
  // 'A', where mode 0 escapes both bytes.
  const struct {
    const char* Text;
    int Mode;
    const char* Encoded;
  } cases[] = {
      {"/a b?c=d", 0, "/a+b%3Fc%3Dd"},
      {"/a:b%c.d_e-f*", 0, "/a:b%c.d_e-f*"},
      {"/a:b%", 1, "%2Fa%3Ab%25"},
      {"\x83\x41", 0, "%83%41"},  // a two-byte character: both bytes
      {"\x83\x41", 1, "%83A"},
      {"x\x83", 0, "x%83"},  // a lead byte at the end stands alone
      {"\n\xff", 0, "%0A%FF"},
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Encoded);
    char text[64];
    std::strcpy(text, c.Text);
    // With 1 as the last argument the text is only measured. A caller can check the room first,
    // since an escape turns one byte into three in the same buffer.
    EXPECT_EQ(EncodeURLText(text, c.Mode, 1), static_cast<int>(std::strlen(c.Encoded)));
    EXPECT_STREQ(text, c.Text);
    EXPECT_EQ(EncodeURLText(text, c.Mode, 0), static_cast<int>(std::strlen(c.Encoded)));
    EXPECT_STREQ(text, c.Encoded);
  }
}

TEST_F(HTTPTextTest, TheRequestTargetIsTheEncodedPathOnTheURLsHostAndPort) {
  char host[HTTPHostBytes], path[HTTPRequestPathBytes], file[HTTPFileNameBytes];
  int port = 0;
  for (int proxyMode = 0; proxyMode <= 1; proxyMode++) {  // no proxy host is ever set
    EXPECT_EQ(MakeHTTPRequestTarget("http://h/a b.png", proxyMode, host, path, file, &port), 0);
    EXPECT_STREQ(host, "h");
    EXPECT_STREQ(path, "/a+b.png");
    // Only the path is encoded; the file name keeps its blank.
    EXPECT_STREQ(file, "a b.png");
    // SplitURL reports a missing port as -1, and here it has become the HTTP default.
    EXPECT_EQ(port, 80);
  }
  // A slash, 84 escapes and a letter make 254 bytes and fit; a slash and 85
  // escapes make 256, which do not.
  const std::string fits = "http://h/" + std::string(84, '?') + "a";
  // The unencoded path is only 86 bytes, so the limit must be applied after encoding.
  const std::string over = "http://h/" + std::string(85, '?');
  EXPECT_EQ(MakeHTTPRequestTarget(fits.c_str(), 0, host, path, file, &port), 0);
  EXPECT_EQ(std::strlen(path), 254u);
  EXPECT_EQ(MakeHTTPRequestTarget(over.c_str(), 0, host, path, file, &port), -1);
  EXPECT_EQ(MakeHTTPRequestTarget("no scheme", 0, host, path, file, &port), -1);
}

TEST_F(HTTPTextTest, ByteCountsTakeTheirUnit) {
  const struct {
    // A unit takes over at 0.8 of itself: 0.8 * 1048576 is 838860.8, so 838860 bytes are still
    // "819.2" k and 838861 are "0.8" M. Negative counts show as zero.
    int64_t Bytes;
    char Unit;
    const char* Text;
  } cases[] = {
      {0, 'k', "0.0"},           {-1, 'k', "0.0"},        {1536, 'k', "1.5"},
      {838860, 'k', "819.2"},    {838861, 'M', "0.8"},    {1048576, 'M', "1.0"},
      {858993459, 'M', "819.2"}, {858993460, 'G', "0.8"}, {int64_t{5} << 30, 'G', "5.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Bytes);
    char text[32];
    EXPECT_EQ(FormatByteCountUnit(c.Bytes, text), c.Unit);
    EXPECT_STREQ(text, c.Text);
  }
}

TEST_F(HTTPTextTest, DurationsShowTheirTwoLargestParts) {
  const struct {
    // Milliseconds are cut off, not rounded. 3725000 is 1 hour, 2 minutes and 5 seconds, and the
    // seconds are dropped as the third part. A part that is zero is left out, so 3600000 gives the
    // hour alone with its trailing blank.
    int Milliseconds;
    const char* Text;
  } cases[] = {
      {0, "0秒"},          {59999, "59秒"},          {125000, "2分 5秒"}, {3725000, "1時間 2分 "},
      {3600000, "1時間 "}, {90061000, "1日 1時間 "}, {86400000, "1日 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Milliseconds);
    char text[64];
    EXPECT_EQ(FormatDurationText(c.Milliseconds, text), 0);
    EXPECT_STREQ(text, c.Text);
  }
}

TEST_F(HTTPTextTest, StatusAndLengthNumbersComeAfterTheFirstBlank) {
  // The digits of the version stand before the blank and must not be taken for the number; a tab
  // counts as a blank too. Without a blank the result is -1.
  EXPECT_EQ(ParseNumberAfterBlank("HTTP/1.0 200 OK"), 200);
  EXPECT_EQ(ParseNumberAfterBlank("HTTP/1.1\t404"), 404);
  EXPECT_EQ(ParseNumberAfterBlank("Content-Length: 12"), 12);
  EXPECT_EQ(ParseNumberAfterBlank("HTTP/1.0"), -1);
}

}  // namespace
