// What the core uses of the sound layer: its start and end, the operations
// behind the public music entry points, and the hooks of the window
// procedure and the message pump.
#pragma once

int InitDirectSound();  // start-up does not use the result
int EndDirectSound();   // deletes every sound and music handle
int ReleasePendingPlayHandle();

int LoadMusicMemUnlocked(const char* fileName);     // the handle, or -1
int PlayMusicHandleUnlocked(int music, int playType);  // 0 waits to the end, 3 loops

int ProcessMCINotify();
int RefillAllStreamSounds();
int UpdateMusicPlayState();
