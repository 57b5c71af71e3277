// libFuzzer target: an Ogg Vorbis file from outside, opened as the test
// set-up opens it (ov_open_callbacks over the library's stream callbacks),
// then read and seeked as the script behind it says.
#include "support/ConvertSetup.h"
#include "tests/fuzz/ConvertFuzzScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::vector<uint8_t> file = TakeFuzzFile(&input);
  const bool eightBit = input.ConsumeBool();
  const StreamRecord stream = FuzzMemoryStream(file);
  SoundConvertData c;
  if (SetupTestConvert(&c, stream, eightBit ? TestSource::OggEightBit : TestSource::Ogg) == 0) {
    RunFuzzScript(&c, &input);
    ReleaseSoundConvertData(&c);
  }
  CloseMemoryStream(stream.Data);
  return 0;
}
