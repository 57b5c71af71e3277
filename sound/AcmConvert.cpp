// Kind 1: compressed data decoded through the ACM, a source buffer at a
// time, into the output buffer.
#include <algorithm>
#include <climits>
#include <cstring>

#include "core/TrackedMemory.h"
#include "sound/SoundConvert.h"

namespace {

int Tell(const SoundConvertData* c) { return c->Stream.Functions.Tell(c->Stream.Data); }

// Back to the data's start with a fresh ACM stream: nothing decoded, held
// or delivered.
void RestartAcmDecoding(SoundConvertData* c) {
  AcmConvertPart& a = c->Acm;
  if (a.AcmStream != nullptr) acmStreamClose(a.AcmStream, 0);
  a.AcmStream = nullptr;
  acmStreamOpen(&a.AcmStream, nullptr, a.SourceFormat, &c->OutputFormat, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME);
  c->Stream.Functions.Seek(c->Stream.Data, c->DataPosition, 0);
  a.SourceStart = 0;
  a.SourceHeld = 0;
  a.LeadLeft = a.LeadSamples;
  a.DecodedBytes = 0;
  c->Remaining = 0;
  c->ReadOffset = 0;
  c->Position = 0;
}

// Moves the read point forward to `target`, inside the decoded output.
void SkipTo(SoundConvertData* c, int64_t target) {
  const int step = static_cast<int>(target - c->Position);
  c->ReadOffset += step;
  c->Remaining -= step;
  c->Position = target;
}

// Tops the source buffer up from the stream once it is less than half
// full (its rest moved to the front first), not after every conversion.
void TopUpAcmSource(SoundConvertData* c, int left) {
  AcmConvertPart& a = c->Acm;
  if (left <= 0 || (a.SourceHeld >= a.SourceBufferSize / 2 && a.SourceHeld > 0)) return;
  std::memmove(a.SourceBuffer, a.SourceBuffer + a.SourceStart, static_cast<size_t>(a.SourceHeld));
  a.SourceStart = 0;
  const int want = std::min(left, a.SourceBufferSize - a.SourceHeld);
  const int got = c->Stream.Functions.Read(a.SourceBuffer + a.SourceHeld, 1, static_cast<size_t>(want), c->Stream.Data);
  if (got > 0) a.SourceHeld += got;
}

// One conversion of what the source buffer holds into the first `room`
// bytes of the output buffer (all of it when a block does not fit there):
// 0, or -1 once nothing more decodes. Source that gave no output (bytes
// between frames) is used up, and the conversion goes on while there is more.
int ConvertAcmSource(SoundConvertData* c, int room) {
  AcmConvertPart& a = c->Acm;
  if (a.AcmStream == nullptr) return -1;
  for (;;) {
    const int left = c->DataPosition + c->DataSize - Tell(c);
    if (left <= 0 && a.SourceHeld == 0) break;
    TopUpAcmSource(c, left);
    ACMSTREAMHEADER header{};
    header.cbStruct = sizeof header;
    header.pbSrc = a.SourceBuffer + a.SourceStart;
    header.cbSrcLength = static_cast<DWORD>(a.SourceHeld);
    header.pbDst = c->OutputBuffer;
    header.cbDstLength = static_cast<DWORD>(room);
    if (acmStreamPrepareHeader(a.AcmStream, &header, 0) != 0) return -1;
    acmStreamConvert(a.AcmStream, &header, ACM_STREAMCONVERTF_BLOCKALIGN);
    acmStreamUnprepareHeader(a.AcmStream, &header, 0);
    c->Remaining = static_cast<int>(header.cbDstLengthUsed);
    a.SourceHeld -= static_cast<int>(header.cbSrcLengthUsed);
    a.SourceStart += static_cast<int>(header.cbSrcLengthUsed);
    if (c->Remaining > 0) return 0;
    if (header.cbSrcLengthUsed == 0 && room < c->OutputBufferSize) {
      room = c->OutputBufferSize;
      continue;
    }
    if (header.cbSrcLengthUsed == 0) break;
  }
  c->Remaining = 0;
  a.SourceStart = 0;
  a.SourceHeld = 0;
  return -1;
}

}  // namespace

// The decoder's lead is dropped and, with a known count, the output ends
// at it, so positions count from the first real sample.
int FillAcmConvertBuffer(SoundConvertData* c) { return FillAcmConvertBufferUpTo(c, c->OutputBufferSize); }

