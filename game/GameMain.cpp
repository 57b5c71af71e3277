// The game's entry: the library options, start-up, and the run until the
// window is closed.
#include "GameMain.h"

#include "ZkLib.h"

namespace {

constexpr int GameIconResource = 333;
constexpr int FrameWaitMilliseconds = 16;

// Options that take effect at start-up.
void SetStartOptions() {
  ChangeWindowMode(1);
  SetAppLogEnabled(0);
  SetWindowIconResource(GameIconResource);
  SetWindowTitle("ピルカゲームズ");
}

}  // namespace

int WinMain(void*, void*, char*, int) {
  SetStartOptions();
  if (InitLibrary() == -1) return -1;

  ShowMouseCursor(1);
  SetRunWhileInactive(1);
  SetDrawTarget(DrawTargetBack);
  ShowMouseCursor(1);

  // Shows the back screen once a pass until the window is closed.
  while (ProcessMessage() == 0) {
    PresentScreen();
    WaitMilliseconds(FrameWaitMilliseconds);
  }
  EndLibrary();
  return -1;
}
