// The movie decoding behind the multimedia stand-in, on FFmpeg: a movie
// file's video frames at stream times, converted into a surface's pixel
// format, and its sound as 44,100 Hz 16-bit stereo for the mixer. Only the
// stand-in's files use it; FFmpeg's headers stay in the .cpp files.
//
// Times are in 100 ns units from the start of the file (its first time
// stamp), the same for video and sound, so both play in step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/HostPixels.h"

// Random access to a movie file's bytes, read by several threads at once.
class HostMovieSource {
 public:
  virtual ~HostMovieSource() = default;
  virtual uint64_t Size() const = 0;
  // The bytes read from `offset`: fewer at the end, 0 past it or on error.
  virtual size_t ReadAt(uint64_t offset, void* out, size_t bytes) const = 0;
};

// A file held in memory (it must outlive every reader).
class HostMovieBytes final : public HostMovieSource {
 public:
  HostMovieBytes(const uint8_t* data, size_t size) : Data(data), Bytes(size) {}
  uint64_t Size() const override { return Bytes; }
  size_t ReadAt(uint64_t offset, void* out, size_t bytes) const override;

 private:
  const uint8_t* Data;
  size_t Bytes;
};

// Frames larger than the surfaces that could show them are refused: at the
// open, and any later frame of the stream that grows past the area. The
// fuzz build lowers the area, as it does the image decoders' (frames of
// millions of pixels cost each execution their decode, not new paths).
#ifndef ZK_MOVIE_PIXEL_LIMIT
#define ZK_MOVIE_PIXEL_LIMIT 16777216
#endif
constexpr int HostMovieMaxSide = 16384;
constexpr int64_t HostMovieMaxPixels = ZK_MOVIE_PIXEL_LIMIT;

class HostMovieVideo {
 public:
  enum class Opened {
    Movie,      // a file with a video stream this build decodes
    NoVideo,    // a file FFmpeg reads, without a video stream (or one of no size)
    NoDecoder,  // its video needs a codec this build lacks
    Unreadable  // not a movie file FFmpeg reads, or damaged in its headers
  };
  static Opened Open(std::shared_ptr<const HostMovieSource> source,
                     std::unique_ptr<HostMovieVideo>* out);
  ~HostMovieVideo();

  // 0 without video.
  int Width() const;
  int Height() const;
  int64_t Duration() const;  // 0 when the file does not say
  int64_t TimePerFrame() const;
  bool HasSound() const;  // a sound stream this build decodes

  enum class Due {
    Frame,  // the frame shown at the time is ready
    End,    // from the end on (or past a decode error): the frame before stays
  };
  // Decodes up to the frame shown at `time`; an earlier time seeks back.
  Due FrameAt(int64_t time);
  // The frame FrameAt found: a number new with each frame decoded (0 before
  // the first), and its times.
  uint64_t FrameNumber() const;
  int64_t FrameStart() const;
  int64_t FrameEnd() const;
  // Converts the frame FrameAt found into the frame's rectangle at (x, y)
  // of `dest`; false without a frame.
  bool ConvertInto(const HostPixelView& dest, int x, int y);

 private:
  struct State;
  explicit HostMovieVideo(std::unique_ptr<State> state);
  std::unique_ptr<State> S;
};

constexpr int HostMovieSoundRate = 44100;

// A movie's sound, read by position. One thread at a time.
class HostMovieSound {
 public:
  // Null when the file has no sound stream this build decodes.
  static std::unique_ptr<HostMovieSound> Open(std::shared_ptr<const HostMovieSource> source);
  ~HostMovieSound();
  // Stereo frames [from, from + frames) at 44,100 Hz into `out` (2 samples a
  // frame), silence where the sound has none. Reading on from where the
  // last read ended decodes on; anything else seeks.
  void Read(int64_t from, int16_t* out, int frames);

 private:
  struct State;
  explicit HostMovieSound(std::unique_ptr<State> state);
  std::unique_ptr<State> S;
};
