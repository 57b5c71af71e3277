// PNG and JPEG through their libraries: output layouts per kind of file,
// pixel order of small pixels, cut files, and foreign data refused without
// a block left behind. Fixtures come from the libraries' own encoders.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/GraphImage.h"
#include "support/DecodeBytes.h"
#include "support/ImageWriters.h"

namespace {

using image_writers::Bytes;
using image_writers::Png;

using PngJpegTest = DecoderFixture;

// Entry i is 0x00102030 with i added to each of the three colour bytes, so entry 1 is 0x00112131
// and entry 15 is 0x001F2F3F. With the 16 entries used at most, no byte carries into the next.
std::vector<uint32_t> Palette(int entries) {
  std::vector<uint32_t> out;
  for (int i = 0; i < entries; ++i) out.push_back(0x00102030u + 0x00010101u * i);
  return out;
}

TEST_F(PngJpegTest, PngSixteenBitRgbBecomesBgr) {
  Png png;
  png.Width = 2;
  png.BitDepth = 16;
  // PNG stores a 16-bit sample high byte first, so red is 0x12FF here. The decoder keeps the high
  // byte alone: 0x12 is expected below, where scaling with rounding would give 0x13.
  png.Rows = {0x12, 0xFF, 0x34, 0xFF, 0x56, 0xFF, 0xAA, 0, 0xBB, 0, 0xCC, 0};
  ASSERT_EQ(Decode(DecodePngImage, image_writers::WritePng(png)), 0);
  EXPECT_EQ(image_.Pitch, 6);
  EXPECT_EQ(image_.Format.ColorBitDepth, 24);
  // Blue comes first in memory, so the file's third sample lands in byte 0 and its first in byte
  // 2.
  EXPECT_EQ(Byte(0), 0x56);
  EXPECT_EQ(Byte(2), 0x12);
  EXPECT_EQ(Pixel(1, 0), 0x00AABBCCu);
}

TEST_F(PngJpegTest, PngPalettesWithAndWithoutTransparency) {
  Png png;
  png.Width = 3;
  png.ColorType = 3;
  png.BitDepth = 4;
  png.Palette = Palette(16);
  // Two pixels share a byte, the left one in the high half: 0x1F gives indices 1 and 15, 0x20
  // gives index 2 and four bits of padding.
  png.Rows = {0x1F, 0x20};
  ASSERT_EQ(Decode(DecodePngImage, image_writers::WritePng(png)), 0);
  EXPECT_EQ(image_.Format.PixelByte, 1);
  EXPECT_EQ(image_.Pitch, 3);
  EXPECT_EQ(Byte(0), 1) << "left pixel first";
  EXPECT_EQ(Byte(1), 15);
  EXPECT_EQ(Byte(2), 2);
  EXPECT_EQ(image_.Format.Palette[15], 0x001F2F3Fu);
  EXPECT_EQ(image_.Format.Palette[16], 0u) << "past the PLTE: black";

  // Two alpha values cover entries 0 and 1 only. Pixel 0 uses entry 1 and takes alpha 0x80; pixel
  // 1 uses entry 15 and gets 0xFF. A palette cannot hold this in the output, so the same picture
  // now comes out with 32 bits per pixel.
  png.Transparency = {0xFF, 0x80};
  ASSERT_EQ(Decode(DecodePngImage, image_writers::WritePng(png)), 0);
  EXPECT_EQ(image_.Format.ColorBitDepth, 32);
  EXPECT_EQ(image_.Format.AM, 0xFF000000u);
  EXPECT_EQ(Pixel(0, 0), 0x80112131u);
  EXPECT_EQ(Pixel(1, 0), 0xFF1F2F3Fu) << "entries past tRNS are opaque";

  png.BitDepth = 2;
  png.Transparency.clear();
  png.Palette = Palette(4);
  png.Rows = {0x1B};  // 0, 1, 2, 3 from the left
  png.Width = 4;
  ASSERT_EQ(Decode(DecodePngImage, image_writers::WritePng(png)), 0);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(Byte(x), x);
}

TEST_F(PngJpegTest, PngGreyKinds) {
  Png png;
  png.Width = 4;
  png.ColorType = 0;
  png.BitDepth = 2;
  png.Rows = {0x1B};
  ASSERT_EQ(Decode(DecodePngImage, image_writers::WritePng(png)), 0);
  EXPECT_EQ(image_.Format.PixelByte, 1);
  // Two-bit grey is spread over the whole byte range, 3 becoming 255, so each step is 85. The
  // palette index is then the grey level itself.
  const uint8_t levels[4] = {0, 85, 170, 255};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(Byte(x), levels[x]);
  EXPECT_EQ(image_.Format.Palette[170], 0x00AAAAAAu) << "the grey palette";

  png.Width = 2;
  png.ColorType = 4;
  png.BitDepth = 8;
  // Each pixel is a grey byte followed by its alpha: 0x40 with 0x90, then 0xC0 with 0x10.
  png.Rows = {0x40, 0x90, 0xC0, 0x10};
  ASSERT_EQ(Decode(DecodePngImage, image_writers::WritePng(png)), 0);
  EXPECT_EQ(image_.Format.PixelByte, 2);
  EXPECT_EQ(image_.Format.AM, 0xFF00u) << "the high byte is the alpha channel";
  EXPECT_EQ(image_.Format.AW, 8);
  EXPECT_EQ(image_.Format.AL, 8);
  EXPECT_EQ(image_.Format.NM, 0u);
  // Pixel widens the two bytes to four: the grey is repeated in the three colour bytes and the
  // alpha goes on top.
  EXPECT_EQ(Pixel(1, 0), 0x10C0C0C0u);
  EXPECT_EQ(Byte(3), 0x10);
}

// Grey files with a tRNS key come out as grey plus alpha: the keyed value
// see-through, every other one opaque, at every bit depth.
TEST_F(PngJpegTest, PngGreyTransparencyKeyBecomesAlpha) {
  struct Case {
    int BitDepth;
    Bytes Key;   // the tRNS grey value, 16 bits
    Bytes Rows;  // two pixels: the keyed one, then another
    uint8_t KeyedGrey, OtherGrey;
  };
  // The key is compared with the sample as stored, before any change of depth. At 4 bits key 3
  // matches the raw 3, which comes out as 0x33. At 16 bits 0x1234 and 0x1235 both come out as grey
  // 0x12, yet only the first may be see-through.
  const Case cases[] = {
      {1, {0, 1}, {0x80}, 255, 0},
      {4, {0, 3}, {0x3C}, 0x33, 0xCC},
      {8, {0, 0x40}, {0x40, 0x41}, 0x40, 0x41},
      {16, {0x12, 0x34}, {0x12, 0x34, 0x12, 0x35}, 0x12, 0x12},
  };
  for (const Case& c : cases) {
    Png png;
    png.Width = 2;
    png.ColorType = 0;
    png.BitDepth = c.BitDepth;
    png.Transparency = c.Key;
    png.Rows = c.Rows;
    ASSERT_EQ(Decode(DecodePngImage, image_writers::WritePng(png)), 0) << c.BitDepth;
    EXPECT_EQ(image_.Format.PixelByte, 2) << c.BitDepth;
    EXPECT_EQ(image_.Format.AM, 0xFF00u) << c.BitDepth;
    // The keyed pixel loses its alpha but keeps its grey, so the 1-bit case gives 0x00FFFFFF and
    // not zero.
    EXPECT_EQ(Pixel(0, 0), 0x00u << 24 | 0x010101u * c.KeyedGrey) << c.BitDepth;
    EXPECT_EQ(Pixel(1, 0), 0xFFu << 24 | 0x010101u * c.OtherGrey) << c.BitDepth;
  }
}

TEST_F(PngJpegTest, PngInterlacedReadsWhole) {
  Png png;
  // Nine by nine is one more than the 8 by 8 block of PNG interlacing, so the passes have to carry
  // on into a second block each way.
  png.Width = 9;
  png.Height = 9;
  png.Interlaced = true;
  for (int i = 0; i < 9 * 9 * 3; ++i) png.Rows.push_back(static_cast<uint8_t>(i));
  ASSERT_EQ(Decode(DecodePngImage, image_writers::WritePng(png)), 0);
  // Pixel (8, 8) is the last of 81 and starts at byte 80 * 3 = 240.
  EXPECT_EQ(Pixel(8, 8), uint32_t{(240 % 256) << 16 | 241 << 8 | 242});
}

TEST_F(PngJpegTest, PngCutShortIsRefused) {
  Png png;
  png.Width = 3;
  png.Rows = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const Bytes whole = image_writers::WritePng(png);
  ASSERT_EQ(Decode(DecodePngImage, whole), 0);
  // The 12 bytes are length, type and checksum of a chunk without data. All pixels are still in
  // the file, so this shows that the decoder insists on reading to the end.
  const Bytes noEnd(whole.begin(), whole.end() - 12);  // without its IEND chunk
  EXPECT_EQ(Decode(DecodePngImage, noEnd), -1);
  const Bytes half(whole.begin(), whole.begin() + whole.size() / 2);
  EXPECT_EQ(Decode(DecodePngImage, half), -1);
}

// The values climb by 7 and wrap at 256, which gives the JPEG encoder an uneven picture to store
// instead of a flat one.
Bytes Samples(int width, int height, int components) {
  Bytes out;
  for (int i = 0; i < width * height * components; ++i) out.push_back(static_cast<uint8_t>(i * 7));
  return out;
}

TEST_F(PngJpegTest, JpegGreyAndColourLayouts) {
  ASSERT_EQ(Decode(DecodeJpegImage, image_writers::WriteJpeg(8, 8, 1, Bytes(64, 0x80))), 0);
  EXPECT_EQ(image_.Format.PixelByte, 1);
  EXPECT_EQ(image_.Format.Palette[200], 0x00C8C8C8u);
  // JPEG is lossy, hence a tolerance here and wide bounds for the red picture.
  EXPECT_NEAR(Byte(9), 0x80, 2);

  Bytes red;
  for (int i = 0; i < 5 * 3; ++i) red.insert(red.end(), {250, 10, 10});
  ASSERT_EQ(Decode(DecodeJpegImage, image_writers::WriteJpeg(5, 3, 3, red)), 0);
  // Rows are packed: 5 * 3 = 15 bytes, not rounded up to 16.
  EXPECT_EQ(image_.Pitch, 15);
  EXPECT_EQ(image_.Format.ColorBitDepth, 24);
  EXPECT_GT(Byte(2), 200) << "red is the third byte";
  EXPECT_LT(Byte(0), 50);

  ASSERT_EQ(Decode(DecodeJpegImage, image_writers::WriteJpeg(9, 5, 3, Samples(9, 5, 3), true)), 0)
      << "progressive";
  EXPECT_EQ(image_.Width, 9);
}

TEST_F(PngJpegTest, JpegEndsAndRefusals) {
  EXPECT_EQ(Decode(DecodeJpegImage, Bytes{}), -1) << "empty stream";
  const Bytes whole = image_writers::WriteJpeg(64, 64, 3, Samples(64, 64, 3));
  // Two thirds keep the headers and end inside the scan data. A PNG cut like this is refused,
  // while a JPEG is filled up to its full height.
  const Bytes cut(whole.begin(), whole.begin() + whole.size() * 2 / 3);
  ASSERT_EQ(Decode(DecodeJpegImage, cut), 0) << "cut in its scan data: completed as if whole";
  EXPECT_EQ(image_.Height, 64);
  EXPECT_EQ(Decode(DecodeJpegImage, image_writers::WriteJpeg(8, 8, 4, Samples(8, 8, 4))), -1)
      << "CMYK";
}

TEST_F(PngJpegTest, ForeignDataIsRefusedByBoth) {
  image_writers::Bmp bmp;
  bmp.Data = {1, 2, 3, 0};
  image_writers::Tga tga;
  tga.Data = {1, 2, 3};
  Png png;
  png.Rows = {1, 2, 3};
  for (const Bytes& file : {image_writers::WriteBmp(bmp), image_writers::WriteTga(tga)}) {
    EXPECT_EQ(Decode(DecodePngImage, file), -1);
    EXPECT_EQ(Decode(DecodeJpegImage, file), -1);
  }
  EXPECT_EQ(Decode(DecodeJpegImage, image_writers::WritePng(png)), -1);
  EXPECT_EQ(Decode(DecodePngImage, image_writers::WriteJpeg(8, 8, 1, Bytes(64, 1))), -1);
}

// The pipeline tries one decoder after another: neither library's errors
// nor its warnings may reach the terminal.
TEST_F(PngJpegTest, LibraryMessagesStayOffStandardError) {
  Png png;
  png.Rows = {1, 2, 3};
  const Bytes pngFile = image_writers::WritePng(png);
  // An ancillary chunk with a wrong checksum after the header: a warning.
  Bytes badChunk = {0, 0, 0, 1, 't', 'E', 'X', 't', 'a', 0, 0, 0, 0};
  Bytes warnedPng = pngFile;
  // The offset is the 8-byte signature plus the 25 bytes of IHDR: length 4, type 4, data 13 and
  // checksum 4. The bad chunk therefore sits between two whole chunks.
  warnedPng.insert(warnedPng.begin() + 33, badChunk.begin(), badChunk.end());
  const Bytes jpegFile = image_writers::WriteJpeg(64, 64, 3, Samples(64, 64, 3));
  const Bytes cutJpeg(jpegFile.begin(), jpegFile.begin() + jpegFile.size() / 2);

  testing::internal::CaptureStderr();
  EXPECT_EQ(Decode(DecodePngImage, jpegFile), -1);
  EXPECT_EQ(Decode(DecodeJpegImage, pngFile), -1);
  // Twenty bytes take away the 12 of IEND and 8 more from the chunk before it, which leads to an
  // error and not just a warning.
  EXPECT_EQ(Decode(DecodePngImage, Bytes(pngFile.begin(), pngFile.end() - 20)), -1);
  EXPECT_EQ(Decode(DecodePngImage, warnedPng), 0);
  EXPECT_EQ(Decode(DecodeJpegImage, cutJpeg), 0) << "premature end: a warning";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
