// What the screen shows across the rebuild after a display loss with
// Direct3D up: strings of texture-cache fonts and a frame of graphs, boxes
// and a string present the same pixels before and after; the mask screen
// keeps closed pixels under Direct3D draws on both sides of it; draws on the
// front screen show at once on both sides; a movie held as texture pieces
// plays on after it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ZkLib.h"
#include "display/DrawFrontEnd.h"
#include "display/DrawState.h"
#include "display/GraphHandles.h"
#include "display/GraphLoading.h"
#include "display/MaskScreen.h"
#include "display/Movies.h"
#include "display/Present.h"
#include "font/FontHandles.h"
#include "host/HostClock.h"
#include "host/HostDisplay.h"
#include "render/ColorValues.h"
#include "support/AviWriter.h"
#include "support/D3DRebuildFixture.h"
#include "support/KeyedPicture.h"

namespace {

using displaytest::FramePixel;

constexpr uint64_t Millisecond = 1000000;
constexpr uint32_t Old = 0x204060;
constexpr uint32_t New = 0xC08020;

uint32_t ScreenColor(uint32_t rgb) {
  return MakeScreenColorUnlocked(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
}

std::vector<uint32_t> PresentedFrame() {
  EXPECT_EQ(PresentScreenUnlocked(), 0);
  std::vector<uint32_t> pixels;
  const HostFrameInfo frame = HostGetLastFrame(&pixels);
  EXPECT_EQ(frame.Width, 640);
  EXPECT_EQ(frame.Height, 480);
  for (uint32_t& pixel : pixels) pixel &= 0xFFFFFFu;
  return pixels;
}

class D3DRebuildContentsTest : public d3dtest::D3DRebuildTest {
 protected:
  // `draw` on the cleared back screen, presented before the rebuild and
  // again after it: the frames are the same, and not empty.
  void ExpectTheSameFrameAfterTheRebuild(const std::function<void()>& draw) {
    std::vector<uint32_t> frames[2];
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1) LoseAndRebuild();
      ASSERT_EQ(SetDrawTargetUnlocked(DrawTargetBack), 0);
      ASSERT_EQ(ClearDrawTargetUnlocked(), 0);
      draw();
      frames[pass] = PresentedFrame();
    }
    ASSERT_EQ(frames[0].size(), frames[1].size());
    int drawn = 0, differing = 0;
    for (size_t i = 0; i < frames[0].size(); ++i) {
      drawn += frames[0][i] != 0;
      if (frames[0][i] != frames[1][i] && differing++ < 5) {
        ADD_FAILURE() << "at " << i % 640 << ", " << i / 640 << ": " << std::hex << frames[0][i]
                      << " before, " << frames[1][i] << " after";
      }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(drawn, 100);
  }
};

// The default font caches its glyphs in A1R5G5B5 textures, an antialiased
// edged font in A4R4G4B4 ones; the rebuild makes both caches anew.
TEST_F(D3DRebuildContentsTest, TextureCacheFontsDrawTheSameStringAfterTheRebuild) {
  const struct {
    const char* Name;
    int FontType;  // -1: the default font
  } fonts[] = {{"the default font", -1}, {"an antialiased edged font", FontTypeAntialiasEdge}};
  for (const auto& f : fonts) {
    SCOPED_TRACE(f.Name);
    StartWithDirect3D();
    RebuildDefaultFont();
    const int font = f.FontType == -1
                         ? GetDefaultFont()
                         : CreateFontToHandleUnlocked(nullptr, 24, -1, f.FontType, -1, 2, -1, -1);
    ASSERT_NE(font, -1);
    ASSERT_EQ(GetFontRecord(font)->TextureCache, 1);
    ExpectTheSameFrameAfterTheRebuild([&] {
      EXPECT_EQ(DrawStringWithFontUnlocked(10, 20, "Rebuilt ok 再構築", 0xFFFFFF, font, 0xFF0000, 0), 0);
      EXPECT_EQ(DrawStringWithFontUnlocked(10, 60, "Rebuilt ok 再構築", 0x80FF40, font, 0, 0), 0);
    });
    EXPECT_EQ(GetFontRecord(font)->TextureCache, 1);
  }
}

// Blended draws too: the new device starts with its own blend factors.
TEST_F(D3DRebuildContentsTest, AFrameOfGraphsBoxesAndAStringIsTheSameAfterTheRebuild) {
  StartWithDirect3D();
  folder_.WriteFile("pic.bmp", keyed_picture::PictureBmp(64, 32));
  const int graph = LoadFileToGraphUnlocked("pic.bmp");
  ASSERT_NE(graph, -1);
  ASSERT_EQ(GetGraphRecord(graph)->CreateParam.TextureFlag, 1);
  const int font = CreateFontToHandleUnlocked(nullptr, 16, -1, -1, -1, -1, -1, -1);
  ASSERT_NE(font, -1);
  ExpectTheSameFrameAfterTheRebuild([&] {
    EXPECT_EQ(DrawRectangleUnlocked(0, 0, 640, 480, ScreenColor(Old), 1), 0);
    EXPECT_EQ(DrawGraphAtUnlocked(10, 10, graph, 0), 0);
    EXPECT_EQ(DrawGraphAtUnlocked(100, 10, graph, 1), 0);
    EXPECT_EQ(DrawGraphStretchedUnlocked(10, 60, 330, 220, graph, 1), 0);
    EXPECT_EQ(DrawRectangleUnlocked(400, 40, 520, 90, ScreenColor(New), 1), 0);
    EXPECT_EQ(DrawRectangleUnlocked(400, 120, 520, 170, ScreenColor(New), 0), 0);
    SetBlendModeUnlocked(BlendAlpha, 128);
    EXPECT_EQ(DrawRectangleUnlocked(380, 60, 560, 150, ScreenColor(0xFFFFFF), 1), 0);
    EXPECT_EQ(DrawGraphAtUnlocked(400, 200, graph, 1), 0);
    SetBlendModeUnlocked(BlendNone, 255);
    EXPECT_EQ(DrawStringWithFontUnlocked(20, 300, "Frame 画面", 0xFFFFFF, font, 0, 0), 0);
  });
}

// Drawn on the front screen, a fill and a graph show in the window at once,
// without a present, before the rebuild and after it.
TEST_F(D3DRebuildContentsTest, DrawsOnTheFrontScreenShowAtOnceAcrossTheRebuild) {
  StartWithDirect3D();
  folder_.WriteFile("pic.bmp", keyed_picture::PictureBmp(64, 32));
  const int graph = LoadFileToGraphUnlocked("pic.bmp");
  ASSERT_NE(graph, -1);
  ASSERT_EQ(GetGraphRecord(graph)->CreateParam.TextureFlag, 1);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "before the rebuild" : "after the rebuild");
    if (pass == 1) LoseAndRebuild();
    ASSERT_EQ(SetDrawTargetUnlocked(DrawTargetFront), 0);
    const uint32_t fill = pass == 0 ? Old : New;
    const int x = 20 + pass * 100;
    EXPECT_EQ(DrawRectangleUnlocked(300, 100, 350, 150, ScreenColor(fill), 1), 0);
    EXPECT_EQ(DrawGraphAtUnlocked(x, 30, graph, 0), 0);
    EXPECT_EQ(FramePixel(320, 120), fill);
    EXPECT_EQ(FramePixel(x + 5, 35), keyed_picture::Pixel(5, 5));
  }
}

