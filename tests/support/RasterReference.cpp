// The rasteriser's rules, pixel by pixel (see RasterReference.h).
#include "support/RasterReference.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using Int128 = __int128;
// Texture coordinate sets a vertex can carry.
constexpr int Sets = 8;

struct Color {
  int R, G, B, A;
};

// Positions are fixed point so that coverage can be decided exactly; depth and texture coordinates
// stay real. When Usable is false, X and Y are left at 0 and the primitive is dropped.
struct RefVertex {
  bool Usable;
  int64_t X, Y;  // 1/256 pixel
  double Z;
  Color Diffuse, Specular;
  double U[Sets], V[Sets];
};

Color FromArgb(uint32_t c) {
  return {static_cast<int>((c >> 16) & 255), static_cast<int>((c >> 8) & 255),
          static_cast<int>(c & 255), static_cast<int>(c >> 24)};
}

int Bits(uint32_t mask) {
  int n = 0;
  // Each pass clears the lowest set bit.
  for (; mask; mask &= mask - 1) ++n;
  return n;
}

// An empty mask also gives 0, so callers check for one first.
int Lowest(uint32_t mask) {
  for (int i = 0; i < 32; ++i) {
    if (mask & (1u << i)) return i;
  }
  return 0;
}

// The channel's value as 8 bits: its bits repeated from the top.
int Widen(uint32_t value, int width) {
  if (width >= 8) return static_cast<int>((value >> (width - 8)) & 255);
  int out = 0;
  // The bits are taken from the top and start over when they run out: the five bits 10110 become
  // 10110101, or 181. Full scale therefore widens to 255 at any width.
  for (int k = 0; k < 8; ++k) out = out * 2 + static_cast<int>((value >> (width - 1 - k % width)) & 1);
  return out;
}

// Drops the low bits, so a widened value comes back unchanged: 181 at five bits is 22, or 10110.
// Channels over eight bits repeat the value from its top bit.
uint32_t Narrow(int value, int width) {
  if (width <= 8) return static_cast<uint32_t>(value) >> (8 - width);
  uint32_t out = 0;
  for (int k = 0; k < width; ++k) out = out * 2 + ((static_cast<uint32_t>(value) >> (7 - k % 8)) & 1);
  return out;
}

// The bytes fill the low end of the word, as memory is little-endian, and the rest stays 0.
uint32_t LoadRaw(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  std::memcpy(&v, p, bytes);
  return v;
}

// A channel the format lacks reads as 255, so a format without alpha is opaque.
Color Decode(const HostRasterFormat& f, const uint8_t* p) {
  const uint32_t v = LoadRaw(p, f.Bytes);
  const uint32_t masks[4] = {f.RedMask, f.GreenMask, f.BlueMask, f.AlphaMask};
  int c[4];
  for (int i = 0; i < 4; ++i) {
    c[i] = masks[i] ? Widen((v & masks[i]) >> Lowest(masks[i]), Bits(masks[i])) : 255;
  }
  return {c[0], c[1], c[2], c[3]};
}

// Starts from all ones and replaces the masked channels, so bits that belong to no channel are
// written as 1. The old pixel is not read.
void Encode(const HostRasterFormat& f, uint8_t* p, const Color& c) {
  const uint32_t masks[4] = {f.RedMask, f.GreenMask, f.BlueMask, f.AlphaMask};
  const int values[4] = {c.R, c.G, c.B, c.A};
  uint32_t v = f.Bytes == 2 ? 0xFFFF : 0xFFFFFFFF;
  for (int i = 0; i < 4; ++i) {
    if (!masks[i]) continue;
    v &= ~masks[i];
    v |= Narrow(values[i], Bits(masks[i])) << Lowest(masks[i]);
  }
  std::memcpy(p, &v, f.Bytes);
}

int Clamp255(double v) { return static_cast<int>(std::min(255.0, std::max(0.0, v))); }
// Halves go up, and the clamp comes after the rounding.
int Round(double v) { return Clamp255(std::floor(v + 0.5)); }

