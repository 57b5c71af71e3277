// The body of the vector rows, written once over a register type V and
// included by VectorRows.cpp once per instruction set (inside a namespace
// that defines V, and for AVX2 inside that target's region). No include
// guard on purpose; nothing else includes this file.
//
// Every op has a vector form Vec(d, s) and the scalar kernel Pixel(d, s) it
// must agree with; the drivers use Pixel for row tails, so no vector reaches
// past a row. A vector holding skipped pixels stores them back unchanged.

using R = V::R;
constexpr int L32 = V::Bytes / 4;  // 32-bit pixels per register
constexpr int L16 = V::Bytes / 2;  // 16-bit pixels per register

inline R C32(uint32_t v) { return V::Set32(v); }
inline R C16(uint32_t v) { return V::Set16(v); }
// Keeps bytes 0..2 of r and byte 3 of d.
inline R KeepByte3(R r, R d) {
  const R low = C32(0x00FFFFFFu);
  return V::Or(V::And(r, low), V::AndNot(low, d));
}
// Per byte (b, g, r, x) times a 16-bit factor per byte lane, >> 8.
inline R ScaleBytes(R x, R factorLanes) {
  R lo = V::template Srli16<8>(V::Mullo16(V::UnpackLo8(x), factorLanes));
  R hi = V::template Srli16<8>(V::Mullo16(V::UnpackHi8(x), factorLanes));
  return V::PackU16(lo, hi);
}
// Per byte (d * (256 - w) + s * w) >> 8 with w per 16-bit lane.
inline R MixBytes(R d, R s, R weightLanes) {
  const R keep = V::Sub16(C16(256), weightLanes);
  R lo = V::template Srli16<8>(
      V::Add16(V::Mullo16(V::UnpackLo8(d), keep), V::Mullo16(V::UnpackLo8(s), weightLanes)));
  R hi = V::template Srli16<8>(
      V::Add16(V::Mullo16(V::UnpackHi8(d), keep), V::Mullo16(V::UnpackHi8(s), weightLanes)));
  return V::PackU16(lo, hi);
}

// Per byte (d * (256 - a) + s * a) >> 8 with a the alpha byte of each
// pixel of s.
inline R MixAlphaBytes(R d, R s) {
  R slo = V::UnpackLo8(s), shi = V::UnpackHi8(s);
  R alo = V::BroadcastAlpha16(slo), ahi = V::BroadcastAlpha16(shi);
  R lo = V::template Srli16<8>(V::Add16(V::Mullo16(V::UnpackLo8(d), V::Sub16(C16(256), alo)),
                                        V::Mullo16(slo, alo)));
  R hi = V::template Srli16<8>(V::Add16(V::Mullo16(V::UnpackHi8(d), V::Sub16(C16(256), ahi)),
                                        V::Mullo16(shi, ahi)));
  return V::PackU16(lo, hi);
}

// ---- 32-bit ops ----

struct Ops32Base {
  const KernelContext* K;
  R BrightF;  // brightness factors per byte lane (B, G, R, 0)
  R P;        // p in every 16-bit lane
  explicit Ops32Base(const KernelContext& k)
      : K(&k),
        BrightF(V::Set16x4(static_cast<uint16_t>(BrightByte(k.BrightB)),
                           static_cast<uint16_t>(BrightByte(k.BrightG)),
                           static_cast<uint16_t>(BrightByte(k.BrightR)), 0)),
        P(C16(k.Param)) {}
  // The brightness byte whose ScaleTable row the context holds.
  static uint32_t BrightByte(const int32_t* row) {
    return static_cast<uint32_t>((row - &ScaleTable[0][0]) / 256);
  }
};

struct OpCopy32 {
  static constexpr bool ReadsDest = false;
  R Vec(R, R s) const { return s; }
  uint32_t Pixel(uint32_t, uint32_t s) const { return Kernel32N1Copy(s); }
};

struct OpBright32 : Ops32Base {
  static constexpr bool ReadsDest = true;
  using Ops32Base::Ops32Base;
  R Vec(R d, R s) const { return KeepByte3(ScaleBytes(s, BrightF), d); }
  uint32_t Pixel(uint32_t d, uint32_t s) const {
    return Kernel32N2CopyBright(d, Kernel32Bright(s, *K));
  }
};

template <bool Bright>
struct OpBlend32 : Ops32Base {
  static constexpr bool ReadsDest = true;
  using Ops32Base::Ops32Base;
  R Vec(R d, R s) const {
    if (Bright) s = ScaleBytes(s, BrightF);
    return KeepByte3(MixBytes(d, s, P), d);
  }
  uint32_t Pixel(uint32_t d, uint32_t s) const {
    return Kernel32A1Blend(d, Bright ? Kernel32Bright(s, *K) : s, AddWeight(NoWeight, K->Param));
  }
};

struct OpHalf32 {
  static constexpr bool ReadsDest = true;
  R Vec(R d, R s) const {
    const R m = C32(0x7F7F7Fu);
    return V::Add32(V::And(V::template Srli32<1>(d), m), V::And(V::template Srli32<1>(s), m));
  }
  uint32_t Pixel(uint32_t d, uint32_t s) const { return Kernel32A2Half(d, s); }
};

// D1's packed add of t onto d.
inline R PackedAdd32(R d, R t) {
  const R m = C32(0xFEFEFFu);
  R sum = V::Add32(V::And(t, m), V::And(d, m));
  R k = V::And(sum, C32(0x1010100u));
  R fill = V::Sub32(k, V::template Srli32<8>(k));
  return V::Or(V::Or(sum, fill), V::And(V::Or(d, t), C32(0x10100u)));
}
inline R PackedAddFull32(R d, R s) {
  const R m = C32(0xFEFEFFu);
  R sum = V::Add32(V::And(s, m), V::And(d, m));
  R k = V::And(sum, C32(0x1010100u));
  return V::Or(sum, V::Sub32(k, V::template Srli32<8>(k)));
}
inline R PackedSub32(R d, R t) {
  R diff = V::Sub32(V::Or(d, C32(0x1010100u)), V::And(t, C32(0xFEFEFEFFu)));
  R k = V::And(diff, C32(0x1010100u));
  return V::And(diff, V::Sub32(k, V::template Srli32<8>(k)));
}

template <bool Bright>
struct OpAdd32 : Ops32Base {
  static constexpr bool ReadsDest = true;
  using Ops32Base::Ops32Base;
  R Vec(R d, R s) const {
    if (Bright) s = ScaleBytes(s, BrightF);
    return PackedAdd32(d, ScaleBytes(s, P));
  }
  uint32_t Pixel(uint32_t d, uint32_t s) const {
    uint32_t sp = Bright ? Kernel32Bright(s, *K) : s;
    return Kernel32D1Add(d, Kernel32AddSource(sp, AddWeight(NoWeight, K->Param)));
  }
};

