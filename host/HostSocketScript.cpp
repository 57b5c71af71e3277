// Scripted peers of the WinSock stand-in (see HostSocketScript.h).
#include "host/HostSocketScript.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>

#include "host/HostSocketEndpoint.h"

namespace hostsock {

namespace {

// Plays the far side of a socket from scripts held in memory. A connect or an accept takes the
// next queued script; after that, each look at a connected endpoint plays at most one step of it
// into the receive buffer or the close and reset flags, and recv and send answer from those. The
// queue and the port counter share one mutex, while each endpoint guards its own state with
// another. The control functions at the end reach a running endpoint through its socket number.
constexpr uint32_t Loopback = 0x0100007Fu;  // 127.0.0.1 in network order

std::atomic<bool> ScriptedOn{false};
std::mutex QueueMutex;
std::deque<SocketScript> QueuedScripts;
uint16_t NextFakePort = 40000;

SocketScript TakeQueuedScript() {
  std::lock_guard<std::mutex> hold(QueueMutex);
  // An empty script means a peer that sends nothing and takes whatever is sent.
  if (QueuedScripts.empty()) return {};
  SocketScript script = std::move(QueuedScripts.front());
  QueuedScripts.pop_front();
  return script;
}

uint16_t TakeFakePort() {
  std::lock_guard<std::mutex> hold(QueueMutex);
  const uint16_t port = NextFakePort;
  // Ports run from 40000 to 65535 and then start over, so 0 is never handed out.
  NextFakePort = NextFakePort == 65535 ? 40000 : NextFakePort + 1;
  // 40000 is 0x9C40 and comes out as 0x409C.
  return static_cast<uint16_t>((port >> 8) | (port << 8));  // network order
}

class ScriptedEndpoint : public Endpoint {
 public:
  ScriptedEndpoint() = default;
  // An accepted socket is connected from the start and needs no connecting look.
  explicit ScriptedEndpoint(SocketScript script) { Start(std::move(script)); }

  void SetNonBlocking() override {}

  int Bind(uint32_t address, uint16_t port) override {
    std::lock_guard<std::mutex> hold(mutex_);
    address_ = address;
    // This takes QueueMutex while mutex_ is held. Code that holds QueueMutex must therefore never
    // lock an endpoint, or two threads could block each other.
    port_ = port != 0 ? port : TakeFakePort();
    return 0;
  }

  int Listen(int) override {
    std::lock_guard<std::mutex> hold(mutex_);
    role_ = Role::Listening;
    return 0;
  }

  int Connect(uint32_t, uint16_t) override {
    SocketScript script = TakeQueuedScript();
    std::lock_guard<std::mutex> hold(mutex_);
    // Read before the move on the next line, which may leave the script empty.
    refuse_ = script.RefuseConnect;
    Start(std::move(script));
    // Start has just set Connected, so this must come after it; a look with `connecting` set then
    // ends the connect.
    role_ = Role::Connecting;
    return WSAEWOULDBLOCK;
  }

  int LocalName(uint32_t* address, uint16_t* port) override {
    std::lock_guard<std::mutex> hold(mutex_);
    *address = address_;
    *port = port_;
    return 0;
  }

  std::unique_ptr<Endpoint> Accept(uint32_t* address, uint16_t* port, int* error) override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (role_ != Role::Listening) {
        *error = WSAEINVAL;
        return nullptr;
      }
      if (pendingConnections_ == 0) {
        *error = WSAEWOULDBLOCK;
        return nullptr;
      }
      --pendingConnections_;
    }
    auto accepted = std::make_unique<ScriptedEndpoint>(TakeQueuedScript());
    *address = Loopback;
    *port = TakeFakePort();
    return accepted;
  }

