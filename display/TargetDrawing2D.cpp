// Clearing the draw target, line lists and strings on it, and the 2D hooks
// around masked draws.
#include "display/TargetDrawing2D.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "ZkLib.h"
#include "core/MainWindow.h"
#include "d3d/D3DSeams.h"
#include "display/ClipRect.h"
#include "display/DisplaySeams.h"
#include "display/DrawState.h"
#include "display/DrawSurfaces.h"
#include "display/GraphHandles.h"
#include "display/ScreenState.h"
#include "display/Surface2D.h"
#include "display/SurfaceData.h"
#include "font/FontCacheTargets.h"
#include "font/FontHandles.h"
#include "font/StringRendering.h"
#include "render/ColorValues.h"
#include "render/FillBoxLine.h"
#include "render/MemImg.h"

namespace {

// Clears the current draw target and draws line lists and strings on it, either straight into
// memory images or through DirectDraw surfaces. Software screens are written without a lock;
// otherwise pending Direct3D work is flushed, the area is locked, the same MEMIMG routines plot
// into the locked view, and the surfaces are unlocked. Text that is anti-aliased or blended takes
// a detour through the font's scratch surface. The shared DrawState supplies target, clip area,
// blend and brightness, and code that changes it for a while must put it back.
bool Disabled() { return Draw2DDisabled != 0 || DirectDrawScreenState.DirectDraw == nullptr; }

void EndSceneAndFlush() {
  if (End3DSceneBefore2D != 0) G_D3D_EndScene();
  G_D3D_FlushVertexBatch();
}

// While the mask screen is active, drawing lands in its image instead of the target's.
MEMIMG* SoftwareTarget() {
  return DrawState.MaskScreenActive != 0 ? GetMaskScreenMemImg() : DirectDrawScreenState.TargetImage;
}

// `kind` is both the Blt flag and the choice of value: depth for DDBLT_DEPTHFILL, otherwise a
// colour already in the surface's format.
void Fill(IDirectDrawSurface7* surface, RECT* rect, DWORD kind, uint32_t value) {
  DDBLTFX fx{};
  fx.dwSize = sizeof fx;
  if (kind == DDBLT_DEPTHFILL) {
    fx.dwFillDepth = value;
  } else {
    fx.dwFillColor = value;
  }
  surface->Blt(rect, nullptr, nullptr, kind | DDBLT_WAIT, &fx);
}

// A 64-bit box narrowed to what a RECT holds.
RECT BoxRect(int64_t left, int64_t top, int64_t right, int64_t bottom) {
  // An edge of 2147483648, one past a line end at the largest int, becomes 2147483647 instead of
  // wrapping to a negative number.
  auto fit = [](int64_t v) {
    return static_cast<LONG>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  };
  return {fit(left), fit(top), fit(right), fit(bottom)};
}

// The data of the current graph target and its rectangle in that data.
SurfaceDataRecord* GraphTargetData(const GraphRecord* graph, RECT* part) {
  // Only the graph's first surface counts. With DataX 64 and Width 32 the part runs from 64 to 96,
  // right edge exclusive. When null is returned, `part` has not been written.
  const Surface2DRecord* surface =
      graph->SurfaceCount > 0 ? GetSurface2DRecord(graph->SurfaceHandles[0]) : nullptr;
  SurfaceDataRecord* data = surface != nullptr ? GetSurfaceDataRecord(surface->DataHandle) : nullptr;
  if (data != nullptr) {
    *part = {surface->DataX, surface->DataY, surface->DataX + surface->Width,
             surface->DataY + surface->Height};
  }
  return data;
}

// A key for the scratch image that is neither of the two colours, counted
// around the pixel's value range.
uint32_t ScratchKey(const MEMIMG& scratch, uint32_t color, uint32_t edgeColor) {
  // An image with alpha needs no distinct key, so 0 serves.
  if (scratch.UseAlphaFlag != 0) return 0;
  const int bits = scratch.Format != nullptr ? scratch.Format->PixelByte * 8 : 32;
  const uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  // With 16-bit pixels, a key of 0xF81F, text colour 0xF81F and edge colour 0xF820, the loop stops
  // at 0xF821. From 0xFFFF it wraps to 0. With just two colours to avoid it takes at most two
  // steps.
  uint32_t key = scratch.TransColor & mask;
  while (key == (color & mask) || key == (edgeColor & mask)) key = (key + 1) & mask;
  return key;
}

// The area is held as integers and as floats, and both have to change together.
void SetDrawArea(const RECT& area) {
  DrawState.DrawArea = area;
  DrawState.DrawAreaF[0] = static_cast<float>(area.left);
  DrawState.DrawAreaF[1] = static_cast<float>(area.top);
  DrawState.DrawAreaF[2] = static_cast<float>(area.right);
  DrawState.DrawAreaF[3] = static_cast<float>(area.bottom);
}

// Anti-aliased or blended text is drawn into the font's scratch surface and
// from there onto the target, so the blend applies to the text as a whole.
int DrawStringThroughScratch(int x, int y, const char* text, uint32_t color, int font,
                             const FontRecord* record, uint32_t edgeColor, int verticalFlag,
                             int width, int height) {
  PrepareFontCacheTargets(font);
  const Surface2DRecord* surface = GetSurface2D(record->CacheSurface);
  SurfaceDataRecord* data = surface != nullptr ? GetSurfaceDataRecord(surface->DataHandle) : nullptr;
  // Nothing in DrawState has been changed yet, so this exit needs no putBack.
  if (data == nullptr) return -1;
  MEMIMG& scratch = data->Image;
  const RECT keptArea = DrawState.DrawArea;
  float keptAreaF[4];
  std::memcpy(keptAreaF, DrawState.DrawAreaF, sizeof keptAreaF);
  const uint32_t keptBright = DrawState.DrawBright;
  // Every exit after the first SetDrawArea has to run this, or later draws would keep the text's
  // clip area and brightness.
  auto putBack = [&] {
    DrawState.DrawArea = keptArea;
    std::memcpy(DrawState.DrawAreaF, keptAreaF, sizeof keptAreaF);
    DrawState.DrawBright = keptBright;
  };
  int screenWidth = 0, screenHeight = 0;
  GetScreenSizeUnlocked(&screenWidth, &screenHeight);
  RECT textArea = {0, 0, width, height};
  const RECT screen = {0, 0, screenWidth, screenHeight};
  // Text larger than the screen is cut here: an 800 wide string on a 640 wide screen keeps its
  // first 640 columns.
  ClipRectUnlocked(&textArea, &screen);
  SetDrawArea(textArea);

  // The key must be chosen before the fill. Pixels the text does not touch keep the key, and the
  // transparent draw further down skips them.
  scratch.TransColor = ScratchKey(scratch, color, edgeColor);
  FillMEMIMGValue(&scratch, &textArea, scratch.TransColor);
  if (RenderStringWithFont(1, 0, 0, text, color, &scratch, &textArea, 1, font, edgeColor, -1,
                           verticalFlag, nullptr) < 0) {
    putBack();
    return -1;
  }
  // The text is already in its final colours, so the copy to the target runs with a neutral
  // brightness. The blend mode is left as the caller set it, and takes effect in this copy.
  DrawState.DrawBright = 0xFFFFFF;
  RECT onTarget = {x, y, x + width, y + height};
  // Clips against the caller's area, not the scratch one set above. Text 100 wide at x 600 with a
  // right limit of 640 is drawn from 600 to 640.
  ClipRectUnlocked(&onTarget, &keptArea);
  SetDrawArea(onTarget);
  DrawSurface2DAt(x, y, record->CacheSurface, 1);
  putBack();
  return 0;
}

// The rectangle and the draw target, as a GraphImage view of its MEMIMG or
// as its surface, for the mask screen's hooks.
template <class Hook>
int CallMaskHook(Hook hook, int x1, int y1, int x2, int y2) {
  // Passes exactly one of the two targets to the hook, the other being null. The view lives on the
  // stack and shares the target's pixels, so it is good only during the call.
  MEMIMG* target = DirectDrawScreenState.TargetImage;
  if (target != nullptr && HasMEMIMGPixels(target) == 1) {
    GraphImage view{};
    const ColorFormat* format =
        LookupMEMIMGColorFormat(target->ImageFormat, target->UseAlphaFlag, target->UsePaletteFlag);
    if (format != nullptr) view.Format = *format;
    view.Width = target->Width;
    view.Height = target->Height;
    view.Pitch = target->Pitch;
    view.Pixels = target->Pixels;
    hook(x1, y1, x2, y2, nullptr, &view);
  } else {
    hook(x1, y1, x2, y2, DirectDrawScreenState.TargetSurface, nullptr);
  }
  return 0;
}

}  // namespace

