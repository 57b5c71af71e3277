// GDI's DIB drawing calls of the stand-in: conversions between DIB layouts
// into a selected section, and the left-right mirror.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/HostDib.h"

namespace {

// A header of 40 bytes followed by room for a table or masks.
struct Info {
  BITMAPINFOHEADER Header{};
  // 256 entries hold a full table for 8-bit pixels. They start at zero, so a table entry that a
  // test leaves out reads as black.
  uint32_t After[256] = {};
  // The cast relies on Header being the first member, with After directly behind it. The pointer
  // is good only while this Info lives.
  const BITMAPINFO* Get() const { return reinterpret_cast<const BITMAPINFO*>(this); }
};

// A positive height describes a bottom-up picture and a negative one a top-down picture. The
// fields not set here stay zero, so no table length or image size is announced.
Info Describe(int width, int height, int bits, uint32_t compression = BI_RGB) {
  Info info;
  info.Header.biSize = 124;  // not trusted: the table follows 40 bytes
  info.Header.biWidth = width;
  info.Header.biHeight = height;
  info.Header.biPlanes = 1;
  info.Header.biBitCount = static_cast<WORD>(bits);
  info.Header.biCompression = compression;
  return info;
}

class DibTest : public ::testing::Test {
 protected:
  // A test that deletes its section itself must set section_ back to null, or it would be deleted
  // a second time here.
  void TearDown() override {
    if (section_) DeleteObject(section_);
    DeleteDC(dc_);
  }
  // Makes a section and selects it into the DC; returns its bits.
  uint8_t* MakeSection(int width, int height, int bits, uint32_t compression = BI_RGB,
                       std::vector<uint32_t> masks = {}) {
    Info info = Describe(width, height, bits, compression);
    // BI_BITFIELDS expects the red, green and blue masks, in that order, directly behind the
    // header.
    for (size_t i = 0; i < masks.size(); ++i) info.After[i] = masks[i];
    void* pixels = nullptr;
    // The pixel memory belongs to the section, so the returned pointer dies with DeleteObject. A
    // second call overwrites section_, which is why the loops below delete the old section first.
    section_ = CreateDIBSection(dc_, info.Get(), DIB_RGB_COLORS, &pixels, nullptr, 0);
    SelectObject(dc_, reinterpret_cast<HGDIOBJ>(section_));
    return static_cast<uint8_t*>(pixels);
  }
  HDC dc_ = CreateCompatibleDC(nullptr);
  HBITMAP section_ = nullptr;
};

TEST_F(DibTest, ConvertsEachSourceKindInto24Bits) {
  struct Case {
    const char* Name;
    int Bits;
    uint32_t Compression;
    std::vector<uint32_t> After;  // table or masks
    std::vector<uint8_t> Row;     // one source row of 2 pixels, padded
    uint32_t Second;              // the second pixel as 0x00RRGGBB
  };
  // The second pixel is checked because its place depends on the depth. At 1 bit, 0x40 is 01 in
  // the top two bits, so pixel 1 has index 1. At 4 bits, 0x03 puts index 3 in the low half. Narrow
  // fields widen by repeating their top bits: 0x4210 holds 16 in each field, and 16 << 3 | 16 >> 2
  // is 0x84. In the last case the pixel is 0x400053FF: red 1 of 3 gives 0x55, green 0x3FF gives
  // 0xFF, and blue 5 of 15 gives 0x55.
  const Case cases[] = {
      {"1 bit", 1, BI_RGB, {0x000000, 0x00FF8001}, {0x40, 0, 0, 0}, 0xFF8001},
      {"2 bits", 2, BI_RGB, {0, 0, 0x00123456, 0}, {0x20, 0, 0, 0}, 0x123456},
      {"4 bits", 4, BI_RGB, {0, 0, 0, 0x00ABCDEF}, {0x03, 0, 0, 0}, 0xABCDEF},
      {"8 bits", 8, BI_RGB, {0, 0x00010203}, {0, 1, 0, 0}, 0x010203},
      {"16 bits: X1R5G5B5", 16, BI_RGB, {}, {0, 0, 0x10, 0x42}, 0x848484},
      {"24 bits", 24, BI_RGB, {}, {0, 0, 0, 3, 2, 1, 0, 0}, 0x010203},
      {"32 bits: X8R8G8B8", 32, BI_RGB, {}, {0, 0, 0, 0, 3, 2, 1, 0xEE}, 0x010203},
      {"16-bit fields 565",
       16,
       BI_BITFIELDS,
       {0xF800, 0x07E0, 0x001F},
       {0, 0, 0x01, 0x08},
       0x080008},
      {"32-bit fields of 2, 10 and 4 bits",
       32,
       BI_BITFIELDS,
       {0xC0000000, 0x3FF, 0xF000},
       {0, 0, 0, 0, 0xFF, 0x53, 0, 0x40},
       0x55FF55},
  };
  for (const Case& c : cases) {
    // With a single row, bottom-up and top-down must give the same picture.
    for (int height : {1, -1}) {
      SCOPED_TRACE(c.Name);
      uint8_t* bits = MakeSection(2, 1, 24);
      Info info = Describe(2, height, c.Bits, c.Compression);
      for (size_t i = 0; i < c.After.size(); ++i) info.After[i] = c.After[i];
      EXPECT_EQ(
          SetDIBitsToDevice(dc_, 0, 0, 2, 1, 0, 0, 0, 1, c.Row.data(), info.Get(), DIB_RGB_COLORS),
          1);
      // 24-bit pixels are stored as blue, green, red, so the second pixel takes bytes 3 to 5 with
      // red last.
      const uint32_t got = uint32_t{bits[5]} << 16 | uint32_t{bits[4]} << 8 | bits[3];
      EXPECT_EQ(got, c.Second);
      DeleteObject(section_);
      section_ = nullptr;
    }
  }
}

TEST_F(DibTest, FollowsRowOrderAndWritesTheSectionsLayouts) {
  // A bottom-up 24-bit source of 1 x 2: the first stored row is the bottom one.
  const uint8_t rows[] = {0x00, 0x00, 0xFF, 0, 0xFF, 0x00, 0x00, 0};  // red below blue
  const Info source = Describe(1, 2, 24);
  struct Case {
    int Bits;
    uint32_t Compression;
    std::vector<uint32_t> Masks;
    // Values are the stored pixel read as a little-endian number, so they depend on the layout and
    // not just on the colour.
    uint32_t Top, Bottom;  // the section's pixel values
  };
  // The picture is blue above red. Red is 0x7C00 with five green bits and 0xF800 with six. The
  // masks of the fourth case put red in the low byte, so there the two 32-bit values change
  // places.
  const Case cases[] = {{16, BI_RGB, {}, 0x001F, 0x7C00},
                        {16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, 0x001F, 0xF800},
                        {32, BI_RGB, {}, 0x0000FF, 0xFF0000},
                        {32, BI_BITFIELDS, {0xFF, 0xFF00, 0xFF0000}, 0xFF0000, 0x0000FF},
                        {24, BI_RGB, {}, 0x0000FF, 0xFF0000}};
  for (const Case& c : cases) {
    // The sign of the section's height changes only which row comes first in memory, not the
    // picture.
    for (int sectionHeight : {-2, 2}) {
      SCOPED_TRACE(std::to_string(c.Bits) + " bits, height " + std::to_string(sectionHeight));
      uint8_t* bits = MakeSection(1, sectionHeight, c.Bits, c.Compression, c.Masks);
      ASSERT_EQ(SetDIBitsToDevice(dc_, 0, 0, 1, 2, 0, 0, 0, 2, rows, source.Get(), DIB_RGB_COLORS),
                2);
      // One pixel of 16, 24 or 32 bits takes 2, 3 or 4 bytes, and each row is padded to a multiple
      // of 4.
      const int pitch = 4;
      auto value = [&](int memoryRow) {
        uint32_t v = 0;
        // Copies only the pixel's own bytes, so the padding of the row does not enter the
        // comparison.
        std::memcpy(&v, bits + memoryRow * pitch, c.Bits / 8);
        return v;
      };
      const bool topDown = sectionHeight < 0;
      EXPECT_EQ(value(topDown ? 0 : 1), c.Top);
      EXPECT_EQ(value(topDown ? 1 : 0), c.Bottom);
      DeleteObject(section_);
      section_ = nullptr;
    }
  }
}

TEST_F(DibTest, NarrowsByTopBitsAndClips) {
  uint8_t* bits = MakeSection(3, 1, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F});
  const uint8_t row[] = {0x07, 0x7F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Four pixels of 3 bytes make 12, so this row needs no padding.
  const Info source = Describe(4, -1, 24);
  // Source from x 0, drawn at x 2: only one column fits.
  EXPECT_EQ(SetDIBitsToDevice(dc_, 2, 0, 4, 1, 0, 0, 0, 1, row, source.Get(), DIB_RGB_COLORS), 1);
  // Pixel 0 lies left of the drawn area and must keep its zero.
  EXPECT_EQ(bits[0] | bits[1] << 8, 0);
  // Pixel 2 gets source pixel 0, which is blue 0x07, green 0x7F, red 0xFF. The low bits are cut
  // and not rounded: blue 7 >> 3 is 0, green 0x7F >> 2 is 0x1F, and together they give 0xFBE0.
  EXPECT_EQ(bits[4] | bits[5] << 8, 0xF800 | (0x7F >> 2) << 5 | 0x07 >> 3);
  // Whole pictures only, and nothing without a selected section.
  EXPECT_EQ(SetDIBitsToDevice(dc_, 0, 0, 4, 1, 0, 0, 1, 1, row, source.Get(), DIB_RGB_COLORS), 0);
  // x 9 is past the section's width of 3, so no column is left and no row counts as drawn.
  EXPECT_EQ(SetDIBitsToDevice(dc_, 9, 0, 4, 1, 0, 0, 0, 1, row, source.Get(), DIB_RGB_COLORS), 0);
  // Compression 1 is BI_RLE8. Run-length pictures are refused with 0.
  const Info rle = Describe(4, 1, 8, 1);
  EXPECT_EQ(SetDIBitsToDevice(dc_, 0, 0, 4, 1, 0, 0, 0, 1, row, rle.Get(), DIB_RGB_COLORS), 0);
  HDC empty = CreateCompatibleDC(nullptr);
  EXPECT_EQ(SetDIBitsToDevice(empty, 0, 0, 4, 1, 0, 0, 0, 1, row, source.Get(), DIB_RGB_COLORS), 0);
  DeleteDC(empty);
}

TEST_F(DibTest, StretchDIBitsMirrorsAWholePicture) {
  uint8_t* bits = MakeSection(3, -2, 24);
  const uint8_t rows[] = {1, 1, 1, 2, 2, 2, 3, 3, 3, 0, 0, 0, 4, 4, 4, 5, 5, 5, 6, 6, 6, 0, 0, 0};
  const Info source = Describe(3, -2, 24);
  // A source width of -3 starting at x 2 reads columns 2, 1, 0, which mirrors each row. The rows
  // themselves keep their order.
  ASSERT_EQ(
      StretchDIBits(dc_, 0, 0, 3, -2, 2, 0, -3, 2, rows, source.Get(), DIB_RGB_COLORS, SRCCOPY), 2);
  const uint8_t expected[] = {3, 3, 3, 2, 2, 2, 1, 1, 1, 0, 0, 0,
                              6, 6, 6, 5, 5, 5, 4, 4, 4, 0, 0, 0};
  // Rows are 9 bytes padded to 12. The comparison covers all 24 bytes, so the mirror must also
  // leave the padding at zero.
  EXPECT_EQ(std::memcmp(bits, expected, sizeof expected), 0);
  // Any other stretch is not done.
  EXPECT_EQ(StretchDIBits(dc_, 0, 0, 3, 2, 0, 0, 3, 2, rows, source.Get(), DIB_RGB_COLORS, SRCCOPY),
            0);
  // This is the mirror call again but with a width of 6 for 3 source columns. It would need
  // scaling, so it returns 0.
  EXPECT_EQ(
      StretchDIBits(dc_, 0, 0, 6, -2, 2, 0, -3, 2, rows, source.Get(), DIB_RGB_COLORS, SRCCOPY), 0);
}

}  // namespace
