// Writes the seed corpus of the image pipeline target with the test-side
// image writers: a picture of each kind the game loads, alone, with its
// "_a" companion as a file, and with its alpha image from memory, some
// handed over as a DIB. Usage: image_pipeline_fuzz_seeds <folder>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/SeedFiles.h"
#include "support/ImageWriters.h"

using namespace image_writers;

namespace {

uint32_t Pattern(int x, int y) { return static_cast<uint32_t>(x * 37 + y * 91) * 0x01030507u; }

// flags: bits 0-1 the name, bit 2 the alpha image from memory, bit 3 the
// DIB hand-over, bit 4 that one mirrored.
std::vector<uint8_t> Seed(uint8_t flags, const Bytes& image, const Bytes& alpha) {
  std::vector<uint8_t> out{flags, static_cast<uint8_t>(image.size()),
                           static_cast<uint8_t>(image.size() >> 8)};
  out.insert(out.end(), image.begin(), image.end());
  out.insert(out.end(), alpha.begin(), alpha.end());
  return out;
}

Bytes SmallBmp(int width, int height, int bits) {
  Bmp bmp;
  bmp.Width = width;
  bmp.Height = height;
  bmp.BitCount = static_cast<uint16_t>(bits);
  if (bits <= 8) {
    for (int i = 0; i < (1 << bits); ++i) bmp.Palette.push_back(static_cast<uint32_t>(i) * 0x00112233u);
  }
  bmp.Data = PackBmpRows(width, height, bits, false, Pattern);
  return WriteBmp(bmp);
}

Bytes SmallPng(int width, int height, int colorType) {
  Png png;
  png.Width = width;
  png.Height = height;
  png.ColorType = colorType;
  const int channels = colorType == 6 ? 4 : colorType == 2 ? 3 : 1;
  for (int y = 0; y < height; ++y) {
    png.Rows.push_back(0);  // no filter
    for (int x = 0; x < width * channels; ++x) png.Rows.push_back(static_cast<uint8_t>(Pattern(x, y)));
  }
  return WritePng(png);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string folder = argv[1];
  const Bytes board = SmallBmp(6, 4, 24);
  const Bytes mask = SmallBmp(6, 4, 8);
  SaveSeed(folder, "bmp_alone", Seed(0x00, board, {}));
  SaveSeed(folder, "bmp_companion_file", Seed(0x00, board, mask));
  SaveSeed(folder, "bmp_alpha_memory", Seed(0x04, board, mask));
  SaveSeed(folder, "bmp_dib_mirrored", Seed(0x18, SmallBmp(5, 3, 4), {}));
  SaveSeed(folder, "png_dotted_folder", Seed(0x09, SmallPng(3, 5, 6), SmallPng(3, 5, 0)));
  SaveSeed(folder, "png_sjis_name", Seed(0x02, SmallPng(7, 2, 2), SmallBmp(7, 2, 1)));
  Tga tga;
  tga.Width = 4;
  tga.Height = 2;
  tga.PixelBits = 32;
  for (int i = 0; i < 4 * 2 * 4; ++i) tga.Data.push_back(static_cast<uint8_t>(i * 29));
  SaveSeed(folder, "tga_companion_size_differs", Seed(0x03, WriteTga(tga), SmallBmp(2, 2, 24)));
  return 0;
}
