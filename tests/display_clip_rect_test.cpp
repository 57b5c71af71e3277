// Clipping a rectangle against a clip rectangle, and the public shell.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "ZkLib.h"
#include "display/ClipRect.h"

// RECT lives in the global namespace, so its test helpers do too.
static bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// GoogleTest finds this by the type's namespace and uses it to show the four edges when a
// comparison fails.
static void PrintTo(const RECT& r, std::ostream* out) {
  *out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace {

struct ClipCase {
  const char* Name;
  RECT Rect;
  RECT Clip;
  RECT Expected;
};

// Each edge is brought into the clip's range, and a right or bottom edge left of or above its
// partner is raised to it. So {150, 10, 200, 20} gets left and right 100, and {10, 10, 5, 20} gets
// right 10.
const ClipCase ClipCases[] = {
    {"inside is unchanged", {10, 20, 30, 40}, {0, 0, 100, 100}, {10, 20, 30, 40}},
    {"equal to the clip", {0, 0, 100, 100}, {0, 0, 100, 100}, {0, 0, 100, 100}},
    {"overhangs every edge", {-5, -6, 120, 130}, {0, 0, 100, 100}, {0, 0, 100, 100}},
    {"overhangs left and top", {-10, -10, 50, 50}, {0, 0, 100, 100}, {0, 0, 50, 50}},
    {"clip not at the origin", {0, 0, 640, 480}, {100, 50, 300, 200}, {100, 50, 300, 200}},
    // Inverted rectangles become empty, not flipped.
    {"inverted horizontally", {10, 10, 5, 20}, {0, 0, 100, 100}, {10, 10, 10, 20}},
    {"inverted vertically", {10, 30, 20, 5}, {0, 0, 100, 100}, {10, 30, 20, 30}},
    {"inverted and outside", {150, 150, 120, 120}, {0, 0, 100, 100}, {100, 100, 100, 100}},
    // Wholly outside: zero width or height, inside the clip.
    {"right of the clip", {150, 10, 200, 20}, {0, 0, 100, 100}, {100, 10, 100, 20}},
    {"left of the clip", {-50, 10, -20, 20}, {0, 0, 100, 100}, {0, 10, 0, 20}},
    {"below the clip", {10, 150, 20, 170}, {0, 0, 100, 100}, {10, 100, 20, 100}},
    {"above the clip", {10, -70, 20, -40}, {0, 0, 100, 100}, {10, 0, 20, 0}},
    {"touching the right edge", {100, 0, 110, 10}, {0, 0, 100, 100}, {100, 0, 100, 10}},
    {"empty clip", {0, 0, 10, 10}, {5, 5, 5, 5}, {5, 5, 5, 5}},
    {"extreme values", {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {0, 0, 640, 480},
     {0, 0, 640, 480}},
};

TEST(ClipRect, ClipsEachCaseOfTheTable) {
  for (const ClipCase& c : ClipCases) {
    // Clipping works in place, so each case works on a copy and the table keeps its input for the
    // next test.
    RECT rect = c.Rect;
    const RECT clip = c.Clip;
    // The result is 0 for empty rectangles too; callers have to look at the edges to learn that
    // nothing is left.
    EXPECT_EQ(ClipRectUnlocked(&rect, &clip), 0) << c.Name;
    EXPECT_EQ(rect, c.Expected) << c.Name;
    EXPECT_EQ(clip, c.Clip) << c.Name << ": the clip is only read";
  }
}

// Runs the same table through the public function, so a new case covers both entry points.
TEST(ClipRect, PublicShellGivesTheSameResult) {
  for (const ClipCase& c : ClipCases) {
    RECT rect = c.Rect;
    EXPECT_EQ(ClipRect(&rect, &c.Clip), 0) << c.Name;
    EXPECT_EQ(rect, c.Expected) << c.Name;
  }
}

}  // namespace
