// The body of HostRasterRows.cpp's rows, included once per instruction set
// (the vector types below compile to that set's registers). Every channel
// is worked in 16-bit lanes: round(a b / 255) for a, b in 0..255 is
// (t + (t >> 8)) >> 8 with t = a b + 128.

typedef uint8_t U8x16 __attribute__((vector_size(16), aligned(1)));
typedef uint16_t U16x16 __attribute__((vector_size(32)));
typedef uint16_t U16x16u __attribute__((vector_size(32), aligned(1)));

inline U16x16 Scale255(U16x16 a, U16x16 b) {
  const U16x16 t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}

inline U16x16 AtMost255(U16x16 v) { return v > 255 ? U16x16{} + 255 : v; }

// Four A8R8G8B8 texels over four X8R8G8B8 pixels.
inline void Over8888(uint8_t* out, const uint8_t* in) {
  U8x16 sb, db;
  __builtin_memcpy(&sb, in, 16);
  __builtin_memcpy(&db, out, 16);
  const U16x16 s = __builtin_convertvector(sb, U16x16);
  const U16x16 d = __builtin_convertvector(db, U16x16);
  const U16x16 a = __builtin_shuffle(s, U16x16{3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15});
  const U16x16 blended = AtMost255(Scale255(s, a) + Scale255(d, 255 - a));
  U8x16 o = __builtin_convertvector(blended, U8x16);
  o |= U8x16{0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF};
  __builtin_memcpy(out, &o, 16);
}

// Sixteen A4R4G4B4 texels over sixteen R5G6B5 pixels.
inline void Over4444(uint8_t* out, const uint8_t* in) {
  U16x16u t, d;
  __builtin_memcpy(&t, in, 32);
  __builtin_memcpy(&d, out, 32);
  const U16x16 a = (t >> 12) * 17;
  const U16x16 ia = 255 - a;
  const U16x16 dr5 = d >> 11, dg6 = (d >> 5) & 0x3F, db5 = d & 0x1F;
  const U16x16 r = AtMost255(Scale255(((t >> 8) & 0xF) * 17, a) + Scale255((dr5 << 3) | (dr5 >> 2), ia));
  const U16x16 g = AtMost255(Scale255(((t >> 4) & 0xF) * 17, a) + Scale255((dg6 << 2) | (dg6 >> 4), ia));
  const U16x16 b = AtMost255(Scale255((t & 0xF) * 17, a) + Scale255((db5 << 3) | (db5 >> 2), ia));
  const U16x16 o = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
  __builtin_memcpy(out, &o, 32);
}

// The rows, the tails (fewer than one register's pixels) left to the caller.
inline int OverRow8888(uint8_t* out, const uint8_t* texels, int count) {
  int i = 0;
  for (; i + 4 <= count; i += 4) Over8888(out + 4 * i, texels + 4 * i);
  return i;
}

inline int OverRow4444(uint8_t* out, const uint8_t* texels, int count) {
  int i = 0;
  for (; i + 16 <= count; i += 16) Over4444(out + 2 * i, texels + 2 * i);
  return i;
}
