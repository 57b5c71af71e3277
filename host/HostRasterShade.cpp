// The rasteriser's per-pixel part: reading and writing pixel formats,
// texture sampling, the texture stages, the alpha and Z tests and blending.
#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/HostRasterInternal.h"
#include "host/HostStreamRow.h"

namespace hostraster {

namespace {

// Counts the zero bits below the lowest set bit, so 0x07E0 gives 5. The test on mask itself ends
// the loop for a zero mask, which yields 0; without it no bit would ever stop the search.
int ShiftOf(uint32_t mask) {
  int shift = 0;
  while (mask && !((mask >> shift) & 1)) ++shift;
  return shift;
}

// Measures the run of ones that starts at `shift`: 0x07E0 with shift 5 gives 6. The bound of 32
// comes first because shifting a 32-bit value by 32 is undefined. Ones above a gap in the mask are
// not counted.
int WidthOf(uint32_t mask, int shift) {
  int width = 0;
  while (shift + width < 32 && ((mask >> (shift + width)) & 1)) ++width;
  return width;
}

// A `width`-bit value widened or narrowed to 8 bits by repeating its bits.
constexpr uint32_t Widen(uint32_t value, int width) {
  // Narrowing keeps the top 8 bits of the value.
  if (width >= 8) return (value >> (width - 8)) & 0xFF;
  uint32_t out = 0;
  int filled = 0;
  // Copies are appended until 8 bits are covered, then the surplus low bits are dropped. For 5-bit
  // 16 the loop builds 16 << 5 | 16 = 528 in 10 bits, and 528 >> 2 = 132; 31 gives 1023 >> 2 =
  // 255, so full scale stays full scale. The width must be at least 1, or `filled` would not grow.
  while (filled < 8) {
    out = (out << width) | value;
    filled += width;
  }
  return (out >> (filled - 8)) & 0xFF;
}

// Pixels of 2 bytes are put together low byte first; any other size reads four bytes in host
// order. The bytewise access and memcpy allow addresses that are not aligned.
uint32_t Load(const uint8_t* p, int bytes) {
  if (bytes == 2) return static_cast<uint32_t>(p[0] | (p[1] << 8));
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void Store(uint8_t* p, int bytes, uint32_t v) {
  if (bytes == 2) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    return;
  }
  std::memcpy(p, &v, 4);
}

// round(a b / 255) for a, b in 0..255: no product of two such values lies
// halfway between two multiples of 255.
uint32_t Scale(uint32_t a, uint32_t b) { return (2 * a * b + 255) / 510; }

// Takes a signed 64-bit value so that a negative difference clamps to 0 instead of wrapping to a
// huge unsigned number.
uint32_t Saturate(int64_t v) { return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, 255)); }

// Combines one channel of a texture stage, with both inputs in 0..255. A state not listed passes
// the first argument through, so an unknown operation acts as SELECTARG1.
uint32_t Combine(DWORD op, uint32_t a, uint32_t b) {
  switch (op) {
    case D3DTOP_SELECTARG2:
      return b;
    case D3DTOP_MODULATE:
      return Scale(a, b);
    case D3DTOP_MODULATE2X:
      // The doubling happens inside the rounded division, so rounding is done once. For a = b = 10
      // this gives (400 + 255) / 510 = 1, while doubling Scale's result of 0 would lose the value.
      return Saturate((4 * a * b + 255) / 510);
    case D3DTOP_MODULATE4X:
      return Saturate((8 * a * b + 255) / 510);
    case D3DTOP_ADD:
      return Saturate(static_cast<int64_t>(a) + b);
    case D3DTOP_ADDSIGNED:
      // The 64-bit cast on `a` makes the whole sum signed, so 20 + 30 - 128 = -78 reaches Saturate
      // as a negative number and becomes 0.
      return Saturate(static_cast<int64_t>(a) + b - 128);
    case D3DTOP_ADDSIGNED2X:
      return Saturate(2 * (static_cast<int64_t>(a) + b - 128));
    case D3DTOP_SUBTRACT:
      return Saturate(static_cast<int64_t>(a) - b);
    default:  // SELECTARG1 and every operation not built
      return a;
  }
}

// Shared by the alpha test and the Z test. The incoming value is the left operand and the stored
// or reference value the right one; swapping them would reverse LESS and GREATER.
bool Compare(DWORD func, uint32_t value, uint32_t reference) {
  switch (func) {
    case D3DCMP_NEVER:
      return false;
    case D3DCMP_LESS:
      return value < reference;
    case D3DCMP_EQUAL:
      return value == reference;
    case D3DCMP_LESSEQUAL:
      return value <= reference;
    case D3DCMP_GREATER:
      return value > reference;
    case D3DCMP_NOTEQUAL:
      return value != reference;
    case D3DCMP_GREATEREQUAL:
      return value >= reference;
    default:  // ALWAYS, and values that name no comparison
      return true;
  }
}

// Blend factor for one channel (`s`, `d` the channel's source and
// destination values; `sa`, `da` the alphas; `alpha`: this is the alpha
// channel).
uint32_t BlendFactor(DWORD blend, uint32_t s, uint32_t d, uint32_t sa, uint32_t da, bool alpha,
                uint32_t fallback) {
  switch (blend) {
    case D3DBLEND_ZERO:
      return 0;
    case D3DBLEND_ONE:
      return 255;
    case D3DBLEND_SRCCOLOR:
      return s;
    case D3DBLEND_INVSRCCOLOR:
      return 255 - s;
    case D3DBLEND_SRCALPHA:
      return sa;
    case D3DBLEND_INVSRCALPHA:
      return 255 - sa;
    case D3DBLEND_DESTALPHA:
      return da;
    case D3DBLEND_INVDESTALPHA:
      return 255 - da;
    case D3DBLEND_DESTCOLOR:
      return d;
    case D3DBLEND_INVDESTCOLOR:
      return 255 - d;
    case D3DBLEND_SRCALPHASAT:
      // The alpha channel takes a factor of 255; colour takes the smaller of the source alpha and
      // the room left in the target. With sa = 200 and da = 100 the factor is min(200, 155) = 155.
      return alpha ? 255 : std::min(sa, 255 - da);
    default:
      // The caller chooses what an unlisted blend state means: Write passes 255 for the source and
      // 0 for the destination, so unknown states act like ONE and ZERO.
      return fallback;
  }
}

