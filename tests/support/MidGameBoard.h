// A game in its fourth move, shared by the frame benchmark and the frame
// tests: the player (mark 1) began in a corner, the computer took the
// centre, the player took the opposite corner, and the pointer rests on a
// hinted empty corner with the hint display on.
#pragma once

#include "GameState.h"
#include "MoveHints.h"

inline void SetUpMidGame() {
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
