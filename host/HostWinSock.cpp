// The WinSock stand-in: the socket table, the calls, and the event poll that
// turns each selected socket's state into WSAAsyncSelect messages.
#include "host/HostWinSock.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/HostSocketEndpoint.h"
#include "host/HostWindowInternal.h"

namespace hostsock {

namespace {

enum class Role { Fresh, Connecting, Connected, Listening, Failed };

struct SocketEntry {
  std::shared_ptr<Endpoint> Far;
  Role State = Role::Fresh;
  bool NonBlocking = false;
  // WSAAsyncSelect's choice.
  HWND Window = nullptr;
  UINT Message = 0;
  long Events = 0;
  DWORD Thread = 0;
  // Re-enabling: FD_READ after a recv (after a peek only when more bytes
  // wait than it saw), FD_ACCEPT after an accept.
  bool ReadArmed = true;
  int PeekedBytes = -1;
  bool AcceptArmed = true;
  bool WriteDue = false;  // FD_WRITE once the socket can send (after a short send)
  bool CloseReported = false;
  int PeerError = 0;  // a reset (or other failure) seen by a call or a look
  // A look of a plain socket that found nothing to read, at that count of
  // socket calls and that time.
  bool EmptyLook = false;
  uint64_t EmptyLookCalls = 0;
  std::chrono::steady_clock::time_point EmptyLookTime;
};

std::mutex TableMutex;
std::map<SOCKET, SocketEntry> Table;
SOCKET NextSocket = 0x100;
std::atomic<int> SelectedSockets{0};  // entries with events: the poll's fast path
// Socket calls made by any thread: a look right after one that found the
// same count has nothing new to find but what the peers did meanwhile.
std::atomic<uint64_t> SocketCalls{0};
constexpr auto FreshLook = std::chrono::microseconds(50);
int StartCount = 0;
thread_local int LastError = 0;

int Fail(int error) {
  LastError = error;
  return SOCKET_ERROR;
}

SocketEntry* FindLocked(SOCKET s) {
  auto found = Table.find(s);
  return found == Table.end() ? nullptr : &found->second;
}

// The far side of a socket, for a call made outside the table's lock.
std::shared_ptr<Endpoint> Far(SOCKET s) {
  std::lock_guard<std::mutex> hold(TableMutex);
  SocketEntry* entry = FindLocked(s);
  return entry ? entry->Far : nullptr;
}

void SetEventsLocked(SocketEntry& entry, long events) {
  if ((entry.Events != 0) != (events != 0)) SelectedSockets += events != 0 ? 1 : -1;
  entry.Events = events;
}

// Posts the event to the selecting window unless one for this socket is
// still queued there.
void PostEventLocked(SOCKET s, const SocketEntry& entry, int event, int error) {
  hostwin::HostState& host = hostwin::State();
  std::lock_guard<std::mutex> hold(host.Mutex);
  if (hostwin::FindWindowLocked(entry.Window) == nullptr) return;
  for (const MSG& queued : host.Queues[entry.Thread].Posted) {
    if (queued.hwnd == entry.Window && queued.message == entry.Message && queued.wParam == s &&
        WSAGETSELECTEVENT(queued.lParam) == event) {
      return;
    }
  }
  hostwin::PostLocked(entry.Thread, {entry.Window,
                                     entry.Message,
                                     s,
                                     WSAMAKESELECTREPLY(event, error),
                                     hostwin::MessageTime(),
                                     {0, 0}});
}

// Whether the socket is in a state that a look can change.
bool LooksLocked(const SocketEntry& entry) {
  return entry.State == Role::Connecting || entry.State == Role::Listening ||
         entry.State == Role::Connected;
}

void PollLocked(SOCKET s, SocketEntry& entry, const EndpointState& look) {
  auto want = [&](int event) { return (entry.Events & event) != 0; };
  if (entry.State == Role::Connecting) {
    if (!look.ConnectFinished) return;
    entry.State = look.Error == 0 ? Role::Connected : Role::Failed;
    if (want(FD_CONNECT)) PostEventLocked(s, entry, FD_CONNECT, look.Error);
    entry.WriteDue = look.Error == 0;
    return;
  }
  if (entry.State == Role::Listening) {
    if (want(FD_ACCEPT) && entry.AcceptArmed && look.AcceptWaiting) {
      PostEventLocked(s, entry, FD_ACCEPT, 0);
      entry.AcceptArmed = false;
    }
    return;
  }
  if (entry.State != Role::Connected) return;
  if (look.Error != 0 && entry.PeerError == 0) entry.PeerError = look.Error;
  if (entry.WriteDue && look.Writable) {
    if (want(FD_WRITE)) PostEventLocked(s, entry, FD_WRITE, 0);
    entry.WriteDue = false;
  }
  if (want(FD_READ) && entry.ReadArmed && look.Available > 0 &&
      look.Available > entry.PeekedBytes) {
    PostEventLocked(s, entry, FD_READ, 0);
    entry.ReadArmed = false;
  }
  if (want(FD_CLOSE) && !entry.CloseReported && (look.PeerClosed || entry.PeerError != 0)) {
    PostEventLocked(s, entry, FD_CLOSE, entry.PeerError);
    entry.CloseReported = true;
  }
}

// The far side of a connected socket for a transfer of `length` bytes at
// `buffer`, or null with *error set.
std::shared_ptr<Endpoint> ConnectedFar(SOCKET s, const char* buffer, int length, int* error) {
  std::lock_guard<std::mutex> hold(TableMutex);
  SocketEntry* entry = FindLocked(s);
  *error = length < 0 || (length > 0 && buffer == nullptr) ? WSAEFAULT
           : entry == nullptr                              ? WSAENOTSOCK
           : entry->State != Role::Connected               ? WSAENOTCONN
                                                           : 0;
  return *error == 0 ? entry->Far : nullptr;
}

// True when this socket's last look found nothing to read, is still fresh,
// and no socket call was made since: a receive would block.
bool KnownEmpty(SOCKET s) {
  std::lock_guard<std::mutex> hold(TableMutex);
  const SocketEntry* entry = FindLocked(s);
  if (entry == nullptr || !entry->EmptyLook || entry->EmptyLookCalls != SocketCalls.load() ||
      std::chrono::steady_clock::now() - entry->EmptyLookTime >= FreshLook) {
    return false;
  }
  return true;
}

SOCKET AddLocked(std::shared_ptr<Endpoint> far, Role state) {
  const SOCKET s = NextSocket++;
  SocketEntry& entry = Table[s];
  entry.Far = std::move(far);
  entry.State = state;
  return s;
}

}  // namespace

std::shared_ptr<Endpoint> FindEndpoint(uintptr_t socket) { return Far(socket); }

void PollSocketEventsOfThisThread() {
  if (SelectedSockets.load() == 0) return;
  // Looks come in quick runs (every message pass looks): while nothing was
  // called since a look of plain sockets that is still fresh, what the
  // peers did since waits for the next look. Scripted sockets, whose script
  // moves a step a look, are looked at every time.
  thread_local uint64_t callsSeen = ~0ull;
  thread_local std::chrono::steady_clock::time_point lastLook;
  thread_local bool lastAllPosix = false;
  const auto now = std::chrono::steady_clock::now();
  const uint64_t calls = SocketCalls.load();
  if (lastAllPosix && calls == callsSeen && now - lastLook < FreshLook) return;
  const DWORD thread = GetCurrentThreadId();
  std::lock_guard<std::mutex> hold(TableMutex);
  // Every socket of the thread in one look (a single poll for the POSIX
  // ones), then the events.
  thread_local std::vector<EndpointLook> looks;
  thread_local std::vector<std::pair<SOCKET, SocketEntry*>> entries;
  looks.clear();
  entries.clear();
  for (auto& [s, entry] : Table) {
    if (entry.Events == 0 || entry.Thread != thread || !LooksLocked(entry)) continue;
    const bool countBytes =
        entry.State == Role::Connected && (entry.Events & FD_READ) != 0 && entry.ReadArmed;
    looks.push_back({entry.Far.get(), entry.State == Role::Connecting, countBytes, {}});
    entries.emplace_back(s, &entry);
  }
  callsSeen = calls;
  lastLook = now;
  lastAllPosix = false;
  if (looks.empty()) return;
  lastAllPosix = LookAtAll(looks);
  for (size_t i = 0; i < looks.size(); i++) {
    SocketEntry& entry = *entries[i].second;
    const EndpointState& look = looks[i].State;
    entry.EmptyLook = lastAllPosix && entry.State == Role::Connected && look.Available == 0 &&
                      !look.PeerClosed && look.Error == 0;
    entry.EmptyLookCalls = calls;
    entry.EmptyLookTime = now;
    PollLocked(entries[i].first, entry, look);
  }
}

}  // namespace hostsock