template <bool Bright>
struct OpSub32 : Ops32Base {
  static constexpr bool ReadsDest = true;
  using Ops32Base::Ops32Base;
  R Vec(R d, R s) const {
    if (Bright) s = ScaleBytes(s, BrightF);
    return PackedSub32(d, ScaleBytes(s, P));
  }
  uint32_t Pixel(uint32_t d, uint32_t s) const {
    uint32_t sp = Bright ? Kernel32Bright(s, *K) : s;
    return Kernel32S1Subtract(d, Kernel32AddSource(sp, AddWeight(NoWeight, K->Param)));
  }
};

struct OpAddFull32 {
  static constexpr bool ReadsDest = true;
  R Vec(R d, R s) const { return PackedAddFull32(d, s); }
  uint32_t Pixel(uint32_t d, uint32_t s) const { return Kernel32D2AddFull(d, s); }
};
struct OpAddSat32 {
  static constexpr bool ReadsDest = true;
  R Vec(R d, R s) const { return V::AddsU8(d, s); }
  uint32_t Pixel(uint32_t d, uint32_t s) const { return Kernel32D3AddFullMmx(d, s); }
};
struct OpSubFull32 {
  static constexpr bool ReadsDest = true;
  R Vec(R d, R s) const { return PackedSub32(d, s); }
  uint32_t Pixel(uint32_t d, uint32_t s) const { return Kernel32S2SubtractFull(d, s); }
};
struct OpSubSat32 {
  static constexpr bool ReadsDest = true;
  R Vec(R d, R s) const { return V::SubsU8(d, s); }
  uint32_t Pixel(uint32_t d, uint32_t s) const { return Kernel32S3SubtractFullMmx(d, s); }
};

template <bool Bright>
struct OpMultiply32 : Ops32Base {
  static constexpr bool ReadsDest = true;
  using Ops32Base::Ops32Base;
  R Vec(R d, R s) const {
    if (Bright) s = ScaleBytes(s, BrightF);
    R lo = V::template Srli16<8>(V::Mullo16(V::UnpackLo8(s), V::UnpackLo8(d)));
    R hi = V::template Srli16<8>(V::Mullo16(V::UnpackHi8(s), V::UnpackHi8(d)));
    return KeepByte3(V::PackU16(lo, hi), d);
  }
  uint32_t Pixel(uint32_t d, uint32_t s) const {
    return Kernel32M1Multiply(d, Bright ? Kernel32Bright(s, *K) : s, NoWeight);
  }
};

// Pixels of 4 or 2 bytes: their compare and scalar load and store.
template <int Bytes>
inline R CmpEqPixels(R a, R b) {
  if constexpr (Bytes == 4) {
    return V::CmpEq32(a, b);
  } else {
    return V::CmpEq16(a, b);
  }
}
template <int Bytes>
inline uint32_t LoadPixel(const uint8_t* p) {
  return Bytes == 4 ? LoadPixel32(p) : LoadPixel16(p);
}
template <int Bytes>
inline void StorePixel(uint8_t* p, uint32_t v) {
  if constexpr (Bytes == 4) {
    StorePixel32(p, v);
  } else {
    StorePixel16(p, v);
  }
}

// One row of n pixels of `Bytes` each through op; keyed rows skip source
// pixels equal to key. A register holding key pixels writes them back as
// they were (it lies inside the row). An op that does not read the
// destination may draw a pixel twice with the same result: its last
// register then overlaps the one before instead of leaving a scalar tail.
template <int Bytes, bool Keyed, class Op>
inline void PixelRow(uint8_t* d, const uint8_t* s, int n, uint32_t key, const Op& op) {
  constexpr int L = V::Bytes / Bytes;
  const R keys = Bytes == 4 ? C32(key) : C16(key);
  auto draw = [&](int x) {
    uint8_t* dp = d + x * Bytes;
    const R sv = V::Load(s + x * Bytes);
    if (Keyed) {
      // Registers of keys only are passed by; any other takes the
      // destination, as the mix of keys and colours in sprites makes a
      // test for registers without keys cost more than it saves.
      const R keyLanes = CmpEqPixels<Bytes>(sv, keys);
      if (V::MoveMask(keyLanes) == V::AllMask) return;
      const R dv = V::Load(dp);
      V::Store(dp, V::Select(keyLanes, dv, op.Vec(dv, sv)));
      return;
    }
    V::Store(dp, op.Vec(Op::ReadsDest ? V::Load(dp) : V::Zero(), sv));
  };
  int x = 0;
  for (; x + L <= n; x += L) draw(x);
  if (x == n) return;
  if (!Op::ReadsDest && n >= L) {
    draw(n - L);
    return;
  }
  for (; x < n; ++x) {
    const uint32_t sc = LoadPixel<Bytes>(s + x * Bytes);
    if (Keyed && sc == key) continue;
    StorePixel<Bytes>(d + x * Bytes, op.Pixel(LoadPixel<Bytes>(d + x * Bytes), sc));
  }
}

// Whether a keyed 16-bit row has keys to skip: a key that no 16-bit value
// equals skips nothing.
template <int Bytes>
inline bool KeyedPixels(bool keyed, uint32_t key) {
  return keyed && (Bytes == 4 || key <= 0xFFFFu);
}

template <int Bytes, class Op>
inline void PixelRows(const VectorFrame& f, const Op& op) {
  const bool keyed = KeyedPixels<Bytes>(f.Keyed, f.Key);
  for (int y = 0; y < f.H; ++y) {
    uint8_t* d = f.Dest + y * f.DestPitch;
    const uint8_t* s = f.Source + y * f.SourcePitch;
    if (keyed) {
      PixelRow<Bytes, true>(d, s, f.W, f.Key, op);
    } else {
      PixelRow<Bytes, false>(d, s, f.W, f.Key, op);
    }
  }
}

// Alpha source onto XRGB8888, N3 with W = a. With the transparent flag a = 0
// is skipped and a = 255 copies the whole pixel.
template <bool Trans>
inline uint32_t AlphaPixel32(uint32_t d, uint32_t s) {
  const uint32_t a = s >> 24;
  if (Trans && a == 255) return Kernel32N1Copy(s);
  return Kernel32N3WeightedCopy(d, s, AddWeight(NoWeight, a));
}

