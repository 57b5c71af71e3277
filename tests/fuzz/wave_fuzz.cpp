// libFuzzer target: a RIFF WAVE file from outside, opened by its format tag
// (PCM read as it is, anything else through the ACM), then read and seeked
// as the script behind it says. Nothing may crash, leak, hang or read or
// write outside a buffer.
#include "tests/fuzz/ConvertFuzzScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::vector<uint8_t> file = TakeFuzzFile(&input);
  // The tag sits at offset 20 in a well-formed file.
  const bool pcm = file.size() >= 22 && file[20] == 1 && file[21] == 0;
  FuzzConverter(file, &input, pcm ? OpenWavePcmConvert : OpenWaveAcmConvert);
  return 0;
}
