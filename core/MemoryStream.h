// A stream over a block of memory that belongs to the caller. A handle is a
// pointer to a MemoryStream held in a tracked block.
#pragma once

#include <cstddef>
#include <cstdint>

struct MemoryStream {
  unsigned char* DataBytes;  // not owned
  int DataSize;
  int CurrentPosition;
  int AtEnd;  // 1 after a read or write found no room
};

// 0 when out of memory or the size is negative. WriteMemoryStream writes
// into the block, so a block that is written must be writable.
intptr_t OpenMemoryStream(const void* data, int size);
int CloseMemoryStream(intptr_t stream);  // frees the record, not the data
int TellMemoryStream(intptr_t stream);
// Clamped to 0..DataSize; an origin other than 1 and 2 counts from the start.
int SeekMemoryStream(intptr_t stream, int offset, int origin);
// Whole elements; a short last element is delivered and counted as one.
int ReadMemoryStream(void* destination, size_t elementSize, size_t count, intptr_t stream);
// Whole elements only: a part of an element is never written.
int WriteMemoryStream(const void* source, size_t elementSize, size_t count, intptr_t stream);
int GetMemoryStreamEof(intptr_t stream);  // 1 at the end
int CheckMemoryStreamIdle(intptr_t stream);
