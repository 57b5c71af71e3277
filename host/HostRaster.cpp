// The rasteriser's coverage part: vertices read and snapped, primitives
// assembled, triangles and lines turned into pixels with their values. The
// rules are those of HostRaster.h.
#include "host/HostRaster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <type_traits>

#include "host/HostPixels.h"
#include "host/HostRasterInternal.h"

namespace {

using hostraster::MaxCoordSets;
using hostraster::PixelValues;
using hostraster::Rgba;
using hostraster::RoundChannel;
using hostraster::Shader;
using hostraster::SpanValues;
using Int128 = __int128;

constexpr double CoordinateLimit = 16777216.0;  // 2^24 pixels
constexpr int64_t Sub = 256;                     // snapping steps per pixel
// Snapped coordinates up to this size keep every edge value in 64 bits.
constexpr int64_t NarrowLimit = int64_t{1} << 29;

struct Vertex {
  double Z;
  int64_t X, Y;  // snapped, in 1/256 pixel
  Rgba Diffuse;
  Rgba Specular;
  float U[MaxCoordSets];
  float V[MaxCoordSets];
  bool Usable;  // finite and within the coordinate limit
};

struct Layout {
  int Stride;
  int DiffuseAt;   // byte offsets, -1 when absent
  int SpecularAt;
  int CoordsAt;
  int CoordSets;
};

bool LayoutOf(DWORD fvf, Layout* out) {
  const DWORD known = D3DFVF_POSITION_MASK | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEXCOUNT_MASK;
  if ((fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZRHW || (fvf & ~known)) return false;
  const int sets = static_cast<int>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
  if (sets > MaxCoordSets) return false;
  int at = 16;
  out->DiffuseAt = (fvf & D3DFVF_DIFFUSE) ? at : -1;
  at += (fvf & D3DFVF_DIFFUSE) ? 4 : 0;
  out->SpecularAt = (fvf & D3DFVF_SPECULAR) ? at : -1;
  at += (fvf & D3DFVF_SPECULAR) ? 4 : 0;
  out->CoordsAt = at;
  out->CoordSets = sets;
  out->Stride = at + 8 * sets;
  return true;
}

float FloatAt(const uint8_t* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}

uint32_t WordAt(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

bool Snap(float value, int64_t* snapped) {
  if (!std::isfinite(value) || std::fabs(value) > CoordinateLimit) return false;
  *snapped = static_cast<int64_t>(std::floor(static_cast<double>(value) * Sub + 0.5));
  return true;
}

Vertex ReadVertex(const Layout& layout, const void* vertices, DWORD index) {
  const uint8_t* p = static_cast<const uint8_t*>(vertices) + static_cast<size_t>(index) * layout.Stride;
  // Only the coordinate sets the layout has are ever read: zeroing the rest
  // of every vertex cost more than reading it.
  Vertex v;
  v.X = v.Y = 0;
  const float z = FloatAt(p + 8);
  v.Usable = Snap(FloatAt(p), &v.X) && Snap(FloatAt(p + 4), &v.Y) && std::isfinite(z);
  v.Z = z;
  v.Diffuse = hostraster::ColorFromArgb(layout.DiffuseAt >= 0 ? WordAt(p + layout.DiffuseAt)
                                                              : 0xFFFFFFFFu);
  v.Specular = hostraster::ColorFromArgb(layout.SpecularAt >= 0 ? WordAt(p + layout.SpecularAt) : 0);
  for (int s = 0; s < layout.CoordSets; ++s) {
    v.U[s] = FloatAt(p + layout.CoordsAt + 8 * s);
    v.V[s] = FloatAt(p + layout.CoordsAt + 8 * s + 4);
  }
  return v;
}

template <typename Wide>
Wide FloorDiv(Wide n, Wide d) {  // d > 0
  Wide q = n / d;
  if ((n % d != 0) && (n < 0)) --q;
  return q;
}

// FloorDiv for 64-bit values without a division instruction in the row
// loop: an estimate in doubles, within a few units, then made exact.
inline int64_t FloorDivFast(int64_t n, int64_t d) {  // d > 0, |n| < 2^62
  int64_t q = static_cast<int64_t>(static_cast<double>(n) / static_cast<double>(d));
  while (q * d > n) --q;
  while ((q + 1) * d <= n) ++q;
  return q;
}

// The row loop's FloorDiv: without a division for 64-bit edge values
// (below 2^62 within the narrow limit).
template <typename Wide>
Wide RowFloorDiv(Wide n, Wide d) {
  if constexpr (std::is_same_v<Wide, int64_t>) {
    return FloorDivFast(n, d);
  } else {
    return FloorDiv<Wide>(n, d);
  }
}

template <typename Wide>
int ClampToInt(Wide v, int lo, int hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return static_cast<int>(v);
}

// Stepped values at or beyond this size are weighed instead.
constexpr double StepLimit = 1073741824.0;  // 2^30

// One interpolated value stepped along a row instead of weighed at every
// centre. At centre i of a span the stepped value is (N + i G) Scale +
// Offset, N being the vertices' values against the span's first edge values
// and G their step. Both it and the weighed value (HostRaster.h's rule) lie
// within a few units in the last place of the exact value, since the weights
// of a covered centre are all in 0..1; so their floors agree unless the
// stepped value comes within Margin of a whole number, and there the weighed
// value decides.
struct SteppedValue {
  double A[3];
  double G, Scale, Offset, Margin;
  int Size;         // the texture's width or height; 1 for a colour
  bool Coordinate;  // a texel index floor(u W); else a colour channel, rounded

  void Setup(double a0, double a1, double a2, const int64_t dy[3], double inverseArea, int size,
             bool coordinate) {
    A[0] = a0;
    A[1] = a1;
    A[2] = a2;
    G = -static_cast<double>(Sub) *
        (a0 * static_cast<double>(dy[0]) + a1 * static_cast<double>(dy[1]) +
         a2 * static_cast<double>(dy[2]));
    Scale = inverseArea * size;
    Offset = coordinate ? 0.0 : 0.5;
    Margin = 0x1p-36 * (std::max({std::fabs(a0), std::fabs(a1), std::fabs(a2)}) * size + 1);
    Size = size;
    Coordinate = coordinate;
  }

  // Whether every centre (left + i, top + j) of a w x h block inside the
  // triangle takes f + i kx + j ky, the centre (left, top) having edge values
  // e (each falling by dy[k] Sub a pixel right and rising by dx[k] Sub a
  // pixel down): the row rule of Steps over both axes at once.
  bool Block(const int64_t e[3], const int64_t dx[3], int w, int h, int kx, int ky,
             int64_t* f) const {
    const double slopeX = G * Scale;
    const double slopeY = static_cast<double>(Sub) *
                          (A[0] * static_cast<double>(dx[0]) + A[1] * static_cast<double>(dx[1]) +
                           A[2] * static_cast<double>(dx[2])) *
                          Scale;
    if (!(std::fabs(slopeX - kx) < 0.5) || !(std::fabs(slopeY - ky) < 0.5)) return false;
    const double drift = w * (std::fabs(slopeX - kx) + 0x1p-44 * (std::abs(kx) + 1)) +
                         h * (std::fabs(slopeY - ky) + 0x1p-44 * (std::abs(ky) + 1));
    const double n = A[0] * static_cast<double>(e[0]) + A[1] * static_cast<double>(e[1]) +
                     A[2] * static_cast<double>(e[2]);
    const double p = n * Scale + Offset;
    if (!(std::fabs(p) + static_cast<double>(w) + h < StepLimit)) return false;
    bool unsure = false;
    const int64_t floor = Stepped(p, &unsure);
    const double fraction = p - static_cast<double>(floor);
    if (unsure || fraction < 2 * Margin + drift || fraction > 1 - 2 * Margin - drift) return false;
    *f = floor;
    return true;
  }

  // Whether a whole span of `count` centres, the first with edge values e,
  // takes f + i k at centre i, and f and k.
  bool Run(const int64_t e[3], int count, int64_t* f, int32_t* k) const {
    const double n = A[0] * static_cast<double>(e[0]) + A[1] * static_cast<double>(e[1]) +
                     A[2] * static_cast<double>(e[2]);
    return Steps(n, 0, count, f, k);
  }

  // The results at centres first .. first + count - 1 of a span whose first
  // centre has edge values e (each falling by step per pixel).
  template <typename Store>
  void Fill(const int64_t e[3], const int64_t step[3], int first, int count, double inverseArea,
            Store* out) const {
    const double n = A[0] * static_cast<double>(e[0]) + A[1] * static_cast<double>(e[1]) +
                     A[2] * static_cast<double>(e[2]);
    if (WholeSteps(n, first, count, out)) return;
    bool unsure = false;
    for (int i = 0; i < count; ++i) {
      out[i] = static_cast<Store>(Stepped((n + (first + i) * G) * Scale + Offset, &unsure));
    }
    if (!unsure) return;
    for (int i = 0; i < count; ++i) {
      const int c = first + i;
      bool near = false;
      Stepped((n + c * G) * Scale + Offset, &near);
      if (!near) continue;
      double w[3];
      for (int k = 0; k < 3; ++k) w[k] = static_cast<double>(e[k] - c * step[k]) * inverseArea;
      const double value = hostraster::Mix(w, A[0], A[1], A[2]);
      out[i] = static_cast<Store>(Coordinate ? hostraster::PointTexel(value, Size)
                                             : hostraster::RoundChannel(value));
    }
  }

 private:
  // A chunk whose value moves by a whole k per pixel (a 1:1 or mirrored
  // texture, a constant or nearly constant colour) and whose first value is
  // clear of a whole number by more than the drift k leaves over the chunk:
  // the results are f0 + i k, with no floor taken per pixel.
  template <typename Store>
  bool WholeSteps(double n, int first, int count, Store* out) const {
    int64_t f;
    int32_t k;
    if (!Steps(n, first, count, &f, &k)) return false;
    if (Coordinate) {
      for (int i = 0; i < count; ++i) out[i] = static_cast<Store>(f + int64_t{i} * k);
    } else {
      for (int i = 0; i < count; ++i) {
        out[i] = static_cast<Store>(std::clamp<int64_t>(f + int64_t{i} * k, 0, 255));
      }
    }
    return true;
  }

  // Whether centres first .. first + count - 1 take f + i k, and f and k.
  bool Steps(double n, int first, int count, int64_t* f0, int32_t* k0) const {
    const double slope = G * Scale;
    if (!(std::fabs(slope) < 0x1p20)) return false;
    const int32_t k = static_cast<int32_t>(slope + (slope < 0 ? -0.5 : 0.5));
    const double drift = count * (std::fabs(slope - k) + 0x1p-44 * (std::abs(k) + 1));
    const double p = (n + first * G) * Scale + Offset;
    if (!(std::fabs(p) + static_cast<double>(count) * std::abs(k) < StepLimit)) return false;
    bool unsure = false;
    const int64_t f = Stepped(p, &unsure);
    const double fraction = p - static_cast<double>(f);
    if (unsure || fraction < 2 * Margin + drift || fraction > 1 - 2 * Margin - drift) return false;
    *f0 = f;
    *k0 = k;
    return true;
  }

  // The floor of a stepped value (clamped to a channel's range for a
  // colour); `unsure` set where the weighed value could floor otherwise.
  int64_t Stepped(double p, bool* unsure) const {
    const double held = std::min(std::max(p, -StepLimit), StepLimit);
    const int32_t t = static_cast<int32_t>(held);
    const int32_t f = t - (static_cast<double>(t) > held);
    const double fraction = held - f;
    // Without branches: the loop stays straight.
    *unsure |= (std::fabs(p) >= StepLimit) | (fraction < Margin) | (fraction > 1 - Margin);
    return Coordinate ? f : std::clamp<int32_t>(f, 0, 255);
  }
};

// Draws primitives of one batch: the shared per-draw context.
// The shader of the last draw on this thread, kept while the next draw
// brings the same target, state and bound textures byte for byte: a batch
// of small quads pays for the shader's set-up once. The shader refers to
// the copies here, which equal what the caller passed.
class ShaderCache {
 public:
  const Shader& For(const HostRasterTarget& target, const HostRasterState& state) {
    if (!shader_ || !Same(target, state)) {
      shader_.reset();
      std::memcpy(&target_, &target, sizeof target);
      std::memcpy(&state_, &state, sizeof state);
      for (DWORD s = 0; s < HostD3DStageCount; ++s) {
        if (state.Stages[s].ColorOp == D3DTOP_DISABLE) break;
        if (state.Stages[s].Texture) {
          std::memcpy(&textures_[s], state.Stages[s].Texture, sizeof textures_[s]);
        }
      }
      shader_.emplace(target_, state_);
    }
    return *shader_;
  }

 private:
  bool Same(const HostRasterTarget& target, const HostRasterState& state) const {
    if (std::memcmp(&target_, &target, sizeof target) != 0 ||
        std::memcmp(&state_, &state, sizeof state) != 0) {
      return false;
    }
    // The textures' size and format shape the shader as well; a stage after
    // the first disabled one is never read.
    for (DWORD s = 0; s < HostD3DStageCount; ++s) {
      if (state.Stages[s].ColorOp == D3DTOP_DISABLE) break;
      const HostRasterImage* t = state.Stages[s].Texture;
      if (t && std::memcmp(&textures_[s], t, sizeof *t) != 0) return false;
    }
    return true;
  }

  HostRasterTarget target_{};
  HostRasterState state_{};
  HostRasterImage textures_[HostD3DStageCount]{};
  std::optional<Shader> shader_;
};

thread_local ShaderCache LastShader;

class Drawer {
 public:
  Drawer(const HostRasterBatch& batch, const HostRasterTarget& target, const HostRasterState& state)
      : State(state), Pixels(LastShader.For(target, state)) {
    LayoutOf(batch.Fvf, &VertexLayout);
    const HostRasterImage& c = target.Color;
    Clip = {std::max(0, state.Clip.left), std::max(0, state.Clip.top),
            std::min(c.Width, state.Clip.right), std::min(c.Height, state.Clip.bottom)};
    Flat = state.ShadeMode == D3DSHADE_FLAT;
    for (int s = 0; s < VertexLayout.CoordSets; ++s) {
      if (Pixels.CoordSetsRead() & (1u << s)) SetsUsed |= 1u << s;
    }
    SpanOn = Pixels.SpanReady() && Pixels.SpanCoordSet() < VertexLayout.CoordSets;
  }

  bool ClipEmpty() const { return Clip.left >= Clip.right || Clip.top >= Clip.bottom; }

  void Triangle(const Vertex& a, const Vertex& b, const Vertex& c, const Vertex& provoking) {
    if (!a.Usable || !b.Usable || !c.Usable) return;
    const Int128 area = Int128(b.X - a.X) * (c.Y - a.Y) - Int128(b.Y - a.Y) * (c.X - a.X);
    if (area == 0) return;
    if ((State.CullMode == D3DCULL_CW && area > 0) || (State.CullMode == D3DCULL_CCW && area < 0)) {
      return;
    }
    const Vertex* v[3] = {&a, area > 0 ? &b : &c, area > 0 ? &c : &b};
    const bool narrow = std::all_of(v, v + 3, [](const Vertex* p) {
      return std::llabs(p->X) <= NarrowLimit && std::llabs(p->Y) <= NarrowLimit;
    });
    if (narrow) {
      FillTriangle<int64_t>(v, provoking);
    } else {
      FillTriangle<Int128>(v, provoking);
    }
  }

  void Line(const Vertex& a, const Vertex& b, const Vertex& provoking) {
    if (!a.Usable || !b.Usable) return;
    const int64_t bx = b.X - a.X, by = b.Y - a.Y;
    if (bx == 0 && by == 0) return;  // its end lies in every diamond its start does
    const bool xMajor = std::llabs(bx) >= std::llabs(by);
    // The pixels whose diamond the line can meet: along the major axis, the
    // two or three nearest the line on the minor axis, and one beyond.
    const int64_t major0 = xMajor ? a.X : a.Y, majorD = xMajor ? bx : by;
    const int64_t minor0 = xMajor ? a.Y : a.X, minorD = xMajor ? by : bx;
    const int lo = xMajor ? Clip.left : Clip.top, hi = (xMajor ? Clip.right : Clip.bottom) - 1;
    const int minorLo = xMajor ? Clip.top : Clip.left;
    const int minorHi = (xMajor ? Clip.bottom : Clip.right) - 1;
    const int64_t first = FloorDiv<int64_t>(std::min(major0, major0 + majorD), Sub) - 1;
    const int64_t last = FloorDiv<int64_t>(std::max(major0, major0 + majorD), Sub) + 2;
    const int from = ClampToInt<int64_t>(first, lo, hi + 1), to = ClampToInt<int64_t>(last, lo - 1, hi);
    for (int i = from; i <= to; ++i) {
      const double t = std::clamp(static_cast<double>(i * Sub - major0) / majorD, 0.0, 1.0);
      const double minor = static_cast<double>(minor0) + t * static_cast<double>(minorD);
      const int64_t near = static_cast<int64_t>(std::floor(minor / Sub + 0.5));
      for (int64_t j = std::max<int64_t>(near - 2, minorLo); j <= std::min<int64_t>(near + 2, minorHi);
           ++j) {
        const int x = static_cast<int>(xMajor ? i : j), y = static_cast<int>(xMajor ? j : i);
        if (LeavesDiamond(a, bx, by, x, y)) ShadeLinePixel(a, b, provoking, x, y);
      }
    }
  }

  // Two triangles that make an axis-aligned rectangle (each with three of
  // its corners, the shared edge a diagonal) drawn as its rows, when every
  // pixel of both takes one colour and, textured, texel (x + cu, y + cv):
  // the pixels the two triangles give. False, with nothing drawn, otherwise.
  bool Rectangle(const Vertex* first[3], const Vertex& firstProvoking, const Vertex* second[3],
                 const Vertex& secondProvoking) {
    if (!SpanOn) return false;
    const Vertex* sides[2][3];
    for (int t = 0; t < 2; ++t) {
      const Vertex* const* v = t == 0 ? first : second;
      for (int k = 0; k < 3; ++k) {
        if (!v[k]->Usable || std::llabs(v[k]->X) > NarrowLimit || std::llabs(v[k]->Y) > NarrowLimit) {
          return false;
        }
      }
      const Int128 area = Int128(v[1]->X - v[0]->X) * (v[2]->Y - v[0]->Y) -
                          Int128(v[1]->Y - v[0]->Y) * (v[2]->X - v[0]->X);
      if (area == 0) return false;
      if ((State.CullMode == D3DCULL_CW && area > 0) || (State.CullMode == D3DCULL_CCW && area < 0)) {
        return false;
      }
      sides[t][0] = v[0];
      sides[t][1] = area > 0 ? v[1] : v[2];
      sides[t][2] = area > 0 ? v[2] : v[1];
    }
    // The corners: two x and two y values; each triangle misses one corner,
    // and the two missed are opposite.
    const int64_t x0 = std::min({first[0]->X, first[1]->X, first[2]->X});
    const int64_t x1 = std::max({first[0]->X, first[1]->X, first[2]->X});
    const int64_t y0 = std::min({first[0]->Y, first[1]->Y, first[2]->Y});
    const int64_t y1 = std::max({first[0]->Y, first[1]->Y, first[2]->Y});
    int missed[2];
    for (int t = 0; t < 2; ++t) {
      int seen = 0;
      for (int k = 0; k < 3; ++k) {
        const Vertex& p = *sides[t][k];
        if ((p.X != x0 && p.X != x1) || (p.Y != y0 && p.Y != y1)) return false;
        seen |= 1 << ((p.X == x1 ? 1 : 0) + (p.Y == y1 ? 2 : 0));
      }
      // Exactly one corner missed: a single bit left.
      const int miss = ~seen & 15;
      if (miss == 0 || (miss & (miss - 1)) != 0) return false;
      missed[t] = __builtin_ctz(miss);
    }
    if ((missed[0] ^ missed[1]) != 3) return false;
    // Centres with x0 <= px < x1 and y0 <= py < y1: the left and top sides
    // are left and top edges, the diagonal is covered once.
    const int left = ClampToInt<int64_t>(-FloorDiv<int64_t>(-x0, Sub), Clip.left, Clip.right);
    const int right = ClampToInt<int64_t>(-FloorDiv<int64_t>(-x1, Sub), Clip.left, Clip.right);
    const int top = ClampToInt<int64_t>(-FloorDiv<int64_t>(-y0, Sub), Clip.top, Clip.bottom);
    const int bottom = ClampToInt<int64_t>(-FloorDiv<int64_t>(-y1, Sub), Clip.top, Clip.bottom);
    if (left >= right || top >= bottom) return true;
    const int w = right - left, h = bottom - top;
    int64_t cu[2] = {}, cv[2] = {};
    Rgba diffuse[2];
    const bool textured = Pixels.SpanCoordSet() >= 0;
    for (int t = 0; t < 2; ++t) {
      const Vertex** v = sides[t];
      int64_t dx[3], dy[3], e[3];
      for (int k = 0; k < 3; ++k) {
        const Vertex& from = *v[(k + 1) % 3];
        const Vertex& to = *v[(k + 2) % 3];
        dx[k] = to.X - from.X;
        dy[k] = to.Y - from.Y;
        e[k] = dx[k] * (int64_t{top} * Sub - from.Y) - dy[k] * (int64_t{left} * Sub - from.X);
      }
      const int64_t area = dx[2] * (v[2]->Y - v[0]->Y) - dy[2] * (v[2]->X - v[0]->X);
      const RowSteps steps =
          PrepareRowSteps(v, t == 0 ? firstProvoking : secondProvoking, dy, 1.0 / static_cast<double>(area));
      if (!steps.On || steps.DiffuseVaries) return false;
      diffuse[t] = steps.Diffuse;
      if (textured && (!steps.U.Block(e, dx, w, h, 1, 0, &cu[t]) ||
                       !steps.V.Block(e, dx, w, h, 0, 1, &cv[t]))) {
        return false;
      }
    }
    const Rgba& d = diffuse[0];
    if (cu[0] != cu[1] || cv[0] != cv[1] || d.R != diffuse[1].R || d.G != diffuse[1].G ||
        d.B != diffuse[1].B || d.A != diffuse[1].A) {
      return false;
    }
    // The run's form depends on the draw alone once the texels lie inside
    // the texture.
    if (textured) {
      const HostRasterImage& texture = *Pixels.SpanTexture();
      if (cu[0] < 0 || cu[0] + w > texture.Width || cv[0] < 0 || cv[0] + h > texture.Height) {
        return false;
      }
    }
    return textured ? Pixels.ShadeRun(left, top, w, h, cu[0], cv[0], d)
                    : Pixels.FillRun(left, top, w, h, d);
  }

  Layout VertexLayout{};

 private:
  // The line from `a` along (bx, by) meets the open diamond of pixel (x, y)
  // and ends outside it.
  static bool LeavesDiamond(const Vertex& a, int64_t bx, int64_t by, int x, int y) {
    const Int128 ax = a.X - x * Sub, ay = a.Y - y * Sub;
    const Int128 half = Sub / 2;
    auto inside = [&](Int128 px, Int128 py) {
      return (px < 0 ? -px : px) + (py < 0 ? -py : py) < half;
    };
    if (inside(ax + bx, ay + by)) return false;
    if (inside(ax, ay)) return true;
    const Int128 cross = ay * bx - ax * by;
    const Int128 absCross = cross < 0 ? -cross : cross;
    // Where the line crosses the diamond's vertical axis (x = 0) ...
    if (bx != 0) {
      const Int128 along = bx > 0 ? -ax : ax, span = bx > 0 ? bx : -bx;
      if (along >= 0 && along <= span && absCross < half * span) return true;
    }
    // ... and its horizontal axis (y = 0).
    if (by != 0) {
      const Int128 along = by > 0 ? -ay : ay, span = by > 0 ? by : -by;
      if (along >= 0 && along <= span && absCross < half * span) return true;
    }
    return false;
  }

  template <typename Wide>
  void FillTriangle(const Vertex* v[3], const Vertex& provoking) {
    struct Edge {
      Wide X0, Y0, Dx, Dy, Bias;
    };
    Edge e[3];
    for (int k = 0; k < 3; ++k) {
      const Vertex& from = *v[(k + 1) % 3];
      const Vertex& to = *v[(k + 2) % 3];
      e[k] = {from.X, from.Y, Wide(to.X - from.X), Wide(to.Y - from.Y), 1};
      const bool topOrLeft = (e[k].Dy == 0 && e[k].Dx > 0) || e[k].Dy < 0;
      if (topOrLeft) e[k].Bias = 0;
    }
    const Wide area = e[2].Dx * (Wide(v[2]->Y) - e[2].Y0) - e[2].Dy * (Wide(v[2]->X) - e[2].X0);
    const double inverseArea = 1.0 / static_cast<double>(area);
    const int64_t minY = std::min({v[0]->Y, v[1]->Y, v[2]->Y});
    const int64_t maxY = std::max({v[0]->Y, v[1]->Y, v[2]->Y});
    const int64_t minX = std::min({v[0]->X, v[1]->X, v[2]->X});
    const int64_t maxX = std::max({v[0]->X, v[1]->X, v[2]->X});
    const int top = ClampToInt<int64_t>(-FloorDiv<int64_t>(-minY, Sub), Clip.top, Clip.bottom);
    const int bottom = ClampToInt<int64_t>(FloorDiv<int64_t>(maxY, Sub), Clip.top - 1, Clip.bottom - 1);
    const int left = ClampToInt<int64_t>(-FloorDiv<int64_t>(-minX, Sub), Clip.left, Clip.right);
    const int right = ClampToInt<int64_t>(FloorDiv<int64_t>(maxX, Sub), Clip.left - 1, Clip.right - 1);
    PixelValues values{};
    if (Flat) {
      values.Diffuse = provoking.Diffuse;
      values.Specular = provoking.Specular;
    }
    RowSteps steps;
    steps.On = false;
    if constexpr (std::is_same_v<Wide, int64_t>) {
      const int64_t dy[3] = {e[0].Dy, e[1].Dy, e[2].Dy};
      steps = PrepareRowSteps(v, provoking, dy, inverseArea);
    }
    for (int y = top; y <= bottom; ++y) {
      const Wide py = Wide(y) * Sub;
      // The covered span: each edge keeps the centres where
      // Dx (py - Y0) - Dy (px - X0) >= Bias, that is Dy px <= K.
      int lo = left, hi = right;
      for (const Edge& edge : e) {
        const Wide k = edge.Dx * (py - edge.Y0) + edge.Dy * edge.X0 - edge.Bias;
        if (edge.Dy == 0) {
          if (k < 0) hi = lo - 1;
        } else if (edge.Dy > 0) {
          hi = std::min(hi, ClampToInt<Wide>(RowFloorDiv(k, edge.Dy * Sub), lo - 1, hi));
        } else {
          lo = std::max(lo, ClampToInt<Wide>(-RowFloorDiv(k, -edge.Dy * Sub), lo, hi + 1));
        }
      }
      if (lo > hi) continue;
      Wide w[3];
      for (int k = 0; k < 3; ++k) {
        w[k] = e[k].Dx * (py - e[k].Y0) - e[k].Dy * (Wide(lo) * Sub - e[k].X0);
      }
      if constexpr (std::is_same_v<Wide, int64_t>) {
        if (steps.On) {
          StepRow(steps, y, lo, hi, w, inverseArea);
          continue;
        }
      }
      for (int x = lo; x <= hi; ++x) {
        double weights[3];
        for (int k = 0; k < 3; ++k) weights[k] = static_cast<double>(w[k]) * inverseArea;
        auto mix = [&](double a, double b, double c) { return hostraster::Mix(weights, a, b, c); };
        if (!Flat) {
          values.Diffuse = MixColor(mix, v[0]->Diffuse, v[1]->Diffuse, v[2]->Diffuse);
          values.Specular = MixColor(mix, v[0]->Specular, v[1]->Specular, v[2]->Specular);
        }
        if (Pixels.NeedsZ()) values.Z = mix(v[0]->Z, v[1]->Z, v[2]->Z);
        for (int s = 0; s < VertexLayout.CoordSets; ++s) {
          if (!(SetsUsed & (1u << s))) continue;
          values.U[s] = mix(v[0]->U[s], v[1]->U[s], v[2]->U[s]);
          values.V[s] = mix(v[0]->V[s], v[1]->V[s], v[2]->V[s]);
        }
        Pixels.Shade(x, y, values);
        for (int k = 0; k < 3; ++k) w[k] -= e[k].Dy * Sub;
      }
    }
  }

  // What a triangle's rows step instead of weighing each centre.
  struct RowSteps {
    bool On;
    bool DiffuseVaries;
    Rgba Diffuse;  // when it does not vary
    SteppedValue Channels[4];
    SteppedValue U, V;
    int64_t EdgeStep[3];
  };

  // Only what On, DiffuseVaries and the span's texture make read is set.
  RowSteps PrepareRowSteps(const Vertex* v[3], const Vertex& provoking, const int64_t dy[3],
                           double inverseArea) const {
    RowSteps steps;
    steps.On = false;
    if (!SpanOn) return steps;
    for (int k = 0; k < 3; ++k) steps.EdgeStep[k] = dy[k] * Sub;
    const int set = Pixels.SpanCoordSet();
    if (set >= 0) {
      for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(v[k]->U[set]) || !std::isfinite(v[k]->V[set])) return steps;
      }
      const HostRasterImage& t = *Pixels.SpanTexture();
      steps.U.Setup(v[0]->U[set], v[1]->U[set], v[2]->U[set], dy, inverseArea, t.Width, true);
      steps.V.Setup(v[0]->V[set], v[1]->V[set], v[2]->V[set], dy, inverseArea, t.Height, true);
    }
    const Rgba& d0 = v[0]->Diffuse;
    auto same = [&](const Rgba& d) {
      return d.R == d0.R && d.G == d0.G && d.B == d0.B && d.A == d0.A;
    };
    // Equal vertex values weigh to within far less than half a step of that
    // value, so they round to it.
    steps.Diffuse = Flat ? provoking.Diffuse : d0;
    steps.DiffuseVaries = Pixels.SpanReadsDiffuse() && !Flat &&
                          !(same(v[1]->Diffuse) && same(v[2]->Diffuse));
    if (steps.DiffuseVaries) {
      for (int c = 0; c < 4; ++c) {
        uint32_t Rgba::*channel = ChannelOf(c);
        steps.Channels[c].Setup(v[0]->Diffuse.*channel, v[1]->Diffuse.*channel,
                                v[2]->Diffuse.*channel, dy, inverseArea, 1, false);
      }
    }
    steps.On = true;
    return steps;
  }

  static uint32_t Rgba::*ChannelOf(int c) {
    static uint32_t Rgba::*const channels[4] = {&Rgba::R, &Rgba::G, &Rgba::B, &Rgba::A};
    return channels[c];
  }

  // Pixels lo .. hi of row y, whose edge values at lo are e.
  void StepRow(const RowSteps& steps, int y, int lo, int hi, const int64_t e[3],
               double inverseArea) {
    if (RunRow(steps, y, lo, hi, e)) return;
    SpanValues& values = Span;
    values.DiffuseVaries = steps.DiffuseVaries;
    if (!steps.DiffuseVaries) values.Diffuse[0] = steps.Diffuse;
    const bool textured = Pixels.SpanCoordSet() >= 0;
    for (int first = lo; first <= hi; first += hostraster::SpanChunk) {
      const int count = std::min(hostraster::SpanChunk, hi - first + 1);
      const int at = first - lo;
      values.Count = count;
      if (textured) {
        steps.U.Fill(e, steps.EdgeStep, at, count, inverseArea, values.TexelX);
        steps.V.Fill(e, steps.EdgeStep, at, count, inverseArea, values.TexelY);
      }
      if (steps.DiffuseVaries) {
        uint32_t channels[4][hostraster::SpanChunk];
        for (int c = 0; c < 4; ++c) {
          steps.Channels[c].Fill(e, steps.EdgeStep, at, count, inverseArea, channels[c]);
        }
        for (int i = 0; i < count; ++i) {
          values.Diffuse[i] = {channels[0][i], channels[1][i], channels[2][i], channels[3][i]};
        }
      }
      Pixels.ShadeSpan(first, y, values);
    }
  }

  // A whole row in one go where the shader has a run for it: one colour,
  // or texels one a pixel along one texture row.
  bool RunRow(const RowSteps& steps, int y, int lo, int hi, const int64_t e[3]) {
    if (steps.DiffuseVaries) return false;
    const int count = hi - lo + 1;
    if (Pixels.SpanCoordSet() < 0) return Pixels.FillRun(lo, y, count, 1, steps.Diffuse);
    int64_t u, v;
    int32_t ku, kv;
    if (!steps.U.Run(e, count, &u, &ku) || ku != 1 || !steps.V.Run(e, count, &v, &kv) || kv != 0) {
      return false;
    }
    return Pixels.ShadeRun(lo, y, count, 1, u, v, steps.Diffuse);
  }

  template <typename Mix>
  static Rgba MixColor(const Mix& mix, const Rgba& a, const Rgba& b, const Rgba& c) {
    return {RoundChannel(mix(a.R, b.R, c.R)), RoundChannel(mix(a.G, b.G, c.G)),
            RoundChannel(mix(a.B, b.B, c.B)), RoundChannel(mix(a.A, b.A, c.A))};
  }

  void ShadeLinePixel(const Vertex& a, const Vertex& b, const Vertex& provoking, int x, int y) {
    const double bx = static_cast<double>(b.X - a.X), by = static_cast<double>(b.Y - a.Y);
    const double cx = static_cast<double>(x * Sub - a.X), cy = static_cast<double>(y * Sub - a.Y);
    const double t = std::clamp((cx * bx + cy * by) / (bx * bx + by * by), 0.0, 1.0);
    auto mix = [&](double p, double q, double) { return (1 - t) * p + t * q; };
    PixelValues values{};
    values.Diffuse = Flat ? provoking.Diffuse : MixColor(mix, a.Diffuse, b.Diffuse, b.Diffuse);
    values.Specular = Flat ? provoking.Specular : MixColor(mix, a.Specular, b.Specular, b.Specular);
    values.Z = mix(a.Z, b.Z, 0);
    for (int s = 0; s < VertexLayout.CoordSets; ++s) {
      values.U[s] = mix(a.U[s], b.U[s], 0);
      values.V[s] = mix(a.V[s], b.V[s], 0);
    }
    Pixels.Shade(x, y, values);
  }

  const HostRasterState& State;
  const Shader& Pixels;
  RECT Clip;
  bool Flat;
  uint32_t SetsUsed = 0;
  bool SpanOn = false;  // the shader has a span path for this draw
  hostraster::SpanValues Span;
};

}  // namespace

