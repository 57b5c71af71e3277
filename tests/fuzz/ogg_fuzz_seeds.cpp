// Writes the seed corpus of the Ogg Vorbis fuzz target: small files made by
// libvorbisenc from generated tones. Usage: ogg_fuzz_seeds <folder>
#include <cmath>

#include "support/OggEncoder.h"
#include "tests/fuzz/SeedFiles.h"

namespace {

std::vector<int16_t> Tone(int frames, int channels) {
  std::vector<int16_t> s;
  for (int i = 0; i < frames * channels; i++) s.push_back(static_cast<int16_t>(14000 * std::sin(i * 0.07)));
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string folder = argv[1];
  SaveSeed(folder, "stereo", ScriptedSeed(EncodeOggVorbis(Tone(4000, 2), 2, 44100)));
  SaveSeed(folder, "mono", ScriptedSeed(EncodeOggVorbis(Tone(3000, 1), 1, 22050)));
  return 0;
}
