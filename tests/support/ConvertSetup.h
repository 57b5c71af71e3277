// Test-side set-up of sound converters, as a sound loader does it (that
// lies outside the library): in use, the stream at the file's start, the
// kind's open, then the output buffer of the size the open stored. For Ogg
// Vorbis the set-up opens the decoder itself over the library's stream
// callbacks and fills in the output format, sample width and open flag.
#pragma once

#include <cstdint>
#include <vector>

#include "sound/SoundConvert.h"

enum class TestSource {
  Wave,  // PCM read as it is, else decoded through the ACM
  Mp3,
  Ogg,          // 16-bit output
  OggEightBit,  // unsigned 8-bit output
};

// 0, or -1 with the converter left empty.
int SetupTestConvert(SoundConvertData* convert, const StreamRecord& stream, TestSource source);

// A converter over its own copy of a file in a memory stream.
class TestConverter {
 public:
  TestConverter(const std::vector<uint8_t>& file, TestSource source);
  ~TestConverter();
  TestConverter(const TestConverter&) = delete;
  TestConverter& operator=(const TestConverter&) = delete;

  bool Opened() const { return opened_; }
  SoundConvertData* Get() { return &convert_; }
  // ReadSoundConvertData of up to `bytes`; what it copied.
  std::vector<uint8_t> Read(int bytes);
  // Everything up to the end, in reads of `piece` bytes.
  std::vector<uint8_t> ReadAll(int piece = 4096);

 private:
  std::vector<uint8_t> file_;
  SoundConvertData convert_;
  bool opened_ = false;
};