int HostRasterVertexStride(DWORD fvf) {
  Layout layout;
  return LayoutOf(fvf, &layout) ? layout.Stride : 0;
}

bool HostRasterFormatOf(const DDPIXELFORMAT& format, HostRasterFormat* out) {
  HostPixelView view{};
  if (!HostViewLayoutFromFormat(format, &view) || view.Bytes == 3) return false;
  *out = {view.Bytes, view.RedMask, view.GreenMask, view.BlueMask, view.AlphaMask};
  return true;
}

HRESULT HostRasterCheck(const HostRasterBatch& batch) {
  Layout layout;
  if (!LayoutOf(batch.Fvf, &layout)) return D3DERR_INVALIDVERTEXTYPE;
  switch (batch.Type) {
    case D3DPT_LINELIST:
    case D3DPT_LINESTRIP:
    case D3DPT_TRIANGLELIST:
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
      break;
    default:
      return D3DERR_INVALIDPRIMITIVETYPE;
  }
  if (batch.VertexCount && !batch.Vertices) return DDERR_INVALIDPARAMS;
  if (batch.IndexCount && !batch.Indices) return DDERR_INVALIDPARAMS;
  if (batch.Indices) {
    for (DWORD i = 0; i < batch.IndexCount; ++i) {
      if (batch.Indices[i] >= batch.VertexCount) return DDERR_INVALIDPARAMS;
    }
  }
  return D3D_OK;
}