// The complement is taken before alpha is replicated, so with both flags an alpha of 200 becomes
// 55 in each channel.
Rgba Apply(DWORD argument, const Rgba& value) {
  Rgba v = value;
  if (argument & D3DTA_COMPLEMENT) v = {255 - v.R, 255 - v.G, 255 - v.B, 255 - v.A};
  if (argument & D3DTA_ALPHAREPLICATE) v = {v.A, v.A, v.A, v.A};
  return v;
}

// The modifier bits are masked off first, so a complemented or alpha-replicated texture argument
// still counts as a read of the texture.
bool UsesTexture(DWORD argument) { return (argument & D3DTA_SELECTMASK) == D3DTA_TEXTURE; }

// A texel index on one axis by the address mode; -1 for the border.
int64_t Address(DWORD mode, int64_t i, int64_t size) {
  switch (mode) {
    case D3DTADDRESS_CLAMP:
      return std::clamp<int64_t>(i, 0, size - 1);
    case D3DTADDRESS_MIRROR: {
      // C++ remainders take the sign of the dividend, so a period is added before the second
      // remainder to bring negative indices into 0..2*size-1. With size 4, index -1 becomes 7 and
      // then 8 - 1 - 7 = 0; index 4 becomes 3. The edge texel is thus repeated at each reflection.
      const int64_t m = ((i % (2 * size)) + 2 * size) % (2 * size);
      return m < size ? m : 2 * size - 1 - m;
    }
    case D3DTADDRESS_BORDER:
      return i >= 0 && i < size ? i : -1;
    default:  // WRAP, and values that name no mode
      // For a power of two the mask also wraps negative indices, because they are in two's
      // complement: -1 & 3 = 3. Other sizes need the remainder corrected for sign.
      if ((size & (size - 1)) == 0) return i & (size - 1);
      return ((i % size) + size) % size;
  }
}

// The texel position u W - offset as a whole index and its fraction; a
// non-finite coordinate is index 0. (Point sampling: PointTexel.)
void TexelPosition(double coordinate, int size, double offset, int64_t* index, double* fraction) {
  // An infinity or NaN must be caught here: clamp does not remove a NaN, and converting one to an
  // integer is undefined.
  if (!std::isfinite(coordinate)) {
    *index = 0;
    *fraction = 0;
    return;
  }
  // Limiting the position to 2^31 either way keeps the conversion to int64_t defined and leaves
  // room for the neighbour at index + 1.
  const double limit = 2147483648.0;
  const double p = std::clamp(coordinate * size - offset, -limit, limit);
  // Floor, not truncation, keeps the fraction in 0..1 for negative positions: coordinate 0 with
  // offset 0.5 gives -0.5, hence index -1 and fraction 0.5.
  const double whole = std::floor(p);
  *index = static_cast<int64_t>(whole);
  *fraction = p - whole;
}

}  // namespace

namespace {

// Tabulates Widen by width and value at compile time. Width 0 is filled by hand, since Widen
// cannot take it: the entry for value 0 is 255, the full value for a channel with no bits.
constexpr ChannelTable MakeWidenedChannels() {
  ChannelTable t{};
  t.Value[0][0] = 255;
  for (int w = 1; w <= 8; ++w) {
    for (uint32_t v = 0; v < (1u << w); ++v) t.Value[w][v] = static_cast<uint8_t>(Widen(v, w));
  }
  return t;
}

}  // namespace

constexpr ChannelTable WidenedChannels = MakeWidenedChannels();

// Turns the format's four masks into shift, width and value mask per channel, in the order red,
// green, blue, alpha. An absent channel gets width 0 and mask 0.
Codec::Codec(const HostRasterFormat& format) : Bytes(format.Bytes) {
  const uint32_t masks[4] = {format.RedMask, format.GreenMask, format.BlueMask, format.AlphaMask};
  uint32_t used = 0;
  for (int c = 0; c < 4; ++c) {
    Channel& ch = Channels[c];
    ch.Shift = ShiftOf(masks[c]);
    ch.Width = masks[c] ? WidthOf(masks[c], ch.Shift) : 0;
    // A 32-bit-wide channel is handled apart because 1u << 32 is undefined.
    ch.Mask = ch.Width >= 32 ? 0xFFFFFFFFu : (1u << ch.Width) - 1;
    Wide = Wide || ch.Width > 8;
    used |= masks[c];
  }
  // Bits that no channel mask claims, limited to the pixel's size. A 4-byte format with only the
  // masks 0xFF0000, 0xFF00 and 0xFF leaves 0xFF000000; a full 5-6-5 format leaves 0.
  const uint32_t all = Bytes == 2 ? 0xFFFFu : 0xFFFFFFFFu;
  UnusedBits = all & ~used;
}

// An 8-bit value as more than 8 bits, repeated.
uint32_t Codec::WideChannel(uint32_t value, int width) {
  uint32_t out = 0;
  int filled = 0;
  // Whole copies of the byte are appended until `width` bits are covered, then the excess is
  // shifted out. For width 10, 0x80 becomes 0x8080 >> 6 = 514 and 0xFF becomes 1023.
  while (filled < width) {
    out = (out << 8) | value;
    filled += 8;
  }
  return out >> (filled - width);
}

// Resolves the state once so that the per-pixel code need not. Stages keep pointers into `state`,
// so the caller's state and its textures must outlive the shader. The depth test needs both an
// enabled ZEnable and a depth buffer.
Shader::Shader(const HostRasterTarget& target, const HostRasterState& state)
    : Target(target),
      State(state),
      TargetCodec(target.Color.Format),
      DepthOn(state.ZEnable != D3DZB_FALSE && target.Depth != nullptr),
      TextureFactor(ColorFromArgb(state.TextureFactor)) {
  for (DWORD s = 0; s < HostD3DStageCount; ++s) {
    const HostRasterStage& st = state.Stages[s];
    // The first stage with a disabled colour operation ends the chain; later stages are ignored
    // even if they are set up.
    if (st.ColorOp == D3DTOP_DISABLE) break;
    Stages[s].State = &st;
    if (st.Texture) Stages[s].TextureCodec = Codec(st.Texture->Format);
    ++StageCount;
    const bool alphaOn = st.AlphaOp != D3DTOP_DISABLE;
    // Judged from the arguments alone, not from whether the operation uses them: SELECTARG1 with a
    // texture in ColorArg2 still counts. The alpha arguments count only while the alpha operation
    // is on.
    Stages[s].ReadsTexture = st.Texture &&
                             (UsesTexture(st.ColorArg1) || UsesTexture(st.ColorArg2) ||
                              (alphaOn && (UsesTexture(st.AlphaArg1) || UsesTexture(st.AlphaArg2))));
    if (Stages[s].ReadsTexture && st.TexCoordIndex < MaxCoordSets) {
      // One bit per coordinate set that some stage samples with. Indices outside the range set no
      // bit, and Shade samples those stages at 0, 0.
      SetsRead |= 1u << st.TexCoordIndex;
    }
  }
  // Must come last, as it reads the stages, the stage count and DepthOn set up above.
  PrepareSpan();
}

