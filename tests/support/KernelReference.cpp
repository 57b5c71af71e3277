/*
 * Computes the pixel each kernel row should leave, one colour channel at a time. The two entry
 * functions split the pixels by a Layout, scale the source by brightness, apply the weights in
 * 64-bit integers and join the channels again. Packed rows go through ClosedAdd and
 * ClosedSubtract, which reproduce the carries and borrows that pass from one channel to the next.
 * The paired form starts from two single results and recomputes the right pixel where its
 * neighbour affects it. No state is kept between calls.
 */
#include "support/KernelReference.h"

#include <cstdint>

namespace {

// C++ division truncates toward zero, so a negative inexact quotient is stepped down: -7 / 2 gives
// -3 with remainder -1, which becomes -4.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

bool IsWhite(uint32_t bright) { return (bright & 0xFFFFFFu) == 0xFFFFFFu; }

// One format's channels: (shift, width) of channel i, i = 0 blue, 1 green, 2 red.
struct Layout {
  int Shift[3];
  int Width[3];
};
const Layout Xrgb = {{0, 8, 16}, {8, 8, 8}};
const Layout Rgb565 = {{0, 5, 11}, {5, 6, 5}};

uint32_t Channel(uint32_t v, const Layout& l, int i) {
  return (v >> l.Shift[i]) & ((1u << l.Width[i]) - 1u);
}
uint32_t BrightByte(uint32_t bright, int i) { return (bright >> (8 * i)) & 0xFF; }

// The brightness byte has 8 bits whatever the channel's width: a 5-bit blue of 31 under byte 128
// gives 3968 >> 8 = 15.
uint32_t SourceBright(const KernelCase& c, const Layout& l, int i) {
  return ReferenceBrightChannel(Channel(c.Source, l, i), BrightByte(c.Bright, i), IsWhite(c.Bright));
}

// The weights present, as a product and a count.
struct Weights {
  // An absent weight (-1) is skipped, while a weight of 0 counts. With no weights W / 256^N is 1 /
  // 1, which leaves the source at full strength.
  int64_t W = 1;
  int N = 0;
  void Add(int64_t factor) {
    W *= factor;
    ++N;
  }
};
Weights GraphAlpha(const KernelCase& c) {
  Weights w;
  if (c.Graph >= 0) w.Add(c.Graph);
  if (c.Alpha >= 0) w.Add(c.Alpha);
  return w;
}
int64_t Pow256(int n) { return int64_t{1} << (8 * n); }

// floor((d * 256^n + (s - d) * W) / 256^n)
uint32_t Weighted(uint32_t d, uint32_t s, const Weights& w) {
  // The floor covers the whole sum, so a small weight can still step down: d = 10, s = 9, W = 1, N
  // = 1 gives 2559 / 256 = 9. While W stays within 0..256^n the result lies between d and s.
  return static_cast<uint32_t>(
      FloorDiv(int64_t{d} * Pow256(w.N) + (int64_t{s} - int64_t{d}) * w.W, Pow256(w.N)));
}

// ---- Closed forms of the packed add and subtract ----
// Channels b, g, r of width wb, wg, wr. `lowBits` adds the D1 term (the low
// bits of G and R of d or t). `greenFull` is the value of a saturated green:
// all ones on 32-bit images; on RGB565 only its upper bits are filled, its
// lowest bit keeping the carry of blue (and the low-bit term).
struct Channels {
  uint32_t B, G, R;
};

struct AddResult {
  Channels c;
  // Red has no channel above it; the 32-bit D1 and D2 rows put this carry in bit 24.
  uint32_t CarryR;
};

// Blue is added in full, but green and red lose their low bits first, and the freed bit takes the
// carry of the channel below. Green 101 + 51 becomes 50 + 25 = 75, so 150, or 151 if blue carried
// or lowBits is set; the plain sum would be 152.
AddResult ClosedAdd(const Channels& d, const Channels& t, int wb, int wg, int wr, bool lowBits,
                    bool greenLowKept) {
  AddResult out;
  uint32_t maxB = (1u << wb) - 1, maxG = (1u << wg) - 1, maxR = (1u << wr) - 1;
  uint32_t sumB = d.B + t.B;
  uint32_t carryB = sumB > maxB ? 1 : 0;
  out.c.B = carryB ? maxB : sumB;
  uint32_t uG = (d.G >> 1) + (t.G >> 1);
  uint32_t carryG = uG > (maxG >> 1) ? 1 : 0;
  uint32_t lowG = carryB | (lowBits ? ((d.G | t.G) & 1) : 0);
  if (carryG) {
    out.c.G = greenLowKept ? ((maxG & ~1u) | lowG) : maxG;
  } else {
    out.c.G = (uG << 1) | lowG;
  }
  uint32_t uR = (d.R >> 1) + (t.R >> 1);
  uint32_t carryR = uR > (maxR >> 1) ? 1 : 0;
  uint32_t lowR = carryG | (lowBits ? ((d.R | t.R) & 1) : 0);
  out.c.R = carryR ? maxR : ((uR << 1) | lowR);
  out.CarryR = carryR;
  return out;
}

// A borrowing channel becomes 0; G's low bit is "blue did not borrow" on
// 32-bit images and always 0 on RGB565; R's low bit is "G did not borrow".
struct SubResult {
  Channels c;
  uint32_t RedKept;  // R's upper bits did not borrow
};

// Equal channels do not borrow, so on 32-bit images a pixel minus itself gives 0x010100: blue 0,
// then green and red each 0 plus the kept bit from below.
SubResult ClosedSubtract(const Channels& d, const Channels& t, bool greenLowFromBlue) {
  SubResult out;
  int64_t vB = int64_t{d.B} - t.B;
  uint32_t keptB = vB >= 0 ? 1 : 0;
  out.c.B = keptB ? static_cast<uint32_t>(vB) : 0;
  int64_t vG = int64_t{d.G >> 1} - (t.G >> 1);
  uint32_t keptG = vG >= 0 ? 1 : 0;
  out.c.G = keptG ? static_cast<uint32_t>(2 * vG) + (greenLowFromBlue ? keptB : 0) : 0;
  int64_t vR = int64_t{d.R >> 1} - (t.R >> 1);
  out.RedKept = vR >= 0 ? 1 : 0;
  out.c.R = out.RedKept ? static_cast<uint32_t>(2 * vR) + keptG : 0;
  return out;
}

Channels Split(uint32_t v, const Layout& l) {
  return {Channel(v, l, 0), Channel(v, l, 1), Channel(v, l, 2)};
}
// Nothing is masked here, so each channel must already fit its width or it would spill into the
// next one.
uint32_t Join(const Channels& c, const Layout& l) {
  return (c.B << l.Shift[0]) | (c.G << l.Shift[1]) | (c.R << l.Shift[2]);
}

// ---- 32-bit ----

uint32_t Source32(const KernelCase& c, int i) { return SourceBright(c, Xrgb, i); }

uint32_t PerChannel32(const KernelCase& c, uint32_t byte3, uint32_t (*f)(const KernelCase&, int)) {
  uint32_t out = byte3 << 24;
  for (int i = 0; i < 3; ++i) out |= f(c, i) << (8 * i);
  return out;
}

// t_c = floor(s'_c * W / 256^n), W = p x [g] x [a].
Channels AddSource32(const KernelCase& c) {
  // The weights are multiplied together and floored once, unlike the staged floors of AddSource16.
  Weights w = GraphAlpha(c);
  w.Add(c.Param);
  Channels t;
  uint32_t* out[3] = {&t.B, &t.G, &t.R};
  for (int i = 0; i < 3; ++i) {
    *out[i] = static_cast<uint32_t>(FloorDiv(int64_t{Source32(c, i)} * w.W, Pow256(w.N)));
  }
  return t;
}

// All four bytes are clamped separately, the top one included, and nothing carries between them:
// 200 + 100 gives 255, 50 - 80 gives 0.
uint32_t SaturateBytes(uint32_t d, uint32_t s, bool add) {
  uint32_t out = 0;
  for (int i = 0; i < 4; ++i) {
    int64_t x = (d >> (8 * i)) & 0xFF, y = (s >> (8 * i)) & 0xFF;
    int64_t v = add ? x + y : x - y;
    v = v < 0 ? 0 : (v > 255 ? 255 : v);
    out |= static_cast<uint32_t>(v) << (8 * i);
  }
  return out;
}

// ---- RGB565 ----

// The staged source of D1 and S1 on RGB565.
Channels AddSource16(const KernelCase& c) {
  // Each stage floors before the next one. For s' = 31 with g = 255 and p = 255, the graph stage
  // gives 30 and the Param stage 29, where a single floor at the end would give 30.
  Channels t;
  uint32_t* out[3] = {&t.B, &t.G, &t.R};
  bool white = IsWhite(c.Bright);
  for (int i = 0; i < 3; ++i) {
    // The unscaled channel is kept beside the brightened one because the alpha-only case weighs it
    // before the brightness.
    uint32_t s = Channel(c.Source, Rgb565, i);
    uint32_t sp = SourceBright(c, Rgb565, i);
    uint32_t x;
    if (c.Graph < 0 && c.Alpha < 0) {
      x = sp;
    } else if (c.Graph >= 0 && c.Alpha < 0) {
      x = sp * static_cast<uint32_t>(c.Graph) / 256;
    } else if (c.Graph >= 0) {
      x = static_cast<uint32_t>(uint64_t{sp} * c.Graph * c.Alpha / 65536);
    } else {
      // The alpha weight alone comes before the brightness.
      x = ReferenceBrightChannel(s * static_cast<uint32_t>(c.Alpha) / 256, BrightByte(c.Bright, i),
                                 white);
    }
    *out[i] = static_cast<uint32_t>(c.Param) * x / 256;
  }
  return t;
}

}  // namespace

