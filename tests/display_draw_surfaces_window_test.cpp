// Software drawing on the DirectDraw surfaces of the running library: which
// path each draw takes (a hardware copy, the work surface, a direct lock),
// read from the stand-in's lock counts; the same box and lines on 5:5:5 and
// 5:6:5 desktops; the front screen's lock at the client area; the software
// screens' front image; graph targets; and graphs built by hand reaching the
// window.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "ZkLib.h"
#include "core/ApiLock.h"
#include "core/MainWindow.h"
#include "core/SystemState.h"
#include "display/DisplaySeams.h"
#include "display/DrawSurfaces.h"
#include "display/Surface2D.h"
#include "display/SurfaceData.h"
#include "host/HostDisplay.h"
#include "render/ColorValues.h"
#include "render/FillBoxLine.h"
#include "support/DisplayWindowFixture.h"

namespace {

using displaytest::DisplayWindowTest;
using displaytest::FillSurfaceRect;
using displaytest::FramePixel;
using displaytest::SurfacePixel;

// Fields not named here stay zero, so the graph is neither a texture nor a blend graph.
SurfaceCreateParam Param(int alpha, int systemMem, int bits) {
  SurfaceCreateParam p{};
  p.AlphaChFlag = static_cast<uint8_t>(alpha);
  p.SystemMemFlag = static_cast<uint8_t>(systemMem);
  p.ColorBitDepth = static_cast<uint8_t>(bits);
  return p;
}

// The library in window mode on a desktop of the layout, drawing on the back
// screen under the lock; settings the front-end would make are set here.
class DrawSurfacesTest : public DisplayWindowTest {
 protected:
  // The software request is set before Start, and the lock is taken once the library runs. Target,
  // blend mode and brightness are set under the lock, giving each start the same state.
  void StartOn(HostPixelLayout layout, int software = 0) {
    SoftwareRenderRequest = software;
    Start(1, layout);
    EnterApiLock();
    locked_ = true;
    SetDrawTargetUnlocked(DrawTargetBack);
    SetBlendModeUnlocked(BlendNone, 0);
    SetPackedDrawBrightness(0xFFFFFF);
  }
  // Tests that change the layout also call this themselves and then clear locked_. The surfaces
  // are deleted while the lock is held and the library still runs; the base class stops it last.
  void TearDown() override {
    // The registered record belongs to graphs_, so the handle lookup is dropped before the records
    // go.
    SetGraphRecordForTests(-1, nullptr);
    DrawState.BlendGraphHandle = -1;
    if (locked_) {
      for (GraphRecord& g : graphs_) DeleteGraphSurface2D(&g);
      SetBlendModeUnlocked(BlendNone, 0);
      SetPackedDrawBrightness(0xFFFFFF);
      LeaveApiLock();
    }
    DisplayWindowTest::TearDown();
  }

  // A graph of the 2D path made by hand and filled from an image of one colour.
  GraphRecord& MakeGraph(int width, int height, const SurfaceCreateParam& param, uint32_t xrgb) {
    graphs_.emplace_back();
    GraphRecord& graph = graphs_.back();
    graph.Handle = 0x08000100 + static_cast<int>(graphs_.size());
    graph.Width = width;
    graph.Height = height;
    graph.CreateParam = param;
    EXPECT_EQ(CreateGraphSurface2D(&graph), 0);
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, xrgb);
    GraphImage image{};
    // The source is 32-bit with no alpha mask, and its rows are packed without padding, hence a
    // pitch of four bytes per pixel.
    MakeColorFormatUnlocked(&image.Format, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    image.Width = width;
    image.Height = height;
    image.Pitch = width * 4;
    image.Pixels = pixels.data();
    EXPECT_EQ(TransferImageToGraph2D(nullptr, nullptr, nullptr, 0, 0, &graph, 0, &image, nullptr),
              0);
    return graph;
  }

  Surface2DRecord* SurfaceOf(const GraphRecord& graph) {
    return GetSurface2DRecord(graph.SurfaceHandles[0]);
  }

