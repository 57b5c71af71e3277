// The computer's move: the rule tables at each strength, the bounded random
// choice, and a long run of random games that checks it never overwrites a
// mark and never misses a win it is meant to see.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ComputerPlayer.h"
#include "Judge.h"
#include "support/GameBoard.h"

namespace {

// Column comes first, as in Board[column][row], and row 0 is the top one, so {2, 0} is the top
// right cell.
struct Cell {
  int column;
  int row;
};

// None stands for no player move yet. Its -1 becomes 255 when stored as uint8_t, which matches no
// cell.
constexpr Cell TL{0, 0}, T{1, 0}, TR{2, 0}, L{0, 1}, C{1, 1}, R{2, 1}, BL{0, 2}, B{1, 2},
    BR{2, 2}, None{-1, -1};

// A random cell is two draws of 0..2, column first.
std::vector<ScriptedDraw> CellDraws(std::initializer_list<Cell> cells) {
  std::vector<ScriptedDraw> draws;
  for (Cell cell : cells) {
    // The first value is the inclusive maximum the code must ask for, the second the answer it
    // gets. L, for example, becomes {2, 0}, {2, 1}.
    draws.push_back({2, cell.column});
    draws.push_back({2, cell.row});
  }
  return draws;
}

// The board text holds the three rows from the top, with X for the player, O for the computer and
// a dot for an empty cell.
struct MoveCase {
  const char* what;
  const char* board;
  int strength;
  Cell lastPlayerMove;
  // The whole script of draws: an empty list claims that the move is decided without chance.
  std::vector<ScriptedDraw> draws;
  Cell expected;
  // Stays ResultNone unless the move itself reports a win.
  int8_t result = ResultNone;
};

std::string Describe(const MoveCase& c) {
  return std::string(c.what) + " [" + c.board + "] strength " + std::to_string(c.strength);
}

class ComputerMoveTest : public GameTest {
 protected:
  // Sets up one position, plays one move and compares the whole board with the position before it,
  // so a stray second mark fails as surely as a wrong cell. The expected cell must be a real one,
  // never None, because it indexes the board.
  void Check(const MoveCase& c) {
    SCOPED_TRACE(Describe(c));
    // The cases of a table share GameState, so each starts from a fresh record. This has to come
    // before SetBoard, as it would wipe the marks.
    GameState = GameStateRecord{};
    SetBoard(c.board);
    GameState.Strength = static_cast<int8_t>(c.strength);
    GameState.LastPlayerColumn = static_cast<uint8_t>(c.lastPlayerMove.column);
    GameState.LastPlayerRow = static_cast<uint8_t>(c.lastPlayerMove.row);
    // Any position other than -1 will do: it lets the checks at the end show that the move cleared
    // the pointer.
    GameState.PointerX = 300;
    GameState.PointerY = 200;
    ScriptedRandom::Set(c.draws);
    GameStateRecord before = GameState;

    ASSERT_EQ(PlayComputerMove(), 1);

    // An exact count: a move that draws too little fails here even if it lands on the right cell.
    EXPECT_EQ(ScriptedRandom::Next, c.draws.size()) << "random draws used";
    for (int column = 0; column < 3; ++column) {
      for (int row = 0; row < 3; ++row) {
        bool target = column == c.expected.column && row == c.expected.row;
        uint8_t want = target ? GameState.ComputerMark : before.Board[column][row];
        EXPECT_EQ(GameState.Board[column][row], want)
            << "cell (" << column << ", " << row << "), board now " << BoardText();
      }
    }
    // Checks the table as well as the move: an expected cell that already held a mark would be a
    // mistake in the case.
    EXPECT_EQ(before.Board[c.expected.column][c.expected.row], CellEmpty);
    EXPECT_EQ(GameState.MoveCount, before.MoveCount + 1);
    EXPECT_EQ(GameState.Result, c.result);
    // No block target or re-draw count may be left over for the next turn.
    EXPECT_EQ(GameState.BlockColumn, -1);
    EXPECT_EQ(GameState.BlockRow, -1);
    EXPECT_EQ(GameState.RedrawCount, 0);
    EXPECT_EQ(GameState.PointerX, -1);
    EXPECT_EQ(GameState.PointerY, -1);
  }
};

// Strengths 1 and 2 complete their own line before blocking, while strength 0 only blocks. In "OO.
// OXX .X." both TR and BL complete a line, and TR wins because row 0 is visited before column 0.
// When strength 0 hits BL by chance, the result stays ResultNone: a random move does not report
// its win.
TEST_F(ComputerMoveTest, LinesWinsAndBlocks) {
  const MoveCase cases[] = {
      // Rows 0 and column 0 can both be completed: the first in line order.
      {"first completable line", "OO. OXX .X.", 1, None, {}, TR, ResultComputerWon},
      {"first completable line", "OO. OXX .X.", 2, None, {}, TR, ResultComputerWon},
      {"strength 0 completes only by chance", "OO. OXX .X.", 0, None, CellDraws({BR}), BR},
      {"strength 0 completes by chance", "OO. OXX .X.", 0, None, CellDraws({BL}), BL},
      // Threats on row 0 and column 0: the last in line order is blocked.
      {"last threat blocked", "XX. .O. X.O", 0, None, {}, L},
      {"last threat blocked", "XX. .O. X.O", 1, None, {}, L},
      {"last threat blocked", "XX. .O. X.O", 2, None, {}, L},
      {"own line before a block", "XX. OO. X..", 1, None, {}, R, ResultComputerWon},
      {"strength 0 blocks instead", "XX. OO. X..", 0, None, {}, TR},
      {"computer begins", "... ... ...", 1, None, {}, C},
      {"computer begins", "... ... ...", 2, None, {}, C},
      {"computer begins at random", "... ... ...", 0, None, CellDraws({TL}), TL},
  };
  for (const MoveCase& c : cases) Check(c);
}

// Strength 0 answers with an edge and strength 2 with a corner, each picked by a single draw of
// 0..3. Strength 1 draws column and row and repeats while the cell is taken: {C, BL} uses four
// draws, 1, 1 for the occupied centre and then 0, 2.
TEST_F(ComputerMoveTest, AnswersToACentreOpening) {
  const MoveCase cases[] = {
      {"edge 0", "... .X. ...", 0, C, {{3, 0}}, T},
      {"edge 1", "... .X. ...", 0, C, {{3, 1}}, L},
      {"edge 2", "... .X. ...", 0, C, {{3, 2}}, R},
      {"edge 3", "... .X. ...", 0, C, {{3, 3}}, B},
      {"corner 0", "... .X. ...", 2, C, {{3, 0}}, TL},
      {"corner 1", "... .X. ...", 2, C, {{3, 1}}, BL},
      {"corner 2", "... .X. ...", 2, C, {{3, 2}}, TR},
      {"corner 3", "... .X. ...", 2, C, {{3, 3}}, BR},
      {"anywhere", "... .X. ...", 1, C, CellDraws({TR}), TR},
      {"anywhere, drawn again", "... .X. ...", 1, C, CellDraws({C, BL}), BL},
  };
  for (const MoveCase& c : cases) Check(c);
}

// The last player move is part of each rule's input, so it must name a mark that is on the board.
// Cases without draws prove that a rule fired, since falling through to the random choice would
// use some. In the fork case R lies on row 1 with C and on column 2 with TR, one computer mark
// each, and no line can be won or needs blocking first.
TEST_F(ComputerMoveTest, StrengthTwoOpeningRules) {
  const MoveCase cases[] = {
      // The computer holds the centre; the player's first answer.
      {"after T", ".X. .O. ...", 2, T, {}, TR},
      {"after L", "... XO. ...", 2, L, {}, TL},
      {"after B", "... .O. .X.", 2, B, {}, BL},
      {"after R", "... .OX ...", 2, R, {}, BR},
      {"after a corner", "X.. .O. ...", 2, TL, CellDraws({C, TL, BR}), BR},
      // The player holds the centre and has just taken the corner opposite
      // the computer's.
      {"last TL", "X.. .X. ..O", 2, TL, {}, TR},
      {"last TR", "..X .X. O..", 2, TR, {}, TL},
      {"last BL", "..O .X. X..", 2, BL, {}, BR},
      {"last BR", "O.. .X. ..X", 2, BR, {}, BL},
      // The player holds two edges that meet at a corner.
      {"T and R", ".X. .OX ...", 2, R, {}, TR},
      {"L and B", "... XO. .X.", 2, B, {}, BL},
      {"B and R", "... .OX .X.", 2, B, {}, BR},
      {"T and L", ".X. XO. ...", 2, L, {}, TL},
      // The player holds a corner and a cell off its lines.
      {"TL and B", "X.. .O. .X.", 2, B, {}, R},
      {"TL and R", "X.. .OX ...", 2, R, {}, B},
      {"TL and BR", "X.. .O. ..X", 2, BR, {}, T},
      {"BL and T", ".X. .O. X..", 2, T, {}, L},
      {"BL and R", "... .OX X..", 2, R, {}, T},
      {"BL and TR", "..X .O. X..", 2, TR, {}, R},
      {"TR and B", "..X .O. .X.", 2, B, {}, L},
      {"TR and L", "..X XO. ...", 2, L, {}, B},
      {"BR and T", ".X. .O. ..X", 2, T, {}, R},
      {"BR and L", "... XO. ..X", 2, L, {}, T},
      // Opposite edges match no rule.
      {"T and B", ".X. .O. .X.", 2, B, CellDraws({TL}), TL},
      // A move that makes two lines of one computer mark each.
      {"fork", ".XO .O. X..", 2, BL, {}, R},
      {"no fork search below strength 2", ".XO .O. X..", 1, BL, CellDraws({BR}), BR},
  };
  for (const MoveCase& c : cases) Check(c);
}

TEST_F(ComputerMoveTest, RandomChoiceTakesTheFirstEmptyCellAfterItsLastRedraw) {
  // The first draw and 99 re-draws hit marks, the 100th re-draw an empty cell.
  std::vector<ScriptedDraw> draws;
  for (int i = 0; i < ComputerRedrawLimit; ++i) {
    // T and TL are the two marked cells of the board below, so each of these draws is refused.
    auto cell = CellDraws({i % 2 ? TL : T});
    draws.insert(draws.end(), cell.begin(), cell.end());
  }
  auto last = CellDraws({BR});
  draws.insert(draws.end(), last.begin(), last.end());
  // BR is accepted although TR comes earlier in row order, which shows that the last re-draw still
  // counts.
  Check({"last re-draw", "XO. ... ...", 0, TL, draws, BR});

  // One more occupied draw: the first empty cell in row order, not a mark.
  draws.resize(2 * ComputerRedrawLimit);
  auto occupied = CellDraws({TL});
  draws.insert(draws.end(), occupied.begin(), occupied.end());
  Check({"limit reached", "XO. ... ...", 0, TL, draws, TR});
}

// A full board gives the return value 0 and no new mark. Check cannot be used here, as it demands
// a move.
TEST_F(ComputerMoveTest, NoMoveOnADraw) {
  SetBoard("XOX XOO OXX");
  GameState.Strength = 2;
  ASSERT_EQ(PlayComputerMove(), 0);
  EXPECT_EQ(GameState.Result, ResultDraw);
  EXPECT_EQ(GameState.MoveCount, 9);
  EXPECT_EQ(BoardText(), "XOX XOO OXX");
}

// Where the next computer mark would finish a line of its own.
bool ComputerCanWin() {
  for (int line = 0; line < 8; ++line) {
    static const Cell lines[8][3] = {{TL, T, TR}, {L, C, R},  {BL, B, BR}, {TL, L, BL},
                                     {T, C, B},   {TR, R, BR}, {TL, C, BR}, {TR, C, BL}};
    int own = 0, empty = 0;
    for (Cell cell : lines[line]) {
      uint8_t v = GameState.Board[cell.column][cell.row];
      if (v == CellEmpty) ++empty;
      // An empty cell must not count as the computer's own, whatever value ComputerMark has.
      if (v != CellEmpty && v == GameState.ComputerMark) ++own;
    }
    if (own == 2 && empty == 1) return true;
  }
  return false;
}

// The fixed seed makes a failing game repeatable. The state carries on from game to game, so the
// games differ.
std::mt19937 Generator(12345);

// The maximum is inclusive: 2 gives 0, 1 or 2. It must not be negative, as -1 would make the
// divisor zero.
int32_t SeededDraw(int32_t maximum) {
  return static_cast<int32_t>(Generator() % static_cast<uint32_t>(maximum + 1));
}

TEST_F(ComputerMoveTest, RandomGamesNeverOverwriteAndWinWhenTheyCan) {
  // The number of draws depends on how each game goes, so a fixed script cannot serve here.
  GameRandomSource = SeededDraw;
  // The player has a generator of its own, so the computer's re-draws do not shift the player's
  // sequence.
  std::mt19937 player(777);
  for (int strength = 0; strength <= 2; ++strength) {
    for (int game = 0; game < 3000; ++game) {
      GameState = GameStateRecord{};
      GameState.Strength = static_cast<int8_t>(strength);
      // The two sides take turns at beginning, and whoever begins gets mark 1.
      bool playerTurn = game % 2 == 0;
      GameState.PlayerMark = playerTurn ? 1 : 2;
      GameState.ComputerMark = playerTurn ? 2 : 1;
      // Stopping at nine marks keeps the player's list of empty cells from being empty, which the
      // modulo below needs, and means the computer is never asked to move on a full board.
      while (GameState.Result == ResultNone && GameState.MoveCount < 9) {
        if (playerTurn) {
          std::vector<Cell> empty;
          for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column) {
              if (GameState.Board[column][row] == CellEmpty) empty.push_back({column, row});
            }
          }
          Cell pick = empty[player() % empty.size()];
          GameState.Board[pick.column][pick.row] = GameState.PlayerMark;
          // The test plays for the player, so it must also keep the last move and the count up to
          // date, which the computer's move works from.
          GameState.LastPlayerColumn = static_cast<uint8_t>(pick.column);
          GameState.LastPlayerRow = static_cast<uint8_t>(pick.row);
          ++GameState.MoveCount;
        } else {
          GameStateRecord before = GameState;
          // Has to be asked before the move, while the winning cell is still empty.
          bool couldWin = ComputerCanWin();
          ASSERT_EQ(PlayComputerMove(), 1);
          int changed = 0;
          for (int column = 0; column < 3; ++column) {
            for (int row = 0; row < 3; ++row) {
              if (GameState.Board[column][row] == before.Board[column][row]) continue;
              ++changed;
              ASSERT_EQ(before.Board[column][row], CellEmpty) << BoardText();
              ASSERT_EQ(GameState.Board[column][row], GameState.ComputerMark);
            }
          }
          ASSERT_EQ(changed, 1) << BoardText();
          // Strength 0 is left out, as it completes a line only by chance.
          if (strength >= 1 && couldWin) {
            // Checked ahead of JudgeBoard, so the win must have been reported by the move itself.
            ASSERT_EQ(GameState.Result, ResultComputerWon) << BoardText();
          }
        }
        // Finds the player's wins, the chance wins of strength 0 and draws, and so ends the loop.
        JudgeBoard();
        playerTurn = !playerTurn;
      }
    }
  }
}

}  // namespace
