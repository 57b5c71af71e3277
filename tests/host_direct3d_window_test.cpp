// The Direct3D stand-in on a full-screen flipping chain: DDSCAPS_3DDEVICE on
// the primary and its back buffers, a device drawing into the back buffer,
// and the frame sink showing what was drawn after each flip.
#include <gtest/gtest.h>

#include <vector>

#include "host/HostWindow.h"
#include "support/Direct3DFixture.h"

namespace {

using namespace ddtest;
using namespace d3dtest;

// Runs a device on the back buffer of an exclusive 640 x 480, 16-bit chain and reads the result
// from the frame shown after each flip. SetUp adds a window to the Direct3D fixture, and TearDown
// leaves exclusive mode before destroying it. The test fills, draws and flips through the same two
// surface pointers each time, while FramePixel fetches the latest frame.
class Direct3DWindow : public Direct3DFixture {
 protected:
  void SetUp() override {
    Direct3DFixture::SetUp();
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "Direct3DTestWindow";
    RegisterClassExA(&windowClass);
    window_ = CreateWindowExA(0, "Direct3DTestWindow", "d3d", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480,
                              nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    if (dd_) dd_->SetCooperativeLevel(window_, DDSCL_NORMAL);
    DestroyWindow(window_);
    UnregisterClassA("Direct3DTestWindow", nullptr);
    Direct3DFixture::TearDown();
  }
  // Fetches the whole frame for each call and indexes it row by row: (300, 150) in a 640-wide
  // frame is entry 96300. The at() call throws on a position outside the frame.
  uint32_t FramePixel(int x, int y) {
    std::vector<uint32_t> pixels;
    const HostFrameInfo info = HostGetLastFrame(&pixels);
    return pixels.at(static_cast<size_t>(y) * info.Width + x);
  }
  HWND window_ = nullptr;
};

TEST_F(Direct3DWindow, DeviceOnTheBackBufferOfAFlippingChain) {
  ASSERT_EQ(dd_->SetCooperativeLevel(window_, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
  ASSERT_EQ(dd_->SetDisplayMode(640, 480, 16, 0, 0), DD_OK);
  DDSURFACEDESC2 d =
      Describe(DDSCAPS_PRIMARYSURFACE | DDSCAPS_3DDEVICE | DDSCAPS_FLIP | DDSCAPS_COMPLEX);
  // The count in dwBackBufferCount is valid only with this flag set.
  d.dwFlags |= DDSD_BACKBUFFERCOUNT;
  d.dwBackBufferCount = 2;
  IDirectDrawSurface7* front = nullptr;
  ASSERT_EQ(dd_->CreateSurface(&d, &front, nullptr), DD_OK);
  DDSCAPS2 want{DDSCAPS_BACKBUFFER, 0, 0, 0};
  IDirectDrawSurface7* back = nullptr;
  // The returned surface carries a reference of its own, which is why back is released separately
  // at the end.
  ASSERT_EQ(front->GetAttachedSurface(&want, &back), DD_OK);
  DDSCAPS2 caps{};
  ASSERT_EQ(back->GetCaps(&caps), DD_OK);
  EXPECT_TRUE(caps.dwCaps & DDSCAPS_3DDEVICE);
  ASSERT_EQ(front->GetCaps(&caps), DD_OK);
  EXPECT_TRUE(caps.dwCaps & DDSCAPS_3DDEVICE);

  IDirect3DDevice7* device = MakeDevice(back);
  ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE), D3D_OK);
  ASSERT_EQ(device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE), D3D_OK);
  // Pure channels survive the trip through 5:6:5 unchanged, since a full 5-bit or 6-bit value
  // widens to 0xFF again.
  const DWORD colors[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
  for (DWORD color : colors) {
    // A flip brings another buffer's memory behind the same pointer, so the background is cleared
    // for each colour.
    ASSERT_EQ(Fill(back, 0), DD_OK);
    std::vector<Vertex0> box = Box(100, 50, 300, 150, color);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, Fvf0, box.data(), 6, 0), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    ASSERT_EQ(front->Flip(nullptr, DDFLIP_NOVSYNC), DD_OK);
    // The frame shows the box in the 5:6:5 colour, widened.
    EXPECT_EQ(FramePixel(100, 50) & 0xFFFFFF, color & 0xFFFFFF) << std::hex << color;
    // The box's right and bottom edges are exclusive: (299, 149) is its last pixel and (300, 150)
    // is already background.
    EXPECT_EQ(FramePixel(299, 149) & 0xFFFFFF, color & 0xFFFFFF) << std::hex << color;
    EXPECT_EQ(FramePixel(300, 150) & 0xFFFFFF, 0u);
    EXPECT_EQ(FramePixel(99, 50) & 0xFFFFFF, 0u);
  }
  EXPECT_EQ(device->Release(), 0u);
  back->Release();
  EXPECT_EQ(front->Release(), 0u);
}

}  // namespace
