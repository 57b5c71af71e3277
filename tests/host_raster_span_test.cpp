// The rasteriser's quick paths (values stepped along a row, stages chosen
// once per draw, texels copied as raw bits) against the slow reference, byte
// for byte: game-like batches of quads under each stage and blend setup the
// game draws with, in every texture and target format it uses.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "host/HostRaster.h"
#include "render/VectorRows.h"
#include "support/RasterReference.h"

namespace {

const HostRasterFormat A8R8G8B8{4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u};
const HostRasterFormat X8R8G8B8{4, 0xFF0000, 0xFF00, 0xFF, 0};
const HostRasterFormat R5G6B5{2, 0xF800, 0x07E0, 0x001F, 0};
const HostRasterFormat A1R5G5B5{2, 0x7C00, 0x03E0, 0x001F, 0x8000};
const HostRasterFormat A4R4G4B4{2, 0x0F00, 0x00F0, 0x000F, 0xF000};
const HostRasterFormat Formats[] = {A8R8G8B8, X8R8G8B8, R5G6B5, A1R5G5B5, A4R4G4B4};

struct Vertex {  // XYZRHW | DIFFUSE | TEX1
  float X, Y, Z, Rhw;
  uint32_t Diffuse;
  float U, V;
};
constexpr DWORD QuadFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct Pixels {
  Pixels(int w, int h, HostRasterFormat f) : W(w), H(h), F(f), Pitch(w * f.Bytes + 6) {
    Bytes.resize(static_cast<size_t>(Pitch) * h);
  }
  HostRasterImage View() { return {Bytes.data(), W, H, Pitch, F}; }
  int W, H;
  HostRasterFormat F;
  ptrdiff_t Pitch;
  std::vector<uint8_t> Bytes;
};

// One stage (or none) and the tests and blend around it.
struct DrawSetup {
  const char* Name;
  bool Textured;
  DWORD ColorOp, ColorArg1, ColorArg2, AlphaOp, AlphaArg1, AlphaArg2;
  DWORD AlphaTest, AlphaFunc, AlphaRef;
  DWORD Blend, Src, Dest;
};

const DrawSetup Setups[] = {
    {"image, alpha tested", true, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT,
     D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, 1, D3DCMP_GREATER, 0, 0, D3DBLEND_ONE,
     D3DBLEND_ZERO},
    {"image, alpha tested at a level", true, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT,
     D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, 1, D3DCMP_GREATEREQUAL, 0x80, 0,
     D3DBLEND_ONE, D3DBLEND_ZERO},
    {"image, vertex alpha", true, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT,
     D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, D3DCMP_ALWAYS, 0, 0, D3DBLEND_ONE,
     D3DBLEND_ZERO},
    {"modulated image, blended", true, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
     D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, 0, D3DCMP_ALWAYS, 0, 1, D3DBLEND_SRCALPHA,
     D3DBLEND_INVSRCALPHA},
    {"modulated image and alpha, added", true, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TEXTURE,
     D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, D3DCMP_ALWAYS, 0, 1, D3DBLEND_SRCALPHA,
     D3DBLEND_ONE},
    {"image multiplying the target", true, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT,
     D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, 0, D3DCMP_ALWAYS, 0, 1, D3DBLEND_ZERO,
     D3DBLEND_SRCCOLOR},
    {"image, both source alpha", true, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT,
     D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, 1, D3DCMP_NOTEQUAL, 0x40, 1,
     D3DBLEND_BOTHSRCALPHA, D3DBLEND_ZERO},
    {"box", false, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2,
     D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, D3DCMP_ALWAYS, 0, 0, D3DBLEND_ONE, D3DBLEND_ZERO},
    {"box, blended", false, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2,
     D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, D3DCMP_ALWAYS, 0, 1, D3DBLEND_SRCALPHA,
     D3DBLEND_INVSRCALPHA},
    {"box inverting the target", false, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT,
     D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, D3DCMP_ALWAYS, 0, 1,
     D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO},
    {"no stage", false, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE,
     D3DTA_TEXTURE, D3DTA_CURRENT, 1, D3DCMP_LESS, 0xC0, 0, D3DBLEND_ONE, D3DBLEND_ZERO},
    {"texture bound, diffuse chosen", true, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE,
     D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, 0, D3DCMP_ALWAYS, 0, 0, D3DBLEND_ONE,
     D3DBLEND_ZERO},
};

HostRasterState StateFor(const DrawSetup& setup, int w, int h, std::mt19937& r) {
  HostRasterState s{};
  // Now and then a clip inside the target.
  s.Clip = r() % 3 ? RECT{0, 0, w, h}
                   : RECT{static_cast<LONG>(r() % 6), static_cast<LONG>(r() % 6),
                          static_cast<LONG>(w - r() % 6), static_cast<LONG>(h - r() % 6)};
  s.ShadeMode = r() % 2 ? D3DSHADE_FLAT : D3DSHADE_GOURAUD;
  s.CullMode = D3DCULL_NONE;
  s.ZFunc = D3DCMP_LESSEQUAL;
  s.AlphaTestEnable = setup.AlphaTest;
  s.AlphaFunc = setup.AlphaFunc;
  s.AlphaRef = setup.AlphaRef;
  s.AlphaBlendEnable = setup.Blend;
  s.SrcBlend = setup.Src;
  s.DestBlend = setup.Dest;
  s.TextureFactor = 0xFFFFFFFF;
  for (HostRasterStage& st : s.Stages) {
    st = {D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT,
          0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTFG_POINT, 0, nullptr};
  }
  HostRasterStage& st = s.Stages[0];
  st.ColorOp = setup.ColorOp;
  st.ColorArg1 = setup.ColorArg1;
  st.ColorArg2 = setup.ColorArg2;
  st.AlphaOp = setup.AlphaOp;
  st.AlphaArg1 = setup.AlphaArg1;
  st.AlphaArg2 = setup.AlphaArg2;
  st.AddressU = r() % 4 ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP;
  st.AddressV = r() % 4 ? D3DTADDRESS_CLAMP : D3DTADDRESS_MIRROR;
  return s;
}

// A quad from (x, y), w x h pixels, showing texels (u0, v0) .. (u1, v1) of a
// tw x th texture, in the layer's vertex order.
void AddQuad(std::vector<Vertex>& out, float x, float y, float w, float h, float u0, float v0,
             float u1, float v1, const uint32_t colors[4]) {
  const Vertex tl{x, y, 0, 1, colors[0], u0, v0}, tr{x + w, y, 0, 1, colors[1], u1, v0},
      bl{x, y + h, 0, 1, colors[2], u0, v1}, br{x + w, y + h, 0, 1, colors[3], u1, v1};
  out.insert(out.end(), {tl, tr, bl, br, bl, tr});
}

// Quads as the game places them, and the cases around them: 1:1 on the
// half-pixel grid and on whole pixels (centres on texel edges), sub-pixel
// offsets, stretched, shrunk, mirrored, past the target's edges, and a
// random triangle.
std::vector<Vertex> Batch(std::mt19937& r, int w, int h, int tw, int th) {
  std::vector<Vertex> v;
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int q = 0; q < 2; ++q) {
    uint32_t colors[4];
    const uint32_t base = r() % 2 ? 0xFFFFFFFFu : static_cast<uint32_t>(r());
    for (uint32_t& c : colors) c = r() % 3 ? base : static_cast<uint32_t>(r());
    const float x = static_cast<float>(static_cast<int>(r() % (w + 8)) - 8);
    const float y = static_cast<float>(static_cast<int>(r() % (h + 8)) - 8);
    const float qw = static_cast<float>(1 + r() % tw), qh = static_cast<float>(1 + r() % th);
    const float ox = static_cast<float>(r() % (tw - static_cast<int>(qw) + 1));
    const float oy = static_cast<float>(r() % (th - static_cast<int>(qh) + 1));
    float u0 = ox / tw, v0 = oy / th, u1 = (ox + qw) / tw, v1 = (oy + qh) / th;
    switch (r() % 7) {
      case 0:  // 1:1, the half-pixel grid
      case 1:
        AddQuad(v, x - 0.5f, y - 0.5f, qw, qh, u0, v0, u1, v1, colors);
        break;
      case 2:  // 1:1 on whole pixels
        AddQuad(v, x, y, qw, qh, u0, v0, u1, v1, colors);
        break;
      case 3:  // a sub-pixel offset
        AddQuad(v, x + unit(r), y + unit(r), qw, qh, u0, v0, u1, v1, colors);
        break;
      case 4: {  // stretched or shrunk, by whole and odd factors
        const float sx = (r() % 2 ? 2.0f : 0.5f) * (r() % 3 ? 1.0f : 1.37f);
        const float sy = (r() % 2 ? 2.0f : 0.5f) * (r() % 3 ? 1.0f : 0.81f);
        AddQuad(v, x - 0.5f, y - 0.5f, qw * sx, qh * sy, u0, v0, u1, v1, colors);
        break;
      }
      case 5:  // mirrored on one axis or both
        if (r() % 2) std::swap(u0, u1);
        if (r() % 2) std::swap(v0, v1);
        AddQuad(v, x - 0.5f, y - 0.5f, qw, qh, u0, v0, u1, v1, colors);
        break;
      default: {  // a random triangle
        std::uniform_real_distribution<float> px(-6.0f, w + 6.0f), py(-6.0f, h + 6.0f),
            uv(-0.3f, 1.3f);
        for (int k = 0; k < 3; ++k) v.push_back({px(r), py(r), 0, 1, colors[k], uv(r), uv(r)});
        break;
      }
    }
  }
  return v;
}