int ClearDrawTarget2D() {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  if (Disabled()) return -1;
  // A halted graphics system is not an error: the call succeeds without clearing.
  if (DrawState.GraphSystemHalted != 0) return 0;
  EndSceneAndFlush();
  const int target = DrawState.DrawTarget;
  const bool screen = target == DrawTargetFront || target == DrawTargetBack;
  if (SoftwareScreensCase()) {
    if (s.TargetImage != nullptr) FillMEMIMGValue(s.TargetImage, nullptr, 0);
    if (s.TargetZImage != nullptr) {
      // A derived graph shares its parent's Z image: only its own part.
      RECT part = {0, 0, 0, 0};
      // For a screen target the graph stays null and the whole Z image is cleared. 0xFFFF is the
      // largest 16-bit depth, so anything drawn later passes as nearer.
      const GraphRecord* graph = screen ? nullptr : GetGraphRecord(target);
      const bool own = graph != nullptr && GraphTargetData(graph, &part) != nullptr;
      FillMEMIMGValue(s.TargetZImage, own ? &part : nullptr, 0xFFFF);
    }
    return 0;
  }
  if (screen) {
    int width = 0, height = 0;
    GetScreenSizeUnlocked(&width, &height);
    RECT rect = {0, 0, width, height};
    // In this mode the front surface is the desktop, so the rectangle moves to the window's client
    // area. A client origin of (100, 50) and a 640 by 480 screen give {100, 50, 740, 530}.
    if (target == DrawTargetFront && GetWindowModeState() == 1) {
      RECT client = {0, 0, 0, 0};
      GetClientScreenRect(&client);
      rect = {client.left, client.top, client.left + width, client.top + height};
    }
    if (s.TargetSurface != nullptr) Fill(s.TargetSurface, &rect, DDBLT_COLORFILL, 0);
    if (s.ZBufferSurface != nullptr) {
      // The Z buffer has its own origin, so it is cleared from 0, 0 even when the colour rectangle
      // was moved.
      RECT whole = {0, 0, width, height};
      Fill(s.ZBufferSurface, &whole, DDBLT_DEPTHFILL, 0xFFFF);
    }
    return 0;
  }
  const GraphRecord* graph = GetGraphRecord(target);
  if (graph == nullptr) return -1;
  if (graph->CreateParam.TextureFlag != 0) return 0;  // Direct3D clears it
  RECT part;
  SurfaceDataRecord* data = GraphTargetData(graph, &part);
  if (data == nullptr) return -1;
  if (data->UseMEMIMG == 1) {
    if (HasMEMIMGPixels(&data->ZImage) == 1) FillMEMIMGValue(&data->ZImage, &part, 0xFFFF);
    // The graph's own part, in its own coordinates: the blend mode and the
    // brightness apply, clipped to the drawing area.
    MEMIMG view;
    BlendFillRectMEMIMG(SetupSubviewMEMIMG(&view, &data->Image, part.left, part.top,
                                           part.right - part.left, part.bottom - part.top),
                        nullptr, 0);
  } else {
    // Both surfaces belong to the data entry, which other graphs may share, so the fills stay
    // within this graph's part.
    if (data->ZSurface != nullptr) Fill(data->ZSurface, &part, DDBLT_DEPTHFILL, 0xFFFF);
    if (data->Surface != nullptr) Fill(data->Surface, &part, DDBLT_COLORFILL, 0);
  }
  return 0;
}

