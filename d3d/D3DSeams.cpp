// Placeholder Direct3D layer until the Direct3D subsystem is built.
#include "d3d/D3DSeams.h"

#include "core/SeamCalls.h"
#include "render/ColorValues.h"

namespace {

const DDPIXELFORMAT* TestPixelFormat = nullptr;
const ColorFormat* TestColorFormat = nullptr;

}  // namespace

void G_D3D_EndScene() { SeamCall("G_D3D_EndScene", 0); }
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
