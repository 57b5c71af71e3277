// Per-pixel blend kernels for XRGB8888 destinations: one small inline
// function per kernel row, shared by the blits, fills, lines and triangles.
//
// A pixel is a u32: byte 0 blue, 1 green, 2 red, 3 X (alpha in an alpha
// source). Every function takes the destination pixel d and returns its new
// value; the caller stores it. Rows that "keep byte 3" return d's byte 3.
//
// The caller picks the row once per call (blend mode, p, graph, brightness,
// alpha, transparency, MmxFlag) and does the per-pixel skips itself (colour
// key, alpha 0, the opaque shortcut for a = 255). Per pixel, with s the
// source colour (a palette source: its 0x00RRGGBB entry), k the context:
//
//   s'  = k.BrightWhite ? s : Kernel32Bright(s, k)   (decide once per call)
//   Z0  nothing (no pixel loop at all)
//   N1  d = Kernel32N1Copy(s)                         whole pixel, byte 3 too
//   N2  d = Kernel32N2CopyBright(d, s')
//   N3  d = Kernel32N3WeightedCopy(d, s', w)          w = [g] x [a]
//   A1  d = Kernel32A1Blend(d, s', w)                 w = p x [g] x [a]
//   A2  d = Kernel32A2Half(d, s)                      p = 128, no weight, white
//   D1  d = Kernel32D1Add(d, Kernel32AddSource(s', w))      w = p x [g] x [a]
//   D2  d = Kernel32D2AddFull(d, s)                   p = 255, no weight, white, !k.Mmx
//   D3  d = Kernel32D3AddFullMmx(d, s)                the D2 case with k.Mmx
//   S1  d = Kernel32S1Subtract(d, Kernel32AddSource(s', w)) w as D1
//   S2  d = Kernel32S2SubtractFull(d, s)              as D2
//   S3  d = Kernel32S3SubtractFullMmx(d, s)           the S2 case with k.Mmx
//   M1  d = Kernel32M1Multiply(d, s', w)              w = [g] x [a] (p never)
//
// Every result is the exact integer result of the row's arithmetic.
#pragma once

#include <cstdint>

#include "render/KernelContext.h"

// s': bytes 0..2 scaled by the brightness, (bright_c * s_c) >> 8; byte 3 of s
// kept. Also for brightness bytes of 255 (one step darker).
inline uint32_t Kernel32Bright(uint32_t s, const KernelContext& k) {
  return (s & 0xFF000000u) | (static_cast<uint32_t>(k.BrightR[(s >> 16) & 0xFF]) << 16) |
         (static_cast<uint32_t>(k.BrightG[(s >> 8) & 0xFF]) << 8) |
         static_cast<uint32_t>(k.BrightB[s & 0xFF]);
}

// N1 Copy: the whole source pixel.
inline uint32_t Kernel32N1Copy(uint32_t s) { return s; }

// N2 CopyBright: bytes 0..2 of s', byte 3 of d.
inline uint32_t Kernel32N2CopyBright(uint32_t d, uint32_t sp) {
  return (d & 0xFF000000u) | (sp & 0x00FFFFFFu);
}

// N3 WeightedCopy and A1 Blend: per channel
// floor((d_c * 256^n + (s'_c - d_c) * W) / 256^n), byte 3 kept. The sum is
// formed as d_c * (256^n - W) + s'_c * W, which never leaves uint32_t.
inline uint32_t Kernel32N3WeightedCopy(uint32_t d, uint32_t sp, BlendWeight w) {
  const uint32_t keep = (1u << w.Shift) - w.Product;
  uint32_t out = d & 0xFF000000u;
  for (uint32_t shift = 0; shift < 24; shift += 8) {
    uint32_t dc = (d >> shift) & 0xFF;
    uint32_t sc = (sp >> shift) & 0xFF;
    out |= ((dc * keep + sc * w.Product) >> w.Shift) << shift;
  }
  return out;
}
inline uint32_t Kernel32A1Blend(uint32_t d, uint32_t sp, BlendWeight w) {
  return Kernel32N3WeightedCopy(d, sp, w);
}

// A2 Half: both halved per channel and added; byte 3 becomes 0. The packed
// two-pixel form gives the same result per pixel.
inline uint32_t Kernel32A2Half(uint32_t d, uint32_t s) {
  return ((d >> 1) & 0x7F7F7Fu) + ((s >> 1) & 0x7F7F7Fu);
}

