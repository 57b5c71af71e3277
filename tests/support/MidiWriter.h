// Test-side writer of standard MIDI files, for the reader's tests, the
// music tests and the fuzz seeds.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

// A track's events, each after its delta time in ticks.
class MidiTrack {
 public:
  MidiTrack& Event(uint32_t delta, std::initializer_list<uint8_t> bytes);
  MidiTrack& Tempo(uint32_t delta, uint32_t microsecondsPerQuarter);
  MidiTrack& End(uint32_t delta);  // the end-of-track meta event
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

std::vector<uint8_t> MidiNumber(uint32_t value);  // variable-length
// "MThd" with the format, track count and division, then one "MTrk" per track.
std::vector<uint8_t> MidiFile(uint16_t format, uint16_t division, const std::vector<MidiTrack>& tracks);
// One note of `ms` milliseconds at 120 beats a minute and 1,000 ticks a quarter.
std::vector<uint8_t> MidiNoteFile(uint32_t ms, uint8_t program = 0);