Rgba Shader::Texel(const Stage& stage, int64_t x, int64_t y) const {
  const HostRasterStage& st = *stage.State;
  const HostRasterImage& t = *st.Texture;
  const int64_t ax = Address(st.AddressU, x, t.Width);
  const int64_t ay = Address(st.AddressV, y, t.Height);
  // Address reports the border as -1, so this test must precede the pointer arithmetic. One axis
  // outside is enough for the border colour.
  if (ax < 0 || ay < 0) return ColorFromArgb(st.BorderColor);
  return stage.TextureCodec.Read(t.Pixels + ay * t.Pitch + ax * t.Format.Bytes);
}

Rgba Shader::Sample(const Stage& stage, double u, double v) const {
  const HostRasterStage& st = *stage.State;
  const HostRasterImage& t = *st.Texture;
  // Any filter other than POINT is sampled bilinearly, and the magnification filter decides for
  // every pixel.
  if (st.MagFilter == D3DTFG_POINT) {
    return Texel(stage, PointTexel(u, t.Width), PointTexel(v, t.Height));
  }
  int64_t x, y;
  double a, b;
  // Texel centres lie at half positions, hence the offset of 0.5. At width 4, u = 0.5 gives 1.5:
  // index 1, fraction 0.5, an even mix of texels 1 and 2.
  TexelPosition(u, t.Width, 0.5, &x, &a);
  TexelPosition(v, t.Height, 0.5, &y, &b);
  // Each neighbour goes through the address mode on its own, so x + 1 past the last column wraps,
  // mirrors, clamps or turns to border as the state asks.
  const Rgba c00 = Texel(stage, x, y), c10 = Texel(stage, x + 1, y),
             c01 = Texel(stage, x, y + 1), c11 = Texel(stage, x + 1, y + 1);
  const double w00 = (1 - a) * (1 - b), w10 = a * (1 - b), w01 = (1 - a) * b, w11 = a * b;
  // The four weights add up to 1, and adding 0.5 before the floor rounds to nearest. With a = 0.25
  // and b = 0, values 100 and 200 mix to 75 + 50 = 125.
  auto mix = [&](uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11) {
    const double sum = w00 * p00 + w10 * p10 + w01 * p01 + w11 * p11;
    return Saturate(static_cast<int64_t>(std::floor(sum + 0.5)));
  };
  return {mix(c00.R, c10.R, c01.R, c11.R), mix(c00.G, c10.G, c01.G, c11.G),
          mix(c00.B, c10.B, c01.B, c11.B), mix(c00.A, c10.A, c01.A, c11.A)};
}

// Runs one pixel through the stages, then the alpha test, the depth test and the write, in that
// order. A pixel rejected by the alpha test therefore leaves the depth buffer alone. With no
// stages the diffuse colour goes straight to the tests.
void Shader::Shade(int x, int y, const PixelValues& in) const {
  Rgba current = in.Diffuse;
  for (int s = 0; s < StageCount; ++s) {
    const Stage& stage = Stages[s];
    const HostRasterStage& st = *stage.State;
    // White stands in when the stage has no texture to read, so modulating by it changes nothing.
    Rgba texture{255, 255, 255, 255};
    if (stage.ReadsTexture) {
      const bool has = st.TexCoordIndex < MaxCoordSets;
      texture = Sample(stage, has ? in.U[st.TexCoordIndex] : 0, has ? in.V[st.TexCoordIndex] : 0);
    }
    // Reads `current` by reference, which still holds the previous stage's result while this
    // stage's arguments are fetched; it is replaced only after colour and alpha are both done.
    auto argument = [&](DWORD arg) {
      Rgba v;
      switch (arg & D3DTA_SELECTMASK) {
        case D3DTA_DIFFUSE:
          v = in.Diffuse;
          break;
        case D3DTA_TEXTURE:
          v = texture;
          break;
        case D3DTA_TFACTOR:
          v = TextureFactor;
          break;
        case D3DTA_SPECULAR:
          v = in.Specular;
          break;
        default:  // CURRENT, and selections not built
          v = current;
          break;
      }
      return Apply(arg, v);
    };
    const Rgba c1 = argument(st.ColorArg1), c2 = argument(st.ColorArg2);
    // Alpha starts as the previous stage's and stays so when the alpha operation is disabled.
    Rgba next{Combine(st.ColorOp, c1.R, c2.R), Combine(st.ColorOp, c1.G, c2.G),
              Combine(st.ColorOp, c1.B, c2.B), current.A};
    if (st.AlphaOp != D3DTOP_DISABLE) {
      next.A = Combine(st.AlphaOp, argument(st.AlphaArg1).A, argument(st.AlphaArg2).A);
    }
    current = next;
  }

  if (!PassesAlphaTest(current.A)) return;

  if (DepthOn) {
    // The depth buffer holds 16 bits per pixel. Z is clamped to 0..1 and rounded to the nearest
    // step: 0.5 gives floor(32767.5 + 0.5) = 32768.
    uint8_t* depth = Target.Depth + y * Target.DepthPitch + x * 2;
    const uint32_t z =
        static_cast<uint32_t>(std::floor(std::clamp(in.Z, 0.0, 1.0) * 65535.0 + 0.5));
    if (!Compare(State.ZFunc, z, Load(depth, 2))) return;
    if (State.ZWriteEnable) Store(depth, 2, z);
  }

  const HostRasterImage& color = Target.Color;
  Write(color.Pixels + y * color.Pitch + x * color.Format.Bytes, current);
}

// Only the low byte of the reference counts, which matches the 8-bit alpha it is compared with.
bool Shader::PassesAlphaTest(uint32_t alpha) const {
  return !State.AlphaTestEnable || Compare(State.AlphaFunc, alpha, State.AlphaRef & 0xFF);
}

