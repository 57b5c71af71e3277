// Length-prefixed messages over loopback, both ends in this process: each
// iteration sends one message and takes it out at the other end. Reported in
// bytes per second; there is no goal and no peer.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "net/NetWork.h"
#include "support/NetStarter.h"

namespace {

void FramedLoopback(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const int listening = StartNetWorkListening();
  const IPv4Address address = Loopback();
  const int client = listening >= 0 ? OpenNetWorkConnection(&address, ListeningPort()) : -1;
  const int server = TakeAcceptedNetWork();
  if (client < 0 || server < 0) {
    state.SkipWithError("no loopback connection");
    EndNetWork();
    return;
  }
  const std::string message(static_cast<size_t>(size), 'm');
  std::string received(static_cast<size_t>(size), '\0');
  for (auto _ : state) {
    NetWorkSend(client, message.data(), size);
    // Each look pumps the events; no sleeping between looks.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (GetNetWorkDataLength(server) < size && std::chrono::steady_clock::now() < end) {
    }
    if (NetWorkRecv(server, received.data(), size) != 0) {
      state.SkipWithError("the message did not arrive");
      break;
    }
    benchmark::DoNotOptimize(received.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
  EndNetWork();
}

BENCHMARK(FramedLoopback)->Name("net/framed_loopback")->Arg(1024)->Arg(65536)->UseRealTime();

}  // namespace
