// The game's pictures and tune, read through the library's file access from
// the data folder (or an archive named after it).
#pragma once

constexpr const char* MusicFileName = "pirudata\\music.mid";

// Loads every picture into GameState, setting the transparent colour first
// where it changes. A missing file leaves its handles at -1.
void LoadGameImages();