using namespace hostsock;

int WSAStartup(WORD, WSADATA* data) {
  if (data == nullptr) return WSAEFAULT;
  std::memset(data, 0, sizeof *data);
  data->wVersion = MAKEWORD(1, 1);
  data->wHighVersion = MAKEWORD(1, 1);
  std::strcpy(data->szDescription, "ZkLib WinSock stand-in");
  std::strcpy(data->szSystemStatus, "Running");
  data->iMaxSockets = 32767;
  std::lock_guard<std::mutex> hold(TableMutex);
  ++StartCount;
  return 0;
}

int WSACleanup() {
  std::lock_guard<std::mutex> hold(TableMutex);
  if (StartCount == 0) return Fail(WSANOTINITIALISED);
  --StartCount;
  return 0;
}

int WSAGetLastError() { return LastError; }

int gethostname(char* name, int length) {
  const int error = PosixHostName(name, length);
  return error == 0 ? 0 : Fail(error);
}

HOSTENT* gethostbyname(const char* name) {
  thread_local std::string hostName;
  thread_local std::vector<uint32_t> addresses;
  thread_local std::vector<char*> addressList;
  thread_local char* noAliases[1] = {nullptr};
  thread_local HOSTENT entry;
  if (name == nullptr) {
    Fail(WSAEFAULT);
    return nullptr;
  }
  addresses = PosixResolveIpv4(name);
  if (addresses.empty()) {
    Fail(WSAHOST_NOT_FOUND);
    return nullptr;
  }
  hostName = name;
  addressList.clear();
  for (uint32_t& address : addresses) addressList.push_back(reinterpret_cast<char*>(&address));
  addressList.push_back(nullptr);
  entry.h_name = hostName.data();
  entry.h_aliases = noAliases;
  entry.h_addrtype = AF_INET;
  entry.h_length = 4;
  entry.h_addr_list = addressList.data();
  return &entry;
}

