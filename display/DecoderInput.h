// What every image decoder shares: exact reads from its stream, the stream's
// size, little-endian fields, and the size rule applied before any pixel
// block is made.
#pragma once

#include <cstdint>

#include "core/StreamFunctions.h"

// Bytes from the start to the end of the stream; the stream is left at 0.
// -1 when the stream cannot tell.
int64_t MeasureImageStream(StreamRecord* stream);
// Bytes from the current position to the end; the position is kept.
int64_t MeasureRestOfImageStream(StreamRecord* stream);
// To `offset` bytes from the start; false when the offset does not fit.
bool SeekImageStream(StreamRecord* stream, int64_t offset);
// Reads single bytes and returns how many arrived.
int64_t ReadImageStreamUpTo(StreamRecord* stream, void* destination, int64_t bytes);
// True only when all `bytes` arrived.
bool ReadImageStream(StreamRecord* stream, void* destination, int64_t bytes);

inline uint16_t LoadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t LoadLE32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The widest and highest image a MEMIMG can hold.
constexpr int64_t MaxImageSide = 32767;

// The fuzz build lowers the pixel count so that every accepted image fits the
// fuzzer's memory limit.
#ifndef ZK_IMAGE_PIXEL_LIMIT
#define ZK_IMAGE_PIXEL_LIMIT INT64_MAX
#endif

// The largest pixel block a decoder makes or reads whole: a file that claims
// more is refused before anything big is read.
constexpr int64_t MaxImageBlockBytes = int64_t{256} << 20;

// A decoder accepts an image only when each side is 1..MaxImageSide, the
// pixel count is within the build's limit and its pixel block of `pitch` x
// height bytes is at most MaxImageBlockBytes. Any 64-bit values may
// be passed: nothing is multiplied before the sides are checked.
bool ImageSizeAllowed(int64_t width, int64_t height, int64_t pitch);