  // 8-bit red, green, blue of a pixel of a surface in the screen format.
  void SurfaceRgb(IDirectDrawSurface7* surface, int x, int y, int* red, int* green, int* blue) {
    // Scales each channel to 0 to 255 by its own width, so 16 of 31 reads as 131 and colours of
    // 5-bit and 6-bit channels can be compared.
    const ColorFormat& f = DirectDrawScreenState.ScreenColorFormat;
    const uint32_t v = SurfacePixel(surface, x, y);
    auto channel = [&](uint32_t mask, int shift, int width) {
      return static_cast<int>(((v & mask) >> shift) * 255 / ((1u << width) - 1));
    };
    *red = channel(f.RM, f.RL, f.RW);
    *green = channel(f.GM, f.GL, f.GW);
    *blue = channel(f.BM, f.BL, f.BW);
  }

  std::deque<GraphRecord> graphs_;  // the handles' records stay where they are
  bool locked_ = false;
};

// A running total, so tests take the difference around the call they check. The Locks count, by
// contrast, is expected to be back at 0 after unlocking.
int LockCalls() { return HostGetDirectDrawCounts().LockCalls; }

// Pitch is in bytes and a pixel takes two, so this fits 16-bit images alone.
uint32_t ImagePixel16(const MEMIMG& image, int x, int y) {
  uint16_t v = 0;
  std::memcpy(&v, image.Pixels + y * image.Pitch + x * 2, 2);
  return v;
}

struct PathCase {
  const char* Name;
  HostPixelLayout Layout;
  int Source;  // 0 none, 1 a surface in video memory, 2 one in system memory, 3 a MEMIMG with alpha
  int BlendParam;  // BlendAlpha with it; 255 = none
  int Bright;      // 255 = full
  // Raw and ColorPointer are handed to LockDrawSurfaces: the box cases set both, the string case
  // Raw alone, and the line cases neither.
  int Raw;
  int ColorPointer;
  int HardwareCopy;
  int WorkSurfaceUsed;
  int Locks;
};

TEST_F(DrawSurfacesTest, EachDrawTakesTheCopyTheWorkSurfaceOrADirectLock) {
  // Without a hardware copy, the target costs one lock and a source held in a surface one more; a
  // MEMIMG source costs none. On 5:5:5 a box with a colour pointer goes direct at full brightness
  // but through the work surface at 128.
  const PathCase cases[] = {
      {"plain copy, video to video", HostPixelLayout::Rgb565, 1, 255, 255, 0, 0, 1, 0, 0},
      {"blended, video to video", HostPixelLayout::Rgb565, 1, 128, 255, 0, 0, 0, 1, 2},
      {"plain, system to video", HostPixelLayout::Rgb565, 2, 255, 255, 0, 0, 0, 0, 2},
      {"alpha image onto video", HostPixelLayout::Rgb565, 3, 255, 255, 0, 0, 0, 1, 1},
      {"5:6:5 box", HostPixelLayout::Rgb565, 0, 255, 255, 1, 1, 0, 0, 1},
      {"5:6:5 lines", HostPixelLayout::Rgb565, 0, 255, 255, 0, 0, 0, 0, 1},
      {"5:5:5 box", HostPixelLayout::Rgb555, 0, 255, 255, 1, 1, 0, 0, 1},
      {"5:5:5 lines", HostPixelLayout::Rgb555, 0, 255, 255, 0, 0, 0, 1, 1},
      {"5:5:5 brightened box", HostPixelLayout::Rgb555, 0, 255, 128, 1, 1, 0, 1, 1},
      {"5:5:5 brightened string", HostPixelLayout::Rgb555, 0, 255, 128, 1, 0, 0, 0, 1},
      {"5:5:5 plain copy from system", HostPixelLayout::Rgb555, 2, 255, 255, 0, 0, 0, 1, 2},
  };
  // A layout no case uses, so the first case starts the library. Cases of one layout stand
  // together and share a run.
  HostPixelLayout started = HostPixelLayout::Rgb888;
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Layout != started) {
      if (locked_) {
        TearDown();
        graphs_.clear();
        locked_ = false;
      }
      StartOn(c.Layout);
      started = c.Layout;
    }
    Surface2DRecord* source = nullptr;
    if (c.Source != 0) {
      // Wider than the screen, a surface lands in system memory.
      const SurfaceCreateParam p = c.Source == 3 ? Param(1, 1, 16) : Param(0, 0, 16);
      // 700 is wider than the 640-pixel screen.
      source = SurfaceOf(MakeGraph(c.Source == 2 ? 700 : 32, 32, p, 0x00FF00));
      const SurfaceDataRecord* data = GetSurfaceDataRecord(source->DataHandle);
      // Checks where the source really landed; otherwise a case could pass or fail for another
      // path than the one it names.
      ASSERT_EQ(data->CreateParam.SystemMemFlag, c.Source == 1 ? 0 : 1);
      ASSERT_EQ(data->UseMEMIMG, c.Source == 3 ? 1 : 0);
    }
    SetBlendModeUnlocked(c.BlendParam == 255 ? BlendNone : BlendAlpha, c.BlendParam);
    SetDrawBrightnessRGB(c.Bright, c.Bright, c.Bright);
    uint32_t color = 0x1234;
    const RECT sourceRect = {0, 0, 32, 32};
    const RECT destRect = {100, 100, 132, 132};
    // Read after the graph is made and filled, so that locks taken for that are not counted.
    const int before = LockCalls();
    ASSERT_EQ(LockDrawSurfaces(source, 1, source ? &sourceRect : nullptr, &destRect, c.Raw,
                               c.ColorPointer ? &color : nullptr),
              0);
    const DrawLockStateRecord& lock = DirectDrawScreenState.DrawLockState;
    EXPECT_EQ(lock.HardwareCopy, c.HardwareCopy);
    EXPECT_EQ(LockCalls() - before, c.Locks);
    // A hardware copy is finished within the call, so there are no views to look at and nothing to
    // unlock.
    if (c.HardwareCopy == 0) {
      EXPECT_EQ(lock.WorkSurfaceUsed, c.WorkSurfaceUsed);
      EXPECT_EQ(lock.ConvertFormat, c.Layout == HostPixelLayout::Rgb555 ? 1 : 0);
      EXPECT_EQ(lock.TargetView->Width, 640);
      EXPECT_EQ(lock.SourceView != nullptr, source != nullptr);
      EXPECT_EQ(UnlockDrawSurfaces(), 0);
    }
    EXPECT_EQ(HostGetDirectDrawCounts().Locks, 0);
  }
}

