// The steps of the stream refill, over the region of the ring one pass has
// locked.
#pragma once

#include <cstdint>

#include "sound/SoundSystem.h"

// The locked region: two parts when it wraps to the ring's start; Filled
// counts the bytes written from its start.
struct StreamRegion {
  uint8_t* Part[2];
  int Bytes[2];
  int Filled;
  int RingOffset;
  int RingSize;
};

// The ring offset of the region's next byte.
int StreamRegionRingOffset(const StreamRegion& region);

// Each writes up to `bytes` into what the region has left and returns what
// it wrote: silence (0x80 for 8-bit formats, else 0), or the current entry's
// decoded data, stopping at the first read that gives nothing.
int FillStreamSilence(SoundRecord* record, StreamRegion* region, int bytes);
int WriteStreamEntryData(SoundRecord* record, StreamRegion* region, int bytes);
// The current entry has run dry: it plays again, or the next one starts, or
// (play-once, after the last) the end is written: -1.
int AdvanceStreamSoundEntry(SoundRecord* record, StreamRegion* region, int cursor);
