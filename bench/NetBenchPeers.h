// The network benchmark's peers and its local HTTP server, on plain POSIX
// sockets and libcurl (kept out of the files that see the WinSock
// stand-in's names).
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

// A connected TCP pair on 127.0.0.1, both ends non-blocking, Nagle off:
// the plain-socket peer of the framed messages.
class PlainSocketPair {
 public:
  PlainSocketPair();
  ~PlainSocketPair();
  bool Ready() const { return a_ >= 0 && b_ >= 0; }
  // Sends `bytes` (header and body in one send where the socket takes it)
  // from one end and takes as many out at the other, in this thread; false
  // when the exchange failed.
  bool Exchange(const std::string& bytes, std::string* received);

 private:
  int a_ = -1, b_ = -1;
};

// Answers every connection on a free port of 127.0.0.1 with the same bytes,
// after reading the request's header, then closes it.
class LocalHTTPServer {
 public:
  explicit LocalHTTPServer(std::string response);
  ~LocalHTTPServer();
  int Port() const { return port_; }

 private:
  void Serve();
  std::string response_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// libcurl's download of `url` into the file at `path` (POSIX path), with
// its receive buffer at `bufferBytes`; the bytes written, or -1.
long long CurlDownloadToFile(const std::string& url, const char* path, long bufferBytes);
