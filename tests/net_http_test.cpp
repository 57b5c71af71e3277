// HTTP/1.0 downloads against a local server: the request bytes of GET, POST
// and HEAD, a table of responses and what each download ends with, a large
// POST body taken slowly, an output file that cannot be written, two
// downloads from one host at once, and a status line arriving a byte per
// pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/SystemState.h"
#include "core/TrackedMemory.h"
#include "host/HostKernel.h"
#include "host/HostSocketScript.h"
#include "net/NetWorkState.h"
#include "support/HTTPStarter.h"
#include "support/LogFolder.h"
#include "support/LoopbackPeer.h"
#include "support/NetStarter.h"
#include "support/ScratchFolder.h"

namespace {

// The path is appended as given, without escaping, so a space in it reaches the downloader's own
// URL handling.
std::string Url(const LoopbackPeer& server, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(server.Port()) + path;
}

// `count` header lines of `size` bytes each, line ends included.
std::string HeaderLines(int count, size_t size) {
  // The filler is what remains after the name and the two line-end bytes: for size 40, "X-0: "
  // takes 5 and 33 v's follow. The size must be at least the name plus 2, or the unsigned
  // subtraction wraps round to a huge length.
  std::string lines;
  for (int i = 0; i < count; i++) {
    const std::string name = "X-" + std::to_string(i) + ": ";
    lines += name + std::string(size - name.size() - 2, 'v') + "\r\n";
  }
  return lines;
}

class HTTPDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override { InitHTTPDownload(); }
  // Downloads are aborted while the network layer they use is still up, and scripted sockets are
  // switched off only after it has ended.
  void TearDown() override {
    AbortAllHTTPDownloads();
    EndNetWork();
    HostSetScriptedSockets(0);
  }
  // The pointer is dereferenced unchecked, so the slot must name a record. Results are read before
  // AbortHTTPDownload gives the slot up.
  const HTTPDownloadRecord& Record(int slot) { return *GetHTTPDownloadRecord(slot); }

  ScratchFolder folder_;  // output files land here
  LogFolder log_;
};

TEST_F(HTTPDownloadTest, TheRequestsAreSentByteForByte) {
  // The answer promises 1,234 bytes and closes without sending them. Only HEAD, which expects no
  // body, can finish with it, so for GET and POST just the request bytes are checked.
  const PeerScript answer = {
      PeerReadRequest(), PeerSend("HTTP/1.0 200 OK\r\nContent-Length: 1234\r\n\r\n"), PeerClose()};
  LoopbackPeer server(std::vector<PeerScript>{answer, answer, answer});
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n";
  void* body = nullptr;
  const int get =
      StartHTTPDownload(HTTPMethodGet, Url(server, "/a/b c.png").c_str(), {nullptr, &body});
  ASSERT_GE(get, 0);
  ASSERT_GE(RunHTTPDownload(get), 0);
  const int post = StartHTTPDownload(HTTPMethodPost, Url(server, "/form").c_str(),
                                     {CreateOutputFile("post.out"), nullptr}, "x=1&y=2");
  ASSERT_GE(post, 0);
  ASSERT_GE(RunHTTPDownload(post), 0);
  const int head =
      StartHTTPDownload(HTTPMethodHead, Url(server, "/size").c_str(), {nullptr, nullptr});
  ASSERT_GE(head, 0);
  ASSERT_GE(RunHTTPDownload(head), 0);
  EXPECT_EQ(Record(head).Result, HTTPFinished);
  EXPECT_EQ(Record(head).ContentLength, 1234);
  server.Finish();
  // The space in the path goes out as a plus sign, which keeps the request line at three fields.
  EXPECT_EQ(server.Received(0), "GET /a/b+c.png HTTP/1.0\r\n" + host + "Connection: close\r\n\r\n");
  EXPECT_EQ(server.Received(1),
            "POST /form HTTP/1.0\r\n" + host + "Content-Length: 7\r\n\r\nx=1&y=2");
  EXPECT_EQ(server.Received(2), "HEAD /size HTTP/1.0\r\n\r\n");
  EXPECT_TRUE(server.Succeeded());
  FreeTrackedMemory(body);
}

