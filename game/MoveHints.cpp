/*
 * Works out which cells to advise by trying rules in order of urgency: win, block, centre, then
 * replies for particular move counts. The first rule that applies ends the search, so hints of
 * different rules do not mix. When none applies, as with four marks, no open pair and the centre
 * taken, the map stays empty.
 */
#include "MoveHints.h"

#include <cstring>

#include "BoardLines.h"
#include "ForkSearch.h"
#include "GameState.h"

namespace {

int FlagCell(BoardCell cell) {
  uint8_t& flag = GameState.HintMap[cell.Column][cell.Row];
  // A cell shared by two lines counts once, so the totals are of distinct cells.
  if (flag) return 0;
  flag = 1;
  return 1;
}

int MarkLinesOfTwo(bool playersLines) {
  int flagged = 0;
  for (const auto& line : BoardLines) {
    LineCount count = CountLine(line);
    int own = playersLines ? count.Player : count.Computer;
    int other = playersLines ? count.Computer : count.Player;
    // Two marks of one side and none of the other leave exactly one empty cell, so LastEmpty is
    // the cell that completes the line.
    if (own == 2 && other == 0) flagged += FlagCell(count.LastEmpty);
  }
  return flagged;
}

constexpr BoardCell Corners[4] = {CellTL, CellTR, CellBL, CellBR};

// Opposite corners held by the player and the computer, and the two other
// corners to flag.
struct OppositeCorners {
  BoardCell Players;
  BoardCell Computers;
  BoardCell Other1;
  BoardCell Other2;
};

constexpr OppositeCorners OppositeCornerHints[4] = {
    {CellTL, CellBR, CellTR, CellBL},
    {CellBL, CellTR, CellTL, CellBR},
    {CellTR, CellBL, CellTL, CellBR},
    {CellBR, CellTL, CellTR, CellBL},
};

// The player holds the centre after one move each.
void MarkCentreReplyHints() {
  // A computer mark on the left or right edge flags the whole of rows 0 and 2, six cells; one at
  // the top or bottom does the same with columns 0 and 2. A corner mark flags only the corner
  // opposite.
  if (IsComputerCell(CellL) || IsComputerCell(CellR)) {
    for (int8_t column = 0; column < 3; ++column) {
      FlagCell({column, 0});
      FlagCell({column, 2});
    }
  } else if (IsComputerCell(CellT) || IsComputerCell(CellB)) {
    for (int8_t row = 0; row < 3; ++row) {
      FlagCell({0, row});
      FlagCell({2, row});
    }
  } else if (IsComputerCell(CellTL)) {
    FlagCell(CellBR);
  } else if (IsComputerCell(CellBR)) {
    FlagCell(CellTL);
  } else if (IsComputerCell(CellTR)) {
    FlagCell(CellBL);
  } else if (IsComputerCell(CellBL)) {
    FlagCell(CellTR);
  }
}

}  // namespace

int MarkWinningHints() { return MarkLinesOfTwo(true); }

int MarkBlockingHints() { return MarkLinesOfTwo(false); }

void ComputeHintMap() {
  const int moveCount = GameState.MoveCount;
  std::memset(GameState.HintMap, 0, sizeof GameState.HintMap);

  if (MarkWinningHints() > 0) return;
  if (MarkBlockingHints() > 0) return;
  if (IsEmptyCell(CellCentre)) {
    FlagCell(CellCentre);
    return;
  }
  // The centre is known to be taken here, so the single mark on the board is the one in it.
  if (moveCount == 1) {
    for (BoardCell corner : Corners) FlagCell(corner);
    return;
  }
  BoardCell fork;
  if (moveCount > 4 && FindForkCell(SidePlayer, &fork)) {
    FlagCell(fork);
    return;
  }
  if (moveCount == 2 && IsPlayerCell(CellCentre)) {
    MarkCentreReplyHints();
    return;
  }
  // For example, with the player on CellTL and the computer on the centre and CellBR, the diagonal
  // is full and there is nothing to block, so CellTR and CellBL are flagged.
  if (moveCount == 3 && IsComputerCell(CellCentre)) {
    for (const OppositeCorners& corners : OppositeCornerHints) {
      if (IsPlayerCell(corners.Players) && IsComputerCell(corners.Computers)) {
        FlagCell(corners.Other1);
        FlagCell(corners.Other2);
        return;
      }
    }
  }
}