// One row of n pixels. Alpha 0 weights the destination alone, which leaves
// it as it was: a register is drawn whole unless all its pixels are alpha 0.
template <bool Trans>
inline void AlphaRow32(uint8_t* d, const uint8_t* s, int n) {
  const R zero = V::Zero();
  const R full = C32(255);
  int x = 0;
  for (; x + L32 <= n; x += L32) {
    uint8_t* dp = d + x * 4;
    const R sv = V::Load(s + x * 4);
    const R a = V::template Srli32<24>(sv);
    if (Trans) {
      if (V::MoveMask(V::CmpEq32(a, zero)) == V::AllMask) continue;
      const R opaque = V::CmpEq32(a, full);
      if (V::MoveMask(opaque) == V::AllMask) {
        V::Store(dp, sv);
        continue;
      }
      const R dv = V::Load(dp);
      V::Store(dp, V::Select(opaque, sv, KeepByte3(MixAlphaBytes(dv, sv), dv)));
    } else {
      const R dv = V::Load(dp);
      V::Store(dp, KeepByte3(MixAlphaBytes(dv, sv), dv));
    }
  }
  for (; x < n; ++x) {
    uint32_t sc = LoadPixel32(s + x * 4);
    if (Trans && (sc >> 24) == 0) continue;
    StorePixel32(d + x * 4, AlphaPixel32<Trans>(LoadPixel32(d + x * 4), sc));
  }
}

template <bool Trans>
inline void AlphaRows32(const VectorFrame& f) {
  for (int y = 0; y < f.H; ++y) {
    AlphaRow32<Trans>(f.Dest + y * f.DestPitch, f.Source + y * f.SourcePitch, f.W);
  }
}

// ---- 16-bit ops (lanes of one RGB565 pixel) ----

inline R Red16(R v) { return V::template Srli16<11>(v); }
inline R Green16(R v) { return V::And(V::template Srli16<5>(v), C16(0x3F)); }
inline R Blue16(R v) { return V::And(v, C16(0x1F)); }
inline R Pack16(R r, R g, R b) {
  return V::Or(V::template Slli16<11>(r), V::Or(V::template Slli16<5>(g), b));
}

struct Ops16Base {
  const KernelContext* K;
  R BrR, BrG, BrB, P;
  explicit Ops16Base(const KernelContext& k)
      : K(&k),
        BrR(C16(Ops32Base::BrightByte(k.BrightR))),
        BrG(C16(Ops32Base::BrightByte(k.BrightG))),
        BrB(C16(Ops32Base::BrightByte(k.BrightB))),
        P(C16(k.Param)) {}
  // s': each channel (bright_c * s_c) >> 8.
  R BrightVec(R s) const {
    return Pack16(V::template Srli16<8>(V::Mullo16(Red16(s), BrR)),
                  V::template Srli16<8>(V::Mullo16(Green16(s), BrG)),
                  V::template Srli16<8>(V::Mullo16(Blue16(s), BrB)));
  }
  // The staged source of D1 and S1 without g and a: ScaleTable[p][s'_c].
  R AddSourceVec(R sp) const {
    return Pack16(V::template Srli16<8>(V::Mullo16(Red16(sp), P)),
                  V::template Srli16<8>(V::Mullo16(Green16(sp), P)),
                  V::template Srli16<8>(V::Mullo16(Blue16(sp), P)));
  }
};

struct OpCopy16 {
  static constexpr bool ReadsDest = false;
  R Vec(R, R s) const { return s; }
  uint32_t Pixel(uint32_t, uint32_t s) const { return Kernel16N1Copy(s); }
};

struct OpBright16 : Ops16Base {
  static constexpr bool ReadsDest = false;
  using Ops16Base::Ops16Base;
  R Vec(R, R s) const { return BrightVec(s); }
  uint32_t Pixel(uint32_t, uint32_t s) const { return Kernel16N2CopyBright(Kernel16Bright(s, *K)); }
};

struct OpHalf16 {
  static constexpr bool ReadsDest = true;
  R Vec(R d, R s) const {
    const R m = C16(0x7BEF);
    return V::Add16(V::And(V::template Srli16<1>(d), m), V::And(V::template Srli16<1>(s), m));
  }
  uint32_t Pixel(uint32_t d, uint32_t s) const { return Kernel16A2Half(d, s); }
};

// A3: floor((i * s_c + (63 - i) * d_c) / 63); the division by 63 is
// (x * 2081) >> 17, exact for every x up to 63 * 63.
struct OpCube16 {
  static constexpr bool ReadsDest = true;
  const KernelContext* K;
  R I, J;
  explicit OpCube16(const KernelContext& k) : K(&k), I(C16(k.Param >> 2)), J(C16(63 - (k.Param >> 2))) {}
  R Mix(R dc, R sc) const {
    R x = V::Add16(V::Mullo16(sc, I), V::Mullo16(dc, J));
    return V::template Srli16<1>(V::Mulhi16u(x, C16(2081)));
  }
  R Vec(R d, R s) const {
    return Pack16(Mix(Red16(d), Red16(s)), Mix(Green16(d), Green16(s)), Mix(Blue16(d), Blue16(s)));
  }
  uint32_t Pixel(uint32_t d, uint32_t s) const { return Kernel16A3CubeBlend(d, s, *K); }
};

// A4: d_c + trunc(p * (s'_c - d_c) / 255); the division of the magnitude
// by 255 is (x * 0x8081) >> 23, exact for every x below 65536.
template <bool Bright>
struct OpSigned16 : Ops16Base {
  static constexpr bool ReadsDest = true;
  using Ops16Base::Ops16Base;
  R Mix(R dc, R sc) const {
    R diff = V::Sub16(sc, dc);
    R sign = V::template Srai16<15>(diff);
    R magnitude = V::Sub16(V::Xor(diff, sign), sign);
    R q = V::template Srli16<7>(V::Mulhi16u(V::Mullo16(magnitude, P), C16(0x8081)));
    return V::Add16(dc, V::Sub16(V::Xor(q, sign), sign));
  }
  R Vec(R d, R s) const {
    if (Bright) s = BrightVec(s);
    return Pack16(Mix(Red16(d), Red16(s)), Mix(Green16(d), Green16(s)), Mix(Blue16(d), Blue16(s)));
  }
  uint32_t Pixel(uint32_t d, uint32_t s) const {
    return Kernel16A4SignedBlend(d, Bright ? Kernel16Bright(s, *K) : s, *K);
  }
};

