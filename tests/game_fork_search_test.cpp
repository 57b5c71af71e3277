// Fork potential and the fork search.
#include <gtest/gtest.h>

#include "ForkSearch.h"
#include "support/GameBoard.h"

namespace {

class ForkSearchTest : public GameTest {};

TEST_F(ForkSearchTest, PotentialCountsLinesWithExactlyOneOwnMark) {
  struct Case {
    const char* board;
    int column, row, side, potential;
  } cases[] = {
      // TR: its row, its column and the anti-diagonal, never the main one.
      {"O.. ... ...", 2, 0, SideComputer, 1},
      {"... ... O..", 2, 0, SideComputer, 1},
      {"... ... ..O", 2, 0, SideComputer, 1},
      // The centre: both diagonals.
      {"O.O ... ...", 1, 1, SideComputer, 2},
      {"... O.. ...", 1, 1, SideComputer, 1},
      // An edge has no diagonal.
      {"... ... O.O", 1, 0, SideComputer, 0},
      // Two own marks, or one of each side, or only the other side's: no.
      {"OO. ... ...", 2, 0, SideComputer, 0},
      {"OX. ... ...", 2, 0, SideComputer, 0},
      {"X.. ... ...", 2, 0, SideComputer, 0},
      {"O.O ... O.O", 1, 1, SideComputer, 0},
      // The cell itself is not tested: its own mark counts on its lines.
      {"... O.. ...", 0, 1, SideComputer, 2},
      // The player's side, up to all four lines through the centre.
      {"X.. ..X OX.", 1, 1, SidePlayer, 3},
      {"X.X ..X .X.", 1, 1, SidePlayer, 4},
  };
  for (const Case& c : cases) {
    GameState = GameStateRecord{};
    SetBoard(c.board);
    EXPECT_EQ(CountForkPotential(c.column, c.row, c.side), c.potential)
        << c.board << " cell (" << c.column << ", " << c.row << ") side " << c.side;
  }
}

TEST_F(ForkSearchTest, FindsTheFirstEmptyCellInRowOrder) {
  // One mark gives no cell more than one line.
  SetBoard("O.. ... ...");
  BoardCell found{-1, -1};
  ASSERT_EQ(FindForkCell(SideComputer, &found), 0);
  EXPECT_EQ(found.Column, -1);

  // T has potential 1, TR 2 (row 0 and column 2); BL has 2 as well but comes later.
  SetBoard("O.. ... ..O");
  ASSERT_EQ(FindForkCell(SideComputer, &found), 1);
  EXPECT_EQ(found.Column, 2);
  EXPECT_EQ(found.Row, 0);

  SetBoard("XO. OOX .X.");
  ASSERT_EQ(FindForkCell(SidePlayer, &found), 1);
  EXPECT_EQ(found.Column, 2);
  EXPECT_EQ(found.Row, 2);
  EXPECT_EQ(FindForkCell(SideComputer, &found), 0);
}

}  // namespace
