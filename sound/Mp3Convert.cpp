// The MP3 open of kind 1: ID3 tags at both ends, a scan over the frames
// that counts their samples, a Xing/Info frame and its encoder tag, and the
// MPEG Layer-3 source format for the ACM. Also the MPEG audio frame header.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "core/TrackedMemory.h"
#include "sound/SoundConvert.h"

namespace {

constexpr int Id3v2HeaderBytes = 10;
constexpr int Id3v2FooterFlag = 0x10;
constexpr int Id3v1Bytes = 128;
constexpr int SourceBufferSeconds = 8;
constexpr int CodecDelaySamples = 700;  // recorded in the format, not applied
constexpr int MinFrameBytes = 4;
constexpr int DecoderDelaySamples = 529;  // the Layer III synthesis lag

// Kilobits per second by version (MPEG-1, MPEG-2), layer (I, II, III) and
// index, from the MPEG audio standards; index 0 (free format) is refused.
constexpr short BitrateTable[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
constexpr int SampleRateTable[2][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}};

struct Reader {
  const StreamRecord& S;
  int Read(void* to, int bytes) const { return S.Functions.Read(to, 1, static_cast<size_t>(bytes), S.Data); }
  int Tell() const { return S.Functions.Tell(S.Data); }
  void Seek(int offset) const { S.Functions.Seek(S.Data, offset, 0); }
};

// Where the frames may start: past an ID3v2 tag (with its footer, for
// version 4), or -1 when the tag claims more than the file holds.
int64_t FramesStart(const Reader& r, int fileSize) {
  uint8_t tag[Id3v2HeaderBytes];
  r.Seek(0);
  if (r.Read(tag, 3) != 3 || std::memcmp(tag, "ID3", 3) != 0) return 0;
  if (r.Read(tag + 3, Id3v2HeaderBytes - 3) != Id3v2HeaderBytes - 3) return -1;
  int64_t start = (static_cast<int64_t>(tag[6]) << 21) + (tag[7] << 14) + (tag[8] << 7) + tag[9] + Id3v2HeaderBytes;
  if (tag[3] == 4 && (tag[5] & Id3v2FooterFlag) != 0) start += Id3v2HeaderBytes;
  return start <= fileSize ? start : -1;
}

// 128 bytes when the file ends in an ID3v1 tag.
int TailBytes(const Reader& r, int fileSize) {
  if (fileSize <= Id3v1Bytes) return 0;
  uint8_t tag[3];
  r.Seek(fileSize - Id3v1Bytes);
  return r.Read(tag, 3) == 3 && std::memcmp(tag, "TAG", 3) == 0 ? Id3v1Bytes : 0;
}

struct FrameScan {
  int First = -1;   // position of the first frame
  int64_t End = 0;  // end of the last frame
  int64_t Samples = 0;
};

// From `start`, byte by byte to a sync, then frame by frame while the next
// frame would start before the tail. An invalid header after a sync fails.
int ScanFrames(const Reader& r, int64_t start, int64_t dataEnd, FrameScan* scan) {
  r.Seek(static_cast<int>(start));
  uint8_t h[4];
  for (;;) {
    if (r.Read(h, 1) != 1) break;
    if (h[0] != 0xFF) continue;
    if (r.Read(h + 1, 1) != 1) break;
    if ((h[1] & 0xF0) != 0xF0) continue;
    if (r.Read(h + 2, 2) != 2) break;
    MpegAudioFrameHeader header;
    if (ParseMpegAudioFrameHeader(h, &header) != 0) return -1;
    const int position = r.Tell() - 4;
    if (scan->First < 0) scan->First = position;
    scan->Samples += header.SamplesPerFrame;
    scan->End = static_cast<int64_t>(position) + header.FrameLength;
    if (scan->End >= dataEnd) break;
    r.Seek(static_cast<int>(scan->End));
  }
  return scan->First >= 0 ? 0 : -1;
}

// What a Xing/Info frame at the start says: it is no audio, and with an
// encoder's tag (LAME's layout) the samples the encoder put before and
// after the real ones.
struct InfoFrame {
  bool Present = false;
  int Delay = 0;    // encoder delay, samples
  int Padding = 0;  // encoder padding, samples
};

// The first frame's bytes; the Xing/Info tag stands after the side
// information (and the CRC, when the frame has one).
InfoFrame ReadInfoFrame(const Reader& r, int position, const MpegAudioFrameHeader& header) {
  InfoFrame info;
  std::vector<uint8_t> frame(static_cast<size_t>(header.FrameLength));
  r.Seek(position);
  if (r.Read(frame.data(), header.FrameLength) != header.FrameLength || header.LayerIndex != 2) return info;
  const bool mono = header.Channels == 1;
  size_t at = 4 + (header.Version == 0 ? (mono ? 17 : 32) : (mono ? 9 : 17));
  if ((frame[1] & 1) == 0) at += 2;  // protected: a CRC follows the header
  const auto has = [&](size_t bytes) { return at + bytes <= frame.size(); };
  if (!has(8) || (std::memcmp(&frame[at], "Xing", 4) != 0 && std::memcmp(&frame[at], "Info", 4) != 0)) {
    return info;
  }
  info.Present = true;
  const uint8_t flags = frame[at + 7];
  at += 8;
  if (flags & 1) at += 4;    // frame count
  if (flags & 2) at += 4;    // byte count
  if (flags & 4) at += 100;  // seek table
  if (flags & 8) at += 4;    // quality
  if (!has(24)) return info;
  const uint8_t* tag = &frame[at];
  if (std::memcmp(tag, "LAME", 4) != 0 && std::memcmp(tag, "Lavf", 4) != 0 && std::memcmp(tag, "Lavc", 4) != 0) {
    return info;
  }
  info.Delay = tag[21] << 4 | tag[22] >> 4;
  info.Padding = (tag[22] & 0x0F) << 8 | tag[23];
  return info;
}

}  // namespace

