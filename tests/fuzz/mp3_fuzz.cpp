// libFuzzer target: an MP3 file from outside (ID3 sizes, the frame scan,
// frames fed to the ACM stand-in's MPEG codec), opened, then read and
// seeked as the script behind it says.
#include "tests/fuzz/ConvertFuzzScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::vector<uint8_t> file = TakeFuzzFile(&input);
  FuzzConverter(file, &input, OpenMp3AcmConvert);
  return 0;
}
