/*
 * Holds a picture as a row-by-row array of colours, draws simple shapes into it and serialises it
 * as a BMP. The shapes and blending all write through Set, which does the clipping, so callers may
 * draw partly outside the picture.
 */
#include "Picture.h"

namespace gamedata {

namespace {

// BMP fields are little-endian, so the low byte goes first.
void Put16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(v & 0xFF);
  out->push_back((v >> 8) & 0xFF);
}

void Put32(std::vector<uint8_t>* out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

}  // namespace

Picture::Picture(int width, int height, Rgb fill)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, fill) {}

void Picture::Set(int x, int y, Rgb colour) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  pixels_[static_cast<size_t>(y) * width_ + x] = colour;
}

void Picture::FillRect(int x1, int y1, int x2, int y2, Rgb colour) {
  for (int y = y1; y < y2; ++y) {
    for (int x = x1; x < x2; ++x) Set(x, y, colour);
  }
}

void Picture::FillDisc(double cx, double cy, double radius, Rgb colour) {
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      // Distance is measured from the pixel's centre, hence the 0.5. A disc at (2, 2) with radius
      // 1 fills the 2x2 block from (1, 1) to (2, 2).
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      if (dx * dx + dy * dy <= radius * radius) Set(x, y, colour);
    }
  }
}

void Picture::Blend(int x, int y, Rgb colour, int coverage) {
  // Bounds are tested here as well as in Set because At reads without a check.
  if (x < 0 || y < 0 || x >= width_ || y >= height_ || coverage <= 0) return;
  const Rgb under = At(x, y);
  auto mix = [coverage](uint8_t a, uint8_t b) {
    // Adding 127 rounds to nearest. Coverage 255 gives exactly b; 40 under 100 at coverage 128
    // gives 18007 / 255 = 70.
    return static_cast<uint8_t>((a * (255 - coverage) + b * coverage + 127) / 255);
  };
  Set(x, y, {mix(under.R, colour.R), mix(under.G, colour.G), mix(under.B, colour.B)});
}

std::vector<uint8_t> Picture::BmpBytes() const {
  // Rounds the row up to a multiple of 4: a width of 63 gives 189 bytes, stored as 192.
  const uint32_t rowBytes = (static_cast<uint32_t>(width_) * 3 + 3) & ~3u;
  const uint32_t dataSize = rowBytes * height_;
  std::vector<uint8_t> out;
  out.reserve(54 + dataSize);
  out.push_back('B');
  out.push_back('M');
  Put32(&out, 54 + dataSize);
  Put32(&out, 0);
  // Pixel data starts after the 14-byte file header and the 40-byte info header.
  Put32(&out, 54);
  Put32(&out, 40);
  Put32(&out, width_);
  Put32(&out, height_);  // positive: bottom row first
  Put16(&out, 1);
  Put16(&out, 24);
  Put32(&out, 0);  // BI_RGB
  Put32(&out, dataSize);
  Put32(&out, 2835);  // 72 dpi
  Put32(&out, 2835);
  Put32(&out, 0);
  Put32(&out, 0);
  for (int y = height_ - 1; y >= 0; --y) {
    for (int x = 0; x < width_; ++x) {
      const Rgb p = At(x, y);
      // BMP stores each pixel as blue, green, red.
      out.push_back(p.B);
      out.push_back(p.G);
      out.push_back(p.R);
    }
    for (uint32_t pad = width_ * 3; pad < rowBytes; ++pad) out.push_back(0);
  }
  return out;
}

}  // namespace gamedata
