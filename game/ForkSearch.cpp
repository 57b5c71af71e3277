/*
 * Finds a cell where one more mark would give a side two lines at once that each need a single
 * further mark. Each empty cell is rated by counting the lines through it that are still open to
 * that side.
 */
#include "ForkSearch.h"

namespace {

constexpr int RowLines = 0;     // lines 0-2 of BoardLines
constexpr int ColumnLines = 3;  // lines 3-5
constexpr int MainDiagonal = 6;
constexpr int AntiDiagonal = 7;

bool LineFavours(int lineIndex, int side) {
  LineCount count = CountLine(BoardLines[lineIndex]);
  int own = side == SideComputer ? count.Computer : count.Player;
  int other = side == SideComputer ? count.Player : count.Computer;
  return own == 1 && other == 0;
}

}  // namespace

int CountForkPotential(int column, int row, int side) {
  int potential = 0;
  if (LineFavours(RowLines + row, side)) ++potential;
  if (LineFavours(ColumnLines + column, side)) ++potential;
  if (column == row && LineFavours(MainDiagonal, side)) ++potential;
  if (column + row == 2 && LineFavours(AntiDiagonal, side)) ++potential;
  return potential;
}

int FindForkCell(int side, BoardCell* found) {
  for (int8_t row = 0; row < 3; ++row) {
    for (int8_t column = 0; column < 3; ++column) {
      BoardCell cell{column, row};
      // The count ignores whether the cell itself is taken, so that is tested here.
      if (IsEmptyCell(cell) && CountForkPotential(column, row, side) >= 2) {
        *found = cell;
        return 1;
      }
    }
  }
  return 0;
}
