// The body of HostRasterRows.cpp's rows, included once per instruction set
// (the vector types below compile to that set's registers). Sixteen pixels
// at a time, each channel in 16-bit lanes: round(a b / 255) for a, b in
// 0..255 is (t + (t >> 8)) >> 8 with t = a b + 128.

typedef uint16_t U16 __attribute__((vector_size(32)));
// Sixteen lanes, as in U16, so the two convert lane for lane; it spans 64 bytes and takes several
// registers at either level.
typedef uint32_t U32 __attribute__((vector_size(64)));
// Comparisons of U16 give these lanes: -1, all bits set, where true and 0 where false. That lets
// masks be combined with bitwise operators and used to select.
typedef int16_t Mask16 __attribute__((vector_size(32)));
typedef int32_t Mask32 __attribute__((vector_size(64)));
// The caller pads a row's tail to this many pixels, so the step of every loop below must divide
// it.
constexpr int Block = 16;

// Each lane holds 0..255; the spare upper bits leave room for a product of two channels.
struct Channels {
  U16 R, G, B, A;
};

// Nothing overflows the 16-bit lanes: the largest t is 255 * 255 + 128 = 65153, and adding t >> 8
// = 254 gives 65407, which shifts down to 255. For 200 and 128, t is 25728 and the result is 100,
// from 100.39.
inline U16 Scale255(U16 a, U16 b) {
  const U16 t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}

inline U16 Splat(uint32_t v) {
  U16 out;
  for (int k = 0; k < 16; ++k) out[k] = static_cast<uint16_t>(v);
  return out;
}

// Bounds the sum of two scaled terms to a byte; a larger value would spill into the neighbouring
// channel when the pixel is packed.
inline U16 AtMost255(U16 v) { return v > 255 ? U16{} + 255 : v; }

// Copied rather than dereferenced, because rows start at any pixel and the vector type would
// assume 32-byte alignment.
inline U16 Load16(const uint8_t* p) {
  U16 v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

inline U32 Load32(const uint8_t* p) {
  U32 v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

// Keeps the low 16 bits of each lane, so callers mask or shift to a channel first.
inline U16 Narrow(U32 v) { return __builtin_convertvector(v, U16); }
inline U32 Widen(U16 v) { return __builtin_convertvector(v, U32); }

// Each format's channels widened to 8 bits by repeating their bits.
inline Channels Read(RowTexels format, const uint8_t* p) {
  if (format == RowTexels::Argb8888) {
    const U32 v = Load32(p);
    return {Narrow((v >> 16) & 0xFF), Narrow((v >> 8) & 0xFF), Narrow(v & 0xFF), Narrow(v >> 24)};
  }
  // Sixteen two-byte texels fill one U16, where the four-byte format above needs a U32.
  const U16 v = Load16(p);
  if (format == RowTexels::Argb4444) {
    // Multiplying by 17 repeats a nibble: 0xA becomes 170, which is 0xAA.
    return {((v >> 8) & 0xF) * 17, ((v >> 4) & 0xF) * 17, (v & 0xF) * 17, (v >> 12) * 17};
  }
  const U16 r = (v >> 10) & 0x1F, g = (v >> 5) & 0x1F, b = v & 0x1F;
  // The single alpha bit becomes 0 or 255; for Xrgb1555 the top bit is ignored and alpha reads as
  // 255.
  const U16 a = format == RowTexels::Argb1555 ? (v >> 15) * 255 : U16{} + 255;
  // The top three bits fill the low end, so 0 stays 0 and 31 reaches 255; 21 gives 168 | 5 = 173.
  return {(r << 3) | (r >> 2), (g << 3) | (g >> 2), (b << 3) | (b >> 2), a};
}

inline Channels Read(RowPixels format, const uint8_t* p) {
  if (format == RowPixels::Xrgb8888) {
    const U32 v = Load32(p);
    // Neither target format supplies an alpha, so both report 255 and the stored top byte is
    // ignored.
    return {Narrow((v >> 16) & 0xFF), Narrow((v >> 8) & 0xFF), Narrow(v & 0xFF), U16{} + 255};
  }
  const U16 v = Load16(p);
  const U16 r = v >> 11, g = (v >> 5) & 0x3F, b = v & 0x1F;
  // Green has six bits and repeats only its top two: 33 gives 132 | 2 = 134.
  return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2), U16{} + 255};
}

