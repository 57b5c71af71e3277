// Sound converters: a source read through a StreamRecord, turned into PCM
// in pieces for the stream refill.
//
// Only kind 0 (PCM straight from the stream) is here so far; the kind's
// open, which finds the data in a file, is not. A converter is set up by
// its maker: in use, stream at the data, data position and size, output
// format, an output buffer of one second.
#pragma once

#include <cstdint>

#include "core/StreamFunctions.h"
#include "host/HostDirectSound.h"

enum SoundConvertKind : int {
  SoundConvertPcm = 0,
  SoundConvertAcm = 1,
  SoundConvertOgg = 2,
};

struct SoundConvertData {
  int InUse;  // the common operations refuse an empty converter
  int End;    // 1 once the decoded data has run out
  int Kind;
  StreamRecord Stream;
  int FormatChunkPosition, FormatChunkSize;
  int DataPosition, DataSize;
  WAVEFORMATEX OutputFormat;
  uint8_t* OutputBuffer;
  int OutputBufferSize;  // one second of output
  int Remaining;         // decoded bytes not yet delivered
  int ReadOffset;
  int64_t Position;  // output bytes since the start of the data, seeks counted
};

// Up to `bytes` decoded bytes; 0 at the end, -1 for a converter not in use.
int ReadSoundConvertData(SoundConvertData* convert, void* destination, int bytes);
// To sample `sample` of the output; 0.
int SeekSoundConvertData(SoundConvertData* convert, int sample);
// Frees the output buffer and the kind's parts; -1 for a converter not in use.
int ReleaseSoundConvertData(SoundConvertData* convert);

// Kind 0: 0, or -1 at the end of the data.
int FillPcmConvertBuffer(SoundConvertData* convert);
int SeekPcmConvert(SoundConvertData* convert, int sample);
int ReleasePcmConvert(SoundConvertData* convert);
