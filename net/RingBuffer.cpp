/*
 * Keeps a queue of bytes in one tracked block, whose contents may run past the block's end and go
 * on at offset 0. The positions are equal both when the ring is empty and when it is full, so
 * Length alone tells the two apart. An append makes room first, then copies and advances; a read
 * checks Length, copies and advances unless it peeks. Code that fills the storage directly has to
 * grow the ring before and advance it after.
 */
#include "net/RingBuffer.h"

#include <cstring>

#include "core/TrackedMemory.h"
#include "net/NetWorkLog.h"

namespace {

// Also keeps the write position set by a growth below the new capacity.
constexpr int64_t GrowthSlack = 1000;

// Copies n bytes out of the storage from `at`, in two pieces around its end.
void CopyOut(const RingBuffer* ring, uint32_t at, char* out, uint32_t n) {
  const uint32_t first = n < ring->Capacity - at ? n : ring->Capacity - at;
  std::memcpy(out, ring->Data + at, first);
  std::memcpy(out + first, ring->Data, n - first);
}

}  // namespace

int InitRingBuffer(RingBuffer* ring) {
  *ring = RingBuffer{};
  return 0;
}

int FreeRingBuffer(RingBuffer* ring) {
  FreeTrackedMemory(ring->Data);
  *ring = RingBuffer{};
  return 0;
}

int WrapRingBufferPositions(RingBuffer* ring) {
  if (ring->ReadPosition >= ring->Capacity) ring->ReadPosition = 0;
  if (ring->WritePosition >= ring->Capacity) ring->WritePosition = 0;
  return 0;
}

int GrowRingBuffer(RingBuffer* ring, int64_t n) {
  WrapRingBufferPositions(ring);
  if (n < 0) return -1;
  const int64_t needed = static_cast<int64_t>(ring->Length) + n;
  // Zero bytes on an empty ring end here too, with Data still null.
  if (needed <= ring->Capacity) return 0;
  const int64_t capacity = needed + GrowthSlack;
  char* data = capacity <= RingBufferMaxCapacity
                   ? static_cast<char*>(ZK_ALLOC(static_cast<int>(capacity)))
                   : nullptr;
  if (data == nullptr) {
    WriteNetWorkLogFormat("リングバッファの再確保に失敗しました(確保しようとしたサイズ %lld byte)",
                          static_cast<long long>(capacity));
    return -1;
  }
  // Must run before Data and Capacity change: the copy finds the wrap point from the old ones.
  if (ring->Length > 0) CopyOut(ring, ring->ReadPosition, data, ring->Length);
  FreeTrackedMemory(ring->Data);
  ring->Data = data;
  ring->Capacity = static_cast<uint32_t>(capacity);
  ring->ReadPosition = 0;
  ring->WritePosition = ring->Length;
  return 0;
}

int AppendRingBuffer(RingBuffer* ring, const void* data, int64_t n) {
  WrapRingBufferPositions(ring);
  if (GrowRingBuffer(ring, n) != 0) {
    WriteNetWorkLogFormat("リングバッファへのデータの追加に失敗しました(追加する長さ %lld byte)",
                          static_cast<long long>(n));
    return -1;
  }
  if (n == 0) return 0;
  const uint32_t count = static_cast<uint32_t>(n);
  const uint32_t at = ring->WritePosition;
  // With capacity 1500, write position 1400 and 300 bytes, 100 go to the end and 200 to offset 0;
  // the position becomes 200.
  const uint32_t first = count < ring->Capacity - at ? count : ring->Capacity - at;
  std::memcpy(ring->Data + at, data, first);
  std::memcpy(ring->Data, static_cast<const char*>(data) + first, count - first);
  AdvanceRingBufferWrite(ring, count);
  return 0;
}

int ReadRingBuffer(RingBuffer* ring, void* buffer, int64_t n, int peek) {
  // All or nothing: a short ring gives no partial read. The check also makes the casts to 32 bits
  // below lossless.
  if (n < 0 || n > ring->Length) return -1;
  WrapRingBufferPositions(ring);
  if (n == 0) return 0;
  CopyOut(ring, ring->ReadPosition, static_cast<char*>(buffer), static_cast<uint32_t>(n));
  if (!peek) AdvanceRingBufferRead(ring, static_cast<uint32_t>(n));
  return 0;
}

int64_t GetRingBufferLength(const RingBuffer* ring) { return ring->Length; }

int64_t GetRingBufferFreeSpace(const RingBuffer* ring) {
  return static_cast<int64_t>(ring->Capacity) - ring->Length;
}

void AdvanceRingBufferWrite(RingBuffer* ring, uint32_t n) {
  // A ring without storage would divide by zero below.
  if (ring->Capacity == 0) return;
  ring->WritePosition =
      static_cast<uint32_t>((static_cast<uint64_t>(ring->WritePosition) + n) % ring->Capacity);
  ring->Length += n;
}

void AdvanceRingBufferRead(RingBuffer* ring, uint32_t n) {
  if (ring->Capacity == 0) return;
  ring->ReadPosition =
      static_cast<uint32_t>((static_cast<uint64_t>(ring->ReadPosition) + n) % ring->Capacity);
  // n must not exceed Length, or the unsigned count wraps around.
  ring->Length -= n;
}
