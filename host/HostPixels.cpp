// The converting pixel copy of the host's GDI, DirectDraw and presenter.
#include "host/HostPixels.h"

#include <algorithm>
#include <cstring>

namespace {

// A mask seen as one run of set bits: 0x07E0 gives Shift 5 and Width 6.
struct Channel {
  uint32_t Mask;
  int Shift;
  int Width;
};

Channel ChannelOf(uint32_t mask) {
  Channel c{mask, 0, 0};
  // The first loop below would never meet a set bit in a zero mask and would shift past bit 31.
  // The zero Width returned here makes Rescale yield 0.
  if (mask == 0) return c;
  while (!((mask >> c.Shift) & 1)) ++c.Shift;
  while (c.Shift + c.Width < 32 && ((mask >> (c.Shift + c.Width)) & 1)) ++c.Width;
  return c;
}

// A value of `from` bits widened (by repeating its bits) or narrowed (by
// truncation) to `to` bits.
uint32_t Rescale(uint32_t value, int from, int to) {
  if (from == 0 || to == 0) return 0;
  if (from >= to) return value >> (from - to);
  uint32_t out = 0;
  int filled = 0;
  // Repetition maps full scale to full scale. Five bits 10101 widened to eight become 1010110101
  // after two rounds, and dropping the two surplus low bits leaves 10101101. `value` must have no
  // bits above `from`, or the copies would run into each other.
  while (filled < to) {
    out = (out << from) | value;
    filled += from;
  }
  return out >> (filled - to);
}

// Bytes are joined lowest first. The 3-byte case never touches a fourth byte, which at the end of
// a row may lie outside the pixels.
uint32_t LoadPixel(const uint8_t* p, int bytes) {
  switch (bytes) {
    case 2:
      return static_cast<uint32_t>(p[0] | (p[1] << 8));
    case 3:
      return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
    default: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
}

void StorePixel(uint8_t* p, int bytes, uint32_t v) {
  switch (bytes) {
    case 2:
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      break;
    case 3:
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      p[2] = static_cast<uint8_t>(v >> 16);
      break;
    default:
      std::memcpy(p, &v, 4);
      break;
  }
}

bool MasksFit(const DDPIXELFORMAT& f) {
  const uint32_t all = f.dwRBitMask | f.dwGBitMask | f.dwBBitMask |
                       ((f.dwFlags & DDPF_ALPHAPIXELS) ? f.dwRGBAlphaBitMask : 0);
  // Shifting a 32-bit one by 32 is undefined, so that depth has its own limit; 16 bits give
  // 0xFFFF.
  const uint32_t limit = f.dwRGBBitCount == 32 ? 0xFFFFFFFFu : (1u << f.dwRGBBitCount) - 1;
  const bool disjoint = (f.dwRBitMask & f.dwGBitMask) == 0 && (f.dwRBitMask & f.dwBBitMask) == 0 &&
                        (f.dwGBitMask & f.dwBBitMask) == 0;
  return disjoint && (all & ~limit) == 0 && f.dwRBitMask && f.dwGBitMask && f.dwBBitMask;
}

}  // namespace

// Fills only Bytes and the masks; the caller supplies Pixels, Width, Height and Pitch. On false
// the view is unchanged.
bool HostViewLayoutFromFormat(const DDPIXELFORMAT& format, HostPixelView* view) {
  if (!(format.dwFlags & DDPF_RGB) ||
      (format.dwFlags & (DDPF_FOURCC | DDPF_PALETTEINDEXED8 | DDPF_ZBUFFER))) {
    return false;
  }
  // 24 bits pass here too; HostRasterFormatOf turns 3-byte pixels away itself. MasksFit shifts by
  // this count, so the check must come first.
  if (format.dwRGBBitCount != 16 && format.dwRGBBitCount != 32 && format.dwRGBBitCount != 24)
    return false;
  if (!MasksFit(format)) return false;
  view->Bytes = static_cast<int>(format.dwRGBBitCount / 8);
  view->RedMask = format.dwRBitMask;
  view->GreenMask = format.dwGBitMask;
  view->BlueMask = format.dwBBitMask;
  view->AlphaMask = (format.dwFlags & DDPF_ALPHAPIXELS) ? format.dwRGBAlphaBitMask : 0;
  return true;
}

// Size and pitch don't count. Views that differ only in AlphaMask are unequal, so HostConvertRect
// takes the converting path and zeroes the alpha.
bool HostSameLayout(const HostPixelView& a, const HostPixelView& b) {
  return a.Bytes == b.Bytes && a.RedMask == b.RedMask && a.GreenMask == b.GreenMask &&
         a.BlueMask == b.BlueMask && a.AlphaMask == b.AlphaMask;
}

void HostConvertRect(const HostPixelView& dest, int dx, int dy, const HostPixelView& source, int sx,
                     int sy, int w, int h) {
  if (w <= 0 || h <= 0) return;
  if (HostSameLayout(dest, source)) {
    const size_t rowBytes = static_cast<size_t>(w) * dest.Bytes;
    // Rows go one by one because the two pitches may differ in size or sign.
    for (int y = 0; y < h; ++y) {
      std::memmove(
          dest.Pixels + (dy + y) * dest.Pitch + static_cast<ptrdiff_t>(dx) * dest.Bytes,
          source.Pixels + (sy + y) * source.Pitch + static_cast<ptrdiff_t>(sx) * source.Bytes,
          rowBytes);
    }
    return;
  }
  const Channel from[3] = {ChannelOf(source.RedMask), ChannelOf(source.GreenMask),
                           ChannelOf(source.BlueMask)};
  const Channel to[3] = {ChannelOf(dest.RedMask), ChannelOf(dest.GreenMask),
                         ChannelOf(dest.BlueMask)};
  for (int y = 0; y < h; ++y) {
    const uint8_t* s =
        source.Pixels + (sy + y) * source.Pitch + static_cast<ptrdiff_t>(sx) * source.Bytes;
    uint8_t* d = dest.Pixels + (dy + y) * dest.Pitch + static_cast<ptrdiff_t>(dx) * dest.Bytes;
    for (int x = 0; x < w; ++x, s += source.Bytes, d += dest.Bytes) {
      const uint32_t v = LoadPixel(s, source.Bytes);
      uint32_t out = 0;
      for (int c = 0; c < 3; ++c) {
        // Full red in 5:6:5, 0xF800, comes down to 31, widens to 255 and lands in X8R8G8B8 as
        // 0xFF0000.
        const uint32_t channel = (v & from[c].Mask) >> from[c].Shift;
        out |= Rescale(channel, from[c].Width, to[c].Width) << to[c].Shift;
      }
      StorePixel(d, dest.Bytes, out);
    }
  }
}

void HostClearNonColourBits(const HostPixelView& view, int x, int y, int w, int h) {
  const uint32_t keep = view.RedMask | view.GreenMask | view.BlueMask;
  // 5:6:5 and the like have no other bits: nothing to clear.
  const uint32_t all = view.Bytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * view.Bytes)) - 1;
  // With 5:5:5 masks `keep` is 0x7FFF against 0xFFFF, so the loop runs and clears the top bit.
  if ((keep & all) == all) return;
  for (int row = 0; row < h; ++row) {
    uint8_t* p = view.Pixels + (y + row) * view.Pitch + static_cast<ptrdiff_t>(x) * view.Bytes;
    for (int col = 0; col < w; ++col, p += view.Bytes) {
      StorePixel(p, view.Bytes, LoadPixel(p, view.Bytes) & keep);
    }
  }
}

bool HostClipCopy(const HostPixelView& dest, int* dx, int* dy, const HostPixelView& source, int* sx,
                  int* sy, int* w, int* h) {
  auto clipAxis = [](int* d, int* s, int* size, int destLimit, int sourceLimit) {
    // The larger overhang moves both corners, keeping the pixels paired. With d -3, s 2, size 10
    // and limits 5 and 8, skip is 3: d 0, s 5, size min(7, 5, 3) = 3.
    const int skip = std::max({0, -*d, -*s});
    *d += skip;
    *s += skip;
    *size -= skip;
    *size = std::min({*size, destLimit - *d, sourceLimit - *s});
  };
  // The values are written back even when nothing is left, and a size may then be negative.
  clipAxis(dx, sx, w, dest.Width, source.Width);
  clipAxis(dy, sy, h, dest.Height, source.Height);
  return *w > 0 && *h > 0;
}
