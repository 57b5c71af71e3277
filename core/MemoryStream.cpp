/*
 * Gives a block of memory the calls of a file: open, seek, read, write, tell and close. The handle
 * is the address of a small tracked record, while the block stays the caller's and must outlive
 * the stream. Seeking keeps the position between 0 and the size, and transfers are cut to what is
 * left, so the block never grows. The end flag rises only when a transfer starts at the end; a
 * seek lowers it.
 */
#include "core/MemoryStream.h"

#include <cstring>

#include "core/TrackedMemory.h"

namespace {

MemoryStream* FromHandle(intptr_t stream) { return reinterpret_cast<MemoryStream*>(stream); }

// How many whole elements of the request fit in `room` bytes; the product is
// checked, not wrapped.
size_t WholeElementsIn(size_t room, size_t elementSize, size_t count) {
  // With 10 bytes of room, 5 elements of 4 bytes are cut to 2.
  size_t bytes = 0;
  if (!__builtin_mul_overflow(elementSize, count, &bytes) && bytes <= room) return count;
  return room / elementSize;
}

}  // namespace

intptr_t OpenMemoryStream(const void* data, int size) {
  if (size < 0) return 0;
  auto* stream = static_cast<MemoryStream*>(ZK_ALLOC_ZEROED(sizeof(MemoryStream)));
  if (stream == nullptr) return 0;
  // The const is dropped because one record serves both directions; a block that may not be
  // changed must only be read.
  stream->DataBytes = static_cast<unsigned char*>(const_cast<void*>(data));
  stream->DataSize = size;
  stream->CurrentPosition = 0;
  stream->AtEnd = 0;
  return reinterpret_cast<intptr_t>(stream);
}

int CloseMemoryStream(intptr_t handle) {
  if (handle == 0) return -1;
  FreeTrackedMemory(FromHandle(handle));
  return 0;
}

int TellMemoryStream(intptr_t handle) {
  MemoryStream* stream = FromHandle(handle);
  return stream != nullptr ? stream->CurrentPosition : -1;
}

int SeekMemoryStream(intptr_t handle, int offset, int origin) {
  MemoryStream* stream = FromHandle(handle);
  if (stream == nullptr) return -1;
  // The sum is made in 64 bits, so a large offset is clamped to the size instead of overflowing.
  int64_t position = offset;
  if (origin == 1) position += stream->CurrentPosition;
  if (origin == 2) position += stream->DataSize;
  if (position < 0) position = 0;
  if (position > stream->DataSize) position = stream->DataSize;
  stream->CurrentPosition = static_cast<int>(position);
  stream->AtEnd = 0;
  return 0;
}

int ReadMemoryStream(void* destination, size_t elementSize, size_t count, intptr_t handle) {
  MemoryStream* stream = FromHandle(handle);
  if (stream == nullptr) return 0;
  // A read that finishes exactly at the end leaves the flag down; the next one raises it.
  if (stream->CurrentPosition >= stream->DataSize) {
    stream->AtEnd = 1;
    return 0;
  }
  if (elementSize == 0 || count == 0) return 0;
  const size_t room = static_cast<size_t>(stream->DataSize - stream->CurrentPosition);
  const unsigned char* from = stream->DataBytes + stream->CurrentPosition;
  count = WholeElementsIn(room, elementSize, count);
  stream->AtEnd = 0;
  if (count == 0) {
    // Fewer bytes left than one element: they are delivered as one.
    std::memcpy(destination, from, room);
    stream->CurrentPosition = stream->DataSize;
    return 1;
  }
  const size_t bytes = elementSize * count;  // at most room
  std::memcpy(destination, from, bytes);
  stream->CurrentPosition += static_cast<int>(bytes);
  return static_cast<int>(count);
}

int WriteMemoryStream(const void* source, size_t elementSize, size_t count, intptr_t handle) {
  MemoryStream* stream = FromHandle(handle);
  if (stream == nullptr) return 0;
  if (stream->CurrentPosition >= stream->DataSize) {
    stream->AtEnd = 1;
    return 0;
  }
  if (elementSize == 0) return 0;
  const size_t room = static_cast<size_t>(stream->DataSize - stream->CurrentPosition);
  // Unlike a read, a write never splits an element: with 3 bytes left and 4-byte elements it
  // writes nothing, returns 0 and leaves the position alone.
  count = WholeElementsIn(room, elementSize, count);
  const size_t bytes = elementSize * count;
  if (bytes > 0) std::memcpy(stream->DataBytes + stream->CurrentPosition, source, bytes);
  stream->CurrentPosition += static_cast<int>(bytes);
  stream->AtEnd = 0;
  return static_cast<int>(count);
}

int GetMemoryStreamEof(intptr_t handle) {
  MemoryStream* stream = FromHandle(handle);
  // A null handle reports the end, so a loop that reads until then stops.
  return stream != nullptr ? stream->AtEnd : 1;
}

int CheckMemoryStreamIdle(intptr_t) { return 1; }