// The box scales its colour in the view's layout and the lines go through
// the work surface, so a 5:5:5 desktop shows what a 5:6:5 one shows.
TEST_F(DrawSurfacesTest, ABoxAndLinesLookTheSameOn555AsOn565) {
  // Indexed by layout, then box or line, then red, green, blue.
  int rgb[2][2][3];
  const HostPixelLayout layouts[] = {HostPixelLayout::Rgb565, HostPixelLayout::Rgb555};
  for (int l = 0; l < 2; l++) {
    SCOPED_TRACE(l);
    if (locked_) {
      TearDown();
      locked_ = false;
    }
    StartOn(layouts[l]);
    SetDrawBrightnessRGB(128, 128, 128);
    EXPECT_EQ(FillBox2D(10, 10, 20, 20, MakeScreenColorUnlocked(255, 255, 0)), 0);
    uint32_t lineColor = MakeScreenColorUnlocked(0, 255, 255);
    // Right and bottom are exclusive: the line runs from x 40 to 60 in row 10, so the box ends at
    // 61 and 11.
    const RECT box = {40, 10, 61, 11};
    ASSERT_EQ(LockDrawSurfaces(nullptr, 0, nullptr, &box, 0, nullptr), 0);
    // The colour was made in the screen's format. When the view is the work surface it has its own
    // format, and the colour must be converted before it is plotted.
    if (DirectDrawScreenState.DrawLockState.WorkSurfaceUsed == 1) {
      lineColor = ConvertFormatColor(DirectDrawScreenState.DrawLockState.TargetView->Format,
                                     &DirectDrawScreenState.ScreenColorFormat, lineColor);
    }
    PlotLineMEMIMG(DirectDrawScreenState.DrawLockState.TargetView, 40, 10, 60, 10, lineColor);
    // The back surface is read after the unlock, because lines drawn on the work surface reach it
    // there.
    UnlockDrawSurfaces();
    IDirectDrawSurface7* back = DirectDrawScreenState.BackSurface;
    SurfaceRgb(back, 15, 15, &rgb[l][0][0], &rgb[l][0][1], &rgb[l][0][2]);
    SurfaceRgb(back, 50, 10, &rgb[l][1][0], &rgb[l][1][1], &rgb[l][1][2]);
  }
  for (int item = 0; item < 2; item++) {
    // One step of a 5-bit channel is about 8.2 of 255, so a tolerance of 9 lets the layouts differ
    // by one step of rounding.
    for (int c = 0; c < 3; c++) EXPECT_NEAR(rgb[1][item][c], rgb[0][item][c], 9) << item << c;
  }
  EXPECT_NEAR(rgb[0][0][0], 128, 9);  // the box, brightened
  EXPECT_EQ(rgb[0][0][2], 0);
  EXPECT_NEAR(rgb[0][1][1], 128, 9);  // the line, brightened
  EXPECT_EQ(rgb[0][1][0], 0);
}

