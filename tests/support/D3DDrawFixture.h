// The Direct3D draws over the stand-in: Direct3D up with the back surface
// as target, the clip area the whole screen, and graphs cut into texture
// pieces by hand, each piece in a texture of its own whose texels follow a
// pattern of graph coordinates, so drawn pixels can be predicted.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "d3d/D3DDraws.h"
#include "display/DrawState.h"
#include "support/D3DLayerFixture.h"

namespace d3dtest {

// A whole surface read once.
struct SurfacePixels {
  int Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;
  uint32_t At(int x, int y) const { return Pixels[static_cast<size_t>(y) * Width + x]; }
};

inline SurfacePixels ReadSurface(IDirectDrawSurface7* s) {
  SurfacePixels out;
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  if (s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr) != DD_OK) return out;
  out.Width = static_cast<int>(d.dwWidth);
  out.Height = static_cast<int>(d.dwHeight);
  const int bytes = static_cast<int>(d.ddpfPixelFormat.dwRGBBitCount / 8);
  out.Pixels.resize(static_cast<size_t>(out.Width) * out.Height);
  for (int y = 0; y < out.Height; ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(d.lpSurface) + y * d.lPitch;
    for (int x = 0; x < out.Width; ++x) {
      uint32_t v = 0;
      std::memcpy(&v, row + x * bytes, bytes);
      out.Pixels[static_cast<size_t>(y) * out.Width + x] = v;
    }
  }
  s->Unlock(nullptr);
  return out;
}

class D3DDrawFixture : public D3DLayerFixture {
 protected:
  void SetUp() override {
    D3DLayerFixture::SetUp();
    ASSERT_EQ(G_D3D_Init(), 0);
    DrawState.BlendGraphHandle = -1;
    ASSERT_EQ(G_D3D_SetDrawTarget(DrawTargetBack), 0);
    SetClip(0, 0, 640, 480);
    SetBlendModeUnlocked(0, 255);
    ASSERT_EQ(ddtest::Fill(back_, 0), DD_OK);
  }

  // The draw clip area and the viewport made from it.
  static void SetClip(int left, int top, int right, int bottom) {
    DrawState.DrawArea = {left, top, right, bottom};
    const float f[4] = {static_cast<float>(left), static_cast<float>(top),
                        static_cast<float>(right), static_cast<float>(bottom)};
    std::memcpy(DrawState.DrawAreaF, f, sizeof f);
    G_D3D_ApplyDrawClipArea(&DrawState.DrawArea);
  }

  // The texel value of graph pixel (x, y): opaque, every channel varying.
  static uint32_t Pattern(int x, int y) {
    return 0xFF000000u | static_cast<uint32_t>((x * 37 + y * 11) & 0xFF) << 16 |
           static_cast<uint32_t>((x * 5 + y * 53 + 17) & 0xFF) << 8 |
           static_cast<uint32_t>((x * 91 + y * 29 + 101) & 0xFF);
  }

  // A width x height graph cut into pieces of at most pieceSize x
  // pieceSize, each at the top-left of a pieceSize texture of `format`
  // filled with the pattern (in the format's own bits when `encode` is
  // given: A8R8G8B8 in, the texture's value out).
  const GraphRecord* MakeGraph(int width, int height, int pieceSize,
                               HostD3DFormat format = HostD3DFormat::A8R8G8B8,
                               uint32_t (*encode)(uint32_t) = nullptr) {
    std::vector<int> pieces;
    for (int gy = 0; gy < height; gy += pieceSize) {
      for (int gx = 0; gx < width; gx += pieceSize) {
        const int pw = std::min(pieceSize, width - gx), ph = std::min(pieceSize, height - gy);
        const int handle = Piece(pieceSize, pieceSize, 0, "piece", 0, 0, pw, ph);
        Surface3DDataRecord* piece = GetSurface3DDataRecord(handle);
        SurfaceDataRecord* data = GetSurfaceDataRecord(piece->TextureData);
        data->Surface->Release();
        data->Surface = MakeTexture(pieceSize, pieceSize, HostD3DPixelFormat(format));
        Name(data->Surface, "piece");
        for (int y = 0; y < ph; ++y) {
          for (int x = 0; x < pw; ++x) {
            const uint32_t texel = Pattern(gx + x, gy + y);
            ddtest::SetPixel(data->Surface, x, y, encode != nullptr ? encode(texel) : texel);
          }
        }
        piece->GraphX = static_cast<uint16_t>(gx);
        piece->GraphY = static_cast<uint16_t>(gy);
        const float t = static_cast<float>(pieceSize);
        const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (int k = 0; k < 4; ++k) {
          Surface3DVertex& v = piece->Vertices[k];
          const float vx = static_cast<float>(gx + corners[k][0] * pw);
          const float vy = static_cast<float>(gy + corners[k][1] * ph);
          v = {vx, vy, 0.0f, 1.0f, 0xFFFFFFFFu, corners[k][0] * pw / t, corners[k][1] * ph / t};
          piece->AntiDiagonalFlags[k] = vx / width + vy / height <= 1.0f ? 1 : 0;
        }
        pieces.push_back(handle);
      }
    }
    auto* graph = const_cast<GraphRecord*>(UseGraph(1, pieces));
    graph->Width = width;
    graph->Height = height;
    graph->MovieHandle = -1;
    return graph;
  }

  // The pending batch of the current slot.
  static std::vector<VertexTextured> PendingTextured() {
    return {Slot().BatchBuffers.Textured, Slot().BatchBuffers.Textured + Slot().PendingCount};
  }
  static std::vector<VertexUntextured> PendingUntextured() {
    return {Slot().BatchBuffers.Untextured,
            Slot().BatchBuffers.Untextured + Slot().PendingCount};
  }

  // The back surface once every batched vertex is drawn.
  SurfacePixels Drawn() {
    G_D3D_EndScene();
    return ReadSurface(back_);
  }
};

}  // namespace d3dtest