void Shader::Write(uint8_t* pixel, const Rgba& current) const {
  if (!State.AlphaBlendEnable) {
    TargetCodec.Write(pixel, current);
    return;
  }
  const Rgba d = TargetCodec.Read(pixel);
  DWORD src = State.SrcBlend, dst = State.DestBlend;
  // These two states set both factors from the source side; whatever DestBlend holds is
  // overridden.
  if (src == D3DBLEND_BOTHSRCALPHA) {
    src = D3DBLEND_SRCALPHA;
    dst = D3DBLEND_INVSRCALPHA;
  } else if (src == D3DBLEND_BOTHINVSRCALPHA) {
    src = D3DBLEND_INVSRCALPHA;
    dst = D3DBLEND_SRCALPHA;
  }
  const Rgba& s = current;
  // Each product is rounded on its own and the sum is capped at 255. With SRCALPHA and
  // INVSRCALPHA, source 200, target 100 and alpha 128 give 100 + 50 = 150.
  auto blend = [&](uint32_t sc, uint32_t dc, bool alpha) {
    const uint32_t f = BlendFactor(src, sc, dc, s.A, d.A, alpha, 255);
    const uint32_t g = BlendFactor(dst, sc, dc, s.A, d.A, alpha, 0);
    return std::min<uint32_t>(255, Scale(sc, f) + Scale(dc, g));
  };
  TargetCodec.Write(pixel, {blend(s.R, d.R, false), blend(s.G, d.G, false), blend(s.B, d.B, false),
                            blend(s.A, d.A, true)});
}

// ---- The span path ----

namespace {

// A stage argument as a span source: TEXTURE, or DIFFUSE (which CURRENT and
// the selections not built give at stage 0); false for the others.
bool ArgumentSource(DWORD argument, SpanSource* out) {
  if (argument & ~DWORD{D3DTA_SELECTMASK}) return false;  // COMPLEMENT, ALPHAREPLICATE
  if (argument == D3DTA_TFACTOR || argument == D3DTA_SPECULAR) return false;
  *out = argument == D3DTA_TEXTURE ? SpanSource::Texture : SpanSource::Diffuse;
  return true;
}

// Reduces a stage operation to one source, or returns false so that the span path is given up.
// Product stands for texture times diffuse, so a MODULATE whose arguments name the same source is
// refused, while their order does not matter.
bool OperationSource(DWORD op, DWORD arg1, DWORD arg2, SpanSource* out) {
  SpanSource a, b;
  switch (op) {
    case D3DTOP_SELECTARG1:
      return ArgumentSource(arg1, out);
    case D3DTOP_SELECTARG2:
      return ArgumentSource(arg2, out);
    case D3DTOP_MODULATE:
      if (!ArgumentSource(arg1, &a) || !ArgumentSource(arg2, &b) || a == b) return false;
      *out = SpanSource::Product;
      return true;
    default:
      return false;
  }
}

// The span counterpart of Combine for one channel; what is neither Texture nor Diffuse is the
// product.
uint32_t Pick(SpanSource source, uint32_t texture, uint32_t diffuse) {
  switch (source) {
    case SpanSource::Texture:
      return texture;
    case SpanSource::Diffuse:
      return diffuse;
    default:
      return Scale(texture, diffuse);
  }
}

// A channel mask that Codec reads and writes bit for bit: one run of 1 to 8 bits.
bool PlainChannel(uint32_t mask) {
  // Rebuilds the mask from its lowest run and compares. 0x07E0 gives 63 << 5 and matches; a mask
  // with a gap, such as 0x0505, gives 1 and fails, as does a zero mask.
  const int shift = ShiftOf(mask);
  const int width = WidthOf(mask, shift);
  return mask && width <= 8 && mask == (((uint32_t{1} << width) - 1) << shift);
}

// Words from `in` (stepping `stride` words) to `out`, each masked by `keep`
// and `fill` set.
template <typename Word>
void CopyTexels(uint8_t* out, const uint8_t* in, int stride, int count, uint32_t keep,
                uint32_t fill) {
  // A stride of 0 repeats one word, which ShadeSpanPixels uses for fills; 1 copies a run in order.
  // The memcpy calls permit unaligned rows.
  for (int i = 0; i < count; ++i) {
    Word v;
    std::memcpy(&v, in + i * stride * sizeof(Word), sizeof(Word));
    v = static_cast<Word>((v & keep) | fill);
    std::memcpy(out + i * sizeof(Word), &v, sizeof(Word));
  }
}

// CopyTexels for one run of texels, read in order.
// Runs of rows writing this much or more store past the caches: more than
// the last-level cache holds, so keeping it there only evicts what is read
// next, and each line is written whole, never read first.
constexpr size_t StreamingBytes = size_t{32} << 20;

// `rows` rows of `bytes` from `in` (or from `out` itself, row 0, when in is
// null) to the rows of `out`, past the caches where the whole is large.
void CopyRows(uint8_t* out, ptrdiff_t outPitch, const uint8_t* in, ptrdiff_t inPitch, int rows,
              size_t bytes) {
  // With no input, row 0 is the pattern and must already be written, so copying begins at row 1.
  const bool fromFirst = in == nullptr;
  int r = fromFirst ? 1 : 0;
  if (fromFirst) in = out;
#if defined(__SSE2__)
  if (bytes >= 64 && bytes * static_cast<size_t>(rows) >= StreamingBytes) {
    for (; r < rows; ++r) {
      uint8_t* o = out + r * outPitch;
      HostStreamRow(o, fromFirst ? in : in + r * inPitch, bytes);
    }
    // Non-temporal stores are weakly ordered; the fence puts them ahead of any store made after
    // this function returns.
    _mm_sfence();
    return;
  }
#endif
  for (; r < rows; ++r) std::memcpy(out + r * outPitch, fromFirst ? in : in + r * inPitch, bytes);
}

// 32-bit texels kept by `keep` and set by `fill`, row by row; past the
// caches where the whole is large (as CopyRows).
void CopyRowsKeeping(uint8_t* out, ptrdiff_t outPitch, const uint8_t* in, ptrdiff_t inPitch,
                     int rows, int count, uint32_t keep, uint32_t fill);

template <typename Word>
void CopyRow(uint8_t* out, const uint8_t* in, int count, uint32_t keep, uint32_t fill) {
  const Word k = static_cast<Word>(keep), f = static_cast<Word>(fill);
  // Nothing to clear and nothing to set means a plain memcpy. The cast back to Word matters for 16
  // bits, because ~ promotes its operand to int and the comparison would otherwise fail.
  if (f == 0 && k == static_cast<Word>(~Word{0})) {
    std::memcpy(out, in, static_cast<size_t>(count) * sizeof(Word));
    return;
  }
  for (int i = 0; i < count; ++i) {
    Word v;
    std::memcpy(&v, in + i * sizeof(Word), sizeof(Word));
    v = static_cast<Word>((v & k) | f);
    std::memcpy(out + i * sizeof(Word), &v, sizeof(Word));
  }
}

void CopyRowsKeeping(uint8_t* out, ptrdiff_t outPitch, const uint8_t* in, ptrdiff_t inPitch,
                     int rows, int count, uint32_t keep, uint32_t fill) {
  const size_t bytes = static_cast<size_t>(count) * 4;
#if defined(__SSE2__)
  if (count >= 16 && bytes * static_cast<size_t>(rows) >= StreamingBytes) {
    const __m128i k = _mm_set1_epi32(static_cast<int>(keep)), f = _mm_set1_epi32(static_cast<int>(fill));
    for (int r = 0; r < rows; ++r) {
      uint8_t* o = out + r * outPitch;
      const uint8_t* i = in + r * inPitch;
      int x = 0;
      // Steps of 4 bytes can reach a 16-byte boundary only from a 4-byte aligned start. Otherwise
      // x stays 0 and the CopyRow below takes the entire row.
      if (reinterpret_cast<uintptr_t>(o) % 4 == 0) {
        for (; x < count && reinterpret_cast<uintptr_t>(o + 4 * x) % 16 != 0; ++x) {
          CopyRow<uint32_t>(o + 4 * x, i + 4 * x, 1, keep, fill);
        }
        // The streaming store requires a 16-byte aligned destination, which the single texels
        // above provide; the source may lie anywhere. A row of 19 texels starting 8 bytes past a
        // boundary goes as 2 single, 16 in fours and 1 in the tail.
        for (; x + 4 <= count; x += 4) {
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(i + 4 * x));
          _mm_stream_si128(reinterpret_cast<__m128i*>(o + 4 * x), _mm_or_si128(_mm_and_si128(v, k), f));
        }
      }
      CopyRow<uint32_t>(o + 4 * x, i + 4 * x, count - x, keep, fill);
    }
    _mm_sfence();
    return;
  }
#endif
  // A true result means the rows are done; otherwise the portable loop copies them.
  if (KeepRows(out, outPitch, in, inPitch, count, rows, keep, fill)) return;
  for (int r = 0; r < rows; ++r) CopyRow<uint32_t>(out + r * outPitch, in + r * inPitch, count, keep, fill);
}