// White needs its own case because a byte of 255 is not neutral: 255 * 255 >> 8 is 254.
uint32_t ReferenceBrightChannel(uint32_t value, uint32_t brightByte, bool white) {
  return white ? value : (brightByte * value) >> 8;
}

// The top byte depends on the row. N1 takes the source's, N2, N3, A1 and M1 keep the
// destination's, A2, S1 and S2 clear it, D1 and D2 leave only red's carry there, and D3 and S3
// saturate it like a colour.
uint32_t ReferenceKernel32(const KernelCase& c) {
  const uint32_t d = c.Dest, s = c.Source;
  const uint32_t d3 = d >> 24;
  switch (c.Row) {
    case KernelRow::N1:
      return s;
    case KernelRow::N2:
      return PerChannel32(c, d3, [](const KernelCase& k, int i) { return Source32(k, i); });
    case KernelRow::N3:
    case KernelRow::A1: {
      uint32_t out = d3 << 24;
      // N3 and A1 differ only in the extra weight p. N3 with neither graph nor alpha therefore
      // gives the brightened source.
      Weights w = GraphAlpha(c);
      if (c.Row == KernelRow::A1) w.Add(c.Param);
      for (int i = 0; i < 3; ++i) out |= Weighted(Channel(d, Xrgb, i), Source32(c, i), w) << (8 * i);
      return out;
    }
    // Each side is halved before the add, so both low bits are lost: 255 with 255 gives 254, and 1
    // with 1 gives 0. Brightness and weights are not read.
    case KernelRow::A2: {
      uint32_t out = 0;
      for (int i = 0; i < 3; ++i) {
        out |= ((Channel(d, Xrgb, i) >> 1) + (Channel(s, Xrgb, i) >> 1)) << (8 * i);
      }
      return out;
    }
    case KernelRow::D1:
    case KernelRow::D2: {
      bool full = c.Row == KernelRow::D2;
      // D2 adds the raw source without brightness, weights or the low-bit term; D1 uses all three.
      Channels t = full ? Split(s, Xrgb) : AddSource32(c);
      AddResult r = ClosedAdd(Split(d, Xrgb), t, 8, 8, 8, !full, false);
      return Join(r.c, Xrgb) | (r.CarryR << 24);
    }
    case KernelRow::S1:
    case KernelRow::S2: {
      Channels t = c.Row == KernelRow::S2 ? Split(s, Xrgb) : AddSource32(c);
      return Join(ClosedSubtract(Split(d, Xrgb), t, true).c, Xrgb);
    }
    case KernelRow::D3:
      return SaturateBytes(d, s, true);
    case KernelRow::S3:
      return SaturateBytes(d, s, false);
    // The destination acts as one more weight over 256, so full times full falls just short: 255 *
    // 255 / 256 gives 254.
    case KernelRow::M1: {
      uint32_t out = d3 << 24;
      Weights w = GraphAlpha(c);
      for (int i = 0; i < 3; ++i) {
        int64_t v = int64_t{Source32(c, i)} * w.W * Channel(d, Xrgb, i);
        out |= static_cast<uint32_t>(FloorDiv(v, Pow256(w.N + 1))) << (8 * i);
      }
      return out;
    }
    default:
      return d;
  }
}