TEST_F(DrawSurfacesTest, TheFrontScreenIsLockedAtTheClientAreaAndAddressedAsTheScreen) {
  StartOn(HostPixelLayout::Xrgb8888);
  SetDrawTargetUnlocked(DrawTargetFront);
  RECT client{};
  GetClientScreenRect(&client);
  // With a client area at the screen's left edge, a missing offset would go unnoticed.
  ASSERT_GT(client.left, 0);
  DrawState.FrontClientRect = client;
  const RECT rect = {10, 20, 30, 40};
  ASSERT_EQ(LockDrawSurfaces(nullptr, 0, nullptr, &rect, 1, nullptr), 0);
  const DrawLockStateRecord& lock = DirectDrawScreenState.DrawLockState;
  // The lock is at desktop coordinates, yet the fill below passes the same rectangle in screen
  // coordinates; the view has to bring the two together.
  EXPECT_EQ(lock.TargetLockedRect.left, client.left + 10);
  EXPECT_EQ(lock.TargetLockedRect.top, client.top + 20);
  FillMEMIMGValue(lock.TargetView, &rect, 0xFF00FF);
  UnlockDrawSurfaces();
  EXPECT_EQ(SurfacePixel(DirectDrawScreenState.PrimarySurface, client.left + 10, client.top + 20) &
                0xFFFFFF,
            0xFF00FFu);
  // The pixel just left of the rectangle stays black, which pins the offset to the pixel. The mask
  // drops the unused top byte.
  EXPECT_EQ(SurfacePixel(DirectDrawScreenState.PrimarySurface, client.left + 9, client.top + 20) &
                0xFFFFFF,
            0u);
  // DrawState is global, so the client rectangle set by hand is cleared for what follows.
  DrawState.FrontClientRect = {0, 0, 0, 0};
}

TEST_F(DrawSurfacesTest, TheSoftwareFrontImageIsReadBackOnlyWhenStale) {
  StartOn(HostPixelLayout::Xrgb8888, 1);
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  const RECT box = {5, 5, 9, 9};
  FillMEMIMGValue(&s.BackImage, &box, 0x001F);
  ASSERT_EQ(PresentScreenUnlocked(), 0);
  // Presenting marks the front image as stale instead of filling it.
  EXPECT_EQ(s.FrontImageStale, 1);
  // Cleared by hand to show that a refresh then does nothing: no lock, and the front image still
  // lacks the blue box.
  s.FrontImageStale = 0;
  const int locks = LockCalls();
  EXPECT_EQ(RefreshPrimaryImage(), 0);
  EXPECT_EQ(LockCalls(), locks);
  EXPECT_EQ(ImagePixel16(s.FrontImage, 6, 6), 0u);
  s.FrontImageStale = 1;
  EXPECT_EQ(RefreshPrimaryImage(), 0);
  // One lock reads the primary back, and the blue value survives the trip to 32 bits and back to
  // 16.
  EXPECT_EQ(LockCalls(), locks + 1);
  EXPECT_EQ(s.FrontImageStale, 0);
  EXPECT_EQ(ImagePixel16(s.FrontImage, 6, 6), 0x001Fu);
  // A rectangle drawn on the front image goes onto the primary.
  FillMEMIMGValue(&s.FrontImage, &box, 0xF800);
  // Starts outside the client area, so the part beyond the top left has to be cut off while pixel
  // (6, 6) still goes through.
  const RECT flush = {-5, -5, 9, 9};
  EXPECT_EQ(FlushPrimaryImageRect(&flush), 0);
  RECT client{};
  GetClientScreenRect(&client);
  // Full red in 5 bits arrives as 0xF8, as the low bits are filled with zeros.
  EXPECT_EQ(SurfacePixel(s.PrimarySurface, client.left + 6, client.top + 6) & 0xFFFFFF, 0xF80000u);
}

