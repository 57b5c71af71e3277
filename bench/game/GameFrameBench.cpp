// The game's frames drawn and presented offscreen, 640x480 on a 32-bit and
// on a 16-bit desktop: the title screen, a board in mid-game with the hint
// highlight under the pointer and the pulsing turn box, and that board with
// the end's curtain half down. CPU time per frame; the goal is under 1 ms.
// Each runs on the 2D path and, with the Direct3D stand-in switched on, on
// the Direct3D path (graphs as texture pieces, boxes and glyphs as quads).
// Beside them: frames of many keyed 32x32 sprites, and what one draw and
// one graph made and deleted cost with few and with many graphs alive.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "GameFlow.h"
#include "GameScreens.h"
#include "GameState.h"
#include "ZkLib.h"
#include "display/GraphHandles.h"
#include "host/HostDirect3DFake.h"
#include "host/HostDisplay.h"
#include "tests/support/MidGameBoard.h"

namespace {

// The library runs on one desktop depth and path at a time: a benchmark of
// another ends it and starts it again.
struct Setup {
  HostPixelLayout Layout;
  bool Direct3D;
};
bool started = false;
Setup startedSetup = {HostPixelLayout::Xrgb8888, false};
int titleFont = -1;

bool UseSetup(Setup setup) {
  if (started && startedSetup.Layout == setup.Layout && startedSetup.Direct3D == setup.Direct3D) {
    return true;
  }
  if (started) EndLibrary();
  started = false;
  HostEnableDirect3D(setup.Direct3D);
  if (!HostSetVirtualDesktop(1024, 768, setup.Layout)) return false;
  ChangeWindowMode(1);
  SetAppLogEnabled(0);
  if (InitLibrary() == -1) return false;
  SetDrawTarget(DrawTargetBack);
  PrepareNewGame();
  titleFont = CreateFontToHandle("タイトルフォント", 89, 9, 3, -1, -1, -1, -1);
  started = true;
  startedSetup = setup;
  return true;
}

void TitleFrames(benchmark::State& state, Setup setup) {
  if (!UseSetup(setup)) {
    state.SkipWithError("the library did not start");
    return;
  }
  for (auto _ : state) {
    DrawTitleScreenInFont(titleFont);
    PresentScreen();
  }
}

void BoardFrames(benchmark::State& state, Setup setup) {
  if (!UseSetup(setup)) {
    state.SkipWithError("the library did not start");
    return;
  }
  SetUpMidGame();
  for (auto _ : state) DrawGameFrame();
}

// The board, then the curtain's first 30 rows of tiles, as the end draws
// them over it.
void CurtainFrames(benchmark::State& state, Setup setup) {
  if (!UseSetup(setup)) {
    state.SkipWithError("the library did not start");
    return;
  }
  SetUpMidGame();
  for (auto _ : state) {
    DrawGameFrame();
    for (int step = 0; step < 30; ++step) {
      for (int x = 0; x < 640; x += 40) DrawGraphAt(x, 8 * step, GameState.CurtainTile, 1);
    }
    PresentScreen();
  }
}

// `count` keyed 32x32 sprites (the game's star) spread over the screen,
// then the frame presented.
void SpriteFrames(benchmark::State& state, Setup setup, int count) {
  if (!UseSetup(setup)) {
    state.SkipWithError("the library did not start");
    return;
  }
  const int sprite = GameState.ClassStar[0];
  for (auto _ : state) {
    ClearDrawTarget();
    uint32_t seed = 12345;
    for (int i = 0; i < count; ++i) {
      seed = seed * 1103515245u + 12345u;
      DrawGraphAt(static_cast<int>((seed >> 8) % 608), static_cast<int>((seed >> 20) % 448), sprite, 1);
    }
    PresentScreen();
  }
  state.counters["per sprite"] = benchmark::Counter(
      count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Graphs kept alive while one more is drawn (draw) or made and deleted.
void GraphCosts(benchmark::State& state, Setup setup, int alive, bool makeAndDelete) {
  if (!UseSetup(setup)) {
    state.SkipWithError("the library did not start");
    return;
  }
  std::vector<int> graphs;
  for (int i = 0; i < alive; ++i) graphs.push_back(CreateBlankGraphWithFlags(8, 8, 1, 0, 0));
  const int shown = graphs.empty() ? -1 : graphs[graphs.size() / 2];
  int drawn = 0;
  for (auto _ : state) {
    if (makeAndDelete) {
      DeleteGraphHandle(CreateBlankGraphWithFlags(8, 8, 1, 0, 0), 0);
    } else {
      DrawGraphAt(drawn++ % 600, 100, shown, 0);
    }
  }
  PresentScreen();
  for (int g : graphs) DeleteGraphHandle(g, 0);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  // The generated data folder lies in the build's run folder.
  if (chdir(ZK_GAME_RUN_DIR) != 0) {
    std::fprintf(stderr, "no run folder %s\n", ZK_GAME_RUN_DIR);
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  const struct {
    const char* Name;
    Setup Use;
  } setups[] = {{"32bit", {HostPixelLayout::Xrgb8888, false}},
                {"16bit", {HostPixelLayout::Rgb565, false}},
                {"d3d/32bit", {HostPixelLayout::Xrgb8888, true}},
                {"d3d/16bit", {HostPixelLayout::Rgb565, true}}};
  for (const auto& setup : setups) {
    const std::string name = std::string("/") + setup.Name;
    benchmark::RegisterBenchmark(("game/title" + name).c_str(), TitleFrames, setup.Use)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("game/mid_game_board" + name).c_str(), BoardFrames, setup.Use)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("game/curtain" + name).c_str(), CurtainFrames, setup.Use)
        ->Unit(benchmark::kMicrosecond);
  }
  for (const auto& setup : setups) {
    const std::string name = std::string("/") + setup.Name;
    for (int count : {1000, 10000}) {
      benchmark::RegisterBenchmark(("sprites/" + std::to_string(count) + name).c_str(), SpriteFrames,
                                   setup.Use, count)
          ->Unit(benchmark::kMicrosecond);
    }
    for (int alive : {10, 30000}) {
      const std::string graphs = std::to_string(alive) + "_alive" + name;
      benchmark::RegisterBenchmark(("graphs/draw_one/" + graphs).c_str(), GraphCosts, setup.Use, alive,
                                   false);
      benchmark::RegisterBenchmark(("graphs/make_delete_one/" + graphs).c_str(), GraphCosts, setup.Use,
                                   alive, true);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  if (started) EndLibrary();
  benchmark::Shutdown();
  return 0;
}
