// Our renderer's operations on the benchmark's screens, each registered
// with the peers it is compared with in the summary table.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "display/DisplaySeams.h"
#include "render/BlendTables.h"
#include "render/ColorValues.h"
#include "render/BlitMEMIMG.h"
#include "render/ConvertColorBlt.h"
#include "render/FillBoxLine.h"
#include "render/MemImg.h"
#include "render/StretchBlit.h"
#include "render/TriangleSetup.h"
#include "render/VectorRows.h"

namespace {

// A MEMIMG with the benchmark's picture in it.
class BenchImage {
 public:
  BenchImage(int w, int h, int format, BenchPicture picture, uint32_t seed, bool runTable = false) {
    std::memset(&image_, 0, sizeof(image_));
    const bool alpha = picture == BenchPicture::Alpha;
    const uint32_t key = format == MEMIMGFormatRGB565 ? BenchKey16 : BenchKey32;
    ok_ = SetupMEMIMG(&image_, w, h, -1, key, format, 0, alpha ? 1 : 0, runTable ? 1 : 0) == 0;
    if (!ok_) return;
    for (int y = 0; y < h; ++y) {
      uint8_t* row = image_.Pixels + static_cast<ptrdiff_t>(y) * image_.Pitch;
      for (int x = 0; x < w; ++x) {
        uint32_t c = BenchNoise(x, y, seed) & 0x00FFFFFFu;
        if (picture == BenchPicture::Keyed && BenchKeyed(x, y)) c = BenchKey32;
        if (format == MEMIMGFormatRGB565) {
          uint32_t v = (picture == BenchPicture::Keyed && BenchKeyed(x, y)) ? BenchKey16 : To565(c);
          if (alpha) {
            uint32_t p = v | (BenchAlpha(x, y) << 16);
            std::memcpy(row + x * 4, &p, 4);
          } else {
            uint16_t p = static_cast<uint16_t>(v);
            std::memcpy(row + x * 2, &p, 2);
          }
        } else {
          if (alpha) c |= BenchAlpha(x, y) << 24;
          std::memcpy(row + x * 4, &c, 4);
        }
      }
    }
    if (runTable && image_.RunTable) BuildMEMIMGRunTable(&image_);
  }
  ~BenchImage() { FreeMEMIMG(&image_); }
  BenchImage(const BenchImage&) = delete;
  BenchImage& operator=(const BenchImage&) = delete;
  bool Ok() const { return ok_; }
  MEMIMG* Get() { return &image_; }

 private:
  MEMIMG image_;
  bool ok_ = false;
};

int MemFormat(int depth) { return depth == 16 ? MEMIMGFormatRGB565 : MEMIMGFormatXRGB8888; }

void SetBlendState(int mode, int param, uint32_t bright, const BenchSize& size) {
  DrawState.DrawBlendMode = mode;
  DrawState.DrawBlendParam = param;
  DrawState.DrawBright = bright;
  DrawState.DrawArea = RECT{0, 0, size.W, size.H};
}

// Runs `draw` as the timed body and reports the screen's pixels per draw.
void RunDraw(benchmark::State& state, const BenchSize& size, const std::function<void()>& draw) {
  for (auto _ : state) {
    draw();
    benchmark::ClobberMemory();
  }
  SetPixelRate(state, static_cast<double>(size.W) * size.H);
}

using OurBody = std::function<void(benchmark::State&, int depth, const BenchSize& size)>;

// Registers our operation `op` at one depth and size with its table row;
// `peers` are (label, benchmark group/op) pairs for the same depth and size.
void RegisterOurs(const std::string& op, const std::string& title, int depth,
                  const BenchSize& size, const std::vector<BenchPeer>& peers, OurBody body) {
  // Our operation at the machine's best instruction set, and again with the
  // scalar kernels only, for the speed-up of the vector rows.
  const std::string name = BenchName("ours", op, depth, size);
  const std::string scalar = BenchName("ours-scalar", op, depth, size);
  benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
    ForceVectorLevelForTests(-1);
    body(state, depth, size);
  })->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark(scalar.c_str(), [=](benchmark::State& state) {
    ForceVectorLevelForTests(VectorLevelScalar);
    body(state, depth, size);
    ForceVectorLevelForTests(-1);
  })->Unit(benchmark::kMicrosecond);
  BenchTableRow row;
  row.Operation = title + " " + std::to_string(depth) + "-bit " + size.Name;
  row.Ours = name;
  row.Scalar = scalar;
  row.Memcpy = BenchName("memcpy", "copy", depth, size);
  for (const BenchPeer& p : peers) {
    // A peer op of the form "group/op" measured at this depth and size.
    const size_t slash = p.Benchmark.find('/');
    row.Peers.push_back({p.Label, BenchName(p.Benchmark.substr(0, slash),
                                            p.Benchmark.substr(slash + 1), depth, size)});
  }
  BenchTable().push_back(row);
}

