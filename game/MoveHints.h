// The hint map: the cells the player is advised to take.
#pragma once

// Flags the empty cell of every line with two player marks and no computer
// mark. Returns how many cells it flagged.
int MarkWinningHints();

// The same for lines with two computer marks and no player mark.
int MarkBlockingHints();

// Rebuilds GameState.HintMap whole; run when the player gets the first move
// of a game and after every computer move.
void ComputeHintMap();
