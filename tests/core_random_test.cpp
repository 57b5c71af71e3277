// Random numbers: the stated sequences, both block steps against a slow
// word-at-a-time reference, and the range mapping.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "core/RandomNumbers.h"

namespace {

// The generator written the long way: one word renewed per output, the
// seeding of the 1998 reference (69069, two steps per word).
class ReferenceTwister {
 public:
  // Each word joins the upper halves of two successive seed values, the first in its high 16 bits.
  // Seed 4357 has an upper half of 0 and steps to 300933634 (0x11EFE202), so state_[0] becomes
  // 0x000011EF.
  explicit ReferenceTwister(uint32_t seed) {
    for (int i = 0; i < 624; ++i) {
      state_[i] = seed & 0xFFFF0000u;
      seed = 69069u * seed + 1u;
      state_[i] |= (seed & 0xFFFF0000u) >> 16;
      seed = 69069u * seed + 1u;
    }
  }
  uint32_t Next() {
    if (index_ == 624) {
      // Renewed in place, so ascending order matters: from k = 227 on, (k + 397) % 624 reads words
      // already renewed in this pass, and k = 623 pairs with the new state_[0].
      for (int k = 0; k < 624; ++k) {
        const uint32_t y = (state_[k] & 0x80000000u) | (state_[(k + 1) % 624] & 0x7FFFFFFFu);
        state_[k] = state_[(k + 397) % 624] ^ (y >> 1) ^ ((y & 1u) ? 0x9908B0DFu : 0u);
      }
      index_ = 0;
    }
    uint32_t y = state_[index_++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
  }

 private:
  uint32_t state_[624];
  // Starts past the end, so the first Next() renews the seeded words before giving any output.
  int index_ = 624;
};

class RandomTest : public ::testing::Test {
 protected:
  void SetUp() override { RandomState = RandomStateRecord{}; }  // as at load
};

std::vector<int> FiveValues(int maximum) {
  std::vector<int> values;
  for (int i = 0; i < 5; ++i) values.push_back(GetRandomValueUnlocked(maximum));
  return values;
}

TEST_F(RandomTest, SeededWith4357) {
  SeedRandom(4357);
  EXPECT_EQ(FiveValues(99), (std::vector<int>{66, 36, 72, 68, 57}));
}

TEST_F(RandomTest, UnseededStartsWithSecondBlock) {
  EXPECT_EQ(FiveValues(99), (std::vector<int>{24, 45, 39, 28, 42}));
  EXPECT_EQ(RandomState.Seeded, 1);
}

TEST_F(RandomTest, BothBlockStepsMatchReference) {
  for (int useMmx : {0, 1}) {
    SeedRandom(0x12345678u);
    RandomState.UseMmx = useMmx;  // the block just made came from the detected step
    ReferenceTwister reference(0x12345678u);
    // The first 624 outputs come from the block made while seeding; the chosen step makes the next
    // three blocks, the last read for 5 outputs only.
    for (int i = 0; i < 624 * 3 + 5; ++i) {
      ASSERT_EQ(NextRandom(), reference.Next()) << "path " << useMmx << " output " << i;
    }
  }
}

TEST_F(RandomTest, NewBlockAfter624Outputs) {
  SeedRandom(4357);
  ReferenceTwister reference(4357);
  for (int i = 0; i < 624; ++i) ASSERT_EQ(NextRandom(), reference.Next());
  // A used-up block is not renewed until the next output is asked for, which then leaves the index
  // at 1.
  EXPECT_EQ(RandomState.NextIndex, 624);
  EXPECT_EQ(NextRandom(), reference.Next());
  EXPECT_EQ(RandomState.NextIndex, 1);
}

TEST_F(RandomTest, RangeUsesUpperHalfOf64BitProduct) {
  SeedRandom(99);
  ReferenceTwister reference(99);
  for (int maximum : {0, 1, 2, 99, 1000, INT_MAX}) {
    for (int i = 0; i < 200; ++i) {
      // One reference output per call, even for maximum 0, or the two sequences would drift apart.
      const uint64_t r = reference.Next();
      // Widened before adding 1, as INT_MAX + 1 overflows an int. With maximum 99, r = 0x80000000
      // gives 50.
      const int expected = static_cast<int>((r * (static_cast<uint64_t>(maximum) + 1)) >> 32);
      const int value = GetRandomValueUnlocked(maximum);
      ASSERT_EQ(value, expected) << "max " << maximum;
      ASSERT_GE(value, 0);
      ASSERT_LE(value, maximum);
    }
  }
  bool seen[2] = {false, false};
  for (int i = 0; i < 100; ++i) seen[GetRandomValueUnlocked(1)] = true;
  EXPECT_TRUE(seen[0] && seen[1]);
  EXPECT_EQ(GetRandomValueUnlocked(-1), 0);
  EXPECT_EQ(GetRandomValueUnlocked(-7), 0);
}

#if defined(__x86_64__) || defined(__i386__)
TEST_F(RandomTest, MmxDetectedOnThisProcessor) {
  EXPECT_EQ(DetectMmxSupport(), 1);
  SeedRandom(1);
  EXPECT_EQ(RandomState.UseMmx, 1);
}
#endif

}  // namespace