int DrawLineList2D(const LineSegment2D* lines, int count) {
  if (Disabled()) return -1;
  if (SoftwareScreensCase()) {
    MEMIMG* target = SoftwareTarget();
    if (target != nullptr) PlotLineListMEMIMG(target, lines, count);
    return 0;
  }
  G_D3D_FlushVertexBatch();
  if (End3DSceneBefore2D != 0) G_D3D_EndScene();
  // The limits start inside out, so the first point replaces them. Right and bottom are exclusive:
  // a line from (10, 20) to (30, 5) gives {10, 5, 31, 21}. The 64-bit type keeps x + 1 from
  // overflowing.
  int64_t left = 1000000, top = 1000000, right = -1000000, bottom = -1000000;
  auto widen = [&](int64_t x, int64_t y) {
    left = std::min(left, x);
    top = std::min(top, y);
    right = std::max(right, x + 1);
    bottom = std::max(bottom, y + 1);
  };
  for (int i = 0; i < count; i++) {
    widen(lines[i].x1, lines[i].y1);
    widen(lines[i].x2, lines[i].y2);
  }
  const RECT box = BoxRect(left, top, right, bottom);
  // The box has to cover the whole list because all the lines are plotted under this one lock. A
  // failed lock returns without an unlock.
  if (LockDrawSurfaces(nullptr, 0, nullptr, &box, 0, nullptr) < 0) return -1;
  PlotLineListMEMIMG(DirectDrawScreenState.DrawLockState.TargetView, lines, count);
  UnlockDrawSurfaces();
  return 0;
}

