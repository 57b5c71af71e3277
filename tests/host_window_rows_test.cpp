// The presenter's rows into a window surface: 5:6:5 widened as SDL's own
// conversion widens it, and plain copies, at every alignment of the output
// and at lengths that leave a scalar tail.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/HostWindowRows.h"

namespace {

TEST(WindowRows, EveryRgb565ValueWidensAsSdlConvertsItAtEachAlignment) {
  std::vector<uint16_t> in(65536);
  // The factor 40503 is odd, so i * 40503 modulo 65536 hits each 16-bit value exactly once: i = 1
  // gives 40503, i = 2 gives 15470. Neighbouring pixels differ widely, so a mix-up between pixels
  // shows.
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint16_t>(i * 40503u);  // all, shuffled
  std::vector<uint32_t> expected(in.size());
  ASSERT_EQ(SDL_ConvertPixels(static_cast<int>(in.size()), 1, SDL_PIXELFORMAT_RGB565, in.data(),
                              static_cast<int>(in.size() * 2), SDL_PIXELFORMAT_RGB888,
                              expected.data(), static_cast<int>(expected.size() * 4)),
            0);
  // The eight spare pixels hold the largest shift and the guard pixel after the row: 3 + 65536 =
  // 65539 is still inside 65544.
  std::vector<uint32_t> out(in.size() + 8);
  for (size_t shift : {0, 1, 2, 3}) {
    // 65531 pixels leave a remainder of 3 for blocks of four or eight; 7 and 1 are rows that are
    // mostly or wholly tail.
    for (size_t count : {in.size(), in.size() - 5, size_t{7}, size_t{1}}) {
      SCOPED_TRACE(testing::Message() << "shift " << shift << ", " << count << " pixels");
      std::fill(out.begin(), out.end(), 0x12345678u);
      HostWidenRgb565Row(out.data() + shift, in.data(), count);
      HostFenceWindowRows();
      for (size_t i = 0; i < count; ++i) {
        ASSERT_EQ(out[shift + i], expected[i]) << "pixel " << std::hex << in[i];
      }
      EXPECT_EQ(out[shift + count], 0x12345678u);  // nothing past the row
      if (shift > 0) {
        EXPECT_EQ(out[shift - 1], 0x12345678u);
      }
    }
  }
}

TEST(WindowRows, CopiesTakeEveryByteAtEachAlignmentAndLength) {
  std::vector<uint8_t> in(300);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 7 + 1);
  std::vector<uint8_t> out(in.size() + 40);
  for (size_t shift = 0; shift < 16; ++shift) {
    // Length 0 must leave even out[shift] untouched; 33 is two 16-byte blocks and one byte, 300 is
    // eighteen blocks and twelve bytes.
    for (size_t bytes : {size_t{0}, size_t{3}, size_t{16}, size_t{33}, size_t{300}}) {
      SCOPED_TRACE(testing::Message() << "shift " << shift << ", " << bytes << " bytes");
      std::fill(out.begin(), out.end(), 0xEE);
      HostCopyWindowRow(out.data() + shift, in.data(), bytes);
      HostFenceWindowRows();
      EXPECT_EQ(std::memcmp(out.data() + shift, in.data(), bytes), 0);
      EXPECT_EQ(out[shift + bytes], 0xEE);
      if (shift > 0) {
        EXPECT_EQ(out[shift - 1], 0xEE);
      }
    }
  }
}

}  // namespace