// The pixels the channels write (each channel's top bits; the unused byte
// of Xrgb8888 set), kept where `keep` is set.
inline void Write(RowPixels format, uint8_t* p, const Channels& c, Mask16 keep) {
  if (format == RowPixels::Xrgb8888) {
    U32 v = 0xFF000000u | (Widen(c.R) << 16) | (Widen(c.G) << 8) | Widen(c.B);
    // The select needs mask lanes as wide as the pixels. The lanes are signed, so -1 widens to -1
    // and stays all ones.
    const Mask32 wideKeep = __builtin_convertvector(keep, Mask32);
    // The old pixels are loaded even when no lane is kept, so the whole block of the target must
    // be readable.
    v = wideKeep ? Load32(p) : v;
    __builtin_memcpy(p, &v, sizeof v);
    return;
  }
  // Channels are cut down, not rounded: 255 gives 31 and 7 gives 0 in five bits. Bits outside
  // 0..255 would run into the next field.
  U16 v = ((c.R >> 3) << 11) | ((c.G >> 2) << 5) | (c.B >> 3);
  v = keep ? Load16(p) : v;
  __builtin_memcpy(p, &v, sizeof v);
}

// Must agree with Bytes in HostRasterRows.cpp, which finds the tail by the same pixel sizes.
inline int TexelBytes(RowTexels format) { return format == RowTexels::Argb8888 ? 4 : 2; }
inline int PixelBytes(RowPixels format) { return format == RowPixels::Xrgb8888 ? 4 : 2; }

// Where the test fails on alpha `a`: the lanes to keep as they are.
inline Mask16 Failing(U16 a, const RowTest* test) {
  // No test means no lane is kept, so every pixel is written.
  if (!test) return Mask16{};
  const U16 ref = U16{} + static_cast<uint16_t>(test->Reference);
  const Mask16 less = (Mask16)(a < ref), equal = (Mask16)(a == ref), greater = (Mask16)(a > ref);
  // Subtracting a bool from zero turns true into all ones. Exactly one comparison holds in each
  // lane, so its answer alone decides: with reference 128 and only Equal and Greater set, alpha
  // 127 fails and 128 passes.
  const Mask16 pass = (less & (Mask16{} - test->Less)) | (equal & (Mask16{} - test->Equal)) |
                      (greater & (Mask16{} - test->Greater));
  return ~pass;
}

// Alpha is left alone, so a tint changes neither the test's outcome nor the blend weight.
inline void Modulate(Channels& c, const uint32_t* modulate) {
  if (!modulate) return;
  c.R = Scale255(c.R, U16{} + static_cast<uint16_t>((*modulate >> 16) & 0xFF));
  c.G = Scale255(c.G, U16{} + static_cast<uint16_t>((*modulate >> 8) & 0xFF));
  c.B = Scale255(c.B, U16{} + static_cast<uint16_t>(*modulate & 0xFF));
}

// The blocks of a row; the pixels past the last whole block left to the
// caller. Each returns how many pixels it drew.
typedef uint32_t U32x8 __attribute__((vector_size(32)));
typedef int32_t Mask32x8 __attribute__((vector_size(32)));

// The test's passing lanes for alphas `a` (0..255 in 32-bit lanes); the
// answers are all-ones or zero lanes.
inline Mask32x8 Passing32(U32x8 a, uint32_t reference, Mask32x8 less, Mask32x8 equal,
                          Mask32x8 greater) {
  const U32x8 ref = U32x8{} + reference;
  // The comparisons exclude one another, so or-ing the masked results picks the one answer that
  // applies to each lane.
  return ((Mask32x8)(a < ref) & less) | ((Mask32x8)(a == ref) & equal) |
         ((Mask32x8)(a > ref) & greater);
}

// Spreads one answer over all lanes once per row, so the loops need no branch per pixel.
inline Mask32x8 Answer32(bool on) { return Mask32x8{} + (on ? -1 : 0); }

