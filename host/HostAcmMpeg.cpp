// The ACM stand-in's MPEG audio codec (tag 0x55) on libmpg123. Each
// conversion feeds whole frames only, as many as the destination holds at
// their decoded size, so nothing decoded is left inside the decoder when
// the caller decides the data has ended; every frame gives all its samples
// (an Info frame, or a frame the decoder could not use, gives silence).
// Bytes between frames that form no frame are skipped as used.
#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "host/HostAcmCodec.h"

namespace {

constexpr DWORD FrameHeaderBytes = 4;
constexpr int DecodeCallLimit = 8;  // decoder calls for one frame's output

// Kilobits per second by version (MPEG-1, MPEG-2), layer (I, II, III) and index.
constexpr short Bitrates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
constexpr DWORD SampleRates[2][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}};

struct Frame {
  DWORD Length;   // bytes, header included
  DWORD Samples;  // per channel
};

// The frame whose 4 header bytes start at `p`; false for anything that is
// no MPEG-1 or MPEG-2 frame of a known size.
bool ReadFrame(const BYTE* p, Frame* frame) {
  if (p[0] != 0xFF || (p[1] & 0xF0) != 0xF0) return false;
  const int version = (p[1] & 0x08) ? 0 : 1;
  const int layer = 3 - ((p[1] >> 1) & 3);
  const int bitrateIndex = p[2] >> 4;
  const int rateIndex = (p[2] >> 2) & 3;
  if (layer == 3 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return false;
  const DWORD kbps = static_cast<DWORD>(Bitrates[version][layer][bitrateIndex]);
  const DWORD rate = SampleRates[version][rateIndex];
  const DWORD padding = (p[2] >> 1) & 1;
  if (layer == 0) {
    *frame = {(12000 * kbps / rate + padding) * 4, 384};
  } else if (layer == 2 && version == 1) {
    *frame = {72000 * kbps / rate + padding, 576};
  } else {
    *frame = {144000 * kbps / rate + padding, 1152};
  }
  return true;
}

bool IsMpegRate(DWORD rate) {
  for (const auto& rates : SampleRates) {
    if (std::find(std::begin(rates), std::end(rates), rate) != std::end(rates)) return true;
  }
  return false;
}

// Up to the highest bitrate of any layer: the average sizes the caller's
// source buffer, so a file's wild value must not reach an allocation.
constexpr DWORD MaxMpegBytesPerSecond = 448 * 1000 / 8;

bool ValidMpegSource(const WAVEFORMATEX* f) {
  return f->wFormatTag == WAVE_FORMAT_MPEGLAYER3 && (f->nChannels == 1 || f->nChannels == 2) &&
         IsMpegRate(f->nSamplesPerSec) && f->nAvgBytesPerSec > 0 && f->nAvgBytesPerSec <= MaxMpegBytesPerSecond &&
         f->cbSize >= MPEGLAYER3_WFX_EXTRA_BYTES;
}

class MpegCodec : public HostAcmCodec {
 public:
  MpegCodec(const MPEGLAYER3WAVEFORMAT* source, const WAVEFORMATEX* pcm)
      : blockAlign_(pcm->nBlockAlign),
        frameBytes_(source->nBlockSize),
        frameSamples_(source->wfx.nSamplesPerSec >= 32000 ? 1152 : 576) {
    static std::once_flag started;
    std::call_once(started, [] { mpg123_init(); });
    int error = 0;
    decoder_ = mpg123_new(nullptr, &error);
    if (decoder_ == nullptr) return;
    // Frames are fed whole, so the decoder needs no look-ahead, and the
    // Info frame is a frame like any other; no gapless trimming.
    mpg123_param(decoder_, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_NO_READAHEAD | MPG123_IGNORE_INFOFRAME, 0);
    mpg123_param(decoder_, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_format_none(decoder_);
    const int channels = pcm->nChannels == 1 ? MPG123_MONO : MPG123_STEREO;
    if (mpg123_format(decoder_, static_cast<long>(pcm->nSamplesPerSec), channels, MPG123_ENC_SIGNED_16) != MPG123_OK ||
        mpg123_open_feed(decoder_) != MPG123_OK) {
      mpg123_delete(decoder_);
      decoder_ = nullptr;
    }
  }
  ~MpegCodec() override { mpg123_delete(decoder_); }
  MpegCodec(const MpegCodec&) = delete;
  MpegCodec& operator=(const MpegCodec&) = delete;

  bool Ready() const { return decoder_ != nullptr; }

  void Convert(const BYTE* source, DWORD sourceBytes, BYTE* destination, DWORD destinationBytes,
               DWORD* sourceUsed, DWORD* destinationUsed) override {
    DWORD at = 0, out = 0;
    while (sourceBytes - at >= FrameHeaderBytes) {
      Frame frame;
      if (!ReadFrame(source + at, &frame)) {
        at++;  // no frame starts here
        continue;
      }
      const DWORD size = frame.Samples * blockAlign_;
      if (frame.Length > sourceBytes - at || size > destinationBytes - out) break;
      DecodeFrame(source + at, frame.Length, destination + out, size);
      at += frame.Length;
      out += size;
    }
    *sourceUsed = at;
    *destinationUsed = out;
  }

  DWORD DecodedSize(DWORD sourceBytes) const override {
    if (frameBytes_ == 0) return 0;
    const uint64_t bytes = static_cast<uint64_t>(sourceBytes / frameBytes_) * frameSamples_ * blockAlign_;
    return static_cast<DWORD>(std::min<uint64_t>(bytes, 0xFFFFFFFFu));
  }

  DWORD SourceSizeFor(DWORD destinationBytes) const override {
    return destinationBytes / (frameSamples_ * blockAlign_) * frameBytes_;
  }

 private:
  // Exactly `size` bytes of the frame's output; silence for what did not come.
  void DecodeFrame(const BYTE* frame, DWORD length, BYTE* out, DWORD size) {
    size_t got = 0, done = 0;
    int result = mpg123_decode(decoder_, frame, length, out, size, &done);
    got += done;
    for (int call = 1; call < DecodeCallLimit && got < size; call++) {
      if (result != MPG123_NEW_FORMAT && !(result == MPG123_OK && done > 0)) break;
      result = mpg123_decode(decoder_, nullptr, 0, out + got, size - got, &done);
      got += done;
    }
    if (got < size) std::memset(out + got, 0, size - got);
  }

  mpg123_handle* decoder_ = nullptr;
  DWORD blockAlign_;
  DWORD frameBytes_;
  DWORD frameSamples_;
};

}  // namespace

bool HostSuggestMpegPcm(const WAVEFORMATEX* source, WAVEFORMATEX* pcm) {
  if (!ValidMpegSource(source)) return false;
  *pcm = {};
  pcm->wFormatTag = WAVE_FORMAT_PCM;
  pcm->nChannels = source->nChannels;
  pcm->nSamplesPerSec = source->nSamplesPerSec;
  pcm->wBitsPerSample = 16;
  pcm->nBlockAlign = static_cast<WORD>(pcm->nChannels * 2);
  pcm->nAvgBytesPerSec = pcm->nSamplesPerSec * pcm->nBlockAlign;
  return true;
}

std::unique_ptr<HostAcmCodec> HostMakeMpegCodec(const WAVEFORMATEX* source, const WAVEFORMATEX* pcm) {
  if (!ValidMpegSource(source)) return nullptr;
  auto codec = std::make_unique<MpegCodec>(reinterpret_cast<const MPEGLAYER3WAVEFORMAT*>(source), pcm);
  if (!codec->Ready()) return nullptr;
  return codec;
}
