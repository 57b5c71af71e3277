// The two screens: the title with the choice of strength, and the game.
#pragma once

// Draws the title picture, the title text in a font of its own and the three
// strength labels into the back screen. Each call makes a new font handle.
void DrawTitleScreen();
// The same with the title text in `font`.
void DrawTitleScreenInFont(int font);

// Draws one whole frame of the game screen and presents it. When the window
// is gone it draws nothing; right after a strength change it only presents
// the cleared screen.
void DrawGameFrame();
