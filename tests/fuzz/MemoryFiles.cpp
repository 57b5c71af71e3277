/*
 * Serves file-access calls from byte vectors held in one map instead of from a disk. An open looks
 * the name up and returns a heap-allocated cursor cast to an integer; tell, seek, read and the end
 * test work on that cursor until the close deletes it. The cursor points into the map, so an entry
 * must stay there while a handle to it is open.
 */
#include "MemoryFiles.h"

#include <algorithm>
#include <cstring>

namespace {

struct MemoryFile {
  const std::vector<uint8_t>* Bytes;
  size_t At;
};

intptr_t OpenMemoryFile(const char* name, int, int) {
  auto found = MemoryFiles().find(name);
  if (found == MemoryFiles().end()) return 0;
  return reinterpret_cast<intptr_t>(new MemoryFile{&found->second, 0});
}
MemoryFile& Of(intptr_t handle) { return *reinterpret_cast<MemoryFile*>(handle); }
int CloseMemoryFile(intptr_t handle) {
  delete &Of(handle);
  return 0;
}
int TellMemoryFile(intptr_t handle) { return static_cast<int>(Of(handle).At); }
int SeekMemoryFile(intptr_t handle, int offset, int origin) {
  MemoryFile& f = Of(handle);
  const int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<int64_t>(f.At)
                                                     : static_cast<int64_t>(f.Bytes->size());
  // Worked out in 64 bits so the sum cannot overflow. A target outside the file leaves the
  // position alone; the size itself is allowed.
  const int64_t to = base + offset;
  if (to < 0 || to > static_cast<int64_t>(f.Bytes->size())) return -1;
  f.At = static_cast<size_t>(to);
  return 0;
}
// Whole elements, as the plain set counts them.
int ReadMemoryFile(void* destination, size_t elementSize, size_t count, intptr_t handle) {
  MemoryFile& f = Of(handle);
  if (elementSize == 0) return 0;
  // A partial element stays unread: with 10 bytes left and elements of 4, two are copied and At
  // moves by 8.
  const size_t whole = std::min(count, (f.Bytes->size() - f.At) / elementSize);
  if (whole == 0) return 0;
  std::memcpy(destination, f.Bytes->data() + f.At, whole * elementSize);
  f.At += whole * elementSize;
  return static_cast<int>(whole);
}
int MemoryFileEof(intptr_t handle) { return Of(handle).At >= Of(handle).Bytes->size() ? -1 : 0; }
int MemoryFileIdle(intptr_t) { return 1; }
int SetNoDirectory(const char*) { return 0; }
int GetNoDirectory(char* buffer) {
  buffer[0] = '\0';
  return 0;
}

}  // namespace

std::map<std::string, std::vector<uint8_t>>& MemoryFiles() {
  static auto* files = new std::map<std::string, std::vector<uint8_t>>;
  return *files;
}

const FileAccessTable MemoryFileSet = {OpenMemoryFile, CloseMemoryFile, TellMemoryFile,
                                       SeekMemoryFile, ReadMemoryFile,  MemoryFileEof,
                                       MemoryFileIdle, SetNoDirectory,  GetNoDirectory};
