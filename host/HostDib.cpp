// Pixel conversion between DIB layouts, for the DIB drawing calls.
#include "host/HostDib.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host/HostDibInternal.h"

namespace {

// Copies pixels from a bitmap in memory into the DIB section selected into a DC, changing the
// pixel layout on the way. A drawing call first describes and checks the source, then borrows the
// section through DrawIntoSelectedSection, describes it as the target and lets DrawRows carry each
// pixel over as an 8-bit Rgb. Masks are broken down once into Channel values, so 16 and 32 bit
// layouts share one path. A request that cannot be met returns 0 before any pixel is written.
struct Channel {
  uint32_t Mask = 0;
  int Shift = 0;
  int Width = 0;
};

Channel ChannelOf(uint32_t mask) {
  Channel c;
  c.Mask = mask;
  // __builtin_ctz is undefined for 0, so an empty mask leaves here with Width 0, which Widen and
  // Narrow answer with 0. A mask of 0x03E0 gives Shift 5 and Width 5.
  if (mask == 0) return c;
  c.Shift = __builtin_ctz(mask);
  const uint32_t run = mask >> c.Shift;
  // With all 32 bits set ~run would be 0, again undefined for __builtin_ctz.
  c.Width = run == 0xFFFFFFFFu ? 32 : __builtin_ctz(~run);
  return c;
}

// A channel of a pixel value as 0..255.
uint32_t Widen(const Channel& c, uint32_t value) {
  if (c.Width == 0) return 0;
  // 64 bits keep both the shift by 32 and the product with 255 from overflowing. Adding half of
  // `full` rounds: for 5 bits, 16 becomes (4080 + 15) / 31 = 132 and 31 becomes 255.
  const uint64_t full = (uint64_t{1} << c.Width) - 1;
  const uint64_t v = (value & c.Mask) >> c.Shift;
  return static_cast<uint32_t>((v * 255 + full / 2) / full);
}

// 0..255 as the channel's part of a pixel value.
uint32_t Narrow(const Channel& c, uint32_t byte) {
  if (c.Width == 0) return 0;
  uint64_t v;
  // Up to 8 bits the low bits are dropped, which undoes Widen: 132 >> 3 is 16 again. A wider
  // channel is scaled instead, since the shift count would be negative; with 10 bits, 255 becomes
  // 1023.
  if (c.Width <= 8) {
    v = byte >> (8 - c.Width);
  } else {
    const uint64_t full = (uint64_t{1} << c.Width) - 1;
    v = (byte * full + 127) / 255;
  }
  return static_cast<uint32_t>(v << c.Shift) & c.Mask;
}

// Blue comes first, as in the bytes of a 24-bit pixel. ReadSourcePixel fills the members by
// position, so another order here would swap colours.
struct Rgb {
  uint8_t B, G, R;
};

struct DibSource {
  int Width = 0;
  int Height = 0;
  bool BottomUp = false;
  int Bits = 0;
  int64_t Pitch = 0;
  const uint8_t* Rows = nullptr;
  const RGBQUAD* Table = nullptr;  // 1 to 8 bits
  Channel R, G, B;                 // 16 and 32 bits
};

// Fills `s` with pointers into the caller's header and bits, not copies, so both must stay valid
// until the drawing ends. On false, `s` may be partly filled and must not be used.
bool DescribeSource(const BITMAPINFO* info, const void* bits, DibSource* s) {
  if (!info || !bits) return false;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  // The colour table or masks follow the first 40 bytes.
  const auto* after = reinterpret_cast<const uint8_t*>(info) + sizeof(BITMAPINFOHEADER);
  s->Bits = h.biBitCount;
  s->Width = h.biWidth;
  // INT32_MIN has no positive counterpart, so std::abs below could not take it.
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) return false;
  s->Height = std::abs(h.biHeight);
  s->BottomUp = h.biHeight > 0;
  // Rows are padded to whole 4-byte units: 3 pixels of 24 bits are 72 bits, and (72 + 31) / 32 * 4
  // gives 12 bytes. The 64-bit product holds for any width.
  s->Pitch = (int64_t{s->Width} * s->Bits + 31) / 32 * 4;
  s->Rows = static_cast<const uint8_t*>(bits);
  uint32_t masks[3];
  if (h.biCompression == BI_RGB) {
    switch (s->Bits) {
      case 1:
      case 2:
      case 4:
      case 8:
        // The table must have an entry for each index that the pixels use.
        s->Table = reinterpret_cast<const RGBQUAD*>(after);
        return true;
      case 24:
        return true;
      case 16:
        masks[0] = 0x7C00u, masks[1] = 0x03E0u, masks[2] = 0x001Fu;
        break;
      case 32:
        masks[0] = 0xFF0000u, masks[1] = 0xFF00u, masks[2] = 0xFFu;
        break;
      default:
        return false;
    }
  } else if (h.biCompression == BI_BITFIELDS && (s->Bits == 16 || s->Bits == 32)) {
    std::copy(reinterpret_cast<const uint32_t*>(after),
              reinterpret_cast<const uint32_t*>(after) + 3, masks);
  } else {
    return false;
  }
  s->R = ChannelOf(masks[0]);
  s->G = ChannelOf(masks[1]);
  s->B = ChannelOf(masks[2]);
  return true;
}

