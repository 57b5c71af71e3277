/*
 * Plays scripted peers over real loopback sockets. When listening, one thread accepts connections
 * in order and starts a play thread for each; when connecting, there is just one play thread. Play
 * threads append what they receive and any thread may record a failure, both under mutex_, so a
 * test can look while they run. The listening socket is ready before the constructor returns, so a
 * client can connect at once. Finish joins the threads and the destructor calls it too.
 */
#include "support/LoopbackPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto RunLimit = std::chrono::seconds(20);
constexpr int SmallReceiveBuffer = 4096;

sockaddr_in LoopbackAddress(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

int MillisecondsLeft(Clock::time_point end) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  // Clamped at 0 because poll takes a negative time-out as waiting forever.
  return static_cast<int>(ms > 0 ? ms : 0);
}

// The request's whole length once its header is there, else 0.
size_t RequestLength(const std::string& bytes) {
  // The total is the header, its 4-byte blank-line mark and the body. For "POST / HTTP/1.1", then
  // "Content-Length: 5", the mark is found at 34, so the length is 34 + 4 + 5 = 43. Without a
  // Content-Length the body counts as 0.
  const size_t end = bytes.find("\r\n\r\n");
  if (end == std::string::npos) return 0;
  static const char name[] = "content-length:";
  size_t body = 0;
  for (size_t at = bytes.find("\r\n"); at < end; at = bytes.find("\r\n", at + 2)) {
    if (strncasecmp(bytes.c_str() + at + 2, name, sizeof name - 1) == 0) {
      body = std::strtoul(bytes.c_str() + at + 2 + sizeof name - 1, nullptr, 10);
    }
  }
  return end + 4 + body;
}

}  // namespace

// Held through unique_ptr, so the pointer a play thread keeps stays valid wherever the vector's
// storage lies.
struct LoopbackPeer::Connection {
  PeerScript Script;
  std::string Received;
  std::thread Thread;
};

LoopbackPeer::LoopbackPeer(PeerScript script, int connectTo) {
  if (connectTo == 0) {
    Listen({std::move(script)});
    return;
  }
  port_ = connectTo;
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = LoopbackAddress(connectTo);
  if (s < 0 || connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (s >= 0) close(s);
    // No connection entry is made, so Finish has nothing to wait for and returns an empty string.
    succeeded_ = false;
    return;
  }
  connections_.push_back(std::make_unique<Connection>());
  connections_[0]->Script = std::move(script);
  connections_[0]->Thread = std::thread(&LoopbackPeer::Play, this, connections_[0].get(), s);
}

LoopbackPeer::LoopbackPeer(std::vector<PeerScript> scripts) { Listen(std::move(scripts)); }

LoopbackPeer::~LoopbackPeer() { Finish(); }

void LoopbackPeer::Listen(std::vector<PeerScript> scripts) {
  bool slowReader = false;
  for (const PeerScript& script : scripts) {
    for (const PeerStep& step : script) {
      slowReader |= step.Action == PeerStep::ReadRequest && step.Count > 0;
    }
  }
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ >= 0 && slowReader) {
    // Accepted sockets take it: the sender's data backs up behind a small window.
    setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &SmallReceiveBuffer, sizeof SmallReceiveBuffer);
  }
  // Port 0 lets the system pick a free port; getsockname then writes the real one into the same
  // struct.
  sockaddr_in a = LoopbackAddress(0);
  socklen_t length = sizeof a;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    succeeded_ = false;
    return;
  }
  port_ = ntohs(a.sin_port);
  // Every entry is in place before the accept thread starts, so the vector does not change size
  // while other threads index it.
  for (PeerScript& script : scripts) {
    connections_.push_back(std::make_unique<Connection>());
    connections_.back()->Script = std::move(script);
  }
  thread_ = std::thread(&LoopbackPeer::Accept, this, connections_.size());
}

void LoopbackPeer::Accept(size_t count) {
  // One deadline covers all the accepts together; each play thread then starts a limit of its own.
  const auto end = Clock::now() + RunLimit;
  for (size_t i = 0; i < count; i++) {
    pollfd p{listener_, POLLIN, 0};
    const int s = poll(&p, 1, MillisecondsLeft(end)) > 0
                      ? accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)
                      : -1;
    // Later connections get no thread, which is why Finish tests joinable for each.
    if (s < 0) {
      Fail();
      return;
    }
    Connection* connection = connections_[i].get();
    connection->Thread = std::thread(&LoopbackPeer::Play, this, connection, s);
  }
}

