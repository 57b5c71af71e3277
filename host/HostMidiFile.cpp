// MIDI file reading: chunks, track events with running status, meta and
// system-exclusive events skipped by their lengths, then the merge and the
// tempo map.
#include "host/HostMidiFile.h"

#include <algorithm>

namespace {

constexpr uint32_t DefaultTempoUs = 500000;       // per quarter note: 120 beats a minute
constexpr uint64_t LongestSongUs = 1ull << 50;    // times beyond are held here (35 years)

struct Reader {
  const uint8_t* Data;
  size_t Pos;
  size_t End;

  bool Byte(uint8_t* out) {
    if (Pos >= End) return false;
    *out = Data[Pos++];
    return true;
  }
  // A variable-length number: at most four bytes of seven bits.
  bool Number(uint32_t* out) {
    uint32_t value = 0;
    for (int i = 0; i < 4; i++) {
      uint8_t b = 0;
      if (!Byte(&b)) return false;
      value = (value << 7) | (b & 0x7F);
      if (!(b & 0x80)) {
        *out = value;
        return true;
      }
    }
    return false;
  }
  bool Skip(uint32_t bytes) {
    if (bytes > End - Pos) return false;
    Pos += bytes;
    return true;
  }
};

uint32_t Big32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint16_t Big16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// An event of a track at its tick; Tempo is set for tempo changes.
struct TickEvent {
  uint64_t Tick;
  uint64_t Order;  // track and place in it, for a stable merge
  uint32_t Tempo;  // 0: a channel message
  uint8_t Status, Data1, Data2;
};

bool ReadTrack(Reader r, uint32_t track, std::vector<TickEvent>* events, uint64_t* endTick) {
  uint64_t tick = 0;
  uint8_t running = 0;
  uint64_t order = static_cast<uint64_t>(track) << 32;
  while (r.Pos < r.End) {
    uint32_t delta = 0;
    uint8_t status = 0;
    if (!r.Number(&delta) || !r.Byte(&status)) return false;
    tick += delta;
    if (status < 0x80) {
      if (running == 0) return false;  // data with no status to run on
      r.Pos--;
      status = running;
    }
    if (status < 0xF0) {
      running = status;
      const int count = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
      uint8_t data[2] = {0, 0};
      for (int i = 0; i < count; i++) {
        if (!r.Byte(&data[i]) || data[i] >= 0x80) return false;
      }
      events->push_back({tick, order++, 0, status, data[0], data[1]});
    } else if (status == 0xF0 || status == 0xF7) {
      uint32_t length = 0;
      if (!r.Number(&length) || !r.Skip(length)) return false;
      running = 0;
    } else if (status == 0xFF) {
      uint8_t type = 0;
      uint32_t length = 0;
      if (!r.Byte(&type) || !r.Number(&length) || length > r.End - r.Pos) return false;
      const uint8_t* body = r.Data + r.Pos;
      r.Pos += length;
      running = 0;
      if (type == 0x2F) break;  // end of track
      if (type == 0x51 && length == 3) {
        const uint32_t tempo = static_cast<uint32_t>(body[0]) << 16 | body[1] << 8 | body[2];
        events->push_back({tick, order++, tempo == 0 ? 1u : tempo, 0, 0, 0});
      }
    } else {
      return false;  // system common and real-time bytes have no place in a file
    }
  }
  *endTick = tick;  // a missing end of track ends with the chunk
  return true;
}

uint64_t Capped(unsigned __int128 value) { return value > LongestSongUs ? LongestSongUs : static_cast<uint64_t>(value); }

}  // namespace

bool HostReadMidiFile(const uint8_t* data, size_t size, HostMidiSong* song) {
  if (data == nullptr || size < 14 || std::equal(data, data + 4, "MThd") == false) return false;
  const uint32_t headerLength = Big32(data + 4);
  if (headerLength < 6 || headerLength > size - 8) return false;
  const uint16_t format = Big16(data + 8);
  const uint16_t trackCount = Big16(data + 10);
  const uint16_t division = Big16(data + 12);
  if (format > 1 || trackCount == 0) return false;  // format 2 holds separate songs
  uint64_t ticksPerSecondNumerator = 0;  // SMPTE: ticks per second × 100
  if (division & 0x8000) {
    const int frames = -static_cast<int8_t>(division >> 8);
    const int ticksPerFrame = division & 0xFF;
    if ((frames != 24 && frames != 25 && frames != 29 && frames != 30) || ticksPerFrame == 0) return false;
    ticksPerSecondNumerator = static_cast<uint64_t>(frames == 29 ? 2997 : frames * 100) * ticksPerFrame;
  } else if (division == 0) {
    return false;
  }

  std::vector<TickEvent> events;
  uint64_t endTick = 0;
  size_t pos = 8 + headerLength;
  uint32_t tracks = 0;
  while (tracks < trackCount && size - pos >= 8) {
    const uint32_t length = Big32(data + pos + 4);
    if (length > size - pos - 8) return false;  // a chunk past the file's end
    if (std::equal(data + pos, data + pos + 4, "MTrk")) {
      uint64_t trackEnd = 0;
      if (!ReadTrack({data, pos + 8, pos + 8 + length}, tracks, &events, &trackEnd)) return false;
      endTick = std::max(endTick, trackEnd);
      tracks++;
    }
    pos += 8 + length;
  }
  if (tracks < trackCount) return false;

  std::sort(events.begin(), events.end(), [](const TickEvent& a, const TickEvent& b) {
    return a.Tick != b.Tick ? a.Tick < b.Tick : a.Order < b.Order;
  });
  // Times from the last tempo change, so no rounding adds up.
  uint64_t baseTick = 0, baseUs = 0;
  uint32_t tempo = DefaultTempoUs;
  auto timeOf = [&](uint64_t tick) {
    if (ticksPerSecondNumerator != 0) {
      return Capped(static_cast<unsigned __int128>(tick) * 100000000u / ticksPerSecondNumerator);
    }
    return Capped(baseUs + static_cast<unsigned __int128>(tick - baseTick) * tempo / division);
  };
  song->Events.clear();
  for (const TickEvent& e : events) {
    if (e.Tempo != 0) {
      baseUs = timeOf(e.Tick);
      baseTick = e.Tick;
      tempo = e.Tempo;
      continue;
    }
    song->Events.push_back({timeOf(e.Tick), e.Status, e.Data1, e.Data2});
  }
  song->LengthUs = timeOf(endTick);
  return true;
}
