// Shared pieces of the renderer benchmark: the screen sizes, pixel buffers
// with deterministic contents, the throughput counter, and the rows of the
// summary table (each of our operations with the peers it is compared to).
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

struct BenchSize {
  int W;
  int H;
  const char* Name;
};

// The two screens every operation is measured on.
inline const std::vector<BenchSize>& BenchSizes() {
  static const std::vector<BenchSize> sizes = {{640, 480, "640x480"}, {1920, 1080, "1920x1080"}};
  return sizes;
}

// Pixels drawn per iteration as a rate ("px/s", printed with SI prefixes:
// 1.2G/s is 1200 megapixels per second); the summary table gives Mpx/s.
inline void SetPixelRate(benchmark::State& state, double pixels) {
  state.counters["px/s"] = benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate);
}

// A 64-byte aligned block of rows; the pitch is the row's bytes rounded up to
// 16, as the library rounds its own images.
class PixelBuffer {
 public:
  PixelBuffer(int width, int height, int bytesPerPixel)
      : width_(width), height_(height), bytes_(bytesPerPixel) {
    pitch_ = (width * bytesPerPixel + 15) & ~15;
    size_t size = static_cast<size_t>(pitch_) * height;
    data_ = static_cast<uint8_t*>(std::aligned_alloc(64, (size + 63) & ~size_t{63}));
    std::memset(data_, 0, size);
  }
  ~PixelBuffer() { std::free(data_); }
  PixelBuffer(const PixelBuffer&) = delete;
  PixelBuffer& operator=(const PixelBuffer&) = delete;

  uint8_t* Data() { return data_; }
  uint8_t* Row(int y) { return data_ + static_cast<ptrdiff_t>(y) * pitch_; }
  int Pitch() const { return pitch_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  size_t Bytes() const { return static_cast<size_t>(pitch_) * height_; }

 private:
  int width_, height_, bytes_, pitch_;
  uint8_t* data_;
};

// Deterministic pixel contents shared by our images and the peers' so every
// side draws the same picture.
inline uint32_t BenchNoise(int x, int y, uint32_t seed) {
  uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u ^ seed;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}
// Sprite-like transparency: a quarter of the picture in runs of 7 pixels,
// shifted from row to row so runs start anywhere in a register.
inline int BenchRun(int x, int y) { return (((x + 3 * y) / 7) + y / 5) & 3; }
inline bool BenchKeyed(int x, int y) { return BenchRun(x, y) == 0; }
// Alpha: a quarter 0, a quarter 255, the rest translucent.
inline uint32_t BenchAlpha(int x, int y) {
  switch (BenchRun(x, y)) {
    case 0:
      return 0;
    case 1:
      return 255;
    default:
      return 1 + (BenchNoise(x, y, 77) % 254);
  }
}
constexpr uint32_t BenchKey32 = 0x00FF00FFu;
constexpr uint32_t BenchKey16 = 0xF81Fu;

inline uint32_t To565(uint32_t xrgb) {
  return ((xrgb >> 8) & 0xF800) | ((xrgb >> 5) & 0x07E0) | ((xrgb >> 3) & 0x1F);
}

// Picture fillers over raw rows: opaque noise, the same with key pixels, and
// noise with alpha in byte 3 (straight, or premultiplied for the peers that
// want it).
enum class BenchPicture { Opaque, Keyed, Alpha, AlphaPremultiplied };

inline void FillPicture32(PixelBuffer& b, BenchPicture kind, uint32_t seed) {
  for (int y = 0; y < b.Height(); ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(b.Row(y));
    for (int x = 0; x < b.Width(); ++x) {
      uint32_t c = BenchNoise(x, y, seed) & 0x00FFFFFFu;
      if (kind == BenchPicture::Keyed && BenchKeyed(x, y)) c = BenchKey32;
      if (kind == BenchPicture::Alpha) c |= BenchAlpha(x, y) << 24;
      if (kind == BenchPicture::AlphaPremultiplied) {
        uint32_t a = BenchAlpha(x, y);
        uint32_t r = ((c >> 16) & 0xFF) * a / 255, g = ((c >> 8) & 0xFF) * a / 255,
                 bl = (c & 0xFF) * a / 255;
        c = (a << 24) | (r << 16) | (g << 8) | bl;
      }
      if (kind == BenchPicture::Opaque) c |= 0xFF000000u;
      row[x] = c;
    }
  }
}
inline void FillPicture16(PixelBuffer& b, BenchPicture kind, uint32_t seed) {
  for (int y = 0; y < b.Height(); ++y) {
    uint16_t* row = reinterpret_cast<uint16_t*>(b.Row(y));
    for (int x = 0; x < b.Width(); ++x) {
      uint32_t c = To565(BenchNoise(x, y, seed));
      if (kind == BenchPicture::Keyed && BenchKeyed(x, y)) c = BenchKey16;
      row[x] = static_cast<uint16_t>(c);
    }
  }
}

// One line of the summary: an operation of ours and the benchmarks it is
// compared with. Names are benchmark names; a peer may be missing from a run
// (filtered out), and is then left out of the table.
struct BenchPeer {
  std::string Label;
  std::string Benchmark;
};
struct BenchTableRow {
  std::string Operation;  // what we draw, with depth and size
  std::string Ours;       // benchmark name of our operation
  std::string Scalar;     // the same forced to the scalar kernels, or empty
  std::string Memcpy;     // memcpy of the same bytes
  std::vector<BenchPeer> Peers;
};
std::vector<BenchTableRow>& BenchTable();

// Registration hooks of the two halves of the program.
void RegisterPeerBenchmarks();
void RegisterOurBenchmarks();

// Benchmark names, built the same way on both sides.
inline std::string BenchName(const std::string& group, const std::string& op, int depth,
                             const BenchSize& size) {
  return group + "/" + op + "/" + std::to_string(depth) + "/" + size.Name;
}
