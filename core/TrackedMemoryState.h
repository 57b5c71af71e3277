// State of the tracked allocator and the header in front of every block.
#pragma once

#include <cstddef>
#include <cstdint>

struct TrackedBlockHeader;

// The part of a header that the check copy guards: everything before it.
struct TrackedBlockFields {
  char SourceFileName[16];  // last 15 characters at most, NUL-terminated
  uint16_t BlockId;
  uint16_t SourceLine;
  uint32_t BlockSize;
  TrackedBlockHeader* Older;  // the sentinel for the oldest block
  TrackedBlockHeader* Newer;  // null for the newest block
};

constexpr size_t TrackedCheckedBytes = sizeof(TrackedBlockFields);

struct TrackedBlockHeader {
  TrackedBlockFields Fields;
  unsigned char CheckCopy[TrackedCheckedBytes];
};

constexpr size_t TrackedHeaderBytes = sizeof(TrackedBlockHeader);

// 64 bytes with 32-bit pointers; with wider pointers the guarded half grows
// and the header stays a multiple of 16 so caller blocks keep the heap's
// 16-byte alignment.
static_assert(offsetof(TrackedBlockHeader, CheckCopy) == TrackedCheckedBytes,
              "the check copy must cover every field before it");
static_assert(sizeof(void*) != 4 || TrackedHeaderBytes == 64, "64-byte header on 32-bit targets");
static_assert(sizeof(void*) != 8 || TrackedHeaderBytes == 80, "80-byte header on 64-bit targets");
static_assert(sizeof(void*) == 4 || TrackedHeaderBytes % 16 == 0, "header keeps 16-byte alignment");

struct TrackedMemoryState {
  TrackedBlockHeader Sentinel;  // the old end of the list, never reported
  TrackedBlockHeader* Newest;   // null until the first allocation
  uint16_t NextId;
  int32_t LiveBytes;
  int32_t LiveBlocks;
  int32_t AllocTraceAll;
  int32_t AllocTraceSize;
  int32_t AllocLogTotals;
  int32_t AllocCheckHeaders;
};
