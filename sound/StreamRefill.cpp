// The refill of stream-style sounds: each pump pass tops the 6-second ring
// up from the current entry's converter, an eighth of a second at a time,
// and moves on through the entries as they run dry.
#include "core/StringRoutines.h"
#include "sound/SoundSeams.h"
#include "sound/SoundSystem.h"
#include "sound/StreamRefill.h"

namespace {

constexpr int FirstFillSeconds = 4;
constexpr int WindowSeconds = 4;          // the valid start lies this far behind the write position
constexpr uint32_t QueueTopUpEighths = 384;  // 3 s, in 1/128 s

// With start > end the window runs through the ring's end: from 40000 to 8000, cursors 45000 and
// 5000 are inside and 20000 is not.
bool InWindow(int cursor, int start, int end) {
  return start <= end ? cursor >= start && cursor <= end : cursor >= start || cursor <= end;
}

// On success the caller owns the lock and must pass the same region to UnlockRegion; on failure
// the region is left untouched.
bool LockRegion(SoundRecord* r, int offset, int bytes, StreamRegion* region) {
  void* part[2] = {nullptr, nullptr};
  DWORD size[2] = {0, 0};
  if (bytes <= 0 || FAILED(r->Buffers[0]->Lock(static_cast<DWORD>(offset), static_cast<DWORD>(bytes), &part[0],
                                               &size[0], &part[1], &size[1], 0))) {
    return false;
  }
  *region = {};
  for (int i = 0; i < 2; i++) {
    region->Part[i] = static_cast<uint8_t*>(part[i]);
    region->Bytes[i] = static_cast<int>(size[i]);
  }
  region->RingOffset = offset;
  region->RingSize = r->RingSize;
  return true;
}

void UnlockRegion(SoundRecord* r, const StreamRegion& region) {
  r->Buffers[0]->Unlock(region.Part[0], static_cast<DWORD>(region.Bytes[0]), region.Part[1],
                        static_cast<DWORD>(region.Bytes[1]));
}

// Where the next byte of the region goes, and how much room its parts have
// left from there.
uint8_t* NextByte(StreamRegion* region, int* room) {
  // With parts of 600 and 400 bytes and 700 filled, the first part is used up, so the next byte is
  // 100 into the second and the room is 300.
  int filled = region->Filled;
  for (int i = 0; i < 2; i++) {
    if (filled < region->Bytes[i]) {
      *room = region->Bytes[i] - filled;
      return region->Part[i] + filled;
    }
    filled -= region->Bytes[i];
  }
  *room = 0;
  return nullptr;
}

// Block-aligned, so that a chunk does not end in the middle of a sample.
int EighthSecond(const SoundRecord* r) { return AlignToSoundBlock(r->BytesPerSecond / 8, r); }

void AdvanceWritePosition(SoundRecord* r, int bytes) {
  r->WritePosition += bytes;
  if (r->WritePosition >= r->RingSize) r->WritePosition -= r->RingSize;
  // At 8000 bytes per second in a 48000-byte ring, moving from 47000 by 1000 wraps to 0, and the
  // valid start becomes -32000, wrapped to 16000.
  r->ValidStart = r->WritePosition - WindowSeconds * r->BytesPerSecond;
  if (r->ValidStart < 0) r->ValidStart += r->RingSize;
}

// The data ends here: the refill stops the buffer once the cursor is past.
void EndStreamData(SoundRecord* r, StreamRegion* region, int cursor) {
  r->EndWritten = 1;
  // Taken before the silence goes in, because FillStreamSilence moves Filled and with it the
  // offset.
  r->EndPosition = StreamRegionRingOffset(*region);
  r->EndCursor = cursor;
  FillStreamSilence(r, region, EighthSecond(r));
}

}  // namespace

int StreamRegionRingOffset(const StreamRegion& region) {
  return (region.RingOffset + region.Filled) % region.RingSize;
}

int FillStreamSilence(SoundRecord* r, StreamRegion* region, int bytes) {
  const int value = r->Format.wBitsPerSample == 8 ? 0x80 : 0;
  int done = 0;
  int room = 0;
  while (done < bytes) {
    uint8_t* at = NextByte(region, &room);
    // A full region ends the fill early, so callers may ask for more than is left.
    if (at == nullptr) break;
    const int n = room < bytes - done ? room : bytes - done;
    FillBytes(at, value, static_cast<size_t>(n));
    region->Filled += n;
    done += n;
  }
  return done;
}

