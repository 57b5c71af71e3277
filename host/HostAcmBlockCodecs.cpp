// The ACM stand-in's block codecs: PCM (kept as it is), A-law and µ-law,
// IMA ADPCM and MS ADPCM, each decoding fixed-size blocks to 16-bit PCM.
// Every field of a source format is checked before a codec is made, and
// every block header before it is decoded.
#include <algorithm>
#include <cstring>
#include <vector>

#include "host/HostAcmCodec.h"

namespace {

// Decodes PCM, G.711 and ADPCM sound block by block. ReadLayout is the gate: it checks a source
// format and derives the block and output sizes that the decoders rely on, and both the suggestion
// and the codec factory go through it. BlockCodec then cuts the caller's buffers into whole
// blocks, and DecodeBlock picks the decoder by tag. Each ADPCM block restarts its predictors from
// its own header, so nothing is carried between blocks or calls and decoding can begin at any
// block boundary.
constexpr int ImaHeaderBytes = 4;  // per channel: predictor, step index, reserved
constexpr int MsHeaderBytes = 7;   // per channel: predictor index, delta, two samples
constexpr int MsStandardCoefficients = 7;
constexpr int ImaStepLimit = 88;

// Once ReadLayout has returned true, BlockBytes and OutputBytes are both above zero, which lets
// BlockCodec divide by them.
struct BlockLayout {
  WORD Tag;
  int Channels;
  int BlockBytes;
  int OutputBytes;  // one block's PCM
  std::vector<int16_t> Coefficients;  // MS ADPCM: pairs of coefficient 1 and 2
};

// The little-endian word `index` of the bytes after the 18 of the format.
WORD ExtraWord(const WAVEFORMATEX* f, int index) {
  // Nothing here looks at cbSize, so callers check it first: word `index` needs a cbSize of at
  // least 2 * index + 2.
  const BYTE* p = reinterpret_cast<const BYTE*>(f) + sizeof(WAVEFORMATEX) + 2 * index;
  return static_cast<WORD>(p[0] | p[1] << 8);
}

// On false the layout may be partly filled and must not be used. Samples are counted per channel
// and turned into bytes of 16-bit output at the end; PCM returns early because its output is its
// input.
bool ReadLayout(const WAVEFORMATEX* f, BlockLayout* layout) {
  const int channels = f->nChannels;
  const int block = f->nBlockAlign;
  if (channels < 1 || channels > 2) return false;
  if (f->nSamplesPerSec < DSBFREQUENCY_MIN || f->nSamplesPerSec > DSBFREQUENCY_MAX) return false;
  // Compressed data never takes more bytes a second than its 16-bit PCM.
  const DWORD pcmPerSecond = f->nSamplesPerSec * static_cast<DWORD>(channels) * 2;
  if (f->wFormatTag != WAVE_FORMAT_PCM && f->nAvgBytesPerSec > pcmPerSecond) return false;
  layout->Tag = f->wFormatTag;
  layout->Channels = channels;
  layout->BlockBytes = block;
  int samples = 1;  // per channel and block
  switch (f->wFormatTag) {
    case WAVE_FORMAT_PCM:
      if (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) return false;
      if (block != channels * f->wBitsPerSample / 8 || f->nAvgBytesPerSec != f->nSamplesPerSec * block) return false;
      layout->OutputBytes = block;
      return true;
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW:
      if (f->wBitsPerSample != 8 || block != channels) return false;
      break;
    case WAVE_FORMAT_IMA_ADPCM: {
      const int data = block - ImaHeaderBytes * channels;
      // The remainder test admits only whole groups of 4 bytes per channel. DecodeImaBlock finds
      // its group count by division, so a partial group would leave output it never writes.
      if (f->wBitsPerSample != 4 || f->cbSize < 2 || data < 0 || data % (4 * channels) != 0) return false;
      // Two samples a byte plus the one in the header: a 512-byte stereo block has 504 data bytes,
      // so 505 samples per channel and 2020 bytes of output.
      samples = data * 2 / channels + 1;
      if (ExtraWord(f, 0) != samples) return false;
      break;
    }
    case WAVE_FORMAT_ADPCM: {
      const int data = block - MsHeaderBytes * channels;
      if (f->wBitsPerSample != 4 || f->cbSize < 4 || data < 0) return false;
      // The header itself holds two samples per channel. A 512-byte stereo block has 498 data
      // bytes, so 500 samples per channel; a stereo byte carries one nibble for each channel, so
      // an odd length is fine too.
      samples = data * 2 / channels + 2;
      const int count = ExtraWord(f, 1);
      if (ExtraWord(f, 0) != samples || count < MsStandardCoefficients || 4 + 4 * count > f->cbSize) return false;
      layout->Coefficients.resize(static_cast<size_t>(count) * 2);
      for (int i = 0; i < 2 * count; i++) {
        layout->Coefficients[static_cast<size_t>(i)] = static_cast<int16_t>(ExtraWord(f, 2 + i));
      }
      break;
    }
    default:
      return false;
  }
  layout->OutputBytes = samples * channels * 2;
  return true;
}

void Store16(BYTE* at, int value) {
  const int16_t sample = static_cast<int16_t>(value);
  std::memcpy(at, &sample, 2);
}

int Load16(const BYTE* at) { return static_cast<int16_t>(at[0] | at[1] << 8); }

int Clamp16(int64_t value) { return static_cast<int>(std::clamp<int64_t>(value, -32768, 32767)); }

// ---- G.711 ----

int MuLawSample(BYTE code) {
  const int u = ~code & 0xFF;
  // Codes are stored inverted, and the bias 0x84 added before the shift comes off again
  // afterwards. Code 0x00 inverts to 0xFF: (120 + 132) << 7 is 32256, less 132 and negated gives
  // -32124.
  const int magnitude = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
  return (u & 0x80) ? 0x84 - magnitude : magnitude - 0x84;
}

int ALawSample(BYTE code) {
  const int a = code ^ 0x55;
  const int segment = (a & 0x70) >> 4;
  int magnitude = (a & 0x0F) << 4;
  // Segments 0 and 1 share a step of 16, so only higher ones shift; the 8 puts the value in the
  // middle of its step. Code 0xAA becomes 0xFF, segment 7: (240 + 264) << 6 = 32256.
  magnitude += segment == 0 ? 8 : 0x108;
  if (segment > 1) magnitude <<= segment - 1;
  return (a & 0x80) ? magnitude : -magnitude;
}

struct G711Tables {
  int16_t MuLaw[256];
  int16_t ALaw[256];
  G711Tables() {
    for (int i = 0; i < 256; i++) {
      MuLaw[i] = static_cast<int16_t>(MuLawSample(static_cast<BYTE>(i)));
      ALaw[i] = static_cast<int16_t>(ALawSample(static_cast<BYTE>(i)));
    }
  }
};
// Filled once during static initialisation, so decoding G.711 is one lookup a byte. Both laws fit
// 16 bits, peaking at 32124 and 32256.
const G711Tables G711;

// ---- IMA ADPCM ----

constexpr int16_t ImaSteps[ImaStepLimit + 1] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int8_t ImaIndexMoves[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

struct ImaChannel {
  int Predictor;
  int Index;
  // Index must be within 0 to 88 on entry: DecodeImaBlock checks the header's value and the clamp
  // keeps it there. The difference is about (2 * magnitude + 1) / 8 of the step, but each shift
  // drops its own fraction, so one product would decode differently. From predictor 0 and index 0,
  // nibble 7 adds 0 + 7 + 3 + 1 = 11 and moves the index to 8.
  int Next(int nibble) {
    const int step = ImaSteps[Index];
    int difference = step >> 3;
    if (nibble & 4) difference += step;
    if (nibble & 2) difference += step >> 1;
    if (nibble & 1) difference += step >> 2;
    Predictor = Clamp16(nibble & 8 ? Predictor - difference : Predictor + difference);
    Index = std::clamp(Index + ImaIndexMoves[nibble], 0, ImaStepLimit);
    return Predictor;
  }
};

// Each channel's header, then groups of 4 bytes (8 samples, low nibble
// first) taking turns between the channels.
bool DecodeImaBlock(const BlockLayout& l, const BYTE* block, BYTE* out) {
  const int channels = l.Channels;
  ImaChannel state[2];
  for (int c = 0; c < channels; c++) {
    const BYTE* header = block + ImaHeaderBytes * c;
    // The index goes straight into ImaSteps. The second channel can fail here after the first
    // one's sample was stored; Convert does not count that output.
    if (header[2] > ImaStepLimit) return false;
    state[c] = {Load16(header), header[2]};
    Store16(out + 2 * c, state[c].Predictor);
  }
  const BYTE* data = block + ImaHeaderBytes * channels;
  const int groups = (l.BlockBytes - ImaHeaderBytes * channels) / (4 * channels);
  const int frameBytes = 2 * channels;
  for (int g = 0; g < groups; g++) {
    for (int c = 0; c < channels; c++) {
      // Frame 0 holds the header samples, so group g starts at frame 1 + 8 * g. Samples are
      // written a whole frame apart, leaving gaps for the other channel: in stereo, group 1 of
      // channel 1 starts at byte 4 * 9 + 2 = 38.
      BYTE* at = out + frameBytes * (1 + 8 * g) + 2 * c;
      for (int k = 0; k < 4; k++) {
        const BYTE byte = *data++;
        Store16(at, state[c].Next(byte & 0x0F));
        Store16(at + frameBytes, state[c].Next(byte >> 4));
        at += 2 * frameBytes;
      }
    }
  }
  return true;
}

// ---- MS ADPCM ----

constexpr int MsAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
constexpr int MsDeltaLimit = 0x7FFFFFFF / 768;  // keeps the next delta inside an int

struct MsChannel {
  int Coefficient1, Coefficient2;
  int Delta;
  int Sample1, Sample2;  // the newest sample and the one before
  // With samples 100 and 50, coefficients 256 and 0 and delta 16, nibble 8 means -8: the result is
  // 100 - 128 = -28 and delta grows to 768 * 16 >> 8 = 48. Nibble 15 gives 84, and the new delta
  // of 14 is raised to 16.
  int Next(int nibble) {
    const int signedNibble = nibble >= 8 ? nibble - 16 : nibble;
    // Coefficients count in 1/256ths. The sum needs 64 bits, since two products of 16-bit extremes
    // exceed an int.
    const int64_t predicted = (static_cast<int64_t>(Sample1) * Coefficient1 + static_cast<int64_t>(Sample2) * Coefficient2) >> 8;
    const int sample = Clamp16(predicted + static_cast<int64_t>(signedNibble) * Delta);
    Sample2 = Sample1;
    Sample1 = sample;
    Delta = std::clamp((MsAdaptation[nibble] * Delta) >> 8, 16, MsDeltaLimit);
    return sample;
  }
};

// The header's fields channel by channel (predictor indexes, deltas, newest
// samples, older samples); the older sample comes out first. Then one
// nibble per sample, high nibble first, the channels taking turns.
bool DecodeMsBlock(const BlockLayout& l, const BYTE* block, BYTE* out) {
  const int channels = l.Channels;
  const int count = static_cast<int>(l.Coefficients.size() / 2);
  MsChannel state[2];
  for (int c = 0; c < channels; c++) {
    const int predictor = block[c];
    if (predictor >= count) return false;
    state[c].Coefficient1 = l.Coefficients[static_cast<size_t>(2 * predictor)];
    state[c].Coefficient2 = l.Coefficients[static_cast<size_t>(2 * predictor + 1)];
    state[c].Delta = Load16(block + channels + 2 * c);
    state[c].Sample1 = Load16(block + 3 * channels + 2 * c);
    state[c].Sample2 = Load16(block + 5 * channels + 2 * c);
    Store16(out + 2 * c, state[c].Sample2);
    Store16(out + 2 * channels + 2 * c, state[c].Sample1);
  }
  out += 4 * channels;
  int c = 0;
  for (const BYTE* p = block + MsHeaderBytes * channels; p < block + l.BlockBytes; p++) {
    for (int nibble : {*p >> 4, *p & 0x0F}) {
      Store16(out, state[c].Next(nibble));
      out += 2;
      // Mono stays on channel 0; stereo alternates, so the nibble order is already the interleaved
      // output order.
      c = (c + 1) % channels;
    }
  }
  return true;
}

bool DecodeBlock(const BlockLayout& l, const BYTE* block, BYTE* out) {
  switch (l.Tag) {
    case WAVE_FORMAT_PCM: std::memcpy(out, block, static_cast<size_t>(l.BlockBytes)); return true;
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW: {
      const int16_t* table = l.Tag == WAVE_FORMAT_ALAW ? G711.ALaw : G711.MuLaw;
      for (int i = 0; i < l.BlockBytes; i++) Store16(out + 2 * i, table[block[i]]);
      return true;
    }
    case WAVE_FORMAT_IMA_ADPCM: return DecodeImaBlock(l, block, out);
    // ReadLayout lets only five tags through, so what remains here is MS ADPCM.
    default: return DecodeMsBlock(l, block, out);
  }
}

class BlockCodec : public HostAcmCodec {
 public:
  explicit BlockCodec(BlockLayout layout) : layout_(std::move(layout)) {}

  void Convert(const BYTE* source, DWORD sourceBytes, BYTE* destination, DWORD destinationBytes,
               DWORD* sourceUsed, DWORD* destinationUsed) override {
    const DWORD blocks = std::min(sourceBytes / Block(), destinationBytes / Output());
    // A block that fails to decode is counted on neither side, so both used lengths stop right
    // before it.
    DWORD done = 0;
    while (done < blocks && DecodeBlock(layout_, source + done * Block(), destination + done * Output())) done++;
    *sourceUsed = done * Block();
    *destinationUsed = done * Output();
  }

  DWORD DecodedSize(DWORD sourceBytes) const override {
    // Multiplied in 64 bits and capped, because the decoded size can pass what a DWORD holds.
    const uint64_t bytes = static_cast<uint64_t>(sourceBytes / Block()) * Output();
    return static_cast<DWORD>(std::min<uint64_t>(bytes, 0xFFFFFFFFu));
  }

  DWORD SourceSizeFor(DWORD destinationBytes) const override { return destinationBytes / Output() * Block(); }

 private:
  DWORD Block() const { return static_cast<DWORD>(layout_.BlockBytes); }
  DWORD Output() const { return static_cast<DWORD>(layout_.OutputBytes); }

  BlockLayout layout_;
};

}  // namespace

bool HostSuggestBlockCodecPcm(const WAVEFORMATEX* source, WAVEFORMATEX* pcm) {
  BlockLayout layout;
  if (!ReadLayout(source, &layout)) return false;
  const WORD bits = source->wFormatTag == WAVE_FORMAT_PCM ? source->wBitsPerSample : 16;
  *pcm = {};
  pcm->wFormatTag = WAVE_FORMAT_PCM;
  pcm->nChannels = source->nChannels;
  pcm->nSamplesPerSec = source->nSamplesPerSec;
  pcm->wBitsPerSample = bits;
  pcm->nBlockAlign = static_cast<WORD>(pcm->nChannels * bits / 8);
  pcm->nAvgBytesPerSec = pcm->nSamplesPerSec * pcm->nBlockAlign;
  return true;
}

// The PCM format goes unused: ReadLayout derives the output from the source alone, just as it does
// for the suggestion.
std::unique_ptr<HostAcmCodec> HostMakeBlockCodec(const WAVEFORMATEX* source, const WAVEFORMATEX*) {
  BlockLayout layout;
  if (!ReadLayout(source, &layout)) return nullptr;
  return std::make_unique<BlockCodec>(std::move(layout));
}
