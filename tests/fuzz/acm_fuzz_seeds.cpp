// Writes the seed corpus of the ACM codec fuzz target: each codec's format
// with its extra bytes and a few blocks, then the destination sizes and
// the tag's place in the target's list. Usage: acm_fuzz_seeds <folder>
#include <cmath>
#include <cstring>

#include "support/AdpcmEncoders.h"
#include "support/WaveWriter.h"
#include "support/ToneSignals.h"
#include "tests/fuzz/SeedFiles.h"

namespace {

std::vector<uint8_t> Seed(WAVEFORMATEX format, const std::vector<uint8_t>& extra, const std::vector<uint8_t>& blocks,
                          uint8_t tagPlace) {
  format.cbSize = static_cast<uint16_t>(extra.size());
  std::vector<uint8_t> seed(sizeof format);
  std::memcpy(seed.data(), &format, sizeof format);
  seed.insert(seed.end(), extra.begin(), extra.end());
  seed.insert(seed.end(), blocks.begin(), blocks.end());
  for (uint8_t room : {0x10, 0x02, 0x40, 0x08, 0x00, 0x01, 0x7F, 0x03}) seed.push_back(room);
  seed.push_back(tagPlace);
  return seed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string folder = argv[1];
  std::vector<uint8_t> bytes(600);
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<uint8_t>(i * 29);
  SaveSeed(folder, "pcm", Seed(MakeSampleWaveFormat(1, 2, 22050, 16), {}, bytes, 0));
  SaveSeed(folder, "alaw", Seed(MakeSampleWaveFormat(6, 2, 8000, 8), {}, bytes, 2));
  SaveSeed(folder, "mulaw", Seed(MakeSampleWaveFormat(7, 1, 8000, 8), {}, bytes, 3));
  for (int channels : {1, 2}) {
    const EncodedSound ima = EncodeImaAdpcm(MakeTone(2100, channels, 500, 22050, 20000), channels, 22050, 256 * channels);
    SaveSeed(folder, "ima" + std::to_string(channels), Seed(ima.Format, ima.Extra, ima.Data, 4));
    const EncodedSound ms = EncodeMsAdpcm(MakeTone(2100, channels, 500, 22050, 20000), channels, 22050, 256 * channels);
    SaveSeed(folder, "ms" + std::to_string(channels), Seed(ms.Format, ms.Extra, ms.Data, 1));
  }
  return 0;
}
