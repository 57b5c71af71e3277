// The BMP decoder: palette kinds kept, 24 bits taken as stored, the other
// kinds through GDI, RLE, and the refusals of damaged files.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "display/GraphImage.h"
#include "host/HostGdi.h"
#include "host/HostKernel.h"
#include "support/DecodeBytes.h"
#include "support/ImageWriters.h"
#include "support/LogFolder.h"

namespace {

using image_writers::Bmp;
using image_writers::Bytes;
using image_writers::PackBmpRows;
using image_writers::WriteBmp;

// Entry i is 0x00010203 times i + 1, so no entry is black and neighbours differ in all three
// colours: entry 7 is 0x00081018. In a table of 256 the last two products carry into the reserved
// top byte, which is why the check of entry 255 masks it off.
std::vector<uint32_t> Palette(int entries) {
  std::vector<uint32_t> out;
  for (int i = 0; i < entries; ++i) out.push_back(0x00010203u * static_cast<uint32_t>(i + 1));
  return out;
}

// Counts the live tracked blocks before a test and expects the same number once its images are
// freed, so a block the decoder leaves behind fails the test, whether the file was accepted or
// refused.
class BmpDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override { blocks_ = LiveTrackedBlocks(); }
  void TearDown() override {
    // The images must go before the count is compared, since their destructors free the pixel
    // blocks.
    images_.clear();
    EXPECT_EQ(LiveTrackedBlocks(), blocks_);
  }

  // Decodes, checks the result, and keeps the image until the test ends.
  GraphImage& Decode(const Bytes& file) {
    images_.emplace_back();
    EXPECT_EQ(DecodeBytes(DecodeBmpImage, file, &images_.back().Image), 0);
    return images_.back().Image;
  }
  // The count is compared with the one taken in SetUp, so this has to run while the test holds no
  // decoded image.
  void Refuse(const Bytes& file, const std::string& why) {
    GraphImage image{};
    EXPECT_EQ(DecodeBytes(DecodeBmpImage, file, &image), -1) << why;
    EXPECT_EQ(LiveTrackedBlocks(), blocks_) << why;
  }
  // Takes one byte per pixel, so it suits the palette images alone, where the byte is the palette
  // index.
  static uint8_t At(const GraphImage& image, int x, int y) {
    return static_cast<const uint8_t*>(image.Pixels)[y * image.Pitch + x];
  }

  struct Owned {
    GraphImage Image{};
    ~Owned() { FreeGraphImage(&Image); }
  };
  std::vector<Owned> images_;
  int blocks_ = 0;
};

TEST_F(BmpDecoderTest, TakesBottomUp24BitRowsInReverse) {
  Bmp bmp;
  bmp.Width = 3;
  bmp.Height = 2;
  // Each row is 9 bytes of blue, green, red and 3 bytes of padding to reach a multiple of four.
  bmp.Data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};
  const Bytes file = WriteBmp(bmp);
  // 14 bytes of file header and 40 of info header, with no palette between them and the pixels.
  ASSERT_EQ(file[10], 54) << "bfOffBits at offset 10";
  images_.reserve(4);
  const GraphImage& image = Decode(file);
  EXPECT_EQ(image.Pitch, 12);
  EXPECT_EQ(image.Format.ColorBitDepth, 24);
  EXPECT_EQ(ReadGraphImagePixel(&image, 0, 0), 0x000D0C0Bu) << "the file's second row comes first";
  // The last pixel of the file's first row, bytes 7, 8, 9, ends up in the bottom row.
  EXPECT_EQ(ReadGraphImagePixel(&image, 2, 1), 0x00090807u);
}

// Pictures of 8 MiB and more take their rows through a row buffer; cut
// data is refused there as well.
TEST_F(BmpDecoderTest, TakesTheRowsOfBigPicturesInReverseToo) {
  Bmp bmp;
  bmp.Width = 1999;  // rows of 5,997 bytes and a pad of 3
  bmp.Height = 1500;
  // The colour depends on both x and y, with y from bit 17 up, so a row put in the wrong place
  // changes the values checked below. At 6,000 bytes a row the picture takes 9,000,000 bytes,
  // above 8 MiB.
  bmp.Data = PackBmpRows(bmp.Width, bmp.Height, 24, false,
                         [](int x, int y) { return uint32_t(x * 7 + y * 131072 + (x ^ y)) & 0xFFFFFFu; });
  const Bytes file = WriteBmp(bmp);
  // Comes before Decode, because Refuse expects no image to be held yet.
  Refuse(Bytes(file.begin(), file.end() - 1), "one byte short");
  images_.reserve(1);
  const GraphImage& image = Decode(file);
  ASSERT_EQ(image.Pitch, 6000);
  // The points cover the first and last rows, both row ends, and row 749, the last one of the
  // upper half.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {1998, 0}, {5, 749}, {1998, 1499}, {0, 1499}}) {
    EXPECT_EQ(ReadGraphImagePixel(&image, x, y), uint32_t(x * 7 + y * 131072 + (x ^ y)) & 0xFFFFFFu)
        << x << "," << y;
  }
}