// ---- The converting copy ----

void RegisterConvert(const BenchSize& size) {
  // RGB565 to XRGB8888 and back: the fast paths of the image loads.
  struct Pair {
    const char* Op;
    const char* Title;
    int DestFormat;
    int SrcFormat;
    int Depth;  // the destination's
  };
  for (Pair pair : {Pair{"convert-565-to-8888", "convert RGB565 to", MEMIMGFormatXRGB8888,
                         MEMIMGFormatRGB565, 32},
                    Pair{"convert-8888-to-565", "convert XRGB8888 to", MEMIMGFormatRGB565,
                         MEMIMGFormatXRGB8888, 16}}) {
    RegisterOurs(pair.Op, pair.Title, pair.Depth, size,
                 {{"pixman SRC converting", std::string("pixman/") + pair.Op},
                  {"SDL_BlitSurface converting", std::string("sdl/") + pair.Op}},
                 [pair](benchmark::State& state, int, const BenchSize& size) {
                   BenchImage src(size.W, size.H, pair.SrcFormat, BenchPicture::Opaque, 1);
                   BenchImage dst(size.W, size.H, pair.DestFormat, BenchPicture::Opaque, 2);
                   const ColorFormat* df = LookupMEMIMGColorFormat(pair.DestFormat, 0, 0);
                   const ColorFormat* sf = LookupMEMIMGColorFormat(pair.SrcFormat, 0, 0);
                   RECT r = {0, 0, size.W, size.H};
                   RunDraw(state, size, [&] {
                     ConvertColorBlt(dst.Get()->Pixels, dst.Get()->Pitch, df, src.Get()->Pixels,
                                     src.Get()->Pitch, sf, nullptr, 0, nullptr, 0, 0, &r, 0, 0, 0,
                                     0, 0, 0, 0);
                   });
                 });
  }
}

// ---- 1:1 blits ----

struct BlitCase {
  const char* Op;
  const char* Title;
  BenchPicture Picture;
  int TransFlag;
  bool RunTable;
  int Mode;
  int Param;
  uint32_t Bright;
  std::vector<BenchPeer> Peers;
};

