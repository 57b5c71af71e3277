// The POSIX side of the WinSock stand-in: TCP sockets, names and the errno
// to WinSock code table.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/HostSocketEndpoint.h"

namespace hostsock {

namespace {

// WinSock's codes are 10000 plus the BSD numbers.
constexpr struct {
  int Errno;
  int WinSock;
} ErrorCodes[] = {
    {EINTR, 10004},           {EBADF, 10038},        {EACCES, 10013},       {EFAULT, 10014},
    {EINVAL, 10022},          {EMFILE, 10024},       {ENFILE, 10024},       {EAGAIN, 10035},
    {EINPROGRESS, 10035},     {EALREADY, 10037},     {ENOTSOCK, 10038},     {EMSGSIZE, 10040},
    {EPROTONOSUPPORT, 10043}, {EOPNOTSUPP, 10045},   {EAFNOSUPPORT, 10047}, {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049},   {ENETDOWN, 10050},     {ENETUNREACH, 10051},  {ENETRESET, 10052},
    {ECONNABORTED, 10053},    {ECONNRESET, 10054},   {EPIPE, 10054},        {ENOBUFS, 10055},
    {ENOMEM, 10055},          {EISCONN, 10056},      {ENOTCONN, 10057},     {ESHUTDOWN, 10058},
    {ETIMEDOUT, 10060},       {ECONNREFUSED, 10061}, {EHOSTUNREACH, 10065},
};

// EAGAIN and EINPROGRESS are "would block"; anything unknown is WSAEINVAL.
int WinSockError(int error) {
  if (error == 0) return 0;
  for (const auto& code : ErrorCodes) {
    if (code.Errno == error) return code.WinSock;
  }
  return 10022;
}

// Call this straight after the failed call, before anything else can overwrite errno.
int LastError() { return WinSockError(errno); }

// Address and port come in network order already, so nothing is swapped here.
sockaddr_in Address(uint32_t address, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = address;
  a.sin_port = port;
  return a;
}

// Owns one descriptor from construction until the destructor closes it. Failures leave through
// LastError, so callers see only WinSock codes.
class PosixEndpoint : public Endpoint {
 public:
  explicit PosixEndpoint(int fd) : fd_(fd) {}
  ~PosixEndpoint() override { close(fd_); }

  void SetNonBlocking() override {
    const int flags = fcntl(fd_, F_GETFL);
    // The old flags are kept and one is added; if they could not be read, the socket stays as it
    // was.
    if (flags >= 0) fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  }

  int Bind(uint32_t address, uint16_t port) override {
    // As on the platform, a port whose old connections wait out their
    // close can be bound again; two listeners on one port still cannot.
    const int reuse = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in a = Address(address, port);
    return bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : LastError();
  }

  int Listen(int backlog) override { return listen(fd_, backlog) == 0 ? 0 : LastError(); }

  // On a non-blocking socket the usual answer is EINPROGRESS, returned as 10035. How the connect
  // ended is then learned from a look with `connecting` set.
  int Connect(uint32_t address, uint16_t port) override {
    sockaddr_in a = Address(address, port);
    return connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : LastError();
  }

  int LocalName(uint32_t* address, uint16_t* port) override {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0) return LastError();
    *address = a.sin_addr.s_addr;
    *port = a.sin_port;
    return 0;
  }

  std::unique_ptr<Endpoint> Accept(uint32_t* address, uint16_t* port, int* error) override {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    // On Linux the accepted socket does not inherit O_NONBLOCK from the listener, so it starts out
    // blocking.
    const int fd = accept4(fd_, reinterpret_cast<sockaddr*>(&a), &length, SOCK_CLOEXEC);
    if (fd < 0) {
      *error = LastError();
      return nullptr;
    }
    *address = a.sin_addr.s_addr;
    *port = a.sin_port;
    return std::make_unique<PosixEndpoint>(fd);
  }

  int Recv(char* buffer, int length, bool peek, int* error) override {
    // A peek leaves the bytes in place for the next call. A result of 0 for a non-zero length is
    // the peer's end, not an error, and leaves *error untouched.
    const ssize_t n = recv(fd_, buffer, static_cast<size_t>(length), peek ? MSG_PEEK : 0);
    if (n < 0) *error = LastError();
    return static_cast<int>(n);
  }

