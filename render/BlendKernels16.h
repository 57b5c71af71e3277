// Per-pixel blend kernels for RGB565 destinations: one small inline function
// per kernel row (and the two-pixel forms), shared by the blits, fills,
// lines and triangles.
//
// A pixel is a u16: red bits 11-15, green 5-10, blue 0-4 (widths w_c = 5, 6,
// 5). Functions take and return pixels in uint32_t, only the low 16 bits
// used, except the pair forms, which work on two pixels in one word: the
// first (lower address, the left one) in bits 0-15, the second in 16-31.
//
// s is the source colour: the u16 pixel, the low 16 bits of a 4-byte alpha
// pixel (alpha in byte 2), or a palette source's u16 entry. The caller picks
// the row once per call and does the per-pixel skips; per pixel:
//
//   s'  = k.BrightWhite ? s : Kernel16Bright(s, k)     (decide once per call)
//   Z0  nothing
//   N1  d = Kernel16N1Copy(s)
//   N2  d = Kernel16N2CopyBright(s')
//   N3  d = Kernel16N3WeightedCopy(d, s', w)            w = [g] x [a]
//   A1  d = Kernel16A1Blend(d, s', w)                   w = p x [g] x [a]
//   A2  d = Kernel16A2Half(d, s)                        p = 128, no weight, white
//   A3  d = Kernel16A3CubeBlend(d, s, k)                other p, no weight, white
//   A4  d = Kernel16A4SignedBlend(d, s', k)             no weight otherwise
//   D1  d = Kernel16D1Add(d, t)        t = Kernel16AddSource(s', x-weights, k) with
//                                      x-weights = [g] x [a] (p is applied inside);
//                                      a alone: t = Kernel16AddSourceAlphaFirst(s, a, k)
//   D2  single: Kernel16D2AddFull(d, s); pairs: Kernel16D2AddFullPair(D, S)
//   S1  d = Kernel16S1Subtract(d, t)   t as D1
//   S2  single: Kernel16S2SubtractFull(d, s); pairs: Kernel16S2SubtractFullPair(D, S)
//   M1  d = Kernel16M1Multiply(d, s', w)                w = [g] x [a] (p never)
//
// The pair loops of A2, D2, S2 and N1 count pairs from the clipped left edge
// of each row and break a pair at a key pixel: Kernel16PairedRow does that
// walk. No 16-bit row uses MMX. Every result is the exact integer result of
// the row's arithmetic.
#pragma once

#include <cstdint>

#include "render/KernelContext.h"

inline uint32_t Red565(uint32_t p) { return (p >> 11) & 0x1F; }
inline uint32_t Green565(uint32_t p) { return (p >> 5) & 0x3F; }
inline uint32_t Blue565(uint32_t p) { return p & 0x1F; }
inline uint32_t Pack565(uint32_t r, uint32_t g, uint32_t b) { return (r << 11) | (g << 5) | b; }

// s': each channel scaled by its brightness byte, (bright_c * s_c) >> 8 on
// the 5- or 6-bit value; also for brightness bytes of 255.
inline uint32_t Kernel16Bright(uint32_t s, const KernelContext& k) {
  return Pack565(static_cast<uint32_t>(k.BrightR[Red565(s)]),
                 static_cast<uint32_t>(k.BrightG[Green565(s)]),
                 static_cast<uint32_t>(k.BrightB[Blue565(s)]));
}

// N1 Copy and N2 CopyBright.
inline uint32_t Kernel16N1Copy(uint32_t s) { return s & 0xFFFF; }
inline uint32_t Kernel16N2CopyBright(uint32_t sp) { return sp & 0xFFFF; }

// N3 WeightedCopy and A1 Blend: per channel
// floor((d_c * 256^n + (s'_c - d_c) * W) / 256^n).
inline uint32_t Kernel16N3WeightedCopy(uint32_t d, uint32_t sp, BlendWeight w) {
  const uint32_t keep = (1u << w.Shift) - w.Product;
  auto mix = [&](uint32_t dc, uint32_t sc) { return (dc * keep + sc * w.Product) >> w.Shift; };
  return Pack565(mix(Red565(d), Red565(sp)), mix(Green565(d), Green565(sp)),
                 mix(Blue565(d), Blue565(sp)));
}
inline uint32_t Kernel16A1Blend(uint32_t d, uint32_t sp, BlendWeight w) {
  return Kernel16N3WeightedCopy(d, sp, w);
}