// Argb8888 onto Xrgb8888: the colour bits as they are, the unused byte set;
// eight pixels a register.
template <bool Tested>
inline int Copy8888Blocks(uint8_t* out, const uint8_t* in, int count, const RowTest& test) {
  const Mask32x8 less = Answer32(test.Less), equal = Answer32(test.Equal),
                 greater = Answer32(test.Greater);
  int i = 0;
  // Steps by eight, so the count returned may pass the last multiple of sixteen; Row pads whatever
  // remains.
  for (; i + 8 <= count; i += 8) {
    U32x8 t;
    __builtin_memcpy(&t, in + 4 * i, sizeof t);
    U32x8 v = t | 0xFF000000u;
    if constexpr (Tested) {
      U32x8 old;
      __builtin_memcpy(&old, out + 4 * i, sizeof old);
      // Alpha comes from `t`, since the top byte of `v` has already been set to 255. Failing lanes
      // write back the old word whole, its unused byte included.
      v = Passing32(t >> 24, test.Reference, less, equal, greater) ? v : old;
    }
    __builtin_memcpy(out + 4 * i, &v, sizeof v);
  }
  return i;
}

// Argb1555 or Xrgb1555 onto Rgb565: green's five bits widened to six.
template <bool Tested, bool Alpha>
inline int Copy1555Blocks(uint8_t* out, const uint8_t* in, int count, const RowTest& test) {
  int i = 0;
  Mask16 pass0{}, pass255{};
  if constexpr (Tested) {
    // A 1555 alpha can only be 0 or 255, so the test is settled for both before the loop. With
    // reference 128, alpha 0 takes the Less answer and 255 the Greater one; Equal matters only at
    // reference 0 or 255.
    const bool at0 = test.Reference > 0 ? test.Less : test.Equal;
    const bool at255 = test.Reference < 255 ? test.Greater : test.Equal;
    for (int k = 0; k < Block; ++k) {
      pass0[k] = at0 ? -1 : 0;
      pass255[k] = at255 ? -1 : 0;
    }
  }
  for (; i + Block <= count; i += Block) {
    const U16 t = Load16(in + 2 * i);
    const U16 g = (t >> 5) & 0x1F;
    // Red moves up one bit, blue stays, and green repeats its top bit: 17 becomes 34 | 1 = 35.
    // This matches the channel route, where 17 widens to 140 and is cut back to 35.
    U16 v = ((t & 0x7C00) << 1) | (((g << 1) | (g >> 4)) << 5) | (t & 0x1F);
    if constexpr (Tested) {
      // Without an alpha bit every texel counts as 255, so one answer serves the whole row.
      const Mask16 pass = Alpha ? ((Mask16)(t >> 15) ? pass255 : pass0) : pass255;
      v = pass ? v : Load16(out + 2 * i);
    }
    __builtin_memcpy(out + 2 * i, &v, sizeof v);
  }
  return i;
}

// Any texel format onto either target, through the channels: sixteen
// pixels a block, the failing lanes left as they are.
inline int CopyChannelBlocks(RowTexels texels, RowPixels pixels, uint8_t* out, const uint8_t* in,
                             int count, const RowTest* test, const uint32_t* modulate) {
  const int tb = TexelBytes(texels), pb = PixelBytes(pixels);
  // Held in locals: the byte stores may alias what the pointers reach.
  const RowTest none{};
  const RowTest t = test ? *test : none;
  // White stands in when there is no tint, and the multiply is then skipped; scaling by 255 would
  // return the same values.
  const uint32_t m = modulate ? *modulate : 0xFFFFFFu;
  const U16 mr = Splat((m >> 16) & 0xFF), mg = Splat((m >> 8) & 0xFF), mb = Splat(m & 0xFF);
  int i = 0;
  for (; i + Block <= count; i += Block) {
    Channels s = Read(texels, in + i * tb);
    if (modulate) {
      s.R = Scale255(s.R, mr);
      s.G = Scale255(s.G, mg);
      s.B = Scale255(s.B, mb);
    }
    // The test reads the texel's own alpha, which the tint above has not touched.
    Write(pixels, out + i * pb, s, test ? Failing(s.A, &t) : Mask16{});
  }
  return i;
}

