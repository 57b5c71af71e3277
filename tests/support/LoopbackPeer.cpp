#include "support/LoopbackPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto RunLimit = std::chrono::seconds(20);

sockaddr_in LoopbackAddress(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

}  // namespace

LoopbackPeer::LoopbackPeer(std::vector<PeerStep> script, int connectTo) {
  if (connectTo == 0) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = LoopbackAddress(0);
    socklen_t length = sizeof a;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
      succeeded_ = false;
      return;
    }
    port_ = ntohs(a.sin_port);
  } else {
    port_ = connectTo;
  }
  thread_ = std::thread(&LoopbackPeer::Run, this, std::move(script), connectTo);
}

LoopbackPeer::~LoopbackPeer() {
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) close(listener_);
}

std::string LoopbackPeer::Finish() {
  if (thread_.joinable()) thread_.join();
  return ReceivedSoFar();
}

std::string LoopbackPeer::ReceivedSoFar() {
  std::lock_guard<std::mutex> hold(mutex_);
  return received_;
}

// False at the end of the stream, an error or the time-out.
bool LoopbackPeer::ReadSome(int connection, int timeoutMs) {
  pollfd p{connection, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  char buffer[65536];
  const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
  if (n <= 0) return false;
  std::lock_guard<std::mutex> hold(mutex_);
  received_.append(buffer, static_cast<size_t>(n));
  return true;
}

void LoopbackPeer::Run(std::vector<PeerStep> script, int connectTo) {
  const auto end = Clock::now() + RunLimit;
  auto left = [&] {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return static_cast<int>(ms > 0 ? ms : 0);
  };
  int connection = -1;
  if (connectTo == 0) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, left()) > 0) connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  } else {
    connection = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = LoopbackAddress(connectTo);
    if (connection >= 0 && connect(connection, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(connection);
      connection = -1;
    }
  }
  if (connection < 0) {
    succeeded_ = false;
    return;
  }
  bool closing = false;
  for (const PeerStep& step : script) {
    switch (step.Action) {
      case PeerStep::Send:
        if (send(connection, step.Bytes.data(), step.Bytes.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(step.Bytes.size())) {
          succeeded_ = false;
        }
        break;
      case PeerStep::Pause:
        std::this_thread::sleep_for(std::chrono::milliseconds(step.Count));
        break;
      case PeerStep::ReadAtLeast:
        while (ReceivedSoFar().size() < static_cast<size_t>(step.Count)) {
          if (!ReadSome(connection, left())) {
            succeeded_ = false;
            break;
          }
        }
        break;
      case PeerStep::Close:
        shutdown(connection, SHUT_WR);
        closing = true;
        break;
      case PeerStep::Reset: {
        const linger hard{1, 0};
        setsockopt(connection, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        close(connection);
        return;
      }
    }
    if (closing) break;
  }
  while (ReadSome(connection, left())) {
  }
  close(connection);
}
