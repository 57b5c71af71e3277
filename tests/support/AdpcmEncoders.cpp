/*
 * Turns 16-bit samples into IMA or MS ADPCM blocks and records, sample by sample, what those
 * blocks decode to. Both encoders pad the input to whole blocks, write a header per block that
 * holds its first samples unchanged, and then pack one 4-bit code per sample. The per-channel
 * state advances from the decoded value, not from the input, so rounding errors don't build up
 * between encoder and decoder. It also carries over from block to block, and the header stores the
 * part a decoder needs to start there.
 */
#include "support/AdpcmEncoders.h"

#include <algorithm>
#include <cstdlib>

#include "support/WaveWriter.h"

namespace {

// Indexed by ImaState::Index, which therefore has to stay within 0 to 88.
const int ImaStep[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,    31,
    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,   130,   143,
    157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,   544,   598,   658,
    724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,
    3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487, 12635, 13899,
    15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Indexed by the low three bits of a code: small differences lower the step by one place, large
// ones raise it by up to eight.
const int ImaIndexChange[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
// Factors in 256ths, indexed by the code's 4 bits: 230 shrinks the delta to about 0.9, and 768,
// for code -8, triples it.
const int MsAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
// Weights in 256ths for the last and the second-last sample; {512, -256} continues a straight line
// through the two.
const int MsCoefficients[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};

int Saturate(int v) { return std::min(32767, std::max(-32768, v)); }

// Low byte first. Negative values come out in two's complement: -2 is stored as FE FF.
void Put16(std::vector<uint8_t>* out, int v) {
  out->push_back(static_cast<uint8_t>(v & 0xFF));
  out->push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

// The samples padded with silence to whole blocks of `perBlock` frames.
std::vector<int16_t> Padded(const std::vector<int16_t>& samples, int channels, int perBlock) {
  // An incomplete last frame is dropped. Empty input still gives one block of silence, so there is
  // always a block to encode.
  const size_t frames = samples.size() / static_cast<size_t>(channels);
  const size_t blocks = (frames + perBlock - 1) / perBlock;
  std::vector<int16_t> padded(samples.begin(), samples.begin() + static_cast<ptrdiff_t>(frames * channels));
  padded.resize(std::max<size_t>(blocks, 1) * perBlock * channels, 0);
  return padded;
}

// The average byte rate follows from the block: 22050 * 256 / 505 gives 11177. The product is
// formed in 64 bits, since a high rate with large blocks could pass the range of int.
WAVEFORMATEX AdpcmFormat(int tag, int channels, int rate, int blockBytes, int perBlock, int extraBytes) {
  WAVEFORMATEX f = MakeWaveFormat(tag, channels, rate, static_cast<int>(static_cast<int64_t>(rate) * blockBytes / perBlock),
                                  blockBytes, 4);
  f.cbSize = static_cast<uint16_t>(extraBytes);
  return f;
}

struct ImaState {
  int Predictor = 0;
  int Index = 0;
  // The code nearest to `sample` from here; the state moves as a decoder's does.
  int Encode(int sample, int16_t* decoded) {
    int step = ImaStep[Index];
    int difference = sample - Predictor;
    int code = 0;
    if (difference < 0) {
      code = 8;
      difference = -difference;
    }
    // The change is summed from the same truncated shifts a decoder uses, starting with an eighth
    // of the step. From predictor 0 and step 7, sample 10 takes bit 4 (7, 3 left) and bit 2 (3, 0
    // left): code 6, change 10, and the index goes from 0 to 6.
    int change = step >> 3;
    for (int bit = 4; bit >= 1; bit >>= 1) {
      if (difference >= step) {
        code |= bit;
        difference -= step;
        change += step;
      }
      step >>= 1;
    }
    Predictor = Saturate(code & 8 ? Predictor - change : Predictor + change);
    Index = std::min(88, std::max(0, Index + ImaIndexChange[code & 7]));
    *decoded = static_cast<int16_t>(Predictor);
    return code;
  }
};

struct MsState {
  int Delta = 16;
  int Sample1 = 0, Sample2 = 0;
  int Encode(int sample, const int* coefficients, int16_t* decoded) {
    const int predicted = (Sample1 * coefficients[0] + Sample2 * coefficients[1]) >> 8;
    const int error = sample - predicted;
    // Half a delta with the sign of the error makes the division round to nearest. With delta 16
    // and an error of 100, (100 + 8) / 16 gives code 6, which decodes to 96 above the prediction
    // and doubles the delta to 32.
    int code = (error >= 0 ? error + Delta / 2 : error - Delta / 2) / Delta;
    code = std::min(7, std::max(-8, code));
    const int value = Saturate(predicted + code * Delta);
    Sample2 = Sample1;
    Sample1 = value;
    // The floor of 16 keeps the division above from reaching zero, and the ceiling keeps the
    // largest factor, 768, times the delta within int.
    Delta = std::min(0x7FFFFFFF / 768, std::max(16, (MsAdapt[code & 15] * Delta) >> 8));
    *decoded = static_cast<int16_t>(value);
    return code & 15;
  }
};

}  // namespace

// Each channel's 4-byte header carries one sample and every further byte two: 256 bytes mono give
// 252 * 2 + 1 = 505.
int ImaSamplesPerBlock(int channels, int blockBytes) { return (blockBytes - 4 * channels) * 2 / channels + 1; }
// Each channel's 7-byte header carries two samples, so 256 bytes mono give 249 * 2 + 2 = 500.
int MsAdpcmSamplesPerBlock(int channels, int blockBytes) { return (blockBytes - 7 * channels) * 2 / channels + 2; }

// Takes one or two channels. The codes are written in groups of 8 samples per channel, so the
// samples per block less one must be a multiple of 8, as in 505 - 1 = 63 * 8.
EncodedSound EncodeImaAdpcm(const std::vector<int16_t>& samples, int channels, int rate, int blockBytes) {
  const int perBlock = ImaSamplesPerBlock(channels, blockBytes);
  const std::vector<int16_t> in = Padded(samples, channels, perBlock);
  EncodedSound out;
  out.Format = AdpcmFormat(0x11, channels, rate, blockBytes, perBlock, 2);
  Put16(&out.Extra, perBlock);
  out.Decoded.resize(in.size());
  ImaState state[2];
  const size_t blockSamples = static_cast<size_t>(perBlock) * channels;
  for (size_t start = 0; start < in.size(); start += blockSamples) {
    const int16_t* x = in.data() + start;
    int16_t* y = out.Decoded.data() + start;
    for (int c = 0; c < channels; c++) {
      // The header sample is stored exactly, so each block starts without error; only the step
      // index is carried over from the previous block.
      state[c].Predictor = x[c];
      y[c] = x[c];
      Put16(&out.Data, x[c]);
      out.Data.push_back(static_cast<uint8_t>(state[c].Index));
      out.Data.push_back(0);
    }
    // Groups of 8 samples per channel, 4 bytes, low nibble first.
    for (int first = 1; first < perBlock; first += 8) {
      for (int c = 0; c < channels; c++) {
        for (int k = 0; k < 8; k += 2) {
          // Neighbouring samples of one channel lie `channels` apart. In stereo, the first byte
          // for the left channel takes entries 2 and 4.
          const size_t a = static_cast<size_t>(first + k) * channels + c, b = a + channels;
          const int low = state[c].Encode(x[a], &y[a]);
          const int high = state[c].Encode(x[b], &y[b]);
          out.Data.push_back(static_cast<uint8_t>(low | high << 4));
        }
      }
    }
  }
  return out;
}

EncodedSound EncodeMsAdpcm(const std::vector<int16_t>& samples, int channels, int rate, int blockBytes) {
  const int perBlock = MsAdpcmSamplesPerBlock(channels, blockBytes);
  const std::vector<int16_t> in = Padded(samples, channels, perBlock);
  EncodedSound out;
  // The 32 extra bytes are the samples per block, the number of pairs and 7 pairs of 4 bytes.
  out.Format = AdpcmFormat(2, channels, rate, blockBytes, perBlock, 32);
  Put16(&out.Extra, perBlock);
  Put16(&out.Extra, 7);
  for (const auto& pair : MsCoefficients) {
    Put16(&out.Extra, pair[0]);
    Put16(&out.Extra, pair[1]);
  }
  out.Decoded.resize(in.size());
  MsState state[2];
  const size_t blockSamples = static_cast<size_t>(perBlock) * channels;
  int block = 0;
  for (size_t start = 0; start < in.size(); start += blockSamples, block++) {
    const int16_t* x = in.data() + start;
    int16_t* y = out.Decoded.data() + start;
    const int predictor = block % 7;  // every coefficient pair in turn
    for (int c = 0; c < channels; c++) out.Data.push_back(static_cast<uint8_t>(predictor));
    for (int c = 0; c < channels; c++) {
      // The header field is a signed 16-bit value. The state itself is capped, so that encoding
      // goes on from the same delta a decoder reads.
      state[c].Delta = std::min(state[c].Delta, 32767);
      Put16(&out.Data, state[c].Delta);
    }
    // The newer of the first two samples is stored first.
    for (int c = 0; c < channels; c++) Put16(&out.Data, x[channels + c]);
    for (int c = 0; c < channels; c++) Put16(&out.Data, x[c]);
    for (int c = 0; c < 2 * channels; c++) y[c] = x[c];
    for (int c = 0; c < channels; c++) {
      state[c].Sample1 = x[channels + c];
      state[c].Sample2 = x[c];
    }
    const size_t total = blockSamples;
    for (size_t i = 2 * static_cast<size_t>(channels); i < total; i += 2) {
      const int c1 = static_cast<int>(i % channels), c2 = static_cast<int>((i + 1) % channels);
      // The high nibble comes first. In mono both nibbles share one state, so they must be encoded
      // in this order; in stereo they are left and right.
      const int high = state[c1].Encode(x[i], MsCoefficients[predictor], &y[i]);
      const int low = state[c2].Encode(x[i + 1], MsCoefficients[predictor], &y[i + 1]);
      out.Data.push_back(static_cast<uint8_t>(high << 4 | low));
    }
  }
  return out;
}

std::vector<uint8_t> EncodedWave(const EncodedSound& sound) { return WaveFile(sound.Format, sound.Data, sound.Extra); }