typedef uint16_t U16x8 __attribute__((vector_size(16)));

// Eight texels' channels in 32-bit lanes, widened to 8 bits.
inline void Read8(RowTexels format, const uint8_t* p, U32x8& r, U32x8& g, U32x8& b, U32x8& a) {
  if (format == RowTexels::Argb8888) {
    U32x8 v;
    __builtin_memcpy(&v, p, sizeof v);
    r = (v >> 16) & 0xFF;
    g = (v >> 8) & 0xFF;
    b = v & 0xFF;
    a = v >> 24;
    return;
  }
  U16x8 h;
  __builtin_memcpy(&h, p, sizeof h);
  // The texels are zero-extended, so the upper half of each lane is clear and the top field needs
  // only a shift, no mask.
  const U32x8 v = __builtin_convertvector(h, U32x8);
  // Widened by shifts and ors: a 32-bit lane multiply is slow.
  if (format == RowTexels::Argb4444) {
    const U32x8 r4 = (v >> 8) & 0xF, g4 = (v >> 4) & 0xF, b4 = v & 0xF, a4 = v >> 12;
    r = (r4 << 4) | r4;
    g = (g4 << 4) | g4;
    b = (b4 << 4) | b4;
    a = (a4 << 4) | a4;
    return;
  }
  const U32x8 r5 = (v >> 10) & 0x1F, g5 = (v >> 5) & 0x1F, b5 = v & 0x1F;
  r = (r5 << 3) | (r5 >> 2);
  g = (g5 << 3) | (g5 >> 2);
  b = (b5 << 3) | (b5 >> 2);
  // Zero minus the alpha bit is 0 or all ones, and the mask brings that to 0 or 255 without a
  // multiply.
  a = format == RowTexels::Argb1555 ? (U32x8{} - (v >> 15)) & 0xFF : U32x8{} + 255;
}

// The same rounding as Scale255, in 32-bit lanes, so both tint routes give equal channels.
inline U32x8 Scale255x8(U32x8 a, U32x8 b) {
  const U32x8 t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}

// Any texel format onto Xrgb8888, tinted and tested, eight pixels a
// register: the channel form's lanes are too wide for one.
inline int CopyOnto8888Blocks(RowTexels texels, uint8_t* out, const uint8_t* in, int count,
                              const RowTest* test, const uint32_t* modulate) {
  const RowTest none{};
  const RowTest& t = test ? *test : none;
  const Mask32x8 less = Answer32(t.Less), equal = Answer32(t.Equal), greater = Answer32(t.Greater);
  const uint32_t m = modulate ? *modulate : 0xFFFFFFu;
  const U32x8 mr = U32x8{} + ((m >> 16) & 0xFF), mg = U32x8{} + ((m >> 8) & 0xFF),
              mb = U32x8{} + (m & 0xFF);
  const int tb = TexelBytes(texels);
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    U32x8 r, g, b, a;
    // Reads 32 bytes of Argb8888 or 16 of the other formats, always eight texels.
    Read8(texels, in + i * tb, r, g, b, a);
    if (modulate) {
      r = Scale255x8(r, mr);
      g = Scale255x8(g, mg);
      b = Scale255x8(b, mb);
    }
    U32x8 v = 0xFF000000u | (r << 16) | (g << 8) | b;
    if (test) {
      U32x8 old;
      __builtin_memcpy(&old, out + 4 * i, sizeof old);
      v = Passing32(a, t.Reference, less, equal, greater) ? v : old;
    }
    __builtin_memcpy(out + 4 * i, &v, sizeof v);
  }
  return i;
}

