// The library's only heap allocator: every block carries a checked header
// with its source file and line, and live blocks are listed at the end.
#pragma once

void* AllocTrackedMemory(int size, const char* file, int line);
void* AllocTrackedMemoryZeroed(int size, const char* file, int line);
int FreeTrackedMemory(void* block);
int DumpTrackedMemory();
int CheckAllTrackedBlocks();

#define ZK_ALLOC(size) AllocTrackedMemory((size), __FILE__, __LINE__)
#define ZK_ALLOC_ZEROED(size) AllocTrackedMemoryZeroed((size), __FILE__, __LINE__)
