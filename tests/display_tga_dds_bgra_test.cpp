// The raw BGRA, TGA and DDS decoders: formats, orientations, the colour map,
// packets, and the refusals of damaged or foreign data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/DecoderInput.h"
#include "display/GraphImage.h"
#include "support/DecodeBytes.h"
#include "support/ImageWriters.h"

namespace {

using image_writers::Bytes;
using image_writers::Dds;
using image_writers::Tga;

using RawDecoderTest = DecoderFixture;

// ---- Raw BGRA ----

TEST_F(RawDecoderTest, BgraKeepsTheHighByteOfSixteenBitChannels) {
  // Each channel is a little-endian 16-bit pair, so 0xAB, 0x12 is 0x12AB and keeps 0x12. The four
  // high bytes 12, 34, 56, 78 then load as the little-endian pixel 0x78563412.
  const Bytes pixels = {0xAB, 0x12, 0xCD, 0x34, 0xEF, 0x56, 0x01, 0x78};
  ASSERT_EQ(Decode(DecodeBgraImage, image_writers::WriteBgra(0x10101010u, 1, 1, pixels)), 0);
  EXPECT_EQ(LoadLE32(static_cast<uint8_t*>(image_.Pixels)), 0x78563412u);
  EXPECT_EQ(image_.Format.AM, 0xFF000000u);
  EXPECT_EQ(image_.Format.AW, 8);
  EXPECT_EQ(image_.Pitch, 4);
  ASSERT_EQ(Decode(DecodeBgraImage,
                   image_writers::WriteBgra(0x08080808u, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8})),
            0);
  EXPECT_EQ(Pixel(1, 0), 0x08070605u);
  EXPECT_EQ(image_.Pitch, 8);
}

TEST_F(RawDecoderTest, BgraRefusesOtherCodesAndSizesItCannotHold) {
  // Sixteen bytes are exactly 2 x 2 pixels of 4 bytes, so the first refusal can come only from the
  // channel code. The 16-bit form needs 2 x 2 x 8 = 32 bytes, which makes 31 one short as well.
  const Bytes four(16, 0x11);
  EXPECT_EQ(Decode(DecodeBgraImage, image_writers::WriteBgra(0x20202020u, 2, 2, four)), -1);
  EXPECT_EQ(Decode(DecodeBgraImage, image_writers::WriteBgra(0x08080808u, 2, 2, Bytes(15, 1))), -1)
      << "one byte short";
  EXPECT_EQ(Decode(DecodeBgraImage, image_writers::WriteBgra(0x10101010u, 2, 2, Bytes(31, 1))), -1);
  // 65536 x 65536 once wrapped to a 0-byte block; 2^31 turned negative.
  for (uint32_t side : {65536u, 0x80000000u, 32768u, 0u}) {
    // Side 32768 needs 32768 x 32768 x 4 = 2^32 bytes, which is also 0 in 32 bits, and side 0 is
    // an empty picture. With 16 bytes of data behind each header, a size check that wraps would
    // let the decoder read far past them.
    EXPECT_EQ(Decode(DecodeBgraImage, image_writers::WriteBgra(0x08080808u, side, side, four)), -1)
        << side;
  }
  EXPECT_EQ(Decode(DecodeBgraImage, Bytes{'B', 'G', 'R', 'A', 8, 8, 8}), -1) << "short header";
}

// ---- TGA ----

// A 2 x 2 true-colour TGA whose file pixels are 24-bit values 1, 2, 3, 4.
Tga FourPixels(uint8_t descriptor) {
  Tga tga;
  tga.Width = 2;
  tga.Height = 2;
  tga.Descriptor = descriptor;
  // Each pixel is stored low byte first with its value in that byte, so Pixel gives back plain 1
  // to 4 and a misplaced pixel shows by its number.
  tga.Data = {1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0};
  return tga;
}

