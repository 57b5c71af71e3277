/*
 * Builds a standard MIDI file in memory: a MidiTrack collects event bytes, and MidiFile sets the
 * header and each track's tag and length before them. Nothing adds the end-of-track event on its
 * own, so a caller finishes each track with End().
 */
#include "support/MidiWriter.h"

std::vector<uint8_t> MidiNumber(uint32_t value) {
  // Seven bits go in each byte, the lowest group last, and the bytes before it have the top bit
  // set: 200 becomes 0x81 0x48.
  std::vector<uint8_t> out{static_cast<uint8_t>(value & 0x7F)};
  while (value >>= 7) out.insert(out.begin(), static_cast<uint8_t>(0x80 | (value & 0x7F)));
  return out;
}

MidiTrack& MidiTrack::Event(uint32_t delta, std::initializer_list<uint8_t> bytes) {
  const std::vector<uint8_t> d = MidiNumber(delta);
  bytes_.insert(bytes_.end(), d.begin(), d.end());
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

MidiTrack& MidiTrack::Tempo(uint32_t delta, uint32_t us) {
  // The tempo has three bytes, high first: 500,000 is 07 A1 20. Bits above the 24th are dropped.
  return Event(delta, {0xFF, 0x51, 0x03, static_cast<uint8_t>(us >> 16), static_cast<uint8_t>(us >> 8),
                       static_cast<uint8_t>(us)});
}

MidiTrack& MidiTrack::End(uint32_t delta) { return Event(delta, {0xFF, 0x2F, 0x00}); }

namespace {
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
}  // namespace

std::vector<uint8_t> MidiFile(uint16_t format, uint16_t division, const std::vector<MidiTrack>& tracks) {
  std::vector<uint8_t> out{'M', 'T', 'h', 'd'};
  // The header's length counts the three 16-bit fields that follow.
  Put32(out, 6);
  Put16(out, format);
  Put16(out, static_cast<uint16_t>(tracks.size()));
  Put16(out, division);
  for (const MidiTrack& t : tracks) {
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    Put32(out, static_cast<uint32_t>(t.Bytes().size()));
    out.insert(out.end(), t.Bytes().begin(), t.Bytes().end());
  }
  return out;
}

std::vector<uint8_t> MidiNoteFile(uint32_t ms, uint8_t program) {
  // 1,000 ticks a quarter at 500,000 µs: two ticks a millisecond.
  MidiTrack t;
  t.Event(0, {0xC0, program}).Event(0, {0x90, 60, 100}).Event(2 * ms, {0x80, 60, 0}).End(0);
  return MidiFile(0, 1000, {t});
}
