// The host rasteriser: each rule as a table of hand-computed pixels, and
// random batches against the slow reference, pixel for pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "host/HostRaster.h"
#include "support/RasterReference.h"

namespace {

// Drives a software triangle and line rasteriser through small in-memory targets and compares the
// resulting colour and depth bits. A test starts from BaseState, changes the fields it is about,
// hands typed vertices to Draw, which validates the batch before drawing it, and reads the target
// back with Raw, DepthAt or Covered. DrawOne shortens this to one representative pixel for the
// stage, format, alpha and blend tables. Where the answer is too long to write out, the same batch
// also goes to ReferenceRasterDraw and the two images are compared. States and batches hold bare
// pointers to textures, vertices and indices, so those must outlive the draw.
HostRasterFormat Format(int bytes, uint32_t r, uint32_t g, uint32_t b, uint32_t a = 0) {
  return {bytes, r, g, b, a};
}
// An alpha mask of 0, the default of Format, marks a format without alpha: its texels read as
// alpha 255 and its unused bits are written as ones.
const HostRasterFormat R5G6B5 = Format(2, 0xF800, 0x07E0, 0x001F);
const HostRasterFormat X1R5G5B5 = Format(2, 0x7C00, 0x03E0, 0x001F);
const HostRasterFormat X8R8G8B8 = Format(4, 0xFF0000, 0xFF00, 0xFF);
const HostRasterFormat A1R5G5B5 = Format(2, 0x7C00, 0x03E0, 0x001F, 0x8000);
const HostRasterFormat A4R4G4B4 = Format(2, 0x0F00, 0x00F0, 0x000F, 0xF000);
const HostRasterFormat A8R8G8B8 = Format(4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
// The random test picks from this array with r() % 6, so that modulus must follow the length; a
// new order also changes which batches its seed produces.
const HostRasterFormat AllFormats[] = {R5G6B5, X1R5G5B5, X8R8G8B8, A1R5G5B5, A4R4G4B4, A8R8G8B8};

// Pixels in memory with a padded pitch, optionally with a depth buffer.
class Image {
 public:
  // Members are initialised in the order they are declared, not as listed here. Bytes is sized
  // from the member Pitch, so Pitch must stay declared before it. The 8 spare bytes make the pitch
  // differ from width times pixel size: 4 pixels of 2 bytes give 16, not 8, so code that ignored
  // the pitch would put the second row in the wrong place.
  Image(int w, int h, HostRasterFormat f, bool depth = false)
      : W(w), H(h), F(f), Pitch(w * f.Bytes + 8), Bytes(static_cast<size_t>(Pitch) * h, 0) {
    // Depth is 16 bits a pixel with no row padding, unlike the colour rows, and starts at 0xFFFF,
    // the farthest value.
    if (depth) Depth.assign(static_cast<size_t>(w) * 2 * h, 0xFF);
  }
  // The returned record points into Bytes, so it is valid while this Image lives and Bytes is not
  // resized. Later SetRaw calls are visible through it.
  HostRasterImage View() { return {Bytes.data(), W, H, Pitch, F}; }
  HostRasterTarget Target() {
    // An image made without depth passes a null depth pointer, which is how the rasteriser is told
    // that there is no depth buffer.
    return {View(), Depth.empty() ? nullptr : Depth.data(), W * 2};
  }
  // Copies F.Bytes bytes into a zeroed word. On a little-endian machine a 2-byte pixel lands in
  // the low half and the high half stays 0, so results compare directly with constants such as
  // 0xC71E.
  uint32_t Raw(int x, int y) const {
    uint32_t v = 0;
    std::memcpy(&v, &Bytes[static_cast<size_t>(y) * Pitch + x * F.Bytes], F.Bytes);
    return v;
  }
  // Stores the low F.Bytes bytes of v. Tests rely on this when they pass 32-bit random numbers to
  // 16-bit formats: the high half is dropped.
  void SetRaw(int x, int y, uint32_t v) {
    std::memcpy(&Bytes[static_cast<size_t>(y) * Pitch + x * F.Bytes], &v, F.Bytes);
  }
  // Goes through SetRaw pixel by pixel, so the padding at the end of the rows keeps its zeros.
  void Fill(uint32_t v) {
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) SetRaw(x, y, v);
    }
  }
  // Joins the two bytes low first. There is no check that a depth buffer exists, so the image must
  // have been made with depth = true.
  uint16_t DepthAt(int x, int y) const {
    return static_cast<uint16_t>(Depth[(y * W + x) * 2] | (Depth[(y * W + x) * 2 + 1] << 8));
  }
  int W, H;
  HostRasterFormat F;
  ptrdiff_t Pitch;
  std::vector<uint8_t> Bytes;
  std::vector<uint8_t> Depth;
};

// The vertex structs are handed over as raw bytes, so the order and size of the fields must match
// what the FVF code describes: position, diffuse, specular if present, then the coordinate sets.
struct V0 {  // FVF 0x44
  float X, Y, Z, Rhw;
  uint32_t Diffuse;
};
struct V1 {  // FVF 0x144
  float X, Y, Z, Rhw;
  uint32_t Diffuse;
  float U, V;
};
struct V2 {  // FVF 0x2C4
  float X, Y, Z, Rhw;
  uint32_t Diffuse, Specular;
  float U0, V0, U1, V1;
};
// Each constant belongs to the struct with the same digit. Draw cannot check the pairing, so a V1
// array sent with Fvf0 would be walked with a stride of 20 instead of 28.
constexpr DWORD Fvf0 = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
constexpr DWORD Fvf1 = Fvf0 | D3DFVF_TEX1;
constexpr DWORD Fvf2 = Fvf0 | D3DFVF_SPECULAR | D3DFVF_TEX2;
// Padding or a new field would shift the vertices after the first away from the stride the FVF
// implies. RasterBatch checks the same three numbers against HostRasterVertexStride.
static_assert(sizeof(V0) == 20 && sizeof(V1) == 28 && sizeof(V2) == 40, "vertex layouts");

// The device's defaults, drawing the diffuse colour, nothing culled.
HostRasterState BaseState(int w, int h) {
  // Zero-initialising leaves alpha test and blending off and AlphaRef at 0, so the lines below
  // list the values that are not zero or that deserve naming.
  HostRasterState s{};
  // Left, top, right, bottom, with right and bottom exclusive: {0, 0, w, h} admits x up to w - 1.
  s.Clip = {0, 0, w, h};
  s.ShadeMode = D3DSHADE_GOURAUD;
  s.CullMode = D3DCULL_NONE;
  s.ZEnable = D3DZB_FALSE;
  s.ZWriteEnable = 1;
  s.ZFunc = D3DCMP_LESSEQUAL;
  s.AlphaFunc = D3DCMP_ALWAYS;
  s.SrcBlend = D3DBLEND_ONE;
  s.DestBlend = D3DBLEND_ZERO;
  s.TextureFactor = 0xFFFFFFFF;
  // Stage 0 multiplies texture by current colour. With no texture, which reads as white, this
  // yields the diffuse colour, but alpha is taken from the texture and so is not the diffuse
  // alpha. Tests that need the diffuse alpha set stage 0's ColorOp to DISABLE. The initialiser is
  // positional and depends on the field order of HostRasterStage.
  for (DWORD i = 0; i < HostD3DStageCount; ++i) {
    s.Stages[i] = {i == 0 ? DWORD{D3DTOP_MODULATE} : DWORD{D3DTOP_DISABLE},
                   D3DTA_TEXTURE,
                   D3DTA_CURRENT,
                   i == 0 ? DWORD{D3DTOP_SELECTARG1} : DWORD{D3DTOP_DISABLE},
                   D3DTA_TEXTURE,
                   D3DTA_CURRENT,
                   i,
                   D3DTADDRESS_WRAP,
                   D3DTADDRESS_WRAP,
                   D3DTFG_POINT,
                   0,
                   nullptr};
  }
  return s;
}

// V is deduced from the vertices while fvf is given separately, so the caller must keep them in
// step. Leaving indices out sends a null index pointer, which draws the vertices in their own
// order.
template <typename V>
void Draw(Image& target, const HostRasterState& state, D3DPRIMITIVETYPE type, DWORD fvf,
          const std::vector<V>& v, const std::vector<WORD>& indices = {}) {
  const HostRasterBatch batch{type,
                              fvf,
                              v.data(),
                              static_cast<DWORD>(v.size()),
                              indices.empty() ? nullptr : indices.data(),
                              static_cast<DWORD>(indices.size())};
  // A fatal assertion returns from this helper, not from the test. After a rejected batch the test
  // goes on with an untouched target and its later checks fail as well.
  ASSERT_EQ(HostRasterCheck(batch), D3D_OK);
  HostRasterTarget t = target.Target();
  HostRasterDraw(batch, t, state);
}

// The pixels a draw changed in a target filled with 0, as a set of (x, y).
std::vector<std::pair<int, int>> Covered(const Image& image) {
  std::vector<std::pair<int, int>> out;
  for (int y = 0; y < image.H; ++y) {
    for (int x = 0; x < image.W; ++x) {
      if (image.Raw(x, y) != 0) out.emplace_back(x, y);
    }
  }
  return out;
}

