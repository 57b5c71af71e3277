/*
 * Maps points to labels, cells and buttons, and cells back to drawing positions. The board
 * functions read the geometry in GameState, so hit tests and pictures move together; the button
 * areas are fixed numbers that must match the positions used for drawing.
 */
#include "ScreenLayout.h"

#include "GameState.h"

namespace {

bool StrictlyInside(int x, int y, int x1, int y1, int x2, int y2) {
  return x1 < x && x < x2 && y1 < y && y < y2;
}

constexpr int TitleLabelReach = 157;  // 137 pixels of label and 20 beyond
constexpr int TitleLabelBottom = 357;
constexpr int CellInset = 2;

}  // namespace

int TitleStrengthAt(int x, int y) {
  for (int strength = 0; strength < 3; ++strength) {
    const int left = TitleLabelX[strength];
    if (StrictlyInside(x, y, left, TitleLabelY, left + TitleLabelReach, TitleLabelBottom)) return strength;
  }
  return -1;
}

bool BoardCellAt(int x, int y, BoardCell* cell) {
  const GameStateRecord& g = GameState;
  // The forgotten pointer position (-1, -1) fails here, which is what hides the cell highlight.
  if (!StrictlyInside(x, y, g.BoardLeft, g.BoardTop, g.BoardRight, g.BoardBottom)) return false;
  const int column = (x - g.BoardLeft) / g.CellSize;
  const int row = (y - g.BoardTop) / g.CellSize;
  // With the board at 221 and cells of 65, x = 300 gives 79 / 65 = 1, while 416 to 418 give 3 and
  // are refused.
  if (column > 2 || row > 2) return false;
  *cell = {static_cast<int8_t>(column), static_cast<int8_t>(row)};
  return true;
}

bool OnQuitButton(int x, int y) { return StrictlyInside(x, y, 450, 150, 587, 187); }
bool OnStrengthButton(int x, int y) { return StrictlyInside(x, y, 420, 50, 557, 87); }
bool OnHintButton(int x, int y) { return StrictlyInside(x, y, 450, 250, 587, 287); }

int CellPictureX(int column) { return GameState.BoardLeft + GameState.CellSize * column + CellInset; }
int CellPictureY(int row) { return GameState.BoardTop + GameState.CellSize * row + CellInset; }
