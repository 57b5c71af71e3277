// The network's costs over loopback, each beside its peer in the same run:
// a length-prefixed message sent and taken out (ours) against the same
// bytes over a plain TCP socket pair; an HTTP download of 64 MiB into a file
// (ours) against libcurl writing a file from the same local server, and
// into memory; and the header cases (a 10 MiB header line, which fails at
// the line limit, and 10,000 header lines). The peers' output is checked
// once against ours.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

#include "bench/NetBenchPeers.h"
#include "core/TrackedMemory.h"
#include "net/HTTPDownload.h"
#include "support/HTTPStarter.h"
#include "support/NetStarter.h"

namespace {

std::string Framed(const std::string& body) {
  const uint32_t n = static_cast<uint32_t>(body.size());
  std::string out = {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                     static_cast<char>(n >> 24)};
  return out + body;
}

void FramedLoopback(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const int listening = StartNetWorkListening();
  const IPv4Address address = Loopback();
  const int client = listening >= 0 ? OpenNetWorkConnection(&address, ListeningPort()) : -1;
  const int server = TakeAcceptedNetWork();
  if (client < 0 || server < 0) {
    state.SkipWithError("no loopback connection");
    EndNetWork();
    return;
  }
  const std::string message(static_cast<size_t>(size), 'm');
  std::string received(static_cast<size_t>(size), '\0');
  for (auto _ : state) {
    NetWorkSend(client, message.data(), size);
    // Each look pumps the events; no sleeping between looks.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (GetNetWorkDataLength(server) < size && std::chrono::steady_clock::now() < end) {
    }
    if (NetWorkRecv(server, received.data(), size) != 0 || received != message) {
      state.SkipWithError("the message did not arrive");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
  EndNetWork();
}

// The peer: the same framed bytes through a plain socket pair, both ends
// in this thread as ours are.
void PlainSocketPairPeer(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  PlainSocketPair pair;
  if (!pair.Ready()) {
    state.SkipWithError("no socket pair");
    return;
  }
  const std::string wire = Framed(std::string(size, 'm'));
  std::string received(wire.size(), '\0');
  for (auto _ : state) {
    if (!pair.Exchange(wire, &received)) {
      state.SkipWithError("the exchange failed");
      break;
    }
  }
  if (received != wire) state.SkipWithError("the peer's bytes differ");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

constexpr size_t DownloadBytes = 64u << 20;
const char OursFile[] = "net_bench_ours.out";
const char CurlFile[] = "net_bench_curl.out";

const std::string& DownloadBody() {
  static const std::string body = [] {
    std::string b(DownloadBytes, '\0');
    for (size_t i = 0; i < b.size(); i++) b[i] = static_cast<char>((i * 131) >> 3);
    return b;
  }();
  return body;
}

std::string DownloadResponse() {
  return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(DownloadBytes) + "\r\n\r\n" +
         DownloadBody();
}

std::string Url(const LocalHTTPServer& server) {
  return "http://127.0.0.1:" + std::to_string(server.Port()) + "/big.bin";
}

std::string ReadWhole(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One download of ours, stepped as the pump would without sleeping; the
// passes that moved body bytes (all of them in *allPasses), or -1 when it
// did not end as wanted.
int OursDownload(const std::string& url, HTTPDestination destination, int wantResult = 0,
                 int* allPasses = nullptr) {
  const int slot = StartHTTPDownload(HTTPMethodGet, url.c_str(), destination);
  if (slot < 0) return -1;
  int passes = 0, moving = 0;
  while (GetHTTPDownloadRecord(slot)->Result == HTTPRunning) {
    const int64_t before = GetHTTPDownloadRecord(slot)->Received;
    ProcessAllHTTPDownloads();
    passes++;
    if (GetHTTPDownloadRecord(slot)->Received != before) moving++;
  }
  if (allPasses != nullptr) *allPasses = passes;
  const bool wanted = GetHTTPDownloadRecord(slot)->Result == wantResult;
  AbortHTTPDownload(slot);
  return wanted ? moving : -1;
}

void HTTPToFile(benchmark::State& state) {
  LocalHTTPServer server(DownloadResponse());
  InitHTTPDownload();
  int64_t passes = 0;
  for (auto _ : state) {
    const int n = OursDownload(Url(server), {CreateOutputFile(OursFile), nullptr});
    if (n < 0) {
      state.SkipWithError("the download failed");
      break;
    }
    passes += n;
  }
  if (ReadWhole(OursFile) != DownloadBody()) state.SkipWithError("the file differs");
  state.counters["KiB/pass"] = static_cast<double>(DownloadBytes) * state.iterations() / 1024 /
                               static_cast<double>(passes > 0 ? passes : 1);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * DownloadBytes);
  EndHTTPDownload();
  EndNetWork();
}

void HTTPToMemory(benchmark::State& state) {
  LocalHTTPServer server(DownloadResponse());
  InitHTTPDownload();
  int64_t passes = 0;
  for (auto _ : state) {
    void* body = nullptr;
    const int n = OursDownload(Url(server), {nullptr, &body});
    const bool same =
        n >= 0 && body != nullptr &&
        DownloadBody().compare(0, DownloadBytes, static_cast<char*>(body), DownloadBytes) == 0;
    FreeTrackedMemory(body);
    if (!same) {
      state.SkipWithError("the download failed");
      break;
    }
    passes += n;
  }
  state.counters["KiB/pass"] = static_cast<double>(DownloadBytes) * state.iterations() / 1024 /
                               static_cast<double>(passes > 0 ? passes : 1);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * DownloadBytes);
  EndHTTPDownload();
  EndNetWork();
}

// The peer: libcurl into a file, at its best buffer (the argument).
void CurlToFile(benchmark::State& state) {
  LocalHTTPServer server(DownloadResponse());
  for (auto _ : state) {
    if (CurlDownloadToFile(Url(server), CurlFile, static_cast<long>(state.range(0))) !=
        static_cast<long long>(DownloadBytes)) {
      state.SkipWithError("libcurl's download failed");
      break;
    }
  }
  if (ReadWhole(CurlFile) != DownloadBody()) state.SkipWithError("libcurl's file differs");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * DownloadBytes);
}

// The header cases: a 10 MiB header line (the download fails once the line
// passes its limit) and 10,000 header lines before a 2-byte body.
void HTTPHeaderCase(benchmark::State& state) {
  const bool longLine = state.range(0) == 0;
  std::string response = "HTTP/1.0 200 OK\r\n";
  if (longLine) {
    response += "X-Long: " + std::string(10u << 20, 'l') + "\r\n\r\n";
  } else {
    for (int i = 0; i < 10000; i++) response += "X-Line-" + std::to_string(i) + ": value\r\n";
    response += "Content-Length: 2\r\n\r\nhi";
  }
  LocalHTTPServer server(response);
  InitHTTPDownload();
  int64_t passes = 0;
  for (auto _ : state) {
    void* body = nullptr;
    int all = 0;
    const int n = OursDownload(Url(server), {nullptr, &body}, longLine ? HTTPFailed : 0, &all);
    FreeTrackedMemory(body);
    if (n < 0) {
      state.SkipWithError("the download did not end as it should");
      break;
    }
    passes += all;
  }
  state.counters["passes"] = static_cast<double>(passes) / static_cast<double>(state.iterations());
  EndHTTPDownload();
  EndNetWork();
}

BENCHMARK(FramedLoopback)->Name("net/framed_loopback")->Arg(1024)->Arg(65536)->UseRealTime();
BENCHMARK(PlainSocketPairPeer)->Name("net/plain_socket_pair")->Arg(1024)->Arg(65536)->UseRealTime();
BENCHMARK(HTTPToFile)->Name("net/http_64MiB_file")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HTTPToMemory)
    ->Name("net/http_64MiB_memory")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(CurlToFile)
    ->Name("net/libcurl_64MiB_file")
    ->Arg(16 << 10)
    ->Arg(256 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(HTTPHeaderCase)
    ->Name("net/http_header")
    ->ArgName("lines")  // 0: one 10 MiB line; 1: 10,000 lines
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
