// Writes the seed corpora of the image decoder fuzz targets with the
// test-side image writers: small files of every kind each decoder reads.
// Usage: image_fuzz_seeds <folder>; the seeds go to <folder>/<target>/
// (bmp, jpeg, png, bgra, tga, dds).
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/ImageWriters.h"

using namespace image_writers;

namespace {

std::string Folder;
// Failures are only ever ANDed in, so one bad write makes the exit code 1 while the remaining
// seeds are still written.
bool Ok = true;

void Save(const std::string& target, const std::string& name, const Bytes& bytes) {
  const std::string dir = Folder + "/" + target;
  // The result is ignored because the folder exists from the second seed of a target on; a real
  // failure shows up when fopen fails. Only the last level is made, so the folder given on the
  // command line must already exist.
  mkdir(dir.c_str(), 0755);
  std::FILE* file = std::fopen((dir + "/" + name).c_str(), "wb");
  Ok &= file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Buffered bytes may reach the disk only here, so a failed close counts as a failed seed.
  if (file != nullptr) Ok &= std::fclose(file) == 0;
}

// Unsigned arithmetic wraps, and each byte gets its own multiplier: (1, 0) gives 37 * 0x01030507 =
// 0x256FBA03, so swapped channels would show.
uint32_t Pattern(int x, int y) { return static_cast<uint32_t>(x * 37 + y * 91) * 0x01030507u; }

// Entry 14 is 0x00FEDECA; from entry 15 (0x010100FD) on, the product spills into the top byte.
std::vector<uint32_t> Palette(int entries) {
  std::vector<uint32_t> out;
  for (int i = 0; i < entries; ++i) out.push_back(static_cast<uint32_t>(i) * 0x00112233u);
  return out;
}

void BmpSeeds() {
  for (int bits : {1, 2, 4, 8, 16, 24, 32}) {
    for (bool topDown : {false, true}) {
      Bmp bmp;
      bmp.Width = 5;
      // A negative height marks a top-down BMP; the row packer takes the positive height and the
      // flag, and both must agree.
      bmp.Height = topDown ? -3 : 3;
      bmp.BitCount = static_cast<uint16_t>(bits);
      if (bits <= 8) bmp.Palette = Palette(1 << bits);
      bmp.Data = PackBmpRows(5, 3, bits, topDown, Pattern);
      Save("bmp", "rgb" + std::to_string(bits) + (topDown ? "td" : "bu") + ".bmp",
           WriteBmp(bmp));
    }
  }
  for (int bits : {16, 32}) {
    for (uint32_t headerSize : {40u, 124u}) {
      Bmp bmp;
      bmp.Width = 3;
      bmp.Height = 2;
      bmp.BitCount = static_cast<uint16_t>(bits);
      bmp.Compression = 3;
      bmp.HeaderSize = headerSize;
      // The masks differ from the usual layouts: 5-6-5 instead of 5-5-5, and red in the low byte
      // instead of the third.
      bmp.Masks = bits == 16 ? std::vector<uint32_t>{0xF800, 0x7E0, 0x1F}
                             : std::vector<uint32_t>{0xFF, 0xFF00, 0xFF0000};
      bmp.Data = PackBmpRows(3, 2, bits, false, Pattern);
      Save("bmp", "fields" + std::to_string(bits) + "h" + std::to_string(headerSize) + ".bmp",
           WriteBmp(bmp));
    }
  }
  Bmp rle8;
  rle8.Width = 9;
  rle8.Height = 3;
  rle8.BitCount = 8;
  rle8.Compression = 1;
  rle8.Palette = Palette(256);
  // Four 7s, a delta of 3 right and 1 up, and two 9s end exactly at column 9; after the end of
  // line come three literals with a pad byte to an even count, another end of line and the end of
  // the bitmap.
  rle8.Data = {4, 7, 0, 2, 3, 1, 2, 9, 0, 0, 0, 3, 1, 2, 3, 0, 0, 0, 0, 1};
  Save("bmp", "rle8.bmp", WriteBmp(rle8));
  Bmp rle4 = rle8;
  rle4.BitCount = 4;
  rle4.Compression = 2;
  rle4.Palette = Palette(16);
  rle4.Data = {5, 0x12, 0, 5, 0x34, 0x56, 0x70, 0, 0, 0, 2, 1, 1, 3, 0x9A, 0, 1};
  Save("bmp", "rle4.bmp", WriteBmp(rle4));
}

void TgaSeeds() {
  for (int type : {2, 10}) {
    for (int bits : {16, 24, 32}) {
      Tga tga;
      tga.ImageType = static_cast<uint8_t>(type);
      tga.Width = 4;
      tga.Height = 3;
      tga.PixelBits = static_cast<uint8_t>(bits);
      // 0x30 sets both origin bits (right to left, top to bottom); 0x00 is the bottom-left origin.
      tga.Descriptor = bits == 24 ? 0x00 : 0x30;
      const int bytes = bits / 8;
      if (type == 2) {
        for (int i = 0; i < 12 * bytes; ++i) tga.Data.push_back(static_cast<uint8_t>(i * 29));
      } else {
        // The high bit marks a run and the low seven bits hold the count less one; 4 + 8 pixels
        // fill the 4x3 image, and the literal packet crosses a row end.
        tga.Data.push_back(0x83);  // four of one pixel
        for (int i = 0; i < bytes; ++i) tga.Data.push_back(0x40);
        tga.Data.push_back(0x07);  // eight literal pixels
        for (int i = 0; i < 8 * bytes; ++i) tga.Data.push_back(static_cast<uint8_t>(i * 13));
      }
      tga.Footer = bits == 32;
      Save("tga", "type" + std::to_string(type) + "_" + std::to_string(bits) + ".tga",
           WriteTga(tga));
    }
  }
  for (int type : {1, 9}) {
    Tga tga;
    tga.MapType = 1;
    tga.ImageType = static_cast<uint8_t>(type);
    // Indices start at 4, so 4 to 11 are the valid ones and the pixel data stays within them. In
    // the type 9 data, 0x82 repeats index 5 three times and 0x04 introduces five literals: 8
    // pixels for 4x2.
    tga.MapFirst = 4;
    tga.MapLength = 8;
    tga.MapEntryBits = 24;
    tga.Width = 4;
    tga.Height = 2;
    tga.PixelBits = 8;
    tga.Id = "seed";
    for (int i = 0; i < 24; ++i) tga.Map.push_back(static_cast<uint8_t>(i * 11));
    tga.Data = type == 1 ? Bytes{4, 5, 6, 7, 8, 9, 10, 11} : Bytes{0x82, 5, 0x04, 4, 6, 7, 8, 11};
    Save("tga", "mapped" + std::to_string(type) + ".tga", WriteTga(tga));
  }
}

void DdsSeeds() {
  struct Row {
    uint32_t FourCC, Bits;
  };
  for (Row row : {Row{20, 24}, Row{21, 32}, Row{23, 16}, Row{26, 16}, Row{27, 8}, Row{31, 32}}) {
    Dds dds;
    dds.FormatFlags = 0x4;
    dds.FourCC = row.FourCC;
    dds.BitCount = row.Bits;
    dds.Width = 3;
    dds.Height = 2;
    dds.Flags |= 0x8;
    // One byte more than a packed row: 24 bits give 3 * 24 / 8 + 1 = 10, so each row ends in
    // padding.
    dds.Pitch = 3 * row.Bits / 8 + 1;
    dds.Data.assign(dds.Pitch * 2, 0x5A);
    Save("dds", "fourcc" + std::to_string(row.FourCC) + ".dds", WriteDds(dds));
  }
  Dds masks;
  masks.FormatFlags = 0x41;
  masks.Masks[3] = 0xFF000000u;
  masks.Width = 2;
  masks.Height = 2;
  masks.Data.assign(16, 0xC3);
  Save("dds", "masks32.dds", WriteDds(masks));
  // The record is reused, so the alpha flag and the alpha mask have to be cleared along with the
  // switch to 3-3-2 bits; four bytes now cover the 2x2 image.
  masks.BitCount = 8;
  masks.FormatFlags = 0x40;
  masks.Masks[0] = 0xE0, masks.Masks[1] = 0x1C, masks.Masks[2] = 0x03, masks.Masks[3] = 0;
  masks.Data.assign(4, 0x6B);
  Save("dds", "masks8.dds", WriteDds(masks));
}

void BgraSeeds() {
  Bytes eight, sixteen;
  for (int i = 0; i < 3 * 2 * 4; ++i) eight.push_back(static_cast<uint8_t>(i * 7));
  for (int i = 0; i < 3 * 2 * 8; ++i) sixteen.push_back(static_cast<uint8_t>(i * 5));
  Save("bgra", "eight.bgra", WriteBgra(0x08080808u, 3, 2, eight));
  Save("bgra", "sixteen.bgra", WriteBgra(0x10101010u, 3, 2, sixteen));
}

void PngSeeds() {
  struct Kind {
    int ColorType, BitDepth, Channels;
  };
  const Kind kinds[] = {{0, 1, 1}, {0, 2, 1}, {0, 8, 1}, {0, 16, 1}, {2, 8, 3}, {2, 16, 3},
                        {3, 4, 1}, {3, 8, 1}, {4, 8, 2}, {6, 8, 4},  {6, 16, 4}};
  for (const Kind& k : kinds) {
    for (bool interlaced : {false, true}) {
      if (interlaced && k.ColorType != 2 && k.ColorType != 3) continue;
      Png png;
      png.Width = 5;
      png.Height = 3;
      png.ColorType = k.ColorType;
      png.BitDepth = k.BitDepth;
      png.Interlaced = interlaced;
      if (k.ColorType == 3) {
        png.Palette = Palette(1 << k.BitDepth);
        // Shorter than the palette: PNG treats entries without a transparency value as opaque.
        png.Transparency = {0, 128, 255};
      }
      // Rounds up to whole bytes: five 4-bit indices take (20 + 7) / 8 = 3 bytes.
      const size_t rowBytes = (5 * k.Channels * k.BitDepth + 7) / 8;
      for (size_t i = 0; i < rowBytes * 3; ++i) png.Rows.push_back(static_cast<uint8_t>(i * 23));
      if (k.ColorType == 3) {
        // Keeps indices inside the palette: at most 7 of 16 entries for each 4-bit half, at most
        // 15 of 256 for 8 bits.
        for (uint8_t& b : png.Rows) b &= k.BitDepth == 4 ? 0x77 : 0x0F;
      }
      Save("png",
           "c" + std::to_string(k.ColorType) + "d" + std::to_string(k.BitDepth) +
               (interlaced ? "i" : "") + ".png",
           WritePng(png));
    }
  }
  Png grey;
  grey.ColorType = 0;
  grey.Width = 2;
  grey.Rows = {10, 20};
  // A big-endian 16-bit grey value of 10, which matches the first pixel and not the second.
  grey.Transparency = {0, 10};
  Save("png", "grey-trns.png", WritePng(grey));
}

void JpegSeeds() {
  for (int components : {1, 3, 4}) {
    for (bool progressive : {false, true}) {
      Bytes samples;
      // 9x5 is no multiple of the 8x8 JPEG block, so blocks are cut at the right and bottom edges.
      for (int i = 0; i < 9 * 5 * components; ++i) samples.push_back(static_cast<uint8_t>(i * 17));
      Save("jpeg", "c" + std::to_string(components) + (progressive ? "p" : "") + ".jpg",
           WriteJpeg(9, 5, components, samples, progressive));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  // Must be set before the seed functions run, since Save builds its paths from it.
  Folder = argv[1];
  BmpSeeds();
  TgaSeeds();
  DdsSeeds();
  BgraSeeds();
  PngSeeds();
  JpegSeeds();
  return Ok ? 0 : 1;
}