int DrawStringWithFont2D(int x, int y, const char* text, uint32_t color, int font,
                         uint32_t edgeColor, int verticalFlag) {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  if (Disabled()) return -1;
  const FontRecord* record = GetFontRecord(font);
  if (record == nullptr) return -1;
  // Fonts cached in textures are drawn by Direct3D and skip everything below.
  if (record->TextureCache == 1) {
    return G_D3D_DrawStringWithFont(x, y, text, color, font, edgeColor, verticalFlag);
  }
  int size[2] = {0, 0};
  // With a first argument of 0 and no target this pass only measures; the size is needed for the
  // scratch area and for the lock rectangle.
  RenderStringWithFont(0, 0, 0, text, 0, nullptr, nullptr, 0, font, 0, -1, verticalFlag, size);
  const int width = size[0], height = size[1];

  // Alpha blending at 255 gives the same pixels as no blending, so it can take the direct route.
  const bool plainBlend = DrawState.DrawBlendMode == BlendNone ||
                          (DrawState.DrawBlendMode == BlendAlpha && DrawState.DrawBlendParam == 255);
  // On 8-bit screens even anti-aliased or blended text is drawn directly.
  if (s.ScreenColorBits != 8 && ((record->FontType & FontTypeAntialiasBit) != 0 || !plainBlend)) {
    return DrawStringThroughScratch(x, y, text, color, font, record, edgeColor, verticalFlag,
                                    width, height);
  }
  if (SoftwareScreensCase()) {
    return RenderStringWithFont(1, x, y, text, color, SoftwareTarget(), &DrawState.DrawArea, 1,
                                font, edgeColor, -1, verticalFlag, nullptr) < 0
               ? -1
               : 0;
  }
  if (End3DSceneBefore2D != 0) G_D3D_EndScene();
  G_D3D_FlushVertexBatch();
  const RECT dest = {x, y, x + width, y + height};
  if (LockDrawSurfaces(nullptr, 0, nullptr, &dest, 1, nullptr) < 0) return -1;
  if (s.DrawLockState.WorkSurfaceUsed == 1) {
    // The work surface holds the screen images' layout.
    const ColorFormat* images =
        LookupMEMIMGColorFormat(s.ScreenColorBits != 16 ? MEMIMGFormatXRGB8888 : MEMIMGFormatRGB565,
                                0, 0);
    // Both colours arrive in the screen's format and are converted to the layout being written:
    // RGB565 on 16-bit screens, XRGB8888 otherwise. Without the work surface they are used as they
    // are.
    color = ConvertFormatColor(images, &s.ScreenColorFormat, color);
    edgeColor = ConvertFormatColor(images, &s.ScreenColorFormat, edgeColor);
  }
  // The result is kept until after UnlockDrawSurfaces, so the surfaces are unlocked even when
  // rendering fails.
  const int result = RenderStringWithFont(1, x, y, text, color, s.DrawLockState.TargetView,
                                          &DrawState.DrawArea, 1, font, edgeColor, -1,
                                          verticalFlag, nullptr);
  UnlockDrawSurfaces();
  return result < 0 ? -1 : 0;
}

// Runs before the masked draw and gives the hook the target's rectangle to copy to the mask
// screen.
int BeginMaskedDraw2D(int x1, int y1, int x2, int y2) {
  return CallMaskHook(CopyTargetRectToMaskScreen, x1, y1, x2, y2);
}

// The counterpart after the draw; it should get the same rectangle as BeginMaskedDraw2D.
int EndMaskedDraw2D(int x1, int y1, int x2, int y2) {
  return CallMaskHook(ApplyMaskScreenToTarget, x1, y1, x2, y2);
}

// This and the three matrix setters ignore their arguments and report success, so a matrix set
// through them has no effect on 2D drawing.
int SetMaskScreenTarget2D(int) { return 0; }
int SetWorldMatrix2D(const float*) { return 0; }
int SetViewMatrix2D(const float*) { return 0; }
int SetProjectionMatrix2D(const float*) { return 0; }
