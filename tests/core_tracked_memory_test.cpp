// The tracked allocator: the checked header, the list, the trace and dump
// lines, damage detection and refused sizes.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/AppLog.h"
#include "core/SystemState.h"
#include "core/TrackedMemory.h"
#include "support/LogFolder.h"

namespace {

// Allocates through the tracked allocator and then reads the hidden headers, the list and the log
// to see that they agree. Each block has a header directly before it, linked to its older and
// newer neighbours in a list that begins at a sentinel in SystemState.TrackedMemory, where the
// totals and the next ID are also kept. A header holds a second copy of its checked fields, and a
// mismatch between the two is how damage is found. The fixture resets that state first, so IDs and
// totals start from zero.
class TrackedMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SystemState.TrackedMemory = TrackedMemoryState{};
    SystemState.AppLog.NoTimeStamp = 1;
  }
  // Valid only for a pointer that the allocator returned, since it just steps back over the
  // header.
  static TrackedBlockHeader* HeaderOf(void* block) {
    return reinterpret_cast<TrackedBlockHeader*>(static_cast<unsigned char*>(block) -
                                                 TrackedHeaderBytes);
  }
  // The links are among the checked fields, so the copy must be renewed each time a neighbour is
  // added or removed.
  static bool CopyMatches(const TrackedBlockHeader* h) {
    return std::memcmp(&h->Fields, h->CheckCopy, TrackedCheckedBytes) == 0;
  }
  LogFolder folder;
};

TEST_F(TrackedMemoryTest, HeaderPrecedesTheBlockAndRecordsWhereItWasMade) {
  if (sizeof(void*) == 8) {
    // 80 is a multiple of 16, so a header of this size keeps the block behind it on a 16-byte
    // boundary.
    EXPECT_EQ(80u, sizeof(TrackedBlockHeader));
    EXPECT_EQ(40u, offsetof(TrackedBlockHeader, CheckCopy));
  }
  TrackedMemoryState& s = SystemState.TrackedMemory;
  // Starting at the largest 16-bit value makes the second allocation wrap: the three blocks get
  // the IDs 65535, 0 and 1.
  s.NextId = 65535;
  void* a = AllocTrackedMemory(24, "src/long/path/DisplayGraphs.cpp", 70000);
  void* b = AllocTrackedMemoryZeroed(32, "Exactly15chars.", -1);
  void* c = AllocTrackedMemory(1, nullptr, 3);
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  ASSERT_NE(nullptr, c);
  TrackedBlockHeader* ha = HeaderOf(a);
  TrackedBlockHeader* hb = HeaderOf(b);
  TrackedBlockHeader* hc = HeaderOf(c);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(a) % 16);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(b) % 16);

  // Only the last 15 characters of the path are kept, so "DisplayGraphs.cpp", with its 17, loses
  // the first two.
  EXPECT_STREQ("splayGraphs.cpp", ha->Fields.SourceFileName);
  // The line number is kept in 16 bits: 70000 - 65536 = 4464, and for the next block -1 becomes
  // 65535.
  EXPECT_EQ(70000 % 65536, ha->Fields.SourceLine);
  EXPECT_EQ(65535, ha->Fields.BlockId);
  EXPECT_EQ(24u, ha->Fields.BlockSize);
  EXPECT_STREQ("Exactly15chars.", hb->Fields.SourceFileName);
  EXPECT_EQ(65535, hb->Fields.SourceLine);
  EXPECT_EQ(0, hb->Fields.BlockId);  // the counter wrapped
  EXPECT_STREQ("", hc->Fields.SourceFileName);
  EXPECT_EQ(std::string(32, '\0'), std::string(static_cast<char*>(b), 32));

  EXPECT_EQ(&s.Sentinel, ha->Fields.Older);
  EXPECT_EQ(hb, ha->Fields.Newer);
  EXPECT_EQ(hc, s.Newest);
  EXPECT_EQ(3, s.LiveBlocks);
  // 24 + 32 + 1 = 57, so the headers are not counted.
  EXPECT_EQ(57, s.LiveBytes);
  // Linking a new block changes its older neighbour too, so the sentinel and the earlier blocks
  // must have had their copies renewed.
  for (const TrackedBlockHeader* h : {&s.Sentinel, ha, hb, hc}) EXPECT_TRUE(CopyMatches(h));

  EXPECT_EQ(0, FreeTrackedMemory(nullptr));
  EXPECT_NE(0, FreeTrackedMemory(b));  // from the middle: both neighbours relinked
  EXPECT_EQ(hc, ha->Fields.Newer);
  EXPECT_EQ(ha, hc->Fields.Older);
  EXPECT_TRUE(CopyMatches(ha));
  EXPECT_TRUE(CopyMatches(hc));
  FreeTrackedMemory(c);
  EXPECT_EQ(ha, s.Newest);  // the older neighbour became the newest
  FreeTrackedMemory(a);
  EXPECT_EQ(&s.Sentinel, s.Newest);
  EXPECT_EQ(0, s.LiveBlocks);
  EXPECT_EQ(0, s.LiveBytes);
}

