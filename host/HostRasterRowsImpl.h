// The body of HostRasterRows.cpp's rows, included once per instruction set
// (the vector types below compile to that set's registers). Sixteen pixels
// at a time, each channel in 16-bit lanes: round(a b / 255) for a, b in
// 0..255 is (t + (t >> 8)) >> 8 with t = a b + 128.

typedef uint16_t U16 __attribute__((vector_size(32)));
typedef uint32_t U32 __attribute__((vector_size(64)));
typedef int16_t Mask16 __attribute__((vector_size(32)));
typedef int32_t Mask32 __attribute__((vector_size(64)));
constexpr int Block = 16;

struct Channels {
  U16 R, G, B, A;
};

inline U16 Scale255(U16 a, U16 b) {
  const U16 t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}

inline U16 AtMost255(U16 v) { return v > 255 ? U16{} + 255 : v; }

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

inline U16 Narrow(U32 v) { return __builtin_convertvector(v, U16); }
inline U32 Widen(U16 v) { return __builtin_convertvector(v, U32); }

// Each format's channels widened to 8 bits by repeating their bits.
inline Channels Read(RowTexels format, const uint8_t* p) {
  if (format == RowTexels::Argb8888) {
    const U32 v = Load32(p);
    return {Narrow((v >> 16) & 0xFF), Narrow((v >> 8) & 0xFF), Narrow(v & 0xFF), Narrow(v >> 24)};
  }
  const U16 v = Load16(p);
  if (format == RowTexels::Argb4444) {
    return {((v >> 8) & 0xF) * 17, ((v >> 4) & 0xF) * 17, (v & 0xF) * 17, (v >> 12) * 17};
  }
  const U16 r = (v >> 10) & 0x1F, g = (v >> 5) & 0x1F, b = v & 0x1F;
  const U16 a = format == RowTexels::Argb1555 ? (v >> 15) * 255 : U16{} + 255;
  return {(r << 3) | (r >> 2), (g << 3) | (g >> 2), (b << 3) | (b >> 2), a};
}

inline Channels Read(RowPixels format, const uint8_t* p) {
  if (format == RowPixels::Xrgb8888) {
    const U32 v = Load32(p);
    return {Narrow((v >> 16) & 0xFF), Narrow((v >> 8) & 0xFF), Narrow(v & 0xFF), U16{} + 255};
  }
  const U16 v = Load16(p);
  const U16 r = v >> 11, g = (v >> 5) & 0x3F, b = v & 0x1F;
  return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2), U16{} + 255};
}

// The pixels the channels write (each channel's top bits; the unused byte
// of Xrgb8888 set), kept where `keep` is set.
inline void Write(RowPixels format, uint8_t* p, const Channels& c, Mask16 keep) {
  if (format == RowPixels::Xrgb8888) {
    U32 v = 0xFF000000u | (Widen(c.R) << 16) | (Widen(c.G) << 8) | Widen(c.B);
    const Mask32 wideKeep = __builtin_convertvector(keep, Mask32);
    v = wideKeep ? Load32(p) : v;
    __builtin_memcpy(p, &v, sizeof v);
    return;
  }
  U16 v = ((c.R >> 3) << 11) | ((c.G >> 2) << 5) | (c.B >> 3);
  v = keep ? Load16(p) : v;
  __builtin_memcpy(p, &v, sizeof v);
}

inline int TexelBytes(RowTexels format) { return format == RowTexels::Argb8888 ? 4 : 2; }
inline int PixelBytes(RowPixels format) { return format == RowPixels::Xrgb8888 ? 4 : 2; }

// Where the test fails on alpha `a`: the lanes to keep as they are.
inline Mask16 Failing(U16 a, const RowTest* test) {
  if (!test) return Mask16{};
  const U16 ref = U16{} + static_cast<uint16_t>(test->Reference);
  const Mask16 less = (Mask16)(a < ref), equal = (Mask16)(a == ref), greater = (Mask16)(a > ref);
  const Mask16 pass = (less & (Mask16{} - test->Less)) | (equal & (Mask16{} - test->Equal)) |
                      (greater & (Mask16{} - test->Greater));
  return ~pass;
}

inline void Modulate(Channels& c, const uint32_t* modulate) {
  if (!modulate) return;
  c.R = Scale255(c.R, U16{} + static_cast<uint16_t>((*modulate >> 16) & 0xFF));
  c.G = Scale255(c.G, U16{} + static_cast<uint16_t>((*modulate >> 8) & 0xFF));
  c.B = Scale255(c.B, U16{} + static_cast<uint16_t>(*modulate & 0xFF));
}

// The blocks of a row; the pixels past the last whole block left to the
// caller. Each returns how many pixels it drew.
inline int CopyBlocks(RowTexels texels, RowPixels pixels, uint8_t* out, const uint8_t* in,
                      int count, const RowTest* test) {
  const int tb = TexelBytes(texels), pb = PixelBytes(pixels);
  int i = 0;
  for (; i + Block <= count; i += Block) {
    const Channels c = Read(texels, in + i * tb);
    Write(pixels, out + i * pb, c, Failing(c.A, test));
  }
  return i;
}

inline int OverBlocks(RowTexels texels, RowPixels pixels, uint8_t* out, const uint8_t* in,
                      int count, const uint32_t* modulate) {
  const int tb = TexelBytes(texels), pb = PixelBytes(pixels);
  int i = 0;
  for (; i + Block <= count; i += Block) {
    Channels s = Read(texels, in + i * tb);
    Modulate(s, modulate);
    const Channels d = Read(pixels, out + i * pb);
    const U16 g = 255 - s.A;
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