int WriteStreamEntryData(SoundRecord* r, StreamRegion* region, int bytes) {
  SoundConvertData* convert = &r->Entries[r->CurrentEntry].Convert;
  int done = 0;
  int room = 0;
  while (done < bytes) {
    uint8_t* at = NextByte(region, &room);
    if (at == nullptr) break;
    const int got = ReadSoundConvertData(convert, at, room < bytes - done ? room : bytes - done);
    // Bytes already decoded still count. The refill calls again for the rest, and only a call that
    // returns 0 makes it change entries.
    if (got <= 0) break;
    region->Filled += got;
    done += got;
  }
  return done;
}

int AdvanceStreamSoundEntry(SoundRecord* r, StreamRegion* region, int cursor) {
  r->LoopCount++;
  const StreamSoundEntry& dry = r->Entries[r->CurrentEntry];
  // The count includes the play that just ended: an entry with 2 repeats passes at 1 and 2 and
  // fails at 3, so it is heard three times.
  const bool again = dry.LoopCount == -1 || dry.LoopCount >= r->LoopCount;
  if (!again) {
    r->LoopCount = 0;
    r->CurrentEntry++;
    if (r->CurrentEntry >= r->EntryCount) {
      r->AllPlayed = 1;
      if (r->PlayType != StreamPlayLoop) {
        // CurrentEntry now lies past the last entry and must not be used as an index; EndWritten
        // keeps the refill loop from reading again.
        EndStreamData(r, region, cursor);
        return -1;
      }
      r->CurrentEntry = 0;
      // The new round is written but not yet heard. UpdateStreamPlayedBytes restarts its count
      // when the play cursor reaches this mark.
      r->LoopPending = 1;
      r->LoopMark = StreamRegionRingOffset(*region);
    }
  }
  StreamSoundEntry& next = r->Entries[r->CurrentEntry];
  const int sample = again ? next.LoopStart : 0;
  SeekSoundConvertData(&next.Convert, sample);
  r->SourcePosition = static_cast<int64_t>(sample) * r->Format.nBlockAlign;
  return 0;
}

int UpdateStreamPlayedBytes(int handle, int cursor) {
  SoundRecord* r = LookupSoundRecord(handle);
  if (r == nullptr) return -1;
  if (r->Kind != 1 || r->Active == 0) return 0;
  if (cursor == -1) {
    DWORD play = 0;
    r->Buffers[0]->GetCurrentPosition(&play, nullptr);
    cursor = static_cast<int>(play);
  }
  const int last = r->LastCursor;
  // An unmoved cursor must leave here, or the wrap test below would count it as a whole lap.
  if (cursor == last) return 0;
  const int mark = r->LoopMark;
  const bool wrapped = last >= cursor;
  // The mark was passed without a wrap: last 10000, mark 12000 and cursor 13000 give 1000 bytes of
  // the new round.
  if (r->LoopPending && !wrapped && last < mark && mark <= cursor) {
    r->PlayedBytes = cursor - mark;
    r->LoopPending = 0;
  } else if (r->LoopPending && wrapped && mark > last) {
    // The mark was passed before the wrap: in a 48000-byte ring, mark 47500 and cursor 1000 give
    // 500 + 1000 = 1500.
    r->PlayedBytes = r->RingSize - mark + cursor;
    r->LoopPending = 0;
  } else if (r->LoopPending && wrapped && mark < cursor) {
    r->PlayedBytes = cursor - mark;
    r->LoopPending = 0;
  } else {
    r->PlayedBytes += wrapped ? r->RingSize - last + cursor : cursor - last;
  }
  r->LastCursor = cursor;
  return 0;
}