// D1's packed add on one pixel per lane. The sum's bit 16 (R's carry) does
// not fit a lane: it is the carry out of the 16-bit addition.
inline R PackedAdd16(R d, R t) {
  const R m = C16(0xF7DF);
  R a = V::And(t, m), b = V::And(d, m);
  R sum = V::Add16(a, b);
  R carry = V::template Srli16<15>(V::Or(V::And(a, b), V::AndNot(sum, V::Or(a, b))));
  R klo = V::And(sum, C16(0x0820));
  R khi = V::Or(V::And(V::template Srli16<5>(sum), C16(0x0041)), V::template Slli16<11>(carry));
  R fill = V::Sub16(klo, khi);
  return V::Or(V::Or(sum, fill), V::And(V::Or(d, t), C16(0x0820)));
}
// S1's packed subtract on one pixel per lane; R's guard bit 16 survives
// exactly when the 16-bit subtraction does not borrow.
inline R PackedSub16(R d, R t) {
  R tm = V::And(t, C16(0xF7DF));
  R dg = V::Or(d, C16(0x0820));
  R diff = V::Sub16(dg, tm);
  R noBorrow = V::And(V::CmpEq16(V::SubsU16(tm, dg), V::Zero()), C16(0x0800));
  R klo = V::And(diff, C16(0x0820));
  R khi = V::Or(V::And(V::template Srli16<5>(diff), C16(0x0041)), noBorrow);
  return V::And(diff, V::Sub16(klo, khi));
}

template <bool Bright>
struct OpAdd16 : Ops16Base {
  static constexpr bool ReadsDest = true;
  using Ops16Base::Ops16Base;
  R Vec(R d, R s) const { return PackedAdd16(d, AddSourceVec(Bright ? BrightVec(s) : s)); }
  uint32_t Pixel(uint32_t d, uint32_t s) const {
    return Kernel16D1Add(d, Kernel16AddSource(Bright ? Kernel16Bright(s, *K) : s, NoWeight, *K));
  }
};
template <bool Bright>
struct OpSub16 : Ops16Base {
  static constexpr bool ReadsDest = true;
  using Ops16Base::Ops16Base;
  R Vec(R d, R s) const { return PackedSub16(d, AddSourceVec(Bright ? BrightVec(s) : s)); }
  uint32_t Pixel(uint32_t d, uint32_t s) const {
    return Kernel16S1Subtract(d,
                              Kernel16AddSource(Bright ? Kernel16Bright(s, *K) : s, NoWeight, *K));
  }
};

template <bool Bright>
struct OpMultiply16 : Ops16Base {
  static constexpr bool ReadsDest = true;
  using Ops16Base::Ops16Base;
  R Vec(R d, R s) const {
    if (Bright) s = BrightVec(s);
    return Pack16(V::template Srli16<5>(V::Mullo16(Red16(s), Red16(d))),
                  V::template Srli16<6>(V::Mullo16(Green16(s), Green16(d))),
                  V::template Srli16<5>(V::Mullo16(Blue16(s), Blue16(d))));
  }
  uint32_t Pixel(uint32_t d, uint32_t s) const {
    return Kernel16M1Multiply(d, Bright ? Kernel16Bright(s, *K) : s, NoWeight);
  }
};

// ---- 16-bit pair forms (D2, S2): two pixels per 32-bit lane ----

struct OpAddFullPair16 {
  R Vec(R d, R s) const {
    const R m = C32(0xF7DEF7DFu);
    R a = V::And(s, m), b = V::And(d, m);
    R sum = V::Add32(a, b);
    R c = V::template Srli32<31>(V::Or(V::And(a, b), V::AndNot(sum, V::Or(a, b))));
    R k = V::And(sum, C32(0x08210820u));
    return V::Or(sum, V::Sub32(k, V::Or(V::template Srli32<5>(k), V::template Slli32<27>(c))));
  }
  uint32_t Pair(uint32_t d01, uint32_t s01) const { return Kernel16D2AddFullPair(d01, s01); }
  uint32_t Single(uint32_t d, uint32_t s) const { return Kernel16D2AddFull(d, s); }
};
struct OpSubFullPair16 {
  R Vec(R d, R s) const {
    R g = V::Or(d, C32(0x08210820u));
    R b = V::And(s, C32(0xF7DEF7DFu));
    R diff = V::Sub32(g, b);
    R borrow = V::template Srli32<31>(
        V::Or(V::AndNot(g, b), V::AndNot(V::Xor(g, b), diff)));
    R keepR = V::And(V::CmpEq32(borrow, V::Zero()), C32(0xF8000000u));
    R k = V::And(diff, C32(0x08210820u));
    return V::And(diff, V::Or(V::Sub32(k, V::template Srli32<5>(k)), keepR));
  }
  uint32_t Pair(uint32_t d01, uint32_t s01) const { return Kernel16S2SubtractFullPair(d01, s01); }
  uint32_t Single(uint32_t d, uint32_t s) const { return Kernel16S2SubtractFull(d, s); }
};

// n pixels from an even offset of the row, pairs counted from there: a pair
// of two key pixels is skipped, one key pixel leaves its partner to the
// single form, an odd last pixel is done alone.
template <bool Keyed, class Op>
inline void ScalarPairs16(uint8_t* d, const uint8_t* s, int n, uint32_t key, const Op& op) {
  int x = 0;
  for (; x + 1 < n; x += 2) {
    uint32_t s0 = LoadPixel16(s + x * 2), s1 = LoadPixel16(s + x * 2 + 2);
    bool k0 = Keyed && s0 == key, k1 = Keyed && s1 == key;
    if (k0 && k1) continue;
    if (k0) {
      StorePixel16(d + x * 2 + 2, op.Single(LoadPixel16(d + x * 2 + 2), s1));
    } else if (k1) {
      StorePixel16(d + x * 2, op.Single(LoadPixel16(d + x * 2), s0));
    } else {
      uint32_t d01 = LoadPixel16(d + x * 2) | (LoadPixel16(d + x * 2 + 2) << 16);
      uint32_t r = op.Pair(d01, s0 | (s1 << 16));
      StorePixel16(d + x * 2, r & 0xFFFFu);
      StorePixel16(d + x * 2 + 2, r >> 16);
    }
  }
  if (x < n) {
    uint32_t s0 = LoadPixel16(s + x * 2);
    if (!(Keyed && s0 == key)) StorePixel16(d + x * 2, op.Single(LoadPixel16(d + x * 2), s0));
  }
}

template <bool Keyed, class Op>
inline void PairRow16(uint8_t* d, const uint8_t* s, int n, uint32_t key, const Op& op) {
  int x = 0;
  const R keys = C16(key);
  for (; x + L16 <= n; x += L16) {
    uint8_t* dp = d + x * 2;
    const uint8_t* sp = s + x * 2;
    R sv = V::Load(sp);
    if (Keyed) {
      const R keyLanes = V::CmpEq16(sv, keys);
      const uint32_t m = V::MoveMask(keyLanes);
      if (m == V::AllMask) continue;
      if (m != 0) {
        // Pairs without a key pixel in the pair form, the others written
        // back as they were; then each pixel whose partner is a key alone.
        const R dv = V::Load(dp);
        V::Store(dp, V::Select(V::CmpEq32(keyLanes, V::Zero()), op.Vec(dv, sv), dv));
        for (int pair = 0; pair < L16 / 2; ++pair) {
          const uint32_t bits = (m >> (pair * 4)) & 0xFu;
          const int i = bits == 0x3u ? pair * 2 + 1 : bits == 0xCu ? pair * 2 : -1;
          if (i >= 0) {
            StorePixel16(dp + i * 2, op.Single(LoadPixel16(dp + i * 2), LoadPixel16(sp + i * 2)));
          }
        }
        continue;
      }
    }
    V::Store(dp, op.Vec(V::Load(dp), sv));
  }
  ScalarPairs16<Keyed>(d + x * 2, s + x * 2, n - x, key, op);
}