Rgb ReadSourcePixel(const DibSource& s, const uint8_t* row, int x) {
  switch (s.Bits) {
    case 1:
    case 2:
    case 4:
    case 8: {
      const int64_t bit = int64_t{x} * s.Bits;
      // The leftmost pixel sits in the highest bits of its byte. With 4 bits, x = 2 starts at bit
      // 8 and shifts byte 1 by 4, while x = 3 starts at bit 12 and shifts it by 0.
      const int index = (row[bit / 8] >> (8 - s.Bits - bit % 8)) & ((1 << s.Bits) - 1);
      const RGBQUAD& q = s.Table[index];
      return {q.rgbBlue, q.rgbGreen, q.rgbRed};
    }
    case 24:
      return {row[x * 3], row[x * 3 + 1], row[x * 3 + 2]};
    default: {
      const uint8_t* p = row + x * (s.Bits / 8);
      // Put together byte by byte, low byte first, so neither the row's alignment nor the host's
      // byte order matters.
      const uint32_t v = s.Bits == 16 ? uint32_t{p[0]} | uint32_t{p[1]} << 8
                                      : uint32_t{p[0]} | uint32_t{p[1]} << 8 |
                                            uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
      return {static_cast<uint8_t>(Widen(s.B, v)), static_cast<uint8_t>(Widen(s.G, v)),
              static_cast<uint8_t>(Widen(s.R, v))};
    }
  }
}

struct DibTarget {
  const DibSectionView* View;
  Channel R, G, B;  // 16 and 32 bits
};

bool DescribeTarget(const DibSectionView& view, DibTarget* t) {
  // The view is only borrowed, so the target must not outlive the callback that received it.
  t->View = &view;
  if (view.BitsPerPixel == 24) return true;
  if (view.BitsPerPixel != 16 && view.BitsPerPixel != 32) return false;
  uint32_t masks[3];
  if (view.Compression == BI_BITFIELDS) {
    std::copy(view.Masks, view.Masks + 3, masks);
  } else if (view.BitsPerPixel == 16) {
    masks[0] = 0x7C00u, masks[1] = 0x03E0u, masks[2] = 0x001Fu;
  } else {
    masks[0] = 0xFF0000u, masks[1] = 0xFF00u, masks[2] = 0xFFu;
  }
  t->R = ChannelOf(masks[0]);
  t->G = ChannelOf(masks[1]);
  t->B = ChannelOf(masks[2]);
  return true;
}