// CopyTexels for the texels whose alpha passes the alpha test.
template <typename Word>
void CopyTestedTexels(uint8_t* out, const uint8_t* in, int count, uint32_t keep, uint32_t fill,
                      const Codec& codec, DWORD func, uint32_t ref) {
  const Codec local = codec;  // not reloaded after each byte store
  for (int i = 0; i < count; ++i) {
    const uint8_t* texel = in + i * sizeof(Word);
    // A failing texel is skipped, so the target pixel under it keeps its bytes.
    if (Compare(func, local.Read(texel).A, ref)) {
      CopyTexels<Word>(out + i * sizeof(Word), texel, 1, 1, keep, fill);
    }
  }
}

}  // namespace

// Decides once whether spans can take the faster path and with which shortcuts. The plan is built
// in a local and stored at the very end, so each early return leaves Span as it was initialised
// and no half-made plan can be used.
void Shader::PrepareSpan() {
  SpanPlan plan;
  if (DepthOn || StageCount > 1) return;
  if (StageCount == 1) {
    const Stage& stage = Stages[0];
    const HostRasterStage& st = *stage.State;
    // Filtered sampling and coordinate sets out of range are left to Shade, as spans carry whole
    // texel indices.
    if (stage.ReadsTexture && (st.MagFilter != D3DTFG_POINT || st.TexCoordIndex >= MaxCoordSets)) {
      return;
    }
    if (!OperationSource(st.ColorOp, st.ColorArg1, st.ColorArg2, &plan.Color)) return;
    if (st.AlphaOp != D3DTOP_DISABLE &&
        !OperationSource(st.AlphaOp, st.AlphaArg1, st.AlphaArg2, &plan.Alpha)) {
      return;
    }
    plan.Textured = stage.ReadsTexture;
    // Clamping on both axes lets ShadeSpanPixels clamp the indices in place, without the address
    // mode switch for each texel.
    plan.Clamped = st.AddressU == D3DTADDRESS_CLAMP && st.AddressV == D3DTADDRESS_CLAMP;
  }
  plan.Ready = true;
  plan.ReadsDiffuse = plan.Color != SpanSource::Texture || plan.Alpha != SpanSource::Texture;
  const HostRasterFormat& out = Target.Color.Format;
  plan.TargetAlpha = out.AlphaMask != 0;
  if (plan.Textured) {
    const HostRasterFormat& in = Stages[0].State->Texture->Format;
    // Raw texel bits may be copied only where texture and target place each colour channel alike
    // and each is a plain run, so that decoding and encoding again would change nothing.
    plan.CopyColor = in.Bytes == out.Bytes && in.RedMask == out.RedMask &&
                     in.GreenMask == out.GreenMask && in.BlueMask == out.BlueMask &&
                     PlainChannel(out.RedMask) && PlainChannel(out.GreenMask) &&
                     PlainChannel(out.BlueMask);
    plan.CopyAlpha =
        plan.TargetAlpha && in.AlphaMask == out.AlphaMask && PlainChannel(out.AlphaMask);
    // Copied words keep the bits the target's channels own and get ones in the rest. For a target
    // with masks 0xFF0000, 0xFF00 and 0xFF that is keep 0x00FFFFFF and fill 0xFF000000; stray
    // texel alpha is thereby replaced.
    plan.CopyKeep = out.RedMask | out.GreenMask | out.BlueMask | out.AlphaMask;
    plan.CopyFill = (out.Bytes == 2 ? 0xFFFFu : 0xFFFFFFFFu) & ~plan.CopyKeep;
  }
  if (State.AlphaBlendEnable) {
    // Names the two factor pairs that have their own loops. BOTHSRCALPHA joins the first because
    // Write expands it to that same pair; the rest go through Write pixel by pixel.
    const bool sourceAlpha = (State.SrcBlend == D3DBLEND_SRCALPHA &&
                              State.DestBlend == D3DBLEND_INVSRCALPHA) ||
                             State.SrcBlend == D3DBLEND_BOTHSRCALPHA;
    const bool addSourceAlpha =
        State.SrcBlend == D3DBLEND_SRCALPHA && State.DestBlend == D3DBLEND_ONE;
    plan.Blend = sourceAlpha      ? SpanBlend::SourceAlpha
                 : addSourceAlpha ? SpanBlend::AddSourceAlpha
                                  : SpanBlend::Other;
  }
  // The row functions are chosen by an exact match of size and all four masks. A format that
  // differs in any of them keeps the plan's default.
  auto is = [](const HostRasterFormat& f, int bytes, uint32_t r, uint32_t g, uint32_t b,
               uint32_t a) {
    return f.Bytes == bytes && f.RedMask == r && f.GreenMask == g && f.BlueMask == b &&
           f.AlphaMask == a;
  };
  if (is(out, 4, 0xFF0000, 0xFF00, 0xFF, 0)) plan.PixelRow = RowPixels::Xrgb8888;
  if (is(out, 2, 0xF800, 0x07E0, 0x001F, 0)) plan.PixelRow = RowPixels::Rgb565;
  if (plan.Textured) {
    const HostRasterFormat& in = Stages[0].State->Texture->Format;
    if (is(in, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u)) plan.TexelRow = RowTexels::Argb8888;
    if (is(in, 2, 0x0F00, 0x00F0, 0x000F, 0xF000)) plan.TexelRow = RowTexels::Argb4444;
    if (is(in, 2, 0x7C00, 0x03E0, 0x001F, 0x8000)) plan.TexelRow = RowTexels::Argb1555;
    if (is(in, 2, 0x7C00, 0x03E0, 0x001F, 0)) plan.TexelRow = RowTexels::Xrgb1555;
  }
  // The only place where the plan takes effect.
  Span = plan;
}

