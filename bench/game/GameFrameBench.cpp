// The game's frames drawn and presented offscreen, 640x480 on a 32-bit and
// on a 16-bit desktop: the title screen, a board in mid-game with the hint
// highlight under the pointer and the pulsing turn box, and that board with
// the end's curtain half down. CPU time per frame; the goal is under 1 ms.
// Each runs on the 2D path and, with the Direct3D stand-in switched on, on
// the Direct3D path (graphs as texture pieces, boxes and glyphs as quads).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "GameFlow.h"
#include "GameScreens.h"
#include "GameState.h"
#include "ZkLib.h"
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
  benchmark::RunSpecifiedBenchmarks();
  if (started) EndLibrary();
  benchmark::Shutdown();
  return 0;
}