// Both triangles wind clockwise on screen and share the diagonal from top right to bottom left.
// Pixels on that diagonal must go to exactly one of them.
std::vector<V0> Quad(float x1, float y1, float x2, float y2, uint32_t c = 0xFFFFFFFF) {
  // The layer's order: TL, TR, BL, BR, BL, TR.
  return {{x1, y1, 0, 1, c}, {x2, y1, 0, 1, c}, {x1, y2, 0, 1, c},
          {x2, y2, 0, 1, c}, {x1, y2, 0, 1, c}, {x2, y1, 0, 1, c}};
}

// ---- Coverage ----

TEST(RasterCoverage, BoxCoversItsPixelsOnly) {
  Image target(32, 24, X8R8G8B8);
  HostRasterState state = BaseState(32, 24);
  // Pixel centres lie on whole coordinates. Left and top edges own the centres they pass through,
  // right and bottom edges do not, so x runs 10 to 19 and y 10 to 14: 10 * 5 = 50 pixels.
  Draw(target, state, D3DPT_TRIANGLELIST, Fvf0, Quad(10, 10, 20, 15));
  const auto covered = Covered(target);
  ASSERT_EQ(covered.size(), 50u);
  for (auto [x, y] : covered) {
    EXPECT_TRUE(x >= 10 && x <= 19 && y >= 10 && y <= 14) << x << "," << y;
  }
}

TEST(RasterCoverage, HalfPixelShiftedQuadCoversTheSameBox) {
  // A graph quad at (10, 10) of 10 x 5 is sent shifted by -0.5.
  Image target(32, 24, X8R8G8B8);
  // No edge meets a centre here: the first centre right of 9.5 is 10 and the last one left of 19.5
  // is 19, so the tie rule that decides the previous test plays no part.
  Draw(target, BaseState(32, 24), D3DPT_TRIANGLELIST, Fvf0, Quad(9.5f, 9.5f, 19.5f, 14.5f));
  const auto covered = Covered(target);
  ASSERT_EQ(covered.size(), 50u);
  EXPECT_EQ(covered.front(), std::make_pair(10, 10));
  EXPECT_EQ(covered.back(), std::make_pair(19, 14));
}

// P holds x, y for the three corners in turn.
struct TriangleCase {
  const char* Name;
  float P[6];
  size_t Pixels;  // expected count
};

// Worked example, "snapped onto the centres": once 3.001 has snapped to 3 the slanted edge is x +
// y = 7 and its centres are left out. Row 1 keeps 3..5, row 2 keeps 3..4 and row 3 keeps 3.
// Without snapping, column 3 would lie outside and three pixels would remain.
TEST(RasterCoverage, TrianglesAsTable) {
  const TriangleCase cases[] = {
      {"zero area", {2, 2, 8, 8, 5, 5}, 0},
      {"single centre on left edge", {3, 2.5f, 3, 3.5f, 4, 3}, 1},     // centre (3, 3) on left edge
      {"single centre on right edge", {3, 2.5f, 4, 3, 3, 3.5f}, 1},    // order does not matter
      {"apex on a centre left out", {2, 2.5f, 3, 3, 2, 3.5f}, 1},      // (2, 3) kept, (3, 3) not
      {"top edge kept", {2, 3, 6, 3, 4, 5}, 6},                        // row 3: 2..5, row 4: 3..4
      {"bottom edge left out", {4, 1, 6, 3, 2, 3}, 2},                 // row 2: 3..4 only
      {"sliver between centres", {2.1f, 1, 2.9f, 1, 2.5f, 9}, 0},
      {"snapped onto the centres", {3.001f, 1, 6, 1, 3.001f, 4}, 6},  // 3 + 2 + 1; 3 unsnapped
  };
  // Two checks complement each other: the comparison with the slow drawing pins down which pixels
  // are hit, and the written count catches a mistake shared by both rasterisers.
  for (const TriangleCase& c : cases) {
    Image target(12, 12, X8R8G8B8);
    const std::vector<V0> v = {{c.P[0], c.P[1], 0, 1, ~0u}, {c.P[2], c.P[3], 0, 1, ~0u},
                               {c.P[4], c.P[5], 0, 1, ~0u}};
    Draw(target, BaseState(12, 12), D3DPT_TRIANGLELIST, Fvf0, v);
    Image reference(12, 12, X8R8G8B8);
    HostRasterTarget rt = reference.Target();
    HostRasterState state = BaseState(12, 12);
    ReferenceRasterDraw({D3DPT_TRIANGLELIST, Fvf0, v.data(), 3, nullptr, 0}, rt, state);
    EXPECT_EQ(Covered(target), Covered(reference)) << c.Name;
    EXPECT_EQ(Covered(target).size(), c.Pixels) << c.Name;
  }
}

// A mesh over (-0.5, -0.5)-(W - 0.5, H - 0.5) with jittered inner vertices,
// drawn additively with 1: every pixel is covered exactly once.
TEST(RasterCoverage, MeshCoversEveryPixelOnce) {
  // Cells are about 7.1 by 6.9 pixels. Moving the inner corners by up to 1.5 in both directions
  // cannot turn a triangle over, so the mesh has no folds and single coverage is a fair demand. A
  // larger jitter or smaller cells could break that.
  const int cols = 9, rows = 7, w = 64, h = 48;
  std::mt19937 random(7);
  std::uniform_real_distribution<float> jitter(-1.5f, 1.5f);
  std::vector<V0> grid;
  for (int r = 0; r <= rows; ++r) {
    for (int c = 0; c <= cols; ++c) {
      float x = -0.5f + static_cast<float>(c) * w / cols, y = -0.5f + static_cast<float>(r) * h / rows;
      // Vertices on the left and right borders keep their x, and those on the top and bottom keep
      // their y. The outline stays an exact rectangle half a pixel outside the outer centres.
      if (c > 0 && c < cols) x += jitter(random);
      if (r > 0 && r < rows) y += jitter(random);
      grid.push_back({x, y, 0, 1, 0x01010101});
    }
  }
  std::vector<WORD> list, strip;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      // Vertices are numbered along rows of cols + 1 = 10. The cell at r = 1, c = 2 has tl = 12,
      // tr = 13, bl = 22 and br = 23.
      const WORD tl = static_cast<WORD>(r * (cols + 1) + c), tr = tl + 1;
      const WORD bl = static_cast<WORD>(tl + cols + 1), br = bl + 1;
      // Neighbouring cells are split along opposite diagonals, so the shared edges in the list
      // slope both ways.
      const bool flip = (r + c) % 2 == 1;
      for (WORD i : flip ? std::vector<WORD>{tl, tr, br, tl, br, bl} : std::vector<WORD>{tl, tr, bl, br, bl, tr}) {
        list.push_back(i);
      }
    }
  }
  // The same mesh as strips joined by degenerate triangles.
  for (int r = 0; r < rows; ++r) {
    // Repeats the first index of the new row, as the end of the loop repeats the last index of the
    // old one. The triangles that span the join therefore contain a doubled vertex, have no area
    // and draw nothing.
    if (r > 0) strip.push_back(static_cast<WORD>((r + 1) * (cols + 1)));
    for (int c = 0; c <= cols; ++c) {
      strip.push_back(static_cast<WORD>((r + 1) * (cols + 1) + c));
      strip.push_back(static_cast<WORD>(r * (cols + 1) + c));
    }
    if (r + 1 < rows) strip.push_back(strip.back());
  }
  // The list shares vertices through its indices while the strip reuses the previous two, so
  // primitive assembly differs but the outcome must not.
  for (const auto& [type, indices] : {std::make_pair(D3DPT_TRIANGLELIST, list),
                                      std::make_pair(D3DPT_TRIANGLESTRIP, strip)}) {
    Image target(w, h, A8R8G8B8);
    HostRasterState state = BaseState(w, h);
    state.Stages[0].ColorOp = D3DTOP_DISABLE;  // the diffuse colour, alpha too
    // Adding source to destination turns coverage into a count: a gap leaves 0x00000000 and a
    // pixel hit twice reads 0x02020202. Plain overwriting would hide the second hit.
    state.AlphaBlendEnable = 1;
    state.SrcBlend = state.DestBlend = D3DBLEND_ONE;
    Draw(target, state, type, Fvf0, grid, indices);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        ASSERT_EQ(target.Raw(x, y), 0x01010101u) << "type " << type << " at " << x << "," << y;
      }
    }
  }
}

