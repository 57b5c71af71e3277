// Test-side writer of RIFF WAVE files: chunks in any order and with any
// size field, format chunks of 14, 16 or 18+ bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/HostDirectSound.h"

struct WaveChunk {
  std::string Id;  // four characters
  std::vector<uint8_t> Body;
  int64_t SizeField = -1;  // the size written; -1: the body's size
};

// A format of the fields given, extra size 0.
WAVEFORMATEX MakeWaveFormat(int tag, int channels, int rate, int average, int block, int bits);
// One byte or word per sample and channel (PCM, G.711): the block and the
// bytes per second follow.
WAVEFORMATEX MakeSampleWaveFormat(int tag, int channels, int rate, int bits);

// "RIFF", the size, "WAVE", then the chunks, each odd body followed by a pad byte.
std::vector<uint8_t> RiffWave(const std::vector<WaveChunk>& chunks);
// A "fmt " body: the 18 bytes of `format` with the extra size of `extra`,
// then `extra`; with `bytes` of 14 or 16 only the first bytes.
std::vector<uint8_t> FormatChunkBody(const WAVEFORMATEX& format, const std::vector<uint8_t>& extra = {},
                                     int bytes = -1);
// "fmt " then "data".
std::vector<uint8_t> WaveFile(const WAVEFORMATEX& format, const std::vector<uint8_t>& data,
                              const std::vector<uint8_t>& extra = {});
