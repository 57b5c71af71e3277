// Writes the seed corpus of the divided-load target with the test-side
// image writers: the game's three cuts (two marks, three stars, five menu
// items) of pictures of their sizes, one with its "_a" companion, and cuts
// that do not fit the picture. Usage: div_graph_fuzz_seeds <folder>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/SeedFiles.h"
#include "support/ImageWriters.h"

using namespace image_writers;

namespace {

uint32_t Pattern(int x, int y) { return static_cast<uint32_t>(x * 37 + y * 91) * 0x01030507u; }

Bytes Picture(int width, int height, int bits) {
  Bmp bmp;
  bmp.Width = width;
  bmp.Height = height;
  bmp.BitCount = static_cast<uint16_t>(bits);
  if (bits <= 8) {
    for (int i = 0; i < (1 << bits); ++i) bmp.Palette.push_back(static_cast<uint32_t>(i) * 0x00010101u);
  }
  bmp.Data = PackBmpRows(width, height, bits, false, Pattern);
  return WriteBmp(bmp);
}

// The division bytes as the target reads them (each one less than the value).
std::vector<uint8_t> Seed(int columns, int rows, int width, int height, const Bytes& picture,
                          const Bytes& companion) {
  std::vector<uint8_t> out{static_cast<uint8_t>(columns - 1), static_cast<uint8_t>(rows - 1),
                           static_cast<uint8_t>(width - 1), static_cast<uint8_t>(height - 1),
                           static_cast<uint8_t>(picture.size()),
                           static_cast<uint8_t>(picture.size() >> 8)};
  out.insert(out.end(), picture.begin(), picture.end());
  out.insert(out.end(), companion.begin(), companion.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string folder = argv[1];
  // Smaller than the game's pictures, the same shapes.
  SaveSeed(folder, "marks", Seed(2, 1, 11, 11, Picture(22, 11, 24), {}));
  SaveSeed(folder, "stars_with_alpha", Seed(3, 1, 8, 8, Picture(24, 8, 24), Picture(24, 8, 8)));
  SaveSeed(folder, "items", Seed(1, 5, 23, 6, Picture(23, 30, 24), {}));
  SaveSeed(folder, "cut_past_edge", Seed(4, 3, 10, 10, Picture(25, 12, 4), {}));
  return 0;
}
