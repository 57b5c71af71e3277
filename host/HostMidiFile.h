// The reader of standard MIDI files behind the MCI sequencer: formats 0 and
// 1 (the tracks merged in time), ticks per quarter note with the tempo map,
// or SMPTE time. Every length is checked against its chunk and the file; a
// damaged file is refused, never read past.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A channel message at its time since the start.
struct HostMidiEvent {
  uint64_t TimeUs;
  uint8_t Status;  // 0x80-0xEF
  uint8_t Data1;
  uint8_t Data2;
};

struct HostMidiSong {
  std::vector<HostMidiEvent> Events;  // in time order; at one time, in file order
  uint64_t LengthUs = 0;              // the last end of track
};

// False for a file that is not a format 0 or 1 MIDI file or is damaged.
bool HostReadMidiFile(const uint8_t* data, size_t size, HostMidiSong* song);