TEST_F(BmpDecoderTest, KeepsPaletteImagesOneBytePerPixel) {
  images_.reserve(4);
  Bmp eight;
  eight.Width = 3;
  eight.Height = -2;  // top-down
  eight.BitCount = 8;
  eight.Palette = Palette(256);
  eight.Palette[7] |= 0xAB000000u;  // the reserved byte is dropped
  // The indices are 2, 3, 4 in the top row and 7, 8, 9 in the next, so index 7 at (0, 1) would
  // read 2 if the rows were turned over.
  eight.Data = PackBmpRows(3, 2, 8, true, [](int x, int y) { return uint32_t(x + 5 * y + 2); });
  const GraphImage& e = Decode(WriteBmp(eight));
  EXPECT_EQ(e.Height, 2);
  EXPECT_EQ(e.Pitch, 4);
  EXPECT_EQ(At(e, 0, 1), 7) << "rows stay in file order";
  // 0x00010203 times 8, without the 0xAB put into the top byte above.
  EXPECT_EQ(e.Format.Palette[7], 0x00081018u);
  EXPECT_EQ(e.Format.Palette[255], 0x00FFFFFFu & (0x00010203u * 256));

  Bmp four;
  four.Width = 5;
  four.Height = 2;
  four.BitCount = 4;
  four.Palette = Palette(16);
  // Five pixels take three bytes in the file, padded to four. Decoded they take a byte each, so
  // the row grows to five bytes and the pitch to 8. The indices 0 to 4 and 8 to 12 all fit a
  // nibble.
  four.Data = PackBmpRows(5, 2, 4, false, [](int x, int y) { return uint32_t(x + 8 * y); });
  const GraphImage& f = Decode(WriteBmp(four));
  EXPECT_EQ(f.Pitch, 8);
  EXPECT_EQ(f.Format.PixelByte, 1);
  for (int x = 0; x < 5; ++x) {
    EXPECT_EQ(At(f, x, 0), x) << "high nibble first";
    EXPECT_EQ(At(f, x, 1), x + 8);
  }
  EXPECT_EQ(f.Format.Palette[15], 0x00102030u);
  EXPECT_EQ(f.Format.Palette[16], 0u) << "entries past the table are black";
}

TEST_F(BmpDecoderTest, ReadsTheTableAfterLargerHeaders) {
  images_.reserve(2);
  Bmp v4;
  // The palette starts after 108 header bytes here; a table read at the 40-byte position would
  // give wrong colours. Index 4 at (1, 0) must give entry 4, 0x00010203 times 5.
  v4.HeaderSize = 108;
  v4.Width = 2;
  v4.Height = 1;
  v4.BitCount = 8;
  v4.Palette = Palette(256);
  v4.Data = {3, 4, 0, 0};
  const GraphImage& image = Decode(WriteBmp(v4));
  EXPECT_EQ(ReadGraphImagePixel(&image, 1, 0), 0x00050A0Fu);
}

