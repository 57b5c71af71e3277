// How long a close request waits while a large image loads: the close is
// asked the moment the load starts, and the time runs until the window has
// ended (the pump reports it gone). The load holds the lock and the pump
// does not run during it, so the row is the load's own length plus the end.
// Rows: a 640 x 480 BMP header followed by a gigabyte of zeros (only the
// header's rows are read), a legal 2048 x 2048 24-bit BMP (12 MiB of rows),
// and no load at all, the close alone. The library runs offscreen.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ZkLib.h"
#include "core/SystemState.h"
#include "display/ScreenState.h"
#include "host/HostDisplay.h"
#include "host/HostInject.h"
#include "host/HostPaths.h"
#include "host/HostWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

struct LoadCase {
  const char* Name;
  int32_t Width, Height;  // 0: no image is loaded
  int64_t FileBytes;
};

// A 24-bit bottom-up BMP header, then zeros up to `fileBytes`, as a sparse
// file; its Windows-form name, "" on failure.
std::string WriteBmp(const LoadCase& c) {
  std::vector<uint8_t> h(54, 0);
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) h[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  const uint32_t rows = static_cast<uint32_t>((c.Width * 3 + 3) / 4 * 4 * int64_t{c.Height});
  h[0] = 'B', h[1] = 'M';
  put32(2, 54 + rows);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(c.Width));
  put32(22, static_cast<uint32_t>(c.Height));
  h[26] = 1;
  h[28] = 24;
  put32(34, rows);
  char name[] = "/tmp/zkbench-close-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return "";
  const bool written = write(fd, h.data(), h.size()) == static_cast<ssize_t>(h.size()) &&
                       ftruncate(fd, c.FileBytes) == 0;
  close(fd);
  std::string windowsName;
  if (!written || !HostPosixToWindowsPath(name, &windowsName)) {
    unlink(name);
    return "";
  }
  return windowsName;
}

void ForgetScreen() {
  DirectDrawScreenState.ScreenWidth = DirectDrawScreenState.ScreenHeight = 0;
  DirectDrawScreenState.ScreenColorBits = DirectDrawScreenState.ScreenImageBits = 0;
}

void CloseWhileLoading(benchmark::State& state, LoadCase c) {
  std::string windowsName, posixName;
  if (c.Width != 0) {
    windowsName = WriteBmp(c);
    if (windowsName.empty() || !HostWindowsToPosixPath(windowsName.c_str(), &posixName)) {
      state.SkipWithError("the image file could not be written");
      return;
    }
  }
  // Each iteration starts a library of its own; one another benchmark left
  // running ends first.
  if (SystemState.LibraryInitialised) EndLibrary();
  ForgetScreen();
  setenv("ZK_INSTANCE_NAMESPACE", ("bench-" + std::to_string(getpid())).c_str(), 0);
  bool loaded = true;
  for (auto _ : state) {
    if (!HostSetVirtualDesktop(1024, 768, HostPixelLayout::Xrgb8888)) {
      state.SkipWithError("no desktop");
      break;
    }
    ChangeWindowMode(1);
    SetAppLogEnabled(0);
    if (InitLibrary() == -1) {
      state.SkipWithError("the library did not start");
      break;
    }
    HWND window = FindWindowA("ZkLib", nullptr);
    std::atomic<bool> loading{false};
    Clock::time_point asked;
    std::thread closer([&] {
      while (!loading.load()) std::this_thread::yield();
      asked = Clock::now();
      HostInjectClose(window);
    });
    loading = true;
    if (c.Width != 0) loaded = loaded && LoadFileToGraph(windowsName.c_str()) != -1;
    closer.join();
    while (ProcessMessage() == 0) {
    }
    const Clock::time_point ended = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(ended - asked).count());
    EndLibrary();
    ForgetScreen();
  }
  if (!loaded) state.SkipWithError("the image did not load");
  if (!posixName.empty()) unlink(posixName.c_str());
}

const bool Registered = [] {
  const LoadCase cases[] = {
      {"close/while_loading/bmp_640x480_then_1GiB", 640, 480, int64_t{1} << 30},
      {"close/while_loading/bmp_2048x2048", 2048, 2048, 54 + int64_t{2048} * 2048 * 3},
      {"close/no_load", 0, 0, 0},
  };
  for (const LoadCase& c : cases) {
    benchmark::RegisterBenchmark(c.Name, [c](benchmark::State& s) { CloseWhileLoading(s, c); })
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(5)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