// Every vector level the rows choose from (each clamped to the machine's).
const int Levels[] = {VectorLevelScalar, VectorLevelSse2, VectorLevelAvx2};

struct LevelGuard {
  explicit LevelGuard(int level) { ForceVectorLevelForTests(level); }
  ~LevelGuard() { ForceVectorLevelForTests(-1); }
};

// The batch drawn by both onto the same random target: every byte alike.
void ExpectLikeTheReference(const HostRasterBatch& batch, const HostRasterState& state, int w,
                            int h, const HostRasterFormat& format, std::mt19937& r) {
  Pixels got(w, h, format), want(w, h, format);
  for (uint8_t& b : got.Bytes) b = static_cast<uint8_t>(r());
  want.Bytes = got.Bytes;
  const HostRasterTarget gt{got.View(), nullptr, 0}, wt{want.View(), nullptr, 0};
  HostRasterDraw(batch, gt, state);
  ReferenceRasterDraw(batch, wt, state);
  ASSERT_EQ(got.Bytes, want.Bytes);
}

TEST(RasterSpans, GameLikeBatchesMatchTheReferenceByteForByte) {
  const int w = 44, h = 36;
  for (int level : Levels) {
  SCOPED_TRACE(level);
  LevelGuard guard(level);
  for (const DrawSetup& setup : Setups) {
    std::mt19937 r(7);
    for (int round = 0; round < 30; ++round) {
      const HostRasterFormat targetFormat = Formats[r() % 5], textureFormat = Formats[r() % 5];
      // Power-of-two and other sizes.
      const int tw = r() % 2 ? 16 : 21, th = r() % 2 ? 8 : 13;
      Pixels texture(tw, th, textureFormat);
      for (uint8_t& b : texture.Bytes) b = static_cast<uint8_t>(r());
      HostRasterImage textureView = texture.View();
      HostRasterState state = StateFor(setup, w, h, r);
      if (setup.Textured) state.Stages[0].Texture = &textureView;
      const std::vector<Vertex> v = Batch(r, w, h, tw, th);
      const HostRasterBatch batch{D3DPT_TRIANGLELIST, QuadFvf, v.data(),
                                  static_cast<DWORD>(v.size()), nullptr, 0};
      ExpectLikeTheReference(batch, state, w, h, targetFormat, r);
      if (HasFatalFailure()) FAIL() << setup.Name << ", round " << round;
    }
  }
  }
}

