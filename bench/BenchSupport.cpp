/*
 * Works out where a benchmark draws, lends the image memory it draws in and computes the pictures
 * it draws. MakeScene turns a size and layout into the clip area, drawn rectangle and first source
 * pixel. PixelBuffer borrows its block from a pool and gives it back when destroyed, so a later
 * buffer may start with old pixels. Pictures come from a hash of the coordinates, which makes them
 * repeatable, and are cached for sharing.
 */
#include "bench/BenchSupport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

const std::vector<BenchSize>& BenchSizes() {
  static const std::vector<BenchSize> sizes = {
      {64, 64, "64x64"}, {640, 480, "640x480"}, {1920, 1080, "1920x1080"}, {4096, 4096, "4096x4096"}};
  return sizes;
}

const char* LayoutName(BenchLayout layout) {
  switch (layout) {
    case BenchLayout::Whole:
      return "whole";
    case BenchLayout::Padded:
      return "padded";
    case BenchLayout::Clipped:
      return "clipped";
  }
  return "";
}

BenchScene MakeScene(int depth, const BenchSize& size, BenchLayout layout, int sourceW,
                     int sourceH) {
  BenchScene s{};
  s.Depth = depth;
  s.Size = size;
  s.Layout = layout;
  s.SourceW = sourceW;
  s.SourceH = sourceH;
  // 68 bytes: a multiple of four (pixman's rule) that moves every row off
  // the 16-, 32- and 64-byte boundaries.
  s.RowPad = layout == BenchLayout::Padded ? 68 : 0;
  s.ClipL = 0;
  s.ClipT = 0;
  s.ClipR = size.W;
  s.ClipB = size.H;
  s.DrawX = 0;
  s.DrawY = 0;
  if (layout == BenchLayout::Clipped) {
    // Cut on all four sides; the source placed left of the clip area and
    // below its top, so it is cut on its left and bottom and starts at an
    // odd column.
    s.ClipL = size.W / 16 + 1;
    s.ClipT = size.H / 16 + 1;
    s.ClipR = size.W - size.W / 16 - 3;
    s.ClipB = size.H - size.H / 16 - 1;
    s.DrawX = -(size.W / 8) - 1;
    s.DrawY = size.H / 8 + 1;
  }
  const int left = std::max(s.ClipL, s.DrawX), top = std::max(s.ClipT, s.DrawY);
  // Unclipped layouts ignore the source's size here, so a stretch from a smaller or larger source
  // still covers the whole destination.
  const int right = layout == BenchLayout::Clipped ? std::min(s.ClipR, s.DrawX + sourceW) : s.ClipR;
  const int bottom = layout == BenchLayout::Clipped ? std::min(s.ClipB, s.DrawY + sourceH) : s.ClipB;
  s.DrawnX = left;
  s.DrawnY = top;
  s.DrawnW = right - left;
  s.DrawnH = bottom - top;
  s.SourceX = left - s.DrawX;
  s.SourceY = top - s.DrawY;
  return s;
}

namespace {

std::multimap<size_t, void*>& FreeBlocks() {
  static std::multimap<size_t, void*> blocks;
  return blocks;
}
std::map<void*, size_t>& BlockSizes() {
  static std::map<void*, size_t> sizes;
  return sizes;
}

}  // namespace

void* TakeImageMemory(size_t bytes) {
  bytes = (bytes + 4095) & ~size_t{4095};
  auto& free = FreeBlocks();
  auto it = free.lower_bound(bytes);
  // lower_bound finds the smallest kept block that fits. One more than a quarter too large is left
  // for a bigger image.
  if (it != free.end() && it->first <= bytes + bytes / 4) {
    void* block = it->second;
    free.erase(it);
    return block;
  }
  void* block = std::aligned_alloc(4096, bytes);
  BlockSizes()[block] = bytes;
  return block;
}

void GiveImageMemory(void* block) {
  // The block must come from TakeImageMemory, whose recorded size is the key it is filed under.
  if (block) FreeBlocks().emplace(BlockSizes()[block], block);
}

void ReleaseImageMemory() {
  for (const auto& [size, block] : FreeBlocks()) {
    // Blocks still lent out keep their size record, so they can be given back after this call.
    BlockSizes().erase(block);
    std::free(block);
  }
  FreeBlocks().clear();
}

PixelBuffer::PixelBuffer(int width, int height, int bytesPerPixel, int rowPad)
    : width_(width), height_(height), bytes_(bytesPerPixel) {
  pitch_ = ((width * bytesPerPixel + 15) & ~15) + rowPad;
  const size_t size = static_cast<size_t>(pitch_) * height + 4096;
  data_ = static_cast<uint8_t*>(TakeImageMemory(size));
  // Clears just the slack page, since a reused block holds old bytes; the rows are left for the
  // caller to fill.
  std::memset(data_ + size - 4096, 0, 4096);
}