template <class Op>
inline void PairRows16(const VectorFrame& f, const Op& op) {
  const bool keyed = f.Keyed && f.Key <= 0xFFFFu;
  for (int y = 0; y < f.H; ++y) {
    uint8_t* d = f.Dest + y * f.DestPitch;
    const uint8_t* s = f.Source + y * f.SourcePitch;
    if (keyed) {
      PairRow16<true>(d, s, f.W, f.Key, op);
    } else {
      PairRow16<false>(d, s, f.W, f.Key, op);
    }
  }
}

// ---- 16-bit alpha source (4-byte pixels: colour in bits 0-15, a in byte 2) ----

template <bool Trans>
inline uint32_t AlphaPixel16(uint32_t d, uint32_t v) {
  const uint32_t a = (v >> 16) & 0xFFu, c = v & 0xFFFFu;
  if (Trans && a == 255) return Kernel16N1Copy(c);
  return Kernel16N3WeightedCopy(d, c, AddWeight(NoWeight, a));
}

inline R MixChannel16(R dc, R sc, R a, R keep) {
  return V::template Srli16<8>(V::Add16(V::Mullo16(dc, keep), V::Mullo16(sc, a)));
}

// As AlphaRow32: alpha 0 leaves the destination pixel as it was.
template <bool Trans>
inline void AlphaRow16(uint8_t* d, const uint8_t* s, int n) {
  const R zero = V::Zero();
  const R full = C16(255);
  int x = 0;
  for (; x + L16 <= n; x += L16) {
    uint8_t* dp = d + x * 2;
    const uint8_t* sp = s + x * 4;
    const R v0 = V::Load(sp), v1 = V::Load(sp + V::Bytes);
    const R c = V::PackS32(V::template Srai32<16>(V::template Slli32<16>(v0)),
                           V::template Srai32<16>(V::template Slli32<16>(v1)));
    const R a = V::PackS32(V::And(V::template Srli32<16>(v0), C32(0xFF)),
                           V::And(V::template Srli32<16>(v1), C32(0xFF)));
    R opaque = zero;
    if (Trans) {
      if (V::MoveMask(V::CmpEq16(a, zero)) == V::AllMask) continue;
      opaque = V::CmpEq16(a, full);
      if (V::MoveMask(opaque) == V::AllMask) {
        V::Store(dp, c);
        continue;
      }
    }
    const R dv = V::Load(dp);
    const R keep = V::Sub16(C16(256), a);
    const R m = Pack16(MixChannel16(Red16(dv), Red16(c), a, keep),
                       MixChannel16(Green16(dv), Green16(c), a, keep),
                       MixChannel16(Blue16(dv), Blue16(c), a, keep));
    V::Store(dp, Trans ? V::Select(opaque, c, m) : m);
  }
  for (; x < n; ++x) {
    uint32_t vc = LoadPixel32(s + x * 4);
    if (Trans && ((vc >> 16) & 0xFFu) == 0) continue;
    StorePixel16(d + x * 2, AlphaPixel16<Trans>(LoadPixel16(d + x * 2), vc));
  }
}

template <bool Trans>
inline void AlphaRows16(const VectorFrame& f) {
  for (int y = 0; y < f.H; ++y) {
    AlphaRow16<Trans>(f.Dest + y * f.DestPitch, f.Source + y * f.SourcePitch, f.W);
  }
}

// ---- Copies ----

constexpr size_t CopyRunLibraryBytes = 32768;
// Plain copies and fills writing this much or more store past the caches:
// more than a last-level cache holds, so keeping it there only pushes out
// what is read next.
constexpr size_t StreamingBytes = size_t{32} << 20;

// n bytes (at least 2 registers) with the aligned middle stored past the
// caches; the caller fences.
inline void StreamRun(uint8_t* d, const uint8_t* s, size_t n) {
  constexpr size_t B = V::Bytes;
  V::Store(d, V::Load(s));
  size_t i = B - (reinterpret_cast<uintptr_t>(d) & (B - 1));
  for (; i + B <= n; i += B) V::Stream(d + i, V::Load(s + i));
  V::Store(d + n - B, V::Load(s + n - B));
}

// n bytes (2 or more, whole pixels) by register moves, four at a time, the
// stores on register boundaries of the destination (a store across two
// cache lines costs twice), the first and last moves overlapping the ones
// beside them: no loop for a short run. Long runs go to the C library,
// whose string moves write whole lines without reading them first.
inline void CopyRun(uint8_t* d, const uint8_t* s, size_t n) {
  constexpr size_t B = V::Bytes;
  if (n >= CopyRunLibraryBytes) {
    std::memcpy(d, s, n);
    return;
  }
  if (n >= 2 * B && n <= 8 * B) {
    // A short run: registers from both ends, overlapping in the middle, all
    // read before any is written (source and destination never overlap).
    if (n <= 4 * B) {
      const R a = V::Load(s), b = V::Load(s + B), c = V::Load(s + n - 2 * B), e = V::Load(s + n - B);
      V::Store(d, a);
      V::Store(d + B, b);
      V::Store(d + n - 2 * B, c);
      V::Store(d + n - B, e);
      return;
    }
    const R a = V::Load(s), b = V::Load(s + B), c = V::Load(s + 2 * B), e = V::Load(s + 3 * B);
    const R f = V::Load(s + n - 4 * B), g = V::Load(s + n - 3 * B), h = V::Load(s + n - 2 * B),
            k = V::Load(s + n - B);
    V::Store(d, a);
    V::Store(d + B, b);
    V::Store(d + 2 * B, c);
    V::Store(d + 3 * B, e);
    V::Store(d + n - 4 * B, f);
    V::Store(d + n - 3 * B, g);
    V::Store(d + n - 2 * B, h);
    V::Store(d + n - B, k);
    return;
  }
  if (n >= 2 * B) {
    V::Store(d, V::Load(s));
    size_t i = B - (reinterpret_cast<uintptr_t>(d) & (B - 1));
    for (; i + 4 * B <= n; i += 4 * B) {
      const R a = V::Load(s + i), b = V::Load(s + i + B), c = V::Load(s + i + 2 * B),
              e = V::Load(s + i + 3 * B);
      V::Store(d + i, a);
      V::Store(d + i + B, b);
      V::Store(d + i + 2 * B, c);
      V::Store(d + i + 3 * B, e);
    }
    for (; i + B < n; i += B) V::Store(d + i, V::Load(s + i));
    V::Store(d + n - B, V::Load(s + n - B));
    return;
  }
  if (n >= B) {
    const R a = V::Load(s), b = V::Load(s + n - B);
    V::Store(d, a);
    V::Store(d + n - B, b);
    return;
  }
  auto pair = [&](auto word) {
    decltype(word) a, b;
    std::memcpy(&a, s, sizeof a);
    std::memcpy(&b, s + n - sizeof b, sizeof b);
    std::memcpy(d, &a, sizeof a);
    std::memcpy(d + n - sizeof b, &b, sizeof b);
  };
  if (B > 16 && n >= 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + n - 16), b);
  } else if (n >= 8) {
    pair(uint64_t{});
  } else if (n >= 4) {
    pair(uint32_t{});
  } else {
    pair(uint16_t{});
  }
}

