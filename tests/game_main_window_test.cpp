// The game's entry: it opens its titled window, runs until the window is
// closed, then ends the library and reports the close with -1.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "GameMain.h"
#include "core/SystemState.h"
#include "host/HostDisplay.h"
#include "host/HostInject.h"
#include "host/HostWindow.h"
#include "support/ScratchFolder.h"

namespace {

TEST(GameMain, RunsUntilTheWindowIsClosedThenEndsTheLibrary) {
  ScratchFolder folder;
  std::atomic<bool> stop{false};
  char title[256] = {};
  int clientWidth = 0;
  int clientHeight = 0;
  uint64_t framesBefore = 0;
  HostFrameInfo frame{};
  // Closes the window by its close box once the loop has presented twenty
  // frames (or after a bound: a close during start-up must end as cleanly).
  std::thread closer([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!stop.load() && std::chrono::steady_clock::now() < end) {
      HWND window = FindWindowA("ZkLib", nullptr);
      if (window != nullptr) {
        framesBefore = HostGetLastFrame(nullptr).Count;
        while (!stop.load() && std::chrono::steady_clock::now() < end &&
               (frame = HostGetLastFrame(nullptr)).Count < framesBefore + 20) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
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
  // The loop presents the back screen once a pass.
  EXPECT_GE(frame.Count, framesBefore + 20);
  EXPECT_EQ(frame.Width, 640);
  EXPECT_EQ(frame.Height, 480);
  EXPECT_EQ(SystemState.WindowIconId, 333);
  EXPECT_EQ(SystemState.AppLog.LogOff, 1);
  EXPECT_EQ(SystemState.MainWindow, nullptr);
  EXPECT_EQ(FindWindowA("ZkLib", nullptr), nullptr);
  EXPECT_EQ(SystemState.MessageThreadEnded.load(), 1);
  EXPECT_EQ(SystemState.Lock.LockCreated.load(), 0);
}

}  // namespace
