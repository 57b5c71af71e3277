// The game's entry: it opens its titled window and shows the title screen
// (without its data files here) on the DirectDraw path, the default, and a
// close on the title ends the library and reports the close with -1.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "GameMain.h"
#include "core/ApiLock.h"
#include "core/SystemState.h"
#include "host/HostDirect3DFake.h"
#include "host/HostDisplay.h"
#include "host/HostInject.h"
#include "host/HostWindow.h"
#include "support/ScratchFolder.h"

extern char** environ;

namespace {

// Waits up to 30 s for this process's game to reach its title loop: its
// window on the desktop (the signals are the host's from then on) and the
// title presented (a frame past `framesBefore`, read before the game
// started), so a signal never lands in the middle of a slow start-up.
bool WaitForGameLoop(uint64_t framesBefore) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  HWND window = nullptr;
  while (std::chrono::steady_clock::now() < end &&
         ((window = FindWindowA("ZkLib", nullptr)) == nullptr || HostGetSdlWindow(window) == nullptr)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  while (std::chrono::steady_clock::now() < end) {
    if (HostGetLastFrame(nullptr).Count > framesBefore) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(GameMain, ClosingTheWindowOnTheTitleEndsTheLibrary) {
  ScratchFolder folder;
  std::atomic<bool> stop{false};
  char title[256] = {};
  int clientWidth = 0;
  int clientHeight = 0;
  HostFrameInfo frame{};
  HostD3DCounts direct3D{};
  const uint64_t framesBefore = HostGetLastFrame(nullptr).Count;
  // Closes the window by its close box once the title is presented (or
  // after a bound: a close during start-up must end as cleanly).
  std::thread closer([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!stop.load() && std::chrono::steady_clock::now() < end) {
      HWND window = FindWindowA("ZkLib", nullptr);
      if (window != nullptr) {
        while (!stop.load() && std::chrono::steady_clock::now() < end &&
               (frame = HostGetLastFrame(nullptr)).Count <= framesBefore) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        direct3D = HostD3DGetCounts();
        GetWindowTextA(window, title, sizeof title);
        RECT client = {};
        GetClientRect(window, &client);
        clientWidth = client.right - client.left;
        clientHeight = client.bottom - client.top;
        HostInjectClose(window);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const int result = WinMain(nullptr, nullptr, nullptr, 1);
  stop = true;
  closer.join();

  EXPECT_EQ(result, -1);
  EXPECT_STREQ(title, "ピルカゲームズ");
  EXPECT_EQ(clientWidth, 640);
  EXPECT_EQ(clientHeight, 480);
  // The title screen was presented before the close.
  EXPECT_GT(frame.Count, framesBefore);
  EXPECT_EQ(frame.Width, 640);
  EXPECT_EQ(frame.Height, 480);
  // Presented on the default path, without Direct3D.
  EXPECT_EQ(direct3D.Direct3DObjects, 0);
  EXPECT_EQ(direct3D.Devices, 0);
  EXPECT_EQ(HostD3DGetCounts().Devices, 0);
  EXPECT_EQ(HostD3DGetCounts().Direct3DObjects, 0);
  EXPECT_EQ(SystemState.WindowIconId, 333);
  EXPECT_EQ(SystemState.AppLog.LogOff, 1);
  EXPECT_EQ(SystemState.MainWindow, nullptr);
  EXPECT_EQ(FindWindowA("ZkLib", nullptr), nullptr);
  EXPECT_EQ(SystemState.MessageThreadEnded.load(), 1);
  EXPECT_EQ(LibraryLock.LockCreated.load(), 0);
}

// Mended fault: SIGTERM (and Ctrl+C) ended the program without ending the
// library. It now closes the window as the close box does.
TEST(GameMain, SigtermClosesTheWindowAndTheGameEndsTheLibrary) {
  ScratchFolder folder;
  const uint64_t framesBefore = HostGetLastFrame(nullptr).Count;
  std::thread sender([framesBefore] {
    if (!WaitForGameLoop(framesBefore)) return;
    kill(getpid(), SIGTERM);
  });
  const int result = WinMain(nullptr, nullptr, nullptr, 1);
  sender.join();
  EXPECT_EQ(result, -1);
  EXPECT_EQ(SystemState.MainWindow, nullptr);
  EXPECT_EQ(SystemState.MessageThreadEnded.load(), 1);
  EXPECT_EQ(LibraryLock.LockCreated.load(), 0);
}

constexpr char SecondSignalVariable[] = "ZK_SECOND_SIGNAL_GAME";
constexpr int CloseSeenFd = 100;  // above every descriptor the pipe may get

void ReportClose(HWND, UINT message, WPARAM, LPARAM) {
  if (message == WM_CLOSE) {
    const char byte = 'c';
    if (write(CloseSeenFd, &byte, 1) != 1) std::_Exit(5);
  }
}

// Run by the test below in a process of its own: a game whose window
// refuses to close, so only a second signal can end it.
TEST(GameMainSignalChild, RefusesTheClose) {
  if (std::getenv(SecondSignalVariable) == nullptr) GTEST_SKIP() << "run by the test below";
  SystemState.CloseIntercept = 1;
  SystemState.MessageHookCallback = ReportClose;
  // Tells the test below when the loop runs, so its signal finds the game
  // ready for it.
  const uint64_t framesBefore = HostGetLastFrame(nullptr).Count;
  std::thread ready([framesBefore] {
    const char byte = 'r';
    if (!WaitForGameLoop(framesBefore) || write(CloseSeenFd, &byte, 1) != 1) std::_Exit(6);
  });
  ready.detach();
  WinMain(nullptr, nullptr, nullptr, 1);
  std::_Exit(4);
}

TEST(GameMain, ASecondSignalEndsTheProgramAtOnce) {
  int seen[2];
  ASSERT_EQ(pipe(seen), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, seen[1], CloseSeenFd);
  posix_spawn_file_actions_addclose(&actions, seen[0]);
  std::string filter = "--gtest_filter=GameMainSignalChild.RefusesTheClose";
  std::string marker = std::string(SecondSignalVariable) + "=1";
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(marker.data());
  env.push_back(nullptr);
  char self[] = "/proc/self/exe";
  char* argv[] = {self, filter.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, self, &actions, nullptr, argv, env.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(seen[1]);

  // The child writes 'r' once its loop runs, then 'c' for the close request
  // the first signal makes.
  pollfd readable{seen[0], POLLIN, 0};
  char byte = 0;
  const bool ready = poll(&readable, 1, 60000) == 1 && read(seen[0], &byte, 1) == 1 && byte == 'r';
  EXPECT_TRUE(ready) << "the child's game never ran its loop";
  kill(child, SIGTERM);
  const bool closeSeen = ready && poll(&readable, 1, 30000) == 1 && read(seen[0], &byte, 1) == 1 && byte == 'c';
  EXPECT_TRUE(closeSeen) << "the first signal made no close request";
  kill(child, closeSeen ? SIGTERM : SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(seen[0]);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

}  // namespace