TEST(RasterCoverage, DroppedPrimitivesAndTheClip) {
  // A corner that is not finite or is too far out drops the whole triangle, even when the faulty
  // value is z and depth testing is off. The limit itself is accepted: -16777216 still draws,
  // while -16777218, the next float beyond it, does not.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* Name;
    float X0;
    float Z;
    size_t Pixels;
  };
  const Case cases[] = {
      {"plain", 0, 0, 64},
      {"NaN x", nan, 0, 0},
      {"infinite x", inf, 0, 0},
      {"NaN z", 0, nan, 0},
      {"beyond 2^24", -16777218.0f, 0, 0},
      {"at 2^24", -16777216.0f, 0, 64},
  };
  for (const Case& c : cases) {
    Image target(8, 8, X8R8G8B8);
    // The triangle's far corner runs off the target; only 8 x 8 can be hit.
    std::vector<V0> v = {{c.X0, -1, c.Z, 1, ~0u}, {40, -1, 0, 1, ~0u}, {-1, 40, 0, 1, ~0u}};
    Draw(target, BaseState(8, 8), D3DPT_TRIANGLELIST, Fvf0, v);
    EXPECT_EQ(Covered(target).size(), c.Pixels) << c.Name;
  }
  Image target(8, 8, X8R8G8B8);
  HostRasterState state = BaseState(8, 8);
  // The bottom of 100 lies past the 8-row target, so the target's own edge takes over: columns
  // 2..4 by rows 3..7 make 15 pixels.
  state.Clip = {2, 3, 5, 100};
  Draw(target, state, D3DPT_TRIANGLELIST, Fvf0, Quad(-10, -10, 20, 20));
  const auto covered = Covered(target);
  ASSERT_EQ(covered.size(), 15u);
  EXPECT_EQ(covered.front(), std::make_pair(2, 3));
  EXPECT_EQ(covered.back(), std::make_pair(4, 7));
}

// Winding is judged as seen on screen, where y grows downwards: (0, 0), (8, 0), (0, 8) runs
// clockwise. D3DCULL_CW removes that order and D3DCULL_CCW the opposite one.
TEST(RasterCoverage, CullingByScreenWinding) {
  const std::vector<V0> clockwise = {{0, 0, 0, 1, ~0u}, {8, 0, 0, 1, ~0u}, {0, 8, 0, 1, ~0u}};
  const std::vector<V0> counter = {{0, 0, 0, 1, ~0u}, {0, 8, 0, 1, ~0u}, {8, 0, 0, 1, ~0u}};
  const struct {
    DWORD Cull;
    bool ClockwiseDrawn, CounterDrawn;
  } cases[] = {{D3DCULL_NONE, true, true}, {D3DCULL_CW, false, true}, {D3DCULL_CCW, true, false}};
  for (const auto& c : cases) {
    HostRasterState state = BaseState(8, 8);
    state.CullMode = c.Cull;
    Image a(8, 8, X8R8G8B8), b(8, 8, X8R8G8B8);
    Draw(a, state, D3DPT_TRIANGLELIST, Fvf0, clockwise);
    Draw(b, state, D3DPT_TRIANGLELIST, Fvf0, counter);
    EXPECT_EQ(!Covered(a).empty(), c.ClockwiseDrawn) << c.Cull;
    EXPECT_EQ(!Covered(b).empty(), c.CounterDrawn) << c.Cull;
  }
}

// ---- Lines ----

TEST(RasterLines, OutlineDrawsEachPixelOnce) {
  // The outline of the box (10, 10)-(20, 15) as the layer sends it.
  const std::vector<V0> lines = {{10, 10, 0, 1, 0x01010101}, {18.9f, 10, 0, 1, 0x01010101},
                                 {19, 10, 0, 1, 0x01010101}, {19, 13.9f, 0, 1, 0x01010101},
                                 {10, 14, 0, 1, 0x01010101}, {19.9f, 14, 0, 1, 0x01010101},
                                 {10, 11, 0, 1, 0x01010101}, {10, 13.9f, 0, 1, 0x01010101}};
  Image target(32, 24, A8R8G8B8);
  HostRasterState state = BaseState(32, 24);
  state.Stages[0].ColorOp = D3DTOP_DISABLE;
  state.AlphaBlendEnable = 1;
  // With additive blending a corner shared by two lines would read 0x02020202 in the check below.
  state.SrcBlend = state.DestBlend = D3DBLEND_ONE;
  Draw(target, state, D3DPT_LINELIST, Fvf0, lines);
  const auto covered = Covered(target);
  EXPECT_EQ(covered.size(), 26u);
  for (auto [x, y] : covered) {
    EXPECT_EQ(target.Raw(x, y), 0x01010101u) << x << "," << y;
    const bool onOutline = ((y == 10 || y == 14) && x >= 10 && x <= 19) ||
                           ((x == 10 || x == 19) && y >= 10 && y <= 14);
    EXPECT_TRUE(onOutline) << x << "," << y;
  }
}

// A pixel is drawn when the line leaves the diamond of radius 0.5 around its centre. From x = 1 to
// 4 the line ends inside pixel 4's diamond, so 4 is missing; ending at 3.5 it has reached the edge
// of pixel 3's diamond, and 3 is drawn.
TEST(RasterLines, DiamondRuleAsTable) {
  struct Case {
    const char* Name;
    float X0, Y0, X1, Y1;
    // Listed in the row order of Covered, not in drawing order, which is why the upward line
    // starts with its topmost pixel.
    std::vector<std::pair<int, int>> Pixels;
  };
  const Case cases[] = {
      {"horizontal, last pixel left out", 1, 1, 4, 1, {{1, 1}, {2, 1}, {3, 1}}},
      {"ends on the diamond's edge: drawn", 1, 1, 3.5f, 1, {{1, 1}, {2, 1}, {3, 1}}},
      {"starts outside the first diamond", 0.5f, 2, 3, 2, {{1, 2}, {2, 2}}},
      {"vertical upwards", 2, 4, 2, 1, {{2, 2}, {2, 3}, {2, 4}}},
      {"along the diamonds' boundary: nothing", 0.5f, 1.5f, 4.5f, 1.5f, {}},
      {"diagonal", 1, 1, 4, 4, {{1, 1}, {2, 2}, {3, 3}}},
      {"zero length", 2, 2, 2, 2, {}},
  };
  for (const Case& c : cases) {
    Image target(8, 8, X8R8G8B8);
    Draw(target, BaseState(8, 8), D3DPT_LINELIST, Fvf0,
         std::vector<V0>{{c.X0, c.Y0, 0, 1, ~0u}, {c.X1, c.Y1, 0, 1, ~0u}});
    EXPECT_EQ(Covered(target), c.Pixels) << c.Name;
  }
}

// ---- Values, shading and stages ----

// One triangle covering the whole of a 4 x 4 target in one colour.
std::vector<V1> Cover(uint32_t diffuse, float u = 0.5f, float v = 0.5f) {
  return {{-1, -1, 0.5f, 1, diffuse, u, v}, {20, -1, 0.5f, 1, diffuse, u, v},
          {-1, 20, 0.5f, 1, diffuse, u, v}};
}

// Takes the state by value, so resetting the clip does not reach the caller. Textures are still
// held by pointer and must live through the call. The fill with dest is what blending reads and
// what remains where a test rejects the pixel.
uint32_t DrawOne(HostRasterState state, uint32_t diffuse, HostRasterFormat format = A8R8G8B8,
                 uint32_t dest = 0) {
  Image target(4, 4, format);
  target.Fill(dest);
  state.Clip = {0, 0, 4, 4};
  Draw(target, state, D3DPT_TRIANGLELIST, Fvf1, Cover(diffuse));
  return target.Raw(1, 1);
}

// Products are scaled before they are rounded, once: MODULATE2X of 128 by 128 is 128.502 and gives
// 0x81, whereas doubling the rounded 64 would give 0x80. Sums are clamped to 255 and differences
// to 0. ADDSIGNED takes 128 off the sum: 0xC0 + 0x80 - 0x80 = 0xC0.
TEST(RasterStages, OperationsAsTable) {
  // Stage 0: ARG1 TFACTOR, ARG2 DIFFUSE, on colour and alpha.
  struct Case {
    DWORD Op;
    uint32_t Factor, Diffuse, Expected;
  };
  const Case cases[] = {
      {D3DTOP_SELECTARG1, 0x80402010, 0xFF00FF00, 0x80402010},
      {D3DTOP_SELECTARG2, 0x80402010, 0xFF00FF00, 0xFF00FF00},
      {D3DTOP_MODULATE, 0x80FF8040, 0x80808080, 0x40804020},  // 128*128/255 = 64.25
      {D3DTOP_MODULATE2X, 0x80FF8040, 0x80808080, 0x81FF8140},  // 2*128*128/255 = 128.502
      {D3DTOP_MODULATE4X, 0x80FF8040, 0x80808080, 0xFFFFFF81},  // saturated; 4*64*128/255 = 128.5
      {D3DTOP_MODULATE4X, 0x10203040, 0x40404040, 0x10203040},  // 4*16*64/255 = 16.06
      {D3DTOP_ADD, 0x80C08040, 0x90808080, 0xFFFFFFC0},
      {D3DTOP_ADDSIGNED, 0x80C08040, 0x90808080, 0x90C08040},
      {D3DTOP_ADDSIGNED2X, 0x80C08040, 0x90808080, 0xFFFFFF80},
      {D3DTOP_SUBTRACT, 0x80C08040, 0x90808080, 0x00400000},
  };
  for (const Case& c : cases) {
    HostRasterState s = BaseState(4, 4);
    s.TextureFactor = c.Factor;
    // Colour and alpha get the same operation and arguments, so the four bytes of a case are four
    // independent samples of it.
    s.Stages[0].ColorOp = s.Stages[0].AlphaOp = c.Op;
    s.Stages[0].ColorArg1 = s.Stages[0].AlphaArg1 = D3DTA_TFACTOR;
    s.Stages[0].ColorArg2 = s.Stages[0].AlphaArg2 = D3DTA_DIFFUSE;
    EXPECT_EQ(DrawOne(s, c.Diffuse), c.Expected) << "op " << c.Op << " factor " << std::hex << c.Factor;
  }
}

