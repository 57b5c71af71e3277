// Small MEMIMGs for the drawing tests: set up, filled with chosen or
// pseudo-random pixels, read back; and the DrawState a draw reads.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>

#include "display/DisplaySeams.h"
#include "render/BlendTables.h"
#include "render/MemImg.h"

class TestImage {
 public:
  TestImage(int width, int height, int imageFormat, int paletteFlag = 0, int alphaFlag = 0,
            uint32_t key = 0, int extras = 0) {
    std::memset(&image_, 0, sizeof(image_));
    ok_ = SetupMEMIMG(&image_, width, height, -1, key, imageFormat, paletteFlag, alphaFlag,
                      extras) == 0;
    if (ok_) std::memset(image_.Pixels, 0, static_cast<size_t>(image_.Height) * image_.Pitch);
  }
  ~TestImage() { FreeMEMIMG(&image_); }
  TestImage(const TestImage&) = delete;
  TestImage& operator=(const TestImage&) = delete;

  bool Ok() const { return ok_; }
  MEMIMG* operator->() { return &image_; }
  MEMIMG* Get() { return &image_; }
  int Width() const { return image_.Width; }
  int Height() const { return image_.Height; }
  int Bytes() const { return image_.Format->PixelByte; }

  uint32_t At(int x, int y) const {
    const uint8_t* p = image_.Pixels + static_cast<ptrdiff_t>(y) * image_.Pitch +
                       static_cast<ptrdiff_t>(x) * image_.Format->PixelByte;
    switch (image_.Format->PixelByte) {
      case 1:
        return *p;
      case 2: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
      }
      default: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
      }
    }
  }
  void Set(int x, int y, uint32_t value) {
    uint8_t* p = image_.Pixels + static_cast<ptrdiff_t>(y) * image_.Pitch +
                 static_cast<ptrdiff_t>(x) * image_.Format->PixelByte;
    switch (image_.Format->PixelByte) {
      case 1:
        *p = static_cast<uint8_t>(value);
        break;
      case 2: {
        uint16_t v = static_cast<uint16_t>(value);
        std::memcpy(p, &v, 2);
        break;
      }
      default:
        std::memcpy(p, &value, 4);
        break;
    }
  }
  // Every pixel from the generator, masked to `mask`.
  void FillRandom(std::mt19937& random, uint32_t mask) {
    for (int y = 0; y < image_.Height; ++y)
      for (int x = 0; x < image_.Width; ++x) Set(x, y, static_cast<uint32_t>(random()) & mask);
  }
  void CopyFrom(const TestImage& other) {
    std::memcpy(image_.Pixels, other.image_.Pixels,
                static_cast<size_t>(image_.Height) * image_.Pitch);
  }
  bool SamePixels(const TestImage& other) const {
    for (int y = 0; y < image_.Height; ++y)
      for (int x = 0; x < image_.Width; ++x)
        if (At(x, y) != other.At(x, y)) return false;
    return true;
  }

 private:
  MEMIMG image_;
  bool ok_ = false;
};

// The blend state a draw reads, with the clip area over a w x h target.
inline void SetDrawStateForTest(int mode, int param, uint32_t bright, RECT area) {
  DrawState.DrawBlendMode = mode;
  DrawState.DrawBlendParam = param;
  DrawState.DrawBright = bright;
  DrawState.DrawArea = area;
}

// ---- Sources for the blit tests ----

enum class TestSource { Direct, Palette, Alpha };

constexpr uint32_t TestKey16 = 0x1234;
constexpr uint32_t TestKey32 = 0x00123456;
constexpr uint32_t TestKeyIndex = 5;

inline uint32_t TestSourceKey(bool wide, TestSource kind) {
  return kind == TestSource::Palette ? TestKeyIndex : (wide ? TestKey32 : TestKey16);
}

// Pixels with some keys (and, for 32 bits, the key's colour with another
// byte 3, which is no key), or alphas 0, 255 and between; a random palette.
inline void FillTestSource(TestImage& s, bool wide, TestSource kind, std::mt19937& random) {
  for (int y = 0; y < s.Height(); ++y) {
    for (int x = 0; x < s.Width(); ++x) {
      uint32_t r = static_cast<uint32_t>(random());
      int pick = static_cast<int>(random() % 5);
      uint32_t v;
      if (kind == TestSource::Palette) {
        v = pick == 0 ? TestKeyIndex : r % 256;
      } else if (kind == TestSource::Alpha) {
        uint32_t a = pick == 0 ? 0 : (pick == 1 ? 255 : (r >> 24) % 254 + 1);
        v = wide ? ((r & 0xFFFFFF) | (a << 24)) : ((r & 0xFFFF) | (a << 16) | (r & 0xFF000000));
      } else if (wide) {
        v = pick == 0 ? TestKey32 : (pick == 1 ? (TestKey32 | 0xFF000000u) : r);
      } else {
        v = pick == 0 ? TestKey16 : (r & 0xFFFF);
      }
      s.Set(x, y, v);
    }
  }
  if (kind == TestSource::Palette) {
    for (int i = 0; i < 256; ++i) {
      uint32_t r = static_cast<uint32_t>(random());
      if (wide) {
        s->PaletteBuffer.Xrgb8888[i] = r & 0xFFFFFF;
      } else {
        s->PaletteBuffer.Rgb565[i] = static_cast<uint16_t>(r);
      }
    }
    s->PaletteColorNum = 256;
  }
}

// What one source pixel gives a draw with transparent flag `trans`.
struct TestSourcePixel {
  bool Skip;
  uint32_t Colour;  // the colour s the row receives
  int Alpha;        // the alpha weight, -1 when none
  bool Opaque;      // an alpha-255 pixel under the transparent flag
};

inline TestSourcePixel ClassifyTestSource(TestImage& s, bool wide, TestSource kind, int trans,
                                          int u, int v) {
  uint32_t raw = s.At(u, v);
  TestSourcePixel p{false, raw, -1, false};
  if (kind == TestSource::Palette) {
    p.Colour = wide ? s->PaletteBuffer.Xrgb8888[raw] : s->PaletteBuffer.Rgb565[raw];
    p.Skip = trans != 0 && raw == TestKeyIndex;
  } else if (kind == TestSource::Alpha) {
    int a = static_cast<int>(wide ? raw >> 24 : (raw >> 16) & 0xFF);
    if (!wide) p.Colour = raw & 0xFFFF;
    p.Alpha = a;
    if (trans != 0 && a == 0) p.Skip = true;
    if (trans != 0 && a == 255) {
      p.Alpha = -1;
      p.Opaque = true;
    }
  } else {
    p.Skip = trans != 0 && raw == (wide ? TestKey32 : TestKey16);
  }
  return p;
}