uint32_t ReferenceKernel16(const KernelCase& c) {
  // Upper bits are dropped first, so a row that leaves the destination unchanged returns its low
  // 16 bits, not the whole Dest.
  const uint32_t d = c.Dest & 0xFFFF, s = c.Source & 0xFFFF;
  Channels out;
  uint32_t* o[3] = {&out.B, &out.G, &out.R};
  switch (c.Row) {
    case KernelRow::N1:
      return s;
    case KernelRow::N2:
      for (int i = 0; i < 3; ++i) *o[i] = SourceBright(c, Rgb565, i);
      return Join(out, Rgb565);
    case KernelRow::N3:
    case KernelRow::A1: {
      Weights w = GraphAlpha(c);
      if (c.Row == KernelRow::A1) w.Add(c.Param);
      for (int i = 0; i < 3; ++i) {
        *o[i] = Weighted(Channel(d, Rgb565, i), SourceBright(c, Rgb565, i), w);
      }
      return Join(out, Rgb565);
    }
    case KernelRow::A2:
      for (int i = 0; i < 3; ++i) *o[i] = (Channel(d, Rgb565, i) >> 1) + (Channel(s, Rgb565, i) >> 1);
      return Join(out, Rgb565);
    case KernelRow::A3: {
      // p is cut to 0..63 and divided by 63, so p from 252 up gives the source exactly. With p =
      // 128, k is 32, and source 31 over 0 gives 992 / 63 = 15.
      int64_t k = c.Param >> 2;
      for (int i = 0; i < 3; ++i) {
        *o[i] = static_cast<uint32_t>(
            FloorDiv(k * Channel(s, Rgb565, i) + (63 - k) * Channel(d, Rgb565, i), 63));
      }
      return Join(out, Rgb565);
    }
    // Dividing by 255 makes p = 255 give the brightened source exactly. Truncation favours the
    // destination when going down: from 10 to 9 at p = 128, -128 / 255 is 0 and the pixel stays
    // 10. Graph and Alpha are not read.
    case KernelRow::A4:
      for (int i = 0; i < 3; ++i) {
        int64_t dc = Channel(d, Rgb565, i);
        int64_t diff = int64_t{SourceBright(c, Rgb565, i)} - dc;
        *o[i] = static_cast<uint32_t>(dc + (c.Param * diff) / 255);  // truncates toward 0
      }
      return Join(out, Rgb565);
    case KernelRow::D1:
    case KernelRow::D2: {
      bool full = c.Row == KernelRow::D2;
      Channels t = full ? Split(s, Rgb565) : AddSource16(c);
      return Join(ClosedAdd(Split(d, Rgb565), t, 5, 6, 5, !full, true).c, Rgb565);
    }
    case KernelRow::S1:
    case KernelRow::S2: {
      Channels t = c.Row == KernelRow::S2 ? Split(s, Rgb565) : AddSource16(c);
      return Join(ClosedSubtract(Split(d, Rgb565), t, false).c, Rgb565);
    }
    case KernelRow::M1: {
      Weights w = GraphAlpha(c);
      for (int i = 0; i < 3; ++i) {
        // The divisor follows the channel's width, 32 or 64 in place of 256: full red times full
        // red is 961 / 32 = 30.
        int64_t v = int64_t{SourceBright(c, Rgb565, i)} * Channel(d, Rgb565, i) * w.W;
        *o[i] = static_cast<uint32_t>(FloorDiv(v, (int64_t{1} << Rgb565.Width[i]) * Pow256(w.N)));
      }
      return Join(out, Rgb565);
    }
    default:
      return d;
  }
}

