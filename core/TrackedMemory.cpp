/*
 * Puts a header in front of each block it hands out and links the live blocks, so that leaks and
 * damage can be logged with their source file and line. The list runs from Newest through the
 * Older links to the sentinel, which only marks the end. Each header also holds a copy of its own
 * fields, and a check compares the two. Code that changes a field must therefore call
 * RefreshTrackedBlockCopy before the next check, or an intact header is reported as damaged.
 */
#include "core/TrackedMemory.h"

#include <climits>

#include "core/AppLog.h"
#include "core/StringRoutines.h"
#include "core/SystemState.h"
#include "host/HostKernel.h"

namespace {

TrackedMemoryState& State() { return SystemState.TrackedMemory; }

TrackedBlockHeader* HeaderOf(void* block) {
  return reinterpret_cast<TrackedBlockHeader*>(static_cast<unsigned char*>(block) -
                                               TrackedHeaderBytes);
}

const unsigned char* DataOf(const TrackedBlockHeader* header) {
  return reinterpret_cast<const unsigned char*>(header) + TrackedHeaderBytes;
}

// The totals are signed 32-bit counters; they wrap rather than overflow.
int32_t AddWrapping(int32_t total, int64_t delta) {
  // A negative delta becomes its 32-bit complement, so adding it subtracts: 100 with -40 gives 60.
  return static_cast<int32_t>(static_cast<uint32_t>(total) + static_cast<uint32_t>(delta));
}

// A negative AllocTraceSize traces every block, any other value only blocks of exactly that size,
// unless AllocTraceAll is 1.
bool TraceWanted(int32_t size) {
  const TrackedMemoryState& s = State();
  return s.AllocTraceSize < 0 || size == s.AllocTraceSize || s.AllocTraceAll == 1;
}

void StoreSourceName(TrackedBlockFields& fields, const char* file) {
  // Gives the shortened name its terminator, and leaves an empty name when file is null.
  FillBytes(fields.SourceFileName, 0, sizeof fields.SourceFileName);
  if (file == nullptr) return;
  size_t length = 0;
  while (file[length] != '\0') ++length;
  const size_t keep = sizeof fields.SourceFileName - 1;
  // Keeps the tail, where the file name stands: "core/TrackedMemory.cpp" is stored as
  // "ackedMemory.cpp".
  const char* start = length >= keep ? file + (length - keep) : file;
  CopyBytes(fields.SourceFileName, start, length >= keep ? keep : length);
}

}  // namespace

void* AllocFromProcessHeap(size_t bytes) { return HeapAlloc(GetProcessHeap(), 0, bytes); }

int FreeToProcessHeap(void* block) { return HeapFree(GetProcessHeap(), 0, block); }

void RefreshTrackedBlockCopy(TrackedBlockHeader* header) {
  CopyBytes(header->CheckCopy, &header->Fields, TrackedCheckedBytes);
}

void* AllocTrackedMemory(int size, const char* file, int line) {
  // Sizes reach here from file and network data: refuse what cannot be a
  // block before any arithmetic on it.
  if (size < 0 || size > INT_MAX - static_cast<int>(TrackedHeaderBytes)) {
    WriteAppLogFormat("確保しようとしたメモリのサイズが不正です  size:%d  file:%s  line:%d", size,
                      file != nullptr ? file : "", line);
    return nullptr;
  }
  auto* header = static_cast<TrackedBlockHeader*>(
      AllocFromProcessHeap(static_cast<size_t>(size) + TrackedHeaderBytes));
  if (header == nullptr) {
    // Lists the live blocks, to show what is holding the memory.
    DumpTrackedMemory();
    return nullptr;
  }
  TrackedMemoryState& s = State();
  TrackedBlockFields& fields = header->Fields;
  fields.BlockSize = static_cast<uint32_t>(size);
  StoreSourceName(fields, file);
  fields.SourceLine = static_cast<uint16_t>(line);
  fields.BlockId = s.NextId;
  // Numbers wrap from 65535 to 0, so an ID can repeat in a long run.
  s.NextId = static_cast<uint16_t>(s.NextId + 1);

  // Before the first allocation the list has no end marker. Once it is in place, freeing the last
  // block brings Newest back to the sentinel, not to null.
  if (s.Newest == nullptr) s.Newest = &s.Sentinel;
  s.Newest->Fields.Newer = header;
  fields.Older = s.Newest;
  s.Newest = header;
  fields.Newer = nullptr;
  RefreshTrackedBlockCopy(header);
  // Linking also changed the older neighbour's Newer field, so its copy is refreshed too, before
  // the optional check below.
  RefreshTrackedBlockCopy(fields.Older);

  s.LiveBytes = AddWrapping(s.LiveBytes, size);
  s.LiveBlocks = AddWrapping(s.LiveBlocks, 1);

  if (TraceWanted(size)) {
    WriteAppLog("mem alloc  ");
    LogTrackedBlock(header);
  }
  if (s.AllocLogTotals == 1) LogTrackedMemoryTotals();
  if (s.AllocCheckHeaders == 1) CheckAllTrackedBlocks();
  // The caller's block starts right behind the header; HeaderOf steps back by the same distance.
  return header + 1;
}