// The rows drawn whole (rectangles of two triangles, runs of texels one a
// pixel, the vector blends over the target) at every vector level: every
// width around the registers' sizes, lists and strips, either diagonal,
// clipped, past the texture's edge, on and off the texel grid, with the
// texture and target formats the vector rows take and others.
TEST(RasterSpans, WholeRowsMatchTheReferenceAtEveryVectorLevel) {
  struct Pair {
    HostRasterFormat Texture, Target;
  };
  const HostRasterFormat X1R5G5B5{2, 0x7C00, 0x03E0, 0x001F, 0};
  const Pair pairs[] = {{A8R8G8B8, X8R8G8B8}, {A4R4G4B4, R5G6B5},   {A8R8G8B8, A8R8G8B8},
                        {R5G6B5, R5G6B5},     {X8R8G8B8, X8R8G8B8}, {A1R5G5B5, R5G6B5},
                        {A4R4G4B4, X8R8G8B8}, {X1R5G5B5, R5G6B5},   {A1R5G5B5, X8R8G8B8},
                        {X1R5G5B5, X8R8G8B8}, {A8R8G8B8, R5G6B5}};
  const int pairCount = static_cast<int>(std::size(pairs));
  const DWORD functions[] = {D3DCMP_GREATER, D3DCMP_GREATEREQUAL, D3DCMP_NOTEQUAL, D3DCMP_LESS,
                             D3DCMP_EQUAL,   D3DCMP_LESSEQUAL,    D3DCMP_NEVER,    D3DCMP_ALWAYS};
  const DWORD references[] = {0, 0x80, 0xFF, 0x3C};
  const DWORD blends[][2] = {{0, 0}, {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
                             {D3DBLEND_BOTHSRCALPHA, D3DBLEND_ZERO}};
  const int w = 80, h = 12, tw = 72, th = 20;
  for (int level : Levels) {
    SCOPED_TRACE(level);
    LevelGuard guard(level);
    std::mt19937 r(23);
    for (int round = 0; round < 60 * pairCount; ++round) {
      const Pair& pair = pairs[round % pairCount];
      Pixels texture(tw, th, pair.Texture);
      for (uint8_t& b : texture.Bytes) b = static_cast<uint8_t>(r());
      // Clear and opaque texels in runs as well as every alpha between.
      if (pair.Texture.AlphaMask && round % 3 == 0) {
        for (int y = 0; y < th; ++y) {
          for (int x = 0; x < tw; ++x) {
            uint8_t* p = texture.Bytes.data() + y * texture.Pitch + x * pair.Texture.Bytes;
            const bool opaque = (x / 5 + y) % 2 != 0;
            if (pair.Texture.Bytes == 4) {
              p[3] = opaque ? 0xFF : 0;
            } else {
              p[1] = opaque ? static_cast<uint8_t>(p[1] | 0xF0) : static_cast<uint8_t>(p[1] & 0x0F);
            }
          }
        }
      }
      HostRasterImage textureView = texture.View();
      const bool textured = round % 13 != 0;
      // The image as it is, or modulated by the diffuse colour (its alpha
      // too, as tinted glyphs); a box.
      DrawSetup setup = Setups[textured ? (round % 5 == 4 ? 3 : (round % 7 == 3 ? 4 : 0)) : 7];
      setup.AlphaTest = round % 3 == 0;
      setup.AlphaFunc = functions[r() % 8];
      setup.AlphaRef = references[r() % 4];
      if (r() % 2 && pair.Texture.AlphaMask) {
        // A texel's own alpha, so that some texels meet the reference.
        const uint8_t* p = texture.Bytes.data() + (r() % th) * texture.Pitch +
                           (r() % tw) * pair.Texture.Bytes;
        const uint32_t value = pair.Texture.Bytes == 4 ? p[3] : (p[1] >> 4) | (p[1] & 0xF0);
        setup.AlphaRef = pair.Texture.AlphaMask == 0x8000 ? (p[1] & 0x80 ? 0xFF : 0) : value;
      }
      const DWORD* blend = blends[(round / 8) % 3];
      setup.Blend = blend[0] != 0;
      setup.Src = blend[0] ? blend[0] : D3DBLEND_ONE;
      setup.Dest = blend[0] ? blend[1] : D3DBLEND_ZERO;
      HostRasterState state = StateFor(setup, w, h, r);
      state.Stages[0].Texture = textured ? &textureView : nullptr;
      const int qw = 1 + static_cast<int>(r() % 70), qh = 1 + static_cast<int>(r() % 10);
      const int x = static_cast<int>(r() % 20) - 6, y = static_cast<int>(r() % 6) - 3;
      const int ox = static_cast<int>(r() % 8) - 2, oy = static_cast<int>(r() % 12) - 2;
      const float shift = round % 7 == 0 ? 0.25f : (round % 7 == 1 ? 0.0f : -0.5f);
      const float u0 = static_cast<float>(ox) / tw, v0 = static_cast<float>(oy) / th;
      const float u1 = static_cast<float>(ox + qw) / tw, v1 = static_cast<float>(oy + qh) / th;
      uint32_t colors[4];
      const uint32_t tints[] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0x80FFC040u, 0xFF3FA0E0u};
      const uint32_t tint = tints[r() % 4];
      for (uint32_t& c : colors) c = tint;
      if (round % 17 == 0) colors[3] = 0x40102030u;
      std::vector<Vertex> v;
      AddQuad(v, x + shift, y + shift, static_cast<float>(qw), static_cast<float>(qh), u0, v0, u1, v1,
              colors);
      D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
      if (round % 2) {
        // The same corners as a strip: top-left, top-right, bottom-left,
        // bottom-right, or its other diagonal.
        const Vertex tl = v[0], tr = v[1], bl = v[2], br = v[3];
        v = round % 4 == 1 ? std::vector<Vertex>{tl, tr, bl, br} : std::vector<Vertex>{tr, br, tl, bl};
        type = D3DPT_TRIANGLESTRIP;
      } else if (round % 4 == 2) {
        // The list's other diagonal.
        const Vertex tl = v[0], tr = v[1], bl = v[2], br = v[3];
        v = {tl, tr, br, tl, br, bl};
      }
      const HostRasterBatch batch{type, QuadFvf, v.data(), static_cast<DWORD>(v.size()), nullptr, 0};
      ExpectLikeTheReference(batch, state, w, h, pair.Target, r);
      if (HasFatalFailure()) FAIL() << "round " << round;
    }
  }
}

