#include "core/TrackedMemory.h"

#include <cstdlib>
#include <cstring>

// Placeholder allocator until the tracked one is built.
void* AllocTrackedMemory(int size, const char*, int) {
  return size < 0 ? nullptr : std::malloc(static_cast<size_t>(size) + 1);
}
void* AllocTrackedMemoryZeroed(int size, const char*, int) {
  return size < 0 ? nullptr : std::calloc(static_cast<size_t>(size) + 1, 1);
}
int FreeTrackedMemory(void* block) {
  std::free(block);
  return block ? 1 : 0;
}
int DumpTrackedMemory() { return -1; }
int CheckAllTrackedBlocks() { return 0; }
