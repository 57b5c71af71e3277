// The reader of uncompressed AVI files behind the multimedia-streaming
// stand-in: one RIFF "AVI " form (no OpenDML extension) with its main header
// and stream lists, and of its streams the one video stream ("vids") of
// uncompressed frames (BI_RGB: 16 bits as 5:5:5, 24 or 32; bottom-up, or
// top-down with a negative height) in "##db" or "##dc" chunks, ## its stream
// number. Other streams' chunks are skipped. Frame times come from the
// stream header's rate and scale; the frames are found through the "idx1"
// index when there is one, else by walking the "movi" list.
//
// Every size, count and chunk length is checked against its parent chunk,
// the file and the other headers before it is used: a damaged file is
// refused, and nothing is read past what was checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/HostPixels.h"

// Random access to a file's bytes.
class HostAviSource {
 public:
  virtual ~HostAviSource() = default;
  virtual uint64_t Size() const = 0;
  // False unless all `bytes` from `offset` were read.
  virtual bool ReadAt(uint64_t offset, void* out, size_t bytes) const = 0;
};

// A file held in memory.
class HostAviBytes final : public HostAviSource {
 public:
  HostAviBytes(const uint8_t* data, size_t size) : Data(data), Bytes(size) {}
  uint64_t Size() const override { return Bytes; }
  bool ReadAt(uint64_t offset, void* out, size_t bytes) const override;

 private:
  const uint8_t* Data;
  size_t Bytes;
};

// Frames larger than the surfaces that could show them are refused.
constexpr int HostAviMaxSide = 16384;

struct HostAviVideoFormat {
  int Width;
  int Height;        // rows, positive
  bool TopDown;      // the first row stored first
  int Bits;          // 16 (5:5:5), 24 or 32 (the top byte unused)
  size_t Stride;     // bytes per stored row, a multiple of 4
  size_t FrameBytes;  // Stride x Height
  uint32_t Rate;      // frames per second: Rate / Scale
  uint32_t Scale;
};

class HostAviReader {
 public:
  // False for data that is not such a file, or is damaged. The source must
  // outlive the reader. A file without a video stream opens, with none.
  bool Open(const HostAviSource* source);

  bool HasVideo() const { return VideoStream >= 0; }
  const HostAviVideoFormat& Video() const { return Format; }  // zero without video
  uint32_t FrameCount() const { return static_cast<uint32_t>(Frames.size()); }
  // Times in 100 ns units from the start: frame `index` starts at
  // FrameTime(index); the stream lasts FrameTime(FrameCount()).
  int64_t FrameTime(uint32_t index) const;
  int64_t Duration() const { return FrameTime(FrameCount()); }
  // The frame shown at `time`; FrameCount() from the end on.
  uint32_t FrameAt(int64_t time) const;

  enum class FrameRead {
    Read,     // the stored pixels are in the buffer
    Empty,    // a chunk without data: the frame before stays
    Damaged,  // the chunk is not a whole frame, or cannot be read
  };
  // Frame `index` (below FrameCount()) as stored: Stride x Height bytes.
  FrameRead ReadFrame(uint32_t index, std::vector<uint8_t>* pixels) const;
  // The pixels ReadFrame gave, as a view with rows top first.
  HostPixelView FrameView(std::vector<uint8_t>& pixels) const;

 private:
  struct Chunk {
    uint64_t Offset;  // of its 8-byte header
    uint32_t Size;
  };
  struct Walk;
  bool IsVideoChunk(uint32_t id) const;

  const HostAviSource* Source = nullptr;
  int VideoStream = -1;
  HostAviVideoFormat Format{};
  std::vector<Chunk> Frames;
};
