// Sound converters: a sound file read through a StreamRecord, turned into
// PCM in pieces for the stream refill. Kind 0 reads PCM straight out of a
// RIFF WAVE file; kind 1 decodes a compressed WAVE file or an MP3 file
// through the Audio Compression Manager; kind 2 decodes Ogg Vorbis through
// vorbisfile.
//
// Setting a converter up lies outside the library: its maker marks it in
// use, fills in the stream (positioned at the file's start), calls the
// kind's open and then allocates the output buffer of the size the open
// stored. For Ogg Vorbis the maker also opens the decoder itself, with
// ov_open_callbacks over the four stream callbacks below and the
// converter's own Stream as the source, and fills in the output format,
// the sample width and the open flag.
#pragma once

#include <cstdint>

#include <vorbis/vorbisfile.h>

#include "core/StreamFunctions.h"
#include "host/HostAcm.h"
#include "host/HostDirectSound.h"

enum SoundConvertKind : int {
  SoundConvertPcm = 0,
  SoundConvertAcm = 1,
  SoundConvertOgg = 2,
};

// Kind 1: the compressed source and what of it waits to be decoded.
struct AcmConvertPart {
  WAVEFORMATEX* SourceFormat;  // tracked copy, with its extra bytes
  HACMSTREAM AcmStream;
  uint8_t* SourceBuffer;
  int SourceBufferSize;
  int SourceStart;       // where in the buffer they begin
  int BlockOutputBytes;  // decoded bytes of one source block (frame); 0: unknown
  int SourceHeld;        // source bytes in the buffer not yet decoded
  int KnownSampleCount;  // -1: none, the ACM tells the decoded size; else the output ends there
  int LeadSamples;       // decoded samples before the first real one (encoder and decoder delay)
  int LeadLeft;          // of those, still to be dropped
  int64_t DecodedBytes;  // output kept since the data's start
};

// Kind 2.
struct OggConvertPart {
  int Open;  // 1 while the decoder is open
  OggVorbis_File File;
  int SampleWidth;  // bytes: 2, or 1 for unsigned 8-bit output
};

struct SoundConvertData {
  int InUse;  // the common operations refuse an empty converter
  int End;    // 1 once the decoded data has run out
  int Kind;
  StreamRecord Stream;
  int FormatChunkPosition, FormatChunkSize;
  int DataPosition, DataSize;
  WAVEFORMATEX OutputFormat;
  union {
    AcmConvertPart Acm;
    OggConvertPart Ogg;
  };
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

// One MPEG audio frame header.
struct MpegAudioFrameHeader {
  uint8_t LayerIndex;  // 0 Layer I, 1 Layer II, 2 Layer III
  uint8_t Version;     // 0 MPEG-1, 1 MPEG-2
  uint8_t BitrateIndex;
  uint8_t SampleRateIndex;
  uint8_t Padding;
  uint8_t Channels;
  int SampleRate;  // Hz
  int Bitrate;     // kbit/s
  int FrameLength;  // bytes, header included
  int SamplesPerFrame;
};

// 0 for a valid header, -1 for an invalid one, -2 without the sync.
int ParseMpegAudioFrameHeader(const uint8_t* bytes, MpegAudioFrameHeader* header);

// The data size in bytes.
int GetSoundConvertSourceSize(const SoundConvertData* convert);
// The decoded PCM size in bytes of a kind-1 converter.
int GetAcmConvertDecodedSize(const SoundConvertData* convert);

// The opens, from a stream at the start of a RIFF WAVE file: 0 or -1, with
// everything they allocated freed.
int OpenWavePcmConvert(SoundConvertData* convert);  // kind 0, PCM data
int OpenWaveAcmConvert(SoundConvertData* convert);  // kind 1, compressed data
int OpenMp3AcmConvert(SoundConvertData* convert);   // kind 1, an MP3 file

// The kinds' fills (0, or -1 at the end of the data), seeks (to a sample of
// the output; 0) and releases (0).
int FillPcmConvertBuffer(SoundConvertData* convert);
int SeekPcmConvert(SoundConvertData* convert, int sample);
int ReleasePcmConvert(SoundConvertData* convert);
int FillAcmConvertBuffer(SoundConvertData* convert);
// The same fill into the first `room` bytes of the output buffer (all of it
// when no block fits there).
int FillAcmConvertBufferUpTo(SoundConvertData* convert, int room);
// With nothing left in the output buffer and the decoder's lead dropped, as
// many whole blocks as `bytes` holds (within the known count) decoded
// straight into the reader's buffer; 0 when none fit or none came: the
// output buffer's fill then decides.
int ReadAcmConvertDirect(SoundConvertData* convert, void* destination, int bytes);
int SeekAcmConvert(SoundConvertData* convert, int sample);
int ReleaseAcmConvert(SoundConvertData* convert);
int FillOggConvertBuffer(SoundConvertData* convert);
// With nothing left in the output buffer, up to `bytes` decoded straight into
// the reader's buffer; the bytes given, 0 at the end.
int ReadOggConvertDirect(SoundConvertData* convert, void* destination, int bytes);
int SeekOggConvert(SoundConvertData* convert, int sample);
int ReleaseOggConvert(SoundConvertData* convert);

// vorbisfile's stream callbacks over a StreamRecord; -1 without a source.
size_t ReadStreamForOgg(void* buffer, size_t elementSize, size_t count, void* source);
int SeekStreamForOgg(void* source, ogg_int64_t offset, int origin);  // the low 32 bits of the offset
int CloseStreamForOgg(void* source);                                 // leaves the stream open
long TellStreamForOgg(void* source);
