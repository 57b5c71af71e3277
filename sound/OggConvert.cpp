// Kind 2: Ogg Vorbis decoded by vorbisfile, and the stream callbacks it
// reads the file through.
#include "sound/SoundConvert.h"

namespace {

// Decodes Ogg Vorbis for the common converter operations, either into the converter's output
// buffer or straight into the reader's, with both ways sharing one ov_read call. Vorbisfile in
// turn fetches its bytes through the stream callbacks at the end, whose source pointer is the
// StreamRecord.
const StreamRecord* Source(void* source) { return static_cast<const StreamRecord*>(source); }

}  // namespace

namespace {

// A hole or a damaged page (a result below 0) ends the data as well.
int DecodeOgg(SoundConvertData* c, void* destination, int bytes) {
  OggConvertPart& o = c->Ogg;
  if (o.Open != 1) return 0;
  int section = 0;
  // Little-endian output; one-byte samples are unsigned and two-byte samples signed, as in WAVE
  // data.
  const long got = ov_read(&o.File, static_cast<char*>(destination), bytes, 0, o.SampleWidth,
                           o.SampleWidth == 1 ? 0 : 1, &section);
  return got > 0 ? static_cast<int>(got) : 0;
}

}  // namespace

int FillOggConvertBuffer(SoundConvertData* c) {
  const int got = DecodeOgg(c, c->OutputBuffer, c->OutputBufferSize);
  if (got == 0) return -1;
  c->Remaining = got;
  return 0;
}

int ReadOggConvertDirect(SoundConvertData* c, void* destination, int bytes) {
  return DecodeOgg(c, destination, bytes);
}

// Decoded bytes still waiting belong to the old place and are dropped. Position counts bytes:
// sample 1000 with a block of 4 bytes gives 4000.
int SeekOggConvert(SoundConvertData* c, int sample) {
  if (c->Ogg.Open == 1) ov_pcm_seek(&c->Ogg.File, sample);
  c->Remaining = 0;
  c->ReadOffset = 0;
  c->Position = static_cast<int64_t>(sample) * c->OutputFormat.nBlockAlign;
  return 0;
}

int ReleaseOggConvert(SoundConvertData* c) {
  if (c->Ogg.Open == 1) ov_clear(&c->Ogg.File);
  // Keeps a second release from clearing the decoder again.
  c->Ogg.Open = 0;
  return 0;
}

size_t ReadStreamForOgg(void* buffer, size_t elementSize, size_t count, void* source) {
  if (source == nullptr) return static_cast<size_t>(-1);
  const StreamRecord* s = Source(source);
  return static_cast<size_t>(s->Functions.Read(buffer, elementSize, count, s->Data));
}

int SeekStreamForOgg(void* source, ogg_int64_t offset, int origin) {
  if (source == nullptr) return -1;
  const StreamRecord* s = Source(source);
  return s->Functions.Seek(s->Data, static_cast<int>(offset), origin);
}

// Reports success to ov_clear without closing; the stream's owner does that.
int CloseStreamForOgg(void* source) { return source == nullptr ? -1 : 0; }

long TellStreamForOgg(void* source) {
  if (source == nullptr) return -1;
  const StreamRecord* s = Source(source);
  return s->Functions.Tell(s->Data);
}