// A2 Half: both halved per channel and added.
inline uint32_t Kernel16A2Half(uint32_t d, uint32_t s) {
  return ((d >> 1) & 0x7BEFu) + ((s >> 1) & 0x7BEFu);
}
// Two pixels at once; the same result per pixel.
inline uint32_t Kernel16A2HalfPair(uint32_t d01, uint32_t s01) {
  return ((d01 >> 1) & 0x7BEF7BEFu) + ((s01 >> 1) & 0x7BEF7BEFu);
}

// A3 CubeBlend: d_c = BlendCubeTable[p >> 2][s_c][d_c]; the 5-bit channels
// index the table directly.
inline uint32_t Kernel16A3CubeBlend(uint32_t d, uint32_t s, const KernelContext& k) {
  const uint8_t* c = k.CubeSlice;
  return Pack565(c[Red565(s) * 64 + Red565(d)], c[Green565(s) * 64 + Green565(d)],
                 c[Blue565(s) * 64 + Blue565(d)]);
}

// A4 SignedBlend: d_c + trunc(p * (s'_c - d_c) / 255) through SignedScaleTable.
inline uint32_t Kernel16A4SignedBlend(uint32_t d, uint32_t sp, const KernelContext& k) {
  auto mix = [&](uint32_t dc, uint32_t sc) {
    return static_cast<uint32_t>(static_cast<int32_t>(dc) +
                                 k.ParamSigned[static_cast<int32_t>(sc) - static_cast<int32_t>(dc) + 256]);
  };
  return Pack565(mix(Red565(d), Red565(sp)), mix(Green565(d), Green565(sp)),
                 mix(Blue565(d), Blue565(sp)));
}

// The staged source t of D1 and S1 (each stage a floor, so the order is part
// of the result): x_c = floor(s'_c * W / 256^n) for the weights other than p
// (none, g, or g and a), then t_c = ScaleTable[p][x_c], also for p = 255.
inline uint32_t Kernel16AddSource(uint32_t sp, BlendWeight others, const KernelContext& k) {
  auto stage = [&](uint32_t sc) {
    return static_cast<uint32_t>(k.ParamScale[(sc * others.Product) >> others.Shift]);
  };
  return Pack565(stage(Red565(sp)), stage(Green565(sp)), stage(Blue565(sp)));
}
// The one case with the alpha weight alone: x_c = floor(s_c * a / 256) from
// the unscaled source first, then the brightness, then p.
inline uint32_t Kernel16AddSourceAlphaFirst(uint32_t s, uint32_t a, const KernelContext& k) {
  auto stage = [&](uint32_t sc, const int32_t* bright) {
    uint32_t x = (sc * a) >> 8;
    if (!k.BrightWhite) x = static_cast<uint32_t>(bright[x]);
    return static_cast<uint32_t>(k.ParamScale[x]);
  };
  return Pack565(stage(Red565(s), k.BrightR), stage(Green565(s), k.BrightG),
                 stage(Blue565(s), k.BrightB));
}

// D1 Add: the packed saturating add on one pixel. Bits 5 and 11 (the low
// bits of G and R) are cleared in both operands so the carries of B, of G's
// upper five bits and of R's upper four bits land in bits 5, 11 and 16; each
// carrying channel is filled with ones (R all five bits, G its upper five,
// B all five); then (d | t) & 0x820 gives back the low bits of G and R.
// So a saturating G is 62 plus (carry of B or a low bit of d_G or t_G).
inline uint32_t Kernel16D1Add(uint32_t d, uint32_t t) {
  uint32_t sum = (t & 0xF7DFu) + (d & 0xF7DFu);
  uint32_t k = sum & 0x8210820u;
  uint32_t fill = ((k & 0xFFFFu) - ((k >> 5) & 0xFFFFu)) & 0xFFFFu;
  return (sum | fill | ((d | t) & 0x820u)) & 0xFFFFu;
}

// D2 AddFull, single form: D1 with t = s and no low-bit term (a saturating
// G is 62 plus the carry of B). Used for the odd last pixel of a row and for
// a pixel whose partner is skipped.
inline uint32_t Kernel16D2AddFull(uint32_t d, uint32_t s) {
  uint32_t sum = (s & 0xF7DFu) + (d & 0xF7DFu);
  uint32_t k = sum & 0x8210820u;
  uint32_t fill = ((k & 0xFFFFu) - ((k >> 5) & 0xFFFFu)) & 0xFFFFu;
  return (sum | fill) & 0xFFFFu;
}

