// Placeholder sound layer until the sound subsystem is built.
#include "sound/SoundSeams.h"

#include "core/SeamCalls.h"

// Each function hands its own name and a fixed number to SeamCall and returns the result. The
// number is -1 for loading and playing music, where -1 means failure, and 0 for the rest.
int InitDirectSound() { return SeamCall("InitDirectSound", 0); }
int EndDirectSound() { return SeamCall("EndDirectSound", 0); }
int ReleasePendingPlayHandle() { return SeamCall("ReleasePendingPlayHandle", 0); }

int LoadMusicMemUnlocked(const char*) { return SeamCall("LoadMusicMemUnlocked", -1); }
int PlayMusicHandleUnlocked(int, int) { return SeamCall("PlayMusicHandleUnlocked", -1); }

int ProcessMCINotify() { return SeamCall("ProcessMCINotify", 0); }
int RefillAllStreamSounds() { return SeamCall("RefillAllStreamSounds", 0); }
int UpdateMusicPlayState() { return SeamCall("UpdateMusicPlayState", 0); }