int ParseMpegAudioFrameHeader(const uint8_t* b, MpegAudioFrameHeader* h) {
  if (b[0] != 0xFF || (b[1] & 0xF0) != 0xF0) return -2;
  *h = {};
  h->Version = (b[1] & 0x08) ? 0 : 1;
  h->LayerIndex = static_cast<uint8_t>(3 - ((b[1] >> 1) & 3));
  if (h->LayerIndex == 3) return -1;
  h->BitrateIndex = static_cast<uint8_t>(b[2] >> 4);
  if (h->BitrateIndex == 0 || h->BitrateIndex == 15) return -1;
  h->Bitrate = BitrateTable[h->Version][h->LayerIndex][h->BitrateIndex];
  h->SampleRateIndex = static_cast<uint8_t>((b[2] >> 2) & 3);
  if (h->SampleRateIndex == 3) return -1;
  h->SampleRate = SampleRateTable[h->Version][h->SampleRateIndex];
  h->Padding = static_cast<uint8_t>((b[2] >> 1) & 1);
  h->Channels = (b[3] & 0xC0) == 0xC0 ? 1 : 2;
  if (h->LayerIndex == 0) {
    h->FrameLength = (12000 * h->Bitrate / h->SampleRate + h->Padding) * 4;
    h->SamplesPerFrame = 384;
  } else if (h->LayerIndex == 2 && h->Version == 1) {
    h->FrameLength = 72000 * h->Bitrate / h->SampleRate + h->Padding;
    h->SamplesPerFrame = 576;
  } else {
    h->FrameLength = 144000 * h->Bitrate / h->SampleRate + h->Padding;
    h->SamplesPerFrame = 1152;
  }
  return h->FrameLength >= MinFrameBytes ? 0 : -1;  // the scan must move on
}

