// The game's frames drawn and presented offscreen, 640x480 on a 32-bit and
// on a 16-bit desktop: the title screen, and a board in mid-game with the
// hint highlight under the pointer and the pulsing turn box. CPU time per
// frame; the goal is under 1 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "GameFlow.h"
#include "GameScreens.h"
#include "GameState.h"
#include "MoveHints.h"
#include "ZkLib.h"
#include "host/HostDisplay.h"

namespace {

// A game in its fourth move: the player (mark 1) began in a corner, the
// computer took the centre, the player took the opposite corner, and the
// pointer rests on a hinted empty corner with the hint display on.
void SetUpMidGame() {
  GameStateRecord& g = GameState;
  g.Strength = 2;
  g.PlayerMark = 1;
  g.ComputerMark = 2;
  g.Board[0][0] = 1;
  g.Board[1][1] = 2;
  g.Board[2][2] = 1;
  g.MoveCount = 3;
  g.Turn = TurnPlayer;
  g.HintDisplay = 1;
  g.Wins = 2;
  g.Losses = 1;
  ComputeHintMap();
  g.PointerX = 221 + 65 * 2 + 30;  // over the top-right corner
  g.PointerY = 141 + 30;
}

// The library runs on one desktop depth at a time: a benchmark of the other
// depth ends it and starts it again.
bool started = false;
HostPixelLayout startedLayout = HostPixelLayout::Xrgb8888;
int titleFont = -1;

bool UseDepth(HostPixelLayout layout) {
  if (started && startedLayout == layout) return true;
  if (started) EndLibrary();
  started = false;
  if (!HostSetVirtualDesktop(1024, 768, layout)) return false;
  ChangeWindowMode(1);
  SetAppLogEnabled(0);
  if (InitLibrary() == -1) return false;
  SetDrawTarget(DrawTargetBack);
  PrepareNewGame();
  titleFont = CreateFontToHandle("タイトルフォント", 89, 9, 3, -1, -1, -1, -1);
  started = true;
  startedLayout = layout;
  return true;
}

void TitleFrames(benchmark::State& state, HostPixelLayout layout) {
  if (!UseDepth(layout)) {
    state.SkipWithError("the library did not start");
    return;
  }
  for (auto _ : state) {
    DrawTitleScreenInFont(titleFont);
    PresentScreen();
  }
}

void BoardFrames(benchmark::State& state, HostPixelLayout layout) {
  if (!UseDepth(layout)) {
    state.SkipWithError("the library did not start");
    return;
  }
  SetUpMidGame();
  for (auto _ : state) DrawGameFrame();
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
    HostPixelLayout Layout;
  } depths[] = {{"32bit", HostPixelLayout::Xrgb8888}, {"16bit", HostPixelLayout::Rgb565}};
  for (const auto& depth : depths) {
    benchmark::RegisterBenchmark((std::string("game/title/") + depth.Name).c_str(), TitleFrames, depth.Layout)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("game/mid_game_board/") + depth.Name).c_str(), BoardFrames,
                                 depth.Layout)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  if (started) EndLibrary();
  benchmark::Shutdown();
  return 0;
}