TEST(RasterStages, ArgumentsModifiersAndStageChains) {
  HostRasterState s = BaseState(4, 4);
  // With stage 0 disabled the factor must not matter; giving it a value unlike the diffuse colour
  // would make an accidental use show.
  s.TextureFactor = 0x40102030;
  // Stage 0 disabled: the diffuse colour as it is.
  s.Stages[0].ColorOp = D3DTOP_DISABLE;
  EXPECT_EQ(DrawOne(s, 0x11223344), 0x11223344u);
  // Complement and alpha replicate.
  s = BaseState(4, 4);
  s.Stages[0].ColorOp = s.Stages[0].AlphaOp = D3DTOP_SELECTARG1;
  s.Stages[0].ColorArg1 = D3DTA_DIFFUSE | D3DTA_COMPLEMENT;
  s.Stages[0].AlphaArg1 = D3DTA_DIFFUSE;
  // The complement turns 22 33 44 into DD CC BB. It applies to the colour argument alone, so alpha
  // stays 0x11.
  EXPECT_EQ(DrawOne(s, 0x11223344), 0x11DDCCBBu);
  s.Stages[0].ColorArg1 = D3DTA_DIFFUSE | D3DTA_ALPHAREPLICATE;
  // Alpha 0x11 is copied into the three colour channels.
  EXPECT_EQ(DrawOne(s, 0x11223344), 0x11111111u);
  // Stage 1 adds the factor to stage 0's CURRENT and, with ALPHAOP DISABLE,
  // keeps its alpha; stage 2's COLOROP DISABLE ends the chain before stage 3.
  s = BaseState(4, 4);
  // Assigning BaseState put the factor back to white, so it has to be set again.
  s.TextureFactor = 0x40102030;
  s.Stages[0].ColorOp = s.Stages[0].AlphaOp = D3DTOP_SELECTARG1;
  s.Stages[0].ColorArg1 = s.Stages[0].AlphaArg1 = D3DTA_DIFFUSE;
  s.Stages[1].ColorOp = D3DTOP_ADD;
  s.Stages[1].ColorArg1 = D3DTA_CURRENT;
  s.Stages[1].ColorArg2 = D3DTA_TFACTOR;
  s.Stages[1].AlphaOp = D3DTOP_DISABLE;
  s.Stages[2].ColorOp = D3DTOP_DISABLE;
  s.Stages[3].ColorOp = D3DTOP_SELECTARG1;  // after a disabled stage: not run
  s.Stages[3].ColorArg1 = D3DTA_TFACTOR;
  // 20 30 40 plus 10 20 30 is 30 50 70, with alpha 0x80 from stage 0. Had stage 3 run, the colour
  // would be the bare factor, 10 20 30.
  EXPECT_EQ(DrawOne(s, 0x80203040), 0x80305070u);
}

TEST(RasterStages, SpecularArgumentAndCoordinateSets) {
  // Two textures read through the second coordinate set, specular alpha too.
  Image texture0(2, 1, A8R8G8B8), texture1(2, 1, A8R8G8B8);
  texture0.SetRaw(0, 0, 0xFF0000FF);
  texture0.SetRaw(1, 0, 0xFF00FF00);
  texture1.SetRaw(0, 0, 0x80FF0000);
  texture1.SetRaw(1, 0, 0x40FFFFFF);
  // These records must be named variables, as the state keeps pointers to them across both draws.
  HostRasterImage t0 = texture0.View(), t1 = texture1.View();
  HostRasterState s = BaseState(4, 4);
  s.Stages[0].Texture = &t0;
  s.Stages[0].TexCoordIndex = 0;
  s.Stages[0].ColorOp = D3DTOP_SELECTARG1;  // texture 0 at set 0: u 0.25 -> texel 0
  s.Stages[0].AlphaOp = D3DTOP_SELECTARG1;
  s.Stages[0].AlphaArg1 = D3DTA_SPECULAR;
  s.Stages[1].Texture = &t1;
  s.Stages[1].TexCoordIndex = 1;  // set 1: u 0.75 -> texel 1
  s.Stages[1].ColorOp = D3DTOP_MODULATE;
  s.Stages[1].ColorArg1 = D3DTA_TEXTURE;
  s.Stages[1].ColorArg2 = D3DTA_CURRENT;
  s.Stages[1].AlphaOp = D3DTOP_MODULATE;
  s.Stages[1].AlphaArg1 = D3DTA_TEXTURE;
  s.Stages[1].AlphaArg2 = D3DTA_CURRENT;
  const V2 v = {0, 0, 0, 1, 0xFFFFFFFF, 0x80000000, 0.25f, 0.5f, 0.75f, 0.5f};
  std::vector<V2> tri = {v, v, v};
  // The copies start out identical, so only the positions are replaced; they form the same
  // covering triangle as in Cover, and colours and coordinates stay constant over it.
  tri[0].X = tri[0].Y = tri[1].Y = tri[2].X = -1;
  tri[1].X = tri[2].Y = 20;
  Image target(4, 4, A8R8G8B8);
  Draw(target, s, D3DPT_TRIANGLELIST, Fvf2, tri);
  // Colour: texel 0 of texture 0 (blue) times white; alpha 0x80 * 0x40 / 255.
  EXPECT_EQ(target.Raw(1, 1), 0x200000FFu);
  // A set the vertices lack reads 0, 0; no texture reads white.
  s.Stages[1].TexCoordIndex = 5;
  s.Stages[0].Texture = nullptr;
  Draw(target, s, D3DPT_TRIANGLELIST, Fvf2, tri);
  // Stage 0 now passes white with the specular alpha 0x80. Stage 1 reads texel 0 of its texture,
  // 0x80FF0000. Colour is red times white, and alpha is 128 * 128 / 255 = 64.25, giving 0x40.
  // Blending is off, so the first draw leaves no trace.
  EXPECT_EQ(target.Raw(1, 1), 0x40FF0000u);
}

TEST(RasterShading, FlatTakesTheProvokingVertex) {
  // Six vertices of two quads' worth: vertices 2, 3, 5, 6 carry stale colours.
  const uint32_t stale = 0xFF123456;
  const std::vector<V0> list = {{0, 0, 0, 1, 0xFFFF0000}, {8, 0, 0, 1, stale}, {0, 8, 0, 1, stale},
                                {8, 8, 0, 1, 0xFF00FF00}, {0, 8, 0, 1, stale}, {8, 0, 0, 1, stale}};
  HostRasterState s = BaseState(8, 8);
  s.ShadeMode = D3DSHADE_FLAT;
  Image target(8, 8, X8R8G8B8);
  Draw(target, s, D3DPT_TRIANGLELIST, Fvf0, list);
  // Sampled on opposite sides of the shared diagonal, one pixel per triangle. The leading FF is
  // the unused byte of the target, not the vertex alpha.
  EXPECT_EQ(target.Raw(1, 1), 0xFFFF0000u);
  EXPECT_EQ(target.Raw(6, 6), 0xFF00FF00u);
  // Strips: triangle i takes vertex i; fans: vertex i + 1.
  const std::vector<V0> strip = {{0, 0, 0, 1, 0xFF0000FF}, {8, 0, 0, 1, 0xFFFFFF00},
                                 {0, 8, 0, 1, stale}, {8, 8, 0, 1, stale}};
  Image s1(8, 8, X8R8G8B8);
  Draw(s1, s, D3DPT_TRIANGLESTRIP, Fvf0, strip);
  // Triangle 0 is made of vertices 0, 1, 2 and triangle 1 of 1, 2, 3, so the second takes its
  // yellow from vertex 1.
  EXPECT_EQ(s1.Raw(1, 1), 0xFF0000FFu);
  EXPECT_EQ(s1.Raw(6, 6), 0xFFFFFF00u);
  const std::vector<V0> fan = {{0, 0, 0, 1, stale}, {8, 0, 0, 1, 0xFF00FFFF}, {8, 8, 0, 1, 0xFFFF00FF},
                               {0, 8, 0, 1, stale}};
  Image f1(8, 8, X8R8G8B8);
  Draw(f1, s, D3DPT_TRIANGLEFAN, Fvf0, fan);
  // The fan is split along the diagonal from (0, 0) to (8, 8). Pixel (6, 1) lies in the triangle
  // of vertices 0, 1, 2 and pixel (1, 6) in that of 0, 2, 3; the shared vertex 0 does not supply
  // the colour.
  EXPECT_EQ(f1.Raw(6, 1), 0xFF00FFFFu);
  EXPECT_EQ(f1.Raw(1, 6), 0xFFFF00FFu);
  // Gouraud: halfway along a line of black to white.
  s.ShadeMode = D3DSHADE_GOURAUD;
  Image line(8, 1, X8R8G8B8);
  Draw(line, s, D3DPT_LINELIST, Fvf0,
       std::vector<V0>{{0, 0, 0, 1, 0xFF000000}, {8, 0, 0, 1, 0xFFFFFFFF}});
  EXPECT_EQ(line.Raw(4, 0), 0xFF808080u);  // t = 0.5: 127.5 rounds up
}

