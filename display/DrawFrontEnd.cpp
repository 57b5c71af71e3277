// The draws of the front-end: the guard sequence, the hand-over to the
// Direct3D or the 2D layer, and the subtraction that Direct3D draws as an
// inversion and is emulated around the item.
#include "display/DrawFrontEnd.h"

#include <algorithm>
#include <cstring>

#include "ZkLib.h"
#include "core/AppLog.h"
#include "core/MessagePump.h"
#include "core/StringRoutines.h"
#include "d3d/D3DSeams.h"
#include "display/ClipRect.h"
#include "display/DisplaySeams.h"
#include "display/DrawState.h"
#include "display/DrawSurfaces.h"
#include "display/GraphHandles.h"
#include "display/ScreenState.h"
#include "display/StretchQuad2D.h"
#include "display/Surface2D.h"
#include "display/TargetDrawing2D.h"
#include "font/FontHandles.h"
#include "font/StringRendering.h"
#include "render/ColorValues.h"
#include "render/FillBoxLine.h"

namespace {

// The draws test this before they look up a graph, so while it holds they return 0, the same as
// success, even for an unknown handle.
bool NothingToDraw() { return DrawState.GraphSystemHalted != 0 || DrawState.DrawAreaEmpty != 0; }

// In this case DrawWithHooks refreshes a stale front image before the draw and flushes the drawn
// rectangle after it.
bool SoftwareFrontCase() {
  return SoftwareScreensCase() && DrawState.DrawTarget == DrawTargetFront;
}

// Draws of the 2D layer are never wrapped in the emulation, whatever the blend mode.
bool SubtractCase(bool viaDirect3D) {
  return viaDirect3D && DrawState.DrawBlendMode == BlendSubtract;
}

// Boxes and strings go through Direct3D when it may draw at all.
bool ShapesViaDirect3D() {
  return DrawState.NewGraphOptions.Hardware3D != 0 && GraphSystemState.Direct3DAvailable != 0 &&
         SoftwareRender == 0;
}

// A blend-factor graph must cover the graph drawn.
bool BlendGraphFits(const GraphRecord* graph) {
  // -1 means no blend graph is set. A set handle without a record fails the test, as does a factor
  // too small in either direction: 64x64 covers a 64x32 graph but not one of 65x10.
  if (DrawState.BlendGraphHandle == -1) return true;
  const GraphRecord* factor = GetGraphRecord(DrawState.BlendGraphHandle);
  return factor != nullptr && factor->Width >= graph->Width && factor->Height >= graph->Height;
}

// The hooks need left <= right and top <= bottom, while draws may get swapped corners: (164, 0) to
// (100, 64) becomes {100, 0, 164, 64}.
RECT Ordered(int x1, int y1, int x2, int y2) {
  return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// Direct3D subtracts as source times one minus destination: a white box
// in mode 3 inverts the destination, the item is added, a second white box
// inverts back, leaving destination minus source.
void WhiteBoxInSubtract(const RECT& rect) {
  // Full brightness keeps the box pure white; the caller's value is put back at the end. The blend
  // mode is not put back: it stays at BlendSubtract with 255, and the two functions below set what
  // has to follow.
  const uint32_t bright = DrawState.DrawBright;
  SetPackedDrawBrightness(0xFFFFFF);
  SetBlendModeUnlocked(BlendSubtract, 255);
  G_D3D_DrawFilledRectangle(rect.left, rect.top, rect.right, rect.bottom,
                            MakeScreenColorUnlocked(255, 255, 255));
  SetPackedDrawBrightness(bright);
}

// Worked through for a channel with destination 200 and item 50: the first box leaves 255 - 200 =
// 55, adding gives 105, and the second box gives 255 - 105 = 150. An item of 230 saturates at 255
// in the middle step and ends as 0. The parameter is read first because the white box replaces it
// with 255.
void BeginSubtractEmulation3D(const RECT& rect) {
  const int param = DrawState.DrawBlendParam;
  WhiteBoxInSubtract(rect);
  SetBlendModeUnlocked(BlendSubtractEmulated, param);
}

// Leaves the blend mode as the caller had set it, with the parameter that was in force for the
// item.
void EndSubtractEmulation3D(const RECT& rect) {
  const int param = DrawState.DrawBlendParam;
  WhiteBoxInSubtract(rect);
  SetBlendModeUnlocked(BlendSubtract, param);
}

// The movie playing into the graph: its newest frame first. True when the
// movie is an overlay, which is shown instead of drawn.
bool OverlayShownInstead(int handle, const GraphRecord* graph, int x, int y, int scale) {
  if (graph->MovieHandle < 0) return false;
  MovieRecord* movie = GetMovieRecord(graph->MovieHandle);
  if (movie == nullptr) return false;
  // Fetched for either kind of movie, before the kind is tested, so that a graph drawn in the
  // normal way also shows the newest picture.
  UpdateGraphMovieFrame(handle);
  if (movie->SurfaceKind != MovieSurfaceOverlay) return false;
  ShowMovieOverlay(x, y, scale, movie, 1);
  return true;
}

// Steps 7 to 12 of every draw: the mask hooks, the software front screen,
// the subtract emulation around the layer's draw.
template <class Draw>
int DrawWithHooks(const RECT& rect, bool viaDirect3D, bool maskHooks, Draw draw) {
  // Both conditions are read once, before the draw, so each begin step gets its matching end step
  // even if the draw changes the state. The flush comes last, after EndMaskedDraw2D, so that it
  // takes in the masked result.
  const bool masked = maskHooks && DrawState.MaskScreenActive != 0;
  const bool softwareFront = SoftwareFrontCase();
  if (masked) BeginMaskedDraw2D(rect.left, rect.top, rect.right, rect.bottom);
  if (softwareFront && DirectDrawScreenState.FrontImageStale != 0) RefreshPrimaryImage();
  int result;
  if (SubtractCase(viaDirect3D)) {
    BeginSubtractEmulation3D(rect);
    result = draw();
    EndSubtractEmulation3D(rect);
  } else {
    result = draw();
  }
  if (masked) EndMaskedDraw2D(rect.left, rect.top, rect.right, rect.bottom);
  if (softwareFront) FlushPrimaryImageRect(&rect);
  return result;
}

// Returns 0 when nothing is to be drawn and -1 for an unknown graph, a blend graph that is too
// small, or an overlay movie shown in place of the draw.
int DrawGraphAtGuarded(int x, int y, int handle, int transparentFlag) {
  if (NothingToDraw()) return 0;
  const GraphRecord* graph = GetGraphRecord(handle);
  if (graph == nullptr || !BlendGraphFits(graph)) return -1;
  // The wait follows the checks, so a call that fails or has nothing to draw returns without being
  // held up by an inactive window.
  WaitWhileInactive();
  const RECT rect = {x, y, x + graph->Width, y + graph->Height};
  if (OverlayShownInstead(handle, graph, x, y, 1)) return -1;
  // The graph's own creation flag picks the layer, not the options now set for new graphs.
  const bool viaDirect3D = graph->CreateParam.TextureFlag != 0;
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  return DrawWithHooks(rect, viaDirect3D, true, [&] {
    return viaDirect3D ? G_D3D_DrawGraphAt(fx, fy, graph, transparentFlag, 1)
                       : DrawGraphAt2D(fx, fy, graph, transparentFlag, 1);
  });
}

int DrawGraphStretchedGuarded(int x1, int y1, int x2, int y2, int handle, int transparentFlag) {
  if (NothingToDraw()) return 0;
  const GraphRecord* graph = GetGraphRecord(handle);
  if (graph == nullptr || !BlendGraphFits(graph)) return -1;
  WaitWhileInactive();
  const RECT rect = Ordered(x1, y1, x2, y2);
  // The overlay scale is a whole number from the width alone: a graph 320 wide drawn from 100 to
  // 740 gives 640 / 320 = 2.
  if (OverlayShownInstead(handle, graph, x1, y1, (x2 - x1) / graph->Width)) return -1;
  const bool viaDirect3D = graph->CreateParam.TextureFlag != 0;
  // The layers receive the corners in the caller's order, because x1 > x2 means a mirrored draw;
  // only the hooks work with the ordered rectangle.
  const float f[4] = {static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                      static_cast<float>(y2)};
  return DrawWithHooks(rect, viaDirect3D, true, [&] {
    return viaDirect3D ? G_D3D_DrawGraphStretched(f[0], f[1], f[2], f[3], graph, transparentFlag, 1)
                       : DrawGraphStretched2D(f[0], f[1], f[2], f[3], graph, transparentFlag, 1);
  });
}

// Boxes have no handle to check, so the guards shrink to two. The hooks get ordered corners, while
// the draw keeps the caller's values through its lambda.
template <class Draw>
int DrawBox(int x1, int y1, int x2, int y2, bool viaDirect3D, Draw draw) {
  if (NothingToDraw()) return 0;
  WaitWhileInactive();
  return DrawWithHooks(Ordered(x1, y1, x2, y2), viaDirect3D, true, draw);
}

int DrawStringGuarded(int x, int y, const char* text, uint32_t color, int font,
                       uint32_t edgeColor, int verticalFlag) {
  // Tested before the font, so an empty text returns 0 even with an invalid font handle.
  if (text == nullptr || text[0] == '\0') return 0;
  if (NothingToDraw()) return 0;
  const bool viaDirect3D =
      DrawState.NewGraphOptions.Hardware3D != 0 && GraphSystemState.Direct3DAvailable != 0;
  if (IsFontHandleValid(font) != 1) {
    WriteAppLog("フォントハンドル値が異常です\n");
    return -1;
  }
  WaitWhileInactive();
  const bool subtract = SubtractCase(viaDirect3D);
  const bool masked = DrawState.MaskScreenActive != 0;
  const bool softwareFront = SoftwareFrontCase();
  RECT rect = {x, y, x, y};
  // Only the white boxes, the mask and the flush use the rectangle; without them it stays empty at
  // (x, y) and the font size is not asked for.
  if (subtract || masked || softwareFront) {
    const int size = GetFontHandleSize(font);
    // The text is not measured. A horizontal string is taken to reach the right edge of the draw
    // area, a vertical one the bottom edge, and across the line the font size plus 3 pixels is
    // allowed: size 16 at y = 100 gives a bottom of 119.
    rect = verticalFlag != 0 ? RECT{x, y, x + size + 3, DrawState.DrawArea.bottom}
                             : RECT{x, y, DrawState.DrawArea.right, y + size + 3};
    if (x >= DrawState.DrawArea.right) return 0;
  }
  const FontRecord* record = GetFontRecord(font);
  // A font whose TextureCache is 1 skips the mask hooks, while the front-screen steps still apply.
  // A missing record keeps the hooks.
  const bool maskHooks = record == nullptr || record->TextureCache != 1;
  auto draw = [&] {
    return viaDirect3D ? G_D3D_DrawStringWithFont(x, y, text, color, font, edgeColor, verticalFlag)
                       : DrawStringWithFont2D(x, y, text, color, font, edgeColor, verticalFlag);
  };
  // DrawWithHooks is told false even when Direct3D draws the string. With true it would add its
  // own pair of white boxes around the ones drawn below.
  if (!subtract) return DrawWithHooks(rect, false, maskHooks, draw);
  // The emulation inline, the white boxes in the caller's parameter.
  return DrawWithHooks(rect, false, maskHooks, [&] {
    const uint32_t bright = DrawState.DrawBright;
    const int param = DrawState.DrawBlendParam;
    const uint32_t white = MakeScreenColorUnlocked(255, 255, 255);
    // The first box needs no change of blend mode, since BlendSubtract is in force whenever this
    // branch is reached. Brightness goes to full for each box and back to the caller's value for
    // the text between them.
    SetPackedDrawBrightness(0xFFFFFF);
    G_D3D_DrawFilledRectangle(rect.left, rect.top, rect.right, rect.bottom, white);
    SetBlendModeUnlocked(BlendSubtractEmulated, param);
    SetPackedDrawBrightness(bright);
    const int result = draw();
    SetPackedDrawBrightness(0xFFFFFF);
    // BlendSubtract has to be back before the second box, which inverts only in that mode; it also
    // leaves the caller's mode and parameter in force.
    SetBlendModeUnlocked(BlendSubtract, param);
    G_D3D_DrawFilledRectangle(rect.left, rect.top, rect.right, rect.bottom, white);
    SetPackedDrawBrightness(bright);
    return result;
  });
}

}  // namespace

int DrawGraphAtUnlocked(int x, int y, int graph, int transparentFlag) {
  return DrawGraphAtGuarded(x, y, graph, transparentFlag);
}

int DrawGraphStretchedUnlocked(int x1, int y1, int x2, int y2, int graph, int transparentFlag) {
  return DrawGraphStretchedGuarded(x1, y1, x2, y2, graph, transparentFlag);
}

int DrawGraphOnQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                    float y4, int handle, int transparentFlag) {
  if (NothingToDraw()) return 0;
  const GraphRecord* graph = GetGraphRecord(handle);
  if (graph == nullptr || !BlendGraphFits(graph)) return -1;
  // The right and bottom edges start at 0 and can only grow: corners with x between -20 and -5
  // give left -20 and right 0.
  RECT rect = {16777215, 16777215, 0, 0};
  for (float x : {x1, x2, x3, x4}) {
    rect.left = std::min(rect.left, FloatToInt(x));
    rect.right = std::max(rect.right, FloatToInt(x));
  }
  for (float y : {y1, y2, y3, y4}) {
    rect.top = std::min(rect.top, FloatToInt(y));
    rect.bottom = std::max(rect.bottom, FloatToInt(y));
  }
  WaitWhileInactive();
  // A movie only has its newest frame fetched here; the quad is then drawn from the graph, without
  // the overlay test of the straight draws.
  if (graph->MovieHandle >= 0) UpdateGraphMovieFrame(handle);
  const bool viaDirect3D = graph->CreateParam.TextureFlag != 0;
  // The layers take the corners as top-left, top-right, bottom-left, bottom-right.
  return DrawWithHooks(rect, viaDirect3D, true, [&] {
    // Corners arrive going round the quad, so the third and fourth change places: (0,0), (10,0),
    // (10,10), (0,10) is passed on as (0,0), (10,0), (0,10), (10,10).
    return viaDirect3D
               ? G_D3D_DrawGraphOnQuadFloat(x1, y1, x2, y2, x4, y4, x3, y3, graph, transparentFlag)
               : DrawGraphOnQuadFloat2D(x1, y1, x2, y2, x4, y4, x3, y3, graph, transparentFlag);
  });
}

