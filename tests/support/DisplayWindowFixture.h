// The library started on a virtual desktop with its log on, for the display
// layer's window tests: the screen settings are forgotten before each start
// (they survive a library end), and after the end nothing of DirectDraw may
// be left alive. These tests draw on the DirectDraw path: Direct3D is
// switched off for each test, and a test of the Direct3D path switches it
// on before its start.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ZkLib.h"
#include "core/ApiLock.h"
#include "display/ScreenState.h"
#include "host/HostDirect3DFake.h"
#include "host/HostDisplay.h"
#include "support/DirectDrawFixture.h"
#include "support/LogFolder.h"
#include "support/ScratchFolder.h"

namespace displaytest {

// The display settings back at their load values.
inline void ForgetScreenSettings() {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  s.ScreenWidth = s.ScreenHeight = s.ScreenColorBits = s.RefreshRate = s.ScreenImageBits = 0;
  SoftwareRender = 0;
  SoftwareRenderRequest = 0;
  LastModeChangeTime = 0;
}

class DisplayWindowTest : public ::testing::Test {
 protected:
  DisplayWindowTest() { HostEnableDirect3D(false); }

  void TearDown() override {
    if (locked_) LeaveApiLock();
    locked_ = false;
    if (started_) End();
    ForgetScreenSettings();
  }

  // Starts the library in window mode (1) or full screen (0) on a desktop of
  // the layout; the screen settings made before are kept.
  void Start(int windowMode, HostPixelLayout desktop = HostPixelLayout::Xrgb8888,
             int desktopWidth = 1024, int desktopHeight = 768) {
    ASSERT_TRUE(HostSetVirtualDesktop(desktopWidth, desktopHeight, desktop));
    SetAppLogEnabled(1);
    ChangeWindowMode(windowMode);
    ASSERT_EQ(InitLibrary(), 0);
    started_ = true;
  }

  // Window mode on a 32-bit desktop, with software rendering or not, and the
  // lock held until the test ends; a second call ends the first library.
  void StartLocked(int software) {
    if (locked_) {
      LeaveApiLock();
      locked_ = false;
      End();
      ForgetScreenSettings();
    }
    SoftwareRenderRequest = software;
    Start(1, HostPixelLayout::Xrgb8888);
    EnterApiLock();
    locked_ = true;
  }

  void End() {
    started_ = false;
    EXPECT_EQ(EndLibrary(), 0);
    ddtest::ExpectNothingLive();
  }

  // The log's lines with their stamps masked and without line ends.
  std::vector<std::string> LogLines() const {
    const std::string text = LogFolder::MaskStamps(folder_.ReadFile("AppLog.txt"));
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
      std::string line = text.substr(start, end - start);
      if (line.compare(0, 2, "#:") == 0) line.erase(0, 2);
      lines.push_back(line);
    }
    return lines;
  }

  // Each expected line in turn, from where the previous one was found; a
  // line ending in '*' matches by the part before it. The index of the last.
  size_t ExpectLinesInOrder(const std::vector<std::string>& expected, size_t from = 0) const {
    const std::vector<std::string> lines = LogLines();
    size_t at = from;
    for (const std::string& want : expected) {
      const bool prefix = !want.empty() && want.back() == '*';
      const std::string text = prefix ? want.substr(0, want.size() - 1) : want;
      while (at < lines.size() &&
             !(prefix ? lines[at].compare(0, text.size(), text) == 0 : lines[at] == text)) {
        at++;
      }
      EXPECT_LT(at, lines.size()) << "missing in order: " << want;
      if (at >= lines.size()) return at;
      at++;
    }
    return at - 1;
  }

  ScratchFolder folder_;
  bool started_ = false;
  bool locked_ = false;
};

// The pixels of a surface's rectangle start (x, y), through a lock.
inline uint32_t SurfacePixel(IDirectDrawSurface7* surface, int x, int y) {
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof desc;
  if (surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) != DD_OK) return 0xDEADBEEFu;
  const int bytes = static_cast<int>(desc.ddpfPixelFormat.dwRGBBitCount / 8);
  uint32_t value = 0;
  std::memcpy(&value, static_cast<uint8_t*>(desc.lpSurface) + y * desc.lPitch + x * bytes, bytes);
  surface->Unlock(nullptr);
  return value;
}

inline void FillSurfaceRect(IDirectDrawSurface7* surface, const RECT& rect, uint32_t value) {
  DDBLTFX fx{};
  fx.dwSize = sizeof fx;
  fx.dwFillColor = value;
  ASSERT_EQ(surface->Blt(&rect, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
}

// The last frame's pixel, X8R8G8B8.
inline uint32_t FramePixel(int x, int y) {
  std::vector<uint32_t> pixels;
  const HostFrameInfo frame = HostGetLastFrame(&pixels);
  if (x < 0 || y < 0 || x >= frame.Width || y >= frame.Height) return 0xDEADBEEFu;
  return pixels[static_cast<size_t>(y) * frame.Width + x] & 0xFFFFFFu;
}

}  // namespace displaytest