// A stage operation on two 8-bit values, as the rules state it in reals.
int Op(DWORD op, int a, int b) {
  // Kept unrounded so that the doubled forms round once: 128 and 128 give 64.25, which MODULATE
  // makes 64 and MODULATE2X makes 129, not 128.
  const double product = a * b / 255.0;
  if (op == D3DTOP_SELECTARG2) return b;
  if (op == D3DTOP_MODULATE) return Round(product);
  if (op == D3DTOP_MODULATE2X) return Round(2 * product);
  if (op == D3DTOP_MODULATE4X) return Round(4 * product);
  if (op == D3DTOP_ADD) return Clamp255(a + b);
  // Here 128 stands for zero, so the second value can lower the first as well as raise it.
  if (op == D3DTOP_ADDSIGNED) return Clamp255(a + b - 128.0);
  if (op == D3DTOP_ADDSIGNED2X) return Clamp255(2.0 * (a + b - 128.0));
  if (op == D3DTOP_SUBTRACT) return Clamp255(a - b);
  return a;  // SELECTARG1 and the rest
}

// A comparison function as the three outcomes it accepts.
bool Passes(DWORD func, int64_t v, int64_t ref) {
  struct Accepts {
    DWORD Func;
    bool Below, Same, Above;
  };
  static const Accepts table[] = {
      {D3DCMP_NEVER, false, false, false},       {D3DCMP_LESS, true, false, false},
      {D3DCMP_EQUAL, false, true, false},        {D3DCMP_LESSEQUAL, true, true, false},
      {D3DCMP_GREATER, false, false, true},      {D3DCMP_NOTEQUAL, true, false, true},
      {D3DCMP_GREATEREQUAL, false, true, true},
  };
  for (const Accepts& a : table) {
    if (a.Func == func) return v < ref ? a.Below : (v == ref ? a.Same : a.Above);
  }
  return true;  // ALWAYS and unknown values
}

// Maps a texel index to 0 to n - 1, or to -1 for the border colour. With n = 4, index 5 mirrors to
// 2 and wraps to 1; index -1 mirrors to 0 and wraps to 3. Unknown modes wrap.
int64_t AddressIndex(DWORD mode, int64_t i, int64_t n) {
  if (mode == D3DTADDRESS_CLAMP) return std::min(n - 1, std::max<int64_t>(0, i));
  if (mode == D3DTADDRESS_BORDER) return (i < 0 || i >= n) ? -1 : i;
  int64_t m = i % (2 * n);
  // The remainder of a negative index is negative in C++, so one period of 2n is added.
  if (m < 0) m += 2 * n;
  if (mode == D3DTADDRESS_MIRROR) return m < n ? m : 2 * n - 1 - m;
  return m % n;
}

Color Texel(const HostRasterStage& st, int64_t x, int64_t y) {
  const HostRasterImage& t = *st.Texture;
  x = AddressIndex(st.AddressU, x, t.Width);
  y = AddressIndex(st.AddressV, y, t.Height);
  // One coordinate outside is enough, and just the border mode gives a negative index.
  if (x < 0 || y < 0) return FromArgb(st.BorderColor);
  return Decode(t.Format, t.Pixels + y * t.Pitch + x * t.Format.Bytes);
}

// Scales a coordinate to texels. Infinite and NaN values become 0, and the limit of 2^31 either
// way keeps the later conversion to int64_t defined.
double Position(double c, int size, double shift) {
  if (!std::isfinite(c)) return 0;
  return std::min(2147483648.0, std::max(-2147483648.0, c * size - shift));
}

