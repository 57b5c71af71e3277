// Regions as rectangle lists, checked against a pixel grid, and the DIB
// sections' description.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "host/HostGdi.h"

namespace {

// Right and bottom edges are exclusive, so Grid itself is a valid edge although the last pixel is
// Grid - 1.
constexpr int Grid = 24;  // coordinates stay in 0..Grid

using Pixels = std::vector<bool>;

// Needs ordered edges: with left above right or top above bottom the loops do not run and nothing
// is painted. Callers therefore pass the rectangle through Normalised first.
Pixels Paint(const RECT& r) {
  Pixels p(Grid * Grid, false);
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) p[y * Grid + x] = true;
  return p;
}

// Here a is the shape so far and b the new piece. The default branch stands for RGN_DIFF, which
// keeps a where b is not; the order of the two matters only there.
bool Apply(int mode, bool a, bool b) {
  switch (mode) {
    case RGN_AND: return a && b;
    case RGN_OR: return a || b;
    case RGN_XOR: return a != b;
    default: return a && !b;
  }
}

// The region read back as pixels; also checks that its rectangles are
// disjoint and not empty.
Pixels ReadBack(HRGN region) {
  // The call without a buffer only asks for the count, and the second call fills the list. The
  // region must be a live one, because a deleted handle gives -1, which would become a huge size
  // below.
  int count = HostGetRegionRects(region, nullptr, 0);
  std::vector<RECT> rects(static_cast<size_t>(count));
  HostGetRegionRects(region, rects.data(), count);
  Pixels p(Grid * Grid, false);
  for (const RECT& r : rects) {
    EXPECT_LT(r.left, r.right);
    EXPECT_LT(r.top, r.bottom);
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) {
        EXPECT_FALSE(p[y * Grid + x]) << "overlap at " << x << "," << y;
        p[y * Grid + x] = true;
      }
  }
  return p;
}

RECT RandomRect(std::mt19937& random) {
  // Both ends are included, so edges can be equal, which gives an empty rectangle, or reversed.
  std::uniform_int_distribution<int> coordinate(0, Grid);
  return {coordinate(random), coordinate(random), coordinate(random), coordinate(random)};
}

RECT Normalised(RECT r) {
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  return r;
}

TEST(HostRegionTest, CombinationsMatchThePixelReference) {
  std::mt19937 random(12345);
  for (int round = 0; round < 300; ++round) {
    // Runs through the four modes RGN_AND, RGN_OR, RGN_XOR and RGN_DIFF, which are numbered 1 to
    // 4.
    int mode = RGN_AND + round % 4;
    // CombineRgn needs an existing region as its target, so the shape starts as an empty one.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    Pixels expected(Grid * Grid, false);
    // Build up a shape from several rectangles, then combine once more.
    for (int step = 0; step < 4; ++step) {
      RECT r = RandomRect(random);
      // The raw edges go in here, while the reference gets them ordered. This also tests that
      // CreateRectRgn puts reversed edges in order.
      HRGN piece = CreateRectRgn(r.left, r.top, r.right, r.bottom);
      // Steps 0, 1 and 2 use OR, XOR and DIFF, and step 3 uses the round's mode.
      int stepMode = step == 3 ? mode : RGN_OR + step % 3;
      // The region is both target and first source, so the result must not overwrite the input
      // while it is still being read.
      CombineRgn(region, region, piece, stepMode);
      DeleteObject(piece);
      Pixels p = Paint(Normalised(r));
      for (int i = 0; i < Grid * Grid; ++i) expected[i] = Apply(stepMode, expected[i], p[i]);
    }
    ASSERT_EQ(ReadBack(region), expected) << "round " << round;
    DeleteObject(region);
  }
}

TEST(HostRegionTest, KindsBoxAndCopies) {
  HRGN a = CreateRectRgn(0, 0, 8, 8);
  HRGN b = CreateRectRgn(0, 0, 8, 8);
  EXPECT_EQ(CombineRgn(a, a, b, RGN_XOR), NULLREGION);  // equal rectangles: empty
  EXPECT_EQ(HostGetRegionRects(a, nullptr, 0), 0);
  HRGN c = CreateRectRgn(10, 2, 12, 4);
  EXPECT_EQ(CombineRgn(a, b, c, RGN_OR), COMPLEXREGION);
  RECT box;
  // The box spans 0,0-8,8 and 10,2-12,4, which gives 0,0-12,8.
  EXPECT_EQ(GetRgnBox(a, &box), COMPLEXREGION);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.top, 0);
  EXPECT_EQ(box.right, 12);
  EXPECT_EQ(box.bottom, 8);
  EXPECT_TRUE(PtInRegion(a, 11, 3));
  // The point is inside the box but in the gap between x 8 and x 10, so a test against the box
  // alone would fail here.
  EXPECT_FALSE(PtInRegion(a, 9, 3));
  // RGN_COPY uses only the first source, so the second may be null. The old square in b is
  // replaced.
  EXPECT_EQ(CombineRgn(b, c, nullptr, RGN_COPY), SIMPLEREGION);
  // Rows with equal spans merge: two stacked rows read back as one rectangle.
  HRGN rows = CreateRectRgn(0, 0, 5, 1);
  HRGN next = CreateRectRgn(0, 1, 5, 2);
  CombineRgn(rows, rows, next, RGN_OR);
  EXPECT_EQ(HostGetRegionRects(rows, nullptr, 0), 1);
  for (HRGN r : {a, b, c, rows, next}) EXPECT_TRUE(DeleteObject(r));
  // A handle can be deleted only once. Afterwards the count is -1, which tells a dead region from
  // an empty one with 0.
  EXPECT_FALSE(DeleteObject(a));
  EXPECT_EQ(HostGetRegionRects(a, nullptr, 0), -1);
}

TEST(HostDibTest, SectionDescriptionAndRefusals) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = 3;
  // A negative height makes the section top-down. The description still reports a height of 2.
  info.bmiHeader.biHeight = -2;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bitmap, nullptr);
  ASSERT_NE(bits, nullptr);
  BITMAP description{};
  ASSERT_EQ(GetObjectA(bitmap, sizeof description, &description), static_cast<int>(sizeof description));
  EXPECT_EQ(description.bmWidth, 3);
  EXPECT_EQ(description.bmHeight, 2);
  // Three pixels of 3 bytes make 9. Rounded up to 2 bytes this is 10, while the rows in memory are
  // rounded up to 4 bytes and take 12.
  EXPECT_EQ(description.bmWidthBytes, 10);  // even, as GDI reports; rows are 12 apart
  EXPECT_EQ(description.bmBitsPixel, 24);
  EXPECT_EQ(description.bmBits, bits);
  static_cast<unsigned char*>(bits)[2 * 12 - 1] = 0xFF;  // the last byte is in the block
  DeleteObject(bitmap);

  // 12 is not a bit depth that a DIB can have.
  info.bmiHeader.biBitCount = 12;
  EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  info.bmiHeader.biBitCount = 32;
  // A row would take 0x40000000 * 4 bytes, which is 2 to the power 32 and becomes 0 in 32-bit
  // arithmetic. The size has to be refused and not wrapped.
  info.bmiHeader.biWidth = 0x40000000;
  EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  // The pointer was set by the first section, so null here shows that a refused call clears it.
  EXPECT_EQ(bits, nullptr);
}

}  // namespace
