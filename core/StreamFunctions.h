// The stream tables through which decoders and sound converters read: one
// over handles of the file-access layer, one over MemoryStreams. A
// StreamRecord is a copy of one table and the data handle passed to each.
#pragma once

#include <cstddef>
#include <cstdint>

struct StreamFunctions {
  int (*Tell)(intptr_t data);
  int (*Seek)(intptr_t data, int offset, int origin);  // 0 start, 1 current, 2 end
  int (*Read)(void* destination, size_t elementSize, size_t count, intptr_t data);
  int (*Eof)(intptr_t data);  // non-zero at the end (-1 for files, 1 for memory)
  int (*IdleCheck)(intptr_t data);
  int (*Close)(intptr_t data);
};

struct StreamRecord {
  StreamFunctions Functions;
  intptr_t Data;
};

StreamFunctions* GetFileStreamFunctions();
StreamFunctions* GetMemoryStreamFunctions();

// Library start-up fills both tables again (they hold the same at load).
void FillStreamFunctionTables();