TEST_F(RawDecoderTest, TgaPlacesTheFirstFilePixelInTheNamedCorner) {
  struct Case {
    uint8_t Descriptor;
    uint32_t Rows[2][2];
  };
  // Bit 0x10 of the descriptor runs a row from right to left and bit 0x20 runs the rows from the
  // top down. With 0x10 alone the first pixel lands bottom right, so the lower row reads 2, 1 and
  // the upper one 4, 3.
  const Case cases[] = {{0x00, {{3, 4}, {1, 2}}},
                        {0x10, {{4, 3}, {2, 1}}},
                        {0x20, {{1, 2}, {3, 4}}},
                        {0x30, {{2, 1}, {4, 3}}}};
  for (const Case& c : cases) {
    for (uint8_t type : {2, 10}) {
      SCOPED_TRACE(std::to_string(c.Descriptor) + " type " + std::to_string(type));
      Tga tga = FourPixels(c.Descriptor);
      tga.ImageType = type;
      // A header byte below 0x80 starts a literal packet of its value plus one pixels. 0x00
      // carries pixel 1 and 0x02 carries pixels 2, 3 and 4, so the second packet crosses from one
      // row into the next and must follow the same orientation as uncompressed data.
      if (type == 10) tga.Data = {0x00, 1, 0, 0, 0x02, 2, 0, 0, 3, 0, 0, 4, 0, 0};
      ASSERT_EQ(Decode(DecodeTgaImage, image_writers::WriteTga(tga)), 0);
      for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) EXPECT_EQ(Pixel(x, y), c.Rows[y][x]) << x << "," << y;
      }
    }
  }
}

TEST_F(RawDecoderTest, TgaFormatsAndLayout) {
  Tga tga = FourPixels(0x20);
  tga.Id = "0123456789";
  const Bytes file = image_writers::WriteTga(tga);
  // The fixed header takes 18 bytes and the ID 10 more. Checking the written byte first separates
  // a wrong file from a decoder that does not skip the ID.
  ASSERT_EQ(file[28], 1) << "ID length 10 puts the pixels at 28";
  ASSERT_EQ(Decode(DecodeTgaImage, file), 0);
  EXPECT_EQ(Pixel(0, 0), 1u);
  // Rows are packed: 2 pixels of 3 bytes give 6, with no rounding up to a multiple of 4.
  EXPECT_EQ(image_.Pitch, 6);

  tga = FourPixels(0x20);
  tga.Width = 1;
  tga.Height = 1;
  tga.PixelBits = 16;
  // All sixteen bits are set. Each 5-bit channel holds 31 and widens to 31 x 8 = 248, or 0xF8,
  // while bit 15 belongs to no channel and is reported in the NM mask instead of as alpha.
  tga.Data = {0xFF, 0xFF};
  ASSERT_EQ(Decode(DecodeTgaImage, image_writers::WriteTga(tga)), 0);
  EXPECT_EQ(Pixel(0, 0), 0x00F8F8F8u) << "white without alpha";
  EXPECT_EQ(image_.Format.NM, 0x8000u);

  // Width and height are still 1 from the 16-bit case, so four bytes are the whole picture. The
  // footer written behind them must not disturb the pixel, whose fourth byte is kept.
  tga.PixelBits = 32;
  tga.Data = {1, 2, 3, 4};
  tga.Footer = true;
  ASSERT_EQ(Decode(DecodeTgaImage, image_writers::WriteTga(tga)), 0);
  EXPECT_EQ(Pixel(0, 0), 0x04030201u);

  // Both files carry all the bytes their width asks for, 4095 x 3 and 4096 x 3, so the second is
  // refused for its width alone: 4095 is the largest accepted.
  for (uint16_t width : {4095, 4096}) {
    tga = FourPixels(0x20);
    tga.Width = width;
    tga.Height = 1;
    tga.PixelBits = 8 * 3;
    tga.Data.assign(width * 3u, 9);
    EXPECT_EQ(Decode(DecodeTgaImage, image_writers::WriteTga(tga)), width == 4095 ? 0 : -1);
  }
}

