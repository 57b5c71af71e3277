// The plain file set of the file-access layer: files of the platform opened
// for reading. A handle is a pointer to a PlainFile held in a tracked block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/WinTypes.h"

struct PlainFile {
  HANDLE Win32Handle;
  int AtEnd;  // 1 after a read found no more data; cleared by a seek
  uint32_t CurrentPosition;
  uint32_t FileSize;  // when it was opened
};

// 0 when the record cannot be allocated or the file cannot be opened. The two
// ints are passed through by every caller and ignored here.
intptr_t OpenPlainFile(const char* name, int mode, int flags);
int ClosePlainFile(intptr_t file);
int TellPlainFile(intptr_t file);
// Origin 0 start, 1 current, 2 end; any other origin counts from the start.
// A position outside 0..0x7FFFFFFF is refused (-1, nothing changed).
int SeekPlainFile(intptr_t file, int offset, int origin);
// Whole elements only: a remainder shorter than one element is never read.
int ReadPlainFile(void* destination, size_t elementSize, size_t count, intptr_t file);
int GetPlainFileEof(intptr_t file);
int CheckPlainFileIdle(intptr_t file);
int SetPlainFileDirectory(const char* path);  // the platform's result
int GetPlainFileDirectory(char* buffer);      // 260 bytes; the length