// Columns 40 to 59 closed; a fill, a graph and a stretched graph drawn over
// them through Direct3D, before and after the rebuild (which makes the mask
// buffer anew, all open).
TEST_F(D3DRebuildContentsTest, ClosedMaskPixelsKeepTheTargetsPixelsAcrossTheRebuild) {
  StartWithDirect3D();
  folder_.WriteFile("solid.bmp", keyed_picture::PictureBmp(16, 16, [](int, int) { return New; }));
  const int graph = LoadFileToGraphUnlocked("solid.bmp");
  ASSERT_NE(graph, -1);
  ASSERT_EQ(GetGraphRecord(graph)->CreateParam.TextureFlag, 1);
  ASSERT_EQ(SetDrawTargetUnlocked(DrawTargetBack), 0);
  ASSERT_EQ(BuildMaskScreenForTests(), 0);
  enum Draw { Fill, Graph, Stretched };
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "before the rebuild" : "after the rebuild");
    if (pass == 1) LoseAndRebuild();
    ASSERT_EQ(GetMaskScreenUse(), 1);
    ASSERT_EQ(DrawState.MaskScreenActive, 1);
    for (Draw how : {Fill, Graph, Stretched}) {
      SCOPED_TRACE(how);
      const MaskScreenStateRecord& m = MaskScreenState;
      ASSERT_NE(m.MaskBuffer, nullptr);
      for (int y = 0; y < 480; y++) {
        for (int x = 0; x < 640; x++) m.MaskBuffer[y * m.MaskBufferPitch + x] = 0;
      }
      EXPECT_EQ(DrawRectangleUnlocked(0, 0, 640, 480, ScreenColor(Old), 1), 0);
      for (int y = 0; y < 480; y++) {
        for (int x = 40; x < 60; x++) m.MaskBuffer[y * m.MaskBufferPitch + x] = 1;
      }
      switch (how) {
        case Fill: EXPECT_EQ(DrawRectangleUnlocked(20, 20, 80, 52, ScreenColor(New), 1), 0); break;
        case Graph:
          // The key pixel at (1, 1) of each copy is left out.
          for (int x = 20; x < 80; x += 16) EXPECT_EQ(DrawGraphAtUnlocked(x, 20, graph, 1), 0);
          break;
        case Stretched: EXPECT_EQ(DrawGraphStretchedUnlocked(20, 20, 80, 52, graph, 0), 0); break;
      }
      PresentedFrame();
      EXPECT_EQ(FramePixel(30, 30), New);
      EXPECT_EQ(FramePixel(50, 30), Old);  // closed
      EXPECT_EQ(FramePixel(70, 30), New);
      EXPECT_EQ(FramePixel(90, 30), Old);  // outside the draw
      EXPECT_EQ(FramePixel(30, 60), Old);
    }
  }
}

