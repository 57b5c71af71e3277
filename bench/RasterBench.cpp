// The Direct3D stand-in's rasteriser on its own: a 640 x 480 point-sampled
// textured quad drawn 1:1 (opaque, and blended by source alpha) and an
// untextured box of the same size, at 16 and 32 bits. Compare with the
// table's "memcpy copy" rows for the same screen.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/BenchSupport.h"
#include "host/HostRaster.h"

namespace {

struct QuadVertex {
  float X, Y, Z, Rhw;
  uint32_t Diffuse;
  float U, V;
};

HostRasterFormat FormatFor(int depth, bool alpha) {
  if (depth == 16) {
    return alpha ? HostRasterFormat{2, 0x0F00, 0x00F0, 0x000F, 0xF000}
                 : HostRasterFormat{2, 0xF800, 0x07E0, 0x001F, 0};
  }
  return {4, 0xFF0000, 0xFF00, 0xFF, alpha ? 0xFF000000u : 0};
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
  HostRasterState s{};
  s.Clip = {0, 0, w, h};
  s.ShadeMode = D3DSHADE_FLAT;
  s.CullMode = D3DCULL_NONE;
  s.AlphaFunc = D3DCMP_ALWAYS;
  s.AlphaBlendEnable = blend;
  s.SrcBlend = D3DBLEND_SRCALPHA;
  s.DestBlend = D3DBLEND_INVSRCALPHA;
  s.TextureFactor = 0xFFFFFFFF;
  for (HostRasterStage& stage : s.Stages) {
    stage = {D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE,
             D3DTA_CURRENT, 0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTFG_POINT, 0, nullptr};
  }
  if (textured) {
    s.Stages[0].ColorOp = s.Stages[0].AlphaOp = D3DTOP_SELECTARG1;
    s.Stages[0].Texture = &textureImage;
  }
  const float u = static_cast<float>(w) / tw, v = static_cast<float>(h) / th;
  const float l = -0.5f, t = -0.5f, r = w - 0.5f, b = h - 0.5f;
  const std::vector<QuadVertex> quad = {{l, t, 0, 1, ~0u, 0, 0}, {r, t, 0, 1, ~0u, u, 0},
                                        {l, b, 0, 1, ~0u, 0, v}, {r, b, 0, 1, ~0u, u, v},
                                        {l, b, 0, 1, ~0u, 0, v}, {r, t, 0, 1, ~0u, u, 0}};
  const HostRasterBatch batch{D3DPT_TRIANGLELIST, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1,
                              quad.data(), 6, nullptr, 0};
  for (auto _ : state) {
    HostRasterDraw(batch, out, s);
    benchmark::DoNotOptimize(target.Data());
    benchmark::ClobberMemory();
  }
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

const bool Registered = (RegisterRasterBenchmarks(), true);

}  // namespace
