// Test-side IMA and MS ADPCM encoders. Each tracks the decoder's state as it
// goes, so `Decoded` is exactly what a correct decoder gives back; the last
// block is filled up with silence.
#pragma once

#include <cstdint>
#include <vector>

#include "host/HostDirectSound.h"

struct EncodedSound {
  WAVEFORMATEX Format;
  std::vector<uint8_t> Extra;  // the format's extra bytes
  std::vector<uint8_t> Data;   // whole blocks
  std::vector<int16_t> Decoded;
};

// `samples` interleaved by channel.
EncodedSound EncodeImaAdpcm(const std::vector<int16_t>& samples, int channels, int rate, int blockBytes);
EncodedSound EncodeMsAdpcm(const std::vector<int16_t>& samples, int channels, int rate, int blockBytes);
// The samples per block of each for a block size.
int ImaSamplesPerBlock(int channels, int blockBytes);
int MsAdpcmSamplesPerBlock(int channels, int blockBytes);
// The encoded sound as a WAVE file.
std::vector<uint8_t> EncodedWave(const EncodedSound& sound);