int OpenMp3AcmConvert(SoundConvertData* c) {
  const Reader r{c->Stream};
  AcmConvertPart& a = c->Acm;
  a = {};
  c->Stream.Functions.Seek(c->Stream.Data, 0, 2);
  const int fileSize = r.Tell();
  r.Seek(0);
  const int64_t start = FramesStart(r, fileSize);
  if (start < 0) return -1;
  const int tail = TailBytes(r, fileSize);
  FrameScan scan;
  if (ScanFrames(r, start, fileSize - tail, &scan) != 0) return -1;

  uint8_t h[4];
  MpegAudioFrameHeader first;
  r.Seek(scan.First);
  if (r.Read(h, 4) != 4 || ParseMpegAudioFrameHeader(h, &first) != 0) return -1;
  // A Xing/Info frame is left out of the data; an encoder's delay and
  // padding (after the decoder's own lag) are cut from the output.
  const InfoFrame info = ReadInfoFrame(r, scan.First, first);
  int64_t samples = scan.Samples;
  int lead = 0;
  if (info.Present && scan.End > scan.First + first.FrameLength) {
    scan.First += first.FrameLength;
    samples -= first.SamplesPerFrame;
    lead = info.Delay + info.Padding > 0 ? info.Delay + DecoderDelaySamples : 0;
    samples = std::max<int64_t>(samples - info.Delay - info.Padding, 0);
    // The source format describes the first audio frame.
    MpegAudioFrameHeader next;
    r.Seek(scan.First);
    if (r.Read(h, 4) == 4 && ParseMpegAudioFrameHeader(h, &next) == 0) first = next;
  }
  auto* format = static_cast<MPEGLAYER3WAVEFORMAT*>(ZK_ALLOC_ZEROED(sizeof(MPEGLAYER3WAVEFORMAT)));
  if (format == nullptr) return -1;
  format->wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  format->wfx.nChannels = first.Channels;
  format->wfx.nSamplesPerSec = static_cast<DWORD>(first.SampleRate);
  format->wfx.nAvgBytesPerSec = static_cast<DWORD>(first.Bitrate * 1000 / 8);
  format->wfx.nBlockAlign = 1;
  format->wfx.wBitsPerSample = 0;
  format->wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
  format->wID = MPEGLAYER3_ID_MPEG;
  format->fdwFlags = first.Padding;
  format->nBlockSize = static_cast<WORD>(first.FrameLength);
  format->nFramesPerBlock = 1;
  format->nCodecDelay = CodecDelaySamples;
  a.SourceFormat = &format->wfx;
  a.KnownSampleCount = static_cast<int>(std::min<int64_t>(samples, INT_MAX));
  a.LeadSamples = lead;
  a.LeadLeft = lead;
  c->DataPosition = scan.First;
  // A last frame cut short ends with the file.
  c->DataSize = static_cast<int>(std::min<int64_t>(scan.End, fileSize) - scan.First);
  r.Seek(scan.First);

  c->OutputFormat = {};
  c->OutputFormat.wFormatTag = WAVE_FORMAT_PCM;
  if (acmFormatSuggest(nullptr, &format->wfx, &c->OutputFormat, sizeof(WAVEFORMATEX), ACM_FORMATSUGGESTF_WFORMATTAG) != 0) {
    ReleaseAcmConvert(c);
    return -1;
  }
  a.SourceBufferSize = SourceBufferSeconds * static_cast<int>(format->wfx.nAvgBytesPerSec);
  a.SourceBuffer = static_cast<uint8_t*>(ZK_ALLOC(a.SourceBufferSize));
  a.SourceHeld = 0;
  if (a.SourceBuffer == nullptr ||
      acmStreamOpen(&a.AcmStream, nullptr, &format->wfx, &c->OutputFormat, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) != 0) {
    ReleaseAcmConvert(c);
    return -1;
  }
  c->OutputBufferSize = static_cast<int>(c->OutputFormat.nAvgBytesPerSec);
  a.BlockOutputBytes = first.SamplesPerFrame * c->OutputFormat.nBlockAlign;
  c->Kind = SoundConvertAcm;
  return 0;
}
