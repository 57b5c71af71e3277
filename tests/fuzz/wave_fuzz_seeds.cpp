// Writes the seed corpus of the WAVE fuzz target: PCM of both widths and
// layouts, short format chunks, odd chunks before the data, cut and
// oversized data, and each codec of the ACM stand-in.
// Usage: wave_fuzz_seeds <folder>
#include "support/AdpcmEncoders.h"
#include "support/WaveWriter.h"
#include "support/ToneSignals.h"
#include "tests/fuzz/SeedFiles.h"

namespace {

// Byte i is i * 13 modulo 256, so the run goes 0, 13, 26 up to 247 and wraps to 4 at i = 20. The
// corpus comes out the same on each run.
std::vector<uint8_t> Bytes(int count) {
  std::vector<uint8_t> b(static_cast<size_t>(count));
  for (int i = 0; i < count; i++) b[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 13);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string folder = argv[1];
  // A stereo 16-bit frame takes 4 bytes, so 800 data bytes are 200 frames and 64 are 16.
  const WAVEFORMATEX stereo = MakeSampleWaveFormat(1, 2, 44100, 16);
  SaveSeed(folder, "pcm16", ScriptedSeed(WaveFile(stereo, Bytes(800))));
  // 301 is odd on purpose: RIFF aligns chunks to even offsets, so this data ends where a pad byte
  // is due.
  SaveSeed(folder, "pcm8", ScriptedSeed(WaveFile(MakeSampleWaveFormat(1, 1, 8000, 8), Bytes(301))));
  SaveSeed(folder, "fmt16", ScriptedSeed(RiffWave({{"fmt ", FormatChunkBody(stereo, {}, 16)}, {"data", Bytes(64)}})));
  // 14 bytes stop just before the bits-per-sample field, which 16 bytes still include.
  SaveSeed(folder, "fmt14", ScriptedSeed(RiffWave({{"fmt ", FormatChunkBody(stereo, {}, 14)}, {"data", Bytes(64)}})));
  SaveSeed(folder, "list", ScriptedSeed(RiffWave({{"fmt ", FormatChunkBody(stereo)}, {"LIST", Bytes(7)}, {"data", Bytes(64)}})));
  SaveSeed(folder, "cut", ScriptedSeed(RiffWave({{"fmt ", FormatChunkBody(stereo)}, {"data", Bytes(64), 4000}})));
  SaveSeed(folder, "endless", ScriptedSeed(RiffWave({{"fmt ", FormatChunkBody(stereo)}, {"data", Bytes(64), 0xFFFFFFFF}})));
  // ADPCM blocks open with a predictor header, so these seeds need a real encoder instead of
  // patterned bytes.
  SaveSeed(folder, "ima1", ScriptedSeed(EncodedWave(EncodeImaAdpcm(MakeTone(1100, 1, 500, 22050, 12000), 1, 22050, 256))));
  SaveSeed(folder, "ima2", ScriptedSeed(EncodedWave(EncodeImaAdpcm(MakeTone(1100, 2, 500, 22050, 12000), 2, 44100, 512))));
  SaveSeed(folder, "ms1", ScriptedSeed(EncodedWave(EncodeMsAdpcm(MakeTone(1100, 1, 500, 22050, 12000), 1, 22050, 256))));
  SaveSeed(folder, "ms2", ScriptedSeed(EncodedWave(EncodeMsAdpcm(MakeTone(1100, 2, 500, 22050, 12000), 2, 44100, 512))));
  // In A-law and mu-law any byte value is a valid sample code, so patterned bytes serve without an
  // encoder.
  SaveSeed(folder, "alaw", ScriptedSeed(WaveFile(MakeSampleWaveFormat(6, 2, 8000, 8), Bytes(200))));
  SaveSeed(folder, "mulaw", ScriptedSeed(WaveFile(MakeSampleWaveFormat(7, 1, 8000, 8), Bytes(200))));
  return 0;
}
