// The mask screen, switched on through its test builder: draws through it on
// the DirectDraw path and under software rendering, on the back screen, the
// window's front screen and a graph larger than the screen; the buffer's
// pitch, the refusals without a buffer and of the mask handles.
#include <gtest/gtest.h>

#include <vector>

#include "ZkLib.h"
#include "core/ApiLock.h"
#include "core/MainWindow.h"
#include "core/MessagePump.h"
#include "core/TrackedMemory.h"
#include "display/DisplaySeams.h"
#include "display/MaskScreen.h"
#include "host/HostDisplay.h"
#include "render/ColorValues.h"
#include "support/DisplayWindowFixture.h"

namespace {

using displaytest::DisplayWindowTest;
using displaytest::FramePixel;

constexpr uint32_t Old = 0x204060;
constexpr uint32_t New = 0xC08020;

// A solid 32-bit picture to make graphs from.
struct SolidImage {
  std::vector<uint32_t> Pixels;
  GraphImage Image{};
  SolidImage(int width, int height, uint32_t color) : Pixels(width * height, color) {
    MakeColorFormatUnlocked(&Image.Format, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    Image.Width = width;
    Image.Height = height;
    Image.Pitch = width * 4;
    Image.Pixels = Pixels.data();
  }
};

uint32_t ScreenColor(uint32_t rgb) {
  return MakeScreenColorUnlocked(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
}

void ForgetMaskScreen() {
  ReleaseMaskScreen();
  MaskScreenState = MaskScreenStateRecord{};
}

class MaskScreenTest : public DisplayWindowTest {
 protected:
  void TearDown() override {
    DisplayWindowTest::TearDown();
    MaskScreenState = MaskScreenStateRecord{};
  }
  // Columns 40..59 of every row closed.
  static void CloseColumns() {
    const MaskScreenStateRecord& m = MaskScreenState;
    for (int y = 0; y < 480; y++) {
      for (int x = 40; x < 60; x++) m.MaskBuffer[y * m.MaskBufferPitch + x] = 1;
    }
  }
  // The target as the window shows it.
  static uint32_t Shown(int target, int x, int y) {
    if (target == DrawTargetBack) {
      EXPECT_EQ(PresentScreenUnlocked(), 0);
    } else {
      ProcessMessageUnlocked();
    }
    return FramePixel(x, y);
  }
};

TEST_F(MaskScreenTest, ClosedPixelsKeepTheTargetsOldPixel) {
  enum Draw { Fill, Graph, Stretched };
  struct Case {
    int Software, Target, Reverse;
    Draw How;
    uint32_t Color;
  };
  const Case cases[] = {
      {0, DrawTargetBack, 0, Fill, New},        {0, DrawTargetBack, 1, Graph, New},
      {0, DrawTargetFront, 0, Stretched, New},  {0, DrawTargetFront, 1, Fill, New},
      {0, DrawTargetBack, 0, Fill, 0},          {1, DrawTargetBack, 0, Graph, New},
      {1, DrawTargetBack, 1, Stretched, New},   {1, DrawTargetFront, 0, Fill, New},
      {1, DrawTargetBack, 0, Fill, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "software " << c.Software << " target " << c.Target
                                    << " reverse " << c.Reverse << " draw " << c.How
                                    << " colour " << c.Color);
    StartLocked(c.Software);
    ASSERT_EQ(SetDrawTargetUnlocked(c.Target), 0);
    DrawFilledRectangle(0, 0, 640, 480, ScreenColor(Old));
    SolidImage solid(16, 16, c.Color);
    const int graph = MakeGraphFromGraphImage(&solid.Image, nullptr, 0, 0, 0);
    ASSERT_NE(graph, -1);

    ASSERT_EQ(BuildMaskScreenForTests(), 0);
    EXPECT_EQ(DrawState.MaskScreenActive, 1);
    const MaskScreenStateRecord& m = MaskScreenState;
    auto image = [&]() -> const void* {
      return c.Software ? static_cast<const void*>(m.MaskMEMIMG.Pixels) : m.MaskSurface;
    };
    const void* made = image();
    ASSERT_EQ(BuildMaskScreen(1, 1), 0);
    EXPECT_EQ(image(), made);  // made once
    MaskScreenState.MaskReverse = c.Reverse;
    CloseColumns();
    switch (c.How) {
      case Fill: EXPECT_EQ(DrawFilledRectangle(20, 20, 80, 52, ScreenColor(c.Color)), 0); break;
      case Graph:
        for (int x = 20; x < 80; x += 16) EXPECT_EQ(DrawGraphAtUnlocked(x, 20, graph, 0), 0);
        break;
      case Stretched: EXPECT_EQ(DrawGraphStretchedUnlocked(20, 20, 80, 52, graph, 0), 0); break;
    }
    const uint32_t open = c.Color == 0 ? Old : c.Color;  // a pixel of the key is left out
    EXPECT_EQ(Shown(c.Target, 30, 30), c.Reverse == 0 ? open : Old);
    EXPECT_EQ(Shown(c.Target, 50, 30), c.Reverse == 0 ? Old : open);
    EXPECT_EQ(Shown(c.Target, 90, 30), Old);  // outside the draw
    EXPECT_EQ(Shown(c.Target, 30, 60), Old);
  }
}

// Under software drawing the hooks address the mask image's memory directly.
TEST_F(MaskScreenTest, HooksClipToTheDrawingAreaAndTheScreen) {
  StartLocked(1);
  const int big = (SetNewGraphDrawValid(1), CreateBlankGraph(800, 600));
  SetNewGraphDrawValid(0);
  ASSERT_NE(big, -1);
  ASSERT_EQ(SetDrawTargetUnlocked(DrawTargetBack), 0);
  DrawFilledRectangle(0, 0, 640, 480, ScreenColor(Old));
  ASSERT_EQ(BuildMaskScreenForTests(), 0);
  CloseColumns();
  ASSERT_EQ(SetDrawTargetUnlocked(big), 0);
  // Across the screen's edges: the hooks touch only the screen's part of the
  // buffer and the image (the draw itself may be refused there).
  DrawFilledRectangle(600, 440, 800, 600, ScreenColor(New));
  DrawFilledRectangle(-10, -10, 0, 0, ScreenColor(New));

  ASSERT_EQ(SetDrawTargetUnlocked(DrawTargetBack), 0);
  SetDrawClipArea(0, 0, 70, 480);
  EXPECT_EQ(DrawFilledRectangle(20, 20, 80, 52, ScreenColor(New)), 0);
  EXPECT_EQ(Shown(DrawTargetBack, 30, 30), New);
  EXPECT_EQ(Shown(DrawTargetBack, 50, 30), Old);
  EXPECT_EQ(Shown(DrawTargetBack, 75, 30), Old);  // outside the drawing area

}

TEST(MaskScreenBufferTest, PitchRoundsUpAndUseNeedsABuffer) {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  s.ScreenWidth = 638;
  s.ScreenHeight = 4;
  EXPECT_EQ(SetMaskScreenUse(1), -1);
  EXPECT_EQ(DrawState.MaskScreenActive, 0);
  ASSERT_EQ(BuildMaskScreen(1, 0), 0);
  EXPECT_EQ(MaskScreenState.MaskBufferPitch, 640);
  uint8_t* first = MaskScreenState.MaskBuffer;
  ASSERT_EQ(BuildMaskScreen(1, 0), 0);
  EXPECT_EQ(MaskScreenState.MaskBuffer, first);  // made once
  for (int i = 0; i < 640 * 4; i++) ASSERT_EQ(first[i], 0);
  ForgetMaskScreen();
  displaytest::ForgetScreenSettings();
}

TEST(MaskScreenBufferTest, DeleteMaskHandleRefusesAllButALiveEntry) {
  MaskHandles[3] = MaskHandleRecord{};
  MaskHandles[3].CheckID = 5;
  MaskHandles[3].UseFlag = 1;
  MaskHandles[3].Data = ZK_ALLOC(16);
  const int live = MakeLibraryHandle(HandleKindMask, 3, 5);
  for (int bad : {MakeLibraryHandle(HandleKindGraph, 3, 5), MakeLibraryHandle(HandleKindMask, 3, 6),
                  MakeLibraryHandle(HandleKindMask, 4, 5), MakeLibraryHandle(HandleKindMask, 512, 5),
                  live | static_cast<int>(0x80000000u)}) {
    EXPECT_EQ(DeleteMaskHandle(bad), -1) << std::hex << bad;
  }
  EXPECT_EQ(DeleteMaskHandle(live), 0);
  EXPECT_EQ(MaskHandles[3].UseFlag, 0);
  EXPECT_EQ(MaskHandles[3].Data, nullptr);
  EXPECT_EQ(DeleteMaskHandle(live), -1);
}

}  // namespace