std::string LoopbackPeer::Finish() {
  // The accept thread must be joined first, since it assigns the play threads joined next. The
  // joinable tests and the reset of listener_ let Finish run again from the destructor.
  if (thread_.joinable()) thread_.join();
  for (auto& connection : connections_) {
    if (connection->Thread.joinable()) connection->Thread.join();
  }
  if (listener_ >= 0) close(listener_);
  listener_ = -1;
  return Received(0);
}

std::string LoopbackPeer::Received(size_t connection) {
  std::lock_guard<std::mutex> hold(mutex_);
  return connection < connections_.size() ? connections_[connection]->Received : std::string();
}

bool LoopbackPeer::Succeeded() {
  std::lock_guard<std::mutex> hold(mutex_);
  return succeeded_;
}

void LoopbackPeer::Fail() {
  std::lock_guard<std::mutex> hold(mutex_);
  succeeded_ = false;
}

// False at the end of the stream, an error or the time-out.
bool LoopbackPeer::ReadSome(Connection* connection, int s, int timeoutMs, size_t most) {
  // The lock is taken only after the wait and the receive, so a silent connection does not hold up
  // Received() or the other threads.
  pollfd p{s, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  char buffer[65536];
  const ssize_t n = recv(s, buffer, most < sizeof buffer ? most : sizeof buffer, 0);
  if (n <= 0) return false;
  std::lock_guard<std::mutex> hold(mutex_);
  connection->Received.append(buffer, static_cast<size_t>(n));
  return true;
}

// Owns the socket and closes it on every way out. A failed step is recorded, but the script goes
// on with the next one.
void LoopbackPeer::Play(Connection* connection, int s) {
  const auto end = Clock::now() + RunLimit;
  for (const PeerStep& step : connection->Script) {
    switch (step.Action) {
      case PeerStep::Send:
        // MSG_NOSIGNAL turns a send to a closed peer into an error instead of a SIGPIPE that would
        // end the process. A partial send counts as a failure too.
        if (send(s, step.Bytes.data(), step.Bytes.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(step.Bytes.size())) {
          Fail();
        }
        break;
      case PeerStep::Pause:
        std::this_thread::sleep_for(std::chrono::milliseconds(step.Count));
        break;
      case PeerStep::ReadAtLeast: {
        // The lock ends with each check, because ReadSome takes the same non-recursive mutex.
        auto enough = [&] {
          std::lock_guard<std::mutex> hold(mutex_);
          return connection->Received.size() >= static_cast<size_t>(step.Count);
        };
        while (!enough() && ReadSome(connection, s, MillisecondsLeft(end), SIZE_MAX)) {
        }
        if (!enough()) Fail();
        break;
      }
      case PeerStep::ReadRequest: {
        const size_t most = step.Count > 0 ? static_cast<size_t>(step.Count) : SIZE_MAX;
        auto complete = [&] {
          std::lock_guard<std::mutex> hold(mutex_);
          // Received is never trimmed and the length is measured from its start, so a second
          // ReadRequest on one connection is met by the first request.
          const size_t length = RequestLength(connection->Received);
          return length != 0 && connection->Received.size() >= length;
        };
        while (!complete() && ReadSome(connection, s, MillisecondsLeft(end), most)) {
        }
        if (!complete()) Fail();
        break;
      }
      case PeerStep::Close:
        // Only the sending side is shut, so the other end sees the end of the stream while its
        // remaining data is still read. Closing with unread data could reset the connection
        // instead.
        shutdown(s, SHUT_WR);
        while (ReadSome(connection, s, MillisecondsLeft(end), SIZE_MAX)) {
        }
        close(s);
        return;
      case PeerStep::Reset: {
        // Lingering with a zero time makes close drop the connection with a reset rather than end
        // it in order.
        const linger hard{1, 0};
        setsockopt(s, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        close(s);
        return;
      }
    }
  }
  // A script without Close or Reset keeps the socket open until the other side closes or the time
  // runs out.
  while (ReadSome(connection, s, MillisecondsLeft(end), SIZE_MAX)) {
  }
  close(s);
}