// The movie is wider than a small device's textures may be: at that size
// it lies in several pieces.
TEST_F(D3DRebuildContentsTest, AMovieHeldAsTexturePiecesPlaysOnAfterTheRebuild) {
  HostUseVirtualClock();
  StartWithDirect3D();
  AviOptions options;
  options.Width = 300;
  options.Height = 12;
  options.Frames = 30;
  options.Rate = 10;  // a frame each 100 ms
  folder_.WriteFile("clip.avi", WriteAvi(options));
  const int graph = LoadFileToGraphUnlocked("clip.avi");
  ASSERT_NE(graph, -1);
  ASSERT_EQ(GetGraphRecord(graph)->CreateParam.TextureFlag, 1);
  ASSERT_EQ(PlayGraphMovie(graph), 0);
  ASSERT_EQ(SetDrawTargetUnlocked(DrawTargetBack), 0);
  auto expectFrame = [&](int frame) {
    SCOPED_TRACE(frame);
    ASSERT_EQ(DrawGraphAtUnlocked(20, 30, graph, 0), 0);
    const std::vector<uint32_t> shown = PresentedFrame();
    int differing = 0;
    for (int y = 0; y < options.Height; y++) {
      for (int x = 0; x < options.Width; x++) {
        differing += shown[(30 + y) * 640 + 20 + x] != AviStoredPixel(options, frame, x, y);
      }
    }
    EXPECT_EQ(differing, 0);
  };
  HostAdvanceVirtualClock(250 * Millisecond);  // the middle of frame 2
  expectFrame(2);

  LoseAndRebuild();
  const MovieRecord* movie = GetMovieRecord(GetGraphRecord(graph)->MovieHandle);
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(movie->PlayFlag, 1);
  HostAdvanceVirtualClock(200 * Millisecond);  // on from where it was, to frame 4
  expectFrame(4);
  HostAdvanceVirtualClock(1000 * Millisecond);
  expectFrame(14);
}

}  // namespace