// N1 without a key: row by row; rows back to back as one block, in pieces
// of 64 KB, which the C library moves faster than one large block
// (measured here from 1 MB on).
inline void CopyRows(const VectorFrame& f, int bytes) {
  const size_t n = static_cast<size_t>(f.W) * static_cast<size_t>(bytes);
  if (n * static_cast<size_t>(f.H) >= StreamingBytes && n >= 2 * static_cast<size_t>(V::Bytes)) {
    for (int y = 0; y < f.H; ++y) StreamRun(f.Dest + y * f.DestPitch, f.Source + y * f.SourcePitch, n);
    V::Fence();
    return;
  }
  if (f.DestPitch == f.SourcePitch && static_cast<size_t>(f.DestPitch) == n) {
    constexpr size_t piece = size_t{64} << 10;
    const size_t total = n * static_cast<size_t>(f.H);
    for (size_t i = 0; i < total; i += piece) {
      CopyRun(f.Dest + i, f.Source + i, total - i < piece ? total - i : piece);
    }
    return;
  }
  for (int y = 0; y < f.H; ++y) CopyRun(f.Dest + y * f.DestPitch, f.Source + y * f.SourcePitch, n);
}

// ---- Entry points of this instruction set ----

// Hands f the op object of a per-pixel row; false for the rows that are
// not per-pixel (the alpha rows) or have no vector form here.
template <class F>
inline bool WithOp32(VectorOp op, const KernelContext& k, F&& f) {
  const bool bright = !k.BrightWhite;
  switch (op) {
    case VectorOp::Copy:
      f(OpCopy32{});
      return true;
    case VectorOp::Bright:
      f(OpBright32(k));
      return true;
    case VectorOp::Blend:
      if (bright) f(OpBlend32<true>(k));
      else f(OpBlend32<false>(k));
      return true;
    case VectorOp::Half:
      f(OpHalf32{});
      return true;
    case VectorOp::Add:
      if (bright) f(OpAdd32<true>(k));
      else f(OpAdd32<false>(k));
      return true;
    case VectorOp::AddFull:
      f(OpAddFull32{});
      return true;
    case VectorOp::AddSat:
      f(OpAddSat32{});
      return true;
    case VectorOp::Subtract:
      if (bright) f(OpSub32<true>(k));
      else f(OpSub32<false>(k));
      return true;
    case VectorOp::SubFull:
      f(OpSubFull32{});
      return true;
    case VectorOp::SubSat:
      f(OpSubSat32{});
      return true;
    case VectorOp::Multiply:
      if (bright) f(OpMultiply32<true>(k));
      else f(OpMultiply32<false>(k));
      return true;
    default:
      return false;
  }
}

// As WithOp32; the pair rows (AddFull, SubFull) are not per-pixel.
template <class F>
inline bool WithOp16(VectorOp op, const KernelContext& k, F&& f) {
  const bool bright = !k.BrightWhite;
  switch (op) {
    case VectorOp::Copy:
      f(OpCopy16{});
      return true;
    case VectorOp::Bright:
      f(OpBright16(k));
      return true;
    case VectorOp::Half:
      f(OpHalf16{});
      return true;
    case VectorOp::Cube:
      f(OpCube16(k));
      return true;
    case VectorOp::Signed:
      if (bright) f(OpSigned16<true>(k));
      else f(OpSigned16<false>(k));
      return true;
    case VectorOp::Add:
      if (bright) f(OpAdd16<true>(k));
      else f(OpAdd16<false>(k));
      return true;
    case VectorOp::Subtract:
      if (bright) f(OpSub16<true>(k));
      else f(OpSub16<false>(k));
      return true;
    case VectorOp::Multiply:
      if (bright) f(OpMultiply16<true>(k));
      else f(OpMultiply16<false>(k));
      return true;
    default:
      return false;
  }
}

// WithOp32 or WithOp16, and the alpha rows, by pixel size.
template <int Bytes, class F>
inline bool WithOp(VectorOp op, const KernelContext& k, F&& f) {
  if constexpr (Bytes == 4) {
    return WithOp32(op, k, f);
  } else {
    return WithOp16(op, k, f);
  }
}

template <int Bytes, bool Trans>
inline void AlphaRow(uint8_t* d, const uint8_t* s, int n) {
  if constexpr (Bytes == 4) {
    AlphaRow32<Trans>(d, s, n);
  } else {
    AlphaRow16<Trans>(d, s, n);
  }
}

inline bool Blit32(VectorOp op, const VectorFrame& f) {
  switch (op) {
    case VectorOp::Copy:
      if (f.Keyed) break;
      CopyRows(f, 4);
      return true;
    case VectorOp::AlphaOver:
      AlphaRows32<true>(f);
      return true;
    case VectorOp::AlphaWeight:
      AlphaRows32<false>(f);
      return true;
    default:
      break;
  }
  return WithOp32(op, *f.Kernel, [&](const auto& o) { PixelRows<4>(f, o); });
}

inline bool Blit16(VectorOp op, const VectorFrame& f) {
  switch (op) {
    case VectorOp::Copy:
      if (f.Keyed) break;
      CopyRows(f, 2);
      return true;
    case VectorOp::AddFull:
      PairRows16(f, OpAddFullPair16{});
      return true;
    case VectorOp::SubFull:
      PairRows16(f, OpSubFullPair16{});
      return true;
    case VectorOp::AlphaOver:
      AlphaRows16<true>(f);
      return true;
    case VectorOp::AlphaWeight:
      AlphaRows16<false>(f);
      return true;
    default:
      break;
  }
  return WithOp16(op, *f.Kernel, [&](const auto& o) { PixelRows<2>(f, o); });
}