void* AllocTrackedMemoryZeroed(int size, const char* file, int line) {
  void* block = AllocTrackedMemory(size, file, line);
  if (block != nullptr) FillBytes(block, 0, static_cast<size_t>(size));
  return block;
}

int FreeTrackedMemory(void* block) {
  if (block == nullptr) return 0;
  TrackedMemoryState& s = State();
  TrackedBlockHeader* header = HeaderOf(block);
  TrackedBlockFields& fields = header->Fields;
  s.LiveBytes = AddWrapping(s.LiveBytes, -static_cast<int64_t>(fields.BlockSize));
  s.LiveBlocks = AddWrapping(s.LiveBlocks, -1);

  // Runs while the block is still linked, so its own header takes part in the check before its
  // links are used.
  if (s.AllocCheckHeaders == 1) CheckAllTrackedBlocks();

  // Freeing B from A, B, C makes C the Newer of A and A the Older of C. Freeing the newest block
  // moves Newest to its Older instead. The neighbours' copies are refreshed only after their links
  // have changed.
  if (fields.Older != nullptr) fields.Older->Fields.Newer = fields.Newer;
  if (fields.Newer != nullptr) fields.Newer->Fields.Older = fields.Older;
  if (s.Newest == header) s.Newest = fields.Older;
  if (fields.Newer != nullptr) RefreshTrackedBlockCopy(fields.Newer);
  if (fields.Older != nullptr) RefreshTrackedBlockCopy(fields.Older);

  // Logging reads both the header and the data, so it must come before the memory goes back to the
  // heap.
  if (TraceWanted(static_cast<int32_t>(fields.BlockSize))) {
    WriteAppLog("mem free  ");
    LogTrackedBlock(header);
  }
  if (s.AllocLogTotals == 1) LogTrackedMemoryTotals();
  return FreeToProcessHeap(header);
}

int LogTrackedBlock(const TrackedBlockHeader* header) {
  static const char HexDigits[] = "0123456789abcdef";
  const TrackedBlockFields& fields = header->Fields;
  // Room for the longest line: the numbers, a 15-character name and 16 data
  // bytes twice stay far below this.
  char line[260];
  FormatString(line, sizeof line, "\tsize:%d(%.3fkb)  file:%s  line:%d  ID:%d  data:<",
               static_cast<int>(fields.BlockSize), fields.BlockSize / 1024.0,
               fields.SourceFileName, static_cast<int>(fields.SourceLine),
               static_cast<int>(fields.BlockId));
  // FormatString returns 0, not a length, so the end of the text is found by scanning.
  size_t at = 0;
  while (line[at] != '\0') ++at;
  const unsigned n = fields.BlockSize < 16 ? fields.BlockSize : 16;
  const unsigned char* data = DataOf(header);
  for (unsigned i = 0; i < n; ++i) {
    // Other bytes show as dots, which keeps control codes and parts of two-byte characters out of
    // the log line; the hex list after it shows their values.
    line[at++] = (data[i] >= 0x20 && data[i] <= 0x7F) ? static_cast<char>(data[i]) : '.';
  }
  line[at++] = '>';
  line[at++] = ' ';
  line[at++] = '[';
  for (unsigned i = 0; i < n; ++i) {
    line[at++] = HexDigits[data[i] >> 4];
    line[at++] = HexDigits[data[i] & 15];
    line[at++] = ' ';
  }
  // The last character written (the final blank, or "[" when there is no
  // data) becomes "]" and the line end.
  line[at - 1] = ']';
  line[at++] = '\n';
  line[at] = '\0';
  return WriteAppLog(line);
}

int LogTrackedMemoryTotals() {
  const TrackedMemoryState& s = State();
  return WriteAppLogFormat("\tTotal size:%d(%.3fkb)  Alloc num:%d", s.LiveBytes,
                           s.LiveBytes / 1024.0, s.LiveBlocks);
}

int DumpTrackedMemory() {
  TrackedMemoryState& s = State();
  WriteAppLog("\n");
  WriteAppLog("Alloc memory dump\n");
  // Newest is null before the first allocation, so both ends are tested.
  for (const TrackedBlockHeader* h = s.Newest; h != nullptr && h != &s.Sentinel;
       h = h->Fields.Older) {
    LogTrackedBlock(h);
  }
  LogTrackedMemoryTotals();
  return WriteAppLog("\n");
}

int CheckTrackedBlockHeader(const TrackedBlockHeader* header) {
  // The log line below prints the fields as they now stand, not the saved copy, so its values may
  // themselves be damaged.
  if (CompareBytes(&header->Fields, header->CheckCopy, TrackedCheckedBytes) == 0) return 0;
  WriteAppLog("以下のメモリ確保情報が破損しました");
  LogTrackedBlock(header);
  return -1;
}

int CheckAllTrackedBlocks() {
  TrackedMemoryState& s = State();
  for (const TrackedBlockHeader* h = s.Newest; h != nullptr && h != &s.Sentinel;
       h = h->Fields.Older) {
    // The walk stops here because the Older link of a damaged header may be wrong as well.
    if (CheckTrackedBlockHeader(h) != 0) return -1;
  }
  return 0;
}
