// Graphs drawn onto four free corners: every piece mapped through the quad,
// then batched as two triangles (a parallelogram), drawn as an 8 x 8 grid
// (any other quad) or, under a blend-factor graph, sent as a strip of its
// own through two affine maps in whole pixels.
#include <cmath>
#include <utility>

#include "core/StringRoutines.h"
#include "d3d/D3DDrawSupport.h"
#include "d3d/D3DDraws.h"

namespace {

using namespace d3ddraw;

struct Point {
  float X, Y;
};

float Cross(float ax, float ay, float bx, float by) { return ax * by - ay * bx; }

// The sign tells which way origin, a, b turn. With y pointing down, origin (0, 0), a (10, 0) and b
// (0, 10) give 100: positive is clockwise on the screen, negative counter-clockwise, 0 a triangle
// of no area.
float Cross(Point a, Point b, Point origin) {
  return Cross(a.X - origin.X, a.Y - origin.Y, b.X - origin.X, b.Y - origin.Y);
}

bool BlendFactorGraphSet() { return DrawState.BlendGraphHandle != -1; }

// ---- The integer path (a blend-factor graph is set) ----

// Graph coordinates to device pixels: through corners 1, 2, 3 for the
// top-left triangle, through 4, 3, 2 for the bottom-right one.
struct AffineMap {
  // Where (0, 0) lands: corner 1 for the top-left map, corner 4 for the bottom-right one, whose u
  // and v run from minus the graph's size up to 0.
  float OriginX, OriginY;
  float XFromU, XFromV, YFromU, YFromV;  // per graph pixel
  Point Map(float u, float v) const {
    return {OriginX + u * XFromU + v * XFromV, OriginY + u * YFromU + v * YFromV};
  }
};

template <typename Vertex>
void WriteStripVertex(Vertex& out, const Surface3DVertex& piece, Point at) {
  // Fields not named below, such as the depth, become 0. The colour goes on each vertex because
  // the strip's second triangle starts at another vertex than its first.
  out = Vertex{};
  out.X = at.X;
  out.Y = at.Y;
  out.Rhw = 1.0f;
  out.Diffuse = D3DSystemState.DiffuseColor;
  // The layout is told by size at compile time, so the two vertex types must keep different sizes.
  if constexpr (sizeof(Vertex) == sizeof(VertexBlendGraph)) {
    out.Specular = 0xFFFFFFFFu;
    // piece.X and piece.Y are pixels of the whole graph, so the blend-factor image runs on across
    // the pieces instead of starting again at each.
    out.U1 = piece.X * D3DSystemState.BlendTextureInvWidth;
    out.V1 = piece.Y * D3DSystemState.BlendTextureInvHeight;
    out.U2 = piece.U;
    out.V2 = piece.V;
  } else {
    out.U = piece.U;
    out.V = piece.V;
  }
}

// The piece's four corners as one strip, V1 and V2 swapped where the strip
// would turn the other way.
template <typename Vertex>
void SendPieceStrip(D3DDeviceSlot& slot, const Surface3DDataRecord& piece, const AffineMap& topLeft,
                    const AffineMap& bottomRight, float width, float height) {
  Vertex v[4];
  for (int k = 0; k < 4; ++k) {
    const Surface3DVertex& pv = piece.Vertices[k];
    // Both maps agree on the diagonal from corner 2 to corner 3, so the halves meet there. For a
    // 100 x 50 graph the pixel corner (100, 50) enters the second map as (0, 0) and lands on
    // corner 4.
    const Point at = piece.AntiDiagonalFlags[k] == 1 ? topLeft.Map(pv.X, pv.Y)
                                                      : bottomRight.Map(pv.X - width, pv.Y - height);
    WriteStripVertex(v[k], pv, at);
  }
  const Point p0{v[0].X, v[0].Y}, p1{v[1].X, v[1].Y}, p2{v[2].X, v[2].Y}, p3{v[3].X, v[3].Y};
  // The first triangle decides; the second is asked only when the first has no area. Mirrored
  // corners (100, 0), (0, 0), (100, 50) give a = -5000, and the swap reverses both triangles while
  // keeping their shared edge.
  const float a = Cross(p1, p2, p0);
  const float c = Cross(p2, p1, p3);
  if (a < 0.0f || (a == 0.0f && c <= 0.0f)) std::swap(v[1], v[2]);
  slot.Device->DrawPrimitive(D3DPT_TRIANGLESTRIP, VertexFvf[slot.VertexType], v, 4, 0);
}

int DrawQuadIntNow(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                   const GraphRecord* graph, int transparentFlag) {
  if (graph == nullptr) return -1;
  // Upright rectangles, mirrored ones included, need only corners 1 and 4 and can stay in the
  // batch of the stretched draw.
  if (x1 == x3 && x2 == x4 && y1 == y2 && y3 == y4) {
    return G_D3D_DrawGraphStretched(static_cast<float>(x1), static_cast<float>(y1),
                                    static_cast<float>(x4), static_cast<float>(y4), graph,
                                    transparentFlag, 1);
  }
  // The float draw hands over to this function only while a blend-factor graph is set, and then
  // this branch is not taken, so the two cannot call each other endlessly.
  if (D3DSystemState.QuadIntegerPathFlag == 0 && !BlendFactorGraphSet()) {
    return G_D3D_DrawGraphOnQuadFloat(
        static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
        static_cast<float>(y2), static_cast<float>(x3), static_cast<float>(y3),
        static_cast<float>(x4), static_cast<float>(y4), graph, transparentFlag);
  }
  D3DDeviceSlot* slot = DrawSlot();
  if (slot == nullptr) return -1;
  if (D3DSystemState.DrawFallback2D != 0) return 0;
  // The strips below bypass the batch, so earlier batched draws must reach the device first to
  // stay beneath them.
  G_D3D_FlushDeviceVertexBatch(DrawSlotIndex());
  // Added only after the hand-overs above, as those draws add the origin themselves.
  const int ox = OriginX(), oy = OriginY();
  x1 += ox, x2 += ox, x3 += ox, x4 += ox;
  y1 += oy, y2 += oy, y3 += oy, y4 += oy;
  G_D3D_BeginDeviceScene(DrawSlotIndex());
  const SurfaceDataRecord* data = nullptr;
  const Surface3DDataRecord* first = GraphPiece(*graph, 0, &data);
  if (first == nullptr || graph->Width <= 0 || graph->Height <= 0) return -1;
  G_D3D_PrepareDrawStates(first, transparentFlag | PrepareWholePixel);
  const float w = static_cast<float>(graph->Width), h = static_cast<float>(graph->Height);
  auto q = [](int a, int b, float d) { return static_cast<float>(a - b) / d; };
  // Half a pixel is taken off so that texels line up with pixel centres. With corner 1 at (10,
  // 20), corner 2 at (110, 40) and width 100, a step in u moves (1.0, 0.2), so graph pixel (50, 0)
  // maps to (59.5, 29.5).
  const AffineMap topLeft = {static_cast<float>(x1) - 0.5f, static_cast<float>(y1) - 0.5f,
                             q(x2, x1, w), q(x3, x1, h), q(y2, y1, w), q(y3, y1, h)};
  // The divisors are negative because u and v count back from corner 4. With x4 = 110, x3 = 10 and
  // width 100 the step is 1, and u = -100 gives 109.5 - 100 = 9.5, corner 3's shifted x.
  const AffineMap bottomRight = {static_cast<float>(x4) - 0.5f, static_cast<float>(y4) - 0.5f,
                                 q(x3, x4, -w), q(x2, x4, -h), q(y3, y4, -w), q(y2, y4, -h)};
  for (int i = 0; i < graph->SurfaceCount; ++i) {
    const Surface3DDataRecord* piece = GraphPiece(*graph, i, &data);
    // Pieces before the missing one have been drawn already and stay on the target.
    if (piece == nullptr) return -1;
    BindTexture(*slot, data->Surface);
    // Sent as they are: these strips do not look at DiscardBatch.
    if (slot->VertexType == VertexTypeTextured) {
      SendPieceStrip<VertexTextured>(*slot, *piece, topLeft, bottomRight, w, h);
    } else if (slot->VertexType == VertexTypeBlendGraph) {
      SendPieceStrip<VertexBlendGraph>(*slot, *piece, topLeft, bottomRight, w, h);
    }
  }
  EndSceneOnFront();
  return 0;
}

// ---- The float path ----

// The piece's texture rectangle: left and top from its top-left vertex,
// right and bottom from its bottom-right one.
struct TextureSpan {
  float Left, Top, Right, Bottom;
};

TextureSpan SpanOf(const Surface3DDataRecord& piece) {
  return {piece.Vertices[0].U, piece.Vertices[0].V, piece.Vertices[3].U, piece.Vertices[3].V};
}

// Depth, Rhw and colour are not written, so reserved vertices must hold the first two already; the
// colour is added by BatchParallelogram.
void SetTextured(VertexTextured& v, Point at, float u, float w) {
  v.X = at.X;
  v.Y = at.Y;
  v.U = u;
  v.V = w;
}

// A parallelogram: two batched triangles P1-P2-P3 and P4-P3-P2, turned
// round when both would be drawn the other way.
void BatchParallelogram(D3DDeviceSlot& slot, const Point (&p)[4], const TextureSpan& t) {
  auto* out = static_cast<VertexTextured*>(G_D3D_ReserveDeviceVertices(DrawSlotIndex(), 6));
  if (out == nullptr) return;
  SetTextured(out[0], p[0], t.Left, t.Top);
  SetTextured(out[1], p[1], t.Right, t.Top);
  SetTextured(out[2], p[2], t.Left, t.Bottom);
  SetTextured(out[3], p[3], t.Right, t.Bottom);
  SetTextured(out[4], p[2], t.Left, t.Bottom);
  SetTextured(out[5], p[1], t.Right, t.Top);
  // Turned only if neither triangle is clockwise. Vertices 0 and 3 keep their places, so the
  // colours set below still sit on the first vertex of each triangle.
  if (Cross(p[1], p[2], p[0]) <= 0.0f && Cross(p[2], p[1], p[3]) <= 0.0f) {
    std::swap(out[1], out[2]);
    std::swap(out[4], out[5]);
  }
  out[0].Diffuse = D3DSystemState.DiffuseColor;
  out[3].Diffuse = D3DSystemState.DiffuseColor;
  // The batch advances only once all six vertices are filled in; a failed reservation leaves it as
  // it was.
  slot.WritePointer = out + 6;
  slot.PendingCount += 6;
}

// Any other quad: an 8 x 8 grid, its steps added up in single precision.
void DrawQuadGrid(const Point (&p)[4], const TextureSpan& t) {
  // Eight points a side make seven steps, hence the divisions by 7. Two large triangles would show
  // a kink in the image along their diagonal; small cells spread that distortion out.
  constexpr int N = 8;
  VertexTextured grid[N * N];
  const float stepLX = (p[2].X - p[0].X) / 7.0f, stepLY = (p[2].Y - p[0].Y) / 7.0f;
  const float stepRX = (p[3].X - p[1].X) / 7.0f, stepRY = (p[3].Y - p[1].Y) / 7.0f;
  const float stepU = (t.Right - t.Left) / 7.0f, stepV = (t.Bottom - t.Top) / 7.0f;
  Point left = p[0], right = p[1];
  float v = t.Top;
  for (int j = 0; j < N; ++j) {
    // Worked out again for each row because its length changes: a quad 70 wide at the top and 140
    // at the bottom steps by 10 in the first row and by 20 in the last.
    const float stepX = (right.X - left.X) / 7.0f, stepY = (right.Y - left.Y) / 7.0f;
    Point at = left;
    float u = t.Left;
    for (int k = 0; k < N; ++k) {
      VertexTextured& g = grid[j * N + k];
      g = VertexTextured{at.X, at.Y, 0.0f, 1.0f, D3DSystemState.DiffuseColor, u, v};
      at.X += stepX, at.Y += stepY;
      u += stepU;
    }
    left.X += stepLX, left.Y += stepLY;
    right.X += stepRX, right.Y += stepRY;
    v += stepV;
  }
  G_D3D_DrawDeviceVertexGrid(grid, N, N, DrawSlotIndex());
}

// Takes corners in device pixels and reports nothing: an unknown handle, no slot or no texture
// data draws nothing. The texture is bound before the vertex type is read, as binding can change
// that type.
void DrawPieceOnQuad(const Point (&p)[4], int handle) {
  const Surface3DDataRecord* piece = GetSurface3DDataRecord(handle);
  D3DDeviceSlot* slot = DrawSlot();
  if (piece == nullptr || slot == nullptr) return;
  const SurfaceDataRecord* data = PieceTextureData(*piece);
  if (data == nullptr) return;
  BindTexture(*slot, data->Surface);
  // Both forms write one-texture vertices.
  if (slot->VertexType != VertexTypeTextured) return;
  const float topX = p[1].X - p[0].X, topY = p[1].Y - p[0].Y;
  const float bottomX = p[3].X - p[2].X, bottomY = p[3].Y - p[2].Y;
  const float leftX = p[2].X - p[0].X, leftY = p[2].Y - p[0].Y;
  const float rightX = p[3].X - p[1].X, rightY = p[3].Y - p[1].Y;
  // Opposite sides may differ by less than a pixel on each axis. A top side of (100, 0) over a
  // bottom of (100.5, 0) is still batched; a bottom of (101, 0) takes the grid.
  const bool parallelogram = std::fabs(topX - bottomX) < 1.0f &&
                             std::fabs(topY - bottomY) < 1.0f &&
                             std::fabs(leftX - rightX) < 1.0f && std::fabs(leftY - rightY) < 1.0f;
  if (parallelogram) {
    BatchParallelogram(*slot, p, SpanOf(*piece));
  } else {
    DrawQuadGrid(p, SpanOf(*piece));
  }
}

int DrawQuadFloatNow(const Point (&corners)[4], const GraphRecord* graph, int transparentFlag) {
  if (DrawSlot() == nullptr || graph == nullptr) return -1;
  if (D3DSystemState.DrawFallback2D != 0) return 0;
  // Handed over before the origin is added, since the integer draw adds its own. Corners lose
  // their fractions on the way.
  if (BlendFactorGraphSet()) {
    int c[8];
    for (int i = 0; i < 4; ++i) {
      c[2 * i] = FloatToInt(corners[i].X);
      c[2 * i + 1] = FloatToInt(corners[i].Y);
    }
    return G_D3D_DrawGraphOnQuadInt(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], graph,
                                    transparentFlag);
  }
  G_D3D_BeginDeviceScene(DrawSlotIndex());
  const SurfaceDataRecord* data = nullptr;
  const Surface3DDataRecord* first = GraphPiece(*graph, 0, &data);
  if (first == nullptr || graph->Width <= 0 || graph->Height <= 0) return -1;
  G_D3D_PrepareDrawStates(first, transparentFlag);
  Point p[4];
  const float ox = static_cast<float>(OriginX()), oy = static_cast<float>(OriginY());
  for (int i = 0; i < 4; ++i) p[i] = {corners[i].X + ox, corners[i].Y + oy};
  if (graph->SurfaceCount == 1) {
    DrawPieceOnQuad(p, graph->SurfaceHandles[0]);
  } else {
    // Each piece's corners mapped bilinearly through the quad.
    const double invW = 1.0 / graph->Width, invH = 1.0 / graph->Height;
    for (int i = 0; i < graph->SurfaceCount; ++i) {
      const Surface3DDataRecord* piece = GraphPiece(*graph, i, &data);
      if (piece == nullptr) return -1;
      Point mapped[4];
      for (int k = 0; k < 4; ++k) {
        // The vertex's place in the graph as fractions of its width and height. Neighbouring
        // pieces get the same point for a shared corner, which keeps their edges closed.
        const double tx = piece->Vertices[k].X * invW, ty = piece->Vertices[k].Y * invH;
        auto along = [ty](float from, float to) {
          return from + ty * (static_cast<double>(to) - from);
        };
        // Goes down the left and right sides by ty, then across by tx. For corners (0, 0), (200,
        // 0), (0, 100), (300, 100) and tx = ty = 0.5, the sides give x 0 and 250 at y 50, so the
        // point is (125, 50).
        const double lx = along(p[0].X, p[2].X), ly = along(p[0].Y, p[2].Y);
        const double rx = along(p[1].X, p[3].X), ry = along(p[1].Y, p[3].Y);
        mapped[k] = {static_cast<float>(lx + (rx - lx) * tx),
                     static_cast<float>(ly + (ry - ly) * tx)};
      }
      // The parallelogram test runs for each piece, so one graph can mix batched pieces and grids.
      DrawPieceOnQuad(mapped, graph->SurfaceHandles[i]);
    }
  }
  EndSceneOnFront();
  return 0;
}

}  // namespace

int G_D3D_DrawGraphOnQuadInt(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                             const GraphRecord* graph, int transparentFlag) {
  return DrawQuadIntNow(x1, y1, x2, y2, x3, y3, x4, y4, graph, transparentFlag);
}

int G_D3D_DrawGraphOnQuadFloat(float x1, float y1, float x2, float y2, float x3, float y3,
                               float x4, float y4, const GraphRecord* graph, int transparentFlag) {
  const Point corners[4] = {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}};
  return DrawQuadFloatNow(corners, graph, transparentFlag);
}

// Unlike the graph draws, this adds no origin, does not look at DrawFallback2D and neither begins
// a scene nor prepares the draw states; the caller has to see to these.
void G_D3D_DrawPieceOnQuadFloat(float x1, float y1, float x2, float y2, float x3, float y3,
                                float x4, float y4, int piece) {
  const Point p[4] = {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}};
  DrawPieceOnQuad(p, piece);
}