// Copies a span whose texels lie side by side in one texture row. It returns false before writing
// a pixel, so the caller can shade the span the usual way. The span must hold at least one pixel,
// since entry 0 is read unconditionally.
bool Shader::CopySpan(uint8_t* out, const SpanValues& in) const {
  const HostRasterImage& t = *Stages[0].State->Texture;
  const int64_t x0 = in.TexelX[0], y = in.TexelY[0];
  const int n = in.Count;
  if (x0 < 0 || x0 + n > t.Width || y < 0 || y >= t.Height) return false;
  // Texels 5, 6, 7 in one row pass; a magnified 5, 5, 6 or a step to another row does not.
  for (int i = 1; i < n; ++i) {
    if (in.TexelX[i] != x0 + i || in.TexelY[i] != y) return false;
  }
  // In range, every address mode reads the index itself.
  const int bytes = t.Format.Bytes;
  const uint8_t* texels = t.Pixels + y * t.Pitch + x0 * bytes;
  // The test reads alpha from the texel, which is why ShadeSpan must have established that alpha
  // comes from the texture.
  if (State.AlphaTestEnable) {
    const DWORD func = State.AlphaFunc;
    const uint32_t ref = State.AlphaRef & 0xFF;
    if (bytes == 2) {
      CopyTestedTexels<uint16_t>(out, texels, n, Span.CopyKeep, Span.CopyFill,
                                 Stages[0].TextureCodec, func, ref);
    } else {
      CopyTestedTexels<uint32_t>(out, texels, n, Span.CopyKeep, Span.CopyFill,
                                 Stages[0].TextureCodec, func, ref);
    }
  } else if (bytes == 2) {
    CopyTexels<uint16_t>(out, texels, 1, n, Span.CopyKeep, Span.CopyFill);
  } else {
    CopyTexels<uint32_t>(out, texels, 1, n, Span.CopyKeep, Span.CopyFill);
  }
  return true;
}

// Fills a rectangle with one untextured colour. True means nothing is left to do, including when
// the alpha test rejects the colour; false means another path must draw it. Count and rows must be
// at least 1, because the first pixel is written without a check.
bool Shader::FillRun(int x, int y, int count, int rows, const Rgba& d) const {
  if (Span.Textured) return false;
  const Rgba c{Pick(Span.Color, 255, d.R), Pick(Span.Color, 255, d.G), Pick(Span.Color, 255, d.B),
               Pick(Span.Alpha, 255, d.A)};
  if (!PassesAlphaTest(c.A)) return true;
  const HostRasterImage& color = Target.Color;
  const int bytes = color.Format.Bytes;
  uint8_t* out = color.Pixels + y * color.Pitch + static_cast<ptrdiff_t>(x) * bytes;
  if (State.AlphaBlendEnable) {
    // Only source-over on a recognised target layout is blended by rows here; other blends are
    // turned down before any pixel changes.
    if (Span.Blend != SpanBlend::SourceAlpha || Span.PixelRow == RowPixels::None) return false;
    const uint32_t argb = (c.A << 24) | (c.R << 16) | (c.G << 8) | c.B;
    return OverColorRows(Span.PixelRow, out, color.Pitch, count, rows, argb);
  }
  // The first pixel, then the filled part copied onto what follows it,
  // doubling each time (rows need not be aligned); the other rows copy it.
  TargetCodec.Write(out, c);
  const size_t total = static_cast<size_t>(count) * bytes;
  // The amount copied never exceeds what is already filled, so source and destination cannot
  // overlap as memcpy requires. Five 4-byte pixels grow 4, 8, 16, 20 bytes, the last copy being 4.
  for (size_t filled = bytes; filled < total;) {
    const size_t n = std::min(filled, total - filled);
    std::memcpy(out + filled, out, n);
    filled += n;
  }
  CopyRows(out, color.Pitch, nullptr, 0, rows, total);
  return true;
}