ULONG inet_addr(const char* dotted) { return PosixParseDotted(dotted); }

USHORT htons(USHORT value) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  USHORT wire;
  std::memcpy(&wire, bytes, 2);
  return wire;
}

USHORT ntohs(USHORT value) { return htons(value); }

SOCKET socket(int family, int type, int protocol) {
  if (family != AF_INET) return Fail(WSAEAFNOSUPPORT), INVALID_SOCKET;
  if (type != SOCK_STREAM || (protocol != 0 && protocol != IPPROTO_TCP)) {
    return Fail(WSAEPROTONOSUPPORT), INVALID_SOCKET;
  }
  {
    std::lock_guard<std::mutex> hold(TableMutex);
    if (StartCount == 0) return Fail(WSANOTINITIALISED), INVALID_SOCKET;
  }
  int error = 0;
  std::unique_ptr<Endpoint> far =
      ScriptedSocketsOn() ? MakeScriptedEndpoint() : MakePosixEndpoint(&error);
  if (!far) return Fail(error), INVALID_SOCKET;
  std::lock_guard<std::mutex> hold(TableMutex);
  return AddLocked(std::move(far), Role::Fresh);
}

int WSAAsyncSelect(SOCKET s, HWND window, UINT message, long events) {
  SocketCalls++;
  std::lock_guard<std::mutex> hold(TableMutex);
  SocketEntry* entry = FindLocked(s);
  if (entry == nullptr) return Fail(WSAENOTSOCK);
  const DWORD thread = events != 0 ? GetWindowThreadProcessId(window, nullptr) : 0;
  if (events != 0 && thread == 0) return Fail(WSAEINVAL);  // no such window
  if (!entry->NonBlocking) entry->Far->SetNonBlocking();
  entry->NonBlocking = true;
  entry->Window = events != 0 ? window : nullptr;
  entry->Message = message;
  entry->Thread = thread;
  SetEventsLocked(*entry, events);
  entry->ReadArmed = true;
  entry->PeekedBytes = -1;
  entry->AcceptArmed = true;
  if (entry->State == Role::Connected) entry->WriteDue = true;
  return 0;
}