TEST_F(HTTPDownloadTest, TheHostLineNamesTheHostAndPortAsGiven) {
  HostSetScriptedSockets(1);
  const IPv4Address address = Loopback();
  // Framing is off only while the connection is opened. The comparison below expects the bare
  // request, with nothing added around it.
  SetNetWorkFraming(0);
  const int handle = OpenNewNetWorkConnection(&address, 80);
  SetNetWorkFraming(1);
  ASSERT_GE(handle, 0);
  const int slot =
      StartHTTPDownloadOn(handle, HTTPMethodGet, "example.com", "/", 80, {nullptr, nullptr});
  ProcessAllHTTPDownloads();
  EXPECT_EQ(HostScriptSentBytes(GetNetWorkRecord(handle)->Socket),
            "GET / HTTP/1.0\r\nHost: example.com:80\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(Record(slot).Step, 1);
}

// Result 0 is a finished download, with Detail -1, and 2 a failed one. For failures, Detail 0
// marks a refused status or header, 1 a 404, 2 a length over the memory limit, and 3 a connection
// that ended before the download was complete. Detail 3 also covers a memory download without a
// Content-Length, which a file download accepts by reading until the close.
struct ResponseCase {
  const char* Name;
  PeerScript Response;  // after the request is read
  int DestKind;
  int Result;
  int Detail;
  std::string Body;  // on success
};

// Several rows sit on either side of a limit. A header line may have 65,536 bytes with its line
// end: "X: ", 65,532 letters and the newline fit exactly, one letter more fails. Lines of 30,000
// bytes pass the 1 MiB header limit at 34 (1,020,000) and break it at 40 (1,200,000). The refused
// memory length, 67,108,865, is 64 MiB plus one.
TEST_F(HTTPDownloadTest, EveryResponseEndsWithItsResultAndDetail) {
  const std::string ok = "HTTP/1.0 200 OK\r\n";
  // The name takes 8 bytes and the value 292, so the line has 300 before its line end. The long
  // status line gets there with 13 + 287.
  const std::string longHeader = "X-Long: " + std::string(292, 'a') + "\r\n";
  // One response a row.
  // clang-format off
  const ResponseCase cases[] = {
      {"length, file", {PeerSend(ok + "Content-Length: 5\r\n\r\nhello")}, HTTPDestFile, 0, -1, "hello"},
      {"length, memory", {PeerSend(ok + "Content-Length: 5\r\n\r\nhello")}, HTTPDestMemory, 0, -1, "hello"},
      {"no length, file", {PeerSend(ok + "\r\nabc"), PeerPause(20), PeerSend("def")}, HTTPDestFile, 0, -1, "abcdef"},
      {"no length, memory", {PeerSend(ok + "\r\nabc")}, HTTPDestMemory, 2, 3, ""},
      {"404", {PeerSend("HTTP/1.0 404 Not Found\r\n\r\n")}, HTTPDestFile, 2, 1, ""},
      {"500", {PeerSend("HTTP/1.0 500 Oops\r\n\r\n")}, HTTPDestMemory, 2, 0, ""},
      {"half a header line", {PeerSend(ok + "Content-Le")}, HTTPDestMemory, 2, 3, ""},
      {"half a status line", {PeerSend("HTTP/1.0 2")}, HTTPDestFile, 2, 3, ""},
      {"nothing at all", {}, HTTPDestFile, 2, 3, ""},
      {"cut in the body", {PeerSend(ok + "Content-Length: 10\r\n\r\nabc")}, HTTPDestMemory, 2, 3, ""},
      {"reset in the body", {PeerSend(ok + "Content-Length: 10\r\n\r\nabc"), PeerPause(20), PeerReset()}, HTTPDestFile, 2, 3, ""},
      {"over the memory limit", {PeerSend(ok + "Content-Length: 67108865\r\n\r\n")}, HTTPDestMemory, 2, 2, ""},
      {"huge", {PeerSend(ok + "Content-Length: 99999999999999999999\r\n\r\n")}, HTTPDestFile, 2, 0, ""},
      {"negative", {PeerSend(ok + "Content-Length: -5\r\n\r\n")}, HTTPDestMemory, 2, 0, ""},
      {"not a number", {PeerSend(ok + "Content-Length: 12abc\r\n\r\n")}, HTTPDestFile, 2, 0, ""},
      {"empty", {PeerSend(ok + "Content-Length:\r\n\r\n")}, HTTPDestFile, 2, 0, ""},
      {"said twice alike", {PeerSend(ok + "Content-Length: 3\r\nContent-Length: 3\r\n\r\nabc")}, HTTPDestMemory, 0, -1, "abc"},
      {"said twice apart", {PeerSend(ok + "Content-Length: 3\r\nContent-Length: 4\r\n\r\nabcd")}, HTTPDestMemory, 2, 0, ""},
      {"zero length", {PeerSend(ok + "Content-Length: 0\r\n\r\n")}, HTTPDestMemory, 0, -1, ""},
      {"lower-case name, blanks", {PeerSend(ok + "content-length: \t3 \r\n\r\nabc")}, HTTPDestMemory, 0, -1, "abc"},
      {"a 300-byte header line", {PeerSend(ok + longHeader + "Content-Length: 2\r\n\r\nhi")}, HTTPDestMemory, 0, -1, "hi"},
      {"a 300-byte status line", {PeerSend("HTTP/1.0 200 " + std::string(287, 'k') + "\r\n\r\nok")}, HTTPDestFile, 0, -1, "ok"},
      {"a 64 KiB header line", {PeerSend(ok + "X: " + std::string(65532, 'l') + "\n\nok")}, HTTPDestFile, 0, -1, "ok"},
      {"a header line past 64 KiB", {PeerSend(ok + "X: " + std::string(65533, 'l') + "\n\nok")}, HTTPDestFile, 2, 0, ""},
      {"a status line past 64 KiB", {PeerSend("HTTP/1.0 200 " + std::string(70000, 'k') + "\r\n\r\n")}, HTTPDestMemory, 2, 0, ""},
      {"a header past 1 MiB", {PeerSend(ok + HeaderLines(40, 30000) + "\r\nok")}, HTTPDestFile, 2, 0, ""},
      {"a header just under 1 MiB", {PeerSend(ok + HeaderLines(34, 30000) + "\r\nok")}, HTTPDestFile, 0, -1, "ok"},
      {"bare line ends", {PeerSend("HTTP/1.0 200 OK\nContent-Length: 2\n\nhi")}, HTTPDestMemory, 0, -1, "hi"},
      {"a lead byte before the line end", {PeerSend("HTTP/1.0 200 OK\nX: \x83\nContent-Length: 2\n\nhi")}, HTTPDestMemory, 0, -1, "hi"},
      {"a line without a colon", {PeerSend(ok + "junk\r\nContent-Length: 2\r\n\r\nhi")}, HTTPDestMemory, 0, -1, "hi"},
  };
  // clang-format on
  for (const ResponseCase& c : cases) {
    SCOPED_TRACE(c.Name);
    PeerScript script = {PeerReadRequest()};
    script.insert(script.end(), c.Response.begin(), c.Response.end());
    // A row that ends in a reset must not be given an orderly close as well. The script already
    // holds the request step, so back() has an element even for the row that sends nothing.
    const bool reset = !script.empty() && script.back().Action == PeerStep::Reset;
    if (!reset) script.push_back(PeerClose());
    LoopbackPeer server(script);
    // A non-null start value, so the null expected after a failure must have been written by the
    // download itself.
    void* body = reinterpret_cast<void*>(1);
    // Taken before the download starts and compared after the abort, once the body has been freed,
    // so a block left behind by any outcome shows up in its own row.
    const int liveBlocks = SystemState.TrackedMemory.LiveBlocks;
    HTTPDestination destination{nullptr, nullptr};
    if (c.DestKind == HTTPDestFile) destination.OutputFile = CreateOutputFile("body.out");
    if (c.DestKind == HTTPDestMemory) destination.Body = &body;
    HostClearDebugOutput();
    const int slot = StartHTTPDownload(HTTPMethodGet, Url(server, "/r").c_str(), destination);
    ASSERT_GE(slot, 0);
    ASSERT_GE(RunHTTPDownload(slot), 0);
    EXPECT_EQ(Record(slot).Result, c.Result);
    EXPECT_EQ(Record(slot).ErrorDetail, c.Detail);
    // The record lets go of its connection and its file on success and failure alike.
    EXPECT_EQ(Record(slot).NetHandle, -1);
    EXPECT_EQ(Record(slot).OutputFile, nullptr);
    if (c.DestKind == HTTPDestFile && c.Result == 0) {
      EXPECT_EQ(folder_.ReadFile("body.out"), c.Body);
    }
    if (c.DestKind == HTTPDestMemory) {
      if (c.Result == 0) {
        // This covers the zero-length row too: a finished memory download hands back a block even
        // when it holds no bytes.
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(std::string(static_cast<char*>(body), c.Body.size()), c.Body);
      } else {
        EXPECT_EQ(body, nullptr);
      }
      FreeTrackedMemory(body);
    }
    EXPECT_EQ(AbortHTTPDownload(slot), 0);
    EXPECT_EQ(SystemState.TrackedMemory.LiveBlocks, liveBlocks);  // nothing left behind
    const bool logged =
        std::string(HostDebugOutput()).find("接続に失敗しました (戻り値:404)\r\n") !=
        std::string::npos;
    // Checked both ways: the 404 row must log the line and the other rows must not.
    EXPECT_EQ(logged, c.Detail == HTTPErrorNotFound);
    server.Finish();
  }
}

TEST_F(HTTPDownloadTest, ALargePostBodyGoesOutOverManyPasses) {
  std::string data(1 << 20, '\0');
  // The pattern repeats every 26 bytes, which does not divide a power of two, so a block of such a
  // size sent twice or skipped would break the comparison.
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>('a' + i % 26);
  LoopbackPeer server(PeerScript{PeerReadRequest(61),
                                 PeerSend("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"),
                                 PeerClose()});
  void* body = nullptr;
  const int slot =
      StartHTTPDownload(HTTPMethodPost, Url(server, "/up").c_str(), {nullptr, &body}, data);
  ASSERT_GE(slot, 0);
  EXPECT_GT(RunHTTPDownload(slot), 1);
  EXPECT_EQ(Record(slot).Result, HTTPFinished);
  const std::string request = server.Finish();
  // Asserted first because a shorter request would make the subtraction below wrap and substr
  // throw.
  ASSERT_GE(request.size(), data.size());
  EXPECT_EQ(request.substr(request.size() - data.size()), data);
  EXPECT_NE(request.find("Content-Length: 1048576\r\n\r\n"), std::string::npos);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(std::string(static_cast<char*>(body), 2), "ok");
  FreeTrackedMemory(body);
}

TEST_F(HTTPDownloadTest, AnOutputFileThatCannotBeWrittenFailsTheDownload) {
  const HANDLE full =
      CreateFileA("C:\\dev\\full", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (full == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no full device here";
  LoopbackPeer server({PeerReadRequest(), PeerSend("HTTP/1.0 200 OK\r\n\r\nbytes"), PeerClose()});
  // Without a Content-Length, a file download normally finishes when the peer closes, so the
  // failure expected here can come only from writing to the full device.
  const int slot = StartHTTPDownload(HTTPMethodGet, Url(server, "/f").c_str(), {full, nullptr});
  ASSERT_GE(slot, 0);
  ASSERT_GE(RunHTTPDownload(slot), 0);
  EXPECT_EQ(Record(slot).Result, HTTPFailed);
  EXPECT_EQ(Record(slot).ErrorDetail, HTTPErrorWriteFailed);
}

// A failed download gives the caller's file back as it was when the
// download began: here after bytes the caller wrote first.
TEST_F(HTTPDownloadTest, AFailedDownloadLeavesNoPartOfItsBodyInTheFile) {
  const std::string ok = "HTTP/1.0 200 OK\r\n";
  const std::string part(5000, 'p');
  // The first two rows promise 100,000 bytes and end after 5,000, so part of the body may already
  // have been written when the connection goes. The finished row shows that the body does follow
  // the caller's bytes.
  const struct {
    const char* Name;
    PeerScript Response;
    int Result;
  } cases[] = {
      {"cut short", {PeerSend(ok + "Content-Length: 100000\r\n\r\n" + part), PeerClose()}, 2},
      {"reset", {PeerSend(ok + "Content-Length: 100000\r\n\r\n" + part), PeerPause(50), PeerReset()}, 2},
      {"404", {PeerSend("HTTP/1.0 404 Not Found\r\n\r\n" + part), PeerClose()}, 2},
      {"finished", {PeerSend(ok + "Content-Length: 5000\r\n\r\n" + part), PeerClose()}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    PeerScript script = {PeerReadRequest()};
    script.insert(script.end(), c.Response.begin(), c.Response.end());
    LoopbackPeer server(script);
    const HANDLE file = CreateOutputFile("kept.out");
    ASSERT_NE(file, nullptr);
    DWORD written = 0;
    // The same handle goes to the download, so its position is already 6. A failure has to restore
    // those 6 bytes; emptying the file would be wrong as well.
    ASSERT_TRUE(WriteFile(file, "before", 6, &written, nullptr));
    const int slot = StartHTTPDownload(HTTPMethodGet, Url(server, "/k").c_str(), {file, nullptr});
    ASSERT_GE(slot, 0);
    ASSERT_GE(RunHTTPDownload(slot), 0);
    EXPECT_EQ(Record(slot).Result, c.Result);
    EXPECT_EQ(folder_.ReadFile("kept.out"), c.Result == 0 ? "before" + part : "before");
    EXPECT_EQ(AbortHTTPDownload(slot), 0);
    server.Finish();
  }
}

TEST_F(HTTPDownloadTest, TwoDownloadsFromOneHostRunAtOnceOnTheirOwnConnections) {
  const std::string ok = "HTTP/1.0 200 OK\r\n\r\n";
  // Scripts are used in the order of the connections, so download a must be started first to get
  // "first". Neither response has a length, so the "!" after the pause still belongs to the body.
  LoopbackPeer server(std::vector<PeerScript>{
      {PeerReadRequest(), PeerSend(ok + "first"), PeerPause(30), PeerSend("!"), PeerClose()},
      {PeerReadRequest(), PeerSend(ok + "second"), PeerClose()}});
  const int a = StartHTTPDownload(HTTPMethodGet, Url(server, "/1").c_str(),
                                  {CreateOutputFile("1.out"), nullptr});
  const int b = StartHTTPDownload(HTTPMethodGet, Url(server, "/2").c_str(),
                                  {CreateOutputFile("2.out"), nullptr});
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_NE(Record(a).NetHandle, Record(b).NetHandle);
  ASSERT_GE(RunHTTPDownload(a), 0);
  ASSERT_GE(RunHTTPDownload(b), 0);
  EXPECT_EQ(Record(a).Result, HTTPFinished);
  EXPECT_EQ(Record(b).Result, HTTPFinished);
  EXPECT_EQ(folder_.ReadFile("1.out"), "first!");
  EXPECT_EQ(folder_.ReadFile("2.out"), "second");
  server.Finish();
}

TEST_F(HTTPDownloadTest, AStatusLineArrivingAByteAPassIsReadWhole) {
  HostSetScriptedSockets(1);
  const std::string response = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nhi";
  SocketScript script;
  for (char c : response) {
    // The 40 response bytes become 40 steps with three pauses after each, so a line is incomplete
    // on many passes and has to be kept until its end arrives.
    script.Incoming.push_back({SocketScriptStep::Bytes, std::string(1, c)});
    for (int i = 0; i < 3; i++) script.Incoming.push_back({SocketScriptStep::Pause, ""});
  }
  script.Incoming.push_back({SocketScriptStep::Close, ""});
  // Queued before the download starts, because the connection it opens is the one that plays the
  // script.
  HostQueueSocketScript(script);
  void* body = nullptr;
  const int slot = StartHTTPDownload(HTTPMethodGet, "http://127.0.0.1/x", {nullptr, &body});
  ASSERT_GE(slot, 0);
  // Each pass finds a byte or two more of the line and leaves them waiting.
  EXPECT_GT(RunHTTPDownload(slot), 10);
  EXPECT_EQ(Record(slot).Result, HTTPFinished);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(std::string(static_cast<char*>(body), 2), "hi");
  FreeTrackedMemory(body);
}

TEST_F(HTTPDownloadTest, EveryHeaderLineWaitingIsReadInOnePass) {
  HostSetScriptedSockets(1);
  SocketScript script;
  // The response comes whole once the request is out, then the close.
  for (int i = 0; i < 8; i++) script.Incoming.push_back({SocketScriptStep::Pause, ""});
  // 5,000 lines of 40 bytes are 200,000 bytes, well within the header limit. Reading one line a
  // pass would take over 5,000 passes, where the test allows three.
  script.Incoming.push_back({SocketScriptStep::Bytes, "HTTP/1.0 200 OK\r\n" +
                                                          HeaderLines(5000, 40) +
                                                          "Content-Length: 2\r\n\r\nhi"});
  script.Incoming.push_back({SocketScriptStep::Close, ""});
  HostQueueSocketScript(script);
  void* body = nullptr;
  const int slot = StartHTTPDownload(HTTPMethodGet, "http://127.0.0.1/x", {nullptr, &body});
  ASSERT_GE(slot, 0);
  EXPECT_LE(RunHTTPDownload(slot), 3);  // the request, the lines, the body
  EXPECT_EQ(Record(slot).Result, HTTPFinished);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(std::string(static_cast<char*>(body), 2), "hi");
  FreeTrackedMemory(body);
}

TEST_F(HTTPDownloadTest, AHeaderPastALimitFailsWithTheLimitInTheLog) {
  const std::string ok = "HTTP/1.0 200 OK\r\n";
  // Each case reaches one limit only. The first is a single line without an end, so it passes
  // 65,536 bytes long before the header total matters. The second keeps its lines at 20,000 bytes
  // and passes 1,048,576 in total during the 53rd.
  const struct {
    std::string Response;
    const char* Line;
  } cases[] = {
      {ok + "X: " + std::string(1 << 20, 'l'), "HTTPヘッダの一行が上限の 65536 byte を超えました\r\n"},
      {ok + HeaderLines(100, 20000), "HTTPヘッダが上限の 1048576 byte を超えました\r\n"},
  };
  for (const auto& c : cases) {
    // The pause keeps the connection open after the data. A download that waited for the close
    // would end with another detail than the one checked.
    LoopbackPeer server({PeerReadRequest(), PeerSend(c.Response), PeerPause(500), PeerClose()});
    HostClearDebugOutput();
    const int slot = StartHTTPDownload(HTTPMethodGet, Url(server, "/h").c_str(),
                                       {CreateOutputFile("h.out"), nullptr});
    ASSERT_GE(slot, 0);
    ASSERT_GE(RunHTTPDownload(slot), 0);
    // Failed on the pass that crossed the limit, not at the peer's close.
    EXPECT_EQ(Record(slot).Result, HTTPFailed);
    EXPECT_EQ(Record(slot).ErrorDetail, HTTPErrorBadStatus);
    EXPECT_NE(std::string(HostDebugOutput()).find(c.Line), std::string::npos) << c.Line;
    EXPECT_EQ(AbortHTTPDownload(slot), 0);
    server.Finish();
  }
}

TEST_F(HTTPDownloadTest, ConnectingLogsWhatWentWrong) {
  EXPECT_EQ(StartHTTPDownload(HTTPMethodGet, "no url", {nullptr, nullptr}), -1);
  EXPECT_EQ(StartHTTPDownload(HTTPMethodGet, "http:///nohost", {nullptr, nullptr}), -1);
  // Listening and closing again yields a local port with no listener behind it, so the connection
  // is refused.
  const int listening = StartNetWorkListening();
  ASSERT_GE(listening, 0);
  const std::string refused = "http://127.0.0.1:" + std::to_string(ListeningPort()) + "/";
  CloseNetWorkConnection(listening);
  EXPECT_EQ(StartHTTPDownload(HTTPMethodGet, refused.c_str(), {nullptr, nullptr}), -1);
  const std::string log = HostDebugOutput();
  EXPECT_NE(log.find("ＵＲＬ no url の解析に失敗しました\r\n"), std::string::npos);
  // The host is empty, which is why two spaces stand together in the expected line.
  EXPECT_NE(log.find("ダウンロード先ホスト  が見つかりませんでした\r\n"), std::string::npos);
  EXPECT_NE(log.find("ダウンロード先ホスト 127.0.0.1 への接続に失敗しました\r\n"),
            std::string::npos);
  EXPECT_EQ(GetNetWorkFraming(), 1);  // the settings were put back
  EXPECT_EQ(GetNetWorkAutoClose(), 1);
}

}  // namespace
