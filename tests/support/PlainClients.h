// Plain POSIX clients for the network tests: `count` connections made at
// once to a port on 127.0.0.1, from a thread of their own, held open until
// the object goes.
#pragma once

#include <cstddef>
#include <vector>

class PlainClients {
 public:
  PlainClients(int port, int count);
  ~PlainClients();
  PlainClients(const PlainClients&) = delete;
  PlainClients& operator=(const PlainClients&) = delete;

  size_t Connected() const { return sockets_.size(); }

 private:
  std::vector<int> sockets_;
};