TEST_F(TrackedMemoryTest, TraceAndDumpLinesShowSizeFileLineIdAndData) {
  const unsigned char bytes[20] = {'H', 'i', '\t', ' ', '~', 0x7F, 0x80, 0xFF, 0x1F, 'A',
                                   'B', 'C', 'D',  'E', 'F', 'G',  'X',  'Y',  'Z',  '!'};
  void* data = AllocTrackedMemory(20, "Loader.cpp", 120);  // not traced: only size 0 is
  std::memcpy(data, bytes, sizeof bytes);
  void* zero = AllocTrackedMemory(0, "Zero.cpp", 7);
  ASSERT_NE(nullptr, zero);
  EXPECT_NE(data, zero);
  // The dump returns -1 although both blocks are sound, so this value does not mean damage.
  EXPECT_EQ(-1, DumpTrackedMemory());
  FreeTrackedMemory(zero);
  FreeTrackedMemory(data);
  DumpTrackedMemory();

  const std::string zeroLine = "\tsize:0(0.000kb)  file:Zero.cpp  line:7  ID:1  data:<> ]\r\n";
  // The dump runs from newest to oldest, so the empty block comes first. Of the 20 data bytes only
  // the first 16 are shown, ending at 'G'. Tab, 0x80, 0xFF and 0x1F appear as dots in the text
  // part, while 0x7F is written as it is. The empty block still counts in "Alloc num:2", and
  // freeing the 20-byte block adds no line.
  const std::string expected =
      "mem alloc  " + zeroLine +
      "\r\n"
      "Alloc memory dump\r\n" +
      zeroLine +
      "\tsize:20(0.020kb)  file:Loader.cpp  line:120  ID:0  data:<Hi. ~\x7f...ABCDEFG> "
      "[48 69 09 20 7e 7f 80 ff 1f 41 42 43 44 45 46 47]\r\n"
      "\tTotal size:20(0.020kb)  Alloc num:2\r\n"
      "\r\n"
      "mem free  " +
      zeroLine +
      "\r\n"
      "Alloc memory dump\r\n"
      "\tTotal size:0(0.000kb)  Alloc num:0\r\n"
      "\r\n";
  EXPECT_EQ(expected, folder.Read());
}

TEST_F(TrackedMemoryTest, DamagedHeaderIsReportedNewestFirst) {
  void* oldest = AllocTrackedMemory(4, "Old.cpp", 1);
  void* middle = AllocTrackedMemory(4, "Mid.cpp", 2);
  void* newest = AllocTrackedMemory(4, "New.cpp", 3);
  // Writing to the block's own bytes must not count as damage; it also gives the later report
  // known data, 'm' being 6d.
  std::memset(middle, 'm', 4);
  EXPECT_EQ(0, CheckAllTrackedBlocks());
  EXPECT_EQ("", folder.Read());

  HeaderOf(oldest)->Fields.SourceLine = 99;
  // Two headers are now damaged, but the log names only the middle one: the walk starts at the
  // newest block and stops at the first mismatch. The line is built from the damaged fields
  // themselves, hence "Xid.cpp".
  HeaderOf(middle)->Fields.SourceFileName[0] = 'X';
  EXPECT_EQ(-1, CheckAllTrackedBlocks());
  EXPECT_EQ(
      "以下のメモリ確保情報が破損しました\tsize:4(0.004kb)  file:Xid.cpp  line:2  ID:1  "
      "data:<mmmm> [6d 6d 6d 6d]\r\n",
      folder.Read());

  // With the old values back, the fields match their copies again, so the check passes before the
  // blocks are freed.
  HeaderOf(oldest)->Fields.SourceLine = 1;
  HeaderOf(middle)->Fields.SourceFileName[0] = 'M';
  EXPECT_EQ(0, CheckAllTrackedBlocks());
  FreeTrackedMemory(newest);
  FreeTrackedMemory(middle);
  FreeTrackedMemory(oldest);
}

TEST_F(TrackedMemoryTest, NegativeAndOverflowingSizesAreRefusedAndLogged) {
  // The last size is the smallest one that is too large: with the header added it comes to INT_MAX
  // + 1.
  for (int size : {-1, INT_MIN, INT_MAX, INT_MAX - static_cast<int>(TrackedHeaderBytes) + 1}) {
    // The comparison below expects a single line, so each size needs a fresh log.
    StartAppLog();
    EXPECT_EQ(nullptr, AllocTrackedMemory(size, "Net.cpp", 5)) << size;
    EXPECT_EQ("確保しようとしたメモリのサイズが不正です  size:" + std::to_string(size) +
                  "  file:Net.cpp  line:5\r\n",
              folder.Read());
  }
  EXPECT_EQ(nullptr, AllocTrackedMemoryZeroed(-5, "Net.cpp", 6));
  // A refusal comes before any bookkeeping: no ID is used up, and Newest is still null, not even
  // pointing at the sentinel as it does once blocks have been made and freed.
  EXPECT_EQ(nullptr, SystemState.TrackedMemory.Newest);
  EXPECT_EQ(0, SystemState.TrackedMemory.LiveBlocks);
  EXPECT_EQ(0, SystemState.TrackedMemory.NextId);
}

}  // namespace
