// The virtual desktop: taken from the environment before its first use,
// then set by the test call; the system metrics, the screen DC and the
// DirectDraw object all report it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/HostDirectDraw.h"
#include "host/HostDisplay.h"
#include "host/HostGdi.h"
#include "host/HostWindow.h"
#include "support/DirectDrawFixture.h"

namespace {

using namespace ddtest;

// Before main: the desktop is read once, on first use.
const bool EnvironmentSet = setenv("ZK_VIRTUAL_DESKTOP", "800x600,rgb555", 1) == 0;

int ScreenBits() {
  HDC screen = GetDC(nullptr);
  const int bits = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
  ReleaseDC(nullptr, screen);
  return bits;
}

TEST(VirtualDesktop, ComesFromTheEnvironmentThenFromTheTestCall) {
  ASSERT_TRUE(EnvironmentSet);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 600);
  EXPECT_EQ(ScreenBits(), 16);
  EXPECT_EQ(HostGetDisplayMode().Format.dwRBitMask, 0x7C00u);
  // The table lists its seven sizes and the desktop's (when not among
  // them) at 16 and 32 bits.
  EXPECT_EQ(HostListDisplayModes().size(), 14u);
  ASSERT_TRUE(HostSetVirtualDesktop(1366, 768, HostPixelLayout::Xbgr8888));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1366);
  EXPECT_EQ(ScreenBits(), 32);
  EXPECT_EQ(HostListDisplayModes().size(), 16u);
  HostDisplayModeInfo mode;
  for (const HostDisplayModeInfo& m : HostListDisplayModes()) {
    if (m.Width == 1366 && m.Bits == 16) mode = m;
  }
  EXPECT_EQ(mode.Format.dwRBitMask, 0xF800u);  // the table's 16 bits are 5:6:5
  ASSERT_TRUE(HostSetVirtualDesktop(0, 0, HostPixelLayout::Rgb888));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1366);
  EXPECT_EQ(ScreenBits(), 24);
}

TEST(VirtualDesktop, PrimarySurfacesTakeTheDesktopsFormatAndA24BitOneIsRefused) {
  CoInitialize(nullptr);
  IDirectDraw7* dd = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_DirectDraw7, nullptr, CLSCTX_ALL, IID_IDirectDraw7,
                             reinterpret_cast<void**>(&dd)),
            S_OK);
  ASSERT_EQ(dd->Initialize(nullptr), DD_OK);
  ASSERT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
  ASSERT_TRUE(HostSetVirtualDesktop(640, 400, HostPixelLayout::Rgb555));
  DDSURFACEDESC2 desc = Describe(DDSCAPS_PRIMARYSURFACE);
  IDirectDrawSurface7* primary = nullptr;
  ASSERT_EQ(dd->CreateSurface(&desc, &primary, nullptr), DD_OK);
  DDSURFACEDESC2 got{};
  got.dwSize = sizeof got;
  ASSERT_EQ(primary->GetSurfaceDesc(&got), DD_OK);
  EXPECT_EQ(got.dwWidth, 640u);
  EXPECT_EQ(got.dwHeight, 400u);
  EXPECT_EQ(got.ddpfPixelFormat.dwGBitMask, 0x03E0u);
  primary->Release();
  ASSERT_TRUE(HostSetVirtualDesktop(0, 0, HostPixelLayout::Rgb888));
  EXPECT_EQ(dd->CreateSurface(&desc, &primary, nullptr), DDERR_INVALIDPIXELFORMAT);
  DDSURFACEDESC2 plain = Describe(DDSCAPS_OFFSCREENPLAIN, 8, 8);
  EXPECT_EQ(dd->CreateSurface(&plain, &primary, nullptr), DDERR_INVALIDPIXELFORMAT);
  EXPECT_EQ(dd->Release(), 0u);
  CoUninitialize();
}

}  // namespace