  int Recv(char* buffer, int length, bool peek, int* error) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (role_ != Role::Connected) return Fail(WSAENOTCONN, error);
    if (reset_) return Fail(WSAECONNRESET, error);
    // Bytes that arrived before the peer's close are delivered first; only an empty buffer gives 0
    // for closed or "would block" for open.
    if (arrived_.empty()) return closed_ ? 0 : Fail(WSAEWOULDBLOCK, error);
    const size_t n = std::min(arrived_.size(), static_cast<size_t>(std::max(length, 0)));
    std::copy_n(arrived_.begin(), n, buffer);
    if (!peek) arrived_.erase(arrived_.begin(), arrived_.begin() + static_cast<ptrdiff_t>(n));
    return static_cast<int>(n);
  }

  int Send(const char* buffer, int length, int* error) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (role_ != Role::Connected) return Fail(WSAENOTCONN, error);
    if (reset_) return Fail(WSAECONNRESET, error);
    // A blocked send returns before it uses up an entry of SendSizes.
    if (sendBlocked_) return Fail(WSAEWOULDBLOCK, error);
    int limit = script_.SendLimit > 0 ? script_.SendLimit : length;
    if (nextSendSize_ < script_.SendSizes.size()) {
      // An entry replaces SendLimit for its send, and -1 is used up too. With SendSizes {3, -1}
      // and SendLimit 4, three sends of 10 bytes give 3, "would block" and 4.
      limit = script_.SendSizes[nextSendSize_++];
      if (limit < 0) return Fail(WSAEWOULDBLOCK, error);
    }
    const int n = std::min(length, limit);
    sent_.append(buffer, static_cast<size_t>(n));
    return n;
  }

  // A look changes the state: it ends a pending connect or plays a step, so the number of looks
  // decides how far the script has come.
  EndpointState Look(bool connecting) override {
    std::lock_guard<std::mutex> hold(mutex_);
    EndpointState state;
    if (connecting) {
      if (role_ != Role::Connecting) return state;
      state.ConnectFinished = true;
      state.Error = refuse_ ? WSAECONNREFUSED : 0;
      // A refused socket goes back to Fresh: recv and send then fail with WSAENOTCONN, and a
      // further Connect takes the next script.
      role_ = refuse_ ? Role::Fresh : Role::Connected;
      return state;
    }
    if (role_ == Role::Listening) {
      state.AcceptWaiting = pendingConnections_ > 0;
      return state;
    }
    if (role_ != Role::Connected) return state;
    ArriveNextStep();
    state.Available = static_cast<int>(std::min<size_t>(arrived_.size(), 0x7FFFFFFF));
    state.PeerClosed = closed_ || reset_;
    state.Error = reset_ ? WSAECONNRESET : 0;
    // Only blocking and a reset count here; a socket can look writable although the next SendSizes
    // entry is -1.
    state.Writable = !sendBlocked_ && !reset_;
    return state;
  }

  // The running script, from the control calls.
  void Append(const SocketScriptStep& step) {
    std::lock_guard<std::mutex> hold(mutex_);
    // Steps are played by index and never removed, so a script that had run out goes on with the
    // new step, unless the peer has closed or reset.
    script_.Incoming.push_back(step);
  }
  void SetSendBlocked(bool blocked) {
    std::lock_guard<std::mutex> hold(mutex_);
    sendBlocked_ = blocked;
  }
  void AddPendingConnections(int count) {
    std::lock_guard<std::mutex> hold(mutex_);
    pendingConnections_ += std::max(count, 0);
  }
  std::string Sent() {
    std::lock_guard<std::mutex> hold(mutex_);
    return sent_;
  }

 private:
  enum class Role { Fresh, Connecting, Connected, Listening };

  void Start(SocketScript script) {
    script_ = std::move(script);
    role_ = Role::Connected;
  }

  static int Fail(int code, int* error) {
    *error = code;
    return -1;
  }

  // One step per look; nothing arrives after the peer's end.
  void ArriveNextStep() {
    if (closed_ || reset_ || nextStep_ >= script_.Incoming.size()) return;
    const SocketScriptStep& step = script_.Incoming[nextStep_++];
    switch (step.Kind) {
      case SocketScriptStep::Bytes:
        arrived_.insert(arrived_.end(), step.Data.begin(), step.Data.end());
        break;
      case SocketScriptStep::Pause:
        break;
      case SocketScriptStep::Close:
        closed_ = true;
        break;
      case SocketScriptStep::Reset:
        reset_ = true;
        arrived_.clear();
        break;
    }
  }

  // Guards the fields below. ArriveNextStep relies on its caller holding it.
  std::mutex mutex_;
  Role role_ = Role::Fresh;
  SocketScript script_;
  size_t nextStep_ = 0;
  size_t nextSendSize_ = 0;
  std::deque<char> arrived_;
  bool closed_ = false;
  bool reset_ = false;
  bool refuse_ = false;
  bool sendBlocked_ = false;
  int pendingConnections_ = 0;
  uint32_t address_ = 0;
  uint16_t port_ = 0;
  std::string sent_;
};

ScriptedEndpoint* Scripted(const std::shared_ptr<Endpoint>& endpoint) {
  // The cast gives null both for a missing endpoint and for one that is not scripted, so callers
  // need a single check.
  return dynamic_cast<ScriptedEndpoint*>(endpoint.get());
}

}  // namespace

std::unique_ptr<Endpoint> MakeScriptedEndpoint() { return std::make_unique<ScriptedEndpoint>(); }

bool ScriptedSocketsOn() { return ScriptedOn.load(); }

}  // namespace hostsock

using namespace hostsock;

void HostSetScriptedSockets(int on) {
  ScriptedOn.store(on != 0);
  // Endpoints that already took a script keep playing it; only scripts still in the queue are
  // dropped.
  if (on) return;
  std::lock_guard<std::mutex> hold(QueueMutex);
  QueuedScripts.clear();
}

void HostQueueSocketScript(const SocketScript& script) {
  std::lock_guard<std::mutex> hold(QueueMutex);
  QueuedScripts.push_back(script);
}

bool HostScriptAppend(SOCKET s, const SocketScriptStep& step) {
  // The shared pointer keeps the endpoint alive through the call, even if the socket is closed on
  // another thread meanwhile.
  std::shared_ptr<Endpoint> endpoint = FindEndpoint(s);
  if (!Scripted(endpoint)) return false;
  Scripted(endpoint)->Append(step);
  return true;
}

bool HostScriptSetSendBlocked(SOCKET s, int blocked) {
  std::shared_ptr<Endpoint> endpoint = FindEndpoint(s);
  if (!Scripted(endpoint)) return false;
  Scripted(endpoint)->SetSendBlocked(blocked != 0);
  return true;
}

bool HostScriptAddPendingConnections(SOCKET listening, int count) {
  std::shared_ptr<Endpoint> endpoint = FindEndpoint(listening);
  if (!Scripted(endpoint)) return false;
  Scripted(endpoint)->AddPendingConnections(count);
  return true;
}

std::string HostScriptSentBytes(SOCKET s) {
  std::shared_ptr<Endpoint> endpoint = FindEndpoint(s);
  return Scripted(endpoint) ? Scripted(endpoint)->Sent() : std::string();
}