// D2 AddFull, pair form. The low pixel gets the single form's result; the
// high pixel's B is added on its upper four bits only, its lowest bit being
// the carry out of the low pixel's R.
inline uint32_t Kernel16D2AddFullPair(uint32_t d01, uint32_t s01) {
  uint32_t a = s01 & 0xF7DEF7DFu;
  uint32_t sum = a + (d01 & 0xF7DEF7DFu);
  uint32_t c = sum < a ? 1u : 0u;  // carry out of bit 31: the high pixel's R
  uint32_t k = sum & 0x08210820u;
  return sum | (k - ((k >> 5) | (c << 27)));
}

// S1 Subtract: the packed saturating subtract on one pixel. Guard bits at 5,
// 11 and 16 of d survive exactly when the channel below did not borrow; a
// borrowing channel becomes 0, G's low bit is always 0, and R's low bit is 1
// exactly when neither G nor R borrowed.
inline uint32_t Kernel16S1Subtract(uint32_t d, uint32_t t) {
  uint32_t diff = ((d & 0xFFFFu) | 0x8210820u) - (t & 0xF7DFu);
  uint32_t k = diff & 0x8210820u;
  uint32_t keep = ((k & 0xFFFFu) - ((k >> 5) & 0xFFFFu)) & 0xFFFFu;
  return diff & keep;
}

// S2 SubtractFull, single form: S1 with t = s.
inline uint32_t Kernel16S2SubtractFull(uint32_t d, uint32_t s) { return Kernel16S1Subtract(d, s); }

// S2 SubtractFull, pair form: the high pixel's B is subtracted on its upper
// four bits, its lowest bit set when the low pixel's R did not borrow.
inline uint32_t Kernel16S2SubtractFullPair(uint32_t d01, uint32_t s01) {
  uint32_t guarded = d01 | 0x08210820u;
  uint32_t b = s01 & 0xF7DEF7DFu;
  uint32_t diff = guarded - b;
  uint32_t noBorrow = guarded >= b ? 0xF8000000u : 0u;  // the high pixel's R kept
  uint32_t k = diff & 0x08210820u;
  return diff & ((k - (k >> 5)) | noBorrow);
}

// M1 Multiply: d_c = floor(s'_c * d_c * W / (2^w_c * 256^n)); without
// weights R and B (s'_c * d_c) >> 5, G (s'_c * d_c) >> 6.
inline uint32_t Kernel16M1Multiply(uint32_t d, uint32_t sp, BlendWeight w) {
  return Pack565((Red565(sp) * Red565(d) * w.Product) >> (5 + w.Shift),
                 (Green565(sp) * Green565(d) * w.Product) >> (6 + w.Shift),
                 (Blue565(sp) * Blue565(d) * w.Product) >> (5 + w.Shift));
}

// One row of a two-pixel loop: pairs counted from dest[0] (the clipped left
// edge); a pair with both source pixels keys is skipped, a pair with one key
// pixel has its other pixel done alone in the single form, any other pair
// in the pair form; an odd last pixel alone.
//   colourAt(i) -> the u16 source colour of pixel i
//   isKey(i)    -> true when pixel i is skipped (always false without the
//                  transparent flag)
//   pair(D, S)  -> two pixels; single(d, s) -> one pixel
// For A2 and N1 pass their single and pair forms: the per-pixel result is the
// same either way.
template <class ColourAt, class IsKey, class PairOp, class SingleOp>
inline void Kernel16PairedRow(uint16_t* dest, int width, ColourAt colourAt, IsKey isKey,
                              PairOp pair, SingleOp single) {
  int x = 0;
  for (; x + 2 <= width; x += 2) {
    bool key0 = isKey(x);
    bool key1 = isKey(x + 1);
    if (key0 && key1) continue;
    if (key0 || key1) {
      int i = key0 ? x + 1 : x;
      dest[i] = static_cast<uint16_t>(single(dest[i], colourAt(i)));
      continue;
    }
    uint32_t d01 = uint32_t{dest[x]} | (uint32_t{dest[x + 1]} << 16);
    uint32_t s01 = (colourAt(x) & 0xFFFFu) | ((colourAt(x + 1) & 0xFFFFu) << 16);
    uint32_t r = pair(d01, s01);
    dest[x] = static_cast<uint16_t>(r);
    dest[x + 1] = static_cast<uint16_t>(r >> 16);
  }
  if (x < width && !isKey(x)) dest[x] = static_cast<uint16_t>(single(dest[x], colourAt(x)));
}

// The pair and single forms of N1 for Kernel16PairedRow.
inline uint32_t Kernel16N1CopyPair(uint32_t, uint32_t s01) { return s01; }
inline uint32_t Kernel16N1CopySingle(uint32_t, uint32_t s) { return s & 0xFFFF; }