TEST_F(RawDecoderTest, TgaExpandsTheColourMap) {
  Tga tga;
  tga.MapType = 1;
  tga.ImageType = 9;
  tga.MapFirst = 4;
  tga.MapLength = 16;
  tga.MapEntryBits = 24;
  tga.PixelBits = 8;
  tga.Width = 4;
  tga.Height = 2;
  tga.Descriptor = 0x00;  // bottom row first
  // Stored entry i is the colour 0x800000 + i + 1. The map begins at index 4, so index 4 reads
  // entry 0 (0x800001), index 19 reads entry 15 (0x800010), and an index below 4 has no entry and
  // gives 0.
  for (int i = 0; i < 16; ++i) tga.Map.insert(tga.Map.end(), {uint8_t(i + 1), 0, 0x80});
  tga.Data = {0x82, 4,      // index 4 three times: the first stored entry
              0x01, 0, 19,  // black, then the last stored entry
              0x81, 5,      // a repeat running past the picture is cut
              0x7F, 7, 7};  // and so is a literal packet
  // The file fills the bottom row first. Three pixels of index 4 and the 0 complete it, then 19
  // opens the top row and index 5 takes two more. That makes seven of eight, so the last packet,
  // which announces 128 pixels, places only its first index, 7, as 0x800004.
  ASSERT_EQ(Decode(DecodeTgaImage, image_writers::WriteTga(tga)), 0);
  const uint32_t bottom[4] = {0x800001, 0x800001, 0x800001, 0};
  const uint32_t top[4] = {0x800010, 0x800002, 0x800002, 0x800004};
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(Pixel(x, 1), bottom[x]) << x;
    EXPECT_EQ(Pixel(x, 0), top[x]) << x;
  }
  // Packets that end early leave the rest 0; type 1 reads indices as stored.
  tga.Data = {0x83, 6};
  // 0x83 repeats index 6 four times, which fills just the bottom row with 0x800003. The data ends
  // there and decoding still succeeds, with the top row left at 0.
  ASSERT_EQ(Decode(DecodeTgaImage, image_writers::WriteTga(tga)), 0);
  EXPECT_EQ(Pixel(3, 1), 0x800003u);
  EXPECT_EQ(Pixel(0, 0), 0u);
  tga.ImageType = 1;
  tga.Descriptor = 0x20;
  // The descriptor is now top row first, so 4 to 7 make the upper row and end in 0x800004. Indices
  // 0 to 3 lie before the map's first index and turn the lower row black.
  tga.Data = {4, 5, 6, 7, 0, 1, 2, 3};
  ASSERT_EQ(Decode(DecodeTgaImage, image_writers::WriteTga(tga)), 0);
  EXPECT_EQ(Pixel(3, 0), 0x800004u);
  EXPECT_EQ(Pixel(3, 1), 0u);
}