// ---- The run-table walk ----

// The codes of every row: run(kind, dest, source, n) for each opaque (1) or
// translucent (2) run, cut at the row's end; transparent runs are passed by.
// A code holds 64 pixels at most: codes of one kind side by side make one
// run, so a long opaque stretch is one copy.
template <int Bytes, class Run>
inline void WalkRuns(const VectorFrame& f, const uint8_t* codes, const Run& run) {
  for (int y = 0; y < f.H; ++y) {
    uint8_t* d = f.Dest + y * f.DestPitch;
    const uint8_t* s = f.Source + y * f.SourcePitch;
    int x = 0, start = 0;
    uint32_t kind = 0;
    for (;;) {
      const uint32_t code = *codes++;
      const uint32_t next = code >> 6;
      if (next != kind) {
        if (kind != 0 && x > start) run(kind, d + start * Bytes, s + start * Bytes, x - start);
        kind = next;
        start = x;
      }
      if (next == 3) break;
      const int n = static_cast<int>(code & 0x3F) + 1;
      x = n < f.W - x ? x + n : f.W;
    }
  }
}

// A whole image through its run table with one row for opaque and
// translucent runs alike; AlphaOver: an alpha source (32-bit), its opaque
// runs copied, its translucent runs weighted by alpha.
template <int Bytes>
inline bool BlitRuns(VectorOp op, const VectorFrame& f, const uint8_t* codes) {
  if (op == VectorOp::Copy) {
    WalkRuns<Bytes>(f, codes, [](uint32_t, uint8_t* d, const uint8_t* s, int n) {
      CopyRun(d, s, static_cast<size_t>(n) * Bytes);
    });
    return true;
  }
  if (Bytes == 4 && op == VectorOp::AlphaOver) {
    WalkRuns<Bytes>(f, codes, [](uint32_t kind, uint8_t* d, const uint8_t* s, int n) {
      if (kind == 1) {
        CopyRun(d, s, static_cast<size_t>(n) * Bytes);
      } else {
        AlphaRow<Bytes, false>(d, s, n);
      }
    });
    return true;
  }
  return WithOp<Bytes>(op, *f.Kernel, [&](const auto& o) {
    WalkRuns<Bytes>(f, codes, [&](uint32_t, uint8_t* d, const uint8_t* s, int n) {
      PixelRow<Bytes, false>(d, s, n, 0, o);
    });
  });
}

// ---- Spans ----

template <int Bytes>
inline bool BlitSpans(VectorOp op, const VectorSpan* spans, int count, bool keyed, uint32_t key,
                      const KernelContext& k) {
  auto each = [&](auto row) {
    for (int i = 0; i < count; ++i) row(spans[i].Dest, spans[i].Source, spans[i].N);
  };
  keyed = KeyedPixels<Bytes>(keyed, key);
  switch (op) {
    case VectorOp::Copy:
      if (keyed) break;
      each([](uint8_t* d, const uint8_t* s, int n) { CopyRun(d, s, static_cast<size_t>(n) * Bytes); });
      return true;
    case VectorOp::AlphaOver:
      each([](uint8_t* d, const uint8_t* s, int n) { AlphaRow<Bytes, true>(d, s, n); });
      return true;
    case VectorOp::AlphaWeight:
      each([](uint8_t* d, const uint8_t* s, int n) { AlphaRow<Bytes, false>(d, s, n); });
      return true;
    default:
      break;
  }
  return WithOp<Bytes>(op, k, [&](const auto& o) {
    if (keyed) {
      each([&](uint8_t* d, const uint8_t* s, int n) { PixelRow<Bytes, true>(d, s, n, key, o); });
    } else {
      each([&](uint8_t* d, const uint8_t* s, int n) { PixelRow<Bytes, false>(d, s, n, key, o); });
    }
  });
}

// ---- Flat colour ----

template <class Op>
inline void FillRows32(uint8_t* dest, ptrdiff_t pitch, int w, int h, uint32_t colour, const Op& op) {
  const R cv = C32(colour);
  for (int y = 0; y < h; ++y) {
    uint8_t* d = dest + y * pitch;
    int x = 0;
    for (; x + L32 <= w; x += L32)
      V::Store(d + x * 4, op.Vec(Op::ReadsDest ? V::Load(d + x * 4) : V::Zero(), cv));
    for (; x < w; ++x) StorePixel32(d + x * 4, op.Pixel(LoadPixel32(d + x * 4), colour));
  }
}
template <class Op>
inline void FillRows16(uint8_t* dest, ptrdiff_t pitch, int w, int h, uint32_t colour, const Op& op) {
  const R cv = C16(colour);
  for (int y = 0; y < h; ++y) {
    uint8_t* d = dest + y * pitch;
    int x = 0;
    for (; x + L16 <= w; x += L16)
      V::Store(d + x * 2, op.Vec(Op::ReadsDest ? V::Load(d + x * 2) : V::Zero(), cv));
    for (; x < w; ++x) StorePixel16(d + x * 2, op.Pixel(LoadPixel16(d + x * 2), colour));
  }
}

// A plain fill: register stores from the first register-aligned pixel on
// (stores that straddle cache lines cost twice), head and tail pixel by
// pixel; a fill of StreamingBytes or more stores past the caches.
template <int Bytes>
inline void FillCopyRows(uint8_t* dest, ptrdiff_t pitch, int w, int h, uint32_t colour) {
  constexpr int L = V::Bytes / Bytes;
  const R cv = Bytes == 4 ? C32(colour) : C16(colour);
  auto store = [colour](uint8_t* p) {
    if (Bytes == 4) StorePixel32(p, colour);
    else StorePixel16(p, colour);
  };
  const bool streaming = static_cast<size_t>(w) * static_cast<size_t>(h) * Bytes >= StreamingBytes;
  for (int y = 0; y < h; ++y) {
    uint8_t* d = dest + y * pitch;
    int x = 0;
    const bool aligned = reinterpret_cast<uintptr_t>(d) % Bytes == 0;
    if (aligned) {
      while (x < w && reinterpret_cast<uintptr_t>(d + x * Bytes) % V::Bytes != 0) store(d + x++ * Bytes);
    }
    if (streaming && aligned) {
      for (; x + L <= w; x += L) V::Stream(d + x * Bytes, cv);
    }
    for (; x + 4 * L <= w; x += 4 * L) {
      V::Store(d + x * Bytes, cv);
      V::Store(d + (x + L) * Bytes, cv);
      V::Store(d + (x + 2 * L) * Bytes, cv);
      V::Store(d + (x + 3 * L) * Bytes, cv);
    }
    for (; x + L <= w; x += L) V::Store(d + x * Bytes, cv);
    for (; x < w; ++x) store(d + x * Bytes);
  }
  if (streaming) V::Fence();
}

