// libFuzzer target: a MIDI file from outside, as the MCI sequencer reads it.
// Nothing may crash or read outside the data, and what is read must hold
// together: channel messages only, in time order, none after the end.
#include <cstddef>
#include <cstdint>

#include "host/HostMidiFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HostMidiSong song;
  if (!HostReadMidiFile(data, size, &song)) return 0;
  uint64_t last = 0;
  for (const HostMidiEvent& e : song.Events) {
    if (e.Status < 0x80 || e.Status > 0xEF || e.Data1 > 0x7F || e.Data2 > 0x7F) __builtin_trap();
    if (e.TimeUs < last || e.TimeUs > song.LengthUs) __builtin_trap();
    last = e.TimeUs;
  }
  return 0;
}
