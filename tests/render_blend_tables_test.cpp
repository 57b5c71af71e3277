// The renderer's lookup tables and MmxFlag.
#include <gtest/gtest.h>

#include "core/SystemState.h"
#include "render/BlendTables.h"

namespace {

// Checks the blend lookup tables at their edges and at values that reveal their rounding, then the
// processor flag and its test override. The fixed tables are built once for the suite and only
// read afterwards, while the graph table is rebuilt for each pair of arguments and read straight
// after.
class BlendTablesTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { BuildFixedBlendTables(); }
};

TEST_F(BlendTablesTest, CubeTableMixesSourceAndDestination) {
  for (int s = 0; s < 64; ++s) {
    for (int d = 0; d < 64; ++d) {
      ASSERT_EQ(BlendCubeTable[63][s][d], s);
      ASSERT_EQ(BlendCubeTable[0][s][d], d);
    }
  }
  // The first index weights the source out of 63 and the rest goes to the destination: 32 * 63 /
  // 63 = 32 here, and (31 * 0 + 32 * 63) / 63 = 32 below.
  EXPECT_EQ(BlendCubeTable[32][63][0], 32);
  EXPECT_EQ(BlendCubeTable[31][0][63], 32);
}

TEST_F(BlendTablesTest, ScaleTableEdges) {
  // The values fit a product divided by 256 and rounded down: 255 * 255 / 256 gives 254. Scaling
  // by 255 therefore loses one from every nonzero value.
  EXPECT_EQ(ScaleTable[255][255], 254);
  EXPECT_EQ(ScaleTable[128][255], 127);
  for (int a = 0; a < 256; ++a) EXPECT_EQ(ScaleTable[a][0], 0);
  for (int x = 1; x < 256; ++x) EXPECT_EQ(ScaleTable[255][x], x - 1);
}

TEST_F(BlendTablesTest, SignedScaleTableIsIndexedAtDPlus256AndTruncates) {
  // Here the divisor is 255, so a factor of 255 keeps d unchanged. Column 1 holds d = -255 and
  // column 511 holds d = 255.
  EXPECT_EQ(SignedScaleTable[255][1], -255);
  EXPECT_EQ(SignedScaleTable[255][511], 255);
  EXPECT_EQ(SignedScaleTable[1][511], 1);
  EXPECT_EQ(SignedScaleTable[128][255], 0);  // d = -1 truncates toward zero
  EXPECT_EQ(SignedScaleTable[1][510], 0);    // d = 254
  EXPECT_EQ(SignedScaleTable[200][0], 0);    // never written
  for (int d = -255; d <= 255; ++d) EXPECT_EQ(SignedScaleTable[255][d + 256], d);
}

// The two arguments and the expected entries at both ends and around the midpoint 128, where the
// steepness shows: with p 128, r 63 climbs by 4 per step and r 255 by 1.
struct GraphRow {
  int p, r;
  int v0, v127, v128, v129, v255;
};

TEST(BlendGraphTable, TellingRows) {
  const GraphRow rows[] = {
      {0, 0, 255, 255, 255, 255, 255},   {0, 200, 255, 255, 255, 255, 255},
      {128, 0, 0, 0, 128, 255, 255},     {128, 63, 0, 124, 128, 132, 255},
      {128, 255, 0, 127, 128, 129, 255}, {255, 0, 0, 0, 0, 0, 1},
      {255, 255, 0, 0, 0, 0, 1},
  };
  for (const GraphRow& row : rows) {
    SCOPED_TRACE(testing::Message() << "p " << row.p << " r " << row.r);
    EXPECT_EQ(MakeBlendGraphTable(nullptr, row.p, row.r), 0);
    EXPECT_EQ(BlendGraphTable[0], row.v0);
    EXPECT_EQ(BlendGraphTable[127], row.v127);
    EXPECT_EQ(BlendGraphTable[128], row.v128);
    EXPECT_EQ(BlendGraphTable[129], row.v129);
    EXPECT_EQ(BlendGraphTable[255], row.v255);
  }
  // These arguments give the identity table, which leaves graph values as they are.
  MakeBlendGraphTable(nullptr, 128, 255);
  for (int j = 0; j < 256; ++j) EXPECT_EQ(BlendGraphTable[j], j);
}

TEST(MmxFlag, FollowsTheProcessorUnlessOverridden) {
  SystemState.MmxAvailable = 1;
  SetMmxFlagFromProcessor();
  EXPECT_EQ(MmxFlag, 1);
  OverrideMmxFlagForTests(0);
  SetMmxFlagFromProcessor();
  EXPECT_EQ(MmxFlag, 0);
  // -1 lifts the override, so the next call follows SystemState again and later tests are not left
  // with a forced flag.
  OverrideMmxFlagForTests(-1);
  SetMmxFlagFromProcessor();
  EXPECT_EQ(MmxFlag, 1);
}

}  // namespace