void WriteTargetPixel(const DibTarget& t, uint8_t* row, int x, Rgb c) {
  const int bits = t.View->BitsPerPixel;
  if (bits == 24) {
    row[x * 3] = c.B, row[x * 3 + 1] = c.G, row[x * 3 + 2] = c.R;
    return;
  }
  // Bits outside the three masks are written as 0. Full red in X1R5G5B5 is 31 << 10, or 0x7C00.
  const uint32_t v = Narrow(t.R, c.R) | Narrow(t.G, c.G) | Narrow(t.B, c.B);
  uint8_t* p = row + x * (bits / 8);
  for (int i = 0; i < bits / 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The rectangle is already inside both pictures. With `mirror` destination
// column xDest + i takes source column xSrc + width - 1 - i.
int DrawRows(const DibTarget& t, const DibSource& s, int xDest, int yDest, int xSrc, int ySrc,
             int width, int height, bool mirror) {
  const DibSectionView& view = *t.View;
  for (int y = 0; y < height; ++y) {
    const int sourceLine = ySrc + y;
    const int targetLine = yDest + y;
    const uint8_t* from = s.Rows + (s.BottomUp ? s.Height - 1 - sourceLine : sourceLine) * s.Pitch;
    uint8_t* to = view.Pixels +
                  int64_t{view.TopDown ? targetLine : view.Height - 1 - targetLine} * view.Pitch;
    for (int x = 0; x < width; ++x) {
      const int sourceColumn = mirror ? xSrc + width - 1 - x : xSrc + x;
      WriteTargetPixel(t, to, xDest + x, ReadSourcePixel(s, from, sourceColumn));
    }
  }
  return height;
}

// Cuts a span [from, from + length) of one picture and the matching span of
// the other to [0, limit) of each.
void ClipSpan(int* dest, int* src, int* length, int destLimit, int srcLimit) {
  // Both starts move together, so each target pixel keeps its source pixel. With dest -2, src 0,
  // length 10 and limits 100 and 5, the first step gives 0, 2 and 8, and the limits cut the length
  // to 3. Spans that do not meet end with a length of 0 or less, which the caller has to test.
  for (int* start : {dest, src}) {
    if (*start < 0) {
      const int cut = -*start;
      *dest += cut, *src += cut, *length -= cut;
    }
  }
  *length = std::min({*length, destLimit - *dest, srcLimit - *src});
}

}  // namespace

int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                      UINT startScan, UINT lines, const void* bits, const BITMAPINFO* info,
                      UINT colorUse) {
  DibSource s;
  if (colorUse != DIB_RGB_COLORS || !DescribeSource(info, bits, &s)) return 0;
  if (startScan != 0 || lines < static_cast<UINT>(s.Height)) return 0;
  // Limited first, as a larger DWORD would turn negative in an int.
  int w = static_cast<int>(std::min<DWORD>(width, INT32_MAX));
  int h = static_cast<int>(std::min<DWORD>(height, INT32_MAX));
  return hostwin::DrawIntoSelectedSection(dc, [&](const DibSectionView& view) {
    DibTarget t;
    if (!DescribeTarget(view, &t)) return 0;
    int xd = xDest, xs = xSrc, yd = yDest, ys = ySrc;
    ClipSpan(&xd, &xs, &w, view.Width, s.Width);
    ClipSpan(&yd, &ys, &h, view.Height, s.Height);
    if (w <= 0 || h <= 0) return 0;
    return DrawRows(t, s, xd, yd, xs, ys, w, h, false);
  });
}

int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                  int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info,
                  UINT colorUse, DWORD rop) {
  DibSource s;
  if (colorUse != DIB_RGB_COLORS || rop != SRCCOPY || !DescribeSource(info, bits, &s)) return 0;
  const bool wholeMirror = xDest == 0 && yDest == 0 && destWidth == s.Width &&
                           std::abs(destHeight) == s.Height && xSrc == s.Width - 1 && ySrc == 0 &&
                           srcWidth == -s.Width && srcHeight == s.Height;
  if (!wholeMirror) return 0;
  return hostwin::DrawIntoSelectedSection(dc, [&](const DibSectionView& view) {
    DibTarget t;
    // DrawRows does not clip, so the section must hold the whole picture.
    if (!DescribeTarget(view, &t) || view.Width < s.Width || view.Height < s.Height) return 0;
    return DrawRows(t, s, 0, 0, 0, 0, s.Width, s.Height, true);
  });
}
