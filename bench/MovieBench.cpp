// A 640 x 480 24-bit movie frame copied from its sample surface into a
// graph, the work each new frame costs a draw: converted into 2D graphs on
// 16 and 32-bit screens, and into texture graphs with Direct3D on. The first
// frame comes from the stream once; reading frames from the file is left out,
// since the stream runs on the real clock and a short movie soon ends. The
// library runs offscreen on one desktop at a time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ZkLib.h"
#include "core/ApiLock.h"
#include "d3d/TextureTransfer.h"
#include "display/GraphHandles.h"
#include "display/GraphLoading.h"
#include "display/Movies.h"
#include "display/Surface2D.h"
#include "display/ScreenState.h"
#include "host/HostDirect3DFake.h"
#include "host/HostDisplay.h"
#include "host/HostPaths.h"
#include "support/AviWriter.h"

namespace {

struct Setup {
  HostPixelLayout Layout;
  bool Texture;
};

bool started = false;
Setup current{};
std::string moviePath;  // POSIX

// The movie file, written once.
bool WriteMovieFile() {
  if (!moviePath.empty()) return true;
  char name[] = "/tmp/zkbench-movie-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return false;
  AviOptions options;
  options.Width = 640;
  options.Height = 480;
  options.Bits = 24;
  options.Frames = 8;
  const std::vector<uint8_t> bytes = WriteAvi(options);
  const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  if (!written) {
    unlink(name);
    return false;
  }
  moviePath = name;
  std::atexit([] { unlink(moviePath.c_str()); });
  return true;
}

void EndStarted() {
  if (!started) return;
  EndLibrary();
  started = false;
  DirectDrawScreenState.ScreenWidth = DirectDrawScreenState.ScreenHeight = 0;
  DirectDrawScreenState.ScreenColorBits = DirectDrawScreenState.ScreenImageBits = 0;
}

// Null, or what could not be set up.
const char* Use(const Setup& setup) {
  if (started && current.Layout == setup.Layout && current.Texture == setup.Texture) return nullptr;
  EndStarted();
  if (!WriteMovieFile()) return "the movie file could not be written";
  if (!HostSetVirtualDesktop(1024, 768, setup.Layout)) return "no desktop of that depth";
  // A library running elsewhere on the machine does not refuse this one.
  setenv("ZK_INSTANCE_NAMESPACE", ("bench-" + std::to_string(getpid())).c_str(), 0);
  HostEnableDirect3D(setup.Texture);
  ChangeWindowMode(1);
  SetAppLogEnabled(0);
  if (InitLibrary() == -1) return "the library did not start";
  SetDrawTarget(DrawTargetBack);
  started = true;
  current = setup;
  return nullptr;
}

void PlayFrames(benchmark::State& state, Setup setup) {
  std::string windowsName;
  const char* failure = Use(setup);
  if (failure == nullptr && !HostPosixToWindowsPath(moviePath, &windowsName)) {
    failure = "the movie file has no name on the path layer";
  }
  if (failure != nullptr) {
    state.SkipWithError(failure);
    return;
  }
  EnterApiLock();
  const int graph = LoadImageOrMovieToGraph(windowsName.c_str(), setup.Texture ? 1 : 0, 0, 0);
  GraphRecord* record = GetGraphRecord(graph);
  if (record == nullptr || (record->CreateParam.TextureFlag != 0) != setup.Texture) {
    if (graph != -1) DeleteGraphHandle(graph, 0);
    LeaveApiLock();
    state.SkipWithError("no graph of that kind for the movie");
    return;
  }
  PlayGraphMovie(graph);
  UpdateGraphMovieFrame(graph);  // the first frame into the sample surface
  MovieRecord* movie = GetMovieRecord(record->MovieHandle);
  if (movie == nullptr) {
    DeleteGraphHandle(graph, 0);
    LeaveApiLock();
    state.SkipWithError("the graph holds no movie");
    return;
  }
  for (auto _ : state) {
    const int copied = setup.Texture ? G_D3D_CopyMovieFrameToGraph(movie, record)
                                     : CopyMovieFrameToGraph2D(movie, record);
    if (copied != 0) {
      state.SkipWithError("the frame copy failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  DeleteGraphHandle(graph, 0);
  LeaveApiLock();
  state.counters["frames/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

void RegisterMovieBenchmarks() {
  for (bool texture : {false, true}) {
    for (int depth : {16, 32}) {
      const Setup setup{depth == 16 ? HostPixelLayout::Rgb565 : HostPixelLayout::Xrgb8888, texture};
      const std::string name = std::string("movie/") + (texture ? "texture" : "2d") + "/" +
                               std::to_string(depth) + "/640x480-24bit";
      benchmark::RegisterBenchmark(name.c_str(),
                                   [=](benchmark::State& s) { PlayFrames(s, setup); })
          ->Unit(benchmark::kMicrosecond);
    }
  }
}

const bool Registered = (RegisterMovieBenchmarks(), true);

}  // namespace
