// A game from the announcement to the replay prompt: the new-game reset, who
// starts, the player's input, the computer's turn and the end of a game.
#pragma once

// Resets the board and the turn for a new game and reloads the pictures.
void PrepareNewGame();

// Picks who moves first (always the player once the hidden extra has fired),
// announces it over the last frame, assigns the marks and waits for a press.
void ChooseFirstMover();

// How a stretch of the game ended.
enum class GameStep {
  Continue,  // go on with the next pass of the game loop
  NewGame,   // a new game is due (a replay or a strength change)
  Quit,      // the player quit: save the record and end with 0
  Closed,    // the window is gone: end with -1, nothing saved
};

// The title screen's loop: waits for a press on a strength label and sets the
// strength. Closed when the window goes first.
GameStep ChooseStrength();

// One pass of the game loop after any new-game start: the player's input on
// the player's turn, Escape, the judge, the computer's turn, the frame and,
// with a result, the end of the game.
GameStep RunGamePass();
