// The Direct3D stand-in's rasteriser on its own: a 640 x 480 point-sampled
// textured quad drawn 1:1 (opaque, and blended by source alpha) and an
// untextured box of the same size, at 16 and 32 bits. Compare with the
// table's "memcpy copy" rows for the same screen. The same draws on every
// table size are the table's targets for the Direct3D rows (RasterTarget).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/BenchOurs.h"
#include "bench/BenchSupport.h"
#include "host/HostRaster.h"

namespace {

// The layout has to agree with the D3DFVF flags in the batches: x, y, z, rhw in 16 bytes, the
// diffuse colour in 4, u and v in 8, 28 in all with no gaps.
struct QuadVertex {
  float X, Y, Z, Rhw;
  uint32_t Diffuse;
  float U, V;
};

HostRasterFormat FormatFor(int depth, bool alpha) {
  if (depth == 16) {
    // Bytes a pixel, then the masks of red, green, blue and alpha; an alpha mask of 0 means that
    // the format has none.
    return alpha ? HostRasterFormat{2, 0x0F00, 0x00F0, 0x000F, 0xF000}
                 : HostRasterFormat{2, 0xF800, 0x07E0, 0x001F, 0};
  }
  return {4, 0xFF0000, 0xFF00, 0xFF, alpha ? 0xFF000000u : 0};
}

// The draws' state: flat, point sampled, the texture (unless null)
// chosen for colour and alpha, blended by its alpha when `blend`.
HostRasterState QuadState(const RECT& clip, bool blend, const HostRasterImage* texture) {
  HostRasterState s{};
  s.Clip = clip;
  s.ShadeMode = D3DSHADE_FLAT;
  s.CullMode = D3DCULL_NONE;
  s.AlphaFunc = D3DCMP_ALWAYS;
  s.AlphaBlendEnable = blend;
  s.SrcBlend = D3DBLEND_SRCALPHA;
  s.DestBlend = D3DBLEND_INVSRCALPHA;
  s.TextureFactor = 0xFFFFFFFF;
  for (HostRasterStage& stage : s.Stages) {
    // All stages start disabled. With no texture they stay so, and the vertex colour comes
    // through, as Direct3D defines for a disabled first stage.
    stage = {D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE,
             D3DTA_CURRENT, 0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTFG_POINT, 0, nullptr};
  }
  if (texture) {
    // Takes the first argument, the texture, as it is, so the diffuse colour has no effect on a
    // textured draw. Just the pointer is kept: the image has to outlive the state.
    s.Stages[0].ColorOp = s.Stages[0].AlphaOp = D3DTOP_SELECTARG1;
    s.Stages[0].Texture = texture;
  }
  return s;
}

void DrawQuad(benchmark::State& state, int depth, bool textured, bool blend) {
  const int w = 640, h = 480, tw = 1024, th = 512;
  PixelBuffer target(w, h, depth / 8, 0), texture(tw, th, depth / 8, 0);
  const BenchPixels picture = SourcePicture(BenchPicture::Alpha, 32, tw, th);
  for (int y = 0; y < th; ++y) {
    for (int x = 0; x < tw; ++x) {
      const uint32_t c = (*picture)[static_cast<size_t>(y) * tw + x];
      uint32_t stored = c;
      if (depth == 16) {
        stored = blend ? ((c >> 16) & 0xF000) | ((c >> 12) & 0x0F00) | ((c >> 8) & 0x00F0) |
                             ((c >> 4) & 0x000F)
                       : To565(c);
      }
      texture.Set(x, y, stored);
    }
  }
  HostRasterImage textureImage{texture.Data(), tw, th, texture.Pitch(), FormatFor(depth, blend)};
  HostRasterTarget out{{target.Data(), w, h, target.Pitch(), FormatFor(depth, false)}, nullptr, 0};
  const HostRasterState s = QuadState({0, 0, w, h}, blend, textured ? &textureImage : nullptr);
  // The texture is larger than the quad, so only the part that matches is mapped: 640 / 1024 =
  // 0.625 and 480 / 512 = 0.9375, one texel to a pixel.
  const float u = static_cast<float>(w) / tw, v = static_cast<float>(h) / th;
  // Pre-transformed vertices put pixel centres on whole numbers. Moved back by half, the quad's
  // edges fall on pixel edges, and pixel 0 samples at 0.5 texels, the middle of texel 0.
  const float l = -0.5f, t = -0.5f, r = w - 0.5f, b = h - 0.5f;
  const std::vector<QuadVertex> quad = {{l, t, 0, 1, ~0u, 0, 0}, {r, t, 0, 1, ~0u, u, 0},
                                        {l, b, 0, 1, ~0u, 0, v}, {r, b, 0, 1, ~0u, u, v},
                                        {l, b, 0, 1, ~0u, 0, v}, {r, t, 0, 1, ~0u, u, 0}};
  const HostRasterBatch batch{D3DPT_TRIANGLELIST, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1,
                              quad.data(), 6, nullptr, 0};
  for (auto _ : state) {
    HostRasterDraw(batch, out, s);
    // These two keep the compiler from dropping the pixel writes, which nothing else in the loop
    // reads.
    benchmark::DoNotOptimize(target.Data());
    benchmark::ClobberMemory();
  }
  // The count is for one iteration, 640 * 480 = 307200 pixels; the flag has it multiplied by the
  // iterations and divided by the time.
  state.counters["px/s"] = benchmark::Counter(static_cast<double>(w) * h,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

void RegisterRasterBenchmarks() {
  for (int depth : {16, 32}) {
    const std::string bits = "/" + std::to_string(depth) + "/640x480";
    benchmark::RegisterBenchmark(("raster/quad-point-opaque" + bits).c_str(),
                                 [=](benchmark::State& s) { DrawQuad(s, depth, true, false); })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("raster/quad-point-srcalpha" + bits).c_str(),
                                 [=](benchmark::State& s) { DrawQuad(s, depth, true, true); })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("raster/box" + bits).c_str(),
                                 [=](benchmark::State& s) { DrawQuad(s, depth, false, false); })
        ->Unit(benchmark::kMicrosecond);
  }
}

// Initialising this constant runs the registration before main, so the benchmarks are known when
// the library's run starts; the comma operator supplies the true.
const bool Registered = (RegisterRasterBenchmarks(), true);

// Keeps the top 4 bits of each channel and closes the gaps: 0x80FF4020 becomes 0x8F42.
uint32_t To4444(uint32_t c) {
  return ((c >> 16) & 0xF000) | ((c >> 12) & 0x0F00) | ((c >> 8) & 0x00F0) | ((c >> 4) & 0x000F);
}

// One scene's quad or box through HostRasterDraw: the texture holds the
// scene's source picture (the destination's format when opaque; A8R8G8B8 or
// A4R4G4B4 with the alpha picture when blended), the box is grey.
class RasterDraw : public BenchTarget {
 public:
  RasterDraw(RasterDrawKind kind, const BenchScene& s)
      : scene_(s),
        texture_(s.SourceW, s.SourceH, s.Depth / 8, s.RowPad),
        target_(s.Size.W, s.Size.H, s.Depth / 8, s.RowPad) {
    const bool blend = kind == RasterDrawKind::QuadSourceAlpha;
    // The blended picture is asked for at 32 bits even on a 16-bit screen, and To4444 then cuts it
    // down.
    const BenchPixels picture = SourcePicture(blend ? BenchPicture::Alpha : BenchPicture::Opaque,
                                              blend ? 32 : s.Depth, s.SourceW, s.SourceH);
    for (int y = 0; y < s.SourceH; ++y) {
      for (int x = 0; x < s.SourceW; ++x) {
        const uint32_t c = (*picture)[static_cast<size_t>(y) * s.SourceW + x];
        texture_.Set(x, y, s.Depth == 32 ? (blend ? c : c & 0xFFFFFFu)
                                         : (blend ? To4444(c) : To565(c)));
      }
    }
    const BenchPixels before = DestPicture(s.Depth, s.Size.W, s.Size.H);
    for (int y = 0; y < s.Size.H; ++y) {
      for (int x = 0; x < s.Size.W; ++x) {
        const uint32_t c = (*before)[static_cast<size_t>(y) * s.Size.W + x];
        target_.Set(x, y, s.Depth == 16 ? To565(c) : 0xFF000000u | c);
      }
    }
    textureImage_ = {texture_.Data(), s.SourceW, s.SourceH, texture_.Pitch(),
                     FormatFor(s.Depth, blend)};
    out_ = {{target_.Data(), s.Size.W, s.Size.H, target_.Pitch(), FormatFor(s.Depth, false)},
            nullptr, 0};
    // state_ points at textureImage_, which points at texture_'s memory, so a RasterDraw must not
    // be copied or moved; RasterTarget keeps it on the heap behind a unique_ptr.
    state_ = QuadState({s.ClipL, s.ClipT, s.ClipR, s.ClipB}, blend,
                       kind == RasterDrawKind::Box ? nullptr : &textureImage_);
    // Textured quads ignore the diffuse colour, so it matters for the box alone.
    const uint32_t diffuse = kind == RasterDrawKind::Box ? 0xFF808080u : ~0u;
    const float l = -0.5f, t = -0.5f, r = s.Size.W - 0.5f, b = s.Size.H - 0.5f;
    // Coordinates run to 1 here, unlike in DrawQuad, so the whole texture is stretched over a
    // screen of any size.
    quad_ = {{l, t, 0, 1, diffuse, 0, 0}, {r, t, 0, 1, diffuse, 1, 0}, {l, b, 0, 1, diffuse, 0, 1},
             {r, b, 0, 1, diffuse, 1, 1}, {l, b, 0, 1, diffuse, 0, 1}, {r, t, 0, 1, diffuse, 1, 0}};
  }
  void Draw() override {
    const HostRasterBatch batch{D3DPT_TRIANGLELIST, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1,
                                quad_.data(), 6, nullptr, 0};
    HostRasterDraw(batch, out_, state_);
  }
  // Masked so that the 0xFF laid down in the top byte at the start, or whatever a draw puts there,
  // does not count.
  uint32_t Result(int x, int y) const override {
    const uint32_t v = target_.Get(x, y);
    return scene_.Depth == 16 ? v : v & 0x00FFFFFFu;
  }

 private:
  BenchScene scene_;
  PixelBuffer texture_, target_;
  HostRasterImage textureImage_{};
  HostRasterTarget out_{};
  HostRasterState state_{};
  std::vector<QuadVertex> quad_;
};

}  // namespace

TargetMaker RasterTarget(RasterDrawKind kind) {
  return [kind](const BenchScene& scene) -> std::unique_ptr<BenchTarget> {
    return std::make_unique<RasterDraw>(kind, scene);
  };
}
