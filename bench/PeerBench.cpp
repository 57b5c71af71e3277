// The peers a Linux developer would pick instead of our renderer, measured on
// the same sizes and as close to the same operation as each offers: pixman,
// SDL2's surface blits and software renderer, and memcpy as the limit.
#include <SDL.h>
#include <pixman.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "bench/BenchSupport.h"

namespace {

using BenchFn = std::function<void(benchmark::State&)>;

void Register(const std::string& name, BenchFn fn) {
  benchmark::RegisterBenchmark(name.c_str(), [fn](benchmark::State& state) { fn(state); })
      ->Unit(benchmark::kMicrosecond);
}

// ---- memcpy ----

void RegisterMemcpy(int depth, const BenchSize& size) {
  Register(BenchName("memcpy", "copy", depth, size), [=](benchmark::State& state) {
    PixelBuffer src(size.W, size.H, depth / 8), dst(size.W, size.H, depth / 8);
    std::memset(src.Data(), 0x5A, src.Bytes());
    for (auto _ : state) {
      std::memcpy(dst.Data(), src.Data(), src.Bytes());
      benchmark::ClobberMemory();
    }
    SetPixelRate(state, static_cast<double>(size.W) * size.H);
  });
}

// ---- pixman ----

struct PixmanImage {
  PixelBuffer Buffer;
  pixman_image_t* Image;
  PixmanImage(int w, int h, pixman_format_code_t format, BenchPicture picture, uint32_t seed)
      : Buffer(w, h, PIXMAN_FORMAT_BPP(format) / 8) {
    if (PIXMAN_FORMAT_BPP(format) == 16) {
      FillPicture16(Buffer, picture, seed);
    } else {
      FillPicture32(Buffer, picture, seed);
    }
    Image = pixman_image_create_bits(format, w, h, reinterpret_cast<uint32_t*>(Buffer.Data()),
                                     Buffer.Pitch());
  }
  ~PixmanImage() { pixman_image_unref(Image); }
};

pixman_format_code_t PixmanFormat(int depth) {
  return depth == 16 ? PIXMAN_r5g6b5 : PIXMAN_x8r8g8b8;
}

pixman_image_t* SolidAlpha(int alpha) {
  pixman_color_t c = {0, 0, 0, static_cast<uint16_t>(alpha * 257)};
  return pixman_image_create_solid_fill(&c);
}

// A composite of the whole destination with the given source, mask and op.
void RegisterPixmanComposite(const std::string& op, int depth, const BenchSize& size,
                             pixman_op_t pixmanOp, pixman_format_code_t srcFormat,
                             BenchPicture picture, std::function<pixman_image_t*()> makeMask) {
  Register(BenchName("pixman", op, depth, size), [=](benchmark::State& state) {
    PixmanImage src(size.W, size.H, srcFormat, picture, 1);
    PixmanImage dst(size.W, size.H, PixmanFormat(depth), BenchPicture::Opaque, 2);
    pixman_image_t* mask = makeMask ? makeMask() : nullptr;
    for (auto _ : state) {
      pixman_image_composite32(pixmanOp, src.Image, mask, dst.Image, 0, 0, 0, 0, 0, 0, size.W,
                               size.H);
      benchmark::ClobberMemory();
    }
    if (mask) pixman_image_unref(mask);
    SetPixelRate(state, static_cast<double>(size.W) * size.H);
  });
}

// Nearest-filtered scaling of a source `num/den` times the screen's size
// onto the whole screen.
void RegisterPixmanScale(const std::string& op, int depth, const BenchSize& size, int srcW,
                         int srcH) {
  Register(BenchName("pixman", op, depth, size), [=](benchmark::State& state) {
    PixmanImage src(srcW, srcH, PixmanFormat(depth), BenchPicture::Opaque, 1);
    PixmanImage dst(size.W, size.H, PixmanFormat(depth), BenchPicture::Opaque, 2);
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(static_cast<double>(srcW) / size.W),
                                pixman_double_to_fixed(static_cast<double>(srcH) / size.H));
    pixman_image_set_transform(src.Image, &t);
    pixman_image_set_filter(src.Image, PIXMAN_FILTER_NEAREST, nullptr, 0);
    for (auto _ : state) {
      pixman_image_composite32(PIXMAN_OP_SRC, src.Image, nullptr, dst.Image, 0, 0, 0, 0, 0, 0,
                               size.W, size.H);
      benchmark::ClobberMemory();
    }
    SetPixelRate(state, static_cast<double>(size.W) * size.H);
  });
}

