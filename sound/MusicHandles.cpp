// Placeholder music handles until MIDI playback is built.
#include "sound/MusicHandles.h"

#include "core/SeamCalls.h"
#include "sound/SoundSeams.h"

int DeleteAllMusicHandles() { return 0; }
int DeleteTemporaryMidiFile() { return 0; }

int ReleasePendingPlayHandle() { return SeamCall("ReleasePendingPlayHandle", 0); }
int LoadMusicMemUnlocked(const char*) { return SeamCall("LoadMusicMemUnlocked", -1); }
int PlayMusicHandleUnlocked(int, int) { return SeamCall("PlayMusicHandleUnlocked", -1); }
int ProcessMCINotify() { return SeamCall("ProcessMCINotify", 0); }
int UpdateMusicPlayState() { return SeamCall("UpdateMusicPlayState", 0); }
