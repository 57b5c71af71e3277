// The network's byte rings: wrapping, growth that unwraps, reads and peeks,
// and a growth that cannot be made keeping what was held.
#include <gtest/gtest.h>

#include <string>

#include "host/HostKernel.h"
#include "net/RingBuffer.h"
#include "support/LogFolder.h"

namespace {

std::string Pattern(int n, int seed) {
  std::string bytes;
  for (int i = 0; i < n; i++) bytes.push_back(static_cast<char>((i * 7 + seed) & 0xFF));
  return bytes;
}

std::string Take(RingBuffer& ring, int n, int peek = 0) {
  std::string out(static_cast<size_t>(n), '\0');
  EXPECT_EQ(ReadRingBuffer(&ring, out.data(), n, peek), 0);
  return out;
}

class RingBufferTest : public ::testing::Test {
 protected:
  void SetUp() override { InitRingBuffer(&ring); }
  void TearDown() override { FreeRingBuffer(&ring); }
  RingBuffer ring;
  LogFolder log;
};

TEST_F(RingBufferTest, WritesWrapAroundTheEndAndGrowthUnwrapsThem) {
  const std::string a = Pattern(1500, 1), b = Pattern(600, 2), c = Pattern(1500, 3);
  ASSERT_EQ(AppendRingBuffer(&ring, a.data(), 1000), 0);
  EXPECT_EQ(ring.Capacity, 2000u);  // what was needed and 1000 more
  ASSERT_EQ(AppendRingBuffer(&ring, a.data() + 1000, 500), 0);
  EXPECT_EQ(ring.WritePosition, 1500u);
  EXPECT_EQ(Take(ring, 1200), a.substr(0, 1200));
  EXPECT_EQ(ring.ReadPosition, 1200u);

  // 600 more fit without growing: 500 at the end, 100 from the start.
  ASSERT_EQ(AppendRingBuffer(&ring, b.data(), 600), 0);
  EXPECT_EQ(ring.Capacity, 2000u);
  EXPECT_EQ(ring.WritePosition, 100u);
  EXPECT_EQ(GetRingBufferLength(&ring), 900);
  EXPECT_EQ(GetRingBufferFreeSpace(&ring), 1100);
  EXPECT_EQ(Take(ring, 900, 1), a.substr(1200) + b);  // a peek across the end

  // Growing takes the wrapped bytes to the start of the new storage.
  ASSERT_EQ(AppendRingBuffer(&ring, c.data(), 1500), 0);
  EXPECT_EQ(ring.Capacity, 3400u);
  EXPECT_EQ(ring.ReadPosition, 0u);
  EXPECT_EQ(ring.WritePosition, 2400u);
  EXPECT_EQ(Take(ring, 2400), a.substr(1200) + b + c);
  EXPECT_EQ(GetRingBufferLength(&ring), 0);
}

TEST_F(RingBufferTest, AReadForMoreThanIsHeldTakesNothing) {
  ASSERT_EQ(AppendRingBuffer(&ring, "abcde", 5), 0);
  char out[8];
  EXPECT_EQ(ReadRingBuffer(&ring, out, 6, 0), -1);
  EXPECT_EQ(ReadRingBuffer(&ring, out, -1, 0), -1);
  EXPECT_EQ(GetRingBufferLength(&ring), 5);
  EXPECT_EQ(Take(ring, 5, 1), "abcde");
  EXPECT_EQ(Take(ring, 5), "abcde");
  EXPECT_EQ(ReadRingBuffer(&ring, out, 0, 0), 0);
}

TEST_F(RingBufferTest, AGrowthThatCannotBeMadeKeepsTheStorageAndItsBytes) {
  ASSERT_EQ(AppendRingBuffer(&ring, "abc", 3), 0);
  char* storage = ring.Data;
  // Past what the allocator can give: refused before anything is copied.
  EXPECT_EQ(AppendRingBuffer(&ring, "x", int64_t{1} << 31), -1);
  EXPECT_EQ(GrowRingBuffer(&ring, RingBufferMaxCapacity), -1);
  EXPECT_EQ(ring.Data, storage);
  EXPECT_EQ(Take(ring, 3), "abc");
  const std::string log = HostDebugOutput();
  EXPECT_NE(
      log.find("ネットワークログ。リングバッファの再確保に失敗しました(確保しようとしたサイズ "
               "2147484651 byte)["),
      std::string::npos);
  EXPECT_NE(log.find("ネットワークログ。リングバッファへのデータの追加に失敗しました(追加する長さ "
                     "2147483648 byte)["),
            std::string::npos);
}

}  // namespace
