// The DirectSound stand-in's controls for tests. Safe from any thread.
#pragma once

// The next `count` makings of a DirectSound object fail with E_FAIL.
void HostFailDirectSoundCreations(int count);
