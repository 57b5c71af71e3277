// Graphs drawn 1:1 and stretched: two batched triangles per texture piece,
// clamped to the clip area only when the graph is not wholly inside it.
#include <algorithm>
#include <cstdint>

#include "core/StringRoutines.h"
#include "d3d/D3DDrawSupport.h"
#include "d3d/D3DDraws.h"

namespace {

using namespace d3ddraw;

// Where piece vertices land: (vx * ScaleX + OffsetX, vy * ScaleY + OffsetY),
// with what a pixel of clamping moves the texture coordinates by.
struct Placement {
  float ScaleX, ScaleY;
  float OffsetX, OffsetY;
  bool Clamp;
  float ClipLeft, ClipTop, ClipRight, ClipBottom;
};

// The part of the vertex the clamping moves: position and the coordinates
// of the image and of the blend-factor graph.
struct ClampedVertex {
  float X, Y, U, V, BlendU, BlendV;
};

// Moves one coordinate outside [low, high] onto the nearer end, the image
// and blend-factor coordinates along by `texel` and `blendTexel` per pixel.
void ClampAxis(float& position, float& image, float& blend, float low, float high, float texel,
               float blendTexel) {
  float moved;
  if (position < low) {
    moved = low - position;
    position = low;
  } else if (position > high) {
    moved = high - position;
    position = high;
  } else {
    return;
  }
  image += moved * texel;
  blend += moved * blendTexel;
}

// Moves a vertex outside the clip rectangle onto its edge, its coordinates
// along with it; a piece wholly outside ends as a quad of no area.
void ClampVertex(ClampedVertex& v, const Placement& p, float texelU, float texelV) {
  ClampAxis(v.X, v.U, v.BlendU, p.ClipLeft, p.ClipRight, texelU,
            D3DSystemState.BlendTextureInvWidth / p.ScaleX);
  ClampAxis(v.Y, v.V, v.BlendV, p.ClipTop, p.ClipBottom, texelV,
            D3DSystemState.BlendTextureInvHeight / p.ScaleY);
}

// The six vertices of a piece (TL, TR, BL, BR, BL, TR) into the batch; the
// colour only on each triangle's first vertex, as flat shading reads it.
template <typename Vertex>
void WritePieceQuad(Vertex* out, const ClampedVertex (&c)[4]) {
  static const int order[6] = {0, 1, 2, 3, 2, 1};
  for (int i = 0; i < 6; ++i) {
    const ClampedVertex& v = c[order[i]];
    out[i].X = v.X;
    out[i].Y = v.Y;
    if constexpr (sizeof(Vertex) == sizeof(VertexBlendGraph)) {
      out[i].U1 = v.BlendU;
      out[i].V1 = v.BlendV;
      out[i].U2 = v.U;
      out[i].V2 = v.V;
    } else {
      out[i].U = v.U;
      out[i].V = v.V;
    }
  }
  out[0].Diffuse = D3DSystemState.DiffuseColor;
  out[3].Diffuse = D3DSystemState.DiffuseColor;
}

// Steps every piece of the graph into the batch; -1 at a missing piece,
// what was appended before staying in the batch.
int SendPieces(const GraphRecord& graph, const Placement& p) {
  D3DDeviceSlot* slot = DrawSlot();
  if (slot->VertexType != VertexTypeTextured && slot->VertexType != VertexTypeBlendGraph) {
    return 0;
  }
  for (int i = 0; i < graph.SurfaceCount; ++i) {
    const SurfaceDataRecord* data = nullptr;
    const Surface3DDataRecord* piece = GraphPiece(graph, i, &data);
    if (piece == nullptr) return -1;
    BindTexture(*slot, data->Surface);
    // A texture change can change the vertex type (an image of another kind).
    const int type = slot->VertexType;
    if (type != VertexTypeTextured && type != VertexTypeBlendGraph) continue;
    void* out = G_D3D_ReserveDeviceVertices(DrawSlotIndex(), 6);
    if (out == nullptr) return -1;
    const float texelU = 1.0f / (static_cast<float>(data->Width) * p.ScaleX);
    const float texelV = 1.0f / (static_cast<float>(data->Height) * p.ScaleY);
    ClampedVertex c[4];
    for (int k = 0; k < 4; ++k) {
      const Surface3DVertex& v = piece->Vertices[k];
      c[k] = {v.X * p.ScaleX + p.OffsetX, v.Y * p.ScaleY + p.OffsetY, v.U, v.V,
              v.X * D3DSystemState.BlendTextureInvWidth, v.Y * D3DSystemState.BlendTextureInvHeight};
      if (p.Clamp) ClampVertex(c[k], p, texelU, texelV);
    }
    if (type == VertexTypeTextured) {
      WritePieceQuad(static_cast<VertexTextured*>(out), c);
      slot->WritePointer = static_cast<VertexTextured*>(out) + 6;
    } else {
      WritePieceQuad(static_cast<VertexBlendGraph*>(out), c);
      slot->WritePointer = static_cast<VertexBlendGraph*>(out) + 6;
    }
    slot->PendingCount += 6;
  }
  return 0;
}

// The integer corners of a draw: the front-end's whole numbers as they are,
// a caller's floats truncated toward zero.
int CornerInt(float value, int intCoords) {
  return intCoords == 1 ? static_cast<int>(value) : FloatToInt(value);
}

enum class ClipTest { Inside, Outside, Partly };

// The whole-graph test against the integer clip area: `inside` as each draw
// defines it, else wholly outside when the rectangle the corners span lies
// at or beyond the right or bottom edge or ends at or before the left or top.
ClipTest TestAgainstClip(int64_t x1, int64_t y1, int64_t x2, int64_t y2, bool inside) {
  const RECT& clip = DrawState.DrawArea;
  if (inside) return ClipTest::Inside;
  if (std::min(x1, x2) >= clip.right || std::min(y1, y2) >= clip.bottom ||
      std::max(x1, x2) <= clip.left || std::max(y1, y2) <= clip.top) {
    return ClipTest::Outside;
  }
  return ClipTest::Partly;
}

// Both draws once the corners are known: the scene, the states for the
// first piece, then the pieces unless the graph lies wholly outside.
int DrawGraph(const GraphRecord& graph, int flags, ClipTest test, Placement p) {
  G_D3D_BeginDeviceScene(DrawSlotIndex());
  const SurfaceDataRecord* data = nullptr;
  const Surface3DDataRecord* first = GraphPiece(graph, 0, &data);
  if (first == nullptr) return -1;
  G_D3D_PrepareDrawStates(first, flags);
  if (test == ClipTest::Outside) return 0;
  p.Clamp = test == ClipTest::Partly;
  if (SendPieces(graph, p) == -1) return -1;
  EndSceneOnFront();
  return 0;
}

// The float clip rectangle on the device, `inset` pixels inside it.
void SetClampRectangle(Placement& p, float inset) {
  const float ox = static_cast<float>(OriginX()), oy = static_cast<float>(OriginY());
  p.ClipLeft = ox + DrawState.DrawAreaF[0] - inset;
  p.ClipTop = oy + DrawState.DrawAreaF[1] - inset;
  p.ClipRight = ox + DrawState.DrawAreaF[2] - inset;
  p.ClipBottom = oy + DrawState.DrawAreaF[3] - inset;
}

int DrawGraphAtNow(float x, float y, const GraphRecord* graph, int transparentFlag,
                   int intCoords) {
  if (DrawSlot() == nullptr || graph == nullptr) return -1;
  if (D3DSystemState.DrawFallback2D != 0) return 0;
  const int ix = CornerInt(x, intCoords), iy = CornerInt(y, intCoords);
  const RECT& clip = DrawState.DrawArea;
  const int64_t right = static_cast<int64_t>(ix) + graph->Width;
  const int64_t bottom = static_cast<int64_t>(iy) + graph->Height;
  const bool inside = ix >= clip.left && right <= clip.right && iy >= clip.top &&
                      bottom <= clip.bottom;
  Placement p{};
  p.ScaleX = p.ScaleY = 1.0f;
  p.OffsetX = x - 0.5f + static_cast<float>(OriginX());
  p.OffsetY = y - 0.5f + static_cast<float>(OriginY());
  SetClampRectangle(p, 0.0f);
  const int flags = transparentFlag | (intCoords == 1 ? PrepareWholePixel : 0);
  return DrawGraph(*graph, flags, TestAgainstClip(ix, iy, right, bottom, inside), p);
}

int DrawGraphStretchedNow(float x1, float y1, float x2, float y2, const GraphRecord* graph,
                          int transparentFlag, int intCoords) {
  if (DrawSlot() == nullptr || graph == nullptr) return -1;
  if (D3DSystemState.DrawFallback2D != 0) return 0;
  const int ix1 = CornerInt(x1, intCoords), iy1 = CornerInt(y1, intCoords);
  const int ix2 = CornerInt(x2, intCoords), iy2 = CornerInt(y2, intCoords);
  if (ix1 == ix2 || iy1 == iy2 || graph->Width <= 0 || graph->Height <= 0) return -1;
  const RECT& clip = DrawState.DrawArea;
  // A mirrored stretch passes when its corners do, and relies on the
  // viewport for the rest.
  const bool inside = ix1 >= clip.left && ix2 <= clip.right && iy1 >= clip.top &&
                      iy2 <= clip.bottom;
  Placement p{};
  p.ScaleX = (x2 - x1) / static_cast<float>(graph->Width);
  p.ScaleY = (y2 - y1) / static_cast<float>(graph->Height);
  p.OffsetX = x1 - 0.5f + static_cast<float>(OriginX());
  p.OffsetY = y1 - 0.5f + static_cast<float>(OriginY());
  SetClampRectangle(p, 0.5f);
  const bool wholePixel = intCoords == 1 && DrawState.FilterMode != 1;
  const int flags = transparentFlag | (wholePixel ? PrepareWholePixel : 0);
  return DrawGraph(*graph, flags, TestAgainstClip(ix1, iy1, ix2, iy2, inside), p);
}

}  // namespace

int G_D3D_DrawGraphAt(float x, float y, const GraphRecord* graph, int transparentFlag,
                      int intCoords) {
  return DrawGraphAtNow(x, y, graph, transparentFlag, intCoords);
}

int G_D3D_DrawGraphStretched(float x1, float y1, float x2, float y2, const GraphRecord* graph,
                             int transparentFlag, int intCoords) {
  return DrawGraphStretchedNow(x1, y1, x2, y2, graph, transparentFlag, intCoords);
}
