/*
 * Gives the network benchmarks something to compare with over loopback: a TCP pair driven from one
 * thread, a small HTTP server that answers each connection with the same prepared bytes, and a
 * libcurl download into a file. The pair and the server both listen on a port the system picks, so
 * runs do not collide on a fixed number. The server works on its own thread from construction to
 * destruction, so a client in the calling thread can block on it.
 */
#include "bench/NetBenchPeers.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

sockaddr_in LoopbackAddress(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

int ListenOnFreePort(int* port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = LoopbackAddress(0);
  socklen_t length = sizeof a;
  // Binding to port 0 lets the system choose a free port; getsockname then overwrites the address
  // with the real one, which is read out below.
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 64) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    if (s >= 0) close(s);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return s;
}

void NoDelay(int s) {
  const int on = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

PlainSocketPair::PlainSocketPair() {
  int port = 0;
  const int listener = ListenOnFreePort(&port);
  if (listener < 0) return;
  a_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to = LoopbackAddress(port);
  // The kernel completes the handshake into the listen backlog, so this blocking connect returns
  // before accept4 runs in the same thread.
  if (a_ < 0 || connect(a_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(listener);
    return;
  }
  b_ = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  for (int s : {a_, b_}) {
    if (s < 0) continue;
    NoDelay(s);
    // Non-blocking only once connected: Exchange runs both ends in one thread, and a blocking send
    // into full buffers would never reach the recv that empties them.
    fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
  }
}

PlainSocketPair::~PlainSocketPair() {
  if (a_ >= 0) close(a_);
  if (b_ >= 0) close(b_);
}

// Alternates partial sends and receives until everything has come across, spinning on EAGAIN. The
// received string must already hold at least bytes.size() characters, as it is written in place
// and not resized.
bool PlainSocketPair::Exchange(const std::string& bytes, std::string* received) {
  size_t sent = 0, got = 0;
  while (got < bytes.size()) {
    if (sent < bytes.size()) {
      const ssize_t n = send(a_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n > 0) sent += static_cast<size_t>(n);
      if (n < 0 && errno != EAGAIN) return false;
    }
    const ssize_t n = recv(b_, received->data() + got, bytes.size() - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
    // The length asked for is above zero inside the loop, so a result of 0 means the other end
    // closed.
    if (n == 0 || (n < 0 && errno != EAGAIN)) return false;
  }
  return true;
}

LocalHTTPServer::LocalHTTPServer(std::string response) : response_(std::move(response)) {
  listener_ = ListenOnFreePort(&port_);
  if (listener_ >= 0) thread_ = std::thread(&LocalHTTPServer::Serve, this);
}

LocalHTTPServer::~LocalHTTPServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) close(listener_);
}

void LocalHTTPServer::Serve() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    // The 50 ms timeout bounds how long an idle server takes to notice stop_, which the destructor
    // sets before joining.
    if (poll(&p, 1, 50) <= 0) continue;
    const int s = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (s < 0) continue;
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = recv(s, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    size_t at = 0;
    while (at < response_.size()) {
      const ssize_t n = send(s, response_.data() + at, response_.size() - at, MSG_NOSIGNAL);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    // Ends the response for clients that read until close, then drains their side; closing with
    // unread input could reset the connection and lose the tail.
    shutdown(s, SHUT_WR);
    while (recv(s, buffer, sizeof buffer, 0) > 0) {
    }
    close(s);
  }
}

namespace {

size_t WriteToDescriptor(char* data, size_t size, size_t count, void* user) {
  const int fd = *static_cast<int*>(user);
  size_t done = 0;
  while (done < size * count) {
    const ssize_t n = write(fd, data + done, size * count - done);
    // A count other than the one handed in makes libcurl abort the transfer with a write error.
    if (n <= 0) return 0;
    done += static_cast<size_t>(n);
  }
  return done;
}

}  // namespace

long long CurlDownloadToFile(const std::string& url, const char* path, long bufferBytes) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, bufferBytes);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToDescriptor);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &fd);
  curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
  const CURLcode result = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  // The descriptor's end offset is the file's size, since the open truncated it.
  const long long size = lseek(fd, 0, SEEK_END);
  close(fd);
  return result == CURLE_OK ? size : -1;
}
