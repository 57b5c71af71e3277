// The game's one global record. Every field keeps its value from game to
// game unless PrepareNewGame resets it.
#pragma once

#include <cstdint>

// Cell contents: 0 empty, otherwise the mark of whoever moved first (1) or
// second (2) in this game.
constexpr uint8_t CellEmpty = 0;

constexpr int8_t TurnNobody = -1;
constexpr int8_t TurnComputer = 0;
constexpr int8_t TurnPlayer = 1;

constexpr int8_t ResultNone = -1;
constexpr int8_t ResultComputerWon = 0;
constexpr int8_t ResultPlayerWon = 1;
constexpr int8_t ResultDraw = 2;

// Wins stop being counted here; losses have no cap.
constexpr uint32_t WinCountLimit = 999;

struct GameStateRecord {
  uint8_t Board[3][3];  // [column][row]
  uint8_t PlayerMark;   // 1 or 2; 0 before the first mover is chosen
  uint8_t ComputerMark;
  int8_t Turn = TurnNobody;
  int8_t Result = ResultNone;
  int8_t MoveCount;  // marks on the board, 0..9
  int8_t Strength;   // 0, 1 or 2
  uint8_t HintDisplay;
  uint8_t HintMap[3][3];  // [column][row], 1 = hinted
  uint32_t Wins;
  uint32_t Losses;
  uint8_t LastPlayerColumn;
  uint8_t LastPlayerRow;
  int8_t BlockColumn = -1;  // -1, -1 when no threat was found
  int8_t BlockRow = -1;
  int32_t RedrawCount;  // the computer's random re-draws in the current move
  uint32_t Pulse;       // turn-highlight frame counter; never reset
  int32_t PointerX;     // last read client position; outside the board when forgotten
  int32_t PointerY;
  int8_t RightButtonCount;  // never reset
  uint8_t FlashDone;        // the hidden extra has fired in this run
  uint8_t StrengthChanged;
  uint8_t Quit;
  int16_t BoardLeft = 221;
  int16_t BoardTop = 141;
  int16_t BoardRight = 419;
  int16_t BoardBottom = 339;
  uint8_t CellSize = 65;
  int32_t Music = -1;  // library handles; -1 when not loaded
  int32_t CurtainTile = -1;
  int32_t BoardImage = -1;
  int32_t MarkImage[2] = {-1, -1};  // mark 1, mark 2
  int32_t TitleImage = -1;
  int32_t CellHighlight = -1;
  int32_t HintHighlight = -1;
  int32_t ClassStar[3] = {-1, -1, -1};
  int32_t Item[5] = {-1, -1, -1, -1, -1};  // strength labels 0-2, quit, hint
};

extern GameStateRecord GameState;
