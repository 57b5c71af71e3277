// The game's entry: it opens its titled window, runs until the window is
// closed, then ends the library and reports the close with -1.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "GameMain.h"
#include "core/ApiLock.h"
#include "core/SystemState.h"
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
  // Closes the window by its close box a while after it has shown up, when
  // start-up has normally finished (a close during start-up must end as
  // cleanly).
  std::thread closer([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!stop.load() && std::chrono::steady_clock::now() < end) {
      HWND window = FindWindowA("ZkLib", nullptr);
      if (window != nullptr) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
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
  EXPECT_EQ(SystemState.WindowIconId, 333);
  EXPECT_EQ(SystemState.AppLog.LogOff, 1);
  EXPECT_EQ(SystemState.MainWindow, nullptr);
  EXPECT_EQ(FindWindowA("ZkLib", nullptr), nullptr);
  EXPECT_EQ(SystemState.MessageThreadEnded.load(), 1);
  EXPECT_EQ(LibraryLock.LockCreated.load(), 0);
}

}  // namespace
