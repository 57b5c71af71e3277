/*
 * Settles the result by counting the marks on the board line by line. A win is written whatever
 * stands there, while a draw only fills an empty result, so a full board judged a draw at an early
 * line still becomes a win at a later one.
 */
#include "Judge.h"

#include "BoardLines.h"
#include "GameState.h"

namespace {

// The verdict after one line has been counted.
void JudgeLine(int playerCount, int computerCount) {
  if (playerCount == 3) {
    GameState.Result = ResultPlayerWon;
  } else if (computerCount == 3) {
    GameState.Result = ResultComputerWon;
  }
  if (GameState.MoveCount == 9 && GameState.Result == ResultNone) GameState.Result = ResultDraw;
}

}  // namespace

void ForgetPointerPosition() {
  GameState.PointerX = -1;
  GameState.PointerY = -1;
}

void JudgeBoard() {
  for (const auto& line : BoardLines) {
    LineCount count = CountLine(line);
    JudgeLine(count.Player, count.Computer);
  }
  ForgetPointerPosition();
}
