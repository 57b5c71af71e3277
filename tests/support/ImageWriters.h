// Test-side writers of the image files the decoders read (BMP, TGA, DDS and
// the raw BGRA format) and, through libpng's and libjpeg's own encoders, PNG
// and JPEG, so every fixture is made at test time. Written from the formats,
// independently of the decoders.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace image_writers {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes* out, uint32_t value);
void Put32(Bytes* out, uint32_t value);

// ---- BMP ----
struct Bmp {
  int32_t Width = 1;
  int32_t Height = 1;  // negative: rows stored top-down
  uint16_t BitCount = 24;
  uint32_t Compression = 0;       // 0 RGB, 1 RLE8, 2 RLE4, 3 bit fields
  uint32_t HeaderSize = 40;       // 40, 108 or 124; the extra bytes are zero
  std::vector<uint32_t> Palette;  // 0x00RRGGBB, stored as B, G, R, 0
  std::vector<uint32_t> Masks;    // written at offset 40 of the header (after a 40-byte one)
  Bytes Data;                     // the pixel data as stored
  int64_t DataOffset = -1;        // bfOffBits; -1: right after the table
};
Bytes WriteBmp(const Bmp& bmp);
// Pixel values (colour indices or raw pixels) of `bits` bits, rows padded to
// 4 bytes, bottom row first unless `topDown`.
Bytes PackBmpRows(int width, int height, int bits, bool topDown,
                  const std::function<uint32_t(int x, int y)>& value);

// ---- TGA ----
struct Tga {
  uint8_t MapType = 0;
  uint8_t ImageType = 2;
  uint16_t MapFirst = 0;
  uint16_t MapLength = 0;
  uint8_t MapEntryBits = 0;
  uint16_t OriginX = 0;
  uint16_t OriginY = 0;
  uint16_t Width = 1;
  uint16_t Height = 1;
  uint8_t PixelBits = 24;
  uint8_t Descriptor = 0x20;  // top row first, left to right
  std::string Id;
  Bytes Map;   // MapLength entries
  Bytes Data;  // pixels or packets as stored
  bool Footer = false;
};
Bytes WriteTga(const Tga& tga);

// ---- DDS ----
struct Dds {
  std::string Signature = "DDS ";
  uint32_t Flags = 0x1007;  // caps, height, width, pixel format
  uint32_t Width = 1;
  uint32_t Height = 1;
  uint32_t Pitch = 0;
  uint32_t FormatFlags = 0x40;
  uint32_t FourCC = 0;
  uint32_t BitCount = 32;
  uint32_t Masks[4] = {0xFF0000u, 0xFF00u, 0xFFu, 0};
  Bytes Data;
};
Bytes WriteDds(const Dds& dds);

// ---- Raw BGRA ----
Bytes WriteBgra(uint32_t channelCode, uint32_t width, uint32_t height, const Bytes& pixels);

// ---- PNG and JPEG through their libraries ----
struct Png {
  int Width = 1;
  int Height = 1;
  int ColorType = 2;  // PNG colour types 0, 2, 3, 4, 6
  int BitDepth = 8;
  bool Interlaced = false;
  std::vector<uint32_t> Palette;  // 0x00RRGGBB
  Bytes Transparency;             // the tRNS chunk: palette alphas, or grey/RGB 16-bit values
  Bytes Rows;                     // packed rows as PNG stores them, top first
};
Bytes WritePng(const Png& png);
// components 1 (grey), 3 (RGB) or 4 (CMYK); samples top row first.
Bytes WriteJpeg(int width, int height, int components, const Bytes& samples,
                bool progressive = false);

}  // namespace image_writers
