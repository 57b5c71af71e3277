// A plain POSIX peer for the network tests, on threads of its own: it
// listens on 127.0.0.1 (or connects to a port there) and plays a script of
// sends, pauses, reads, a close or a reset on each connection. As the local
// HTTP server it first reads a request (the header to its blank line, then
// Content-Length bytes of body). Every wait is bounded: a connection's run
// ends after 20 s at the latest.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct PeerStep {
  enum Kind { Send, Pause, ReadAtLeast, ReadRequest, Close, Reset };
  Kind Action;
  std::string Bytes;  // Send
  // Pause: milliseconds; ReadAtLeast: bytes received in all; ReadRequest:
  // bytes taken per receive (0 any number).
  int Count;
};

inline PeerStep PeerSend(std::string bytes) { return {PeerStep::Send, std::move(bytes), 0}; }
inline PeerStep PeerPause(int ms) { return {PeerStep::Pause, "", ms}; }
inline PeerStep PeerReadAtLeast(int bytes) { return {PeerStep::ReadAtLeast, "", bytes}; }
inline PeerStep PeerReadRequest(int bytesPerReceive = 0) {
  return {PeerStep::ReadRequest, "", bytesPerReceive};
}
inline PeerStep PeerClose() { return {PeerStep::Close, "", 0}; }
inline PeerStep PeerReset() { return {PeerStep::Reset, "", 0}; }

using PeerScript = std::vector<PeerStep>;

class LoopbackPeer {
 public:
  // connectTo 0: listen on a free port and play on the first connection;
  // otherwise connect to that port.
  explicit LoopbackPeer(PeerScript script, int connectTo = 0);
  // Listening: the n-th connection accepted plays scripts[n]. A script that
  // reads its request a few bytes at a time makes the receive buffer small.
  explicit LoopbackPeer(std::vector<PeerScript> scripts);
  ~LoopbackPeer();
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  int Port() const { return port_; }
  // After its script a connection reads until the library closes (unless
  // the script closed or reset). Waits for every connection; what the first
  // one received.
  std::string Finish();
  std::string Received(size_t connection);  // so far
  std::string ReceivedSoFar() { return Received(0); }
  // False when a step could not be done (no connection, a failed send, a
  // read that timed out).
  bool Succeeded();

 private:
  struct Connection;
  void Listen(std::vector<PeerScript> scripts);
  void Accept(size_t count);
  void Play(Connection* connection, int socket);
  bool ReadSome(Connection* connection, int socket, int timeoutMs, size_t most);
  void Fail();

  int listener_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Connection>> connections_;
  bool succeeded_ = true;
  std::thread thread_;
};