// The magnification filter alone decides here: point sampling takes the texel under the position,
// anything else blends four.
Color Sample(const HostRasterStage& st, double u, double v) {
  const HostRasterImage& t = *st.Texture;
  if (st.MagFilter == D3DTFG_POINT) {
    return Texel(st, static_cast<int64_t>(std::floor(Position(u, t.Width, 0))),
                 static_cast<int64_t>(std::floor(Position(v, t.Height, 0))));
  }
  // Texel centres lie at halves, hence the shift. For u = 0.5 and a width of 4 the position is
  // 1.5, so texels 1 and 2 weigh one half each.
  const double px = Position(u, t.Width, 0.5), py = Position(v, t.Height, 0.5);
  const int64_t x = static_cast<int64_t>(std::floor(px)), y = static_cast<int64_t>(std::floor(py));
  const double a = px - std::floor(px), b = py - std::floor(py);
  // Each neighbour goes through the address mode by itself, so blending across an edge wraps,
  // mirrors or meets the border correctly.
  const Color c[4] = {Texel(st, x, y), Texel(st, x + 1, y), Texel(st, x, y + 1),
                      Texel(st, x + 1, y + 1)};
  const double w[4] = {(1 - a) * (1 - b), a * (1 - b), (1 - a) * b, a * b};
  auto mix = [&](int Color::*ch) {
    return Round(w[0] * (c[0].*ch) + w[1] * (c[1].*ch) + w[2] * (c[2].*ch) + w[3] * (c[3].*ch));
  };
  return {mix(&Color::R), mix(&Color::G), mix(&Color::B), mix(&Color::A)};
}

// A blend factor for one channel: the channel's source and destination
// values s and d, the alphas sa and da; `otherwise` for an unknown factor.
int Factor(DWORD blend, int s, int d, int sa, int da, bool alpha, int otherwise) {
  const struct {
    DWORD Blend;
    int Value;
  } factors[] = {{D3DBLEND_ZERO, 0},
                 {D3DBLEND_ONE, 255},
                 {D3DBLEND_SRCCOLOR, s},
                 {D3DBLEND_INVSRCCOLOR, 255 - s},
                 {D3DBLEND_SRCALPHA, sa},
                 {D3DBLEND_INVSRCALPHA, 255 - sa},
                 {D3DBLEND_DESTALPHA, da},
                 {D3DBLEND_INVDESTALPHA, 255 - da},
                 {D3DBLEND_DESTCOLOR, d},
                 {D3DBLEND_INVDESTCOLOR, 255 - d},
                 {D3DBLEND_SRCALPHASAT, alpha ? 255 : std::min(sa, 255 - da)}};
  for (const auto& f : factors) {
    if (f.Blend == blend) return f.Value;
  }
  return otherwise;
}

// What one pixel gets from its primitive, already interpolated or flat, before any texture stage.
struct Values {
  Color Diffuse, Specular;
  double Z, U[Sets], V[Sets];
};