// The source term t of D1 and S1: t_c = floor(s'_c * W / 256^n) (with p
// alone, ScaleTable[p][s'_c]). Byte 3 of t is 0 and is never observed.
inline uint32_t Kernel32AddSource(uint32_t sp, BlendWeight w) {
  uint32_t t = 0;
  for (uint32_t shift = 0; shift < 24; shift += 8) {
    t |= ((((sp >> shift) & 0xFF) * w.Product) >> w.Shift) << shift;
  }
  return t;
}

// D1 Add: the packed 32-bit saturating add. The low bits of G and R are
// cleared in both operands so each channel's carry lands there; a carrying
// channel becomes 0xFF. Bit 0 of G and R is (d_c | t_c) & 1 OR the carry of
// the channel below, and byte 3 becomes the red carry (0 or 1). The whole
// pixel is returned.
inline uint32_t Kernel32D1Add(uint32_t d, uint32_t t) {
  uint32_t sum = (t & 0xFEFEFFu) + (d & 0xFEFEFFu);
  uint32_t k = sum & 0x1010100u;
  return sum | (k - (k >> 8)) | ((d | t) & 0x10100u);
}

// D2 AddFull: as D1 with t = s unscaled and no low-bit term: bit 0 of G and R
// is only the carry of the channel below; byte 3 the red carry.
inline uint32_t Kernel32D2AddFull(uint32_t d, uint32_t s) {
  uint32_t sum = (s & 0xFEFEFFu) + (d & 0xFEFEFFu);
  uint32_t k = sum & 0x1010100u;
  return sum | (k - (k >> 8));
}

// D3 AddFullMmx: each of the four bytes, byte 3 included, min(255, d + s).
inline uint32_t Kernel32D3AddFullMmx(uint32_t d, uint32_t s) {
  uint32_t low = (d & 0x7F7F7F7Fu) + (s & 0x7F7F7F7Fu);
  uint32_t sum = low ^ ((d ^ s) & 0x80808080u);
  uint32_t carry = ((d & s) | ((d ^ s) & low)) & 0x80808080u;
  return sum | ((carry >> 7) * 0xFFu);
}

// S1 Subtract: the packed saturating subtract. d gets guard bits over the
// low bits of G and R and over bit 24; a guard that survives means the
// channel below did not borrow. A borrowing channel becomes 0; bit 0 of G
// and R is 1 exactly when the channel below did not borrow; byte 3 becomes 0.
inline uint32_t Kernel32S1Subtract(uint32_t d, uint32_t t) {
  uint32_t diff = (d | 0x1010100u) - (t & 0xFEFEFEFFu);
  uint32_t k = diff & 0x1010100u;
  return diff & (k - (k >> 8));
}

// S2 SubtractFull: S1 with t = s unscaled.
inline uint32_t Kernel32S2SubtractFull(uint32_t d, uint32_t s) { return Kernel32S1Subtract(d, s); }

// S3 SubtractFullMmx: each of the four bytes, byte 3 included, max(0, d - s).
inline uint32_t Kernel32S3SubtractFullMmx(uint32_t d, uint32_t s) {
  uint32_t diff = (d | 0x80808080u) - (s & 0x7F7F7F7Fu);
  uint32_t wrapped = diff ^ (~(d ^ s) & 0x80808080u);
  uint32_t borrow = ((~d & s) | (~(d ^ s) & ~diff)) & 0x80808080u;
  return wrapped & ~((borrow >> 7) * 0xFFu);
}

// M1 Multiply: d_c = floor(s'_c * W * d_c / 256^(n + 1)), byte 3 kept;
// without weights (w = NoWeight) (s'_c * d_c) >> 8. Up to two weights.
inline uint32_t Kernel32M1Multiply(uint32_t d, uint32_t sp, BlendWeight w) {
  uint32_t out = d & 0xFF000000u;
  for (uint32_t shift = 0; shift < 24; shift += 8) {
    uint32_t dc = (d >> shift) & 0xFF;
    uint32_t sc = (sp >> shift) & 0xFF;
    out |= ((sc * w.Product * dc) >> (w.Shift + 8)) << shift;
  }
  return out;
}