int RefillStreamSound(int handle) {
  SoundRecord* r = LookupSoundRecord(handle);
  if (r == nullptr || r->Kind != 1 || r->Active == 0) return 0;
  UpdateStreamPlayedBytes(handle, -1);
  IDirectSoundBuffer* buffer = r->Buffers[0];
  const int perSecond = r->BytesPerSecond;
  StreamRegion region;
  DWORD play = 0;

  if (r->EndWritten) {
    buffer->GetCurrentPosition(&play, nullptr);
    const int cursor = static_cast<int>(play), end = r->EndPosition, atEnd = r->EndCursor;
    // If the end was written beyond the ring's wrap (end 8000, cursor then 40000), a cursor of
    // 45000 is above the end but has not reached it; it must first drop below 40000.
    if (cursor > end && (end > atEnd || cursor < atEnd)) {
      buffer->Stop();
      r->EndWritten = 0;
      return 0;
    }
    if (!InWindow(cursor, r->ValidStart, r->WritePosition)) return -1;
    // Silence is still fed ahead of the cursor while the stop is awaited.
    if (!LockRegion(r, r->WritePosition, EighthSecond(r), &region)) return -1;
    FillStreamSilence(r, &region, EighthSecond(r));
    UnlockRegion(r, region);
    AdvanceWritePosition(r, EighthSecond(r));
    return 0;
  }

  DWORD status = 0;
  buffer->GetStatus(&status);
  const bool firstFill = (status & DSBSTATUS_PLAYING) == 0;
  int chunk = 0;
  int cursor = 0;
  if (firstFill) {
    // A stopped buffer is filled only if it has not started yet; one that has played to its end
    // stays as it is.
    if (r->WritePosition != StreamNotStarted) return 0;
    chunk = AlignToSoundBlock(FirstFillSeconds * perSecond, r);
  } else {
    buffer->GetCurrentPosition(&play, nullptr);
    cursor = static_cast<int>(play);
    // Also the brake on the eighths added below: once over 4 s are queued, the cursor falls behind
    // the valid start and the pass writes nothing.
    if (!InWindow(cursor, r->ValidStart, r->WritePosition)) return -1;
    int queued = r->WritePosition - cursor;
    if (queued < 0) queued += r->RingSize;
    // At 8000 bytes per second, 16000 queued bytes give q = 256, and the missing 128 units become
    // an 8000-byte chunk, bringing the queue to 3 s.
    const uint32_t q = static_cast<uint32_t>(queued) * 128u / static_cast<uint32_t>(perSecond);
    chunk = q < QueueTopUpEighths
                ? AlignToSoundBlock(static_cast<int>((QueueTopUpEighths - q) * static_cast<int64_t>(perSecond) / 128), r)
                : EighthSecond(r);
  }
  if (!LockRegion(r, firstFill ? 0 : r->WritePosition, chunk, &region)) return -1;
  int left = chunk;
  // Keeps an endless entry without data from looping here forever with the buffer locked. With one
  // entry, two changes are tried and the third empty read ends the sound.
  int fruitless = 0;  // entry changes in a row that brought no byte
  while (left > 0 && r->EndWritten == 0) {
    const int written = WriteStreamEntryData(r, &region, left);
    if (written > 0) {
      fruitless = 0;
      left -= written;
      r->SourcePosition += written;
    } else if (fruitless > r->EntryCount) {
      EndStreamData(r, &region, cursor);  // no entry yields anything: end as a play-once sound
    } else {
      fruitless++;
      AdvanceStreamSoundEntry(r, &region, cursor);
    }
  }
  UnlockRegion(r, region);
  if (firstFill) {
    // Set directly, since advancing from the StreamNotStarted marker would put the position 800
    // bytes short.
    r->WritePosition = chunk;
    r->ValidStart = 0;
  } else {
    AdvanceWritePosition(r, chunk);
  }
  return 0;
}

namespace {

int RefillEveryStreamSound() {
  if (SoundSystem.DirectSound == nullptr) return -1;
  HandleListNode* node = SoundSystem.StreamListFirst.NextNode;
  while (node != nullptr && node->NextNode != nullptr) {
    // The walk stops at the node without a successor, which is the list's end marker and not a
    // sound. Results are ignored, so one sound's -1 does not keep the others from being refilled.
    HandleListNode* next = node->NextNode;
    RefillStreamSound(node->HandleValue);
    node = next;
  }
  return 0;
}

}  // namespace

int RefillAllStreamSounds() { return RefillEveryStreamSound(); }
