// A 24-bit picture in memory and its BMP file: BI_RGB, a 40-byte header,
// rows bottom-up padded to 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "GameDataColours.h"

namespace gamedata {

class Picture {
 public:
  Picture(int width, int height, Rgb fill);

  int Width() const { return width_; }
  int Height() const { return height_; }
  Rgb At(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
  // Writes are clipped to the picture.
  void Set(int x, int y, Rgb colour);
  void FillRect(int x1, int y1, int x2, int y2, Rgb colour);  // x2, y2 exclusive
  void FillDisc(double cx, double cy, double radius, Rgb colour);
  // Mixes `colour` over the pixel with coverage 0..255.
  void Blend(int x, int y, Rgb colour, int coverage);

  std::vector<uint8_t> BmpBytes() const;

 private:
  int width_;
  int height_;
  std::vector<Rgb> pixels_;
};

}  // namespace gamedata