  int Send(const char* buffer, int length, int* error) override {
    // Without MSG_NOSIGNAL, sending to a peer that has gone would raise SIGPIPE, which by default
    // ends the process. With it the send fails with EPIPE, which the table turns into 10054.
    const ssize_t n = send(fd_, buffer, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (n < 0) *error = LastError();
    return static_cast<int>(n);
  }

  EndpointState Look(bool connecting) override {
    pollfd p = PollEntry();
    // The time-out of 0 makes this a glance. Nothing ready and a failed poll both give the default
    // state.
    if (poll(&p, 1, 0) <= 0) return EndpointState{};
    return StateFrom(p.revents, connecting, true);
  }

  // POLLERR and POLLHUP need no asking, as poll reports them anyway; POLLRDHUP has to be
  // requested.
  pollfd PollEntry() const { return {fd_, static_cast<short>(POLLIN | POLLOUT | POLLRDHUP), 0}; }

  // What poll's answer for this socket means; the bytes waiting are counted
  // only when asked for (a readable socket otherwise counts one).
  EndpointState StateFrom(short revents, bool connecting, bool countBytes) {
    EndpointState state;
    if (revents == 0) return state;
    pollfd p{fd_, 0, revents};
    const bool failed = (p.revents & POLLERR) != 0;
    if (failed || (connecting && (p.revents & (POLLOUT | POLLHUP)))) {
      int pending = 0;
      socklen_t length = sizeof pending;
      // Reading SO_ERROR also clears it, so a pending error is reported by one look only and the
      // caller must act on it then. That is why it is read only after an error or at the end of a
      // connect.
      if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &pending, &length) == 0) {
        state.Error = WinSockError(pending);
      }
    }
    if (connecting) {
      // Success shows as POLLOUT with Error 0; a refused connect also counts as finished, with
      // Error 10061. The data fields stay at their defaults during a connect.
      state.ConnectFinished = (p.revents & (POLLOUT | POLLERR | POLLHUP)) != 0;
      return state;
    }
    state.Writable = (p.revents & POLLOUT) != 0;
    // This path saves the ioctl and the peek. Available is then 1 even when only the end of the
    // stream is waiting, and PeerClosed rests on the hang-up bits below.
    if ((p.revents & POLLIN) && !countBytes) {
      state.Available = 1;
      state.AcceptWaiting = true;
    } else if (p.revents & POLLIN) {
      int available = 0;
      if (ioctl(fd_, FIONREAD, &available) == 0) state.Available = available;
      state.AcceptWaiting = true;  // the caller reads it only for a listening socket
      if (state.Available == 0) {
        // Readable with nothing to read: the end of the stream, unless it
        // is a listening socket (FIONREAD fails on those or gives 0).
        char byte;
        // The peek consumes nothing and MSG_DONTWAIT keeps a blocking socket from waiting here. On
        // a listening socket recv fails with -1, so PeerClosed stays false.
        const ssize_t n = recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0) state.PeerClosed = true;
      }
    }
    // The peer's end can be seen while bytes are still unread, so Available may be above 0
    // together with PeerClosed.
    if (p.revents & (POLLRDHUP | POLLHUP)) state.PeerClosed = true;
    return state;
  }

 private:
  int fd_;
};

}  // namespace

// Works in two passes: the first collects poll entries and looks at the other endpoints directly,
// the second hands the poll results back. For a POSIX, a scripted and a POSIX socket there are
// three owners but two entries, so looks[2] reads entries[1] and the result is false.
bool LookAtAll(std::vector<EndpointLook>& looks) {
  // Kept per thread so that repeated looks reuse the memory and threads do not share it.
  thread_local std::vector<pollfd> entries;
  thread_local std::vector<PosixEndpoint*> owners;
  entries.clear();
  owners.clear();
  for (EndpointLook& look : looks) {
    auto* posix = dynamic_cast<PosixEndpoint*>(look.Far);
    owners.push_back(posix);
    if (posix != nullptr) {
      entries.push_back(posix->PollEntry());
    } else {
      look.State = look.Far->Look(look.Connecting);
    }
  }
  if (entries.empty()) return false;
  if (poll(entries.data(), entries.size(), 0) < 0) {
    // After a failed poll, an interrupted one for example, each POSIX socket reports that nothing
    // is ready.
    for (pollfd& entry : entries) entry.revents = 0;
  }
  size_t next = 0;
  for (size_t i = 0; i < looks.size(); i++) {
    if (owners[i] == nullptr) continue;
    // `next` moves only for POSIX sockets, in the order of the first pass; skipping an entry in
    // one loop alone would shift every later result.
    looks[i].State =
        owners[i]->StateFrom(entries[next++].revents, looks[i].Connecting, looks[i].CountBytes);
  }
  return entries.size() == looks.size();
}

std::unique_ptr<Endpoint> MakePosixEndpoint(int* error) {
  // SOCK_CLOEXEC keeps the socket from staying open in a program started by exec.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) {
    *error = LastError();
    return nullptr;
  }
  return std::make_unique<PosixEndpoint>(fd);
}

int PosixHostName(char* name, int length) {
  if (name == nullptr || length <= 0) return 10014;
  if (gethostname(name, static_cast<size_t>(length)) != 0) return LastError();
  // A name that was cut may come back without a terminator, so the last byte is always set to
  // zero.
  name[length - 1] = '\0';
  return 0;
}

std::vector<uint32_t> PosixResolveIpv4(const char* name) {
  std::vector<uint32_t> addresses;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Without a socket type getaddrinfo would list each address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0) return addresses;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in)) continue;
    const uint32_t address = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
    bool seen = false;
    // Repeated addresses are dropped while the resolver's order is kept, so its first choice stays
    // first.
    for (uint32_t known : addresses) seen = seen || known == address;
    if (!seen) addresses.push_back(address);
  }
  freeaddrinfo(found);
  return addresses;
}

uint32_t PosixParseDotted(const char* text) {
  in_addr address{};
  // inet_aton also takes short forms: "127.1" gives 127.0.0.1.
  if (text == nullptr || inet_aton(text, &address) == 0) return 0xFFFFFFFFu;
  return address.s_addr;
}

}  // namespace hostsock