// Runs the texture stages, then the alpha test, the depth test and the blend, in that order. A
// pixel that fails a test returns at once, so one failing the alpha test leaves the depth buffer
// as it was.
void ShadePixel(const HostRasterTarget& target, const HostRasterState& st, int x, int y,
                const Values& in) {
  Color cur = in.Diffuse;
  for (int s = 0; s < 8; ++s) {
    const HostRasterStage& stage = st.Stages[s];
    // The first disabled stage ends the chain, even if later ones are set.
    if (stage.ColorOp == D3DTOP_DISABLE) break;
    // A stage without a texture sees opaque white, so modulating by it changes nothing.
    Color tex{255, 255, 255, 255};
    if (stage.Texture) {
      const bool has = stage.TexCoordIndex < Sets;
      tex = Sample(stage, has ? in.U[stage.TexCoordIndex] : 0, has ? in.V[stage.TexCoordIndex] : 0);
    }
    // `cur` is still the previous stage's result while arguments are read; it is replaced once all
    // four channels are known. Selectors not listed read it too.
    auto arg = [&](DWORD a) {
      Color v = cur;
      switch (a & D3DTA_SELECTMASK) {
        case D3DTA_DIFFUSE: v = in.Diffuse; break;
        case D3DTA_TEXTURE: v = tex; break;
        case D3DTA_TFACTOR: v = FromArgb(st.TextureFactor); break;
        case D3DTA_SPECULAR: v = in.Specular; break;
        default: break;
      }
      if (a & D3DTA_COMPLEMENT) v = {255 - v.R, 255 - v.G, 255 - v.B, 255 - v.A};
      if (a & D3DTA_ALPHAREPLICATE) v = {v.A, v.A, v.A, v.A};
      return v;
    };
    // Red, green and blue by the colour operation; alpha by the alpha
    // operation, or kept when it is disabled.
    const Color x1 = arg(stage.ColorArg1), x2 = arg(stage.ColorArg2);
    const int first[3] = {x1.R, x1.G, x1.B}, second[3] = {x2.R, x2.G, x2.B};
    int channel[4] = {cur.R, cur.G, cur.B, cur.A};
    for (int k = 0; k < 3; ++k) channel[k] = Op(stage.ColorOp, first[k], second[k]);
    if (stage.AlphaOp != D3DTOP_DISABLE) {
      channel[3] = Op(stage.AlphaOp, arg(stage.AlphaArg1).A, arg(stage.AlphaArg2).A);
    }
    cur = {channel[0], channel[1], channel[2], channel[3]};
  }
  if (st.AlphaTestEnable && !Passes(st.AlphaFunc, cur.A, st.AlphaRef & 255)) return;
  if (st.ZEnable != D3DZB_FALSE && target.Depth) {
    uint8_t* zp = target.Depth + y * target.DepthPitch + x * 2;
    // Depth is limited to 0 to 1 and rounded to 16 bits: 0.5 is stored as 32768.
    const int64_t z = static_cast<int64_t>(std::floor(std::min(1.0, std::max(0.0, in.Z)) * 65535 + 0.5));
    const int64_t stored = zp[0] | (zp[1] << 8);
    if (!Passes(st.ZFunc, z, stored)) return;
    if (st.ZWriteEnable) {
      zp[0] = static_cast<uint8_t>(z);
      zp[1] = static_cast<uint8_t>(z >> 8);
    }
  }
  const HostRasterImage& c = target.Color;
  uint8_t* p = c.Pixels + y * c.Pitch + x * c.Format.Bytes;
  if (!st.AlphaBlendEnable) {
    Encode(c.Format, p, cur);
    return;
  }
  const Color d = Decode(c.Format, p);
  // BOTHSRCALPHA and BOTHINVSRCALPHA name both factors at once.
  DWORD src = st.SrcBlend, dst = st.DestBlend;
  if (src == D3DBLEND_BOTHSRCALPHA || src == D3DBLEND_BOTHINVSRCALPHA) {
    const bool inverse = src == D3DBLEND_BOTHINVSRCALPHA;
    src = inverse ? D3DBLEND_INVSRCALPHA : D3DBLEND_SRCALPHA;
    dst = inverse ? D3DBLEND_SRCALPHA : D3DBLEND_INVSRCALPHA;
  }
  auto blend = [&](int s, int dv, bool alpha) {
    // Unknown factors fall back to 255 for the source and 0 for the destination, which amounts to
    // no blending.
    const int f = Factor(src, s, dv, cur.A, d.A, alpha, 255);
    const int g = Factor(dst, s, dv, cur.A, d.A, alpha, 0);
    // Each product is rounded before the sum. With source alpha 128 and its inverse, 200 over 100
    // gives 100 + 50 = 150.
    return std::min(255, Round(s * f / 255.0) + Round(dv * g / 255.0));
  };
  Encode(c.Format, p, {blend(cur.R, d.R, false), blend(cur.G, d.G, false), blend(cur.B, d.B, false),
                       blend(cur.A, d.A, true)});
}

int StrideOf(DWORD fvf, int* diffuse, int* specular, int* coords, int* sets) {
  // The position takes four floats, so optional fields start at byte 16, in the order of the tests
  // below. Diffuse and one coordinate set put the colour at 16, the coordinates at 20 and the
  // stride at 28. Absent colours get offset -1.
  int at = 16;
  *diffuse = (fvf & D3DFVF_DIFFUSE) ? at : -1;
  if (fvf & D3DFVF_DIFFUSE) at += 4;
  *specular = (fvf & D3DFVF_SPECULAR) ? at : -1;
  if (fvf & D3DFVF_SPECULAR) at += 4;
  *coords = at;
  *sets = static_cast<int>((fvf >> 8) & 15);
  return at + 8 * *sets;
}

