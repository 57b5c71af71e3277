/*
 * Encodes 16-bit samples to MP3 in memory with LAME, and builds ID3 tags byte by byte as separate
 * vectors for the caller to join to the frames. The frame walk relies on each header giving its
 * frame's length, so it has to start on a frame and not on a tag.
 */
#include "support/Mp3Encoder.h"

#include <lame/lame.h>

#include <algorithm>

namespace {

constexpr int Id3v2HeaderBytes = 10;

// Bit rate, sample rate and padding come from the header's second and third bytes. For 0xFB, 0x90
// that is MPEG-1, 128 kbps and 44100 Hz: 144000 * 128 / 44100 gives 417, or 418 with the padding
// bit. The sample rate bits must be 0 to 2.
int FrameLength(const uint8_t* h) {
  static const int kbps1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  static const int kbps2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
  static const int rates[2][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}};
  const bool mpeg1 = (h[1] & 0x08) != 0;
  const int kbps = (mpeg1 ? kbps1 : kbps2)[h[2] >> 4];
  const int rate = rates[mpeg1 ? 0 : 1][(h[2] >> 2) & 3];
  const int padding = (h[2] >> 1) & 1;
  return (mpeg1 ? 144000 : 72000) * kbps / rate + padding;  // Layer III, as LAME writes
}

}  // namespace

std::vector<uint8_t> EncodeMp3(const std::vector<int16_t>& samples, const Mp3Options& o) {
  lame_t lame = lame_init();
  lame_set_num_channels(lame, o.Channels);
  lame_set_in_samplerate(lame, o.Rate);
  lame_set_out_samplerate(lame, o.Rate);
  lame_set_brate(lame, o.Kbps);
  lame_set_mode(lame, o.Channels == 1 ? MONO : JOINT_STEREO);
  lame_set_bWriteVbrTag(lame, o.InfoFrame ? 1 : 0);
  lame_set_quality(lame, 5);
  lame_init_params(lame);
  const int frames = static_cast<int>(samples.size()) / o.Channels;
  // LAME's stated worst case, 1.25 bytes a sample plus 7200, with 4096 to spare.
  std::vector<uint8_t> out(static_cast<size_t>(frames) * 5 / 4 + 7200 + 4096);
  std::vector<int16_t> copy = samples;  // LAME takes non-const buffers
  int bytes = o.Channels == 2
                  ? lame_encode_buffer_interleaved(lame, copy.data(), frames, out.data(), static_cast<int>(out.size()))
                  : lame_encode_buffer(lame, copy.data(), copy.data(), frames, out.data(), static_cast<int>(out.size()));
  // LAME holds samples back until a frame is full; the flush appends the rest behind the bytes
  // already written.
  bytes += lame_encode_flush(lame, out.data() + bytes, static_cast<int>(out.size()) - bytes);
  out.resize(static_cast<size_t>(bytes));
  if (o.InfoFrame) {
    // The Info frame was written first as a placeholder; its final content goes in its place.
    std::vector<uint8_t> info(4096);
    // Has to come after the flush, when the totals are known, and before lame_close.
    const size_t size = lame_get_lametag_frame(lame, info.data(), info.size());
    std::copy(info.begin(), info.begin() + static_cast<ptrdiff_t>(size), out.begin());
  }
  lame_close(lame);
  return out;
}

std::vector<int> Mp3FrameLengths(const std::vector<uint8_t>& frames) {
  std::vector<int> lengths;
  for (size_t at = 0; at + 4 <= frames.size();) {
    const int length = FrameLength(frames.data() + at);
    if (length <= 0) break;
    lengths.push_back(length);
    at += static_cast<size_t>(length);
  }
  return lengths;
}

std::vector<uint8_t> Id3v2Tag(int version, int body, bool footer) {
  std::vector<uint8_t> tag = {'I', 'D', '3', static_cast<uint8_t>(version), 0, static_cast<uint8_t>(footer ? 0x10 : 0)};
  // The size is four groups of seven bits with the top bit clear: 300 becomes 0, 0, 2, 44. It
  // counts neither the header nor the footer.
  for (int shift : {21, 14, 7, 0}) tag.push_back(static_cast<uint8_t>((body >> shift) & 0x7F));
  tag.resize(static_cast<size_t>(Id3v2HeaderBytes + body), 0);
  if (footer) tag.insert(tag.end(), {'3', 'D', 'I', static_cast<uint8_t>(version), 0, 0x10, tag[6], tag[7], tag[8], tag[9]});
  return tag;
}

std::vector<uint8_t> Id3v1Tag() {
  std::vector<uint8_t> tag = {'T', 'A', 'G'};
  tag.resize(128, ' ');
  return tag;
}
