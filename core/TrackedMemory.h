// The library's only heap allocator: every block carries a checked header
// with its source file and line, and live blocks are listed at the end.
#pragma once

#include "core/TrackedMemoryState.h"

// Null for a negative size, a size the header cannot be added to, or when
// the heap has no room (the dump is then written to the log).
void* AllocTrackedMemory(int size, const char* file, int line);
void* AllocTrackedMemoryZeroed(int size, const char* file, int line);
int FreeTrackedMemory(void* block);  // 0 for null, else the heap's result
int DumpTrackedMemory();             // -1, the log writer's result
int CheckAllTrackedBlocks();         // -1 at the first damaged header, else 0
int LogTrackedMemoryTotals();
int LogTrackedBlock(const TrackedBlockHeader* header);
int CheckTrackedBlockHeader(const TrackedBlockHeader* header);
void RefreshTrackedBlockCopy(TrackedBlockHeader* header);
void* AllocFromProcessHeap(size_t bytes);
int FreeToProcessHeap(void* block);

#define ZK_ALLOC(size) AllocTrackedMemory((size), __FILE__, __LINE__)
#define ZK_ALLOC_ZEROED(size) AllocTrackedMemoryZeroed((size), __FILE__, __LINE__)
