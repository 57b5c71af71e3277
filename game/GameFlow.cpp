#include "GameFlow.h"

#include "ComputerPlayer.h"
#include "GameAssets.h"
#include "GameRandom.h"
#include "GameScreens.h"
#include "GameState.h"
#include "Judge.h"
#include "MoveHints.h"
#include "RecordDisplay.h"
#include "ScreenLayout.h"
#include "ZkLib.h"

namespace {

constexpr int KeyEscape = 1;  // DirectInput key code
constexpr int MouseLeft = 1;
constexpr int MouseRight = 2;
constexpr int FlashAfterPasses = 20;
constexpr int CurtainSteps = 60;
constexpr int TextLineY = 460;

bool WindowGone() { return ProcessMessage() != 0; }

uint32_t White() { return MakeScreenColor(255, 255, 255); }

// Places the player's mark on an empty cell. False when the cell is taken.
bool PlacePlayerMark(BoardCell cell) {
  if (!IsEmptyCell(cell)) return false;
  CellAt(cell) = GameState.PlayerMark;
  GameState.LastPlayerColumn = static_cast<uint8_t>(cell.Column);
  GameState.LastPlayerRow = static_cast<uint8_t>(cell.Row);
  ++GameState.MoveCount;
  GameState.Turn = TurnComputer;
  return true;
}

// The strength button abandons the game: neither side is counted.
void ChangeStrength() {
  WaitMilliseconds(250);
  PresentScreen();
  GameState.StrengthChanged = 1;
  GameState.Strength = static_cast<int8_t>((GameState.Strength + 1) % 3);
  DrawGameFrame();
  WaitMilliseconds(200);
  GameState.Turn = TurnNobody;
}

// Holding the right button long enough flashes the screen white, once a run;
// from then on the player always begins.
void CountRightButtonPass() {
  ++GameState.RightButtonCount;
  if (GameState.RightButtonCount > FlashAfterPasses && !GameState.FlashDone) {
    DrawRectangle(0, 0, 639, 479, White(), 1);
    PresentScreen();
    GameState.FlashDone = 1;
  }
}

// The buttons are level-triggered: a held button acts on every pass.
GameStep RunPlayerInput() {
  while (!WindowGone()) {
    int32_t x = 0, y = 0;
    GetMousePosition(&x, &y);
    GameState.PointerX = x;
    GameState.PointerY = y;
    const int buttons = GetMouseButtons();
    bool placed = false;
    if (buttons & MouseLeft) {
      BoardCell cell;
      if (OnQuitButton(x, y)) return GameStep::Quit;
      if (BoardCellAt(x, y, &cell)) {
        placed = PlacePlayerMark(cell);
      } else if (OnStrengthButton(x, y)) {
        ChangeStrength();
        return GameStep::NewGame;
      } else if (OnHintButton(x, y)) {
        GameState.HintDisplay ^= 1;
        WaitMilliseconds(150);
      }
    } else if (buttons & MouseRight) {
      CountRightButtonPass();
    }
    DrawGameFrame();
    if (placed) break;
  }
  return GameStep::Continue;
}

// The computer thinks for 1000, 900 or 800 ms by strength, drawing frames,
// then moves unless the judge finds a draw first.
void PlayComputerTurn() {
  const uint32_t thinkMilliseconds = 1000 - 100 * GameState.Strength;
  const uint32_t start = static_cast<uint32_t>(GetMillisecondCount(0));
  while (static_cast<uint32_t>(GetMillisecondCount(0)) - start <= thinkMilliseconds) DrawGameFrame();
  if (PlayComputerMove()) {
    DrawGameFrame();
    WaitMilliseconds(200);
    GameState.Turn = TurnPlayer;
    ComputeHintMap();
  }
}

const char* ResultText() {
  switch (GameState.Result) {
    case ResultComputerWon:
      return "ゲーム終了　コンピュータの勝ち！";
    case ResultPlayerWon:
      return "ゲーム終了　プレイヤーの勝ち！";
    default:
      return "ゲーム終了　引き分けでした。";
  }
}

// The curtain falls over the final board, the result is shown and counted,
// then the player is asked for another game.
GameStep EndGame() {
  for (int step = 0; step < CurtainSteps; ++step) {
    for (int x = 0; x < 640; x += 40) DrawGraphAt(x, 8 * step, GameState.CurtainTile, 1);
    PresentScreen();
    WaitMilliseconds(38);
  }
  DrawStringAt(12, TextLineY, ResultText(), White(), 0);
  CountGameResult();
  PresentScreen();
  WaitForKeyPress();
  DrawStringAt(12, 420, "もう一回？　やる＝左クリック　やらない＝右クリック", White(), 0);
  PresentScreen();
  for (;;) {
    // The window's end is seen by the next pass of the game loop.
    if (WindowGone()) return GameStep::Continue;
    const int buttons = GetMouseButtons();
    if (buttons & MouseRight) {
      GameState.Quit = 1;
      return GameStep::Quit;
    }
    if (buttons & MouseLeft) return GameStep::NewGame;
    WaitMilliseconds(1);
  }
}

}  // namespace