// Mirroring is a stretch with swapped x corners: a graph 64 wide at x = 100 is drawn from 164 to
// 100. The lookup comes before the guards, so an unknown handle gives -1 even when nothing would
// be drawn.
int DrawGraphMirroredAt(int x, int y, int handle, int transparentFlag) {
  const GraphRecord* graph = GetGraphRecord(handle);
  if (graph == nullptr) return -1;
  return DrawGraphStretchedUnlocked(x + graph->Width, y, x, y + graph->Height, handle,
                                    transparentFlag);
}

// Draws the whole graph, shifted, while the draw area is narrowed to the wanted part. The area is
// kept as integers and as floats, so both copies have to be changed and put back together.
int DrawGraphPartAt(int x, int y, int srcX, int srcY, int w, int h, int handle,
                    int transparentFlag, int mirror) {
  const RECT keptArea = DrawState.DrawArea;
  float keptAreaF[4];
  std::memcpy(keptAreaF, DrawState.DrawAreaF, sizeof keptAreaF);
  RECT part = {x, y, x + w, y + h};
  // Clipping against the area in force keeps the part from drawing outside the caller's own
  // limits.
  ClipRectUnlocked(&part, &keptArea);
  DrawState.DrawArea = part;
  DrawState.DrawAreaF[0] = static_cast<float>(part.left);
  DrawState.DrawAreaF[1] = static_cast<float>(part.top);
  DrawState.DrawAreaF[2] = static_cast<float>(part.right);
  DrawState.DrawAreaF[3] = static_cast<float>(part.bottom);
  int result = -1;
  if (mirror == 0) {
    // The shift puts the part's first column at x: with x = 100 and srcX = 32 the graph starts at
    // 68, and its column 32 lands on 100.
    result = DrawGraphAtUnlocked(x - srcX, y - srcY, handle, transparentFlag);
  } else if (const GraphRecord* graph = GetGraphRecord(handle)) {
    // Mirrored columns run backwards, so the offset counts from the right edge. With x = 100, srcX
    // = 32, w = 64 and a width of 256 the graph starts at -60; column 95 lands on 100 and column
    // 32 on 163.
    result = DrawGraphMirroredAt(x + srcX + w - graph->Width, y - srcY, handle, transparentFlag);
  }
  // Reached on every path, also when a mirrored draw finds no graph and the result stays -1.
  DrawState.DrawArea = keptArea;
  std::memcpy(DrawState.DrawAreaF, keptAreaF, sizeof keptAreaF);
  return result;
}

