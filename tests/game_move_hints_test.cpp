// The hint map.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "MoveHints.h"
#include "support/GameBoard.h"

namespace {

// The hint map in the board's text form, '#' for a flagged cell.
std::string HintText() {
  // Rows run in the outer loop although the map is indexed [column][row], so the text reads as the
  // board looks: "..# #.. ..." flags column 2 of row 0 and column 0 of row 1.
  std::string text;
  for (int row = 0; row < 3; ++row) {
    if (row > 0) text += ' ';
    for (int column = 0; column < 3; ++column) text += GameState.HintMap[column][row] ? '#' : '.';
  }
  return text;
}

class MoveHintsTest : public GameTest {};

TEST_F(MoveHintsTest, Cases) {
  // X is the player and O the computer. "XX. OO. ..." flags only the cell that completes X's row,
  // not the one that stops O's. In the fork row, X at bottom right opens both the bottom row and
  // the right column.
  struct Case {
    const char* what;
    const char* board;
    const char* hints;
  } cases[] = {
      {"the player begins", "... ... ...", "... .#. ..."},
      {"every winning line", "XX. .O. X.O", "..# #.. ..."},
      {"winning before blocking", "XX. OO. ...", "..# ... ..."},
      {"blocking", "OO. X.. ..X", "..# ... ..."},
      {"empty centre", "O.. ... ...", "... .#. ..."},
      {"one move", "... .O. ...", "#.# ... #.#"},
      {"fork", "XO. OOX .X.", "... ... ..#"},
      {"centre, computer on L", "... OX. ...", "### ... ###"},
      {"centre, computer on R", "... .XO ...", "### ... ###"},
      {"centre, computer on T", ".O. .X. ...", "#.# #.# #.#"},
      {"centre, computer on B", "... .X. .O.", "#.# #.# #.#"},
      {"centre, computer on TL", "O.. .X. ...", "... ... ..#"},
      {"centre, computer on TR", "..O .X. ...", "... ... #.."},
      {"centre, computer on BL", "... .X. O..", "..# ... ..."},
      {"centre, computer on BR", "... .X. ..O", "#.. ... ..."},
      {"opposite corners, player TL", "X.. .O. ..O", "..# ... #.."},
      {"opposite corners, player BR", "O.. .O. ..X", "..# ... #.."},
      {"opposite corners, player TR", "..X .O. O..", "#.. ... ..#"},
      {"opposite corners, player BL", "..O .O. X..", "#.. ... ..#"},
      {"corner answered in the centre", "X.. .O. ...", "... ... ..."},
      {"no rule", "X.. .O. .X.", "... ... ..."},
  };
  for (const Case& c : cases) {
    // Each row starts from a fresh state, so no result depends on the row before it.
    GameState = GameStateRecord{};
    SetBoard(c.board);
    std::memset(GameState.HintMap, 1, sizeof GameState.HintMap);  // rebuilt whole
    ComputeHintMap();
    EXPECT_EQ(HintText(), c.hints) << c.what << " [" << c.board << "]";
  }
}

TEST_F(MoveHintsTest, MarkersCountWhatTheyFlag) {
  SetBoard("XX. .O. X.O");
  EXPECT_EQ(MarkWinningHints(), 2);
  // O's diagonal pair could only be completed at top left, which X holds.
  EXPECT_EQ(MarkBlockingHints(), 0);
  SetBoard("OO. ..X O.X");
  // Both boards flag the same two cells, so flags left by MarkWinningHints could satisfy the text
  // comparison below without MarkBlockingHints setting any.
  std::memset(GameState.HintMap, 0, sizeof GameState.HintMap);
  EXPECT_EQ(MarkBlockingHints(), 2);
  EXPECT_EQ(HintText(), "..# #.. ...");
}

}  // namespace
