// The judge over the eight lines.
#include <gtest/gtest.h>

#include "Judge.h"
#include "support/GameBoard.h"

namespace {

class JudgeTest : public GameTest {};

// Each line filled by one side, everything else empty.
TEST_F(JudgeTest, EveryLineWinsForEitherSide) {
  const char* lines[] = {
      "XXX ... ...", "... XXX ...", "... ... XXX", "X.. X.. X..",
      ".X. .X. .X.", "..X ..X ..X", "X.. .X. ..X", "..X .X. X..",
  };
  for (const char* line : lines) {
    for (bool computer : {false, true}) {
      std::string text = line;
      if (computer) {
        for (char& c : text) {
          if (c == 'X') c = 'O';
        }
      }
      GameState = GameStateRecord{};
      SetBoard(text);
      JudgeBoard();
      EXPECT_EQ(GameState.Result, computer ? ResultComputerWon : ResultPlayerWon) << text;
    }
  }
}

TEST_F(JudgeTest, FullBoards) {
  struct Case {
    const char* board;
    int8_t result;
  } cases[] = {
      {"XOX XOO OXX", ResultDraw},
      // The ninth mark completes the main diagonal, or only the last line
      // visited: a win either way, not a draw.
      {"XOX OXO OXX", ResultPlayerWon},
      {"OXX XXO XOO", ResultPlayerWon},
      {"XOO OOX OXX", ResultComputerWon},
  };
  for (const Case& c : cases) {
    GameState = GameStateRecord{};
    SetBoard(c.board);
    ASSERT_EQ(GameState.MoveCount, 9);
    JudgeBoard();
    EXPECT_EQ(GameState.Result, c.result) << c.board;
  }
}

TEST_F(JudgeTest, OpenBoardHasNoResultAndResultIsNeverCleared) {
  SetBoard("XO. .X. O..");
  JudgeBoard();
  EXPECT_EQ(GameState.Result, ResultNone);

  GameState.Result = ResultPlayerWon;
  SetBoard("... ... ...");
  JudgeBoard();
  EXPECT_EQ(GameState.Result, ResultPlayerWon);
}

TEST_F(JudgeTest, ForgetsThePointer) {
  SetBoard("X.. ... ...");
  GameState.PointerX = 300;
  GameState.PointerY = 200;
  JudgeBoard();
  EXPECT_EQ(GameState.PointerX, -1);
  EXPECT_EQ(GameState.PointerY, -1);
}

}  // namespace
