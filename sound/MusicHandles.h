// Music handles: whole MIDI files in memory, played one at a time.
#pragma once

int DeleteAllMusicHandles();
// Deletes the temporary MIDI file of the last play, if any.
int DeleteTemporaryMidiFile();