// ---- Texture sampling ----

TEST(RasterSampling, PointAndLinearWithAddressModes) {
  // Blue tells the column (0, 0x40, 0x80, 0xC0) and red tells the row.
  Image texture(4, 2, X8R8G8B8);
  for (int x = 0; x < 4; ++x) {
    texture.SetRaw(x, 0, static_cast<uint32_t>(x * 0x40));
    texture.SetRaw(x, 1, 0xFF0000u + static_cast<uint32_t>(x * 0x40));
  }
  HostRasterImage view = texture.View();
  struct Case {
    DWORD Filter, Address;
    // The table keeps V at 0.25, the centre of row 0 in a two-row texture, so linear filtering
    // gives row 1 no weight and the blue value depends on U alone.
    float U, V;
    uint32_t Blue;  // of the sampled colour
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Point sampling takes floor(U * 4) and then applies the address mode: -0.25 gives texel -1,
  // which wraps to 3 and reads 0xC0. Linear sampling uses U * 4 - 0.5: 0.40625 gives 1.125, so an
  // eighth of the way from 0x40 to 0x80 is 0x48. A NaN coordinate reads texel 0.
  const Case cases[] = {
      {D3DTFG_POINT, D3DTADDRESS_WRAP, 0.0f, 0.25f, 0x00},
      {D3DTFG_POINT, D3DTADDRESS_WRAP, 0.2499f, 0.25f, 0x00},
      {D3DTFG_POINT, D3DTADDRESS_WRAP, 0.25f, 0.25f, 0x40},
      {D3DTFG_POINT, D3DTADDRESS_WRAP, 1.25f, 0.25f, 0x40},
      {D3DTFG_POINT, D3DTADDRESS_WRAP, -0.25f, 0.25f, 0xC0},
      {D3DTFG_POINT, D3DTADDRESS_CLAMP, 1.9f, 0.25f, 0xC0},
      {D3DTFG_POINT, D3DTADDRESS_CLAMP, -3.0f, 0.25f, 0x00},
      {D3DTFG_POINT, D3DTADDRESS_MIRROR, 1.1f, 0.25f, 0xC0},   // texel 4 -> 3
      {D3DTFG_POINT, D3DTADDRESS_MIRROR, 1.6f, 0.25f, 0x40},   // texel 6 -> 1
      {D3DTFG_POINT, D3DTADDRESS_MIRROR, -0.1f, 0.25f, 0x00},  // texel -1 -> 0
      {D3DTFG_POINT, D3DTADDRESS_BORDER, 1.1f, 0.25f, 0x99},
      {D3DTFG_POINT, D3DTADDRESS_WRAP, nan, 0.25f, 0x00},
      // Linear: halfway between texels 1 and 2 (0x40 and 0x80): 0x60.
      {D3DTFG_LINEAR, D3DTADDRESS_CLAMP, 0.5f, 0.25f, 0x60},
      {D3DTFG_LINEAR, D3DTADDRESS_CLAMP, 0.375f, 0.25f, 0x40},      // on texel 1's centre
      {D3DTFG_LINEAR, D3DTADDRESS_CLAMP, 0.40625f, 0.25f, 0x48},    // an eighth on
      {D3DTFG_LINEAR, D3DTADDRESS_CLAMP, 0.0f, 0.25f, 0x00},        // clamped both sides
      {D3DTFG_LINEAR, D3DTADDRESS_WRAP, 0.0f, 0.25f, 0x60},         // 0xC0 and 0x00 halved
      {D3DTFG_LINEAR, D3DTADDRESS_BORDER, 0.0f, 0.25f, 0x4D},       // 0x99 and 0x00: 76.5
  };
  for (const Case& c : cases) {
    HostRasterState s = BaseState(4, 4);
    s.Stages[0].Texture = &view;
    s.Stages[0].ColorOp = D3DTOP_SELECTARG1;
    s.Stages[0].MagFilter = c.Filter;
    s.Stages[0].AddressU = c.Address;
    s.Stages[0].AddressV = D3DTADDRESS_CLAMP;
    s.Stages[0].BorderColor = 0x00000099;
    Image target(4, 4, X8R8G8B8);
    Draw(target, s, D3DPT_TRIANGLELIST, Fvf1, Cover(~0u, c.U, c.V));
    EXPECT_EQ(target.Raw(1, 1) & 0xFF, c.Blue)
        << "filter " << c.Filter << " address " << c.Address << " u " << c.U;
  }
  // Linear across rows: v halfway between the rows mixes red 0 and 255.
  HostRasterState s = BaseState(4, 4);
  s.Stages[0].Texture = &view;
  s.Stages[0].ColorOp = D3DTOP_SELECTARG1;
  s.Stages[0].MagFilter = D3DTFG_LINEAR;
  s.Stages[0].AddressU = s.Stages[0].AddressV = D3DTADDRESS_CLAMP;
  Image target(4, 4, X8R8G8B8);
  // u = 0.125 is the centre of column 0, so blue stays 0. v = 0.5 falls midway between the rows,
  // and red 127.5 rounds up to 0x80.
  Draw(target, s, D3DPT_TRIANGLELIST, Fvf1, Cover(~0u, 0.125f, 0.5f));
  EXPECT_EQ(target.Raw(1, 1), 0xFF800000u);
}

TEST(RasterSampling, OneToOneQuadCopiesTexelsInEveryFormatPair) {
  // A point-sampled 8 x 4 texture drawn 1:1 (shifted by -0.5): each target
  // pixel is its texel, converted by the formats' rules.
  for (const HostRasterFormat& tf : AllFormats) {
    Image texture(8, 4, tf);
    // Seeded afresh for each texture format, so a failure in one format pair does not depend on
    // the pairs before it.
    std::mt19937 random(3);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 8; ++x) texture.SetRaw(x, y, random());
    }
    HostRasterImage view = texture.View();
    for (const HostRasterFormat& target : AllFormats) {
      HostRasterState s = BaseState(16, 16);
      s.Stages[0].Texture = &view;
      s.Stages[0].ColorOp = s.Stages[0].AlphaOp = D3DTOP_SELECTARG1;
      Image out(16, 16, target);
      // Eight pixels span u from 0 to 1, starting at x = 2.5. Pixel 3 gets u = 0.5 / 8, the centre
      // of texel 0, so point sampling stays half a texel away from a wrong neighbour.
      const std::vector<V1> quad = {{2.5f, 3.5f, 0, 1, ~0u, 0, 0},    {10.5f, 3.5f, 0, 1, ~0u, 1, 0},
                                    {2.5f, 7.5f, 0, 1, ~0u, 0, 1},    {10.5f, 7.5f, 0, 1, ~0u, 1, 1},
                                    {2.5f, 7.5f, 0, 1, ~0u, 0, 1},    {10.5f, 3.5f, 0, 1, ~0u, 1, 0}};
      Draw(out, s, D3DPT_TRIANGLELIST, Fvf1, quad);
      Image expected(16, 16, target);
      HostRasterTarget et = expected.Target();
      ReferenceRasterDraw({D3DPT_TRIANGLELIST, Fvf1, quad.data(), 6, nullptr, 0}, et, s);
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
          ASSERT_EQ(out.Raw(x, y), expected.Raw(x, y)) << x << "," << y;
        }
      }
      // Same formats: the texel bits themselves, unused bits as ones.
      if (std::memcmp(&tf, &target, sizeof tf) == 0) {
        // For X1R5G5B5 this is 0x8000 and for R5G6B5 it is 0. Starting from 0xFFFF for 2-byte
        // formats matters, because Raw returns their high half as 0.
        const uint32_t unused = (tf.Bytes == 2 ? 0xFFFFu : 0xFFFFFFFFu) &
                                ~(tf.RedMask | tf.GreenMask | tf.BlueMask | tf.AlphaMask);
        for (int y = 0; y < 4; ++y) {
          for (int x = 0; x < 8; ++x) {
            // Holds because widening repeats the bits and writing truncates them: five bits 00001
            // widen to 0x08 and come back as 00001.
            ASSERT_EQ(out.Raw(3 + x, 4 + y), texture.Raw(x, y) | unused) << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(RasterSampling, ATextureChangedInPlaceBetweenDrawsIsReadAsItIsNow) {
  // The same state and the same texture record for both draws; only the
  // record's format changes between them, as a texture re-made at the same
  // address would. The second draw reads the texels by the new format.
  Image texture(8, 4, X1R5G5B5);
  std::mt19937 random(5);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) texture.SetRaw(x, y, random());
  }
  HostRasterImage view = texture.View();
  HostRasterState s = BaseState(16, 16);
  s.Stages[0].Texture = &view;
  s.Stages[0].ColorOp = s.Stages[0].AlphaOp = D3DTOP_SELECTARG1;
  const std::vector<V1> quad = {{2.5f, 3.5f, 0, 1, ~0u, 0, 0}, {10.5f, 3.5f, 0, 1, ~0u, 1, 0},
                                {2.5f, 7.5f, 0, 1, ~0u, 0, 1}, {10.5f, 7.5f, 0, 1, ~0u, 1, 1},
                                {2.5f, 7.5f, 0, 1, ~0u, 0, 1}, {10.5f, 3.5f, 0, 1, ~0u, 1, 0}};
  // Reusing the target also works for the comparison: blending is off, so the quad replaces its
  // earlier pixels, and those around it stay 0 as in the fresh expected image.
  Image out(16, 16, A8R8G8B8);  // one target too: only the texture record differs
  // Both formats use 2 bytes a pixel, so pitch and size in the record remain true and only the
  // masks change. Returning to the first format would expose anything still kept from the middle
  // draw.
  for (const HostRasterFormat& now : {X1R5G5B5, A4R4G4B4, X1R5G5B5}) {
    view.Format = now;
    Image expected(16, 16, A8R8G8B8);
    Draw(out, s, D3DPT_TRIANGLELIST, Fvf1, quad);
    HostRasterTarget et = expected.Target();
    ReferenceRasterDraw({D3DPT_TRIANGLELIST, Fvf1, quad.data(), 6, nullptr, 0}, et, s);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) ASSERT_EQ(out.Raw(x, y), expected.Raw(x, y)) << x << "," << y;
    }
  }
}

