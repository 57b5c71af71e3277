// The MIDI file reader on hand-made files: times under the tempo map and
// SMPTE, running status, merged tracks, skipped events, and damaged files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/HostMidiFile.h"
#include "support/MidiWriter.h"

namespace {

// Writes MIDI files in memory, reads them with HostReadMidiFile and compares the events' times and
// the song's length, or expects a refusal. Times reduces a song to Timed values, which operator==
// compares and PrintTo shows on a failure. The damaged files are mostly one good file with a few
// bytes changed, so a refusal can be put down to that change.
struct Timed {
  uint64_t Us;
  uint8_t Status, Data1;
  bool operator==(const Timed& o) const { return Us == o.Us && Status == o.Status && Data1 == o.Data1; }
};

// Keeps the song's order, so the comparison also checks how the tracks were merged. The second
// data byte is dropped and goes unchecked.
std::vector<Timed> Times(const HostMidiSong& song) {
  std::vector<Timed> out;
  for (const HostMidiEvent& e : song.Events) out.push_back({e.TimeUs, e.Status, e.Data1});
  return out;
}

// GoogleTest finds this by its name and argument type. The casts matter: a uint8_t would be
// printed as a character.
void PrintTo(const Timed& t, std::ostream* os) { *os << t.Us << ":" << int(t.Status) << "/" << int(t.Data1); }

struct GoodCase {
  const char* Name;
  std::vector<uint8_t> File;
  std::vector<Timed> Events;
  uint64_t LengthUs;
};

// A quarter note lasts 500000 us until a tempo event changes it. In the format 1 case tick 100 is
// at 500000 us, and from there 100 ticks take 1000000 us: tick 150 is at 1000000, and the last
// track's end, tick 400, at 3500000. Under SMPTE the tempo has no effect: 25 frames of 40 ticks
// are 1000 ticks a second, so tick 500 is at 500000 us.
TEST(MidiFileTest, TimesFollowTheDivisionAndTheTempoMap) {
  const GoodCase cases[] = {
      {"format 0 at the default tempo",
       MidiFile(0, 480, {MidiTrack().Event(0, {0x90, 60, 100}).Event(480, {0x80, 60, 0}).End(480)}),
       {{0, 0x90, 60}, {500000, 0x80, 60}},
       1000000},
      {"running status",
       MidiFile(0, 96, {MidiTrack().Event(0, {0x90, 60, 100}).Event(96, {62, 100}).Event(96, {64, 0}).End(0)}),
       {{0, 0x90, 60}, {500000, 0x90, 62}, {1000000, 0x90, 64}},
       1000000},
      {"a tempo change mid-piece",
       MidiFile(0, 480,
                {MidiTrack().Event(0, {0x90, 60, 1}).Tempo(480, 250000).Event(480, {0x80, 60, 0}).End(480)}),
       {{0, 0x90, 60}, {750000, 0x80, 60}},
       1000000},
      {"format 1: the tracks merged, the tempo of the first track for all",
       MidiFile(1, 100,
                {MidiTrack().Tempo(100, 1000000).End(0), MidiTrack().Event(50, {0x91, 1, 1}).Event(100, {0x81, 1, 0}).End(0),
                 MidiTrack().Event(100, {0xC2, 5}).Event(100, {0x92, 2, 9}).End(200)}),
       {{250000, 0x91, 1}, {500000, 0xC2, 5}, {1000000, 0x81, 1}, {1500000, 0x92, 2}},
       3500000},
      {"SMPTE 25 frames of 40 ticks",
       MidiFile(0, 0xE728, {MidiTrack().Tempo(0, 100).Event(500, {0xB0, 7, 100}).End(500)}),
       {{500000, 0xB0, 7}},
       1000000},
      {"SMPTE 29.97 frames of 100 ticks",
       MidiFile(0, 0xE364, {MidiTrack().Event(2997, {0xE0, 0, 64}).End(0)}),
       {{1000000, 0xE0, 0}},
       1000000},
      {"meta and system-exclusive events skipped by their lengths",
       MidiFile(0, 480,
                {MidiTrack()
                     .Event(0, {0xFF, 0x01, 0x03, 0x90, 0x40, 0x40})
                     .Event(0, {0xF0, 0x03, 0x7E, 0x09, 0xF7})
                     .Event(0, {0xF7, 0x01, 0x90})
                     .Event(480, {0xD3, 9})
                     .End(0)}),
       {{500000, 0xD3, 9}},
       500000},
      {"no end of track: the chunk ends the track",
       MidiFile(0, 480, {MidiTrack().Event(960, {0x90, 60, 100})}),
       {{1000000, 0x90, 60}},
       1000000},
  };
  for (const GoodCase& c : cases) {
    SCOPED_TRACE(c.Name);
    HostMidiSong song;
    ASSERT_TRUE(HostReadMidiFile(c.File.data(), c.File.size(), &song));
    EXPECT_EQ(Times(song), c.Events);
    // The length runs to the latest end of track, so it can lie after the last event.
    EXPECT_EQ(song.LengthUs, c.LengthUs);
  }
}

TEST(MidiFileTest, DamagedFilesAreRefused) {
  const std::vector<uint8_t> good = MidiFile(0, 480, {MidiTrack().Event(0, {0x90, 60, 100}).End(10)});
  // Overwrites bytes in a copy of the good file without changing its size; the offset and the
  // bytes must lie within the file.
  auto with = [&](size_t at, std::initializer_list<uint8_t> bytes) {
    std::vector<uint8_t> f = good;
    size_t i = at;
    for (uint8_t b : bytes) f[i++] = b;
    return f;
  };
  // Offset 22 holds the delta time, 23 the status byte and 24 the first data byte.
  const size_t track = 14 + 8;  // the first event of the track
  struct Case {
    const char* Name;
    std::vector<uint8_t> File;
  };
  // The header's fields start at 0 (tag), 4 (length), 8 (format), 10 (track count) and 12
  // (division); the track's length is at 18.
  const Case cases[] = {
      {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 13)},
      {"not MThd", with(0, {'R', 'I', 'F', 'F'})},
      {"header length 5", with(4, {0, 0, 0, 5})},
      {"header past the file", with(4, {0, 0, 1, 0})},
      {"format 2", with(8, {0, 2})},
      {"no tracks", with(10, {0, 0})},
      {"division 0", with(12, {0, 0})},
      {"SMPTE 23 frames", with(12, {0xE9, 40})},
      {"SMPTE 0 ticks a frame", with(12, {0xE8, 0})},
      {"a track past the file", with(18, {0, 0, 0, 100})},
      {"cut in the track", std::vector<uint8_t>(good.begin(), good.end() - 2)},
      {"more tracks than there are", with(10, {0, 2})},
      {"a status byte under running status", MidiFile(0, 480, {MidiTrack().Event(0, {0x90, 60, 1}).Event(0, {}).End(0)})},
      {"data byte of 0x80", with(track + 2, {0x80})},
      {"running status with no status", with(track + 1, {0x40})},
      {"system common in a track", with(track + 1, {0xF1})},
      {"a meta event past the chunk", MidiFile(0, 480, {MidiTrack().Event(0, {0xFF, 0x01, 0x7F, 'a'})})},
      {"a system-exclusive past the chunk", MidiFile(0, 480, {MidiTrack().Event(0, {0xF0, 0x10, 0x7E})})},
      {"a meta event cut before its type", MidiFile(0, 480, {MidiTrack().Event(0, {0xFF})})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    HostMidiSong song;
    EXPECT_FALSE(HostReadMidiFile(c.File.data(), c.File.size(), &song));
  }
  HostMidiSong song;
  EXPECT_TRUE(HostReadMidiFile(good.data(), good.size(), &song)) << "the original reads";
}

// A delta time carries seven bits a byte, so four bytes reach 0x0FFFFFFF at most.
TEST(MidiFileTest, AFiveByteDeltaIsRefusedAndFourBytesAreRead) {
  MidiTrack four;
  four.Event(0x0FFFFFFF, {0x90, 1, 1}).End(0);
  std::vector<uint8_t> file = MidiFile(0, 0xE701, {four});  // 25 frames of 1 tick: 40 ms a tick
  HostMidiSong song;
  ASSERT_TRUE(HostReadMidiFile(file.data(), file.size(), &song));
  // The product, 10737418200000 us, needs 64 bits.
  EXPECT_EQ(song.Events[0].TimeUs, 0x0FFFFFFFull * 40000);
  std::vector<uint8_t> five = MidiFile(0, 480, {MidiTrack().Event(0, {0x90, 1, 1}).End(0)});
  // Each 0x80 says that another byte follows and adds nothing to the value. The delta is still 0,
  // and only its length breaks the rule.
  five.insert(five.begin() + 22, {0x80, 0x80, 0x80, 0x80});  // the delta grows to five bytes
  // The low byte of the track's length grows along with the data; otherwise the file could be
  // refused for the wrong length instead of the delta.
  five[21] += 4;
  EXPECT_FALSE(HostReadMidiFile(five.data(), five.size(), &song));
}

}  // namespace