// Kinds GDI converts: 24-bit results with GDI's colours.
TEST_F(BmpDecoderTest, ConvertsOtherKindsThroughGdi) {
  struct Case {
    const char* Name;
    uint16_t Bits;
    uint32_t Compression;
    std::vector<uint32_t> Masks;
    uint32_t HeaderSize;
    uint32_t Raw;       // the stored value of pixel (1, 0)
    uint32_t Expected;  // its colour
  };
  // The expected colours widen short channels to 8 bits: 31 of 31 becomes 0xFF and 1 of 31 becomes
  // 0x08. In 0x07E1 as 5:6:5, green is full and blue is 1, giving 0x0000FF08. The palette kinds
  // look up entry 1 or 3.
  const Case cases[] = {
      {"1-bit", 1, 0, {}, 40, 1, 0x00020406u},
      {"2-bit", 2, 0, {}, 40, 3, 0x0004080Cu},
      {"16-bit X1R5G5B5", 16, 0, {}, 40, 0x7C1F, 0x00FF00FFu},
      {"16-bit low values", 16, 0, {}, 40, 0x0421, 0x00080808u},
      {"32-bit X8R8G8B8", 32, 0, {}, 40, 0xFF123456u, 0x00123456u},
      {"16-bit fields 565", 16, 3, {0xF800, 0x07E0, 0x001F}, 40, 0x07E1, 0x0000FF08u},
      {"32-bit fields B, G, R", 32, 3, {0xFF, 0xFF00, 0xFF0000}, 40, 0x112233, 0x00332211u},
      {"32-bit fields, 124-byte header",
       32,
       3,
       {0xFF0000, 0xFF00, 0xFF},
       124,
       0xABCDEF,
       0x00ABCDEFu},
  };
  // Each case is decoded twice, bottom-up and top-down, and all the images are kept until the end.
  images_.reserve(2 * std::size(cases));
  for (const Case& c : cases) {
    for (bool topDown : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (topDown ? " top-down" : " bottom-up"));
      Bmp bmp;
      bmp.Width = 3;
      bmp.Height = topDown ? -2 : 2;
      bmp.BitCount = c.Bits;
      bmp.Compression = c.Compression;
      bmp.Masks = c.Masks;
      bmp.HeaderSize = c.HeaderSize;
      if (c.Bits <= 8) bmp.Palette = Palette(1 << c.Bits);
      // One pixel of the top row carries the raw value and the rest are 0. The packer is told the
      // row order, so both orders describe the same picture.
      bmp.Data = PackBmpRows(3, 2, c.Bits, topDown,
                             [&](int x, int y) { return x == 1 && y == 0 ? c.Raw : 0u; });
      const GraphImage& image = Decode(WriteBmp(bmp));
      EXPECT_EQ(image.Format.ColorBitDepth, 24);
      EXPECT_EQ(image.Pitch, 12);
      EXPECT_EQ(ReadGraphImagePixel(&image, 1, 0), c.Expected);
      // The pixel below would show the raw value if the rows were swapped. Index 0 is the first
      // palette entry, not black.
      EXPECT_EQ(ReadGraphImagePixel(&image, 1, 1), c.Bits <= 8 ? 0x00010203u : 0u);
    }
  }
}

TEST_F(BmpDecoderTest, AcceptsTinyFilesWithoutMasks) {
  Bmp bmp;
  bmp.BitCount = 16;
  bmp.Data = {0xFF, 0x7F, 0, 0};
  const Bytes file = WriteBmp(bmp);
  // 14 + 40 + 4 bytes: after the headers there is room for one padded row but not for three 4-byte
  // masks, so the file is good only if none are asked for.
  ASSERT_EQ(file.size(), 58u);
  images_.reserve(1);
  EXPECT_EQ(ReadGraphImagePixel(&Decode(file), 0, 0), 0x00FFFFFFu);
}

TEST_F(BmpDecoderTest, DecodesRunLengthData) {
  images_.reserve(4);
  Bmp rle8;
  rle8.Width = 10;
  rle8.Height = -3;
  rle8.BitCount = 8;
  rle8.Compression = 1;
  rle8.Palette = Palette(256);
  rle8.Data = {4,  9,              // four pixels of 9
               0,  2, 3, 1,        // delta: on at x 7 of the next line
               2,  5,              //
               0,  0,              // end of line
               0,  3, 1, 2, 3, 0,  // odd absolute run, padded
               12, 6,              // a run past the row end is cut
               0,  1};             // end of bitmap
  const GraphImage& a = Decode(WriteBmp(rle8));
  EXPECT_EQ(a.Pitch, 12);
  // Pixels that the data skips stay 0: the end of the first line and the first seven of the
  // second, which the delta jumps over. The run of 12 starts at x 3 and so leaves seven pixels.
  const uint8_t expected[3][10] = {{9, 9, 9, 9, 0, 0, 0, 0, 0, 0},
                                   {0, 0, 0, 0, 0, 0, 0, 5, 5, 0},
                                   {1, 2, 3, 6, 6, 6, 6, 6, 6, 6}};
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 10; ++x) EXPECT_EQ(At(a, x, y), expected[y][x]) << x << "," << y;
  }

  Bmp rle4 = rle8;
  rle4.Width = 6;
  rle4.Height = 2;  // bottom-up: the first line is the bottom row
  rle4.BitCount = 4;
  rle4.Compression = 2;
  rle4.Palette = Palette(16);
  // A run alternates the two nibbles of its byte, so 5 of 0x12 gives 1 2 1 2 1 and leaves the
  // sixth pixel 0. The second line takes 3 4 5 and then 7 15 7, which fills it exactly.
  rle4.Data = {5, 0x12,              // 1 2 1 2 1
               0, 0,                 //
               0, 3,    0x34, 0x50,  // absolute 3 4 5, padded to 16 bits
               3, 0x7F};             // 7 F 7, then the data ends without end-of-bitmap
  const GraphImage& b = Decode(WriteBmp(rle4));
  EXPECT_EQ(b.Pitch, 8);
  const uint8_t rows[2][6] = {{3, 4, 5, 7, 15, 7}, {1, 2, 1, 2, 1, 0}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 6; ++x) EXPECT_EQ(At(b, x, y), rows[y][x]) << x << "," << y;
  }
  EXPECT_EQ(b.Format.Palette[16], 0u);

  // A delta past the picture ends what can be drawn; earlier pixels stay.
  rle8.Data = {2, 4, 0, 2, 0, 9, 3, 3, 0, 1};
  const GraphImage& c = Decode(WriteBmp(rle8));
  EXPECT_EQ(At(c, 1, 0), 4);
  EXPECT_EQ(At(c, 0, 2), 0);
}