TEST(RasterSampling, LargeBoxesAndCopiesKeepEveryPixel) {
  // Past 32 MiB the rows are stored around the caches: a box and a 1:1
  // textured quad of that size, starting off register boundaries, give the
  // pixels a small draw gives, and leave the border alone.
  const int w = 4100, h = 2050;
  const HostRasterState box = BaseState(w, h);
  Image small(4, 4, X8R8G8B8);
  // The clip is that of the large target, so here the 4 x 4 image itself sets the limit.
  Draw(small, box, D3DPT_TRIANGLELIST, Fvf0, Quad(1, 1, 3, 3, 0xFF336699u));
  const uint32_t filled = small.Raw(1, 1);
  Image big(w, h, X8R8G8B8);
  Draw(big, box, D3DPT_TRIANGLELIST, Fvf0, Quad(1, 1, w - 1, h - 1, 0xFF336699u));
  Image texture(w, h, X8R8G8B8);
  std::mt19937 random(7);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) texture.SetRaw(x, y, random());
  }
  HostRasterImage view = texture.View();
  HostRasterState copy = BaseState(w, h);
  copy.Stages[0].Texture = &view;
  copy.Stages[0].ColorOp = copy.Stages[0].AlphaOp = D3DTOP_SELECTARG1;
  // The quad covers centres 1 to w - 2 and 1 to h - 2. At x = 1 the coordinate is (1 + 0.5) / w,
  // the centre of texel 1, so pixel x reads texel x and a one-pixel border stays undrawn.
  const float l = 0.5f, t = 0.5f, r = w - 1.5f, b = h - 1.5f;
  const float u0 = 1.0f / w, v0 = 1.0f / h, u1 = (w - 1.0f) / w, v1 = (h - 1.0f) / h;
  const std::vector<V1> quad = {{l, t, 0, 1, ~0u, u0, v0}, {r, t, 0, 1, ~0u, u1, v0},
                                {l, b, 0, 1, ~0u, u0, v1}, {r, b, 0, 1, ~0u, u1, v1},
                                {l, b, 0, 1, ~0u, u0, v1}, {r, t, 0, 1, ~0u, u1, v0}};
  Image copied(w, h, X8R8G8B8);
  Draw(copied, copy, D3DPT_TRIANGLELIST, Fvf1, quad);
  // Mismatches are counted and asserted once, since the image has more than 8 million pixels and a
  // failure message for each would swamp the log.
  long wrongBox = 0, wrongCopy = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool inside = x >= 1 && x < w - 1 && y >= 1 && y < h - 1;
      wrongBox += big.Raw(x, y) != (inside ? filled : 0u);
      // The unused byte of the target is written as 0xFF whatever the texture holds there, hence
      // the OR; the border must still be 0.
      wrongCopy += copied.Raw(x, y) != (inside ? texture.Raw(x, y) | 0xFF000000u : 0u);
    }
  }
  EXPECT_EQ(wrongBox, 0);
  EXPECT_EQ(wrongCopy, 0);
}

// ---- Pixel formats ----

TEST(RasterFormats, ReadByRepeatingBitsWriteByTruncation) {
  struct Case {
    HostRasterFormat F;
    uint32_t Raw;      // read as ...
    uint32_t Argb;     // ... this colour
    uint32_t Written;  // the colour 0x80C0E0F0 written
  };
  const Case cases[] = {
      {R5G6B5, 0xF81F, 0xFFFF00FF, 0xC71E},          // 11111 000000 11111
      {R5G6B5, 0x0821, 0xFF080408, 0xC71E},          // 00001 000001 00001
      {X1R5G5B5, 0x7FFF, 0xFFFFFFFF, 0xE39E},        // unused top bit written 1
      {X8R8G8B8, 0x00123456, 0xFF123456, 0xFFC0E0F0},
      {A1R5G5B5, 0x8000, 0xFF000000, 0xE39E},        // alpha 0x80 keeps its top bit
      {A1R5G5B5, 0x7C00, 0x00FF0000, 0xE39E},
      {A4R4G4B4, 0x5A3C, 0x55AA33CC, 0x8CEF},
      {A8R8G8B8, 0x12345678, 0x12345678, 0x80C0E0F0},
  };
  for (const Case& c : cases) {
    // Read: a texel selected as it is into an A8R8G8B8 target.
    Image texture(1, 1, c.F);
    texture.SetRaw(0, 0, c.Raw);
    HostRasterImage view = texture.View();
    HostRasterState s = BaseState(4, 4);
    s.Stages[0].Texture = &view;
    s.Stages[0].ColorOp = s.Stages[0].AlphaOp = D3DTOP_SELECTARG1;
    // The A8R8G8B8 target stores the four channels unchanged, so the pixel shows exactly how the
    // texel was read, including alpha 255 for formats without alpha.
    EXPECT_EQ(DrawOne(s, ~0u), c.Argb) << std::hex << c.Raw;
    // Write: a diffuse colour into the format.
    HostRasterState plain = BaseState(4, 4);
    // Disabling stage 0 lets the diffuse alpha 0x80 reach the target, which A1R5G5B5 and A4R4G4B4
    // need for their top bits.
    plain.Stages[0].ColorOp = D3DTOP_DISABLE;
    EXPECT_EQ(DrawOne(plain, 0x80C0E0F0, c.F), c.Written) << std::hex << c.Raw;
  }
}

// ---- Alpha test, Z and blending ----

TEST(RasterTests, AlphaFunctionsAsTable) {
  struct Case {
    DWORD Func;
    bool Passes80, Passes81;  // alpha 0x80 and 0x81 against reference 0x80
  };
  const Case cases[] = {
      {D3DCMP_NEVER, false, false},       {D3DCMP_LESS, false, false},
      {D3DCMP_EQUAL, true, false},        {D3DCMP_LESSEQUAL, true, false},
      {D3DCMP_GREATER, false, true},      {D3DCMP_NOTEQUAL, false, true},
      {D3DCMP_GREATEREQUAL, true, true},  {D3DCMP_ALWAYS, true, true},
      {0, true, true},
  };
  // The background 0x12345678 differs from both sources, so comparing with the source tells
  // whether the pixel was written. Function 0, outside the named values, passes as ALWAYS does.
  for (const Case& c : cases) {
    HostRasterState s = BaseState(4, 4);
    s.Stages[0].ColorOp = D3DTOP_DISABLE;
    s.AlphaTestEnable = 1;
    s.AlphaFunc = c.Func;
    s.AlphaRef = 0x180;  // the low byte counts
    EXPECT_EQ(DrawOne(s, 0x80FFFFFF, A8R8G8B8, 0x12345678) == 0x80FFFFFF, c.Passes80) << c.Func;
    EXPECT_EQ(DrawOne(s, 0x81FFFFFF, A8R8G8B8, 0x12345678) == 0x81FFFFFF, c.Passes81) << c.Func;
  }
}

