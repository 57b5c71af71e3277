// Shared by the converter fuzz targets: the input is a file followed by a
// script of reads and seeks, and one last byte giving the script's length.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include "core/MemoryStream.h"
#include "sound/SoundConvert.h"

constexpr int FuzzScriptSteps = 24;
constexpr int FuzzReadLimit = 1 << 14;
constexpr int FuzzSeekLimit = 1 << 17;  // samples
constexpr int FuzzOutputLimit = 800000;  // one second of 200 kHz 16-bit stereo

// Splits the input: the file from the front, the script behind it.
inline std::vector<uint8_t> TakeFuzzFile(FuzzedDataProvider* input) {
  const size_t script = input->ConsumeIntegral<uint8_t>();
  const size_t left = input->remaining_bytes();
  return input->ConsumeBytes<uint8_t>(left - (script < left ? script : left));
}

inline StreamRecord FuzzMemoryStream(const std::vector<uint8_t>& file) {
  return {*GetMemoryStreamFunctions(), OpenMemoryStream(file.data(), static_cast<int>(file.size()))};
}

// Reads of chosen sizes and seeks to chosen samples; a read never gives
// more than asked, and at the end only 0 until a seek.
inline void RunFuzzScript(SoundConvertData* c, FuzzedDataProvider* script) {
  static uint8_t out[FuzzReadLimit];
  for (int step = 0; step < FuzzScriptSteps && script->remaining_bytes() > 0; step++) {
    if (script->ConsumeBool()) {
      const int ended = c->End;
      const int asked = script->ConsumeIntegralInRange<int>(1, FuzzReadLimit);
      const int got = ReadSoundConvertData(c, out, asked);
      if (got < 0 || got > asked || (ended && got != 0)) __builtin_trap();
      if (c->Remaining < 0 || c->Remaining > c->OutputBufferSize || c->Position < 0) __builtin_trap();
    } else {
      SeekSoundConvertData(c, script->ConsumeIntegralInRange<int>(0, FuzzSeekLimit));
    }
  }
}

// The set-up a loader does around an open: in use, the stream, then the
// output buffer of the size the open stored. Runs the script and releases.
template <typename Open>
void FuzzConverter(const std::vector<uint8_t>& file, FuzzedDataProvider* script, Open open) {
  SoundConvertData c{};
  c.InUse = 1;
  c.Stream = FuzzMemoryStream(file);
  if (open(&c) == 0) {
    if (c.OutputBufferSize <= 0 || c.OutputBufferSize > FuzzOutputLimit) __builtin_trap();
    // The output buffer ends where the pool does, so ASan sees any write
    // past it, without mapping a large block for every input.
    static uint8_t pool[FuzzOutputLimit];
    c.OutputBuffer = pool + FuzzOutputLimit - c.OutputBufferSize;
    if (c.Kind == SoundConvertAcm && GetAcmConvertDecodedSize(&c) < 0) __builtin_trap();
    RunFuzzScript(&c, script);
    c.OutputBuffer = nullptr;  // ours, not the allocator's
    ReleaseSoundConvertData(&c);
  }
  CloseMemoryStream(c.Stream.Data);
}
