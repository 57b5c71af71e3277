#include "ComputerPlayer.h"

#include "BoardLines.h"
#include "ForkSearch.h"
#include "GameRandom.h"
#include "GameState.h"
#include "Judge.h"

namespace {

// The answer tables of the rules below. Their asymmetries are deliberate:
// they give each strength its character.

// The player opened in the centre: strength 2 answers on a corner, strength
// 0 on an edge, chosen by a random 0..3.
constexpr BoardCell CentreOpeningCorners[4] = {CellTL, CellBL, CellTR, CellBR};
constexpr BoardCell CentreOpeningEdges[4] = {CellT, CellL, CellR, CellB};

struct CellAnswer {
  BoardCell Held;  // a cell of the player's
  BoardCell Answer;
};

// The computer took the centre first and the player answered on an edge.
constexpr CellAnswer EdgeAnswers[4] = {
    {CellT, CellTR}, {CellL, CellTL}, {CellB, CellBL}, {CellR, CellBR}};

// The player holds the centre and has just taken a corner.
constexpr CellAnswer LastCornerAnswers[4] = {
    {CellTL, CellTR}, {CellTR, CellTL}, {CellBL, CellBR}, {CellBR, CellBL}};

struct EdgePairAnswer {
  BoardCell First;
  BoardCell Second;
  BoardCell Answer;
};

// The player holds two edges that meet at a corner.
constexpr EdgePairAnswer EdgePairAnswers[4] = {
    {CellT, CellR, CellTR}, {CellL, CellB, CellBL}, {CellB, CellR, CellBR}, {CellT, CellL, CellTL}};

struct CornerPattern {
  BoardCell Corner;  // a corner of the player's
  int AnswerCount;
  CellAnswer Answers[3];  // with the player's other cell
};

// The first corner in this order that the player holds decides; its answers
// are tried in order.
constexpr CornerPattern CornerPatterns[4] = {
    {CellTL, 3, {{CellB, CellR}, {CellR, CellB}, {CellBR, CellT}}},
    {CellBL, 3, {{CellT, CellL}, {CellR, CellT}, {CellTR, CellR}}},
    {CellTR, 2, {{CellB, CellL}, {CellL, CellB}, {}}},
    {CellBR, 2, {{CellT, CellR}, {CellL, CellT}, {}}},
};

BoardCell DrawRandomCell() {
  int8_t column = static_cast<int8_t>(GameRandomSource(2));
  int8_t row = static_cast<int8_t>(GameRandomSource(2));
  return BoardCell{column, row};
}

BoardCell FirstEmptyCell() {
  for (int8_t row = 0; row < 3; ++row) {
    for (int8_t column = 0; column < 3; ++column) {
      if (IsEmptyCell({column, row})) return BoardCell{column, row};
    }
  }
  return NoCell;
}

bool PlayerHoldsAllCorners() {
  return IsPlayerCell(CellTL) && IsPlayerCell(CellTR) && IsPlayerCell(CellBL) &&
         IsPlayerCell(CellBR);
}

bool FindAnswer(const CellAnswer* answers, int count, BoardCell* target) {
  for (int i = 0; i < count; ++i) {
    if (IsPlayerCell(answers[i].Held)) {
      *target = answers[i].Answer;
      return true;
    }
  }
  return false;
}

// Random cells until one is empty, with a bounded number of re-draws. After
// the last re-draw the first empty cell is taken rather than overwriting a
// mark. False only when the board has no empty cell.
bool ChooseRandomCell(BoardCell* target) {
  BoardCell cell = DrawRandomCell();
  while (!IsEmptyCell(cell) && GameState.RedrawCount < ComputerRedrawLimit) {
    ++GameState.RedrawCount;
    cell = DrawRandomCell();
  }
  if (!IsEmptyCell(cell)) cell = FirstEmptyCell();
  *target = cell;
  return cell.Column >= 0;
}

// The rules for a move that completes no line, the first that applies.
bool ChooseByRules(int strength, int moveCount, BoardCell* target) {
  const bool centreIsPlayers = IsPlayerCell(CellCentre);

  if (IsEmptyCell(CellCentre) && strength >= 1) {
    *target = CellCentre;
    return true;
  }
  if (GameState.BlockColumn >= 0) {
    *target = BoardCell{GameState.BlockColumn, GameState.BlockRow};
    return true;
  }
  if (centreIsPlayers && strength == 2 && moveCount == 1) {
    *target = CentreOpeningCorners[GameRandomSource(3)];
    return true;
  }
  if (centreIsPlayers && strength == 0 && moveCount == 1) {
    *target = CentreOpeningEdges[GameRandomSource(3)];
    return true;
  }
  if (strength == 2 && moveCount == 2) {
    if (FindAnswer(EdgeAnswers, 4, target)) return true;
    BoardCell cell = DrawRandomCell();
    while (!IsEmptyCell(cell)) cell = DrawRandomCell();
    *target = cell;
    return true;
  }
  if (strength == 2 && moveCount == 3 && centreIsPlayers) {
    BoardCell last{static_cast<int8_t>(GameState.LastPlayerColumn),
                   static_cast<int8_t>(GameState.LastPlayerRow)};
    for (const CellAnswer& answer : LastCornerAnswers) {
      if (SameCell(answer.Held, last)) {
        *target = answer.Answer;
        return true;
      }
    }
  }
  if (strength == 2 && moveCount >= 4 && !PlayerHoldsAllCorners() &&
      FindForkCell(SideComputer, target)) {
    return true;
  }
  if (strength == 2 && moveCount == 3) {
    for (const EdgePairAnswer& pair : EdgePairAnswers) {
      if (IsPlayerCell(pair.First) && IsPlayerCell(pair.Second)) {
        *target = pair.Answer;
        return true;
      }
    }
    for (const CornerPattern& pattern : CornerPatterns) {
      if (IsPlayerCell(pattern.Corner)) {
        if (FindAnswer(pattern.Answers, pattern.AnswerCount, target)) return true;
        break;
      }
    }
  }
  return ChooseRandomCell(target);
}

}  // namespace

int PlayComputerMove() {
  const int strength = GameState.Strength;
  const int moveCount = GameState.MoveCount;

  // Complete the first line of two own marks (from strength 1 on); otherwise
  // note a line of two player marks, the last such line in order.
  bool placed = false;
  for (const auto& line : BoardLines) {
    LineCount count = CountLine(line);
    if (count.Player == 0 && count.Computer == 2 && !placed && strength >= 1) {
      CellAt(count.LastEmpty) = GameState.ComputerMark;
      placed = true;
    } else if (count.Player == 2 && count.Computer == 0 && !placed) {
      GameState.BlockColumn = count.LastEmpty.Column;
      GameState.BlockRow = count.LastEmpty.Row;
    }
  }

  JudgeBoard();
  if (GameState.Result == ResultDraw) return 0;

  if (!placed) {
    BoardCell target;
    if (!ChooseByRules(strength, moveCount, &target)) return 0;
    CellAt(target) = GameState.ComputerMark;
  }

  ++GameState.MoveCount;
  GameState.BlockColumn = -1;
  GameState.BlockRow = -1;
  GameState.RedrawCount = 0;
  ForgetPointerPosition();
  return 1;
}
