// Present within the running library: flip, copy or only a wait by mode,
// target and vertical-blank setting, each counted once; what is drawn into
// the back screen reaching the window in window mode, full screen and on
// the software screens; the window's scale.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ZkLib.h"
#include "core/ApiLock.h"
#include "core/SystemState.h"
#include "display/DisplaySeams.h"
#include "display/Present.h"
#include "display/ScreenState.h"
#include "host/HostDisplay.h"
#include "support/DisplayWindowFixture.h"

namespace {

using displaytest::DisplayWindowTest;
using displaytest::FillSurfaceRect;
using displaytest::FramePixel;
using displaytest::SurfacePixel;

class DisplayPresentTest : public DisplayWindowTest {};

uint32_t Red(uint32_t pixel) { return (pixel >> 16) & 0xFF; }

uint64_t FrameCount() { return HostGetLastFrame(nullptr).Count; }

enum class Outcome { Flip, Copy, WaitOnly };

struct PresentCase {
  int WindowMode;
  int Target;
  int VSync;
  Outcome Expected;
};

TEST_F(DisplayPresentTest, ModeTargetAndBlankSettingChooseFlipCopyOrOnlyAWait) {
  const PresentCase cases[] = {
      {1, DrawTargetBack, 1, Outcome::Copy},    {1, DrawTargetBack, 0, Outcome::Copy},
      {1, DrawTargetFront, 1, Outcome::WaitOnly}, {1, DrawTargetFront, 0, Outcome::WaitOnly},
      {0, DrawTargetBack, 1, Outcome::Flip},    {0, DrawTargetBack, 0, Outcome::Flip},
      {0, DrawTargetFront, 1, Outcome::WaitOnly}, {0, DrawTargetFront, 0, Outcome::Flip},
  };
  uint32_t marker = 0;  // each case's own, in the back surface's first pixel
  for (int windowMode = 1; windowMode >= 0; windowMode--) {
    Start(windowMode);
    for (const PresentCase& c : cases) {
      if (c.WindowMode != windowMode) continue;
      marker++;
      SCOPED_TRACE(testing::Message() << "window " << c.WindowMode << " target " << c.Target
                                      << " vsync " << c.VSync);
      EnterApiLock();
      SetDrawTargetUnlocked(c.Target);
      SetVSyncWait(c.VSync);
      IDirectDrawSurface7* back = DirectDrawScreenState.BackSurface;
      FillSurfaceRect(back, {0, 0, 640, 480}, 0);
      const uint32_t blue = DirectDrawScreenState.ScreenColorBits == 16 ? 0x1F : 0xFF;
      FillSurfaceRect(back, {10, 10, 20, 20}, blue);
      FillSurfaceRect(back, {0, 0, 1, 1}, marker);
      const uint64_t presents = GetFlipCounter();
      const uint64_t frames = FrameCount();
      EXPECT_EQ(PresentScreenUnlocked(), 0);
      EXPECT_EQ(GetFlipCounter(), presents + 1);
      EXPECT_EQ(FrameCount() > frames, c.Expected != Outcome::WaitOnly);
      if (c.Expected != Outcome::WaitOnly) {
        EXPECT_GE(FramePixel(12, 12) & 0xFF, 0xF8u);
      }
      // A flip hands the back surface another buffer; a copy leaves it.
      EXPECT_EQ(SurfacePixel(back, 0, 0) == marker, c.Expected != Outcome::Flip);
      LeaveApiLock();
    }
    End();
    displaytest::ForgetScreenSettings();
  }
}

struct PatternCase {
  const char* Name;
  int WindowMode;
  int Software;
  HostPixelLayout Desktop;
  int BackHeldLocked;  // software screens at the display's depth
};

// A pattern written into the back screen, the way the renderer writes it,
// is in the window's frame after one present.
TEST_F(DisplayPresentTest, WhatIsWrittenIntoTheBackScreenReachesTheWindow) {
  const PatternCase cases[] = {
      {"window", 1, 0, HostPixelLayout::Xrgb8888, 0},
      {"full screen", 0, 0, HostPixelLayout::Xrgb8888, 0},
      {"software screens, 16-bit images on 32 bits", 1, 1, HostPixelLayout::Xrgb8888, 0},
      {"software screens at the display's depth", 1, 1, HostPixelLayout::Rgb565, 1},
  };
  for (const PatternCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SoftwareRenderRequest = c.Software;
    Start(c.WindowMode, c.Desktop);
    EnterApiLock();
    DirectDrawScreenStateRecord& s = DirectDrawScreenState;
    SetDrawTargetUnlocked(DrawTargetBack);
    if (c.Software == 1) {
      EXPECT_EQ(s.ScreenImageBits, 16);
      EXPECT_EQ(BackSurfaceHeldLocked, c.BackHeldLocked);
      EXPECT_EQ(HostGetDirectDrawCounts().Locks, c.BackHeldLocked);
      EXPECT_EQ(s.BackImage.ImageFormat, MEMIMGFormatRGB565);
      const RECT box = {100, 50, 108, 54};
      FillMEMIMGValue(&s.BackImage, &box, 0xF800);  // red
      s.FrontImageStale = 0;
    } else {
      const uint32_t red = s.ScreenColorBits == 16 ? 0xF800 : 0xFF0000;
      FillSurfaceRect(s.BackSurface, {100, 50, 108, 54}, red);
    }
    EXPECT_EQ(PresentScreenUnlocked(), 0);
    EXPECT_GE(Red(FramePixel(104, 52)), 0xF8u);
    EXPECT_EQ(FramePixel(104, 52) & 0xFFFF, 0u);
    EXPECT_EQ(FramePixel(99, 52), 0u);
    if (c.Software == 1) {
      EXPECT_EQ(s.FrontImageStale, 1);
      // Locked again after the present, the back image on the new lock.
      EXPECT_EQ(HostGetDirectDrawCounts().Locks, c.BackHeldLocked);
      EXPECT_EQ(reinterpret_cast<uint16_t*>(s.BackImage.Pixels + 52 * s.BackImage.Pitch)[104], 0xF800);
    }
    LeaveApiLock();
    End();
    displaytest::ForgetScreenSettings();
  }
}

TEST_F(DisplayPresentTest, AScaledWindowGetsTheScreenStretchedToItsClientArea) {
  SystemState.WindowScale = 1.5;
  Start(1);
  EnterApiLock();
  SetDrawTargetUnlocked(DrawTargetBack);
  FillSurfaceRect(DirectDrawScreenState.BackSurface, {100, 100, 110, 110}, 0xFF0000);
  EXPECT_EQ(PresentScreenUnlocked(), 0);
  const HostFrameInfo frame = HostGetLastFrame(nullptr);
  EXPECT_EQ(frame.Width, 960);
  EXPECT_EQ(frame.Height, 720);
  EXPECT_EQ(FramePixel(150, 150), 0xFF0000u);
  EXPECT_EQ(FramePixel(164, 164), 0xFF0000u);
  EXPECT_EQ(FramePixel(166, 166), 0u);
  EXPECT_EQ(FramePixel(148, 148), 0u);
  LeaveApiLock();
  End();
  SystemState.WindowScale = 0.0;
}

}  // namespace
