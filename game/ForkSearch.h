// Fork search: cells from which one side would threaten two lines at once.
#pragma once

#include "BoardLines.h"

constexpr int SideComputer = 0;
constexpr int SidePlayer = 1;

// Number (0..4) of lines through the cell that hold exactly one mark of
// `side` and none of the other side. The cell itself is not tested.
int CountForkPotential(int column, int row, int side);

// Scans rows 0 to 2, columns 0 to 2 within each row; the first empty cell
// whose potential for `side` is 2 or more goes to *found and 1 is returned.
// Returns 0 when there is none.
int FindForkCell(int side, BoardCell* found);