TEST(RasterTests, DepthFunctionsAsTable) {
  // The stored value 0x8000 against z 0.5 (32768) and 0.5001 (32774).
  struct Case {
    DWORD Func;
    bool Equal, Farther;
  };
  const Case cases[] = {
      {D3DCMP_NEVER, false, false},      {D3DCMP_LESS, false, false},
      {D3DCMP_EQUAL, true, false},       {D3DCMP_LESSEQUAL, true, false},
      {D3DCMP_GREATER, false, true},     {D3DCMP_NOTEQUAL, false, true},
      {D3DCMP_GREATEREQUAL, true, true}, {D3DCMP_ALWAYS, true, true},
  };
  for (const Case& c : cases) {
    for (float z : {0.5f, 0.5001f}) {
      for (DWORD write : {0u, 1u}) {
        Image target(4, 4, X8R8G8B8, true);
        // Writes 0x8000 low byte first, the layout DepthAt reads.
        for (size_t i = 0; i < target.Depth.size(); i += 2) {
          target.Depth[i] = 0x00;
          target.Depth[i + 1] = 0x80;
        }
        HostRasterState s = BaseState(4, 4);
        s.Stages[0].ColorOp = D3DTOP_DISABLE;
        s.ZEnable = D3DZB_TRUE;
        s.ZFunc = c.Func;
        s.ZWriteEnable = write;
        std::vector<V1> v = Cover(0xFFFFFFFF);
        // Equal z at the three corners keeps interpolation out of the result, so EQUAL compares
        // exact values.
        for (V1& p : v) p.Z = z;
        Draw(target, s, D3DPT_TRIANGLELIST, Fvf1, v);
        // Comparing floats with == is sound here: 0.5 is exact in binary and the loop hands over
        // the very same constant.
        const bool pass = z == 0.5f ? c.Equal : c.Farther;
        EXPECT_EQ(target.Raw(1, 1) != 0, pass) << c.Func << " z " << z;
        // The buffer changes if the pixel passes and writing is on. The conversion rounds to
        // nearest: 0.5 * 65535 + 0.5 = 32768, which is 0x8000.
        const uint16_t stored = pass && write ? static_cast<uint16_t>(std::floor(z * 65535.0 + 0.5))
                                              : uint16_t{0x8000};
        EXPECT_EQ(target.DepthAt(1, 1), stored) << c.Func << " z " << z << " write " << write;
      }
    }
  }
  // Without ZENABLE, or without a depth buffer, nothing is tested or stored.
  Image target(4, 4, X8R8G8B8, true);
  HostRasterState s = BaseState(4, 4);
  s.Stages[0].ColorOp = D3DTOP_DISABLE;
  // NEVER would reject the pixel if the test ran, and a depth write would replace 0xFFFF by
  // 0x8000, so both checks below can catch a ZENABLE that is ignored.
  s.ZFunc = D3DCMP_NEVER;
  Draw(target, s, D3DPT_TRIANGLELIST, Fvf1, Cover(0xFFFFFFFF));
  EXPECT_EQ(target.Raw(1, 1), 0xFFFFFFFFu);
  EXPECT_EQ(target.DepthAt(1, 1), 0xFFFF);
}

TEST(RasterTests, BlendFactorsAsTable) {
  // Source 0x80 40 C0 FF (alpha 0x80), destination 0x40 80 20 10.
  const uint32_t src = 0x8040C0FF, dst = 0x40802010;
  const std::pair<DWORD, DWORD> cases[] = {
      {D3DBLEND_ONE, D3DBLEND_ZERO},           {D3DBLEND_ZERO, D3DBLEND_ONE},
      {D3DBLEND_ONE, D3DBLEND_ONE},            {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
      {D3DBLEND_SRCALPHA, D3DBLEND_ONE},       {D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO},
      {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR},      {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO},
      {D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA}, {D3DBLEND_INVSRCCOLOR, D3DBLEND_INVSRCALPHA},
      {D3DBLEND_BOTHSRCALPHA, D3DBLEND_ZERO},
  };
  // A second, plain calculation of the blend. The two products are rounded separately and then
  // added and clamped to 255, so rounding the sum once instead could differ by one.
  auto expect = [](DWORD f, DWORD g, uint32_t s, uint32_t d) {
    // round(s F / 255) + round(d G / 255), worked out per channel.
    auto factor = [](DWORD b, int sc, int dc, int sa, int da) {
      switch (b) {
        case D3DBLEND_ZERO: return 0;
        case D3DBLEND_ONE: return 255;
        case D3DBLEND_SRCCOLOR: return sc;
        case D3DBLEND_INVSRCCOLOR: return 255 - sc;
        case D3DBLEND_SRCALPHA: return sa;
        case D3DBLEND_INVSRCALPHA: return 255 - sa;
        case D3DBLEND_DESTALPHA: return da;
        case D3DBLEND_INVDESTALPHA: return 255 - da;
        case D3DBLEND_DESTCOLOR: return dc;
        // Stands for INVDESTCOLOR, the one remaining factor in the table. A factor added to the
        // table needs its own case here, or it would be taken for this one.
        default: return 255 - dc;
      }
    };
    // BOTHSRCALPHA sets both factors and overrides the destination factor, which is why its table
    // entry can carry ZERO there.
    if (f == D3DBLEND_BOTHSRCALPHA) {
      f = D3DBLEND_SRCALPHA;
      g = D3DBLEND_INVSRCALPHA;
    }
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const int sc = (s >> shift) & 255, dc = (d >> shift) & 255, sa = s >> 24, da = d >> 24;
      const int v = static_cast<int>(std::lround(sc * factor(f, sc, dc, sa, da) / 255.0)) +
                    static_cast<int>(std::lround(dc * factor(g, sc, dc, sa, da) / 255.0));
      out |= static_cast<uint32_t>(std::min(255, v)) << shift;
    }
    return out;
  };
  for (const auto& [f, g] : cases) {
    HostRasterState s = BaseState(4, 4);
    s.Stages[0].ColorOp = D3DTOP_DISABLE;
    s.AlphaBlendEnable = 1;
    s.SrcBlend = f;
    s.DestBlend = g;
    EXPECT_EQ(DrawOne(s, src, A8R8G8B8, dst), expect(f, g, src, dst)) << f << "/" << g;
  }
  // Hand-worked: SRCALPHA / INVSRCALPHA, red 0x40 * 128/255 + 0x80 * 127/255.
  HostRasterState s = BaseState(4, 4);
  s.Stages[0].ColorOp = D3DTOP_DISABLE;
  s.AlphaBlendEnable = 1;
  s.SrcBlend = D3DBLEND_SRCALPHA;
  s.DestBlend = D3DBLEND_INVSRCALPHA;
  // Independent of the lambda above: red is 32 + 64 = 0x60, green 96 + 16 = 0x70, blue 128 + 8 =
  // 0x88 and alpha 64 + 32 = 0x60.
  EXPECT_EQ(DrawOne(s, src, A8R8G8B8, dst), 0x60607088u);
  // A white box with INVDESTCOLOR / ZERO gives 255 - d.
  s.SrcBlend = D3DBLEND_INVDESTCOLOR;
  s.DestBlend = D3DBLEND_ZERO;
  EXPECT_EQ(DrawOne(s, 0xFFFFFFFF, X8R8G8B8, 0x00123456), 0xFFEDCBA9u);
  // Destination alpha is 255 where the target has none.
  s.SrcBlend = D3DBLEND_ZERO;
  s.DestBlend = D3DBLEND_DESTALPHA;
  // A factor of 255 returns the stored colour. The top byte going from 00 to FF shows that the
  // pixel was really written.
  EXPECT_EQ(DrawOne(s, 0xFFFFFFFF, X8R8G8B8, 0x00123456), 0xFF123456u);
}

// ---- Random batches against the reference ----

DWORD Pick(std::mt19937& r, std::initializer_list<DWORD> values) {
  return *(values.begin() + r() % values.size());
}

