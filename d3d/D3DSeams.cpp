// Placeholder Direct3D layer until the Direct3D subsystem is built.
#include "d3d/D3DSeams.h"

#include "core/SeamCalls.h"
#include "render/ColorValues.h"

namespace {

const DDPIXELFORMAT* TestPixelFormat = nullptr;
const ColorFormat* TestColorFormat = nullptr;

}  // namespace

void G_D3D_EndScene() { SeamCall("G_D3D_EndScene", 0); }
int G_D3D_ReleaseObject() { return SeamCall("G_D3D_ReleaseObject", 0); }
int G_D3D_AcquireObject() { return SeamCall("G_D3D_AcquireObject", 0); }
void G_D3D_FlushVertexBatch() { SeamCall("G_D3D_FlushVertexBatch", 0); }
int RestoreAllSurface3DData() { return SeamCall("RestoreAllSurface3DData", 0); }

const ColorFormat* G_D3D_SelectTextureColorFormat(int alphaChannel, int, int, int) {
  static ColorFormat none{};
  static ColorFormat a4r4g4b4{};
  static ColorFormat a1r5g5b5{};
  if (SeamCall("G_D3D_SelectTextureColorFormat", 0) == 0) return &none;
  if (alphaChannel != 0) {
    MakeColorFormatUnlocked(&a4r4g4b4, 16, 0x0F00, 0x00F0, 0x000F, 0xF000);
    return &a4r4g4b4;
  }
  MakeColorFormatUnlocked(&a1r5g5b5, 16, 0x7C00, 0x03E0, 0x001F, 0x8000);
  return &a1r5g5b5;
}

int G_D3D_GetTextureFormatIndex(const SurfaceCreateParam*) {
  return SeamCall("G_D3D_GetTextureFormatIndex", TestColorFormat != nullptr ? 0 : -1);
}

const DDPIXELFORMAT* G_D3D_GetTexturePixelFormat(int index) {
  SeamCall("G_D3D_GetTexturePixelFormat", 0);
  return index == 0 ? TestPixelFormat : nullptr;
}

const ColorFormat* G_D3D_GetTextureColorFormat(int index) {
  SeamCall("G_D3D_GetTextureColorFormat", 0);
  return index == 0 ? TestColorFormat : nullptr;
}

const DDPIXELFORMAT* G_D3D_GetZBufferPixelFormat() {
  SeamCall("G_D3D_GetZBufferPixelFormat", 0);
  return nullptr;
}

void SetTextureFormatForTests(const DDPIXELFORMAT* pixelFormat, const ColorFormat* colorFormat) {
  TestPixelFormat = pixelFormat;
  TestColorFormat = colorFormat;
}

int InitSurface3DData() { return SeamCall("InitSurface3DData", -1); }

IDirect3DDevice7* G_D3D_GetDevice() {
  SeamCall("G_D3D_GetDevice", 0);
  return nullptr;
}

int G_D3D_CreateGraphTexture(GraphRecord*) { return SeamCall("G_D3D_CreateGraphTexture", -1); }
int G_D3D_DeleteGraphTexture(GraphRecord*) { return SeamCall("G_D3D_DeleteGraphTexture", 0); }
int G_D3D_RestoreGraphTexture(GraphRecord*) { return SeamCall("G_D3D_RestoreGraphTexture", 0); }

int G_D3D_DeriveGraphTexture(GraphRecord*, int, int, int, int, const GraphRecord*) {
  return SeamCall("G_D3D_DeriveGraphTexture", -1);
}

int G_D3D_TransferImageToGraph(const ColorFormat*, void*, void*, int, int, GraphRecord*, int,
                               const GraphImage*, const GraphImage*) {
  return SeamCall("G_D3D_TransferImageToGraph", -1);
}

int G_D3D_TransferImageRectToGraph(const ColorFormat*, void*, void*, const RECT*, int, int,
                                   GraphRecord*, int, const GraphImage*, const GraphImage*) {
  return SeamCall("G_D3D_TransferImageRectToGraph", -1);
}

int G_D3D_PaintWholeGraph(GraphRecord*, int, int, int, int) {
  return SeamCall("G_D3D_PaintWholeGraph", -1);
}

int G_D3D_GetDrawScreenGraph(int, int, int, int, GraphRecord*, int) {
  return SeamCall("G_D3D_GetDrawScreenGraph", -1);
}

int G_D3D_SetDrawTarget(int) { return SeamCall("G_D3D_SetDrawTarget", -1); }
int G_D3D_SetMaskScreenTarget(int) { return SeamCall("G_D3D_SetMaskScreenTarget", 0); }
int G_D3D_ApplyDrawClipArea(const RECT*) { return SeamCall("G_D3D_ApplyDrawClipArea", 0); }
int G_D3D_SetBlendMode(int, int) { return SeamCall("G_D3D_SetBlendMode", 0); }

int G_D3D_SetBlendFactorGraph(const GraphRecord*, int, int) {
  return SeamCall("G_D3D_SetBlendFactorGraph", 0);
}

int G_D3D_SetDrawBrightness(uint32_t) { return SeamCall("G_D3D_SetDrawBrightness", 0); }
int G_D3D_SetDrawFilterMode(int) { return SeamCall("G_D3D_SetDrawFilterMode", 0); }
int G_D3D_SetWorldMatrix(const float*) { return SeamCall("G_D3D_SetWorldMatrix", 0); }
int G_D3D_SetViewMatrix(const float*) { return SeamCall("G_D3D_SetViewMatrix", 0); }
int G_D3D_SetProjectionMatrix(const float*) { return SeamCall("G_D3D_SetProjectionMatrix", 0); }
int G_D3D_ClearDrawTarget() { return SeamCall("G_D3D_ClearDrawTarget", 0); }

int G_D3D_DrawGraphAt(float, float, const GraphRecord*, int, int) {
  return SeamCall("G_D3D_DrawGraphAt", -1);
}

int G_D3D_DrawGraphStretched(float, float, float, float, const GraphRecord*, int, int) {
  return SeamCall("G_D3D_DrawGraphStretched", -1);
}

int G_D3D_DrawGraphOnQuadFloat(float, float, float, float, float, float, float, float,
                               const GraphRecord*, int) {
  return SeamCall("G_D3D_DrawGraphOnQuadFloat", -1);
}

int G_D3D_DrawFilledRectangle(int, int, int, int, uint32_t) {
  return SeamCall("G_D3D_DrawFilledRectangle", -1);
}

int G_D3D_DrawRectangleOutline(int, int, int, int, uint32_t) {
  return SeamCall("G_D3D_DrawRectangleOutline", -1);
}

int G_D3D_DrawStringWithFont(int, int, const char*, uint32_t, int, uint32_t, int) {
  return SeamCall("G_D3D_DrawStringWithFont", -1);
}