inline int CopyBlocks(RowTexels texels, RowPixels pixels, uint8_t* out, const uint8_t* in,
                      int count, const RowTest* test, const uint32_t* modulate) {
  // These pairs need only bit moves, so they skip unpacking into channels. A tint rules them out,
  // since it has to multiply each channel. With None already refused, a texel that is neither
  // Argb8888 nor Argb4444 is one of the 1555 formats.
  const bool raw = !modulate && ((texels == RowTexels::Argb8888 && pixels == RowPixels::Xrgb8888) ||
                                 (texels != RowTexels::Argb8888 && texels != RowTexels::Argb4444 &&
                                  pixels == RowPixels::Rgb565));
  if (!raw) {
    return pixels == RowPixels::Xrgb8888
               ? CopyOnto8888Blocks(texels, out, in, count, test, modulate)
               : CopyChannelBlocks(texels, pixels, out, in, count, test, modulate);
  }
  // The untested forms still take a test by reference; its values affect no pixel there.
  const RowTest none{};
  if (texels == RowTexels::Argb8888) {
    return test ? Copy8888Blocks<true>(out, in, count, *test)
                : Copy8888Blocks<false>(out, in, count, none);
  }
  if (texels == RowTexels::Argb1555) {
    return test ? Copy1555Blocks<true, true>(out, in, count, *test)
                : Copy1555Blocks<false, true>(out, in, count, none);
  }
  return test ? Copy1555Blocks<true, false>(out, in, count, *test)
              : Copy1555Blocks<false, false>(out, in, count, none);
}

// 32-bit words kept and set, sixteen a block in two registers' worth.
inline int KeepBlocks(uint8_t* out, const uint8_t* in, int count, uint32_t keep, uint32_t fill) {
  const U32x8 k = U32x8{} + keep, f = U32x8{} + fill;
  int i = 0;
  for (; i + Block <= count; i += Block) {
    U32x8 a, b;
    __builtin_memcpy(&a, in + 4 * i, sizeof a);
    __builtin_memcpy(&b, in + 4 * i + 32, sizeof b);
    // Masked first and filled second, so a bit set in both `keep` and `fill` ends up set.
    a = (a & k) | f;
    b = (b & k) | f;
    __builtin_memcpy(out + 4 * i, &a, sizeof a);
    __builtin_memcpy(out + 4 * i + 32, &b, sizeof b);
  }
  return i;
}

typedef uint8_t U8x16 __attribute__((vector_size(16), aligned(1)));

// Argb8888 over Xrgb8888, four pixels a 16-lane register (b, g, r, a).
inline int Over8888Blocks(uint8_t* out, const uint8_t* in, int count, U16 modulate) {
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    U8x16 sb, db;
    __builtin_memcpy(&sb, in + 4 * i, 16);
    __builtin_memcpy(&db, out + 4 * i, 16);
    // The alpha lanes of `modulate` hold 255, which leaves alpha as it was, so one multiply tints
    // colour and carries alpha through.
    const U16 s = Scale255(__builtin_convertvector(sb, U16), modulate);
    const U16 d = __builtin_convertvector(db, U16);
    // Copies each pixel's alpha, lanes 3, 7, 11 and 15, over that pixel's four lanes, so it can
    // weight every channel at once.
    const U16 a = __builtin_shufflevector(s, s, 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
    // With source 200, target 100 and alpha 128, the terms are 100 and 50 and the result is 150.
    // The alpha lanes are blended along with the rest, but the next step overwrites them.
    const U16 blended = AtMost255(Scale255(s, a) + Scale255(d, 255 - a));
    U8x16 o = __builtin_convertvector(blended, U8x16);
    o |= U8x16{0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF};
    __builtin_memcpy(out + 4 * i, &o, 16);
  }
  return i;
}