// A target wider than the work surface makes it grow, so the converted,
// blended draw still happens.
TEST_F(DrawSurfacesTest, AWideBlendedDrawGrowsTheWorkSurface) {
  StartOn(HostPixelLayout::Rgb555);
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  const GraphRecord& wide = MakeGraph(900, 20, Param(0, 0, 16), 0x000000);
  // Setting a graph as the draw target goes through its handle, so the record must be registered
  // first.
  SetGraphRecordForTests(wide.Handle, &graphs_.back());
  ASSERT_EQ(SetDrawTargetUnlocked(wide.Handle), 0);
  EXPECT_EQ(DrawState.TargetWidth, 900);
  IDirectDrawSurface7* surface = GetSurfaceDataRecord(SurfaceOf(wide)->DataHandle)->Surface;
  EXPECT_EQ(s.TargetSurface, surface);
  // Added to a black graph at full strength, the fill must come out as its own colour, 64.
  SetBlendModeUnlocked(BlendAdd, 255);
  EXPECT_EQ(FillBox2D(0, 0, 900, 20, MakeScreenColorUnlocked(64, 64, 64)), 0);
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof desc;
  s.WorkSurface->GetSurfaceDesc(&desc);
  EXPECT_EQ(desc.dwWidth, 900u);
  // Only the width had to grow; the height keeps the 480 lines of the screen.
  EXPECT_EQ(desc.dwHeight, 480u);
  int red = 0, green = 0, blue = 0;
  // The last pixel of the graph, well past the old width of 640.
  SurfaceRgb(surface, 899, 19, &red, &green, &blue);
  EXPECT_NEAR(red, 64, 9);
  EXPECT_NEAR(green, 64, 9);
  EXPECT_NEAR(blue, 64, 9);
  // Leaves the graph before TearDown deletes its surface.
  SetDrawTargetUnlocked(DrawTargetBack);
}

TEST_F(DrawSurfacesTest, GraphTargetsAndTheBlendFactorGraphResolveThroughTheirData) {
  StartOn(HostPixelLayout::Xrgb8888);
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  GraphRecord& image = MakeGraph(32, 32, Param(0, 1, 32), 0);
  SetGraphRecordForTests(image.Handle, &image);
  ASSERT_EQ(SetDrawTarget2D(image.Handle), 0);
  // A graph in system memory with this parameter set is a MEMIMG, so the target is an image and
  // there is no surface.
  EXPECT_EQ(s.TargetSurface, nullptr);
  EXPECT_EQ(s.TargetImage, &GetSurfaceDataRecord(SurfaceOf(image)->DataHandle)->Image);
  EXPECT_EQ(DrawState.TargetInVideoMemory, 0);

  // A derived MEMIMG graph is a view of its rectangle.
  graphs_.emplace_back();
  GraphRecord& part = graphs_.back();
  part.Handle = 0x08000200;
  part.Width = part.Height = 8;
  // The new record is last in graphs_, so size() - 2 is its parent. Growing a deque at its end
  // leaves the references taken earlier valid.
  ASSERT_EQ(DeriveGraphSurface2D(&part, 4, 2, 8, 8, &graphs_[graphs_.size() - 2]), 0);
  SetGraphRecordForTests(part.Handle, &part);
  ASSERT_EQ(SetDrawTarget2D(part.Handle), 0);
  const MEMIMG& whole = GetSurfaceDataRecord(SurfaceOf(part)->DataHandle)->Image;
  EXPECT_EQ(s.TargetImage->Width, 8);
  // Two rows down and four pixels of four bytes across.
  EXPECT_EQ(s.TargetImage->Pixels, whole.Pixels + 2 * whole.Pitch + 4 * 4);

  // A graph in a surface is drawn at its data offset.
  GraphRecord& surfaceGraph = MakeGraph(32, 32, Param(0, 0, 32), 0);
  graphs_.emplace_back();
  GraphRecord& surfacePart = graphs_.back();
  surfacePart.Handle = 0x08000201;
  ASSERT_EQ(DeriveGraphSurface2D(&surfacePart, 6, 3, 8, 8, &graphs_[graphs_.size() - 2]), 0);
  SetGraphRecordForTests(surfacePart.Handle, &surfacePart);
  ASSERT_EQ(SetDrawTarget2D(surfacePart.Handle), 0);
  // A surface cannot be narrowed to a view like an image, so the target is the parent's whole
  // surface with the origin of the part kept beside it.
  EXPECT_EQ(s.TargetOffsetX, 6);
  EXPECT_EQ(s.TargetOffsetY, 3);
  EXPECT_EQ(DrawState.TargetInVideoMemory, 1);
  EXPECT_EQ(s.TargetSurface, GetSurfaceDataRecord(SurfaceOf(surfaceGraph)->DataHandle)->Surface);
  // With no record behind the handle the target is refused, and the back screen can be chosen
  // again afterwards.
  SetGraphRecordForTests(-1, nullptr);
  EXPECT_EQ(SetDrawTarget2D(surfacePart.Handle), -1);
  EXPECT_EQ(SetDrawTarget2D(DrawTargetBack), 0);

  // The blend-factor graph's image is that of its data.
  EXPECT_EQ(GetBlendFactorGraphMEMIMG(), nullptr);
  SurfaceCreateParam blend{};
  // This flag makes the graph's data a one-channel image, although it is filled from a 32-bit
  // picture.
  blend.BlendGraphFlag = 1;
  blend.ColorBitDepth = 32;
  GraphRecord& factor = MakeGraph(16, 16, blend, 0x808080);
  SetGraphRecordForTests(factor.Handle, &factor);
  DrawState.BlendGraphHandle = factor.Handle;
  const MEMIMG* image8 = GetBlendFactorGraphMEMIMG();
  ASSERT_NE(image8, nullptr);
  EXPECT_EQ(image8->ImageFormat, MEMIMGFormatChannel8);
  // Marked as a texture, the graph yields no image. The flag is put back so that TearDown deletes
  // the graph as the kind it was made.
  factor.CreateParam.TextureFlag = 1;
  EXPECT_EQ(GetBlendFactorGraphMEMIMG(), nullptr);
  factor.CreateParam.TextureFlag = 0;
  DrawState.BlendGraphHandle = -1;
}