TEST(RasterSpans, WideRowsAndLargeCoordinatesMatchTheReference) {
  // Rows longer than the stepped chunk, and coordinates far beyond the
  // texture, where stepping must still give the rule's texels.
  std::mt19937 r(11);
  const int w = 150, h = 6;
  Pixels texture(32, 4, X8R8G8B8);
  for (uint8_t& b : texture.Bytes) b = static_cast<uint8_t>(r());
  HostRasterImage textureView = texture.View();
  const float spans[] = {1.0f, 1.0f / 3.0f, 5000.0f, 3.0e6f};
  for (int round = 0; round < 16; ++round) {
    HostRasterState state = StateFor(Setups[2], w, h, r);
    state.Stages[0].Texture = &textureView;
    state.Stages[0].AddressU = D3DTADDRESS_WRAP;
    const float span = spans[round % 4], start = round % 8 < 4 ? 0.0f : -span * 0.7f;
    std::vector<Vertex> v;
    const uint32_t colors[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    AddQuad(v, -0.5f + (round % 3) * 0.25f, -0.5f, w, h, start, 0, start + span, 1, colors);
    Pixels got(w, h, X8R8G8B8), want(w, h, X8R8G8B8);
    const HostRasterTarget gt{got.View(), nullptr, 0}, wt{want.View(), nullptr, 0};
    const HostRasterBatch batch{D3DPT_TRIANGLELIST, QuadFvf, v.data(), 6, nullptr, 0};
    HostRasterDraw(batch, gt, state);
    ReferenceRasterDraw(batch, wt, state);
    ASSERT_EQ(got.Bytes, want.Bytes) << "round " << round;
  }
}

}  // namespace
