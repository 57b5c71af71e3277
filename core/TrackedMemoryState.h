// State of the tracked allocator.
#pragma once

#include <cstdint>

struct TrackedBlockHeader;

struct TrackedMemoryState {
  TrackedBlockHeader* Newest;
  uint16_t NextId;
  int32_t LiveBytes;
  int32_t LiveBlocks;
  int32_t AllocTraceAll;
  int32_t AllocTraceSize;
  int32_t AllocLogTotals;
  int32_t AllocCheckHeaders;
};
