/*
 * Opens loopback connections one after another on a helper thread that the constructor joins, so
 * `sockets_` needs no lock. The first failure ends the attempt, so Connected() may be below the
 * count asked for.
 */
#include "support/PlainClients.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

PlainClients::PlainClients(int port, int count) {
  std::thread connecting([&] {
    for (int i = 0; i < count; i++) {
      const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (s < 0) return;
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(s);
        return;
      }
      sockets_.push_back(s);
    }
  });
  connecting.join();
}

PlainClients::~PlainClients() {
  for (int s : sockets_) close(s);
}