void ReferencePair16(KernelRow row, uint32_t dest0, uint32_t source0, uint32_t dest1,
                     uint32_t source1, uint32_t* out0, uint32_t* out1) {
  // Both pixels are first done singly, with white brightness and no graph or alpha weight. These
  // results stand except for the right pixel of D2 and S2.
  KernelCase left{row, dest0, source0, 255, -1, -1, 0xFFFFFF};
  KernelCase right{row, dest1, source1, 255, -1, -1, 0xFFFFFF};
  *out0 = ReferenceKernel16(left);
  *out1 = ReferenceKernel16(right);
  const Channels d0 = Split(dest0 & 0xFFFF, Rgb565), s0 = Split(source0 & 0xFFFF, Rgb565);
  const Channels d1 = Split(dest1 & 0xFFFF, Rgb565), s1 = Split(source1 & 0xFFFF, Rgb565);
  if (row == KernelRow::D2) {
    // The right pixel's blue is added on its upper four bits; its lowest bit
    // is the carry out of the left pixel's upper four red bits.
    uint32_t carryLeftR = (d0.R >> 1) + (s0.R >> 1) >= 16 ? 1 : 0;
    // Right blue loses its own low bits here. With left red 20 + 14 (10 + 7 carries) and right
    // blue 5 + 7, blue is (2 + 3) * 2 + 1 = 11.
    uint32_t u = (d1.B >> 1) + (s1.B >> 1);
    uint32_t carryB = u >= 16 ? 1 : 0;
    Channels c;
    c.B = carryB ? 31 : (u << 1) | carryLeftR;
    uint32_t uG = (d1.G >> 1) + (s1.G >> 1);
    uint32_t carryG = uG >= 32 ? 1 : 0;
    c.G = carryG ? (62 | carryB) : ((uG << 1) | carryB);
    uint32_t uR = (d1.R >> 1) + (s1.R >> 1);
    c.R = uR >= 16 ? 31 : ((uR << 1) | carryG);
    *out1 = Join(c, Rgb565);
  } else if (row == KernelRow::S2) {
    uint32_t keptLeftR = ClosedSubtract(d0, s0, false).RedKept;
    int64_t v = int64_t{d1.B >> 1} - (s1.B >> 1);
    // Green and red keep their single-pixel values, since RGB565 green takes nothing from blue's
    // borrow. Only blue is replaced, its low bit telling that left red did not borrow.
    Channels c = ClosedSubtract(d1, s1, false).c;
    c.B = v < 0 ? 0 : static_cast<uint32_t>(2 * v) + keptLeftR;
    *out1 = Join(c, Rgb565);
  }
}