int connect(SOCKET s, const SOCKADDR* name, int nameLength) {
  SocketCalls++;
  std::shared_ptr<Endpoint> far;
  bool nonBlocking = false;
  {
    std::lock_guard<std::mutex> hold(TableMutex);
    SocketEntry* entry = FindLocked(s);
    if (entry == nullptr) return Fail(WSAENOTSOCK);
    if (name == nullptr || nameLength < static_cast<int>(sizeof(SOCKADDR_IN))) {
      return Fail(WSAEFAULT);
    }
    if (entry->State == Role::Connected) return Fail(WSAEISCONN);
    if (entry->State == Role::Connecting) return Fail(WSAEALREADY);
    if (entry->State == Role::Listening) return Fail(WSAEINVAL);
    far = entry->Far;
    nonBlocking = entry->NonBlocking;
  }
  SOCKADDR_IN address;
  std::memcpy(&address, name, sizeof address);
  if (address.sin_family != AF_INET) return Fail(WSAEAFNOSUPPORT);
  const int error = far->Connect(address.sin_addr.S_un.S_addr, address.sin_port);
  std::lock_guard<std::mutex> hold(TableMutex);
  SocketEntry* entry = FindLocked(s);
  if (entry == nullptr) return Fail(WSAENOTSOCK);
  // A non-blocking connect always ends through FD_CONNECT, even when the
  // kernel finished it at once.
  if (nonBlocking && (error == 0 || error == WSAEWOULDBLOCK)) {
    entry->State = Role::Connecting;
    return Fail(WSAEWOULDBLOCK);
  }
  if (error != 0) return Fail(error);
  entry->State = Role::Connected;
  return 0;
}

SOCKET accept(SOCKET s, SOCKADDR* address, int* addressLength) {
  SocketCalls++;
  std::shared_ptr<Endpoint> far;
  {
    std::lock_guard<std::mutex> hold(TableMutex);
    SocketEntry* entry = FindLocked(s);
    if (entry == nullptr) return Fail(WSAENOTSOCK), INVALID_SOCKET;
    if (entry->State != Role::Listening) return Fail(WSAEINVAL), INVALID_SOCKET;
    if (address != nullptr &&
        (addressLength == nullptr || *addressLength < static_cast<int>(sizeof(SOCKADDR_IN)))) {
      return Fail(WSAEFAULT), INVALID_SOCKET;
    }
    far = entry->Far;
  }
  uint32_t peerAddress = 0;
  uint16_t peerPort = 0;
  int error = 0;
  std::unique_ptr<Endpoint> accepted = far->Accept(&peerAddress, &peerPort, &error);
  std::lock_guard<std::mutex> hold(TableMutex);
  SocketEntry* listening = FindLocked(s);
  if (listening != nullptr) listening->AcceptArmed = true;
  if (!accepted) return Fail(error), INVALID_SOCKET;
  if (address != nullptr) {
    SOCKADDR_IN peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.S_un.S_addr = peerAddress;
    peer.sin_port = peerPort;
    std::memcpy(address, &peer, sizeof peer);
    *addressLength = sizeof peer;
  }
  // The new socket takes the listening socket's selection.
  const SOCKET made = AddLocked(std::move(accepted), Role::Connected);
  SocketEntry& entry = Table[made];
  if (listening != nullptr && listening->NonBlocking) {
    entry.Far->SetNonBlocking();
    entry.NonBlocking = true;
    entry.Window = listening->Window;
    entry.Message = listening->Message;
    entry.Thread = listening->Thread;
    SetEventsLocked(entry, listening->Events);
  }
  entry.WriteDue = true;
  return made;
}

