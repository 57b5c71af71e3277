// The MIDI synth behind the MCI sequencer: one FluidSynth at the mixer's
// rate with the General MIDI soundfont the FluidSynth installation names as
// its default ("synth.default-soundfont"). Not thread-safe: the sequencer
// calls it under its own lock.
#pragma once

#include <cstdint>

// Makes the synth on first use; false when FluidSynth cannot start or the
// soundfont is missing. Later calls give the same answer.
bool HostMidiSynthStart();
// A channel message (status 0x80-0xEF).
void HostMidiSynthSend(uint8_t status, uint8_t data1, uint8_t data2);
// Every note off and every controller back to its start.
void HostMidiSynthReset();
// Adds `frames` stereo frames of the synth's output to `mix` (16-bit scale).
void HostMidiSynthMixInto(int32_t* mix, int frames);