int FillAcmConvertBufferUpTo(SoundConvertData* c, int room) {
  AcmConvertPart& a = c->Acm;
  const int blockAlign = c->OutputFormat.nBlockAlign;
  room = room > 0 ? std::min(room, c->OutputBufferSize) : c->OutputBufferSize;
  c->ReadOffset = 0;
  for (;;) {
    if (ConvertAcmSource(c, room) == -1) return -1;
    if (a.LeadLeft > 0 && blockAlign > 0) {
      const int drop = std::min(a.LeadLeft, c->Remaining / blockAlign);
      a.LeadLeft -= drop;
      c->ReadOffset = drop * blockAlign;
      c->Remaining -= drop * blockAlign;
    }
    if (c->Remaining > 0) break;
    c->ReadOffset = 0;
  }
  if (a.KnownSampleCount != -1) {
    const int64_t left = static_cast<int64_t>(a.KnownSampleCount) * blockAlign - a.DecodedBytes;
    if (left <= 0) {
      c->Remaining = 0;
      return -1;
    }
    if (c->Remaining > left) c->Remaining = static_cast<int>(left);
  }
  a.DecodedBytes += c->Remaining;
  return 0;
}

int ReadAcmConvertDirect(SoundConvertData* c, void* destination, int bytes) {
  AcmConvertPart& a = c->Acm;
  const int blockAlign = c->OutputFormat.nBlockAlign;
  if (a.AcmStream == nullptr || a.LeadLeft > 0 || blockAlign <= 0) return 0;
  int64_t room = bytes;
  if (a.KnownSampleCount != -1) {
    room = std::min<int64_t>(room, static_cast<int64_t>(a.KnownSampleCount) * blockAlign - a.DecodedBytes);
  }
  room -= room % blockAlign;
  if (room <= 0) return 0;
  TopUpAcmSource(c, c->DataPosition + c->DataSize - Tell(c));
  if (a.SourceHeld == 0) return 0;
  ACMSTREAMHEADER header{};
  header.cbStruct = sizeof header;
  header.pbSrc = a.SourceBuffer + a.SourceStart;
  header.cbSrcLength = static_cast<DWORD>(a.SourceHeld);
  header.pbDst = static_cast<uint8_t*>(destination);
  header.cbDstLength = static_cast<DWORD>(room);
  if (acmStreamPrepareHeader(a.AcmStream, &header, 0) != 0) return 0;
  acmStreamConvert(a.AcmStream, &header, ACM_STREAMCONVERTF_BLOCKALIGN);
  acmStreamUnprepareHeader(a.AcmStream, &header, 0);
  a.SourceHeld -= static_cast<int>(header.cbSrcLengthUsed);
  a.SourceStart += static_cast<int>(header.cbSrcLengthUsed);
  a.DecodedBytes += header.cbDstLengthUsed;
  return static_cast<int>(header.cbDstLengthUsed);
}

int SeekAcmConvert(SoundConvertData* c, int sample) {
  const int64_t target = static_cast<int64_t>(sample) * c->OutputFormat.nBlockAlign;
  if (target >= c->Position && target <= c->Position + c->Remaining) {
    SkipTo(c, target);
    return 0;
  }
  if (target < c->Position) RestartAcmDecoding(c);
  while (target > c->Position + c->Remaining) {
    c->Position += c->Remaining;
    c->Remaining = 0;
    if (FillAcmConvertBuffer(c) == -1) {
      c->End = 1;
      c->Remaining = 0;
      return 0;
    }
  }
  SkipTo(c, target);
  return 0;
}

int ReleaseAcmConvert(SoundConvertData* c) {
  AcmConvertPart& a = c->Acm;
  if (a.AcmStream != nullptr) acmStreamClose(a.AcmStream, 0);
  FreeTrackedMemory(a.SourceBuffer);
  FreeTrackedMemory(a.SourceFormat);
  a = {};
  return 0;
}

int GetAcmConvertDecodedSize(const SoundConvertData* c) {
  const AcmConvertPart& a = c->Acm;
  if (a.KnownSampleCount != -1) {
    return static_cast<int>(std::min<int64_t>(static_cast<int64_t>(a.KnownSampleCount) * c->OutputFormat.nBlockAlign, INT_MAX));
  }
  DWORD bytes = 0;
  if (a.AcmStream == nullptr || c->DataSize <= 0) return 0;
  acmStreamSize(a.AcmStream, static_cast<DWORD>(c->DataSize), &bytes, ACM_STREAMSIZEF_SOURCE);
  return static_cast<int>(std::min<DWORD>(bytes, INT_MAX));
}
