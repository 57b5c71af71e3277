// Both ends in two processes: this test runs its own executable again as an
// echoing peer that starts the library offscreen and listens; this process
// connects without starting the library and checks every byte coming back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "ZkLib.h"
#include "core/ApiLock.h"
#include "net/NetWorkState.h"
#include "support/NetStarter.h"
#include "support/ScratchFolder.h"
#include "support/TestProcess.h"

namespace {

// Sends data from one process to another and checks that the same bytes return. The parent test
// restarts its own executable as the child, handing it a scratch folder through an environment
// variable, and the child hands its port back through a file in that folder. The parent then
// sends, waits for the full echo and closes the connection; that close is what ends the child's
// loop. The child's exit status carries its own test result back to the parent.
constexpr char EchoFolderVariable[] = "ZK_NET_ECHO_FOLDER";
// Has to match the suite and name of the peer test below, or the restarted executable is asked for
// a test that does not exist.
constexpr char EchoTest[] = "NetEchoPeer.EchoesUntilThePeerCloses";
constexpr char PortFile[] = "echo-port.txt";
// Counted afresh for each wait that uses it, so a slow run can take longer than 20 seconds in
// total.
constexpr auto Limit = std::chrono::seconds(20);

// The child's exit status, or -1 when it did not end in time (it is then
// killed).
int WaitForExit(pid_t child) {
  const auto end = std::chrono::steady_clock::now() + Limit;
  for (;;) {
    int status = 0;
    // With WNOHANG the call returns 0 while the child still runs, so the loop goes on to the
    // deadline check. A child ended by a signal has no exit status and also gives -1.
    if (waitpid(child, &status, WNOHANG) == child)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (std::chrono::steady_clock::now() > end) {
      kill(child, SIGKILL);
      // Waits without WNOHANG so that the killed child is reaped and leaves no zombie.
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Byte i is the low 8 bits of i * 7 + seed. For n = 3 and seed 3 the bytes are 3, 10 and 17; the
// sequence repeats after 256 bytes, so shifted or swapped data shows up in the comparison.
std::string Pattern(size_t n, int seed) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; i++) bytes[i] = static_cast<char>(i * 7 + seed);
  return bytes;
}

TEST(NetTwoProcesses, AnEchoingPeerInAnotherProcessSendsEverythingBack) {
  ScratchFolder folder;
  const pid_t child =
      StartThisTestAgain(EchoTest, EchoFolderVariable, folder.PosixPath(), folder.PosixPath());
  ASSERT_GT(child, 0);
  int port = 0;
  const auto end = std::chrono::steady_clock::now() + Limit;
  while (port == 0 && std::chrono::steady_clock::now() < end) {
    std::ifstream in(folder.PosixPath() + "/" + PortFile);
    // A file that is not there yet fails the read, and the port stays 0 for another try.
    if (!(in >> port)) port = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GT(port, 0) << "the peer did not start";

  const IPv4Address address = Loopback();
  const int h = OpenNetWorkConnection(&address, port);
  ASSERT_GE(h, 0);
  std::string sent;
  // The four messages go out without reading in between, 151004 bytes in all. They are compared as
  // one joined string, so it does not matter how the echo is split on its way back.
  for (size_t size : {size_t{1}, size_t{1000}, size_t{150000}, size_t{3}}) {
    const std::string message = Pattern(size, static_cast<int>(size));
    ASSERT_EQ(NetWorkSend(h, message.data(), static_cast<int>(message.size())), 0);
    sent += message;
  }
  const int total = static_cast<int>(sent.size());
  ASSERT_TRUE(PumpNetWorkUntil([&] { return GetNetWorkDataLength(h) >= total; }));
  std::string echoed(sent.size(), '\0');
  ASSERT_EQ(NetWorkRecv(h, echoed.data(), total), 0);
  EXPECT_EQ(echoed, sent);
  // Must come before the wait for the child, which leaves its loop successfully only once it sees
  // the connection closed.
  EXPECT_EQ(CloseNetWorkConnection(h), 0);
  EXPECT_EQ(WaitForExit(child), 0);
  EndNetWork();
}

// The peer, run by the test above.
TEST(NetEchoPeer, EchoesUntilThePeerCloses) {
  const char* folder = std::getenv(EchoFolderVariable);
  // In an ordinary run of the whole test program the variable is unset and the peer has nobody to
  // talk to.
  if (folder == nullptr) GTEST_SKIP() << "run by the two-process test";
  ASSERT_EQ(InitLibrary(), 0);
  EnterApiLock();
  const int listening = StartNetWorkListening();
  const int port = ListeningPort();
  LeaveApiLock();
  ASSERT_GE(listening, 0);
  {
    // Written under a temporary name and closed at the end of this block, so the digits are on
    // file before the rename. The parent therefore sees either no port file or a complete one.
    std::ofstream out(std::string(folder) + "/" + PortFile + ".part");
    out << port << "\n";
  }
  ASSERT_EQ(std::rename((std::string(folder) + "/" + PortFile + ".part").c_str(),
                        (std::string(folder) + "/" + PortFile).c_str()),
            0);

  int peer = -1;
  size_t echoed = 0;
  bool closed = false;
  const auto end = std::chrono::steady_clock::now() + Limit;
  while (!closed && std::chrono::steady_clock::now() < end && ProcessMessage() == 0) {
    // Taken anew on each turn and released before the sleep and the next ProcessMessage.
    EnterApiLock();
    if (peer < 0) peer = TakeAcceptedNetWork();
    if (peer >= 0) {
      // Waiting bytes are dealt with before the connection state is looked at, so data that
      // arrived just ahead of the close is still echoed.
      const int waiting = GetNetWorkDataLength(peer);
      if (waiting > 0) {
        std::string bytes(static_cast<size_t>(waiting), '\0');
        if (NetWorkRecv(peer, bytes.data(), waiting) == 0 &&
            NetWorkSend(peer, bytes.data(), waiting) == 0) {
          echoed += bytes.size();
        }
      } else if (GetNetWorkAcceptState(peer) == 0) {
        closed = true;
      }
    }
    LeaveApiLock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Tells a close by the parent from a loop that ran out of time or was stopped by ProcessMessage.
  EXPECT_TRUE(closed);
  EXPECT_GT(echoed, 0u);
  EXPECT_EQ(EndLibrary(), 0);
  EXPECT_EQ(NetWorkState.Started, 0);  // the library's end ended the network
}

}  // namespace
