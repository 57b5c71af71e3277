// A plain POSIX peer on its own thread for the network tests: it listens on
// 127.0.0.1 (or connects to a port there) and plays a script of sends,
// pauses, reads, a close or a reset on its one connection. Every wait is
// bounded: the whole run ends after 20 s at the latest.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct PeerStep {
  enum Kind { Send, Pause, ReadAtLeast, Close, Reset };
  Kind Action;
  std::string Bytes;  // Send
  int Count;          // Pause: milliseconds; ReadAtLeast: bytes received in all
};

inline PeerStep PeerSend(std::string bytes) { return {PeerStep::Send, std::move(bytes), 0}; }
inline PeerStep PeerPause(int ms) { return {PeerStep::Pause, "", ms}; }
inline PeerStep PeerReadAtLeast(int bytes) { return {PeerStep::ReadAtLeast, "", bytes}; }
inline PeerStep PeerClose() { return {PeerStep::Close, "", 0}; }
inline PeerStep PeerReset() { return {PeerStep::Reset, "", 0}; }

class LoopbackPeer {
 public:
  // connectTo 0: listen on a free port and play on the first connection;
  // otherwise connect to that port.
  explicit LoopbackPeer(std::vector<PeerStep> script, int connectTo = 0);
  ~LoopbackPeer();
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  int Port() const { return port_; }
  // After the script the peer reads until the library closes (or the
  // script closed or reset). Waits for that; everything received.
  std::string Finish();
  // False when a step could not be done (no connection, a failed send, a
  // read that timed out).
  bool Succeeded() const { return succeeded_.load(); }
  std::string ReceivedSoFar();

 private:
  void Run(std::vector<PeerStep> script, int connectTo);
  bool ReadSome(int connection, int timeoutMs);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> succeeded_{true};
  std::mutex mutex_;
  std::string received_;
  std::thread thread_;
};