// Fills the graph's own image instead of the draw target, so the guards, the wait and the hooks of
// the other draws are not used.
int PaintWholeGraph(int handle, int red, int green, int blue, int alpha) {
  GraphRecord* graph = GetGraphRecord(handle);
  if (graph == nullptr) return -1;
  return graph->CreateParam.TextureFlag != 0 ? G_D3D_PaintWholeGraph(graph, red, green, blue, alpha)
                                             : PaintWholeGraph2D(graph, red, green, blue, alpha);
}

int DrawFilledRectangle(int x1, int y1, int x2, int y2, uint32_t color) {
  // Decided once, before the draw, so the subtract emulation and the lambda agree on the layer.
  const bool viaDirect3D = ShapesViaDirect3D();
  return DrawBox(x1, y1, x2, y2, viaDirect3D, [&] {
    return viaDirect3D ? G_D3D_DrawFilledRectangle(x1, y1, x2, y2, color)
                       : FillBox2D(x1, y1, x2, y2, color);
  });
}

int DrawRectangleOutline(int x1, int y1, int x2, int y2, uint32_t color) {
  // A nonzero Outline2DFlag sends outlines to the 2D layer even while filled boxes go through
  // Direct3D.
  const bool viaDirect3D = ShapesViaDirect3D() && GraphSystemState.Outline2DFlag == 0;
  return DrawBox(x1, y1, x2, y2, viaDirect3D, [&] {
    return viaDirect3D ? G_D3D_DrawRectangleOutline(x1, y1, x2, y2, color)
                       : OutlineBox2D(x1, y1, x2, y2, color);
  });
}

// Only a flag of exactly 1 fills; other nonzero values draw the outline.
int DrawRectangleUnlocked(int x1, int y1, int x2, int y2, uint32_t color, int fillFlag) {
  return fillFlag == 1 ? DrawFilledRectangle(x1, y1, x2, y2, color)
                       : DrawRectangleOutline(x1, y1, x2, y2, color);
}

int DrawStringAtUnlocked(int x, int y, const char* text, uint32_t color, uint32_t edgeColor) {
  // The rebuild comes before GetDefaultFont, so the handle passed on is the one valid after it.
  RebuildDefaultFont();
  return DrawStringGuarded(x, y, text, color, GetDefaultFont(), edgeColor, 0);
}

int DrawStringWithFontUnlocked(int x, int y, const char* text, uint32_t color, int font,
                               uint32_t edgeColor, int verticalFlag) {
  return DrawStringGuarded(x, y, text, color, font, edgeColor, verticalFlag);
}