struct GraphDrawCase {
  const char* Name;
  int Software;
  SurfaceCreateParam Param;
  int BlendParam;  // BlendAlpha with it; 255 = none
  int HardwareCopy;
};

// A graph built from an image by hand, drawn onto the back screen, shows in
// the window after a present: copied by the hardware, blended, and on the
// software screens.
TEST_F(DrawSurfacesTest, AGraphBuiltByHandReachesTheWindow) {
  // Full-strength drawing with no blend can be copied by the hardware; alpha 128 cannot. The
  // software case uses a 16-bit graph.
  const GraphDrawCase cases[] = {
      {"hardware copy", 0, Param(0, 0, 32), 255, 1},
      {"blended", 0, Param(0, 0, 32), 128, 0},
      {"software screens", 1, Param(0, 0, 16), 255, 0},
  };
  for (const GraphDrawCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case restarts the library, since the software setting takes effect at the start.
    if (locked_) {
      TearDown();
      graphs_.clear();
      locked_ = false;
    }
    StartOn(HostPixelLayout::Xrgb8888, c.Software);
    // Blue is the background the blend mixes with. The software screens do not draw on this
    // surface, so there the surroundings are expected to be black.
    FillSurfaceRect(DirectDrawScreenState.BackSurface, {0, 0, 640, 480}, 0x0000FF);
    const GraphRecord& graph = MakeGraph(40, 30, c.Param, 0xFF0000);
    SetBlendModeUnlocked(c.BlendParam == 255 ? BlendNone : BlendAlpha, c.BlendParam);
    const int locks = LockCalls();
    // The 40 x 30 graph covers x 200 to 239 and y 100 to 129: (220, 115) is its middle, and x 199
    // and 240 are the first pixels outside.
    EXPECT_EQ(DrawGraphAt2D(200, 100, &graph, 0, 1), 0);
    if (c.Software == 0) {
      EXPECT_EQ(DirectDrawScreenState.DrawLockState.HardwareCopy, c.HardwareCopy);
      if (c.HardwareCopy) {
        EXPECT_EQ(LockCalls(), locks);
      }
    }
    EXPECT_EQ(PresentScreenUnlocked(), 0);
    const uint32_t inside = FramePixel(220, 115);
    if (c.BlendParam == 255) {
      EXPECT_GE(inside >> 16, 0xF8u);  // red, maybe through 5 bits
      EXPECT_EQ(inside & 0xFFFF, 0u);
    } else {
      // Red at 128 of 255 over blue at the remaining 127.
      EXPECT_NEAR(static_cast<int>(inside >> 16), 128, 3);
      EXPECT_NEAR(static_cast<int>(inside & 0xFF), 127, 3);
    }
    EXPECT_EQ(FramePixel(199, 115), c.Software ? 0u : 0x0000FFu);
    EXPECT_EQ(FramePixel(240, 115), c.Software ? 0u : 0x0000FFu);
  }
}

}  // namespace
