// The Direct3D stand-in switched on over DirectDrawFixture's object, with
// its defaults restored before and after each test and every Direct3D
// object checked released at the end.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "host/HostDirect3D.h"
#include "host/HostDirect3DFake.h"
#include "support/DirectDrawFixture.h"

namespace d3dtest {

// Transformed vertices of the three formats the library sends.
struct Vertex0 {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE
  float X, Y, Z, Rhw;
  DWORD Diffuse;
};
struct Vertex1 {  // ... | D3DFVF_TEX1
  float X, Y, Z, Rhw;
  DWORD Diffuse;
  float U, V;
};
constexpr DWORD Fvf0 = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
constexpr DWORD Fvf1 = Fvf0 | D3DFVF_TEX1;

// Two triangles over (x1, y1)-(x2, y2): TL, TR, BL, BR, BL, TR.
inline std::vector<Vertex0> Box(float x1, float y1, float x2, float y2, DWORD color) {
  return {{x1, y1, 0, 1, color}, {x2, y1, 0, 1, color}, {x1, y2, 0, 1, color},
          {x2, y2, 0, 1, color}, {x1, y2, 0, 1, color}, {x2, y1, 0, 1, color}};
}

class Direct3DFixture : public ddtest::DirectDrawFixture {
 protected:
  void SetUp() override {
    HostD3DReset();
    HostEnableDirect3D(true);
    DirectDrawFixture::SetUp();
    ASSERT_EQ(dd_->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&d3d_)), S_OK);
  }
  void TearDown() override {
    if (d3d_) {
      EXPECT_EQ(d3d_->Release(), 0u);
    }
    HostD3DReset();
    const HostD3DCounts counts = HostD3DGetCounts();
    EXPECT_EQ(counts.Direct3DObjects, 0);
    EXPECT_EQ(counts.Devices, 0);
    DirectDrawFixture::TearDown();
  }

  // A surface a device renders into.
  IDirectDrawSurface7* MakeTarget(int width, int height, const DDPIXELFORMAT& format,
                                  DWORD caps = DDSCAPS_OFFSCREENPLAIN) {
    return Make(width, height, format, caps | DDSCAPS_3DDEVICE);
  }
  IDirect3DDevice7* MakeDevice(IDirectDrawSurface7* target) {
    IDirect3DDevice7* device = nullptr;
    EXPECT_EQ(d3d_->CreateDevice(IID_IDirect3DHALDevice, target, &device), D3D_OK);
    return device;
  }
  IDirectDrawSurface7* MakeTexture(int width, int height, const DDPIXELFORMAT& format,
                                   DWORD caps = 0) {
    DDSURFACEDESC2 d = ddtest::Describe(DDSCAPS_TEXTURE | caps, width, height, &format);
    d.dwFlags |= DDSD_TEXTURESTAGE;
    IDirectDrawSurface7* s = nullptr;
    EXPECT_EQ(dd_->CreateSurface(&d, &s, nullptr), DD_OK);
    return s;
  }

  IDirect3D7* d3d_ = nullptr;
};

}  // namespace d3dtest
