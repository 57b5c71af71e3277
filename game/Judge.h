// The judge: finds a win or a draw on the board.
#pragma once

// Sets GameState.Result from the board and the move count. A result once set
// is never cleared here; a line of three found later in the same pass
// replaces a draw, so a ninth mark that completes a line wins.
void JudgeBoard();

// Judging and the computer's move make the game forget where the pointer
// was, so the cell highlight shows only in frames of the player's input loop.
void ForgetPointerPosition();