PixelBuffer::~PixelBuffer() { GiveImageMemory(data_); }

uint32_t PixelBuffer::Get(int x, int y) const {
  const uint8_t* p = Row(y) + static_cast<ptrdiff_t>(x) * bytes_;
  if (bytes_ == 2) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void PixelBuffer::Set(int x, int y, uint32_t value) {
  uint8_t* p = Row(y) + static_cast<ptrdiff_t>(x) * bytes_;
  if (bytes_ == 2) {
    const uint16_t v = static_cast<uint16_t>(value);
    std::memcpy(p, &v, 2);
  } else {
    std::memcpy(p, &value, 4);
  }
}

namespace {

uint32_t Noise(int x, int y, uint32_t seed) {
  uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u ^ seed;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

// Sprite-like runs of 7 pixels, shifted from row to row so runs start
// anywhere in a register: kind 0 is transparent (a quarter of the picture).
int RunKind(int x, int y) { return (((x + 3 * y) / 7) + y / 5) & 3; }

uint32_t AlphaAt(int x, int y) {
  switch (RunKind(x, y)) {
    case 0:
      return 0;
    case 1:
      return 255;
    default:
      // Gives 1 to 254, so the middle kinds never produce the fully transparent or opaque values
      // of kinds 0 and 1.
      return 1 + (Noise(x, y, 77) % 254);
  }
}

}  // namespace

uint32_t To565(uint32_t rgb) {
  // 0x123456 becomes 0x11AA, which From565 widens to 0x103450; cutting that again gives 0x11AA, so
  // the round trip is stable.
  return ((rgb >> 8) & 0xF800) | ((rgb >> 5) & 0x07E0) | ((rgb >> 3) & 0x1F);
}

uint32_t From565(uint32_t p) {
  return ((p & 0xF800u) << 8) | ((p & 0x07E0u) << 5) | ((p & 0x1Fu) << 3);
}

uint32_t Premultiplied(uint32_t argb) {
  const uint32_t a = argb >> 24;
  // Adding 127 rounds to nearest: 3 at alpha 128 is 1.506 and gives 2. Alpha 255 leaves a channel
  // unchanged.
  auto scale = [a](uint32_t c) { return (c * a + 127) / 255; };
  return (a << 24) | (scale((argb >> 16) & 0xFF) << 16) | (scale((argb >> 8) & 0xFF) << 8) |
         scale(argb & 0xFF);
}

namespace {

uint32_t SourceColour(BenchPicture picture, int depth, int x, int y) {
  uint32_t c = Noise(x, y, 1) & 0x00FFFFFFu;
  if (depth == 16) c = From565(To565(c));
  if (picture == BenchPicture::Keyed && RunKind(x, y) == 0) {
    c = depth == 16 ? From565(BenchKey16) : BenchKey32;
  }
  const uint32_t a = picture == BenchPicture::Alpha ? AlphaAt(x, y) : 255u;
  return (a << 24) | c;
}

uint32_t DestColour(int depth, int x, int y) {
  const uint32_t c = Noise(x, y, 2) & 0x00FFFFFFu;
  return depth == 16 ? From565(To565(c)) : c;
}

// A few pictures by what they show.
class PictureCache {
 public:
  template <class Make>
  BenchPixels Get(uint64_t key, int w, int h, Make make) {
    for (const auto& [k, pixels] : kept_)
      if (k == key) return pixels;
    auto pixels = std::make_shared<std::vector<uint32_t>>(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) (*pixels)[static_cast<size_t>(y) * w + x] = make(x, y);
    // Drops the picture added first, even if it was used lately. Holders of its shared pointer
    // keep it alive.
    if (kept_.size() == 8) kept_.erase(kept_.begin());
    kept_.emplace_back(key, pixels);
    return pixels;
  }

 private:
  std::vector<std::pair<uint64_t, BenchPixels>> kept_;
};

uint64_t PictureKey(int kind, int depth, int w, int h) {
  // The fields stay apart while width and height are below 2^24 and depth is below 256.
  return (static_cast<uint64_t>(kind) << 56) | (static_cast<uint64_t>(depth) << 48) |
         (static_cast<uint64_t>(w) << 24) | static_cast<uint64_t>(h);
}

}  // namespace

BenchPixels SourcePicture(BenchPicture picture, int depth, int w, int h) {
  static PictureCache cache;
  return cache.Get(PictureKey(static_cast<int>(picture), depth, w, h), w, h,
                   [&](int x, int y) { return SourceColour(picture, depth, x, y); });
}

BenchPixels DestPicture(int depth, int w, int h) {
  // Needs a cache apart from SourcePicture's: kind 0 here would give the same key as an opaque
  // source picture.
  static PictureCache cache;
  return cache.Get(PictureKey(0, depth, w, h), w, h,
                   [&](int x, int y) { return DestColour(depth, x, y); });
}