TEST_F(RawDecoderTest, TgaRefusesDamagedHeadersAndShortData) {
  struct Case {
    const char* Why;
    // Captureless lambdas convert to this plain function pointer. Each one damages a fresh copy of
    // a file that decodes, so a refusal belongs to the named change.
    void (*Change)(Tga*);
  };
  const Case cases[] = {
      {"type 3", [](Tga* t) { t->ImageType = 3; }},
      {"type 0", [](Tga* t) { t->ImageType = 0; }},
      {"x origin", [](Tga* t) { t->OriginX = 1; }},
      {"y origin", [](Tga* t) { t->OriginY = 2; }},
      {"depth 8", [](Tga* t) { t->PixelBits = 8; }},
      {"short data", [](Tga* t) { t->Data.pop_back(); }},
      {"mapped without a map",
       [](Tga* t) { t->ImageType = 1, t->PixelBits = 8, t->MapEntryBits = 24; }},
      {"map past 256 entries",
       [](Tga* t) {
         t->MapType = 1, t->ImageType = 1, t->PixelBits = 8, t->MapEntryBits = 24;
         // 250 + 7 = 257 passes the last 8-bit index by one. The map holds its full 7 x 3 = 21
         // bytes and the pixels use indices within it, so only the range can cause the refusal.
         t->MapFirst = 250, t->MapLength = 7, t->Map.assign(21, 1), t->Data = {250, 251, 252, 253};
       }},
      {"16-bit indices",
       [](Tga* t) {
         t->MapType = 1, t->ImageType = 1, t->PixelBits = 16, t->MapEntryBits = 24;
         t->MapLength = 2, t->Map.assign(6, 1), t->Data.assign(8, 0);
       }},
      {"short map",
       [](Tga* t) {
         t->MapType = 1, t->ImageType = 1, t->PixelBits = 8, t->MapEntryBits = 24;
         // The header promises 200 x 3 = 600 bytes of map while 6 map bytes and 4 pixels follow,
         // so the map must be checked against the stream before it is read.
         t->MapLength = 200, t->Map.assign(6, 1), t->Data.assign(4, 0);
       }},
  };
  for (const Case& c : cases) {
    Tga tga = FourPixels(0x20);
    c.Change(&tga);
    EXPECT_EQ(Decode(DecodeTgaImage, image_writers::WriteTga(tga)), -1) << c.Why;
  }
  // A stream shorter than a footer: no footer, and no seek before its start.
  EXPECT_EQ(Decode(DecodeTgaImage, Bytes{0, 0, 2, 0, 0}), -1);
  Tga tiny = FourPixels(0x20);
  tiny.Width = tiny.Height = 1;
  tiny.Data = {7, 8, 9};
  const Bytes file = image_writers::WriteTga(tiny);
  // 18 header bytes and 3 pixel bytes make 21, fewer than the 26 of a footer, so looking for one
  // must not turn a good small file into a refusal.
  ASSERT_LT(file.size(), 26u);
  ASSERT_EQ(Decode(DecodeTgaImage, file), 0);
  EXPECT_EQ(Pixel(0, 0), 0x090807u);
}

// ---- DDS ----

TEST_F(RawDecoderTest, DdsTakesItsLayoutFromTheFourCCOrTheMasks) {
  Dds dds;
  dds.FormatFlags = 0x4;
  dds.FourCC = 23;
  dds.BitCount = 0;
  dds.Flags |= 0x8;
  dds.Pitch = 4;
  dds.Width = 2;
  // The first pixel is 0xF81F: red 31, green 0, blue 31, which widens to 0x00F800F8. The bit count
  // of 0 shows that the depth comes from the FourCC here.
  dds.Data = {0x1F, 0xF8, 0xE0, 0x07};
  ASSERT_EQ(Decode(DecodeDdsImage, image_writers::WriteDds(dds)), 0);
  EXPECT_EQ(image_.Format.RM, 0xF800u);
  EXPECT_EQ(image_.Format.GM, 0x07E0u);
  EXPECT_EQ(image_.Format.BM, 0x001Fu);
  EXPECT_EQ(Pixel(0, 0), 0x00F800F8u);

  // FourCC writers often leave the bit count at 0 and set no pitch flag: the
  // rows are packed at the FourCC's bit count.
  Dds packed;
  packed.FormatFlags = 0x4;
  packed.FourCC = 21;  // A8R8G8B8
  packed.BitCount = 0;
  packed.Width = 2;
  packed.Height = 2;
  packed.Data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // A row is 2 x 4 = 8 bytes and both rows use all 16. The last pixel is bytes 13 to 16, read low
  // byte first as 0x100F0E0D.
  ASSERT_EQ(Decode(DecodeDdsImage, image_writers::WriteDds(packed)), 0);
  EXPECT_EQ(image_.Pitch, 8);
  EXPECT_EQ(image_.Format.AM, 0xFF000000u);
  EXPECT_EQ(Pixel(1, 1), 0x100F0E0Du);
  packed.Data.pop_back();
  EXPECT_EQ(Decode(DecodeDdsImage, image_writers::WriteDds(packed)), -1) << "one byte short";

  Dds rgb;
  rgb.Data = {1, 2, 3, 4};
  rgb.Signature = "DDSX";
  ASSERT_EQ(Decode(DecodeDdsImage, image_writers::WriteDds(rgb)), 0)
      << "the fourth byte is not tested";
  EXPECT_EQ(image_.Format.ColorBitDepth, 32);
  EXPECT_EQ(image_.Format.AW, 0) << "X8R8G8B8";
  EXPECT_EQ(image_.Pitch, 4) << "bit count / 8 x width without the pitch flag";
  EXPECT_EQ(Pixel(0, 0), 0x00030201u);

  rgb.FormatFlags = 0x44;  // not exactly FourCC: the masks decide
  rgb.FourCC = 23;
  ASSERT_EQ(Decode(DecodeDdsImage, image_writers::WriteDds(rgb)), 0);
  EXPECT_EQ(image_.Format.ColorBitDepth, 32);

  rgb.Flags |= 0x8;
  rgb.Pitch = 8;
  // One 32-bit pixel needs 4 bytes, so a pitch of 8 adds 4 bytes of padding, and the data must
  // cover the whole pitch.
  rgb.Data.assign(8, 0x44);
  ASSERT_EQ(Decode(DecodeDdsImage, image_writers::WriteDds(rgb)), 0);
  EXPECT_EQ(image_.Pitch, 8) << "the header's pitch";
}