inline bool Fill32(VectorOp op, uint8_t* d, ptrdiff_t pitch, int w, int h, uint32_t c,
                   const KernelContext& k) {
  switch (op) {
    case VectorOp::Copy:
      FillCopyRows<4>(d, pitch, w, h, c);
      return true;
    case VectorOp::Blend:
      FillRows32(d, pitch, w, h, c, OpBlend32<false>(k));
      return true;
    case VectorOp::Add:
      FillRows32(d, pitch, w, h, c, OpAdd32<false>(k));
      return true;
    case VectorOp::Subtract:
      FillRows32(d, pitch, w, h, c, OpSub32<false>(k));
      return true;
    case VectorOp::Multiply:
      FillRows32(d, pitch, w, h, c, OpMultiply32<false>(k));
      return true;
    default:
      return false;
  }
}
inline bool Fill16(VectorOp op, uint8_t* d, ptrdiff_t pitch, int w, int h, uint32_t c,
                   const KernelContext& k) {
  c &= 0xFFFFu;
  switch (op) {
    case VectorOp::Copy:
      FillCopyRows<2>(d, pitch, w, h, c);
      return true;
    case VectorOp::Signed:
      FillRows16(d, pitch, w, h, c, OpSigned16<false>(k));
      return true;
    case VectorOp::Add:
      FillRows16(d, pitch, w, h, c, OpAdd16<false>(k));
      return true;
    case VectorOp::Subtract:
      FillRows16(d, pitch, w, h, c, OpSub16<false>(k));
      return true;
    case VectorOp::Multiply:
      FillRows16(d, pitch, w, h, c, OpMultiply16<false>(k));
      return true;
    default:
      return false;
  }
}

// dest[i] = src[2 i] for n pixels; a register of pairs is read only while a
// later pixel is still to be taken, so no byte past src[2 (n - 1)] is read.
inline void GatherEvery2(uint8_t* dest, const uint8_t* src, int n, int bytes) {
  int i = 0;
  if (bytes == 4) {
    for (; i + L32 < n; i += L32) V::Store(dest + i * 4, V::Even32(src + i * 8));
    for (; i < n; ++i) std::memcpy(dest + i * 4, src + i * 8, 4);
  } else {
    for (; i + L16 < n; i += L16) V::Store(dest + i * 2, V::Even16(src + i * 4));
    for (; i < n; ++i) std::memcpy(dest + i * 2, src + i * 4, 2);
  }
}

// dest[i] = src[i / 2] for n pixels; a register reads only the source
// pixels its destination pixels take.
inline void GatherTwice(uint8_t* dest, const uint8_t* src, int n, int bytes) {
  int i = 0;
  if (bytes == 4) {
    for (; i + L32 <= n; i += L32) V::Store(dest + i * 4, V::Twice32(src + i * 2));
    for (; i < n; ++i) std::memcpy(dest + i * 4, src + (i / 2) * 4, 4);
  } else {
    for (; i + L16 <= n; i += L16) V::Store(dest + i * 2, V::Twice16(src + i));
    for (; i < n; ++i) std::memcpy(dest + i * 2, src + (i / 2) * 2, 2);
  }
}

inline void Convert565To8888(uint8_t* dest, const uint8_t* src, int n) {
  int x = 0;
  for (; x + L32 <= n; x += L32) {
    R p = V::Widen16To32(src + x * 2);
    R r = V::Or(V::Or(V::template Slli32<8>(V::And(p, C32(0xF800))),
                      V::template Slli32<5>(V::And(p, C32(0x7E0)))),
                V::template Slli32<3>(V::And(p, C32(0x1F))));
    V::Store(dest + x * 4, r);
  }
  for (; x < n; ++x) {
    uint32_t p = LoadPixel16(src + x * 2);
    StorePixel32(dest + x * 4, ((p & 0xF800u) << 8) | ((p & 0x7E0u) << 5) | ((p & 0x1Fu) << 3));
  }
}

inline R To565Lanes(R p) {
  R v = V::Or(V::Or(V::template Srli32<8>(V::And(p, C32(0xF80000))),
                    V::template Srli32<5>(V::And(p, C32(0xFC00)))),
              V::template Srli32<3>(V::And(p, C32(0xF8))));
  return V::template Srai32<16>(V::template Slli32<16>(v));  // sign-extended for the pack
}

inline void Convert8888To565(uint8_t* dest, const uint8_t* src, int n) {
  int x = 0;
  for (; x + L16 <= n; x += L16) {
    R lo = To565Lanes(V::Load(src + x * 4));
    R hi = To565Lanes(V::Load(src + x * 4 + V::Bytes));
    V::Store(dest + x * 2, V::PackS32(lo, hi));
  }
  for (; x < n; ++x) {
    uint32_t p = LoadPixel32(src + x * 4);
    StorePixel16(dest + x * 2, ((p & 0xF80000u) >> 8) | ((p & 0xFC00u) >> 5) | ((p & 0xF8u) >> 3));
  }
}

inline void KeyToAlpha565To1555(uint8_t* dest, const uint8_t* src, int n, uint32_t key,
                                uint32_t fill) {
  const R upper = C16(0x7FE0), blue = C16(0x1F), alpha = C16(0x8000);
  const R k = C16(key), f = C16(fill);
  int x = 0;
  for (; x + L16 <= n; x += L16) {
    const R p = V::Load(src + x * 2);
    const R c = V::Or(V::And(V::template Srli16<1>(p), upper), V::And(p, blue));
    V::Store(dest + x * 2, V::Or(V::Or(c, V::AndNot(V::CmpEq16(c, k), alpha)), f));
  }
  for (; x < n; ++x) {
    const uint32_t p = LoadPixel16(src + x * 2);
    const uint32_t c = ((p >> 1) & 0x7FE0u) | (p & 0x1Fu);
    StorePixel16(dest + x * 2, c | (c == key ? 0u : 0x8000u) | fill);
  }
}

inline void KeyToAlpha8888(uint8_t* dest, const uint8_t* src, int n, uint32_t key) {
  const R alpha = C32(0xFF000000u), k = C32(key | 0xFF000000u);
  int x = 0;
  for (; x + L32 <= n; x += L32) {
    const R t = V::Or(V::Load(src + x * 4), alpha);
    V::Store(dest + x * 4, V::Xor(t, V::And(V::CmpEq32(t, k), alpha)));
  }
  for (; x < n; ++x) {
    const uint32_t t = LoadPixel32(src + x * 4) | 0xFF000000u;
    StorePixel32(dest + x * 4, t == (key | 0xFF000000u) ? t & 0x00FFFFFFu : t);
  }
}