std::vector<BlitCase> BlitCases() {
  const BenchPeer pixSrc{"pixman SRC", "pixman/SRC"}, sdlNone{"SDL_BlitSurface NONE", "sdl/NONE"},
      sdlKey{"SDL_BlitSurface colour key", "sdl/key"};
  return {
      {"copy", "copy", BenchPicture::Opaque, 0, false, 0, 255, 0xFFFFFF, {pixSrc, sdlNone}},
      {"copy-key", "copy, colour key", BenchPicture::Keyed, 2, false, 0, 255, 0xFFFFFF, {sdlKey}},
      {"copy-key-runs", "copy, colour key, run table", BenchPicture::Keyed, 1, true, 0, 255,
       0xFFFFFF, {sdlKey}},
      {"alpha-channel", "alpha channel", BenchPicture::Alpha, 2, false, 0, 255, 0xFFFFFF,
       {{"pixman OVER a8r8g8b8", "pixman/OVER-a8r8g8b8"},
        {"SDL_BlitSurface BLEND argb8888", "sdl/BLEND-argb8888"}}},
      {"alpha-128", "BlendAlpha p=128", BenchPicture::Opaque, 0, false, 1, 128, 0xFFFFFF,
       {{"pixman OVER solid mask 128", "pixman/OVER-solid-mask-128"},
        {"SDL BLEND alpha mod 128", "sdl/BLEND-alphamod-128"}}},
      {"alpha-128-key", "BlendAlpha p=128, colour key", BenchPicture::Keyed, 2, false, 1, 128,
       0xFFFFFF, {}},
      {"alpha-100", "BlendAlpha p=100", BenchPicture::Opaque, 0, false, 1, 100, 0xFFFFFF,
       {{"pixman OVER solid mask 100", "pixman/OVER-solid-mask-100"},
        {"SDL BLEND alpha mod 100", "sdl/BLEND-alphamod-100"}}},
      {"add-255", "BlendAdd p=255", BenchPicture::Opaque, 0, false, 2, 255, 0xFFFFFF,
       {{"pixman ADD", "pixman/ADD"}, {"SDL_BlitSurface ADD", "sdl/ADD"}}},
      {"add-255-key", "BlendAdd p=255, colour key", BenchPicture::Keyed, 2, false, 2, 255,
       0xFFFFFF, {}},
      {"add-128", "BlendAdd p=128", BenchPicture::Opaque, 0, false, 2, 128, 0xFFFFFF,
       {{"pixman ADD solid mask 128", "pixman/ADD-solid-mask-128"},
        {"SDL ADD alpha mod 128", "sdl/ADD-alphamod-128"}}},
      {"sub-255", "BlendSubtract p=255", BenchPicture::Opaque, 0, false, 3, 255, 0xFFFFFF, {}},
      {"sub-128", "BlendSubtract p=128", BenchPicture::Opaque, 0, false, 3, 128, 0xFFFFFF, {}},
      {"multiply", "BlendMultiply", BenchPicture::Opaque, 0, false, 4, 255, 0xFFFFFF,
       {{"pixman MULTIPLY", "pixman/MULTIPLY"}, {"SDL_BlitSurface MOD", "sdl/MOD"}}},
      {"bright", "copy, brightness", BenchPicture::Opaque, 0, false, 0, 255, 0xFFC080,
       {{"pixman SRC component mask", "pixman/SRC-component-mask"},
        {"SDL colour mod", "sdl/colormod"}}},
  };
}

void RegisterBlits(const BenchSize& size) {
  for (const BlitCase& bc : BlitCases()) {
    for (int depth : {32, 16}) {
      RegisterOurs(bc.Op, bc.Title, depth, size, bc.Peers,
                   [bc](benchmark::State& state, int depth, const BenchSize& size) {
                     BenchImage src(size.W, size.H, MemFormat(depth), bc.Picture, 1, bc.RunTable);
                     BenchImage dst(size.W, size.H, MemFormat(depth), BenchPicture::Opaque, 2);
                     SetBlendState(bc.Mode, bc.Param, bc.Bright, size);
                     RunDraw(state, size, [&] {
                       BlitMEMIMG(dst.Get(), src.Get(), 0, 0, bc.TransFlag, nullptr);
                     });
                   });
    }
  }
}

// ---- Stretched blits, fills, triangles ----