bool Shader::ShadeRun(int x, int y, int count, int rows, int64_t texelX, int64_t texelY,
                      const Rgba& d) const {
  // Handles a rectangle whose texels map one to one onto pixels, under one diffuse colour. The
  // result has FillRun's meaning: false leaves the target to the caller.
  if (!Span.Textured) return false;
  const HostRasterImage& t = *Stages[0].State->Texture;
  if (texelX < 0 || texelX + count > t.Width || texelY < 0 || texelY + rows > t.Height) {
    return false;
  }
  // In range, every address mode reads the index itself; a product with
  // white is the texture itself.
  const bool white = d.R == 255 && d.G == 255 && d.B == 255;
  const bool colorTexture =
      Span.Color == SpanSource::Texture || (Span.Color == SpanSource::Product && white);
  const bool colorProduct = Span.Color == SpanSource::Product && !white;
  const bool alphaTexture =
      Span.Alpha == SpanSource::Texture || (Span.Alpha == SpanSource::Product && d.A == 255);
  const bool alphaDiffuse = Span.Alpha == SpanSource::Diffuse;
  // Colour taken from diffuse alone has no row function here.
  if (!colorTexture && !colorProduct) return false;
  // The alpha test: decided once for the run where alpha is the diffuse
  // colour's, per texel where it is the texture's.
  RowTest test{};
  const RowTest* tested = nullptr;
  if (State.AlphaTestEnable) {
    if (alphaDiffuse) {
      if (!PassesAlphaTest(d.A)) return true;
    } else if (alphaTexture) {
      const uint32_t ref = State.AlphaRef & 0xFF;
      // A comparison depends only on whether alpha lies below, at or above the reference, so three
      // trials settle it: GREATEREQUAL with 128 gives false, true, true. The range checks drop the
      // sides that do not exist: at 0, ref - 1 wraps round to a huge value, and at 255 no alpha
      // lies above.
      test = {Compare(State.AlphaFunc, ref - 1, ref) && ref > 0, Compare(State.AlphaFunc, ref, ref),
              Compare(State.AlphaFunc, ref + 1, ref) && ref < 255, ref};
      tested = &test;
    } else {
      // Alpha that is a true product of texture and diffuse would need a calculation per texel
      // before the test.
      return false;
    }
  }
  const HostRasterImage& color = Target.Color;
  uint8_t* out = color.Pixels + y * color.Pitch + static_cast<ptrdiff_t>(x) * color.Format.Bytes;
  const uint8_t* texels = t.Pixels + texelY * t.Pitch + texelX * t.Format.Bytes;
  // Advances `out` and `texels` themselves, so it can serve for one pass only.
  auto each = [&](auto row) {
    for (int r = 0; r < rows; ++r, out += color.Pitch, texels += t.Pitch) row(out, texels);
    return true;
  };
  const uint32_t modulate = (d.R << 16) | (d.G << 8) | d.B;
  if (!State.AlphaBlendEnable) {
    // Alpha needs no thought where the target has none; elsewhere the texel's alpha must be the
    // result and have the same bits in both formats.
    const bool alphaCopies = (alphaTexture && (Span.CopyAlpha || !Span.TargetAlpha)) ||
                             !Span.TargetAlpha;
    if (Span.CopyColor && alphaCopies && !tested && !colorProduct) {
      const uint32_t keep = Span.CopyKeep, fill = Span.CopyFill;
      const uint32_t all = t.Format.Bytes == 2 ? 0xFFFFu : 0xFFFFFFFFu;
      // Every bit is kept and none is filled, as with 5-6-5 on both sides, so texel bytes can move
      // unmasked.
      if ((fill & all) == 0 && (keep & all) == all) {
        // Bytes as they are: one copy a row, nothing decided per row.
        CopyRows(out, color.Pitch, texels, t.Pitch, rows,
                 static_cast<size_t>(count) * t.Format.Bytes);
        return true;
      }
      if (t.Format.Bytes == 4) {
        CopyRowsKeeping(out, color.Pitch, texels, t.Pitch, rows, count, keep, fill);
        return true;
      }
      return each([&](uint8_t* o, const uint8_t* in) {
        if (t.Format.Bytes == 2) {
          CopyRow<uint16_t>(o, in, count, keep, fill);
        } else {
          CopyRow<uint32_t>(o, in, count, keep, fill);
        }
      });
    }
    // Targets without alpha: what the texels' alpha is matters to the test alone.
    if (Span.TargetAlpha) return false;
    return CopyTexelRows(Span.TexelRow, Span.PixelRow, out, color.Pitch, texels, t.Pitch, count,
                         rows, tested, colorProduct ? &modulate : nullptr);
  }
  // Source-over by rows takes its alpha from the texels and has no alpha test; other combinations
  // are handed back.
  if (!alphaTexture || tested || Span.Blend != SpanBlend::SourceAlpha) return false;
  return OverTexelRows(Span.TexelRow, Span.PixelRow, out, color.Pitch, texels, t.Pitch, count, rows,
                       colorProduct ? &modulate : nullptr);
}

void Shader::ShadeSpan(int x, int y, const SpanValues& in) const {
  const HostRasterImage& color = Target.Color;
  const int bytes = color.Format.Bytes;
  uint8_t* out = color.Pixels + y * color.Pitch + static_cast<ptrdiff_t>(x) * bytes;
  // Local copies, because the simplification below holds for this span's diffuse colour and not
  // for the plan.
  SpanSource colorFrom = Span.Color, alphaFrom = Span.Alpha;
  if (!in.DiffuseVaries) {
    // A product with white is the texture itself.
    const Rgba& d = in.Diffuse[0];
    if (colorFrom == SpanSource::Product && d.R == 255 && d.G == 255 && d.B == 255) {
      colorFrom = SpanSource::Texture;
    }
    if (alphaFrom == SpanSource::Product && d.A == 255) alphaFrom = SpanSource::Texture;
  }
  // A copy takes the texture's alpha along (or drops it, where the target
  // has none) and tests it; alpha nothing reads may come from anywhere.
  const bool alphaCopies =
      (alphaFrom == SpanSource::Texture && (Span.CopyAlpha || !Span.TargetAlpha)) ||
      (!Span.TargetAlpha && !State.AlphaTestEnable);
  // CopySpan stands last since it draws as it succeeds; the conditions before it must all hold
  // first. If it declines, nothing has been drawn and shading goes on below.
  if (Span.Textured && colorFrom == SpanSource::Texture && Span.CopyColor && alphaCopies &&
      !State.AlphaBlendEnable && CopySpan(out, in)) {
    return;
  }
  // Turns the run-time blend into a template argument, so the pixel loop contains no blend switch.
  switch (Span.Blend) {
    case SpanBlend::Off:
      ShadeSpanBlended<SpanBlend::Off>(out, in, colorFrom, alphaFrom);
      break;
    case SpanBlend::SourceAlpha:
      ShadeSpanBlended<SpanBlend::SourceAlpha>(out, in, colorFrom, alphaFrom);
      break;
    case SpanBlend::AddSourceAlpha:
      ShadeSpanBlended<SpanBlend::AddSourceAlpha>(out, in, colorFrom, alphaFrom);
      break;
    default:
      ShadeSpanBlended<SpanBlend::Other>(out, in, colorFrom, alphaFrom);
      break;
  }
}

