// Writes the seed corpus of the Ogg Vorbis fuzz target: small files made by
// libvorbisenc from generated tones. Usage: ogg_fuzz_seeds <folder>
#include "support/OggEncoder.h"
#include "support/ToneSignals.h"
#include "tests/fuzz/SeedFiles.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string folder = argv[1];
  SaveSeed(folder, "stereo", ScriptedSeed(EncodeOggVorbis(MakeTone(4000, 2, 500, 22050, 14000), 2, 44100)));
  SaveSeed(folder, "mono", ScriptedSeed(EncodeOggVorbis(MakeTone(3000, 1, 500, 22050, 14000), 1, 22050)));
  return 0;
}