void PrepareNewGame() {
  GameStateRecord& g = GameState;
  ClearScreenLog();
  g.StrengthChanged = 0;
  g.BoardLeft = 221;
  g.BoardTop = 141;
  g.BoardRight = 419;
  g.BoardBottom = 339;
  g.CellSize = 65;
  g.PointerX = 0;
  g.PointerY = 0;
  for (auto& column : g.Board) {
    for (uint8_t& cell : column) cell = CellEmpty;
  }
  g.PlayerMark = 0;
  g.ComputerMark = 0;
  g.BlockColumn = -1;
  g.BlockRow = -1;
  g.Turn = TurnNobody;
  g.Result = ResultNone;
  g.MoveCount = 0;
  g.RedrawCount = 0;
  g.Quit = 0;
  DeleteAllGraphs(0);
  LoadGameImages();
}

void ChooseFirstMover() {
  GameStateRecord& g = GameState;
  g.Turn = static_cast<int8_t>(GameRandomSource(1));
  if (g.FlashDone) g.Turn = TurnPlayer;
  WaitMilliseconds(400);
  if (g.Turn == TurnPlayer) {
    DrawStringAt(12, TextLineY, "ゲームスタート！　先攻はプレイヤーです。", White(), 0);
    g.PlayerMark = 1;
    g.ComputerMark = 2;
    ComputeHintMap();
  } else {
    DrawStringAt(12, TextLineY, "ゲームスタート！　先攻はコンピュータです。", White(), 0);
    g.PlayerMark = 2;
    g.ComputerMark = 1;
  }
  PresentScreen();
  WaitForKeyPress();
  ClearDrawTarget();
}

GameStep ChooseStrength() {
  int strength = -1;
  while (strength < 0) {
    if (WindowGone()) return GameStep::Closed;
    WaitForKeyPress();
    int32_t x = 0, y = 0;
    GetMousePosition(&x, &y);
    strength = TitleStrengthAt(x, y);
    PresentScreen();
  }
  GameState.Strength = static_cast<int8_t>(strength);
  return GameStep::NewGame;
}

GameStep RunGamePass() {
  if (GameState.Turn == TurnPlayer) {
    const GameStep input = RunPlayerInput();
    if (input != GameStep::Continue) return input;
  }
  // Escape is seen here, once a pass, not while the player's input waits.
  if (WindowGone() || CheckKeyDown(KeyEscape)) return GameStep::Closed;
  JudgeBoard();
  if (GameState.Result != ResultNone) GameState.Turn = TurnNobody;
  if (GameState.Turn == TurnComputer) {
    PlayComputerTurn();
    if (WindowGone()) return GameStep::Closed;
    JudgeBoard();
  }
  DrawGameFrame();
  if (GameState.Result != ResultNone) return EndGame();
  return GameStep::Continue;
}