int recv(SOCKET s, char* buffer, int length, int flags) {
  int error = 0;
  std::shared_ptr<Endpoint> far = ConnectedFar(s, buffer, length, &error);
  if (!far) return Fail(error);
  const bool peek = (flags & MSG_PEEK) != 0;
  // Nothing to read, as a fresh look just found: no system call.
  const bool knownEmpty = KnownEmpty(s);
  const int n = knownEmpty ? -1 : far->Recv(buffer, length, peek, &error);
  if (knownEmpty) error = WSAEWOULDBLOCK;
  if (n >= 0 || error != WSAEWOULDBLOCK) SocketCalls++;  // a would-block changes nothing
  std::lock_guard<std::mutex> hold(TableMutex);
  if (SocketEntry* entry = FindLocked(s)) {
    entry->ReadArmed = true;
    entry->PeekedBytes = peek && n > 0 ? n : -1;
    if (error == WSAECONNRESET && entry->PeerError == 0) entry->PeerError = error;
  }
  return n < 0 ? Fail(error) : n;
}

int send(SOCKET s, const char* buffer, int length, int) {
  int error = 0;
  std::shared_ptr<Endpoint> far = ConnectedFar(s, buffer, length, &error);
  if (!far) return Fail(error);
  const int n = far->Send(buffer, length, &error);
  if (n >= 0 || error != WSAEWOULDBLOCK) SocketCalls++;
  if (n >= length) return n;
  // A send the socket took only in part (POSIX does that where the
  // platform would block) also brings the next FD_WRITE once room frees.
  std::lock_guard<std::mutex> hold(TableMutex);
  if (n >= 0) {
    if (SocketEntry* entry = FindLocked(s)) entry->WriteDue = true;
    return n;
  }
  if (SocketEntry* entry = FindLocked(s)) {
    if (error == WSAEWOULDBLOCK) entry->WriteDue = true;
    if (error == WSAECONNRESET && entry->PeerError == 0) entry->PeerError = error;
  }
  return Fail(error);
}

int closesocket(SOCKET s) {
  SocketCalls++;
  std::shared_ptr<Endpoint> far;  // closed after the lock is left
  std::lock_guard<std::mutex> hold(TableMutex);
  auto found = Table.find(s);
  if (found == Table.end()) return Fail(WSAENOTSOCK);
  SetEventsLocked(found->second, 0);
  far = std::move(found->second.Far);
  Table.erase(found);
  return 0;
}

int bind(SOCKET s, const SOCKADDR* name, int nameLength) {
  if (name == nullptr || nameLength < static_cast<int>(sizeof(SOCKADDR_IN))) return Fail(WSAEFAULT);
  std::shared_ptr<Endpoint> far = Far(s);
  if (!far) return Fail(WSAENOTSOCK);
  SOCKADDR_IN address;
  std::memcpy(&address, name, sizeof address);
  const int error = far->Bind(address.sin_addr.S_un.S_addr, address.sin_port);
  return error == 0 ? 0 : Fail(error);
}

int listen(SOCKET s, int backlog) {
  SocketCalls++;
  std::shared_ptr<Endpoint> far = Far(s);
  if (!far) return Fail(WSAENOTSOCK);
  const int error = far->Listen(backlog);
  if (error != 0) return Fail(error);
  std::lock_guard<std::mutex> hold(TableMutex);
  if (SocketEntry* entry = FindLocked(s)) {
    entry->State = Role::Listening;
    entry->AcceptArmed = true;
  }
  return 0;
}

int getsockname(SOCKET s, SOCKADDR* name, int* nameLength) {
  if (name == nullptr || nameLength == nullptr ||
      *nameLength < static_cast<int>(sizeof(SOCKADDR_IN))) {
    return Fail(WSAEFAULT);
  }
  std::shared_ptr<Endpoint> far = Far(s);
  if (!far) return Fail(WSAENOTSOCK);
  SOCKADDR_IN address{};
  address.sin_family = AF_INET;
  const int error = far->LocalName(&address.sin_addr.S_un.S_addr, &address.sin_port);
  if (error != 0) return Fail(error);
  std::memcpy(name, &address, sizeof address);
  *nameLength = sizeof address;
  return 0;
}
