// The game's entry: the library options, start-up, the title screen and the
// game loop, and the three ways out.
#include "GameMain.h"

#include "GameAssets.h"
#include "GameFlow.h"
#include "GameScreens.h"
#include "GameState.h"
#include "WinRecord.h"
#include "ZkLib.h"

namespace {

constexpr int GameIconResource = 333;
constexpr int MusicPlayLoop = 3;

// Options that take effect at start-up.
void SetStartOptions() {
  ChangeWindowMode(1);
  SetAppLogEnabled(0);
  SetWindowIconResource(GameIconResource);
  SetWindowTitle("ピルカゲームズ");
}

// Escape and a closed window end the library too (its music file and window
// go with it), but save nothing.
int EndWithoutSaving() {
  EndLibrary();
  return -1;
}

int EndAndSave() {
  SaveWinRecord();
  EndLibrary();
  return 0;
}

// A new game: the record is read before the first one of the run.
void StartNewGame(bool* firstGame) {
  if (*firstGame) {
    LoadWinRecord();
    *firstGame = false;
  }
  PrepareNewGame();
  DrawGameFrame();
  ChooseFirstMover();
  DrawGameFrame();
  WaitMilliseconds(400);
}

}  // namespace

int WinMain(void*, void*, char*, int) {
  SetStartOptions();
  if (InitLibrary() == -1) return -1;

  ShowMouseCursor(1);
  SetRunWhileInactive(1);
  SetDrawTarget(DrawTargetBack);
  ShowMouseCursor(1);

  PrepareNewGame();
  DrawTitleScreen();
  PresentScreen();
  DrawTitleScreen();

  // Without the file the handle is -1, the play fails and the game is silent.
  GameState.Music = LoadMusicMem(MusicFileName);
  PlayMusicHandle(GameState.Music, MusicPlayLoop);

  GameStep step = ChooseStrength();
  bool firstGame = true;
  for (;;) {
    switch (step) {
      case GameStep::Closed:
        return EndWithoutSaving();
      case GameStep::Quit:
        return EndAndSave();
      case GameStep::NewGame:
        StartNewGame(&firstGame);
        break;
      case GameStep::Continue:
        break;
    }
    step = RunGamePass();
  }
}
