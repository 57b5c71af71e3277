// The common converter operations, dispatching on the kind, and kind 0's
// fill, seek and release.
#include "sound/SoundConvert.h"

#include <algorithm>

#include "core/StringRoutines.h"
#include "core/TrackedMemory.h"

namespace {

// Seeks closer than this to the current position are not worth a restart.
constexpr int64_t SeekSlackBytes = 16;

int Fill(SoundConvertData* c) {
  switch (c->Kind) {
    case SoundConvertPcm: return FillPcmConvertBuffer(c);
    case SoundConvertAcm: return FillAcmConvertBuffer(c);
    case SoundConvertOgg: return FillOggConvertBuffer(c);
    default: return -1;
  }
}

}  // namespace

int FillPcmConvertBuffer(SoundConvertData* c) {
  const int done = c->Stream.Functions.Tell(c->Stream.Data) - c->DataPosition;
  if (done < 0 || done >= c->DataSize) return -1;
  const int want = std::min(c->DataSize - done, c->OutputBufferSize);
  const int got = c->Stream.Functions.Read(c->OutputBuffer, 1, static_cast<size_t>(want), c->Stream.Data);
  if (got <= 0) return -1;  // the stream ended before the data did
  c->Remaining = got;
  return 0;
}

int SeekPcmConvert(SoundConvertData* c, int sample) {
  const int64_t target = static_cast<int64_t>(sample) * c->OutputFormat.nBlockAlign;
  // A target past the data puts the stream at its end: the next fill ends.
  const int64_t offset = std::min<int64_t>(std::max<int64_t>(target, 0), c->DataSize);
  c->Stream.Functions.Seek(c->Stream.Data, static_cast<int>(c->DataPosition + offset), 0);
  c->Remaining = 0;
  c->ReadOffset = 0;
  c->Position = target;
  return 0;
}

int ReleasePcmConvert(SoundConvertData*) { return 0; }

int ReadSoundConvertData(SoundConvertData* c, void* destination, int bytes) {
  if (c->InUse == 0) return -1;
  if (c->End != 0) return 0;
  auto* out = static_cast<uint8_t*>(destination);
  int copied = 0;
  while (bytes > 0) {
    if (c->Remaining == 0 && c->Kind == SoundConvertOgg && bytes >= c->OutputFormat.nBlockAlign) {
      // vorbisfile writes whole samples into any buffer: no trip through
      // the output buffer (less than a sample still takes that trip).
      const int got = ReadOggConvertDirect(c, out + copied, bytes);
      if (got == 0) break;
      c->Position += got;
      copied += got;
      bytes -= got;
      continue;
    }
    if (c->Remaining == 0 && c->Kind == SoundConvertAcm) {
      // Whole blocks that fit go straight into the reader's buffer too; the
      // rest of the read comes from one block in the output buffer.
      const int got = ReadAcmConvertDirect(c, out + copied, bytes);
      if (got > 0) {
        c->Position += got;
        copied += got;
        bytes -= got;
        continue;
      }
      if (FillAcmConvertBufferUpTo(c, c->Acm.BlockOutputBytes) == -1) break;
    }
    if (c->Remaining == 0) {
      c->ReadOffset = 0;
      if (Fill(c) == -1) break;
    }
    const int n = std::min(bytes, c->Remaining);
    CopyBytes(out + copied, c->OutputBuffer + c->ReadOffset, static_cast<size_t>(n));
    c->Remaining -= n;
    c->ReadOffset += n;
    c->Position += n;
    copied += n;
    bytes -= n;
  }
  if (bytes > 0) c->End = 1;
  return copied;
}

int SeekSoundConvertData(SoundConvertData* c, int sample) {
  sample = std::max(sample, 0);  // before the data is its start: the kinds' seeks never look before it
  const int64_t target = static_cast<int64_t>(sample) * c->OutputFormat.nBlockAlign;
  const int64_t distance = target - c->Position;
  if (distance > -SeekSlackBytes && distance < SeekSlackBytes) return 0;
  switch (c->Kind) {
    case SoundConvertPcm: SeekPcmConvert(c, sample); break;
    case SoundConvertAcm: SeekAcmConvert(c, sample); break;
    case SoundConvertOgg: SeekOggConvert(c, sample); break;
    default: break;
  }
  c->End = 0;
  return 0;
}

int ReleaseSoundConvertData(SoundConvertData* c) {
  if (c->InUse == 0) return -1;
  FreeTrackedMemory(c->OutputBuffer);
  c->OutputBuffer = nullptr;
  switch (c->Kind) {
    case SoundConvertPcm: ReleasePcmConvert(c); break;
    case SoundConvertAcm: ReleaseAcmConvert(c); break;
    case SoundConvertOgg: ReleaseOggConvert(c); break;
    default: break;
  }
  c->InUse = 0;
  return 0;
}

int GetSoundConvertSourceSize(const SoundConvertData* c) { return c->DataSize; }
