// The game's looping tune as a standard MIDI file: format 0, 480 ticks per
// quarter note, 120 beats a minute, eight bars of 4/4 (16 s) on three
// General MIDI channels. Every note ends before the last bar line and the
// end of track lies on it, so each restart falls on the beat.
#pragma once

#include <cstdint>
#include <vector>

namespace gamedata {

constexpr int MusicTicksPerQuarter = 480;
constexpr int MusicMicrosecondsPerQuarter = 500000;
constexpr int MusicBars = 8;
constexpr int MusicTicksPerBar = 4 * MusicTicksPerQuarter;

std::vector<uint8_t> MakeGameMusic();

}  // namespace gamedata
