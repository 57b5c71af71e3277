/*
 * Assembles WAVE files in memory from the inside out: the format chunk's body, then the chunks in
 * the order given, then the RIFF header with the size of it all.
 */
#include "support/WaveWriter.h"

#include <cstring>

namespace {

void Put32(std::vector<uint8_t>* out, uint32_t v) {
  // Lowest byte first, whatever the host's order: 0x12345678 becomes 78 56 34 12.
  for (int i = 0; i < 4; i++) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

WAVEFORMATEX MakeWaveFormat(int tag, int channels, int rate, int average, int block, int bits) {
  WAVEFORMATEX f{};
  f.wFormatTag = static_cast<uint16_t>(tag);
  f.nChannels = static_cast<uint16_t>(channels);
  f.nSamplesPerSec = static_cast<uint32_t>(rate);
  f.nAvgBytesPerSec = static_cast<uint32_t>(average);
  f.nBlockAlign = static_cast<uint16_t>(block);
  f.wBitsPerSample = static_cast<uint16_t>(bits);
  return f;
}

WAVEFORMATEX MakeSampleWaveFormat(int tag, int channels, int rate, int bits) {
  // Bytes per frame: 2 channels of 16 bits give 4, so 44100 Hz averages 176400 bytes a second.
  const int block = channels * bits / 8;
  return MakeWaveFormat(tag, channels, rate, rate * block, block, bits);
}

std::vector<uint8_t> RiffWave(const std::vector<WaveChunk>& chunks) {
  std::vector<uint8_t> body = {'W', 'A', 'V', 'E'};
  for (const WaveChunk& c : chunks) {
    body.insert(body.end(), c.Id.begin(), c.Id.end());
    // A SizeField of 0 or more replaces the length in the header alone; the body is still written
    // whole.
    Put32(&body, static_cast<uint32_t>(c.SizeField >= 0 ? c.SizeField : static_cast<int64_t>(c.Body.size())));
    body.insert(body.end(), c.Body.begin(), c.Body.end());
    // The pad byte counts in the RIFF size but not in the chunk's own.
    if (c.Body.size() % 2 == 1) body.push_back(0);
  }
  std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
  Put32(&file, static_cast<uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

std::vector<uint8_t> FormatChunkBody(const WAVEFORMATEX& format, const std::vector<uint8_t>& extra, int bytes) {
  WAVEFORMATEX f = format;
  f.cbSize = static_cast<uint16_t>(extra.size());
  std::vector<uint8_t> body(sizeof f);
  std::memcpy(body.data(), &f, sizeof f);
  body.insert(body.end(), extra.begin(), extra.end());
  // Cuts or zero-fills the body: 16 bytes end just before cbSize.
  if (bytes >= 0) body.resize(static_cast<size_t>(bytes));
  return body;
}

std::vector<uint8_t> WaveFile(const WAVEFORMATEX& format, const std::vector<uint8_t>& data,
                              const std::vector<uint8_t>& extra) {
  return RiffWave({{"fmt ", FormatChunkBody(format, extra)}, {"data", data}});
}
