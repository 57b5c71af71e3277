/*
 * Opens a converter in steps: SetupTestConvert clears the record and stores the stream, OpenByKind
 * rewinds it and picks the opener, and the output buffer comes last because its size is known only
 * after the open. TestConverter wraps this around a memory stream and keeps ownership of that
 * stream, closing it itself after a failed open as well as in the destructor.
 */
#include "support/ConvertSetup.h"

#include <cstring>

#include "core/MemoryStream.h"
#include "core/TrackedMemory.h"
#include "sound/SoundSystem.h"

namespace {

int OpenOggVorbis(SoundConvertData* c, int sampleWidth) {
  const ov_callbacks callbacks = {ReadStreamForOgg, SeekStreamForOgg, CloseStreamForOgg, TellStreamForOgg};
  OggConvertPart& o = c->Ogg;
  if (ov_open_callbacks(&c->Stream, &o.File, nullptr, 0, callbacks) != 0) return -1;
  o.Open = 1;
  o.SampleWidth = sampleWidth;
  const vorbis_info* info = ov_info(&o.File, -1);
  c->Kind = SoundConvertOgg;
  // What the sound side plays: 1 or 2 channels at 100 to 200,000 Hz.
  if (info == nullptr || info->channels < 1 || info->channels > 2 || info->rate < 100 || info->rate > 200000) {
    ReleaseOggConvert(c);
    return -1;
  }
  c->OutputFormat = MakePcmFormat(info->channels, static_cast<int>(info->rate), 8 * sampleWidth);
  // One second of output: 44,100 Hz stereo at sample width 2 gives 44,100 * 2 * 2 = 176,400 bytes.
  c->OutputBufferSize = static_cast<int>(c->OutputFormat.nAvgBytesPerSec);
  return 0;
}

int OpenByKind(SoundConvertData* c, TestSource source) {
  const StreamRecord& s = c->Stream;
  switch (source) {
    case TestSource::Wave:
      s.Functions.Seek(s.Data, 0, 0);
      if (OpenWavePcmConvert(c) == 0) return 0;
      // The PCM attempt may have read into the stream, so the ACM open needs its own rewind.
      s.Functions.Seek(s.Data, 0, 0);
      return OpenWaveAcmConvert(c);
    case TestSource::Mp3:
      s.Functions.Seek(s.Data, 0, 0);
      return OpenMp3AcmConvert(c);
    case TestSource::Ogg:
    case TestSource::OggEightBit:
      s.Functions.Seek(s.Data, 0, 0);
      return OpenOggVorbis(c, source == TestSource::Ogg ? 2 : 1);
  }
  return -1;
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
  // Copied out first, so closing the stream does not depend on what the release leaves in
  // convert_.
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
    // A read shorter than `piece` counts as the end: 10,000 bytes come as 4096, 4096 and 1808,
    // while 8192 bytes take a third, empty read. A `piece` of 0 would never end the loop, so it
    // must be positive.
    if (static_cast<int>(got.size()) < piece) return all;
  }
}
