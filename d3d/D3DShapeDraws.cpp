// Boxes and outlines as untextured batched primitives in the colour scaled
// by the draw brightness, and strings of texture-cache fonts through the
// string engine, which draws their glyph cells as graphs.
#include <algorithm>
#include <cstring>

#include "d3d/D3DDrawSupport.h"
#include "d3d/D3DDraws.h"
#include "display/ClipRect.h"
#include "display/TargetDrawing2D.h"
#include "font/FontCacheTargets.h"
#include "font/FontHandles.h"
#include "font/FontRecord.h"
#include "font/StringRendering.h"
#include "render/ColorValues.h"
#include "render/FillBoxLine.h"

namespace {

using namespace d3ddraw;

// A screen pixel value scaled channel by channel by the diffuse colour,
// whose alpha (the blend parameter) it takes.
uint32_t ShapeColor(uint32_t color) {
  int r = 0, g = 0, b = 0;
  SplitScreenColor(color, &r, &g, &b);
  const uint32_t d = D3DSystemState.DiffuseColor;
  auto scale = [](uint32_t channel, int value) {
    return (channel * static_cast<uint32_t>(std::clamp(value, 0, 255))) / 255u;
  };
  return scale((d >> 16) & 0xFF, r) << 16 | scale((d >> 8) & 0xFF, g) << 8 |
         scale(d & 0xFF, b) | (d & 0xFF000000u);
}

// Shapes draw untextured: the batch drawn under a texture goes first.
void Untexture(D3DDeviceSlot& slot, bool alsoOnReapply) {
  if (slot.Texture != nullptr || (alsoOnReapply && slot.ReapplyAll != 0)) {
    G_D3D_SetDeviceTexture(nullptr, DrawSlotIndex());
  }
}

RECT Ordered(int x1, int y1, int x2, int y2) {
  return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

void SetVertex(VertexUntextured& v, float x, float y) {
  v.X = x;
  v.Y = y;
}

int FillNow(int x1, int y1, int x2, int y2, uint32_t color) {
  D3DDeviceSlot* slot = DrawSlot();
  if (slot == nullptr) return -1;
  if (D3DSystemState.DrawFallback2D != 0) return FillBox2D(x1, y1, x2, y2, color);
  RECT box = Ordered(x1, y1, x2, y2);
  ClipRectUnlocked(&box, &DrawState.DrawArea);
  if (box.left == box.right || box.top == box.bottom) return 0;
  G_D3D_BeginDeviceScene(DrawSlotIndex());
  Untexture(*slot, true);
  G_D3D_PrepareDrawStates(nullptr, 0);
  if (slot->VertexType != VertexTypeUntextured) return -1;
  const uint32_t diffuse = ShapeColor(color);
  auto* out = static_cast<VertexUntextured*>(G_D3D_ReserveDeviceVertices(DrawSlotIndex(), 6));
  if (out == nullptr) return -1;
  const float l = static_cast<float>(box.left + OriginX());
  const float t = static_cast<float>(box.top + OriginY());
  const float r = static_cast<float>(box.right + OriginX());
  const float b = static_cast<float>(box.bottom + OriginY());
  SetVertex(out[0], l, t);
  SetVertex(out[1], r, t);
  SetVertex(out[2], l, b);
  SetVertex(out[3], r, b);
  SetVertex(out[4], l, b);
  SetVertex(out[5], r, t);
  out[0].Diffuse = diffuse;  // flat shading reads each triangle's first
  out[3].Diffuse = diffuse;
  slot->WritePointer = out + 6;
  slot->PendingCount += 6;
  EndSceneOnFront();
  return 0;
}

int OutlineNow(int x1, int y1, int x2, int y2, uint32_t color) {
  D3DDeviceSlot* slot = DrawSlot();
  if (slot == nullptr) return -1;
  if (D3DSystemState.DrawFallback2D != 0) return OutlineBox2D(x1, y1, x2, y2, color);
  G_D3D_BeginDeviceScene(DrawSlotIndex());
  Untexture(*slot, false);
  G_D3D_PrepareDrawStates(nullptr, 0);
  if (slot->VertexType != VertexTypeUntextured) return -1;
  auto* out = static_cast<VertexUntextured*>(G_D3D_ReserveDeviceLineVertices(DrawSlotIndex(), 8));
  if (out == nullptr) return -1;
  const RECT box = Ordered(x1, y1, x2, y2);
  const float l = static_cast<float>(box.left + OriginX());
  const float t = static_cast<float>(box.top + OriginY());
  const float r = static_cast<float>(box.right - 1 + OriginX());
  const float b = static_cast<float>(box.bottom - 1 + OriginY());
  // A line leaves out its last pixel: the top stops short of the top-right
  // pixel the right line starts on, the bottom runs through its last pixel,
  // the left starts below the top-left one. Every pixel is drawn once.
  const float ends[8][2] = {{l, t}, {r - 0.1f, t},        {r, t}, {r, b - 0.1f},
                            {l, b}, {r + 0.9f, b},        {l, t + 1.0f}, {l, b - 0.1f}};
  const uint32_t diffuse = ShapeColor(color);
  for (int i = 0; i < 8; ++i) {
    SetVertex(out[i], ends[i][0], ends[i][1]);
    out[i].Diffuse = diffuse;
  }
  slot->WritePointer = out + 8;
  slot->PendingCount += 8;
  EndSceneOnFront();
  return 0;
}

int StringNow(int x, int y, const char* text, uint32_t color, int font, uint32_t edgeColor,
              int verticalFlag) {
  const FontRecord* record = GetFontRecord(font);
  if (record == nullptr || text == nullptr) return -1;
  if (record->TextureCache == 0) {
    return DrawStringWithFont2D(x, y, text, color, font, edgeColor, verticalFlag);
  }
  if (D3DSystemState.DrawFallback2D != 0) return -1;
  PrepareFontCacheTargets(font);
  RenderStringWithFont(1, x, y, text, color, nullptr, &DrawState.DrawArea, 1, font, edgeColor,
                       static_cast<int>(std::strlen(text)), verticalFlag, nullptr);
  return 0;
}

}  // namespace

int G_D3D_DrawFilledRectangle(int x1, int y1, int x2, int y2, uint32_t color) {
  return FillNow(x1, y1, x2, y2, color);
}

int G_D3D_DrawRectangleOutline(int x1, int y1, int x2, int y2, uint32_t color) {
  return OutlineNow(x1, y1, x2, y2, color);
}

int G_D3D_DrawStringWithFont(int x, int y, const char* text, uint32_t color, int font,
                             uint32_t edgeColor, int verticalFlag) {
  return StringNow(x, y, text, color, font, edgeColor, verticalFlag);
}
