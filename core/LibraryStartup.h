// Library start-up and end. Both run with the library lock held.
#pragma once

#include "host/WinTypes.h"

// 0 started; -1 refused or failed (every failure after the 24-bit refusal
// has run the end sequence first).
int InitLibraryUnlocked();
// The steps of the start, in their order, apart so each can be checked on
// its own. The file layer, the log, the refusal of 24-bit colour (-1, with
// nothing to end), the system report and the stream tables:
int StartCoreLayers();
// After the window system: downloads, input, sound, graphics, the character
// buffer. -1 at the first failure that fails start-up.
int StartLibraryServices();
// The started state, the draw targets and the warm-up graph.
void FinishStartUp();

// Ends whatever was started, in a fixed order; always 0.
int EndLibraryUnlocked();
// A step of the end sequence that does nothing; 0.
int RunEmptyEndStep();
// Brings the window to the foreground past the system's foreground lock;
// with `topmost` 1 the main window is also made topmost.
void ForceWindowToForeground(HWND window, int topmost);
