// LibraryHandle and the handle-table shape every subsystem shares (C++).
// A handle is one 32-bit int: slot in bits 0-15, an 11-bit check id in bits
// 16-26, the HandleKind in bits 27-30, bit 31 clear; -1 means failure. The
// check id keeps an old handle invalid after its slot is reused.
#pragma once

#include <cstdint>

using LibraryHandle = int32_t;

enum HandleKind : int32_t {
  HandleKindGraph = 1,
  HandleKindSound = 2,
  HandleKindMovie = 3,
  HandleKindFont = 4,
  HandleKindSurface2D = 5,
  HandleKindTexturePiece = 6,
  HandleKindSurfaceData = 7,
  HandleKindMask = 8,
  HandleKindNetwork = 9,
  HandleKindKeyInput = 10,
  HandleKindMusic = 11,
};

constexpr int32_t GraphSlotCount = 32768;
constexpr int32_t SoundSlotCount = 4096;
constexpr int32_t MovieSlotCount = 100;
constexpr int32_t FontSlotCount = 40;
constexpr int32_t Surface2DSlotCount = 32768;
constexpr int32_t TexturePieceSlotCount = 65536;
constexpr int32_t SurfaceDataSlotCount = 65536;
constexpr int32_t MaskSlotCount = 512;
constexpr int32_t NetworkSlotCount = 256;
constexpr int32_t KeyInputSlotCount = 20;
constexpr int32_t MusicSlotCount = 256;

constexpr int32_t HandleSlotCount(HandleKind kind) {
  switch (kind) {
    case HandleKindGraph: return GraphSlotCount;
    case HandleKindSound: return SoundSlotCount;
    case HandleKindMovie: return MovieSlotCount;
    case HandleKindFont: return FontSlotCount;
    case HandleKindSurface2D: return Surface2DSlotCount;
    case HandleKindTexturePiece: return TexturePieceSlotCount;
    case HandleKindSurfaceData: return SurfaceDataSlotCount;
    case HandleKindMask: return MaskSlotCount;
    case HandleKindNetwork: return NetworkSlotCount;
    case HandleKindKeyInput: return KeyInputSlotCount;
    case HandleKindMusic: return MusicSlotCount;
  }
  return 0;
}

constexpr int32_t HandleCheckIdMax = 2047;  // the counter wraps to 0 after this
constexpr int32_t HandleKindShift = 27;
constexpr int32_t HandleCheckIdShift = 16;

constexpr LibraryHandle MakeLibraryHandle(HandleKind kind, int32_t slot, int32_t checkId) {
  return static_cast<LibraryHandle>((static_cast<uint32_t>(slot) & 0xFFFFu) |
                                    ((static_cast<uint32_t>(checkId) & 0x7FFu) << HandleCheckIdShift) |
                                    (static_cast<uint32_t>(kind) << HandleKindShift));
}
constexpr int32_t LibraryHandleSlot(LibraryHandle handle) { return handle & 0xFFFF; }
constexpr int32_t LibraryHandleCheckId(LibraryHandle handle) {
  return (handle >> HandleCheckIdShift) & 0x7FF;
}
constexpr int32_t LibraryHandleKind(LibraryHandle handle) {
  return (handle >> HandleKindShift) & 0xF;
}
// Bit 31 clear and the kind bits equal: the first two steps of every lookup.
constexpr bool LibraryHandleIsKind(LibraryHandle handle, HandleKind kind) {
  return handle >= 0 && LibraryHandleKind(handle) == kind;
}

// Returns the current check id and advances the counter, wrapping after 2047.
inline int32_t TakeNextCheckId(int32_t& nextCheckId) {
  const int32_t id = nextCheckId;
  nextCheckId = id + 1 > HandleCheckIdMax ? 0 : id + 1;
  return id;
}

// Record pointers by slot (null = free), used count, one past the highest
// used slot, next check id. Record needs an int `CheckID` field.
template <typename Record, int32_t SlotCount>
struct HandleTable {
  Record* Records[SlotCount];
  int32_t UsedCount;
  int32_t HighWater;
  int32_t NextCheckId;
};

// The lookup check: bit 31 clear, kind, slot range, slot in use, check id.
template <typename Record, int32_t SlotCount>
Record* LookupHandleRecord(Record* const (&records)[SlotCount], LibraryHandle handle,
                           HandleKind kind) {
  if (!LibraryHandleIsKind(handle, kind)) return nullptr;
  const int32_t slot = LibraryHandleSlot(handle);
  if (slot >= SlotCount) return nullptr;
  Record* record = records[slot];
  if (record == nullptr || record->CheckID != LibraryHandleCheckId(handle)) return nullptr;
  return record;
}
template <typename Record, int32_t SlotCount>
Record* LookupHandleRecord(const HandleTable<Record, SlotCount>& table, LibraryHandle handle,
                           HandleKind kind) {
  return LookupHandleRecord<Record, SlotCount>(table.Records, handle, kind);
}

// Slot for a new record: the one past the highest used unless that is the
// end of the table, then the first free slot; -1 when the table is full.
template <typename Record, int32_t SlotCount>
int32_t FindNewHandleSlot(const HandleTable<Record, SlotCount>& table) {
  if (table.UsedCount >= SlotCount) return -1;
  if (table.HighWater < SlotCount) return table.HighWater;
  for (int32_t slot = 0; slot < SlotCount; ++slot) {
    if (table.Records[slot] == nullptr) return slot;
  }
  return -1;
}

// Stores a record in a free slot and returns its handle. The record gets the
// given check id, or the table's next one when checkId is -1.
template <typename Record, int32_t SlotCount>
LibraryHandle StoreHandleRecord(HandleTable<Record, SlotCount>& table, int32_t slot,
                                Record* record, HandleKind kind, int32_t checkId = -1) {
  record->CheckID = checkId == -1 ? TakeNextCheckId(table.NextCheckId) : (checkId & 0x7FF);
  table.Records[slot] = record;
  ++table.UsedCount;
  if (slot >= table.HighWater) table.HighWater = slot + 1;
  return MakeLibraryHandle(kind, slot, record->CheckID);
}

// Empties a slot; when it was the highest used one the high-water index
// drops to one past the nearest used slot below (0 for an empty table).
template <typename Record, int32_t SlotCount>
void ReleaseHandleSlot(HandleTable<Record, SlotCount>& table, int32_t slot) {
  if (slot < 0 || slot >= SlotCount || table.Records[slot] == nullptr) return;
  table.Records[slot] = nullptr;
  --table.UsedCount;
  if (slot == table.HighWater - 1) {
    int32_t high = slot;
    while (high > 0 && table.Records[high - 1] == nullptr) --high;
    table.HighWater = table.UsedCount == 0 ? 0 : high;
  }
}
