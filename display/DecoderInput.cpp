/*
 * Puts 64-bit sizes and plain success results over the stream's int-based seek, tell and read
 * callbacks, and holds the size rule that keeps later pixel block arithmetic in range.
 */
#include "display/DecoderInput.h"

#include <climits>

int64_t MeasureImageStream(StreamRecord* stream) {
  if (stream->Functions.Seek(stream->Data, 0, 2) != 0) return -1;
  const int64_t size = stream->Functions.Tell(stream->Data);
  if (stream->Functions.Seek(stream->Data, 0, 0) != 0) return -1;
  return size;
}

int64_t MeasureRestOfImageStream(StreamRecord* stream) {
  const int start = stream->Functions.Tell(stream->Data);
  stream->Functions.Seek(stream->Data, 0, 2);
  const int64_t end = stream->Functions.Tell(stream->Data);
  stream->Functions.Seek(stream->Data, start, 0);
  return end - start;
}

bool SeekImageStream(StreamRecord* stream, int64_t offset) {
  if (offset < 0 || offset > INT_MAX) return false;
  return stream->Functions.Seek(stream->Data, static_cast<int>(offset), 0) == 0;
}

// A negative result from the callback counts as 0 bytes. Requests above INT_MAX are cut to it, so
// ReadImageStream reports false for them.
int64_t ReadImageStreamUpTo(StreamRecord* stream, void* destination, int64_t bytes) {
  if (bytes <= 0) return 0;
  if (bytes > INT_MAX) bytes = INT_MAX;
  const int got = stream->Functions.Read(destination, 1, static_cast<size_t>(bytes), stream->Data);
  return got < 0 ? 0 : got;
}

bool ReadImageStream(StreamRecord* stream, void* destination, int64_t bytes) {
  // Zero bytes succeed without calling the stream.
  return bytes >= 0 && ReadImageStreamUpTo(stream, destination, bytes) == bytes;
}

bool ImageSizeAllowed(int64_t width, int64_t height, int64_t pitch) {
  if (width < 1 || width > MaxImageSide || height < 1 || height > MaxImageSide) return false;
  if (width * height > static_cast<int64_t>(ZK_IMAGE_PIXEL_LIMIT)) return false;
  // Pitch is bounded before it is multiplied: at most 2^28 times 32767 stays far inside 64 bits.
  return pitch >= 0 && pitch <= MaxImageBlockBytes && pitch * height <= MaxImageBlockBytes;
}
