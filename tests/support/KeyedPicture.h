// The picture the graph tests load: every pixel's colour from its position
// (no two pixels of a 64 x 32 picture alike, none black, none the key), with
// the magenta key at (1, 1), written as a 24-bit bottom-up BMP.
#pragma once

#include <cstdint>

#include "support/ImageWriters.h"

namespace keyed_picture {

inline uint32_t Pixel(int x, int y) {
  return static_cast<uint32_t>(((x * 4 + 3) & 0xFF) << 16 | ((y * 8 + 7) & 0xFF) << 8 | 0x40);
}
constexpr uint32_t Key = 0xFF00FF;

inline image_writers::Bytes PictureBmp(int width, int height,
                                       uint32_t (*pixel)(int, int) = Pixel) {
  image_writers::Bmp bmp;
  bmp.Width = width;
  bmp.Height = height;
  bmp.Data = image_writers::PackBmpRows(width, height, 24, false, [&](int x, int y) {
    return x == 1 && y == 1 ? Key : pixel(x, y);
  });
  return image_writers::WriteBmp(bmp);
}

}  // namespace keyed_picture