void RegisterShapes(const BenchSize& size) {
  for (int depth : {32, 16}) {
    for (int up : {1, 0}) {
      RegisterOurs(up ? "stretch-up2" : "stretch-down2",
                   up ? "stretched copy 2x up" : "stretched copy 1/2 down", depth, size,
                   {{"pixman SRC nearest", up ? "pixman/SRC-nearest-up2" : "pixman/SRC-nearest-down2"},
                    {"SDL_BlitScaled", up ? "sdl/scaled-up2" : "sdl/scaled-down2"}},
                   [up](benchmark::State& state, int depth, const BenchSize& size) {
                     const int sw = up ? size.W / 2 : size.W * 2, sh = up ? size.H / 2 : size.H * 2;
                     BenchImage src(sw, sh, MemFormat(depth), BenchPicture::Opaque, 1);
                     BenchImage dst(size.W, size.H, MemFormat(depth), BenchPicture::Opaque, 2);
                     SetBlendState(0, 255, 0xFFFFFF, size);
                     RECT r = {0, 0, size.W, size.H};
                     RunDraw(state, size, [&] { StretchBlitMEMIMG(dst.Get(), src.Get(), &r, 0, nullptr); });
                   });
    }
    for (int blend : {0, 1}) {
      RegisterOurs(blend ? "fill-alpha-128" : "fill", blend ? "filled box, BlendAlpha p=128" : "filled box",
                   depth, size,
                   blend ? std::vector<BenchPeer>{{"pixman OVER solid 128", "pixman/OVER-solid-128"}}
                         : std::vector<BenchPeer>{{"pixman_fill", "pixman/fill"},
                                                  {"SDL_FillRect", "sdl/FillRect"}},
                   [blend](benchmark::State& state, int depth, const BenchSize& size) {
                     BenchImage dst(size.W, size.H, MemFormat(depth), BenchPicture::Opaque, 2);
                     SetBlendState(blend ? 1 : 0, blend ? 128 : 255, 0xFFFFFF, size);
                     RECT r = {0, 0, size.W, size.H};
                     const uint32_t colour = depth == 16 ? 0x8410u : 0x00808080u;
                     RunDraw(state, size, [&] { BlendFillRectMEMIMG(dst.Get(), &r, colour); });
                   });
    }
    // A blended quad of an enlarged texture: texels gathered, then the row.
    RegisterOurs("triangles-up2-alpha", "textured triangles (texture 2x), BlendAlpha p=100", depth,
                 size, {},
                 [](benchmark::State& state, int depth, const BenchSize& size) {
                   const int tw = size.W / 2, th = size.H / 2, w = size.W, h = size.H;
                   BenchImage src(tw, th, MemFormat(depth), BenchPicture::Opaque, 1);
                   BenchImage dst(size.W, size.H, MemFormat(depth), BenchPicture::Opaque, 2);
                   SetBlendState(1, 100, 0xFFFFFF, size);
                   const TriangleVertex a[3] = {{0, 0, 0, 0}, {w, 0, tw, 0}, {0, h, 0, th}};
                   const TriangleVertex b[3] = {{w, 0, tw, 0}, {0, h, 0, th}, {w, h, tw, th}};
                   RunDraw(state, size, [&] {
                     RasterizeTriangleMEMIMG(dst.Get(), src.Get(), a, 0, nullptr, 0);
                     RasterizeTriangleMEMIMG(dst.Get(), src.Get(), b, 0, nullptr, 0);
                   });
                 });
    for (int up : {0, 1}) {
    RegisterOurs(up ? "triangles-up2" : "triangles",
                 up ? "textured triangles (screen quad, texture 2x)" : "textured triangles (screen quad)",
                 depth, size,
                 {{"pixman composite_triangles", up ? "pixman/triangles-up2" : "pixman/triangles"},
                  {"SDL_RenderGeometry (software)", up ? "sdl/RenderGeometry-up2" : "sdl/RenderGeometry"}},
                 [up](benchmark::State& state, int depth, const BenchSize& size) {
                   const int tw = up ? size.W / 2 : size.W, th = up ? size.H / 2 : size.H;
                   BenchImage src(tw, th, MemFormat(depth), BenchPicture::Opaque, 1);
                   BenchImage dst(size.W, size.H, MemFormat(depth), BenchPicture::Opaque, 2);
                   SetBlendState(0, 255, 0xFFFFFF, size);
                   const int w = size.W, h = size.H;
                   // The four-corner draw: corners 1-2-3, then 2-3-4.
                   const TriangleVertex a[3] = {{0, 0, 0, 0}, {w, 0, tw, 0}, {0, h, 0, th}};
                   const TriangleVertex b[3] = {{w, 0, tw, 0}, {0, h, 0, th}, {w, h, tw, th}};
                   RunDraw(state, size, [&] {
                     RasterizeTriangleMEMIMG(dst.Get(), src.Get(), a, 0, nullptr, 0);
                     RasterizeTriangleMEMIMG(dst.Get(), src.Get(), b, 0, nullptr, 0);
                   });
                 });
    }
  }
}

}  // namespace

void RegisterOurBenchmarks() {
  BuildFixedBlendTables();
  SetMmxFlagFromProcessor();
  for (const BenchSize& size : BenchSizes()) {
    RegisterBlits(size);
    RegisterShapes(size);
    RegisterConvert(size);
  }
}
