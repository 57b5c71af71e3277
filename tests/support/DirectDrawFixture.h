// A DirectDraw object of the host stand-in on a known virtual desktop
// (1024 x 768, X8R8G8B8), with helpers to make, fill and read surfaces.
// Direct3D is switched off for each test, so surfaces follow DirectDraw's
// own rules; Direct3DFixture switches it on again.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "host/HostDirect3DFake.h"
#include "host/HostDirectDraw.h"
#include "host/HostDisplay.h"

namespace ddtest {

// Builds DirectDraw pixel formats and surface descriptions by value, reads and fills surfaces, and
// runs each test against one DirectDraw object. Format helpers feed Describe, which Make turns
// into a surface; pixel access then follows the format that Lock reports, so the helpers need no
// format argument. Surfaces belong to the test and must be released before TearDown, which checks
// the object's last reference and then the live counts.
inline DDPIXELFORMAT Rgb(DWORD bits, DWORD red, DWORD green, DWORD blue, DWORD alpha = 0) {
  DDPIXELFORMAT f{};
  f.dwSize = sizeof f;
  f.dwFlags = DDPF_RGB | (alpha ? DDPF_ALPHAPIXELS : 0);
  f.dwRGBBitCount = bits;
  f.dwRBitMask = red;
  f.dwGBitMask = green;
  f.dwBBitMask = blue;
  f.dwRGBAlphaBitMask = alpha;
  return f;
}
inline DDPIXELFORMAT Rgb565() { return Rgb(16, 0xF800, 0x07E0, 0x001F); }
inline DDPIXELFORMAT Xrgb8888() { return Rgb(32, 0xFF0000, 0xFF00, 0xFF); }
inline DDPIXELFORMAT Depth16() {
  DDPIXELFORMAT f{};
  f.dwSize = sizeof f;
  f.dwFlags = DDPF_ZBUFFER;
  f.dwZBufferBitDepth = 16;
  f.dwZBitMask = 0xFFFF;
  return f;
}

// A width of 0 leaves out both size flags, even if a height is given, so the same helper serves
// surfaces whose size DirectDraw takes from elsewhere, such as a primary surface.
inline DDSURFACEDESC2 Describe(DWORD caps, int width = 0, int height = 0,
                               const DDPIXELFORMAT* format = nullptr) {
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  d.dwFlags = DDSD_CAPS;
  d.ddsCaps.dwCaps = caps;
  if (width) {
    d.dwFlags |= DDSD_WIDTH | DDSD_HEIGHT;
    d.dwWidth = static_cast<DWORD>(width);
    d.dwHeight = static_cast<DWORD>(height);
  }
  if (format) {
    d.dwFlags |= DDSD_PIXELFORMAT;
    d.ddpfPixelFormat = *format;
  }
  return d;
}

inline RECT Rect(int left, int top, int right, int bottom) { return {left, top, right, bottom}; }

// Reads and writes a surface through Lock.
inline uint32_t PixelAt(IDirectDrawSurface7* s, int x, int y) {
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  // A failed lock yields a marker instead of a test failure. On a 32-bit surface the marker could
  // also be a real pixel value.
  if (s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr) != DD_OK) return 0xDEADBEEF;
  const int bytes = static_cast<int>(d.ddpfPixelFormat.dwRGBBitCount / 8);
  // Rows are stepped by the pitch, which may exceed width times bytes. On a 16-bit surface, (3, 2)
  // lies at 2 * pitch + 6.
  const uint8_t* p = static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch + x * bytes;
  uint32_t v = 0;
  // Copies just the pixel's bytes; the rest of v stays zero, so a 16-bit red reads as 0xF800.
  std::memcpy(&v, p, bytes);
  s->Unlock(nullptr);
  return v;
}

inline void SetPixel(IDirectDrawSurface7* s, int x, int y, uint32_t v) {
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
  const int bytes = static_cast<int>(d.ddpfPixelFormat.dwRGBBitCount / 8);
  std::memcpy(static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch + x * bytes, &v, bytes);
  s->Unlock(nullptr);
}

inline HRESULT Fill(IDirectDrawSurface7* s, uint32_t color, const RECT* rect = nullptr) {
  DDBLTFX fx{};
  fx.dwSize = sizeof fx;
  // The colour is a raw value in the surface's own format: red is 0xF800 on Rgb565 but 0xFF0000 on
  // Xrgb8888. A null rect fills the whole surface.
  fx.dwFillColor = color;
  return s->Blt(rect, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}

// No object, surface, clipper, palette, lock or DC of the stand-in is left.
inline void ExpectNothingLive() {
  const HostDirectDrawCounts counts = HostGetDirectDrawCounts();
  EXPECT_EQ(counts.DirectDraws, 0);
  EXPECT_EQ(counts.Surfaces, 0);
  EXPECT_EQ(counts.Clippers, 0);
  EXPECT_EQ(counts.Palettes, 0);
  EXPECT_EQ(counts.Locks, 0);
  EXPECT_EQ(counts.DCs, 0);
}

class DirectDrawFixture : public ::testing::Test {
 protected:
  // Done in the constructor so that a derived fixture's constructor, which runs later, can still
  // change the setting before SetUp creates the object.
  DirectDrawFixture() { HostEnableDirect3D(false); }

  void SetUp() override {
    ASSERT_TRUE(HostSetVirtualDesktop(1024, 768, HostPixelLayout::Xrgb8888));
    CoInitialize(nullptr);
    ASSERT_EQ(CoCreateInstance(CLSID_DirectDraw7, nullptr, CLSCTX_ALL, IID_IDirectDraw7,
                               reinterpret_cast<void**>(&dd_)),
              S_OK);
    // An object made by CoCreateInstance is unusable until Initialize, and surfaces can be created
    // just after a cooperative level is set.
    ASSERT_EQ(dd_->Initialize(nullptr), DD_OK);
    ASSERT_EQ(dd_->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped early, so the object may not exist.
    if (dd_) {
      EXPECT_EQ(dd_->Release(), 0u);
    }
    CoUninitialize();
    ExpectNothingLive();
  }

  IDirectDrawSurface7* Make(int width, int height, const DDPIXELFORMAT& format,
                            DWORD caps = DDSCAPS_OFFSCREENPLAIN) {
    DDSURFACEDESC2 d = Describe(caps, width, height, &format);
    IDirectDrawSurface7* s = nullptr;
    // A failure is recorded but does not stop the test, and the caller then gets null.
    EXPECT_EQ(dd_->CreateSurface(&d, &s, nullptr), DD_OK);
    return s;
  }

  IDirectDraw7* dd_ = nullptr;
};

}  // namespace ddtest
