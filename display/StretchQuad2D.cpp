// Stretched draws through the stretching blit and four-corner draws through
// the triangle rasteriser, on the software screens or on locked surfaces.
#include "display/StretchQuad2D.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "core/StringRoutines.h"
#include "d3d/D3DSeams.h"
#include "display/ClipRect.h"
#include "display/DisplaySeams.h"
#include "display/DrawState.h"
#include "display/DrawSurfaces.h"
#include "display/ScreenState.h"
#include "display/Surface2D.h"
#include "display/SurfaceData.h"
#include "render/MemImg.h"
#include "render/StretchBlit.h"

namespace {

// A side of 32,768 pixels is 2,147,483,648 in 16.16 fixed point, one more than a signed 32-bit
// integer holds.
constexpr int64_t StretchSideLimit = 32768;

// A graph's first 2D surface and the pixel data behind it. Both pointers are borrowed from their
// tables and hold until the surface or data is deleted.
struct GraphSource {
  Surface2DRecord* Surface;
  SurfaceDataRecord* Data;
};

// Writes both members on success and failure alike, so callers may pass an uninitialised
// GraphSource. False covers a graph without surfaces, a stale surface handle and missing data.
bool FindSource(const GraphRecord* graph, GraphSource* out) {
  out->Surface = graph->SurfaceCount > 0 ? GetSurface2D(graph->SurfaceHandles[0]) : nullptr;
  out->Data = out->Surface != nullptr ? GetSurfaceDataRecord(out->Surface->DataHandle) : nullptr;
  return out->Data != nullptr;
}

// The surface's rectangle of its data as an image: the data's own image, or
// a view when the surface covers only part of it.
const MEMIMG* SourceImage(const GraphSource& source, MEMIMG* view) {
  const Surface2DRecord& s = *source.Surface;
  const SurfaceDataRecord& d = *source.Data;
  // A surface as large as its data is taken to start at 0, 0, so the offsets need no test. The
  // view lives in the caller's storage and has to outlast the draw.
  if (s.Width != d.Width || s.Height != d.Height) {
    return SetupSubviewMEMIMG(view, &d.Image, s.DataX, s.DataY, s.Width, s.Height);
  }
  return &d.Image;
}

// May return null; the callers in these draws then skip the drawing and still report 0.
MEMIMG* SoftwareTarget() {
  return DrawState.MaskScreenActive != 0 ? GetMaskScreenMemImg() : DirectDrawScreenState.TargetImage;
}

// Batched 3D draws go out and the scene is closed before a surface is locked, so the 2D drawing
// lands on top of them.
void FlushAndEndScene() {
  G_D3D_FlushVertexBatch();
  if (End3DSceneBefore2D != 0) G_D3D_EndScene();
}

// Limits the value instead of letting the narrowing wrap it to the other sign.
LONG FitLong(int64_t v) { return static_cast<LONG>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

int DrawGraphStretched2D(float fx1, float fy1, float fx2, float fy2, const GraphRecord* graph,
                         int transparentFlag, int intCoords) {
  if (Draw2DDisabled != 0 || DirectDrawScreenState.DirectDraw == nullptr) return -1;
  auto corner = [intCoords](float v) { return intCoords == 1 ? static_cast<int>(v) : FloatToInt(v); };
  const int x1 = corner(fx1), y1 = corner(fy1), x2 = corner(fx2), y2 = corner(fy2);
  // Wider sides do not fit the renderer's stepping.
  if (std::llabs(int64_t{x2} - x1) >= StretchSideLimit ||
      std::llabs(int64_t{y2} - y1) >= StretchSideLimit) {
    return -1;
  }
  // The unordered rectangle keeps the direction of each axis for the blit; the ordered one is for
  // sizes and clipping. Corners x1 = 100 and x2 = 50 give an ordered span of 50 to 100 and mirrorX
  // true.
  const RECT unordered = {x1, y1, x2, y2};
  RECT ordered = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  const bool mirrorX = x2 < x1, mirrorY = y1 > y2;

  GraphSource source;
  if (!FindSource(graph, &source)) return -1;
  const MEMIMG* blendGraph = GetBlendFactorGraphMEMIMG();
  if (SoftwareScreensCase()) {
    MEMIMG view;
    MEMIMG* target = SoftwareTarget();
    if (target != nullptr) {
      // The software path hands over the whole rectangle; the clipping and source arithmetic
      // further down serve the lock.
      StretchBlitMEMIMG(target, SourceImage(source, &view), &unordered, transparentFlag, blendGraph);
    }
    return 0;
  }
  FlushAndEndScene();
  const int64_t w = int64_t{ordered.right} - ordered.left;
  const int64_t h = int64_t{ordered.bottom} - ordered.top;
  if (w == 0 || h == 0) return -1;
  // An unscaled, unmirrored draw can end in a hardware copy there. The original floats are passed
  // on, so they are converted by the same rule again.
  if (w == graph->Width && h == graph->Height && !mirrorX && !mirrorY) {
    return DrawGraphAt2D(fx1, fy1, graph, transparentFlag, intCoords);
  }

  // 16.16 steps in 64 bits: a side of up to 32,767 times 65,536 overflows 32.
  const int64_t stepX = w * 65536 / graph->Width;
  const int64_t stepY = h * 65536 / graph->Height;
  RECT clipped = ordered;
  ClipRectUnlocked(&clipped, &DrawState.DrawArea);
  if (clipped.right <= clipped.left || clipped.bottom <= clipped.top) return -1;
  // The source start rounds down and its length rounds up, so the locked texels cover all visible
  // pixels. With step 2.5 and a target of 0 to 160 clipped to 11 to 50, left is 11 / 2.5 = 4 and
  // the length 39 / 2.5 = 16 rounded up, so right is 20.
  int64_t left = clipped.left != ordered.left ? (int64_t{clipped.left} - ordered.left) * 65536 / stepX : 0;
  int64_t top = clipped.top != ordered.top ? (int64_t{clipped.top} - ordered.top) * 65536 / stepY : 0;
  int64_t right = left + ((int64_t{clipped.right} - clipped.left) * 65536 + stepX - 1) / stepX;
  int64_t bottom = top + ((int64_t{clipped.bottom} - clipped.top) * 65536 + stepY - 1) / stepY;
  // The truncated step can reach one texel past the graph; a mirror would
  // then start the source before its first texel.
  right = std::min<int64_t>(right, graph->Width);
  bottom = std::min<int64_t>(bottom, graph->Height);
  if (mirrorX) {
    // The old left is kept because it is needed after left is overwritten. Texels 4 to 20 of a
    // graph 64 wide become 44 to 60.
    const int64_t l = left;
    left = graph->Width - right;
    right = graph->Width - l;
  }
  if (mirrorY) {
    const int64_t t = top;
    top = graph->Height - bottom;
    bottom = graph->Height - t;
  }
  const RECT sourceRect = {FitLong(left), FitLong(top), FitLong(right), FitLong(bottom)};
  if (LockDrawSurfaces(source.Surface, 0, &sourceRect, &clipped, 0, nullptr) < 0) return -1;
  const DrawLockStateRecord& lock = DirectDrawScreenState.DrawLockState;
  // The blit gets the full unclipped rectangle, so the scale and mirroring do not change when part
  // of the draw is cut off.
  StretchBlitMEMIMG(lock.TargetView, lock.SourceView, &unordered, transparentFlag, blendGraph);
  UnlockDrawSurfaces();
  return 0;
}

int DrawGraphOnQuad2D(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                      const GraphRecord* graph, int transparentFlag) {
  const int w = graph->Width, h = graph->Height;
  // The corners run in a Z: top left, top right, bottom left, bottom right. Any three neighbours
  // in the array therefore form a triangle, and the two triangles share the edge from corner 2 to
  // corner 3. U = w and V = h lie one past the last texel.
  const TriangleVertex corners[4] = {{x1, y1, 0, 0}, {x2, y2, w, 0}, {x3, y3, 0, h}, {x4, y4, w, h}};
  // On the software screens both triangles go to the rasteriser at once,
  // which may draw them in one pass; locked surfaces take one lock each.
  if (DirectDrawScreenState.DirectDraw != nullptr && SoftwareScreensCase()) {
    GraphSource source = {nullptr, nullptr};
    if (!FindSource(graph, &source)) return 0;
    MEMIMG* target = SoftwareTarget();
    if (target != nullptr) {
      MEMIMG view;
      RasterizeQuadMEMIMG(target, SourceImage(source, &view), corners, transparentFlag,
                          GetBlendFactorGraphMEMIMG(), 0);
    }
    return 0;
  }
  // Corners 1, 2, 3 and then 2, 3, 4. Each call looks up the source, locks and unlocks by itself;
  // a failure of either is not passed on.
  DrawTexturedTriangle2D(&corners[0], graph, transparentFlag, 0);
  DrawTexturedTriangle2D(&corners[1], graph, transparentFlag, 0);
  return 0;
}

// Converts each corner with FloatToInt before the shared integer path, so positions have no
// subpixel part.
int DrawGraphOnQuadFloat2D(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                           float y4, const GraphRecord* graph, int transparentFlag) {
  return DrawGraphOnQuad2D(FloatToInt(x1), FloatToInt(y1), FloatToInt(x2), FloatToInt(y2),
                           FloatToInt(x3), FloatToInt(y3), FloatToInt(x4), FloatToInt(y4), graph,
                           transparentFlag);
}

int DrawTexturedTriangle2D(const TriangleVertex* vertices, const GraphRecord* graph,
                           int transparentFlag, uint32_t flatColour) {
  if (DirectDrawScreenState.DirectDraw == nullptr) return -1;
  // Without a graph these stay null, and the null surface is what LockDrawSurfaces receives for a
  // flat-coloured triangle.
  GraphSource source = {nullptr, nullptr};
  const MEMIMG* blendGraph = nullptr;
  if (graph != nullptr) {
    if (!FindSource(graph, &source)) return -1;
    blendGraph = GetBlendFactorGraphMEMIMG();
  }
  if (SoftwareScreensCase()) {
    MEMIMG view;
    MEMIMG* target = SoftwareTarget();
    if (target != nullptr) {
      RasterizeTriangleMEMIMG(target, graph != nullptr ? SourceImage(source, &view) : nullptr,
                              vertices, transparentFlag, blendGraph, flatColour);
    }
    return 0;
  }
  FlushAndEndScene();
  // The boxes start inside out, so the first vertex sets both ends as long as coordinates stay
  // within 1,000,000 of zero. They are 64-bit, so maxX + 1 cannot overflow. Vertices at (10, 5),
  // (50, 5) and (30, 25) give a target box of 10, 5, 51, 25.
  int64_t minX = 1000000, minY = 1000000, maxX = -1000000, maxY = -1000000;
  int64_t minU = 1000000, minV = 1000000, maxU = -1000000, maxV = -1000000;
  for (int i = 0; i < 3; i++) {
    minX = std::min<int64_t>(minX, vertices[i].X);
    maxX = std::max<int64_t>(maxX, vertices[i].X);
    minY = std::min<int64_t>(minY, vertices[i].Y);
    maxY = std::max<int64_t>(maxY, vertices[i].Y);
    minU = std::min<int64_t>(minU, vertices[i].U);
    maxU = std::max<int64_t>(maxU, vertices[i].U);
    minV = std::min<int64_t>(minV, vertices[i].V);
    maxV = std::max<int64_t>(maxV, vertices[i].V);
  }
  // Spans include their right end, so the box reaches one column past the
  // largest x; rows stop before the bottom vertex, and texel W and H lie
  // outside the source already.
  const RECT dest = {FitLong(minX), FitLong(minY), FitLong(maxX + 1), FitLong(maxY)};
  const RECT sourceBox = {FitLong(minU), FitLong(minV), FitLong(maxU), FitLong(maxV)};
  // The boxes say which pixels to lock; the triangle itself is still drawn from its original
  // vertices.
  if (LockDrawSurfaces(source.Surface, 0, &sourceBox, &dest, 0, nullptr) < 0) return -1;
  const DrawLockStateRecord& lock = DirectDrawScreenState.DrawLockState;
  RasterizeTriangleMEMIMG(lock.TargetView, lock.SourceView, vertices, transparentFlag, blendGraph,
                          flatColour);
  UnlockDrawSurfaces();
  return 0;
}
