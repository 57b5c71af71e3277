// The game's frames drawn and presented offscreen, 640x480 on a 32-bit and
// on a 16-bit desktop: the title screen, and a board in mid-game with the
// hint highlight under the pointer and the pulsing turn box. CPU time per
// frame; the goal is under 1 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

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

bool StartLibrary(HostPixelLayout layout) {
  if (!HostSetVirtualDesktop(1024, 768, layout)) return false;
  ChangeWindowMode(1);
  SetAppLogEnabled(0);
  if (InitLibrary() == -1) return false;
  SetDrawTarget(DrawTargetBack);
  PrepareNewGame();
  return true;
}

void RunFrames(benchmark::State& state, void (*frame)()) {
  for (auto _ : state) frame();
  state.SetItemsProcessed(state.iterations());
}

int titleFont = -1;

void TitleFrame() {
  DrawTitleScreenInFont(titleFont);
  PresentScreen();
}

void BoardFrame() { DrawGameFrame(); }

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
  } depths[] = {{"32", HostPixelLayout::Xrgb8888}, {"16", HostPixelLayout::Rgb565}};
  for (const auto& depth : depths) {
    if (!StartLibrary(depth.Layout)) {
      std::fprintf(stderr, "the library did not start on a %s-bit desktop\n", depth.Name);
      return 1;
    }
    titleFont = CreateFontToHandle("タイトルフォント", 89, 9, 3, -1, -1, -1, -1);
    const std::string suffix = std::string("/") + depth.Name + "bit";
    std::vector<benchmark::internal::Benchmark*> marks = {
        benchmark::RegisterBenchmark(("game/title" + suffix).c_str(), RunFrames, TitleFrame),
        benchmark::RegisterBenchmark(("game/mid_game_board" + suffix).c_str(),
                                     [](benchmark::State& state) {
                                       SetUpMidGame();
                                       RunFrames(state, BoardFrame);
                                     })};
    for (auto* mark : marks) mark->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::ClearRegisteredBenchmarks();
    EndLibrary();
  }
  benchmark::Shutdown();
  return 0;
}
