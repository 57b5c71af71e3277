// Handle lists and the shared handle-table shape.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ZkHandle.h"
#include "core/HandleList.h"

namespace {

// Starts past the head sentinel and stops at the node whose NextNode is null, which is the tail
// sentinel, so neither end's -1 is collected. The list must have been through InitHandleList
// first, since the loop reads through first.NextNode at once.
std::vector<int> Walk(const HandleListNode& first) {
  std::vector<int> values;
  for (HandleListNode* node = first.NextNode; node->NextNode != nullptr; node = node->NextNode)
    values.push_back(node->HandleValue);
  return values;
}

TEST(HandleList, AddWalkRemove) {
  // The caller owns the nodes and the list only links them, so each must outlive its time in the
  // list.
  HandleListNode first, last, a, b, c;
  EXPECT_EQ(InitHandleList(&first, &last), 0);
  EXPECT_TRUE(Walk(first).empty());
  EXPECT_EQ(first.HandleValue, -1);
  EXPECT_EQ(last.HandleValue, -1);
  EXPECT_EQ(first.PreviousNode, nullptr);
  EXPECT_EQ(last.NextNode, nullptr);

  int ownerA = 0;
  AddHandleListNode(&first, &a, 10, &ownerA);
  AddHandleListNode(&first, &b, 20, nullptr);
  AddHandleListNode(&first, &c, 30, nullptr);
  EXPECT_EQ(Walk(first), (std::vector<int>{30, 20, 10}));  // newest first
  EXPECT_EQ(a.OwnerRecord, &ownerA);
  // Adding goes in right behind the head, so the oldest node stays next to the tail.
  EXPECT_EQ(last.PreviousNode, &a);

  // A walk may go on from a node removed during the walk.
  RemoveHandleListNode(&b);
  EXPECT_EQ(b.NextNode, &a);
  EXPECT_EQ(Walk(first), (std::vector<int>{30, 10}));
  RemoveHandleListNode(&c);
  RemoveHandleListNode(&a);
  EXPECT_TRUE(Walk(first).empty());
  EXPECT_EQ(first.NextNode, &last);
  EXPECT_EQ(last.PreviousNode, &first);

  AddHandleListNode(&first, &a, 11, nullptr);  // a removed node can be added again
  EXPECT_EQ(Walk(first), (std::vector<int>{11}));
}

TEST(LibraryHandle, BitLayout) {
  const LibraryHandle h = MakeLibraryHandle(HandleKindMusic, 0x1234, 2047);
  // The slot fills the low 16 bits, the check id bits 16 to 26 and the kind the bits from 27 up.
  // 2047 sets all 11 check id bits, so a spill into the kind would show here.
  EXPECT_EQ(h, 0x1234 | (2047 << 16) | (11 << 27));
  EXPECT_EQ(LibraryHandleSlot(h), 0x1234);
  EXPECT_EQ(LibraryHandleCheckId(h), 2047);
  EXPECT_EQ(LibraryHandleKind(h), HandleKindMusic);
  EXPECT_GE(h, 0);  // bit 31 clear for every kind
  EXPECT_EQ(MakeLibraryHandle(HandleKindMask, 0, 0), 0x40000000);
  EXPECT_EQ(MakeLibraryHandle(HandleKindTexturePiece, 0, 0), 0x30000000);
  EXPECT_EQ(HandleSlotCount(HandleKindGraph), 32768);
  EXPECT_EQ(HandleSlotCount(HandleKindFont), 40);
  EXPECT_EQ(HandleSlotCount(HandleKindKeyInput), 20);
}

struct TestRecord {
  int CheckID;
};
using SmallTable = HandleTable<TestRecord, 4>;

// Gives -1 for a full table without storing anything. Handles are made as HandleKindFont, so
// lookups must ask for that kind.
LibraryHandle Add(SmallTable& table, TestRecord* record) {
  const int slot = FindNewHandleSlot(table);
  return slot < 0 ? -1 : StoreHandleRecord(table, slot, record, HandleKindFont);
}

TEST(HandleTable, SlotsCheckIdsAndLookup) {
  auto table = std::make_unique<SmallTable>();
  *table = SmallTable{};
  TestRecord records[5];
  LibraryHandle handles[4];
  for (int i = 0; i < 4; ++i) {
    handles[i] = Add(*table, &records[i]);
    EXPECT_EQ(LibraryHandleSlot(handles[i]), i);
    EXPECT_EQ(LibraryHandleCheckId(handles[i]), i);
  }
  EXPECT_EQ(Add(*table, &records[4]), -1);  // full
  EXPECT_EQ(table->HighWater, 4);

  // Freeing a middle slot: the next record goes past the highest used one
  // until that reaches the end, then takes the first free slot.
  ReleaseHandleSlot(*table, 1);
  EXPECT_EQ(table->HighWater, 4);
  // Slot 1 now holds another record under a new check id, which is what makes the old handles[1]
  // stale below.
  const LibraryHandle reused = Add(*table, &records[4]);
  EXPECT_EQ(LibraryHandleSlot(reused), 1);
  EXPECT_EQ(LookupHandleRecord(*table, reused, HandleKindFont), &records[4]);

  // Each of the first four is wrong in one respect only: the Graph handle, for instance, names
  // slot 0 with its live check id 0, so the kind alone must refuse it.
  struct Refused {
    LibraryHandle handle;
    const char* why;
  } refused[] = {
      {handles[1], "stale check id"},
      {MakeLibraryHandle(HandleKindGraph, 0, 0), "other kind"},
      {MakeLibraryHandle(HandleKindFont, 4, 0), "slot beyond the table"},
      {handles[0] | static_cast<int32_t>(0x80000000u), "bit 31 set"},
      {-1, "failure value"},
  };
  for (const Refused& r : refused)
    EXPECT_EQ(LookupHandleRecord(*table, r.handle, HandleKindFont), nullptr) << r.why;

  // Releasing the highest drops the mark to one past the nearest used slot.
  ReleaseHandleSlot(*table, 3);
  ReleaseHandleSlot(*table, 2);
  // Slots 0 and 1 are still used, so the mark stops at 1 + 1.
  EXPECT_EQ(table->HighWater, 2);
  ReleaseHandleSlot(*table, 0);
  // Slot 0 is already free, so the mark must pass over it and fall from 2 to 0.
  ReleaseHandleSlot(*table, 1);
  EXPECT_EQ(table->HighWater, 0);
  EXPECT_EQ(table->UsedCount, 0);
}

TEST(HandleTable, CheckIdWrapsAfter2047) {
  // The call returns the current value and then advances it, wrapping to fit the 11-bit field.
  int next = 2046;
  EXPECT_EQ(TakeNextCheckId(next), 2046);
  EXPECT_EQ(TakeNextCheckId(next), 2047);
  EXPECT_EQ(TakeNextCheckId(next), 0);
  EXPECT_EQ(next, 1);
}

}  // namespace
