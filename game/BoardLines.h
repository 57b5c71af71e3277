// Named cells and the eight lines of the board, in the one order the judge,
// the computer and the hints all visit them, and the counting of a line.
#pragma once

#include <cstdint>

#include "GameState.h"

struct BoardCell {
  int8_t Column;
  int8_t Row;
};

constexpr BoardCell CellTL{0, 0}, CellT{1, 0}, CellTR{2, 0};
constexpr BoardCell CellL{0, 1}, CellCentre{1, 1}, CellR{2, 1};
constexpr BoardCell CellBL{0, 2}, CellB{1, 2}, CellBR{2, 2};
constexpr BoardCell NoCell{-1, -1};

constexpr int BoardLineCount = 8;

// Rows top to bottom, columns left to right, the main diagonal, then the
// anti-diagonal; each line's cells in the order they are visited.
constexpr BoardCell BoardLines[BoardLineCount][3] = {
    {CellTL, CellT, CellTR},      {CellL, CellCentre, CellR},  {CellBL, CellB, CellBR},
    {CellTL, CellL, CellBL},      {CellT, CellCentre, CellB},  {CellTR, CellR, CellBR},
    {CellTL, CellCentre, CellBR}, {CellTR, CellCentre, CellBL},
};

inline uint8_t& CellAt(BoardCell cell) { return GameState.Board[cell.Column][cell.Row]; }

inline bool IsEmptyCell(BoardCell cell) { return CellAt(cell) == CellEmpty; }

inline bool IsPlayerCell(BoardCell cell) {
  return CellAt(cell) != CellEmpty && CellAt(cell) == GameState.PlayerMark;
}

inline bool IsComputerCell(BoardCell cell) {
  return CellAt(cell) != CellEmpty && CellAt(cell) == GameState.ComputerMark;
}

inline bool SameCell(BoardCell a, BoardCell b) { return a.Column == b.Column && a.Row == b.Row; }

struct LineCount {
  int Player;
  int Computer;
  BoardCell LastEmpty;  // the last empty cell visited; NoCell when full
};

inline LineCount CountLine(const BoardCell (&line)[3]) {
  LineCount count{0, 0, NoCell};
  for (const BoardCell& cell : line) {
    if (IsPlayerCell(cell)) {
      ++count.Player;
    } else if (IsComputerCell(cell)) {
      ++count.Computer;
    } else if (IsEmptyCell(cell)) {
      count.LastEmpty = cell;
    }
  }
  return count;
}