RefVertex ReadRef(const HostRasterBatch& batch, DWORD index) {
  int diffuse, specular, coords, sets;
  const int stride = StrideOf(batch.Fvf, &diffuse, &specular, &coords, &sets);
  const uint8_t* p = static_cast<const uint8_t*>(batch.Vertices) + static_cast<size_t>(index) * stride;
  // Copied out byte by byte, as the vertex data need not be aligned.
  auto f = [&](int at) {
    float v;
    std::memcpy(&v, p + at, 4);
    return v;
  };
  auto w = [&](int at) {
    uint32_t v;
    std::memcpy(&v, p + at, 4);
    return v;
  };
  RefVertex v{};
  const float x = f(0), y = f(4), z = f(8);
  // Positions must be finite and within 2^24 pixels, which bounds the fixed-point values to 2^32.
  v.Usable = std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && std::fabs(x) <= 16777216.0 &&
             std::fabs(y) <= 16777216.0;
  if (v.Usable) {
    // Rounded to the nearest 1/256 pixel: 1.5 becomes 384.
    v.X = static_cast<int64_t>(std::floor(x * 256.0 + 0.5));
    v.Y = static_cast<int64_t>(std::floor(y * 256.0 + 0.5));
  }
  v.Z = z;
  // Without colours in the format, diffuse is opaque white and specular is zero in all channels.
  v.Diffuse = FromArgb(diffuse >= 0 ? w(diffuse) : 0xFFFFFFFF);
  v.Specular = FromArgb(specular >= 0 ? w(specular) : 0);
  for (int s = 0; s < sets; ++s) {
    v.U[s] = f(coords + 8 * s);
    v.V[s] = f(coords + 8 * s + 4);
  }
  return v;
}

// The clip rectangle cut to the target. If nothing is left, the pixel loops of the callers do not
// run.
RECT ClipOf(const HostRasterTarget& t, const HostRasterState& st) {
  return {std::max(0, st.Clip.left), std::max(0, st.Clip.top), std::min(t.Color.Width, st.Clip.right),
          std::min(t.Color.Height, st.Clip.bottom)};
}

// Twice the signed area of a, b and the point; positive when the three run clockwise on screen,
// where y points down. Differences can reach 2^33, so the products need more than 64 bits.
Int128 EdgeValue(const RefVertex& a, const RefVertex& b, int64_t px, int64_t py) {
  return Int128(b.X - a.X) * (py - a.Y) - Int128(b.Y - a.Y) * (px - a.X);
}