TEST_F(BmpDecoderTest, RefusesWhatItCannotRead) {
  // Starts from a good 4 x 2 picture of 8 bits, whose 8 data bytes are just its two rows, so a
  // refusal comes from what the case changes.
  auto make = [](auto change) {
    Bmp bmp;
    bmp.Width = 4;
    bmp.Height = 2;
    bmp.BitCount = 8;
    bmp.Palette = Palette(256);
    bmp.Data = Bytes(8, 1);
    change(bmp);
    return WriteBmp(bmp);
  };
  Bytes notBm = make([](Bmp&) {});
  notBm[0] = 'P';
  Refuse(notBm, "signature");
  Refuse(Bytes{'B', 'M', 0}, "shorter than its file header");
  Refuse(make([](Bmp& b) { b.HeaderSize = 12; }), "core header");
  Refuse(make([](Bmp& b) { b.HeaderSize = 64; }), "unknown header size");
  Refuse(make([](Bmp& b) { b.Width = 0; }), "width 0");
  Refuse(make([](Bmp& b) { b.Width = -4; }), "negative width");
  Refuse(make([](Bmp& b) { b.Height = 0; }), "height 0");
  Refuse(make([](Bmp& b) { b.Width = 32768; }), "wider than 32767");
  Refuse(make([](Bmp& b) { b.BitCount = 0; }), "bit count 0");
  Refuse(make([](Bmp& b) { b.BitCount = 3; }), "bit count 3");
  Refuse(make([](Bmp& b) { b.Compression = 2; }), "RLE4 of 8 bits");
  Refuse(make([](Bmp& b) { b.Compression = 4; }), "embedded JPEG");
  Refuse(make([](Bmp& b) {
           b.BitCount = 24, b.Compression = 3, b.Masks = {1, 2, 4};
         }),
         "bit fields of 24 bits");
  Refuse(make([](Bmp& b) { b.Data.pop_back(); }), "data shorter than its rows");
  // A 1-bit row of four pixels is one byte padded to four, so two rows need 8 bytes and 7 are one
  // short.
  Refuse(make([](Bmp& b) { b.BitCount = 1, b.Palette = Palette(2), b.Data.resize(7); }),
         "GDI route, data shorter than its rows");
  Bytes farOffset = make([](Bmp&) {});
  // Byte 11 is the second byte of the little-endian offset. The good value is 1078, or 0x0436; it
  // becomes 0x1036, or 4150, beyond a file of 1,086 bytes.
  farOffset[11] = 0x10;  // bfOffBits 4096 + 54
  Refuse(farOffset, "bfOffBits past the end");
  Refuse(make([](Bmp& b) { b.Compression = 1, b.DataOffset = 14 + 40 + 1024 + 8, b.Data = {}; }),
         "RLE without data");
}

TEST_F(BmpDecoderTest, LogsWhenGdiCannotMakeTheSection) {
  LogFolder log;
  // 32767 x 10923 as 24 bits passes the pixel block limit: refused before
  // the pixel data is read, and before GDI is asked.
  Bmp bmp;
  // As 24 bits a row is 98,304 bytes, and 10,923 rows make 1,073,774,592 bytes.
  bmp.Width = 32767;
  bmp.Height = 10923;
  bmp.BitCount = 1;
  bmp.Palette = Palette(2);
  // A 1-bit row of this width needs 4,096 bytes, so the file holds more than enough data and
  // cannot be refused for being short.
  bmp.Data.assign(size_t{4100} * 10923, 0);
  Refuse(WriteBmp(bmp), "block above the limit");
  EXPECT_EQ(log.Read().find("ＤＩＢの作成に失敗しました3"), std::string::npos);
  // A section GDI refuses is logged.
  Bmp small;
  small.Width = 8;
  small.Height = 2;
  small.BitCount = 1;
  small.Palette = Palette(2);
  small.Data.assign(8, 0);
  // Makes the section fail for a file that is otherwise good; the setting goes back to 0
  // afterwards so that it does not outlast this test.
  HostFailDibSections(1);
  Refuse(WriteBmp(small), "section refused");
  HostFailDibSections(0);
  EXPECT_NE(log.Read().find("ＤＩＢの作成に失敗しました3\r\n"), std::string::npos);
}

}  // namespace