void HostRasterDraw(const HostRasterBatch& batch, const HostRasterTarget& target,
                    const HostRasterState& state) {
  Drawer drawer(batch, target, state);
  if (drawer.ClipEmpty()) return;
  const DWORD n = batch.Indices ? batch.IndexCount : batch.VertexCount;
  auto vertex = [&](DWORD k) {
    return ReadVertex(drawer.VertexLayout, batch.Vertices, batch.Indices ? batch.Indices[k] : k);
  };
  switch (batch.Type) {
    case D3DPT_TRIANGLELIST:
      for (DWORD t = 0; t + 2 < n; t += 3) {
        const Vertex a = vertex(t), b = vertex(t + 1), c = vertex(t + 2);
        if (t + 5 < n) {
          const Vertex d = vertex(t + 3), e = vertex(t + 4), f = vertex(t + 5);
          const Vertex* one[3] = {&a, &b, &c};
          const Vertex* two[3] = {&d, &e, &f};
          if (drawer.Rectangle(one, a, two, d)) {
            t += 3;
            continue;
          }
        }
        drawer.Triangle(a, b, c, a);
      }
      break;
    case D3DPT_TRIANGLESTRIP:
      for (DWORD t = 0; t + 2 < n; ++t) {
        const Vertex a = vertex(t), b = vertex(t + 1), c = vertex(t + 2);
        if (t % 2 == 0 && t + 3 < n) {
          const Vertex d = vertex(t + 3);
          const Vertex* one[3] = {&a, &b, &c};
          const Vertex* two[3] = {&c, &b, &d};  // the strip's next triangle, turned
          if (drawer.Rectangle(one, a, two, b)) {
            ++t;
            continue;
          }
        }
        // Every second triangle of a strip runs the other way round.
        if (t % 2 == 0) {
          drawer.Triangle(a, b, c, a);
        } else {
          drawer.Triangle(b, a, c, a);
        }
      }
      break;
    case D3DPT_TRIANGLEFAN:
      for (DWORD t = 0; t + 2 < n; ++t) {
        const Vertex b = vertex(t + 1);
        drawer.Triangle(vertex(0), b, vertex(t + 2), b);
      }
      break;
    case D3DPT_LINELIST:
      for (DWORD l = 0; l + 1 < n; l += 2) {
        const Vertex a = vertex(l);
        drawer.Line(a, vertex(l + 1), a);
      }
      break;
    case D3DPT_LINESTRIP:
      for (DWORD l = 0; l + 1 < n; ++l) {
        const Vertex a = vertex(l);
        drawer.Line(a, vertex(l + 1), a);
      }
      break;
    default:
      break;
  }
}