// Tests every pixel of the clip rectangle against the three edges, so coverage depends on no
// stepping or rounding. `provoking` is passed by itself because the vertices may be reordered for
// winding.
void RefTriangle(const RefVertex& a, const RefVertex& b0, const RefVertex& c0,
                 const RefVertex& provoking, const HostRasterTarget& target,
                 const HostRasterState& st) {
  if (!a.Usable || !b0.Usable || !c0.Usable) return;
  const Int128 area0 = EdgeValue(a, b0, c0.X, c0.Y);
  if (area0 == 0) return;
  if (st.CullMode == D3DCULL_CW && area0 > 0) return;
  if (st.CullMode == D3DCULL_CCW && area0 < 0) return;
  // Swapping two vertices of an anticlockwise triangle makes the area positive, so that inside
  // means positive for all three edges. Culling has to look at the original sign first.
  const RefVertex* v[3] = {&a, area0 > 0 ? &b0 : &c0, area0 > 0 ? &c0 : &b0};
  const Int128 area = area0 > 0 ? area0 : -area0;
  const RECT clip = ClipOf(target, st);
  for (int y = clip.top; y < clip.bottom; ++y) {
    for (int x = clip.left; x < clip.right; ++x) {
      // Pixels are sampled at whole coordinates, not at half-pixel centres.
      const int64_t px = int64_t{x} * 256, py = int64_t{y} * 256;
      Int128 e[3];
      bool inside = true;
      for (int k = 0; k < 3; ++k) {
        // Edge k lies opposite vertex k, so its value divided by the area is that vertex's weight.
        const RefVertex& from = *v[(k + 1) % 3];
        const RefVertex& to = *v[(k + 2) % 3];
        e[k] = EdgeValue(from, to, px, py);
        const int64_t dx = to.X - from.X, dy = to.Y - from.Y;
        // In clockwise order a top edge runs right and a left edge runs up. A pixel exactly on an
        // edge shared by two triangles sees it in opposite directions, so just one of them draws
        // it.
        const bool top = dy == 0 && dx > 0, left = dy < 0;
        inside = inside && (e[k] > 0 || (e[k] == 0 && (top || left)));
      }
      if (!inside) continue;
      const double inverse = 1.0 / static_cast<double>(area);
      const double w0 = static_cast<double>(e[0]) * inverse;
      const double w1 = static_cast<double>(e[1]) * inverse;
      const double w2 = static_cast<double>(e[2]) * inverse;
      // Weights are linear on screen; the vertex's fourth float is not used for perspective.
      auto mix = [&](double p, double q, double r) { return w0 * p + w1 * q + w2 * r; };
      auto mixColor = [&](Color RefVertex::*c) {
        const Color &p = v[0]->*c, &q = v[1]->*c, &r = v[2]->*c;
        return Color{Round(mix(p.R, q.R, r.R)), Round(mix(p.G, q.G, r.G)), Round(mix(p.B, q.B, r.B)),
                     Round(mix(p.A, q.A, r.A))};
      };
      Values in{};
      // Flat shading affects the two colours; depth and texture coordinates are interpolated
      // either way.
      const bool flat = st.ShadeMode == D3DSHADE_FLAT;
      in.Diffuse = flat ? provoking.Diffuse : mixColor(&RefVertex::Diffuse);
      in.Specular = flat ? provoking.Specular : mixColor(&RefVertex::Specular);
      in.Z = mix(v[0]->Z, v[1]->Z, v[2]->Z);
      for (int s = 0; s < Sets; ++s) {
        in.U[s] = mix(v[0]->U[s], v[1]->U[s], v[2]->U[s]);
        in.V[s] = mix(v[0]->V[s], v[1]->V[s], v[2]->V[s]);
      }
      ShadePixel(target, st, x, y, in);
    }
  }
}

// n/d with d > 0, compared exactly.
struct Fraction {
  // D must be positive, or the cross-multiplied comparison in Less would turn round.
  Int128 N, D;
};
bool Less(const Fraction& a, const Fraction& b) { return a.N * b.D < b.N * a.D; }

