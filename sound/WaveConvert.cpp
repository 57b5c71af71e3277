// The two opens of RIFF WAVE files: the chunk walk that finds the "fmt "
// and "data" chunks, then PCM read as it is (kind 0) or compressed data
// decoded through the ACM (kind 1).
#include <algorithm>
#include <cstring>

#include "core/TrackedMemory.h"
#include "sound/SoundConvert.h"
#include "sound/SoundSystem.h"

namespace {

constexpr uint32_t MinFormatChunkBytes = 14;  // up to the block alignment
constexpr int SourceBufferEighths = 8;         // the ACM source buffer holds 1/8 s

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

bool IsTag(const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

bool ReadExactly(const StreamRecord& s, void* to, uint32_t bytes) {
  return s.Functions.Read(to, 1, bytes, s.Data) == static_cast<int>(bytes);
}

int64_t Tell(const StreamRecord& s) { return s.Functions.Tell(s.Data); }

int64_t MeasureStream(const StreamRecord& s) {
  const int start = s.Functions.Tell(s.Data);
  s.Functions.Seek(s.Data, 0, 2);
  const int64_t size = Tell(s);
  s.Functions.Seek(s.Data, start, 0);
  return size;
}

// Walks the chunks after the RIFF header, in whatever order they stand,
// until both "fmt " and "data" are found; others are skipped, odd sizes
// padded. Chunk sizes are unsigned; a chunk that passes the stream's end
// fails, except the data's, which is cut to the bytes the stream holds.
// The format copy holds at least 18 bytes, zero past the chunk.
WAVEFORMATEX* ParseRiffWave(SoundConvertData* c) {
  const StreamRecord& s = c->Stream;
  const int64_t streamSize = MeasureStream(s);
  uint8_t header[12];
  if (!ReadExactly(s, header, 12) || !IsTag(header, "RIFF") || !IsTag(header + 8, "WAVE")) return nullptr;
  WAVEFORMATEX* format = nullptr;
  bool haveData = false;
  while (format == nullptr || !haveData) {
    if (!ReadExactly(s, header, 8)) break;
    const uint32_t bytes = Le32(header + 4);
    const int64_t start = Tell(s);
    if (format == nullptr && IsTag(header, "fmt ")) {
      if (bytes < MinFormatChunkBytes || start + bytes > streamSize) break;
      const int copyBytes = static_cast<int>(std::max<uint32_t>(bytes, sizeof(WAVEFORMATEX)));
      format = static_cast<WAVEFORMATEX*>(ZK_ALLOC_ZEROED(copyBytes));
      if (format == nullptr || !ReadExactly(s, format, bytes)) break;
      c->FormatChunkPosition = static_cast<int>(start);
      c->FormatChunkSize = static_cast<int>(bytes);
    } else if (!haveData && IsTag(header, "data")) {
      c->DataPosition = static_cast<int>(start);
      c->DataSize = static_cast<int>(std::min<int64_t>(bytes, streamSize - start));
      haveData = true;
      if (format != nullptr) return format;
    }
    const int64_t next = start + bytes + (bytes & 1);
    if (next > streamSize || s.Functions.Seek(s.Data, static_cast<int>(next), 0) != 0) break;
  }
  if (format != nullptr && haveData) return format;
  FreeTrackedMemory(format);
  return nullptr;
}

// Chunks shorter than 18 bytes: PCM's bits follow from the block alignment,
// and the extra size is 0 (the copy is zero there).
void CompleteShortPcmFormat(const SoundConvertData* c, WAVEFORMATEX* f) {
  if (c->FormatChunkSize >= static_cast<int>(sizeof(WAVEFORMATEX)) || f->wFormatTag != WAVE_FORMAT_PCM) return;
  if (f->nChannels != 0) f->wBitsPerSample = static_cast<WORD>(f->nBlockAlign / f->nChannels * 8);
  f->cbSize = 0;
}

// What the sound side plays: 1 or 2 channels, 8 or 16 bits, 100 to
// 200,000 Hz, block alignment and bytes per second that agree.
bool PlayablePcm(const WAVEFORMATEX* f) {
  return (f->nChannels == 1 || f->nChannels == 2) && (f->wBitsPerSample == 8 || f->wBitsPerSample == 16) &&
         f->nSamplesPerSec >= DSBFREQUENCY_MIN && f->nSamplesPerSec <= DSBFREQUENCY_MAX &&
         f->nBlockAlign == f->nChannels * f->wBitsPerSample / 8 &&
         f->nAvgBytesPerSec == f->nSamplesPerSec * f->nBlockAlign;
}

}  // namespace

int OpenWavePcmConvert(SoundConvertData* c) {
  WAVEFORMATEX* format = ParseRiffWave(c);
  if (format == nullptr) return -1;
  const bool pcm = format->wFormatTag == WAVE_FORMAT_PCM;
  if (pcm) CompleteShortPcmFormat(c, format);
  const bool playable = pcm && PlayablePcm(format);
  if (playable) c->OutputFormat = *format;
  FreeTrackedMemory(format);
  if (!playable) return -1;
  c->OutputBufferSize = static_cast<int>(c->OutputFormat.nAvgBytesPerSec);
  c->Kind = SoundConvertPcm;
  return 0;
}

int OpenWaveAcmConvert(SoundConvertData* c) {
  WAVEFORMATEX* format = ParseRiffWave(c);
  if (format == nullptr) return -1;
  AcmConvertPart& a = c->Acm;
  a = {};
  a.SourceFormat = format;
  CompleteShortPcmFormat(c, format);
  // The codec reads the extra bytes: they must lie inside the copy.
  const int copyBytes = std::max(c->FormatChunkSize, static_cast<int>(sizeof(WAVEFORMATEX)));
  c->OutputFormat = {};
  c->OutputFormat.wFormatTag = WAVE_FORMAT_PCM;
  if (static_cast<int>(sizeof(WAVEFORMATEX)) + format->cbSize > copyBytes ||
      acmFormatSuggest(nullptr, format, &c->OutputFormat, sizeof(WAVEFORMATEX), ACM_FORMATSUGGESTF_WFORMATTAG) != 0) {
    ReleaseAcmConvert(c);
    return -1;
  }
  // At least one block, or a source of long blocks would decode to nothing.
  a.SourceBufferSize = std::max(AlignToWaveFormatBlock(static_cast<int>(format->nAvgBytesPerSec / SourceBufferEighths), format),
                                static_cast<int>(format->nBlockAlign));
  a.SourceBuffer = static_cast<uint8_t*>(ZK_ALLOC(a.SourceBufferSize));
  a.SourceHeld = 0;
  a.KnownSampleCount = -1;
  c->OutputBufferSize = static_cast<int>(c->OutputFormat.nAvgBytesPerSec);
  DWORD blockOutput = 0;
  if (a.SourceBuffer == nullptr ||
      acmStreamOpen(&a.AcmStream, nullptr, format, &c->OutputFormat, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) != 0 ||
      acmStreamSize(a.AcmStream, format->nBlockAlign, &blockOutput, ACM_STREAMSIZEF_SOURCE) != 0 ||
      blockOutput > static_cast<DWORD>(c->OutputBufferSize)) {
    ReleaseAcmConvert(c);  // a block that cannot fit the output buffer would never decode
    return -1;
  }
  a.BlockOutputBytes = static_cast<int>(blockOutput);
  c->Kind = SoundConvertAcm;
  return 0;
}
