#include "support/ConvertSetup.h"

#include <cstring>

#include "core/MemoryStream.h"
#include "core/TrackedMemory.h"

namespace {

int OpenByKind(SoundConvertData* c, TestSource source) {
  const StreamRecord& s = c->Stream;
  switch (source) {
    case TestSource::Wave:
      s.Functions.Seek(s.Data, 0, 0);
      if (OpenWavePcmConvert(c) == 0) return 0;
      s.Functions.Seek(s.Data, 0, 0);
      return OpenWaveAcmConvert(c);
    default:
      return -1;
  }
}

}  // namespace

int SetupTestConvert(SoundConvertData* c, const StreamRecord& stream, TestSource source) {
  std::memset(c, 0, sizeof *c);
  c->InUse = 1;
  c->Stream = stream;
  if (OpenByKind(c, source) == 0) {
    c->OutputBuffer = static_cast<uint8_t*>(ZK_ALLOC(c->OutputBufferSize));
    if (c->OutputBuffer != nullptr) return 0;
    ReleaseSoundConvertData(c);
  }
  std::memset(c, 0, sizeof *c);
  return -1;
}

TestConverter::TestConverter(const std::vector<uint8_t>& file, TestSource source) : file_(file) {
  const StreamRecord stream = {*GetMemoryStreamFunctions(), OpenMemoryStream(file_.data(), static_cast<int>(file_.size()))};
  opened_ = SetupTestConvert(&convert_, stream, source) == 0;
  if (!opened_) CloseMemoryStream(stream.Data);
}

TestConverter::~TestConverter() {
  if (!opened_) return;
  const intptr_t stream = convert_.Stream.Data;
  ReleaseSoundConvertData(&convert_);
  CloseMemoryStream(stream);
}

std::vector<uint8_t> TestConverter::Read(int bytes) {
  std::vector<uint8_t> out(static_cast<size_t>(bytes));
  const int got = ReadSoundConvertData(&convert_, out.data(), bytes);
  out.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return out;
}

std::vector<uint8_t> TestConverter::ReadAll(int piece) {
  std::vector<uint8_t> all;
  for (;;) {
    const std::vector<uint8_t> got = Read(piece);
    all.insert(all.end(), got.begin(), got.end());
    if (static_cast<int>(got.size()) < piece) return all;
  }
}
