#include "GameMusic.h"

#include <algorithm>

namespace gamedata {

namespace {

struct TimedEvent {
  uint32_t Tick;
  int Order;  // at one tick: note-offs before note-ons
  std::vector<uint8_t> Bytes;
};

constexpr int Eighth = MusicTicksPerQuarter / 2;
// Each note stops this many ticks before the next begins; the last ones stop
// this far ahead of the final bar line.
constexpr int Release = 60;

enum Channel : uint8_t { Melody = 0, Bass = 1, Pad = 2 };

// One bar of the tune: the chord under it and the melody in eighths.
struct Bar {
  int ChordRoot;  // MIDI note of the bass
  int Chord[3];   // the pad's three notes
  struct {
    int Note;  // 0 = rest
    int Eighths;
  } Line[8];
};

// C, Am, F, G, C, Am, Dm, G-C: a short, bright round that returns to its start.
const Bar Tune[MusicBars] = {
    {36, {60, 64, 67}, {{72, 2}, {76, 1}, {79, 1}, {76, 2}, {72, 2}}},
    {45, {57, 60, 64}, {{69, 2}, {72, 1}, {76, 1}, {74, 2}, {72, 2}}},
    {41, {57, 60, 65}, {{77, 2}, {76, 1}, {74, 1}, {72, 2}, {69, 2}}},
    {43, {55, 59, 62}, {{71, 1}, {72, 1}, {74, 2}, {79, 4}}},
    {36, {60, 64, 67}, {{76, 2}, {79, 1}, {84, 1}, {79, 2}, {76, 2}}},
    {45, {57, 60, 64}, {{81, 2}, {79, 1}, {76, 1}, {72, 2}, {76, 2}}},
    {38, {57, 62, 65}, {{74, 2}, {77, 1}, {81, 1}, {79, 2}, {77, 2}}},
    {43, {55, 59, 65}, {{76, 2}, {74, 2}, {72, 4}}},
};

void AddNote(std::vector<TimedEvent>* events, Channel channel, int note, int velocity, uint32_t start,
             uint32_t length) {
  events->push_back({start, 1, {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(note),
                                static_cast<uint8_t>(velocity)}});
  events->push_back(
      {start + length - Release, 0, {static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(note), 0}});
}

void PutVariableLength(std::vector<uint8_t>* out, uint32_t value) {
  uint8_t bytes[5];
  int count = 0;
  do {
    bytes[count++] = value & 0x7F;
    value >>= 7;
  } while (value != 0);
  while (count > 0) {
    --count;
    out->push_back(bytes[count] | (count > 0 ? 0x80 : 0));
  }
}

void Put32BigEndian(std::vector<uint8_t>* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back((value >> shift) & 0xFF);
}

}  // namespace

std::vector<uint8_t> MakeGameMusic() {
  std::vector<TimedEvent> events;
  events.push_back({0, -1, {0xFF, 0x51, 3, (MusicMicrosecondsPerQuarter >> 16) & 0xFF,
                            (MusicMicrosecondsPerQuarter >> 8) & 0xFF, MusicMicrosecondsPerQuarter & 0xFF}});
  events.push_back({0, -1, {0xFF, 0x58, 4, 4, 2, 24, 8}});
  events.push_back({0, -1, {0xC0 | Melody, 11}});  // vibraphone
  events.push_back({0, -1, {0xC0 | Bass, 33}});    // fingered bass
  events.push_back({0, -1, {0xC0 | Pad, 48}});     // strings
  events.push_back({0, -1, {0xB0 | Pad, 7, 70}});  // the pad a little back
  for (int bar = 0; bar < MusicBars; ++bar) {
    const Bar& b = Tune[bar];
    const uint32_t barStart = bar * MusicTicksPerBar;
    for (int note : b.Chord) AddNote(&events, Pad, note, 64, barStart, MusicTicksPerBar);
    for (int beat = 0; beat < 4; ++beat) {
      const int note = beat % 2 == 0 ? b.ChordRoot : b.ChordRoot + 7;
      AddNote(&events, Bass, note, 88, barStart + beat * MusicTicksPerQuarter, MusicTicksPerQuarter);
    }
    uint32_t tick = barStart;
    for (const auto& step : b.Line) {
      if (step.Eighths == 0) break;
      const uint32_t length = step.Eighths * Eighth;
      if (step.Note != 0) AddNote(&events, Melody, step.Note, 100, tick, length);
      tick += length;
    }
  }
  std::stable_sort(events.begin(), events.end(), [](const TimedEvent& a, const TimedEvent& b) {
    return a.Tick != b.Tick ? a.Tick < b.Tick : a.Order < b.Order;
  });

  std::vector<uint8_t> track;
  uint32_t last = 0;
  for (const TimedEvent& e : events) {
    PutVariableLength(&track, e.Tick - last);
    last = e.Tick;
    track.insert(track.end(), e.Bytes.begin(), e.Bytes.end());
  }
  PutVariableLength(&track, MusicBars * MusicTicksPerBar - last);
  track.insert(track.end(), {0xFF, 0x2F, 0x00});

  std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1,
                               MusicTicksPerQuarter >> 8, MusicTicksPerQuarter & 0xFF};
  file.insert(file.end(), {'M', 'T', 'r', 'k'});
  Put32BigEndian(&file, static_cast<uint32_t>(track.size()));
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

}  // namespace gamedata