template <Shader::SpanBlend B>
void Shader::ShadeSpanBlended(uint8_t* out, const SpanValues& in, SpanSource colorFrom,
                              SpanSource alphaFrom) const {
  using S = SpanSource;
  // The game's pairs, with the sources known at compile time.
  if (colorFrom == S::Texture && alphaFrom == S::Texture) {
    ShadeSpanPixels<B, S::Texture, S::Texture, true>(out, in, colorFrom, alphaFrom);
  } else if (colorFrom == S::Texture && alphaFrom == S::Diffuse) {
    ShadeSpanPixels<B, S::Texture, S::Diffuse, true>(out, in, colorFrom, alphaFrom);
  } else if (colorFrom == S::Product && alphaFrom == S::Texture) {
    ShadeSpanPixels<B, S::Product, S::Texture, true>(out, in, colorFrom, alphaFrom);
  } else if (colorFrom == S::Diffuse && alphaFrom == S::Diffuse) {
    ShadeSpanPixels<B, S::Diffuse, S::Diffuse, true>(out, in, colorFrom, alphaFrom);
  } else {
    // With Fixed false the two template sources are placeholders, and the run-time arguments
    // decide for each pixel.
    ShadeSpanPixels<B, S::Texture, S::Texture, false>(out, in, colorFrom, alphaFrom);
  }
}

// The span's pixel loop. Fixed replaces the run-time sources by constants, which lets the compiler
// fold the switch in Pick.
template <Shader::SpanBlend B, SpanSource C, SpanSource A, bool Fixed>
void Shader::ShadeSpanPixels(uint8_t* out, const SpanValues& in, SpanSource colorFrom,
                             SpanSource alphaFrom) const {
  if constexpr (Fixed) {
    colorFrom = C;
    alphaFrom = A;
  }
  const int bytes = Target.Color.Format.Bytes;
  const Stage& stage = Stages[0];
  const Rgba white{255, 255, 255, 255};
  // Without blending the result does not depend on the target, so one encoded pixel can be
  // repeated. The stride of 0 rereads that first pixel, and a span of one pixel copies none.
  if (!Span.Textured && !in.DiffuseVaries && B == SpanBlend::Off) {
    // One colour for the whole span.
    const Rgba& d = in.Diffuse[0];
    const Rgba c{Pick(colorFrom, 255, d.R), Pick(colorFrom, 255, d.G), Pick(colorFrom, 255, d.B),
                 Pick(alphaFrom, 255, d.A)};
    if (!PassesAlphaTest(c.A)) return;
    TargetCodec.Write(out, c);
    if (bytes == 2) {
      CopyTexels<uint16_t>(out + 2, out, 0, in.Count - 1, 0xFFFF, 0);
    } else {
      CopyTexels<uint32_t>(out + 4, out, 0, in.Count - 1, 0xFFFFFFFFu, 0);
    }
    return;
  }
  // Locals the compiler need not reload after each pixel stored: byte
  // stores may alias anything reached through a pointer.
  const Codec target = TargetCodec, source = stage.TextureCodec;
  const bool textured = Span.Textured, clamped = Span.Clamped, varies = in.DiffuseVaries;
  const int count = in.Count;
  // With no stage there is no state to follow, so the image values fall back to null and zero;
  // `texel` returns white before touching them.
  const HostRasterImage* image = stage.State ? stage.State->Texture : nullptr;
  const uint8_t* texels = image ? image->Pixels : nullptr;
  const ptrdiff_t pitch = image ? image->Pitch : 0;
  const int64_t lastX = image ? image->Width - 1 : 0, lastY = image ? image->Height - 1 : 0;
  const int texelBytes = image ? image->Format.Bytes : 0;
  const bool tested = State.AlphaTestEnable != 0;
  const DWORD func = State.AlphaFunc;
  const uint32_t ref = State.AlphaRef & 0xFF;
  auto texel = [&](int i) {
    if (!textured) return white;
    if (!clamped) return Texel(stage, in.TexelX[i], in.TexelY[i]);
    const int64_t x = std::clamp<int64_t>(in.TexelX[i], 0, lastX);
    const int64_t y = std::clamp<int64_t>(in.TexelY[i], 0, lastY);
    return source.Read(texels + y * pitch + x * texelBytes);
  };
  for (int i = 0; i < count; ++i, out += bytes) {
    const Rgba d = in.Diffuse[varies ? i : 0];
    const Rgba t = texel(i);
    const Rgba s{Pick(colorFrom, t.R, d.R), Pick(colorFrom, t.G, d.G), Pick(colorFrom, t.B, d.B),
                 Pick(alphaFrom, t.A, d.A)};
    // The loop header still advances `out`, so a rejected pixel is left as it was and the next one
    // stays in step.
    if (tested && !Compare(func, s.A, ref)) continue;
    if constexpr (B == SpanBlend::Off) {
      target.Write(out, s);
    } else if constexpr (B == SpanBlend::SourceAlpha || B == SpanBlend::AddSourceAlpha) {
      // SRCALPHA with INVSRCALPHA or ONE, as Write blends them. A clear
      // source leaves the target as it reads, an opaque one (over) is
      // itself.
      if (s.A == 0 && target.Keeps(out)) continue;
      // At alpha 255 the target's factor is 0 and Scale(s, 255) is s, so the target need not be
      // read. The additive blend cannot skip it, as its target term remains.
      if (B == SpanBlend::SourceAlpha && s.A == 255) {
        target.Write(out, s);
        continue;
      }
      const Rgba t0 = target.Read(out);
      const uint32_t g = B == SpanBlend::SourceAlpha ? 255 - s.A : 255;
      // Same rounding and cap as in Write, so both paths give equal pixels. Additive with source
      // 200, alpha 64 and target 220: 50 + 220 = 270, capped at 255.
      auto blend = [&](uint32_t sc, uint32_t dc) {
        return std::min<uint32_t>(255, Scale(sc, s.A) + Scale(dc, g));
      };
      target.Write(out, {blend(s.R, t0.R), blend(s.G, t0.G), blend(s.B, t0.B), blend(s.A, t0.A)});
    } else {
      // The remaining factor pairs are worked out from the state by Write for each pixel.
      Write(out, s);
    }
  }
}

}  // namespace hostraster