TEST_F(RawDecoderTest, DdsEightBitLayoutsBecomePaletteImages) {
  Dds dds;
  dds.FormatFlags = 0x4;
  dds.FourCC = 27;  // R3G3B2
  dds.BitCount = 8;
  dds.Width = 4;
  // The bytes set red alone, green alone, blue alone and all bits. Full channels must reach 0xFF
  // whether they have 3 bits or 2, so 0x03 gives blue 255.
  dds.Data = {0xE0, 0x1C, 0x03, 0xFF};
  ASSERT_EQ(Decode(DecodeDdsImage, image_writers::WriteDds(dds)), 0);
  EXPECT_EQ(image_.Format.PixelByte, 1);
  EXPECT_EQ(image_.Format.AW, 0);
  EXPECT_EQ(Pixel(0, 0), 0x00FF0000u);
  EXPECT_EQ(Pixel(1, 0), 0x0000FF00u);
  EXPECT_EQ(Pixel(2, 0), 0x000000FFu);
  EXPECT_EQ(Pixel(3, 0), 0x00FFFFFFu);
  EXPECT_EQ(image_.Format.Palette[0x20], 0x00240000u) << "3 bits of 1 widen to 36";
}

TEST_F(RawDecoderTest, DdsRefusesWhatItCannotRead) {
  struct Case {
    const char* Why;
    void (*Change)(Dds*);
  };
  const Case cases[] = {
      {"DXT1", [](Dds* d) { d->FormatFlags = 0x4, d->FourCC = 0x31545844u; }},
      {"neither FourCC nor RGB", [](Dds* d) { d->FormatFlags = 0x2; }},
      {"bit count 12", [](Dds* d) { d->BitCount = 12; }},
      {"RGB bit count 0", [](Dds* d) { d->BitCount = 0; }},
      {"mask above the bit count", [](Dds* d) { d->BitCount = 16, d->Masks[0] = 0x10000; }},
      {"pitch 0", [](Dds* d) { d->Flags |= 0x8, d->Pitch = 0; }},
      {"pitch below the row", [](Dds* d) { d->Flags |= 0x8, d->Pitch = 7; }},
      {"pitch x height wraps",
       [](Dds* d) { d->Flags |= 0x8, d->Pitch = 0x80000000u, d->Height = 2; }},
      {"short data", [](Dds* d) { d->Data.pop_back(); }},
      {"not DDS", [](Dds* d) { d->Signature = "DDT "; }},
  };
  for (const Case& c : cases) {
    Dds dds;
    dds.Width = 2;
    // Two 32-bit pixels fill exactly 8 bytes, which makes 7 the nearest pitch that is too small
    // and the popped byte a real shortage. The wrapping case has 0x80000000 x 2 = 2^32, or 0 in 32
    // bits.
    dds.Data.assign(8, 0x33);
    c.Change(&dds);
    EXPECT_EQ(Decode(DecodeDdsImage, image_writers::WriteDds(dds)), -1) << c.Why;
  }
}

}  // namespace