// Argb4444 over Rgb565, sixteen pixels, each channel in its own register.
inline int Over4444Blocks(uint8_t* out, const uint8_t* in, int count, const uint32_t* modulate) {
  const uint32_t m = modulate ? *modulate : 0xFFFFFFu;
  const U16 mr = Splat((m >> 16) & 0xFF), mg = Splat((m >> 8) & 0xFF), mb = Splat(m & 0xFF);
  int i = 0;
  for (; i + Block <= count; i += Block) {
    const U16 t = Load16(in + 2 * i), d = Load16(out + 2 * i);
    // Here `g` is the target's weight, 255 minus alpha; green is held in `sg`, `dg6` and `gr`.
    const U16 a = (t >> 12) * 17, g = 255 - a;
    const U16 dr5 = d >> 11, dg6 = (d >> 5) & 0x3F, db5 = d & 0x1F;
    // The tint is applied even when none was given, since scaling by 255 changes nothing; it comes
    // before the alpha weighting, as in the other blends.
    const U16 sr = Scale255(((t >> 8) & 0xF) * 17, mr), sg = Scale255(((t >> 4) & 0xF) * 17, mg),
              sb = Scale255((t & 0xF) * 17, mb);
    // Target channels are widened to eight bits before blending, so that both terms share one
    // scale, and the sum is cut back when packed.
    const U16 r = AtMost255(Scale255(sr, a) + Scale255((dr5 << 3) | (dr5 >> 2), g));
    const U16 gr = AtMost255(Scale255(sg, a) + Scale255((dg6 << 2) | (dg6 >> 4), g));
    const U16 b = AtMost255(Scale255(sb, a) + Scale255((db5 << 3) | (db5 >> 2), g));
    const U16 o = ((r >> 3) << 11) | ((gr >> 2) << 5) | (b >> 3);
    __builtin_memcpy(out + 2 * i, &o, sizeof o);
  }
  return i;
}

inline int OverBlocks(RowTexels texels, RowPixels pixels, uint8_t* out, const uint8_t* in,
                      int count, const uint32_t* modulate) {
  if (texels == RowTexels::Argb8888 && pixels == RowPixels::Xrgb8888) {
    const uint16_t r = modulate ? (*modulate >> 16) & 0xFF : 255,
                   g = modulate ? (*modulate >> 8) & 0xFF : 255, b = modulate ? *modulate & 0xFF : 255;
    // The lanes follow the bytes of a pixel in memory, blue first, with 255 in the alpha place to
    // preserve alpha.
    return Over8888Blocks(out, in, count,
                          U16{b, g, r, 255, b, g, r, 255, b, g, r, 255, b, g, r, 255});
  }
  if (texels == RowTexels::Argb4444 && pixels == RowPixels::Rgb565) {
    return Over4444Blocks(out, in, count, modulate);
  }
  // The mixed pairs end here: Argb8888 onto Rgb565 and Argb4444 onto Xrgb8888, both unpacked into
  // separate channels.
  const int tb = TexelBytes(texels), pb = PixelBytes(pixels);
  int i = 0;
  for (; i + Block <= count; i += Block) {
    Channels s = Read(texels, in + i * tb);
    Modulate(s, modulate);
    const Channels d = Read(pixels, out + i * pb);
    const U16 g = 255 - s.A;
    // The alpha lane is left zero because Write never stores it: Xrgb8888 gets a set top byte and
    // Rgb565 has no room for one.
    const Channels o = {AtMost255(Scale255(s.R, s.A) + Scale255(d.R, g)),
                        AtMost255(Scale255(s.G, s.A) + Scale255(d.G, g)),
                        AtMost255(Scale255(s.B, s.A) + Scale255(d.B, g)), U16{}};
    Write(pixels, out + i * pb, o, Mask16{});
  }
  return i;
}

inline int OverColorBlocks(RowPixels pixels, uint8_t* out, int count, uint32_t argb) {
  const int pb = PixelBytes(pixels);
  const uint16_t a = static_cast<uint16_t>(argb >> 24);
  const U16 alpha = U16{} + a, g = U16{} + static_cast<uint16_t>(255 - a);
  // The source is one colour, so its weighted channels are worked out once and only the target's
  // term changes per block. For 0x80FF0000 over black, red is 255 * 128 / 255 = 128, stored as 16
  // in Rgb565.
  const U16 r = Scale255(U16{} + static_cast<uint16_t>((argb >> 16) & 0xFF), alpha);
  const U16 gr = Scale255(U16{} + static_cast<uint16_t>((argb >> 8) & 0xFF), alpha);
  const U16 b = Scale255(U16{} + static_cast<uint16_t>(argb & 0xFF), alpha);
  int i = 0;
  for (; i + Block <= count; i += Block) {
    const Channels d = Read(pixels, out + i * pb);
    const Channels o = {AtMost255(r + Scale255(d.R, g)), AtMost255(gr + Scale255(d.G, g)),
                        AtMost255(b + Scale255(d.B, g)), U16{}};
    Write(pixels, out + i * pb, o, Mask16{});
  }
  return i;
}
