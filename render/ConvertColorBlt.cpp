#include "render/ConvertColorBlt.h"

#include <cstddef>
#include <cstring>

#include "core/SystemInfo.h"
#include "render/ColorValues.h"
#include "render/PixelAccess.h"
#include "render/VectorRows.h"

namespace {

// ---- Pixel access (any alignment; in-place safe because each pixel is
// loaded before its store) ----

inline uint32_t LoadPixel24(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
}
inline void StorePixel24(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
}

// The raw pixel value (an index for 8 bits).
inline uint32_t LoadRaw(const uint8_t* p, int depth) {
  switch (depth) {
    case 8:
      return p[0];
    case 16:
      return LoadPixel16(p);
    case 24:
      return LoadPixel24(p);
    default:
      return LoadPixel32(p);
  }
}
inline void StoreRaw(uint8_t* p, int depth, uint32_t v) {
  switch (depth) {
    case 8:
      p[0] = static_cast<uint8_t>(v);
      break;
    case 16:
      StorePixel16(p, v);
      break;
    case 24:
      StorePixel24(p, v);
      break;
    default:
      StorePixel32(p, v);
      break;
  }
}
// The colour value: an 8-bit pixel reads through the palette as 0x00RRGGBB.
inline uint32_t LoadColour(const uint8_t* p, int depth, const ColorFormat& f) {
  return depth == 8 ? f.Palette[p[0]] : LoadRaw(p, depth);
}

// A key value cut to the depth of the pixels it is compared with.
inline uint32_t CutToDepth(uint32_t value, int depth) {
  return depth >= 32 ? value : value & ((1u << depth) - 1u);
}

inline uint32_t ShiftLeft(uint32_t value, int count) {
  return count >= 32 || count < 0 ? 0u : value << count;
}
inline uint32_t ShiftRight(uint32_t value, int count) {
  return count >= 32 || count < 0 ? 0u : value >> count;
}
inline uint32_t LowOnes(int count) {
  return count >= 32 ? 0xFFFFFFFFu : (count <= 0 ? 0u : (1u << count) - 1u);
}

bool IsSupportedDepth(int depth) {
  return depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

bool SameColourLayout(const ColorFormat& a, const ColorFormat& b) {
  return a.ColorBitDepth == b.ColorBitDepth && a.RM == b.RM && a.GM == b.GM && a.BM == b.BM;
}

// ---- The formats the fast converters know ----

bool IsRgbMasks(const ColorFormat& f, uint32_t r, uint32_t g, uint32_t b) {
  return f.RM == r && f.GM == g && f.BM == b;
}
bool Is565(const ColorFormat& f) {
  return f.ColorBitDepth == 16 && IsRgbMasks(f, 0xF800, 0x7E0, 0x1F) && f.AM == 0;
}
bool Is555(const ColorFormat& f) {
  return f.ColorBitDepth == 16 && IsRgbMasks(f, 0x7C00, 0x3E0, 0x1F) && f.AM == 0;
}
bool IsA1555(const ColorFormat& f) {
  return f.ColorBitDepth == 16 && IsRgbMasks(f, 0x7C00, 0x3E0, 0x1F) && f.AM == 0x8000;
}
bool IsX8888(const ColorFormat& f) {
  return f.ColorBitDepth == 32 && IsRgbMasks(f, 0xFF0000, 0xFF00, 0xFF) && f.AM == 0;
}
bool IsA8888(const ColorFormat& f) {
  return f.ColorBitDepth == 32 && IsRgbMasks(f, 0xFF0000, 0xFF00, 0xFF) && f.AM == 0xFF000000u;
}
bool IsRgb24(const ColorFormat& f) {
  return f.ColorBitDepth == 24 && IsRgbMasks(f, 0xFF0000, 0xFF00, 0xFF);
}

inline uint32_t Colour565(uint32_t e) {
  return ((e >> 8) & 0xF800) | ((e >> 5) & 0x7E0) | ((e >> 3) & 0x1F);
}
inline uint32_t Colour555(uint32_t e) {
  return ((e >> 9) & 0x7C00) | ((e >> 6) & 0x3E0) | ((e >> 3) & 0x1F);
}

// ---- The walk over the rectangle ----

struct Walk {
  uint8_t* Dest;  // first destination pixel of row 0 (the row's last with mirror)
  ptrdiff_t DestPitch;
  ptrdiff_t DestStep;  // bytes per pixel, negative with mirror
  const uint8_t* Src;
  ptrdiff_t SrcPitch;
  ptrdiff_t SrcStep;
  const uint8_t* Alpha;  // null without an alpha image
  ptrdiff_t AlphaPitch;
  ptrdiff_t AlphaStep;
  int Width;
  int Height;
};

// fn(dest, src, alpha, row, column) per pixel, left to right over the source.
template <class PixelFn>
void ForEachPixel(const Walk& walk, PixelFn fn) {
  for (int y = 0; y < walk.Height; ++y) {
    uint8_t* d = walk.Dest + y * walk.DestPitch;
    const uint8_t* s = walk.Src + y * walk.SrcPitch;
    const uint8_t* a = walk.Alpha != nullptr ? walk.Alpha + y * walk.AlphaPitch : nullptr;
    for (int x = 0; x < walk.Width; ++x) {
      fn(d, s, a, y, x);
      d += walk.DestStep;
      s += walk.SrcStep;
      if (a != nullptr) a += walk.AlphaStep;
    }
  }
}

// Row by row with plain pointers, for the converters that walk whole rows.
template <class RowFn>
void ForEachRow(const Walk& walk, RowFn fn) {
  for (int y = 0; y < walk.Height; ++y) {
    fn(walk.Dest + y * walk.DestPitch, walk.Src + y * walk.SrcPitch);
  }
}

// ---- Steps 4, 5 and 7 ----

int CopyIndices(const Walk& walk) {
  uint8_t highest = 0;
  ForEachRow(walk, [&](uint8_t* d, const uint8_t* s) {
    for (int x = 0; x < walk.Width; ++x) {
      if (s[x] > highest) highest = s[x];
    }
    std::memmove(d, s, static_cast<size_t>(walk.Width));
  });
  return highest;
}

void CopySameFormat(const Walk& walk, int depth, int bytes, bool mirror, bool skipKey,
                    uint32_t key) {
  if (skipKey) {
    uint32_t cut = CutToDepth(key, depth);
    ForEachPixel(walk, [&](uint8_t* d, const uint8_t* s, const uint8_t*, int, int) {
      uint32_t v = LoadRaw(s, depth);
      if (v != cut) StoreRaw(d, depth, v);
    });
  } else if (!mirror) {
    ForEachRow(walk, [&](uint8_t* d, const uint8_t* s) {
      std::memmove(d, s, static_cast<size_t>(walk.Width) * static_cast<size_t>(bytes));
    });
  } else {
    ForEachPixel(walk, [&](uint8_t* d, const uint8_t* s, const uint8_t*, int, int) {
      StoreRaw(d, depth, LoadRaw(s, depth));
    });
  }
}

void KeyToAlphaSameLayout(const Walk& walk, const ColorFormat& dest, uint32_t keyColor) {
  int depth = dest.ColorBitDepth;
  uint32_t key = MakeFormatColor(&dest, (keyColor >> 16) & 0xFF, (keyColor >> 8) & 0xFF,
                                 keyColor & 0xFF, 255);
  uint32_t notColour = ~(dest.RM | dest.GM | dest.BM);
  // Movie frames into alpha textures: whole rows at once where the rows
  // lie apart (or exactly on each other) and run left to right.
  if (IsA8888(dest) && walk.DestStep > 0) {
    const size_t bytes = static_cast<size_t>(walk.Width) * 4;
    bool done = true;
    ForEachRow(walk, [&](uint8_t* d, const uint8_t* s) {
      done = done && (d == s || VectorRangesApart(d, bytes, s, bytes)) &&
             VectorKeyToAlpha8888(d, s, walk.Width, key);
    });
    if (done) return;
    // A row that could not go whole (the scalar level, or an overlap) and
    // every row after it take the loop below; rows done again give the same.
  }
  ForEachPixel(walk, [&](uint8_t* d, const uint8_t* s, const uint8_t*, int, int) {
    uint32_t v = LoadRaw(s, depth);
    bool isKey;
    if (depth == 16) {
      isKey = v == (key & 0xFFFF);
    } else if (depth == 24) {
      isKey = v == key;
    } else {
      isKey = (v | notColour) == key;
    }
    StoreRaw(d, depth, isKey ? v & ~dest.AM : v | dest.AM);
  });
}

// ---- Step 8: the fast converters ----

// One pixel of the 565 <-> 555 row converters, for the odd ones left after
// their pairs and quads.
inline uint32_t Pixel565To555(uint32_t p) { return ((p >> 1) & ~0x1Fu) | (p & 0x1F); }
inline uint32_t Pixel555To565(uint32_t p) { return ((p & 0x7FE0) << 1) | (p & 0x3F); }

template <class PixelFn>
void ConvertRowsPalette(const Walk& walk, const ColorFormat& src, int destBytes, PixelFn fn) {
  ForEachRow(walk, [&](uint8_t* d, const uint8_t* s) {
    for (int x = 0; x < walk.Width; ++x) {
      uint32_t e = src.Palette[s[x]];
      if (destBytes == 2) {
        StorePixel16(d + 2 * x, fn(e));
      } else {
        StorePixel32(d + 4 * x, fn(e));
      }
    }
  });
}

template <class PixelFn>
void ConvertRows24(const Walk& walk, int destBytes, PixelFn fn) {
  ForEachRow(walk, [&](uint8_t* d, const uint8_t* s) {
    for (int x = 0; x < walk.Width; ++x) {
      uint32_t v = LoadPixel24(s + 3 * x);
      if (destBytes == 2) {
        StorePixel16(d + 2 * x, fn(v));
      } else {
        StorePixel32(d + 4 * x, fn(v));
      }
    }
  });
}

// Tries the fast converters in their order; true when one did the copy.
bool TryFastConverter(const Walk& walk, const ColorFormat& dest, const ColorFormat& src,
                      bool keyToAlpha, bool alphaAvailable, uint32_t keyColor) {
  // The key is a colour 0x00RRGGBB; byte 3 belongs to no colour.
  const uint32_t key = keyColor & 0xFFFFFFu;
  const int depth = src.ColorBitDepth;
  if (depth == 8) {
    if (!keyToAlpha && Is565(dest)) {
      ConvertRowsPalette(walk, src, 2, [](uint32_t e) { return Colour565(e); });
      return true;
    }
    if (!keyToAlpha && Is555(dest)) {
      ConvertRowsPalette(walk, src, 2, [](uint32_t e) { return Colour555(e); });
      return true;
    }
    if (!keyToAlpha && IsX8888(dest)) {
      ConvertRowsPalette(walk, src, 4, [](uint32_t e) { return e | 0xFF000000u; });
      return true;
    }
    if (keyToAlpha && IsA1555(dest)) {
      ConvertRowsPalette(walk, src, 2, [key](uint32_t e) {
        return Colour555(e) | (e == key ? 0u : 0x8000u);
      });
      return true;
    }
    if (keyToAlpha && IsA8888(dest)) {
      ConvertRowsPalette(walk, src, 4,
                         [key](uint32_t e) { return e | (e == key ? 0u : 0xFF000000u); });
      return true;
    }
  }
  if (IsRgb24(src)) {
    if (!keyToAlpha && Is565(dest)) {
      ConvertRows24(walk, 2, [](uint32_t v) { return Colour565(v); });
      return true;
    }
    if (!keyToAlpha && Is555(dest)) {
      ConvertRows24(walk, 2, [](uint32_t v) { return Colour555(v) | 0x8000u; });
      return true;
    }
    if (!keyToAlpha && IsX8888(dest)) {
      ConvertRows24(walk, 4, [](uint32_t v) { return v | 0xFF000000u; });
      return true;
    }
    if (keyToAlpha && IsA1555(dest)) {
      const uint32_t key555 = Colour555(key);
      ConvertRows24(walk, 2, [key555](uint32_t v) {
        uint32_t c = Colour555(v);
        return c | (c == key555 ? 0u : 0x8000u);
      });
      return true;
    }
    if (keyToAlpha && IsA8888(dest)) {
      ConvertRows24(walk, 4, [key](uint32_t v) { return v | (v == key ? 0u : 0xFF000000u); });
      return true;
    }
  }
  if (keyToAlpha && Is565(src) && IsA1555(dest)) {
    // The general loop's pixels: green cut to 5 bits, the key compared
    // after the cut.
    const uint32_t key555 = MakeFormatColor(&dest, (key >> 16) & 0xFF, (key >> 8) & 0xFF,
                                            key & 0xFF, 255) & 0x7FFFu;
    const uint32_t fill = dest.NM;
    ForEachRow(walk, [&](uint8_t* d, const uint8_t* s) {
      const size_t n = static_cast<size_t>(walk.Width);
      if ((d == s || VectorRangesApart(d, 2 * n, s, 2 * n)) &&
          VectorKeyToAlpha565To1555(d, s, walk.Width, key555, fill)) {
        return;
      }
      for (int x = 0; x < walk.Width; ++x) {
        const uint32_t c = Pixel565To555(LoadPixel16(s + 2 * x));
        StorePixel16(d + 2 * x, c | (c == key555 ? 0u : 0x8000u) | fill);
      }
    });
    return true;
  }
  if (keyToAlpha || alphaAvailable) return false;
  if (IsX8888(src) && Is565(dest)) {
    ForEachRow(walk, [&](uint8_t* d, const uint8_t* s) {
      const size_t n = static_cast<size_t>(walk.Width);
      if (VectorRangesApart(d, 2 * n, s, 4 * n) && VectorConvert8888To565(d, s, walk.Width)) return;
      for (int x = 0; x < walk.Width; ++x) {
        uint32_t p = LoadPixel32(s + 4 * x);
        StorePixel16(d + 2 * x, ((p & 0xF80000) >> 8) | ((p & 0xFC00) >> 5) | ((p & 0xF8) >> 3));
      }
    });
    return true;
  }
  if (Is565(src) && IsX8888(dest)) {
    // Byte 3 stays 0 here, unlike the general loop, which sets NM.
    ForEachRow(walk, [&](uint8_t* d, const uint8_t* s) {
      const size_t n = static_cast<size_t>(walk.Width);
      if (VectorRangesApart(d, 4 * n, s, 2 * n) && VectorConvert565To8888(d, s, walk.Width)) return;
      for (int x = 0; x < walk.Width; ++x) {
        uint32_t p = LoadPixel16(s + 2 * x);
        StorePixel32(d + 4 * x, ((p & 0xF800) << 8) | ((p & 0x7E0) << 5) | ((p & 0x1F) << 3));
      }
    });
    return true;
  }
  const bool quads = GetMmxAvailable() != 0;
  if (Is565(src) && Is555(dest)) {
    ForEachRow(walk, [&](uint8_t* d, const uint8_t* s) {
      (quads ? Convert565To555Quads : Convert565To555Pairs)(d, s, walk.Width);
    });
    return true;
  }
  if (Is555(src) && Is565(dest)) {
    ForEachRow(walk, [&](uint8_t* d, const uint8_t* s) {
      (quads ? Convert555To565Quads : Convert555To565Pairs)(d, s, walk.Width);
    });
    return true;
  }
  return false;
}

// ---- Step 9: the general loop ----

const uint8_t DitherMatrix[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};

// One channel's per-call constants. Dropped-bit masks and thresholds exist
// only for narrowed channels, widening factors only for widened ones; both
// are 0 otherwise, so no shift count is ever negative.
struct ChannelPlan {
  uint32_t SrcMask;
  int SrcShift;
  int Delta;          // source width - destination width
  uint32_t DropMask;  // the dropped low bits, in source position
  uint32_t Widen;     // 2^(-Delta) - 1
  uint32_t Max;       // full scale of the source channel; 0 = no source channel
  uint32_t Threshold[16];
  uint32_t DestMask;
  int DestShift;
};

void PlanChannel(ChannelPlan* plan, uint32_t srcMask, int srcShift, int srcWidth,
                 uint32_t destMask, int destShift, int destWidth, bool rescale) {
  std::memset(plan, 0, sizeof *plan);
  plan->SrcMask = srcMask;
  plan->SrcShift = srcShift;
  plan->DestMask = destMask;
  plan->DestShift = destShift;
  plan->Max = ShiftRight(srcMask, srcShift);
  if (!rescale) return;
  plan->Delta = srcWidth - destWidth;
  if (plan->Delta > 0) {
    plan->DropMask = ShiftLeft(LowOnes(plan->Delta), srcShift);
    for (int i = 0; i < 16; ++i) {
      uint64_t scaled = (uint64_t{DitherMatrix[i]} << plan->Delta) >> 4;
      plan->Threshold[i] = ShiftLeft(static_cast<uint32_t>(scaled), srcShift);
    }
  } else if (plan->Delta < 0) {
    plan->Widen = LowOnes(-plan->Delta);
  }
}

// The channel value of `pixel`, rescaled to the destination width.
inline uint32_t ReadChannel(const ChannelPlan& plan, uint32_t pixel) {
  uint32_t x = ShiftRight(pixel & plan.SrcMask, plan.SrcShift);
  if (plan.Delta > 0) return ShiftRight(x, plan.Delta);
  if (plan.Delta < 0) {
    if (plan.Max == 0) return 0;  // a source channel of width 0
    return ShiftLeft(x, -plan.Delta) +
           static_cast<uint32_t>(uint64_t{x} * plan.Widen / plan.Max);
  }
  return x;
}

// Adds the dither step to one channel part (64 bits: a top channel may
// overflow before it is clamped).
inline uint64_t DitherPart(uint64_t part, const ChannelPlan& plan, uint32_t pixel, int mode,
                           int matrixIndex, uint64_t* accumulator) {
  uint32_t dropped = pixel & plan.DropMask;
  if (mode == ConvertDitherOrdered) {
    if (plan.Threshold[matrixIndex] < dropped) part += uint64_t{1} << plan.DestShift;
  } else if (mode == ConvertDitherError) {
    *accumulator += dropped;
    if (*accumulator > plan.DropMask) part += uint64_t{1} << plan.DestShift;
    *accumulator &= plan.DropMask;
  }
  return part > plan.DestMask ? plan.DestMask : part;
}

struct GeneralOptions {
  bool Rescale;
  bool AlphaFromImage;
  bool KeyToAlpha;
  bool AlphaOnly;
  bool RedToAlpha;
  bool SkipKey;
  int Dither;
  uint32_t SkipKeyValue;  // cut to the source depth
};

void ConvertGeneral(const Walk& walk, const ColorFormat& D, const ColorFormat& S,
                    const ColorFormat& A, const GeneralOptions& o, uint32_t keyColor) {
  ChannelPlan r, g, b, alpha;
  PlanChannel(&r, S.RM, S.RL, S.RW, D.RM, D.RL, D.RW, o.Rescale);
  PlanChannel(&g, S.GM, S.GL, S.GW, D.GM, D.GL, D.GW, o.Rescale);
  PlanChannel(&b, S.BM, S.BL, S.BW, D.BM, D.BL, D.BW, o.Rescale);
  // Alpha is rescaled whenever its width differs, also when the colour
  // channels match: a 5-bit alpha image must still reach full 8-bit alpha.
  const uint32_t alphaSrcMask = o.AlphaFromImage ? A.RM : S.AM;
  const int alphaSrcShift = o.AlphaFromImage ? A.RL : S.AL;
  const int alphaSrcWidth = o.AlphaFromImage ? A.RW : S.AW;
  PlanChannel(&alpha, alphaSrcMask, alphaSrcShift, alphaSrcWidth, D.AM, D.AL, D.AW,
              o.Rescale || alphaSrcWidth != D.AW);
  if (!o.Rescale) {
    // Without the colour rescale there is no dither step.
    alpha.DropMask = 0;
    std::memset(alpha.Threshold, 0, sizeof alpha.Threshold);
  }
  const uint32_t fullAlpha = ShiftRight(D.AM, D.AL);

  uint32_t keyR = 0, keyG = 0, keyB = 0;
  if (o.KeyToAlpha) {
    uint32_t key = MakeFormatColor(&D, (keyColor >> 16) & 0xFF, (keyColor >> 8) & 0xFF,
                                   keyColor & 0xFF, 255);
    keyR = key & D.RM;
    keyG = key & D.GM;
    keyB = key & D.BM;
  }
  const uint32_t allDestMasks = D.RM | D.GM | D.BM | D.AM;
  const int srcDepth = S.ColorBitDepth;
  const int destDepth = D.ColorBitDepth;
  const int alphaDepth = A.ColorBitDepth;
  uint64_t accR = 0, accG = 0, accB = 0, accA = 0;

  ForEachPixel(walk, [&](uint8_t* dp, const uint8_t* sp, const uint8_t* ap, int row, int col) {
    // The skip test compares the raw pixel: an index for an 8-bit source.
    if (o.SkipKey && LoadRaw(sp, srcDepth) == o.SkipKeyValue) return;
    const uint32_t pixel = LoadColour(sp, srcDepth, S);
    uint32_t alphaPixel = 0;
    if (o.AlphaFromImage) alphaPixel = LoadColour(ap, alphaDepth, A);

    uint32_t R = ReadChannel(r, pixel);
    uint32_t G = ReadChannel(g, pixel);
    uint32_t B = ReadChannel(b, pixel);
    uint32_t v;
    if (o.AlphaFromImage) {
      v = alphaSrcWidth == 0 ? fullAlpha : ReadChannel(alpha, alphaPixel);
    } else if (S.AW == 0) {
      v = fullAlpha;
    } else if (D.AW == 0) {
      v = 0;
    } else {
      v = ReadChannel(alpha, pixel);
    }
    if (o.RedToAlpha) v = R;
    if (o.AlphaOnly) R = G = B = 0;

    uint32_t w = ShiftLeft(R, D.RL) | ShiftLeft(G, D.GL) | ShiftLeft(B, D.BL) |
                 ShiftLeft(v, D.AL);
    if (!o.Rescale) {
      if (o.KeyToAlpha) {
        bool isKey = ShiftLeft(R, D.RL) == keyR && ShiftLeft(G, D.GL) == keyG &&
                     ShiftLeft(B, D.BL) == keyB;
        w = isKey ? w & ~D.AM : w | D.AM;
      }
    } else {
      int m = (row & 3) * 4 + (col & 3);
      uint64_t pr = DitherPart(w & D.RM, r, pixel, o.Dither, m, &accR);
      uint64_t pg = DitherPart(w & D.GM, g, pixel, o.Dither, m, &accG);
      uint64_t pb = DitherPart(w & D.BM, b, pixel, o.Dither, m, &accB);
      // The alpha's dropped bits come from where the alpha was read.
      uint32_t alphaSource = o.AlphaFromImage ? alphaPixel : pixel;
      uint64_t pa = DitherPart(w & D.AM, alpha, alphaSource, o.Dither, m, &accA);
      w = (w & ~allDestMasks) | static_cast<uint32_t>(pr | pg | pb | pa);
      if (o.KeyToAlpha) {
        bool isKey = pr == keyR && pg == keyG && pb == keyB;
        w = isKey ? w & ~D.AM : w | D.AM;
      }
    }
    switch (destDepth) {
      case 16:
        StorePixel16(dp, w | D.NM);
        break;
      case 24:
        StorePixel24(dp, w);
        break;
      case 32:
        StorePixel32(dp, w | D.NM);
        break;
      default:
        dp[0] = static_cast<uint8_t>(w);
        break;
    }
  });
}

}  // namespace

// ---- The 565 <-> 555 row converters ----

void Convert565To555Pairs(void* dest, const void* src, int count) {
  uint8_t* d = static_cast<uint8_t*>(dest);
  const uint8_t* s = static_cast<const uint8_t*>(src);
  int x = 0;
  for (; x + 2 <= count; x += 2) {
    uint32_t p = LoadPixel32(s + 2 * x);
    StorePixel32(d + 2 * x, ((p & 0xFFC0FFC0u) >> 1) | (p & 0x001F001Fu));
  }
  if (x < count) {
    StorePixel16(d + 2 * x, Pixel565To555(LoadPixel16(s + 2 * x)));
  }
}

void Convert565To555Quads(void* dest, const void* src, int count) {
  uint8_t* d = static_cast<uint8_t*>(dest);
  const uint8_t* s = static_cast<const uint8_t*>(src);
  int x = 0;
  for (; x + 4 <= count; x += 4) {
    uint64_t p;
    std::memcpy(&p, s + 2 * x, 8);
    p = ((p & 0xFFC0FFC0FFC0FFC0ull) >> 1) | (p & 0x001F001F001F001Full);
    std::memcpy(d + 2 * x, &p, 8);
  }
  for (; x < count; ++x) {
    StorePixel16(d + 2 * x, Pixel565To555(LoadPixel16(s + 2 * x)));
  }
}

void Convert555To565Pairs(void* dest, const void* src, int count) {
  uint8_t* d = static_cast<uint8_t*>(dest);
  const uint8_t* s = static_cast<const uint8_t*>(src);
  int x = 0;
  for (; x + 2 <= count; x += 2) {
    uint32_t p = LoadPixel32(s + 2 * x);
    StorePixel32(d + 2 * x, ((p & 0x7FE07FE0u) << 1) | (p & 0x003F003Fu));
  }
  if (x < count) {
    StorePixel16(d + 2 * x, Pixel555To565(LoadPixel16(s + 2 * x)));
  }
}

void Convert555To565Quads(void* dest, const void* src, int count) {
  uint8_t* d = static_cast<uint8_t*>(dest);
  const uint8_t* s = static_cast<const uint8_t*>(src);
  int x = 0;
  for (; x + 4 <= count; x += 4) {
    uint64_t p;
    std::memcpy(&p, s + 2 * x, 8);
    p = ((p & 0x7FE07FE07FE07FE0ull) << 1) | (p & 0x003F003F003F003Full);
    std::memcpy(d + 2 * x, &p, 8);
  }
  for (; x < count; ++x) {
    StorePixel16(d + 2 * x, Pixel555To565(LoadPixel16(s + 2 * x)));
  }
}

// ---- The copy ----

int ConvertColorBlt(void* destPixels, int destPitch, const ColorFormat* destFormat,
                    const void* srcPixels, int srcPitch, const ColorFormat* srcFormat,
                    const void* alphaPixels, int alphaPitch, const ColorFormat* alphaFormat,
                    int destX, int destY, const RECT* srcRect, int mirrorFlag,
                    int keyToAlphaFlag, uint32_t keyColor, int ditherMode, int alphaOnlyFlag,
                    int redToAlphaFlag, int skipKeyFlag) {
  // Copies of the formats: a caller may convert its own format record's image.
  const ColorFormat D = *destFormat;
  const ColorFormat S = *srcFormat;
  ColorFormat A;
  std::memset(&A, 0, sizeof A);
  if (alphaFormat != nullptr) A = *alphaFormat;
  // An alpha image without a format cannot be read.
  if (alphaFormat == nullptr) alphaPixels = nullptr;

  bool mirror = mirrorFlag != 0;
  bool keyToAlpha = keyToAlphaFlag != 0;
  bool alphaOnly = alphaOnlyFlag != 0;
  bool redToAlpha = redToAlphaFlag != 0;
  bool skipKey = skipKeyFlag != 0;
  int dither = ditherMode == ConvertDitherOrdered || ditherMode == ConvertDitherError
                   ? ditherMode
                   : ConvertDitherNone;

  // 1. Where alpha comes from.
  const bool alphaAvailable = D.AW != 0 && (alphaPixels != nullptr || S.AW != 0);
  const bool alphaFromImage = D.AW != 0 && alphaPixels != nullptr && S.AW == 0;
  // 2. Options that cannot apply.
  if (alphaAvailable || D.AW == 0 || redToAlpha) keyToAlpha = false;
  if (alphaAvailable || mirror) skipKey = false;

  // 3. Empty (or inverted) rectangle.
  const int w = srcRect->right - srcRect->left;
  const int h = srcRect->bottom - srcRect->top;
  if (w <= 0 || h <= 0) return -1;
  if (!IsSupportedDepth(D.ColorBitDepth) || !IsSupportedDepth(S.ColorBitDepth) ||
      (alphaFromImage && !IsSupportedDepth(A.ColorBitDepth))) {
    return -1;
  }

  Walk walk;
  walk.Width = w;
  walk.Height = h;
  walk.DestPitch = destPitch;
  walk.DestStep = mirror ? -ptrdiff_t{D.PixelByte} : ptrdiff_t{D.PixelByte};
  walk.Dest = static_cast<uint8_t*>(destPixels) + ptrdiff_t{destY} * destPitch +
              ptrdiff_t{destX} * D.PixelByte;
  uint8_t* const unmirroredDest = walk.Dest;
  if (mirror) walk.Dest += ptrdiff_t{w - 1} * D.PixelByte;
  walk.SrcPitch = srcPitch;
  walk.SrcStep = S.PixelByte;
  walk.Src = static_cast<const uint8_t*>(srcPixels) + ptrdiff_t{srcRect->top} * srcPitch +
             ptrdiff_t{srcRect->left} * S.PixelByte;
  walk.AlphaPitch = alphaPitch;
  walk.AlphaStep = A.PixelByte;
  walk.Alpha = alphaFromImage ? static_cast<const uint8_t*>(alphaPixels) +
                                    ptrdiff_t{srcRect->top} * alphaPitch +
                                    ptrdiff_t{srcRect->left} * A.PixelByte
                              : nullptr;

  // 4. Index copy: the bytes as they are; no palette, no mirror.
  if (D.ColorBitDepth == 8 && !alphaOnly && !skipKey) {
    if (S.ColorBitDepth != 8) return -1;
    Walk plain = walk;
    plain.Dest = unmirroredDest;
    plain.DestStep = 1;
    return CopyIndices(plain);
  }

  // 5. Same format: the pixels as they are.
  if (!keyToAlpha && !alphaOnly && !redToAlpha && !alphaFromImage && SameColourLayout(D, S) &&
      D.AM == S.AM) {
    CopySameFormat(walk, D.ColorBitDepth, D.PixelByte, mirror, skipKey, keyColor);
    return 0;
  }

  // 6-7. Key to alpha on equal colour layouts (not with a key to skip).
  if (!skipKey && keyToAlpha && !alphaOnly && !redToAlpha && SameColourLayout(D, S)) {
    KeyToAlphaSameLayout(walk, D, keyColor);
    return 0;
  }

  // 8. Fast converters.
  if (!skipKey && dither == ConvertDitherNone && !alphaOnly && !redToAlpha && !mirror &&
      alphaPixels == nullptr &&
      TryFastConverter(walk, D, S, keyToAlpha, alphaAvailable, keyColor)) {
    return 0;
  }

  // 9. General loop.
  GeneralOptions o;
  o.Rescale = D.RW != S.RW || D.GW != S.GW || D.BW != S.BW;
  o.AlphaFromImage = alphaFromImage;
  o.KeyToAlpha = keyToAlpha;
  o.AlphaOnly = alphaOnly;
  o.RedToAlpha = redToAlpha;
  o.SkipKey = skipKey;
  o.Dither = dither;
  o.SkipKeyValue = CutToDepth(keyColor, S.ColorBitDepth);
  ConvertGeneral(walk, D, S, A, o, keyColor);
  return 0;
}
