/*
 * Reads platform files through a record that keeps its own position, size and end flag beside the
 * platform handle. Opening fills the record, and seeks and reads then move the platform's file
 * pointer and the recorded position together. Tell and the end test answer from the record without
 * asking the platform. Closing frees the record, so a handle is dead afterwards whatever the
 * result.
 */
#include "core/PlainFile.h"

#include <climits>

#include "core/TrackedMemory.h"
#include "host/HostKernel.h"

namespace {

PlainFile* FromHandle(intptr_t file) { return reinterpret_cast<PlainFile*>(file); }

}  // namespace

intptr_t OpenPlainFile(const char* name, int, int) {
  auto* file = static_cast<PlainFile*>(ZK_ALLOC_ZEROED(sizeof(PlainFile)));
  if (file == nullptr) return 0;
  HANDLE handle = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
    FreeTrackedMemory(file);
    return 0;
  }
  // Positions and sizes are 32 bits wide; a size the platform cannot report
  // in them would break every bound that the archive reader checks.
  DWORD sizeHigh = 0;
  const DWORD size = GetFileSize(handle, &sizeHigh);
  if (size == INVALID_FILE_SIZE || sizeHigh != 0) {
    CloseHandle(handle);
    FreeTrackedMemory(file);
    return 0;
  }
  file->Win32Handle = handle;
  file->AtEnd = 0;
  file->CurrentPosition = 0;
  file->FileSize = size;
  return reinterpret_cast<intptr_t>(file);
}

int ClosePlainFile(intptr_t handle) {
  PlainFile* file = FromHandle(handle);
  if (file == nullptr) return -1;
  // The record is freed even when the platform reports a failure, so -1 does not mean that the
  // close can be repeated.
  const BOOL closed = CloseHandle(file->Win32Handle);
  FreeTrackedMemory(file);
  return closed ? 0 : -1;
}

int TellPlainFile(intptr_t handle) {
  PlainFile* file = FromHandle(handle);
  if (file == nullptr) return -1;
  return static_cast<int>(file->CurrentPosition);
}

int SeekPlainFile(intptr_t handle, int offset, int origin) {
  PlainFile* file = FromHandle(handle);
  if (file == nullptr) return -1;
  // The sum is made in 64 bits, so an offset added to a 32-bit position cannot wrap before the
  // range check.
  int64_t position = offset;
  if (origin == 1) position += file->CurrentPosition;
  if (origin == 2) position += file->FileSize;
  if (position < 0 || position > INT_MAX) return -1;
  if (SetFilePointer(file->Win32Handle, static_cast<LONG>(position), nullptr, FILE_BEGIN) ==
      INVALID_SET_FILE_POINTER) {
    return -1;
  }
  // A position beyond the file size is accepted; the next read then finds nothing and sets the end
  // flag.
  file->CurrentPosition = static_cast<uint32_t>(position);
  file->AtEnd = 0;
  return 0;
}

int ReadPlainFile(void* destination, size_t elementSize, size_t count, intptr_t handle) {
  PlainFile* file = FromHandle(handle);
  if (file == nullptr) return 0;
  if (elementSize == 0) return 0;
  // This test must come before the subtraction below, which is unsigned and would wrap for a
  // position past the end.
  if (file->CurrentPosition >= file->FileSize) {
    file->AtEnd = 1;
    return 0;
  }
  const uint64_t remaining = file->FileSize - file->CurrentPosition;
  size_t bytes = 0;
  // With 30 bytes left, a request for 10 elements of 4 bytes is cut to 7, and 2 bytes stay unread.
  // The next such read gets a count of 0 and sets the end flag.
  if (__builtin_mul_overflow(elementSize, count, &bytes) || bytes > remaining) {
    count = static_cast<size_t>(remaining / elementSize);
  }
  // The result is an int: never more elements than it can report.
  if (count > INT_MAX) count = INT_MAX;
  if (count == 0) {
    file->AtEnd = 1;
    return 0;
  }
  bytes = elementSize * count;  // at most the remaining file, below 4 GiB
  DWORD got = 0;
  const BOOL ok = ReadFile(file->Win32Handle, destination, static_cast<DWORD>(bytes), &got, nullptr);
  // Advance by what arrived, so the position stays where the platform's is.
  file->CurrentPosition += ok ? got : 0;
  if (!ok) return 0;
  return static_cast<int>(got / elementSize);
}

int GetPlainFileEof(intptr_t handle) {
  PlainFile* file = FromHandle(handle);
  if (file == nullptr) return -1;
  // Reading exactly up to the last byte does not set the flag; the read after it does.
  return file->AtEnd ? -1 : 0;
}

int CheckPlainFileIdle(intptr_t) { return 1; }

int SetPlainFileDirectory(const char* path) { return SetCurrentDirectoryA(path); }

int GetPlainFileDirectory(char* buffer) { return static_cast<int>(GetCurrentDirectoryA(MAX_PATH, buffer)); }
