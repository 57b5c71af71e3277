// Where things are on the 640x480 client area, and what a point hits. Every
// area has strict bounds: a point on its edge is outside.
#pragma once

#include "BoardLines.h"

// The strength label under a point on the title screen: 0, 1 or 2, or -1.
// Each area reaches 20 pixels right of its 137-pixel label.
int TitleStrengthAt(int x, int y);

// The board cell under a point, from the board geometry in GameState. False
// off the board and on the strips right and below the last cells (column or
// row 3).
bool BoardCellAt(int x, int y, BoardCell* cell);

// The buttons of the game screen.
bool OnQuitButton(int x, int y);
bool OnStrengthButton(int x, int y);
bool OnHintButton(int x, int y);

// Where a cell's mark or highlight is drawn: 2 pixels inside the cell.
int CellPictureX(int column);
int CellPictureY(int row);

constexpr int TitleLabelY = 320;
constexpr int TitleLabelX[3] = {40, 240, 440};
