// Growable byte rings of the network's length-prefixed mode. A ring only
// grows: when a write would not fit, new storage of the needed size plus
// 1000 bytes takes the contents unwrapped to offset 0. Sizes are checked in
// 64 bits; storage never passes RingBufferMaxCapacity.
#pragma once

#include <cstdint>

struct RingBuffer {
  char* Data;              // tracked storage, or null
  uint32_t ReadPosition;   // 0..Capacity; Capacity means 0
  uint32_t WritePosition;  // 0..Capacity; Capacity means 0
  uint32_t Length;         // bytes held
  uint32_t Capacity;       // bytes of storage
};

constexpr int64_t RingBufferMaxCapacity = 0x7FFFFFFF;  // the allocator takes an int

int InitRingBuffer(RingBuffer* ring);
int FreeRingBuffer(RingBuffer* ring);
// Makes room for n more bytes. A failure logs its line and returns -1 with
// the old storage and contents kept.
int GrowRingBuffer(RingBuffer* ring, int64_t n);
int AppendRingBuffer(RingBuffer* ring, const void* data, int64_t n);
// -1 when n is more than the ring holds; with peek the bytes stay.
int ReadRingBuffer(RingBuffer* ring, void* buffer, int64_t n, int peek);
int64_t GetRingBufferLength(const RingBuffer* ring);
int64_t GetRingBufferFreeSpace(const RingBuffer* ring);
int WrapRingBufferPositions(RingBuffer* ring);
// Moves the positions on after n bytes went in or out through the storage
// directly (the socket's receive and send).
void AdvanceRingBufferWrite(RingBuffer* ring, uint32_t n);
void AdvanceRingBufferRead(RingBuffer* ring, uint32_t n);