// The segment a + t b, t in [0, 1], meets the open diamond |x| + |y| < 128:
// the parameter range left after each of the diamond's four open sides.
bool MeetsDiamond(Int128 ax, Int128 ay, Int128 bx, Int128 by) {
  // Each side narrows the range of t. From (-256, 0) by (512, 0), two sides give t < 384/512 and
  // two give t > 128/512, so the segment is inside between 0.25 and 0.75.
  Fraction lo{0, 1}, hi{1, 1};
  const int normals[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
  for (const auto& n : normals) {
    const Int128 c = n[0] * bx + n[1] * by;    // t c < r
    const Int128 r = 128 - (n[0] * ax + n[1] * ay);
    if (c == 0) {
      // The segment runs parallel to this side, or is a point, so it is wholly within the side or
      // wholly out; touching counts as out.
      if (r <= 0) return false;
    } else if (c > 0) {
      const Fraction f{r, c};
      if (Less(f, hi)) hi = f;
    } else {
      // Dividing by a negative c turns the bound into a lower one; negating both parts keeps the
      // denominator positive.
      const Fraction f{-r, -c};
      if (Less(lo, f)) lo = f;
    }
  }
  return Less(lo, hi);
}

// A pixel is drawn when the segment meets the diamond around it and does not end inside. In a
// strip, the pixel at a shared vertex is thus left to the segment that starts there.
void RefLine(const RefVertex& a, const RefVertex& b, const RefVertex& provoking,
             const HostRasterTarget& target, const HostRasterState& st) {
  if (!a.Usable || !b.Usable) return;
  const RECT clip = ClipOf(target, st);
  const Int128 bx = b.X - a.X, by = b.Y - a.Y;
  for (int y = clip.top; y < clip.bottom; ++y) {
    for (int x = clip.left; x < clip.right; ++x) {
      // Both ends are taken relative to the pixel, which puts the diamond at the origin.
      const Int128 ax = a.X - int64_t{x} * 256, ay = a.Y - int64_t{y} * 256;
      const Int128 ex = ax + bx, ey = ay + by;
      const bool endInside = (ex < 0 ? -ex : ex) + (ey < 0 ? -ey : ey) < 128;
      if (endInside || !MeetsDiamond(ax, ay, bx, by)) continue;
      const double dx = static_cast<double>(b.X - a.X), dy = static_cast<double>(b.Y - a.Y);
      const double cx = static_cast<double>(int64_t{x} * 256 - a.X);
      const double cy = static_cast<double>(int64_t{y} * 256 - a.Y);
      // The pixel's nearest point on the segment, limited to its ends. A zero-length segment does
      // not get here: its point is either inside, and skipped as an end, or misses the diamond.
      const double t = std::min(1.0, std::max(0.0, (cx * dx + cy * dy) / (dx * dx + dy * dy)));
      auto mix = [&](double p, double q) { return (1 - t) * p + t * q; };
      auto mixColor = [&](const Color& p, const Color& q) {
        return Color{Round(mix(p.R, q.R)), Round(mix(p.G, q.G)), Round(mix(p.B, q.B)),
                     Round(mix(p.A, q.A))};
      };
      Values in{};
      const bool flat = st.ShadeMode == D3DSHADE_FLAT;
      in.Diffuse = flat ? provoking.Diffuse : mixColor(a.Diffuse, b.Diffuse);
      in.Specular = flat ? provoking.Specular : mixColor(a.Specular, b.Specular);
      in.Z = mix(a.Z, b.Z);
      for (int s = 0; s < Sets; ++s) {
        in.U[s] = mix(a.U[s], b.U[s]);
        in.V[s] = mix(a.V[s], b.V[s]);
      }
      ShadePixel(target, st, x, y, in);
    }
  }
}

}  // namespace

// Splits the batch into triangles or lines and draws them in order, reading vertices afresh for
// each. Vertices left over at the end are ignored, and unknown types draw nothing.
void ReferenceRasterDraw(const HostRasterBatch& batch, const HostRasterTarget& target,
                         const HostRasterState& st) {
  const DWORD n = batch.Indices ? batch.IndexCount : batch.VertexCount;
  auto at = [&](DWORD k) { return ReadRef(batch, batch.Indices ? batch.Indices[k] : k); };
  switch (batch.Type) {
    case D3DPT_TRIANGLELIST:
      for (DWORD t = 0; t + 2 < n; t += 3) RefTriangle(at(t), at(t + 1), at(t + 2), at(t), target, st);
      break;
    case D3DPT_TRIANGLESTRIP:
      for (DWORD t = 0; t + 2 < n; ++t) {
        if (t % 2 == 0) {
          RefTriangle(at(t), at(t + 1), at(t + 2), at(t), target, st);
        } else {
          // Every second triangle of a strip has the opposite winding; exchanging its first two
          // vertices restores it for culling. The flat colour still comes from vertex t.
          RefTriangle(at(t + 1), at(t), at(t + 2), at(t), target, st);
        }
      }
      break;
    case D3DPT_TRIANGLEFAN:
      // All triangles share vertex 0, but the flat colour comes from the second vertex, t + 1.
      for (DWORD t = 0; t + 2 < n; ++t) RefTriangle(at(0), at(t + 1), at(t + 2), at(t + 1), target, st);
      break;
    case D3DPT_LINELIST:
      // Vertices pair up without sharing, whereas the strip below draws n - 1 lines from n
      // vertices.
      for (DWORD l = 0; l + 1 < n; l += 2) RefLine(at(l), at(l + 1), at(l), target, st);
      break;
    case D3DPT_LINESTRIP:
      for (DWORD l = 0; l + 1 < n; ++l) RefLine(at(l), at(l + 1), at(l), target, st);
      break;
    default:
      break;
  }
}