void RegisterPixman(int depth, const BenchSize& size) {
  const pixman_format_code_t same = PixmanFormat(depth);
  RegisterPixmanComposite("SRC", depth, size, PIXMAN_OP_SRC, same, BenchPicture::Opaque, {});
  RegisterPixmanComposite("OVER-a8r8g8b8", depth, size, PIXMAN_OP_OVER, PIXMAN_a8r8g8b8,
                          BenchPicture::AlphaPremultiplied, {});
  for (int p : {128, 100}) {
    RegisterPixmanComposite("OVER-solid-mask-" + std::to_string(p), depth, size, PIXMAN_OP_OVER,
                            same, BenchPicture::Opaque, [p] { return SolidAlpha(p); });
  }
  RegisterPixmanComposite("ADD", depth, size, PIXMAN_OP_ADD, same, BenchPicture::Opaque, {});
  RegisterPixmanComposite("ADD-solid-mask-128", depth, size, PIXMAN_OP_ADD, same,
                          BenchPicture::Opaque, [] { return SolidAlpha(128); });
  RegisterPixmanComposite("MULTIPLY", depth, size, PIXMAN_OP_MULTIPLY, same,
                          BenchPicture::Opaque, {});
  // A tinted copy: the source IN a solid mask whose components are the tint.
  RegisterPixmanComposite("SRC-component-mask", depth, size, PIXMAN_OP_SRC, same,
                          BenchPicture::Opaque, [] {
                            pixman_color_t c = {0xFFFF, 0xC0C0, 0x8080, 0xFFFF};
                            pixman_image_t* m = pixman_image_create_solid_fill(&c);
                            pixman_image_set_component_alpha(m, 1);
                            return m;
                          });
  RegisterPixmanScale("SRC-nearest-up2", depth, size, size.W / 2, size.H / 2);
  RegisterPixmanScale("SRC-nearest-down2", depth, size, size.W * 2, size.H * 2);

  Register(BenchName("pixman", "fill", depth, size), [=](benchmark::State& state) {
    PixmanImage dst(size.W, size.H, same, BenchPicture::Opaque, 2);
    for (auto _ : state) {
      pixman_fill(reinterpret_cast<uint32_t*>(dst.Buffer.Data()), dst.Buffer.Pitch() / 4, depth,
                  0, 0, size.W, size.H, depth == 16 ? 0x8410u : 0x00808080u);
      benchmark::ClobberMemory();
    }
    SetPixelRate(state, static_cast<double>(size.W) * size.H);
  });
  Register(BenchName("pixman", "OVER-solid-128", depth, size), [=](benchmark::State& state) {
    PixmanImage dst(size.W, size.H, same, BenchPicture::Opaque, 2);
    pixman_color_t c = {0x4040, 0x6060, 0x8080, 0x8080};  // premultiplied, alpha 128
    pixman_image_t* solid = pixman_image_create_solid_fill(&c);
    for (auto _ : state) {
      pixman_image_composite32(PIXMAN_OP_OVER, solid, nullptr, dst.Image, 0, 0, 0, 0, 0, 0,
                               size.W, size.H);
      benchmark::ClobberMemory();
    }
    pixman_image_unref(solid);
    SetPixelRate(state, static_cast<double>(size.W) * size.H);
  });
  // Two triangles covering the screen, the source composited through them
  // (1:1, and a half-size source enlarged twice, nearest-filtered).
  for (int up : {0, 1}) {
  Register(BenchName("pixman", up ? "triangles-up2" : "triangles", depth, size),
           [=](benchmark::State& state) {
    PixmanImage src(up ? size.W / 2 : size.W, up ? size.H / 2 : size.H, same, BenchPicture::Opaque, 1);
    PixmanImage dst(size.W, size.H, same, BenchPicture::Opaque, 2);
    if (up) {
      pixman_transform_t t;
      pixman_transform_init_scale(&t, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
      pixman_image_set_transform(src.Image, &t);
      pixman_image_set_filter(src.Image, PIXMAN_FILTER_NEAREST, nullptr, 0);
    }
    auto fx = [](int v) { return pixman_int_to_fixed(v); };
    pixman_triangle_t tris[2] = {
        {{fx(0), fx(0)}, {fx(size.W), fx(0)}, {fx(0), fx(size.H)}},
        {{fx(size.W), fx(0)}, {fx(0), fx(size.H)}, {fx(size.W), fx(size.H)}},
    };
    for (auto _ : state) {
      pixman_composite_triangles(PIXMAN_OP_OVER, src.Image, dst.Image, PIXMAN_a8, 0, 0, 0, 0, 2,
                                 tris);
      benchmark::ClobberMemory();
    }
    SetPixelRate(state, static_cast<double>(size.W) * size.H);
  });
  }
}

// ---- SDL2 ----

struct SdlSurface {
  PixelBuffer Buffer;
  SDL_Surface* Surface;
  SdlSurface(int w, int h, Uint32 format, BenchPicture picture, uint32_t seed)
      : Buffer(w, h, SDL_BYTESPERPIXEL(format)) {
    if (SDL_BYTESPERPIXEL(format) == 2) {
      FillPicture16(Buffer, picture, seed);
    } else {
      FillPicture32(Buffer, picture, seed);
    }
    Surface = SDL_CreateRGBSurfaceWithFormatFrom(Buffer.Data(), w, h, SDL_BITSPERPIXEL(format),
                                                 Buffer.Pitch(), format);
  }
  ~SdlSurface() { SDL_FreeSurface(Surface); }
};

Uint32 SdlFormat(int depth) { return depth == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888; }

struct SdlBlitSetup {
  Uint32 SourceFormat;
  BenchPicture Picture;
  SDL_BlendMode Mode;
  int AlphaMod;  // -1: none
  bool Key;
  bool ColorMod;
};

void RegisterSdlBlit(const std::string& op, int depth, const BenchSize& size, SdlBlitSetup s) {
  Register(BenchName("sdl", op, depth, size), [=](benchmark::State& state) {
    SdlSurface src(size.W, size.H, s.SourceFormat, s.Picture, 1);
    SdlSurface dst(size.W, size.H, SdlFormat(depth), BenchPicture::Opaque, 2);
    SDL_SetSurfaceBlendMode(src.Surface, s.Mode);
    if (s.AlphaMod >= 0) SDL_SetSurfaceAlphaMod(src.Surface, static_cast<Uint8>(s.AlphaMod));
    if (s.Key) SDL_SetColorKey(src.Surface, SDL_TRUE, depth == 16 ? BenchKey16 : BenchKey32);
    if (s.ColorMod) SDL_SetSurfaceColorMod(src.Surface, 0xFF, 0xC0, 0x80);
    for (auto _ : state) {
      if (SDL_BlitSurface(src.Surface, nullptr, dst.Surface, nullptr) != 0) {
        state.SkipWithError(SDL_GetError());
        break;
      }
      benchmark::ClobberMemory();
    }
    SetPixelRate(state, static_cast<double>(size.W) * size.H);
  });
}

void RegisterSdlScaled(const std::string& op, int depth, const BenchSize& size, int srcW,
                       int srcH) {
  Register(BenchName("sdl", op, depth, size), [=](benchmark::State& state) {
    SdlSurface src(srcW, srcH, SdlFormat(depth), BenchPicture::Opaque, 1);
    SdlSurface dst(size.W, size.H, SdlFormat(depth), BenchPicture::Opaque, 2);
    SDL_SetSurfaceBlendMode(src.Surface, SDL_BLENDMODE_NONE);
    SDL_Rect to = {0, 0, size.W, size.H};
    for (auto _ : state) {
      if (SDL_BlitScaled(src.Surface, nullptr, dst.Surface, &to) != 0) {
        state.SkipWithError(SDL_GetError());
        break;
      }
      benchmark::ClobberMemory();
    }
    SetPixelRate(state, static_cast<double>(size.W) * size.H);
  });
}

void RegisterSdl(int depth, const BenchSize& size) {
  const Uint32 same = SdlFormat(depth);
  RegisterSdlBlit("NONE", depth, size,
                  {same, BenchPicture::Opaque, SDL_BLENDMODE_NONE, -1, false, false});
  RegisterSdlBlit("key", depth, size,
                  {same, BenchPicture::Keyed, SDL_BLENDMODE_NONE, -1, true, false});
  RegisterSdlBlit("BLEND-argb8888", depth, size,
                  {SDL_PIXELFORMAT_ARGB8888, BenchPicture::Alpha, SDL_BLENDMODE_BLEND, -1, false,
                   false});
  for (int p : {128, 100}) {
    RegisterSdlBlit("BLEND-alphamod-" + std::to_string(p), depth, size,
                    {same, BenchPicture::Opaque, SDL_BLENDMODE_BLEND, p, false, false});
  }
  RegisterSdlBlit("ADD", depth, size,
                  {same, BenchPicture::Opaque, SDL_BLENDMODE_ADD, -1, false, false});
  RegisterSdlBlit("ADD-alphamod-128", depth, size,
                  {same, BenchPicture::Opaque, SDL_BLENDMODE_ADD, 128, false, false});
  RegisterSdlBlit("MOD", depth, size,
                  {same, BenchPicture::Opaque, SDL_BLENDMODE_MOD, -1, false, false});
  RegisterSdlBlit("colormod", depth, size,
                  {same, BenchPicture::Opaque, SDL_BLENDMODE_NONE, -1, false, true});
  RegisterSdlScaled("scaled-up2", depth, size, size.W / 2, size.H / 2);
  RegisterSdlScaled("scaled-down2", depth, size, size.W * 2, size.H * 2);

  Register(BenchName("sdl", "FillRect", depth, size), [=](benchmark::State& state) {
    SdlSurface dst(size.W, size.H, same, BenchPicture::Opaque, 2);
    for (auto _ : state) {
      SDL_FillRect(dst.Surface, nullptr, depth == 16 ? 0x8410u : 0x00808080u);
      benchmark::ClobberMemory();
    }
    SetPixelRate(state, static_cast<double>(size.W) * size.H);
  });
  // The software renderer's textured triangles: a quad of two covering the
  // screen, the texture mapped 1:1 or a half-size one enlarged twice.
  for (int up : {0, 1}) {
  Register(BenchName("sdl", up ? "RenderGeometry-up2" : "RenderGeometry", depth, size),
           [=](benchmark::State& state) {
    SdlSurface src(up ? size.W / 2 : size.W, up ? size.H / 2 : size.H, same, BenchPicture::Opaque, 1);
    SdlSurface dst(size.W, size.H, same, BenchPicture::Opaque, 2);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(dst.Surface);
    SDL_Texture* texture = renderer ? SDL_CreateTextureFromSurface(renderer, src.Surface) : nullptr;
    if (!texture) {
      state.SkipWithError(SDL_GetError());
      if (renderer) SDL_DestroyRenderer(renderer);
      for (auto _ : state) {
      }
      return;
    }
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    const float w = static_cast<float>(size.W), h = static_cast<float>(size.H);
    const SDL_Color white = {255, 255, 255, 255};
    SDL_Vertex v[4] = {{{0, 0}, white, {0, 0}},
                       {{w, 0}, white, {1, 0}},
                       {{0, h}, white, {0, 1}},
                       {{w, h}, white, {1, 1}}};
    const int indices[6] = {0, 1, 2, 1, 2, 3};
    for (auto _ : state) {
      SDL_RenderGeometry(renderer, texture, v, 4, indices, 6);
      SDL_RenderFlush(renderer);
      benchmark::ClobberMemory();
    }
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SetPixelRate(state, static_cast<double>(size.W) * size.H);
  });
  }
}

}  // namespace

void RegisterPeerBenchmarks() {
  for (const BenchSize& size : BenchSizes()) {
    for (int depth : {32, 16}) {
      RegisterMemcpy(depth, size);
      RegisterPixman(depth, size);
      RegisterSdl(depth, size);
    }
    // The converting copies, named by the destination's depth.
    RegisterPixmanComposite("convert-565-to-8888", 32, size, PIXMAN_OP_SRC, PIXMAN_r5g6b5,
                            BenchPicture::Opaque, {});
    RegisterPixmanComposite("convert-8888-to-565", 16, size, PIXMAN_OP_SRC, PIXMAN_x8r8g8b8,
                            BenchPicture::Opaque, {});
    RegisterSdlBlit("convert-565-to-8888", 32, size,
                    {SDL_PIXELFORMAT_RGB565, BenchPicture::Opaque, SDL_BLENDMODE_NONE, -1, false,
                     false});
    RegisterSdlBlit("convert-8888-to-565", 16, size,
                    {SDL_PIXELFORMAT_RGB888, BenchPicture::Opaque, SDL_BLENDMODE_NONE, -1, false,
                     false});
  }
}