TEST(RasterDifferential, RandomBatchesMatchTheReference) {
  // The fixed seed makes a failing round repeatable. Adding, removing or moving a draw from r
  // changes the batches that follow it.
  std::mt19937 r(2024);
  const int w = 40, h = 32;
  for (int round = 0; round < 300; ++round) {
    const HostRasterFormat tf = AllFormats[r() % 6];
    const HostRasterFormat texFormat = AllFormats[r() % 6];
    const int tw = 1 << (r() % 4), th = 1 << (r() % 4);
    Image texture(tw, th, texFormat);
    for (int y = 0; y < th; ++y) {
      for (int x = 0; x < tw; ++x) texture.SetRaw(x, y, r());
    }
    HostRasterImage view = texture.View();
    HostRasterState s = BaseState(w, h);
    // Left and top are 0..7, right is 33..40 and bottom 25..32, so the clip is not empty.
    s.Clip = {static_cast<LONG>(r() % 8), static_cast<LONG>(r() % 8), static_cast<LONG>(w - r() % 8),
              static_cast<LONG>(h - r() % 8)};
    s.ShadeMode = Pick(r, {D3DSHADE_FLAT, D3DSHADE_GOURAUD});
    s.CullMode = Pick(r, {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW});
    s.ZEnable = r() % 2;
    s.ZWriteEnable = r() % 2;
    s.ZFunc = Pick(r, {D3DCMP_LESS, D3DCMP_LESSEQUAL, D3DCMP_GREATER, D3DCMP_ALWAYS});
    s.AlphaTestEnable = r() % 2;
    s.AlphaFunc = Pick(r, {D3DCMP_GREATER, D3DCMP_GREATEREQUAL, D3DCMP_LESS, D3DCMP_NOTEQUAL});
    s.AlphaRef = r() % 256;
    s.AlphaBlendEnable = r() % 2;
    // The source may use the thirteen blend codes, while the destination stops at 10,
    // INVDESTCOLOR, because the codes after it are for the source side.
    s.SrcBlend = 1 + r() % 13;
    s.DestBlend = 1 + r() % 10;
    s.TextureFactor = r();
    const DWORD ops[] = {D3DTOP_SELECTARG1, D3DTOP_SELECTARG2, D3DTOP_MODULATE, D3DTOP_MODULATE2X,
                         D3DTOP_MODULATE4X, D3DTOP_ADD, D3DTOP_SUBTRACT, D3DTOP_ADDSIGNED};
    const DWORD args[] = {D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTA_SPECULAR, D3DTA_TFACTOR,
                          D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE | D3DTA_ALPHAREPLICATE};
    const int stages = 1 + r() % 3;
    for (int i = 0; i < stages; ++i) {
      HostRasterStage& st = s.Stages[i];
      // The coordinate index may be 2, a set these two-set vertices lack, and one stage in four on
      // average has no texture, so both fallbacks get exercised.
      st = {ops[r() % 8], args[r() % 7], args[r() % 7], (r() % 5 == 0) ? DWORD{D3DTOP_DISABLE} : ops[r() % 8],
            args[r() % 7], args[r() % 7], static_cast<DWORD>(r() % 3),
            Pick(r, {D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER}),
            Pick(r, {D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER}),
            Pick(r, {D3DTFG_POINT, D3DTFG_LINEAR}), static_cast<DWORD>(r()), r() % 4 ? &view : nullptr};
    }
    // Ends the chain after the stages just filled in; with up to three of them, index 3 must
    // exist.
    s.Stages[stages].ColorOp = D3DTOP_DISABLE;
    // Yields 2 to 6, line list to triangle fan. Point lists, value 1, are left out because
    // HostRasterCheck rejects them.
    const D3DPRIMITIVETYPE type = static_cast<D3DPRIMITIVETYPE>(2 + r() % 5);
    // The ranges overshoot on purpose: positions leave the 40 x 32 target on all sides,
    // coordinates go beyond 0..1 to reach the address modes, and depth passes both ends of 0..1.
    std::uniform_real_distribution<float> pos(-12.0f, 52.0f), coord(-1.5f, 2.5f), depth(-0.2f, 1.2f);
    // Counts of 3 to 11 need not be a multiple of the primitive size, so lists may end in leftover
    // vertices.
    std::vector<V2> v(3 + r() % 9);
    for (V2& p : v) {
      // Some positions on exact centres and edges, to meet the tie rules.
      p.X = r() % 3 ? pos(r) : static_cast<float>(static_cast<int>(pos(r))) + (r() % 2 ? 0.5f : 0.0f);
      p.Y = r() % 3 ? pos(r) : static_cast<float>(static_cast<int>(pos(r))) + (r() % 2 ? 0.5f : 0.0f);
      p.Z = depth(r);
      p.Rhw = 1;
      p.Diffuse = r();
      p.Specular = r();
      p.U0 = coord(r);
      p.V0 = coord(r);
      p.U1 = coord(r);
      p.V1 = coord(r);
    }
    std::vector<WORD> indices;
    if (r() % 3 == 0) {
      // Indices stay below the vertex count, as the check demands, but may repeat, which produces
      // degenerate primitives.
      for (size_t i = 0; i < v.size() + 3; ++i) indices.push_back(static_cast<WORD>(r() % v.size()));
    }
    const HostRasterBatch batch{type, Fvf2, v.data(), static_cast<DWORD>(v.size()),
                                indices.empty() ? nullptr : indices.data(),
                                static_cast<DWORD>(indices.size())};
    ASSERT_EQ(HostRasterCheck(batch), D3D_OK);
    Image got(w, h, tf, true), want(w, h, tf, true);
    const uint32_t background = r();
    got.Fill(background);
    want.Fill(background);
    // One random byte goes to both buffers. Different starting depths would make the depth tests
    // diverge without a fault in the drawing.
    for (size_t i = 0; i < got.Depth.size(); ++i) got.Depth[i] = want.Depth[i] = static_cast<uint8_t>(r());
    HostRasterTarget gt = got.Target(), wt = want.Target();
    HostRasterDraw(batch, gt, s);
    ReferenceRasterDraw(batch, wt, s);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        ASSERT_EQ(got.Raw(x, y), want.Raw(x, y)) << "round " << round << " at " << x << "," << y;
        ASSERT_EQ(got.DepthAt(x, y), want.DepthAt(x, y)) << "round " << round << " at " << x << "," << y;
      }
    }
  }
}

TEST(RasterDifferential, LargeCoordinatesMatchTheReference) {
  // Vertices far outside the target take the wide arithmetic.
  std::mt19937 r(99);
  for (int round = 0; round < 40; ++round) {
    // The limit of 16 million stays under 2^24 = 16777216, beyond which primitives are dropped and
    // the test would compare two blank images.
    std::uniform_real_distribution<float> far(-16000000.0f, 16000000.0f), near(-4.0f, 20.0f);
    const auto c = [&] { return static_cast<uint32_t>(r()); };
    std::vector<V0> v = {{near(r), near(r), 0, 1, c()}, {far(r), far(r), 0, 1, c()}, {far(r), near(r), 0, 1, c()}};
    Image got(16, 16, X8R8G8B8), want(16, 16, X8R8G8B8);
    HostRasterState s = BaseState(16, 16);
    Draw(got, s, D3DPT_TRIANGLELIST, Fvf0, v);
    HostRasterTarget wt = want.Target();
    ReferenceRasterDraw({D3DPT_TRIANGLELIST, Fvf0, v.data(), 3, nullptr, 0}, wt, s);
    // Compares the raw storage, so a stray write into the padding between rows fails too.
    ASSERT_EQ(got.Bytes, want.Bytes) << "round " << round;
    // Lines too.
    Image gl(16, 16, X8R8G8B8), wl(16, 16, X8R8G8B8);
    // The line runs from a near vertex to a far one, so it starts around the target and stresses
    // the wide range along a single edge.
    Draw(gl, s, D3DPT_LINELIST, Fvf0, std::vector<V0>{v[0], v[1]});
    HostRasterTarget lt = wl.Target();
    ReferenceRasterDraw({D3DPT_LINELIST, Fvf0, v.data(), 2, nullptr, 0}, lt, s);
    ASSERT_EQ(gl.Bytes, wl.Bytes) << "line round " << round;
  }
}

TEST(RasterBatch, ChecksFormatsTypesAndIndices) {
  const V0 v[3] = {};
  // Index 3 is the smallest one out of range for three vertices.
  const WORD good[3] = {0, 1, 2}, bad[3] = {0, 1, 3};
  struct Case {
    D3DPRIMITIVETYPE Type;
    DWORD Fvf;
    const WORD* Indices;
    HRESULT Expected;
  };
  // Beyond the index check, the rejected cases are point lists, an unknown primitive type,
  // untransformed positions, normals, and a texture count of 9 in the FVF's count field, one more
  // than the eight sets an FVF allows.
  const Case cases[] = {
      {D3DPT_TRIANGLELIST, Fvf0, nullptr, D3D_OK},
      {D3DPT_TRIANGLELIST, Fvf0, good, D3D_OK},
      {D3DPT_TRIANGLELIST, Fvf0, bad, DDERR_INVALIDPARAMS},
      {D3DPT_POINTLIST, Fvf0, nullptr, D3DERR_INVALIDPRIMITIVETYPE},
      {static_cast<D3DPRIMITIVETYPE>(9), Fvf0, nullptr, D3DERR_INVALIDPRIMITIVETYPE},
      {D3DPT_TRIANGLELIST, D3DFVF_XYZ | D3DFVF_DIFFUSE, nullptr, D3DERR_INVALIDVERTEXTYPE},
      {D3DPT_TRIANGLELIST, Fvf0 | D3DFVF_NORMAL, nullptr, D3DERR_INVALIDVERTEXTYPE},
      {D3DPT_TRIANGLELIST, D3DFVF_XYZRHW | (9u << 8), nullptr, D3DERR_INVALIDVERTEXTYPE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HostRasterCheck({c.Type, c.Fvf, v, 3, c.Indices, c.Indices ? 3u : 0u}), c.Expected);
  }
  EXPECT_EQ(HostRasterVertexStride(Fvf0), 20);
  EXPECT_EQ(HostRasterVertexStride(Fvf1), 28);
  EXPECT_EQ(HostRasterVertexStride(Fvf2), 40);
}

}  // namespace
