// FFmpeg's demuxer and decoders over a HostMovieSource, shared by the
// movie's video and sound decoding (HostMultiMediaVideo.cpp,
// HostMultiMediaSound.cpp). Each opens a demuxer of its own, so the two
// read the file independently.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "host/HostMultiMediaDecoder.h"

namespace hostmm {

constexpr AVRational StreamTimeBase = {1, 10000000};  // 100 ns
// Packets read in a row without a decoded frame (empty ones, say): past
// this many the stream is a damaged file's and ends there, as at its end
// (a few KB of file can hold millions of empty packets).
constexpr int FramelessPacketLimit = 4096;

class Demuxer {
 public:
  ~Demuxer();
  // False for what FFmpeg does not read as a movie file.
  bool Open(std::shared_ptr<const HostMovieSource> source);
  // The first stream of the type (a video stream that is a cover picture
  // does not count); -1 for none.
  int FindStream(AVMediaType type) const;
  // A decoder of the stream, opened; null when this build has none. From
  // then on the demuxer reads that stream alone (the video and the sound
  // each have a demuxer of their own).
  AVCodecContext* OpenDecoder(int stream);
  // A time stamp of the stream in the file's 100 ns times, and back.
  int64_t ToStreamTime(int stream, int64_t stamp) const;
  int64_t FromStreamTime(int stream, int64_t time) const;
  // Seeks to the key frame at or before `time` (some demuxers land after
  // it); false when it cannot.
  bool SeekBefore(int stream, int64_t time);
  // Back to the file's start.
  void SeekStart(int stream);

  AVFormatContext* Format = nullptr;

 private:
  struct Reader {
    std::shared_ptr<const HostMovieSource> Source;
    uint64_t Position = 0;
  };
  static int Read(void* opaque, uint8_t* buffer, int bytes);
  static int64_t Seek(void* opaque, int64_t offset, int whence);
  // FFmpeg's interrupt check while the open looks into the streams.
  static int StopProbing(void* opaque);
  Reader File;
  int ProbeChecks = 0;
  AVIOContext* Io = nullptr;
  int64_t Origin = 0;  // the file's first time stamp, AV_TIME_BASE units
};

// Frees a decoder context and sets it null.
void CloseDecoder(AVCodecContext** decoder);

}  // namespace hostmm
