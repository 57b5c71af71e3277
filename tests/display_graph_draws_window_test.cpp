// Graphs drawn by the running library: a graph written by the image
// transfer, drawn plain, stretched, mirrored, in part and on four corners
// onto the back screen and into a graph target, in DirectDraw mode and in
// software rendering, compared with the renderer drawing the same onto plain
// MEMIMGs; the stretched draw's worked examples and guard; the draw target's
// clipper, clears, line box and derived targets; strings through the font's
// scratch surface.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ZkLib.h"
#include "core/ApiLock.h"
#include "core/MainWindow.h"
#include "core/MessagePump.h"
#include "display/DisplaySeams.h"
#include "display/StretchQuad2D.h"
#include "display/SurfaceData.h"
#include "font/FontHandles.h"
#include "font/StringRendering.h"
#include "host/HostDisplay.h"
#include "host/HostWindow.h"
#include "render/BlitMEMIMG.h"
#include "render/MemImg.h"
#include "render/StretchBlit.h"
#include "render/TriangleSetup.h"
#include "support/CallRecorder.h"
#include "support/DisplayWindowFixture.h"

namespace {

using displaytest::DisplayWindowTest;
using displaytest::FramePixel;
using displaytest::SurfacePixel;

constexpr int GraphW = 16, GraphH = 12;

// A picture whose every pixel differs from its neighbours.
uint32_t PatternPixel(int x, int y) {
  return static_cast<uint32_t>(((x * 16 + 8) & 0xFF) << 16 | ((y * 20 + 5) & 0xFF) << 8 |
                               (((x + y) * 7 + 3) & 0xFF));
}

struct Picture {
  std::vector<uint32_t> Pixels;
  GraphImage Image{};
  Picture(int width, int height, uint32_t (*pixel)(int, int)) : Pixels(width * height) {
    for (int y = 0; y < height; y++) {
      for (int x = 0; x < width; x++) Pixels[y * width + x] = pixel(x, y);
    }
    MakeColorFormatUnlocked(&Image.Format, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    Image.Width = width;
    Image.Height = height;
    Image.Pitch = width * 4;
    Image.Pixels = Pixels.data();
  }
};

// The library in window mode on a 32-bit desktop, under the lock, drawing
// on the back screen.
class GraphDrawsTest : public DisplayWindowTest {
 protected:
  // Ends the library a previous pass of a case started, if any.
  void StartIn(int software) {
    StartLocked(software);
    ASSERT_EQ(SetDrawTargetUnlocked(DrawTargetBack), 0);
  }
  void TearDown() override {
    ClearRecordedCalls();
    DisplayWindowTest::TearDown();
  }
  int MakePatternGraph(int width = GraphW, int height = GraphH) {
    const int graph = CreateBlankGraph(width, height);
    EXPECT_NE(graph, -1);
    Picture picture(width, height, PatternPixel);
    EXPECT_EQ(TransferImageToGraph(nullptr, nullptr, nullptr, "pattern.bmp", 0, &picture.Image,
                                   nullptr, 0, 0, graph, 0),
              0);
    return graph;
  }
  // The back screen as the window shows it after a present.
  std::vector<uint32_t> PresentedBackScreen() {
    EXPECT_EQ(PresentScreenUnlocked(), 0);
    std::vector<uint32_t> pixels;
    const HostFrameInfo frame = HostGetLastFrame(&pixels);
    EXPECT_EQ(frame.Width, 640);
    for (uint32_t& p : pixels) p &= 0xFFFFFF;
    return pixels;
  }
};

// The format the screens are drawn in: the screen images' (software
// rendering) or the display's.
int ScreenImageFormat() {
  const int bits = DirectDrawScreenState.ScreenImageBits;
  return ScreenImageFormatForBits(bits != 0 ? bits : 16);
}

uint32_t RawPixel(const uint8_t* row, int x, int bytes) {
  if (bytes == 2) return reinterpret_cast<const uint16_t*>(row)[x];
  return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
}

// The back screen's raw pixel values: its MEMIMG in software rendering, the
// back surface otherwise.
std::vector<uint32_t> BackScreenPixels() {
  const DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  std::vector<uint32_t> out(640 * 480);
  if (SoftwareRender == 1) {
    const int bytes = s.BackImage.Format->PixelByte;
    for (int y = 0; y < 480; y++) {
      for (int x = 0; x < 640; x++) {
        out[y * 640 + x] = RawPixel(s.BackImage.Pixels + y * s.BackImage.Pitch, x, bytes);
      }
    }
    return out;
  }
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof desc;
  EXPECT_EQ(s.BackSurface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
  const int bytes = static_cast<int>(desc.ddpfPixelFormat.dwRGBBitCount / 8);
  for (int y = 0; y < 480; y++) {
    const auto* row = static_cast<const uint8_t*>(desc.lpSurface) + y * desc.lPitch;
    for (int x = 0; x < 640; x++) out[y * 640 + x] = RawPixel(row, x, bytes);
  }
  s.BackSurface->Unlock(nullptr);
  return out;
}

// The renderer's own drawing of the same calls on a 640 x 480 image in the
// screen's format.
struct Reference {
  MEMIMG Screen{};
  MEMIMG Source{};
  Reference() {
    EXPECT_EQ(SetupScreenFormatMEMIMG(&Screen, 640, 480, ScreenImageFormat()), 0);
    FillMEMIMGValue(&Screen, nullptr, 0);
    EXPECT_EQ(SetupScreenFormatMEMIMG(&Source, GraphW, GraphH, ScreenImageFormat()), 0);
    Picture picture(GraphW, GraphH, PatternPixel);
    LoadGraphImageIntoMEMIMG(&picture.Image, nullptr, &Source, 0, 0, GraphW, GraphH, 0, 0);
  }
  ~Reference() {
    FreeMEMIMG(&Screen);
    FreeMEMIMG(&Source);
  }
  std::vector<uint32_t> Pixels() const {
    std::vector<uint32_t> out(640 * 480);
    for (int y = 0; y < 480; y++) {
      for (int x = 0; x < 640; x++) {
        out[y * 640 + x] = RawPixel(Screen.Pixels + y * Screen.Pitch, x, Screen.Format->PixelByte);
      }
    }
    return out;
  }
};

// Channels of two X8R8G8B8 values within what 5:6:5 keeps.
void ExpectNearColour(uint32_t got, uint32_t want) {
  for (int shift : {0, 8, 16}) {
    EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((want >> shift) & 0xFF), 8)
        << std::hex << got << " for " << want;
  }
}

void WithDrawArea(const RECT& area, void (*draw)(Reference&), Reference& ref) {
  const RECT kept = DrawState.DrawArea;
  DrawState.DrawArea = area;
  draw(ref);
  DrawState.DrawArea = kept;
}

void DrawEveryKind(int graph) {
  EXPECT_EQ(DrawGraphAtUnlocked(10, 10, graph, 0), 0);
  EXPECT_EQ(DrawGraphStretchedUnlocked(40, 10, 72, 34, graph, 0), 0);
  EXPECT_EQ(DrawGraphMirroredAt(80, 10, graph, 0), 0);
  EXPECT_EQ(DrawGraphPartAt(110, 10, 4, 2, 6, 5, graph, 0, 0), 0);
  EXPECT_EQ(DrawGraphPartAt(130, 10, 4, 2, 6, 5, graph, 0, 1), 0);
  EXPECT_EQ(DrawGraphOnQuad(150, 10, 181, 14, 176, 41, 146, 36, graph, 0), 0);
  EXPECT_EQ(DrawGraphStretchedUnlocked(-20, 50, 44, 98, graph, 0), 0);  // clipped at the left
  EXPECT_EQ(DrawGraphStretchedUnlocked(250, 90, 200, 50, graph, 0), 0);  // both axes mirrored
  // Blended: in DirectDraw mode through the work surface, which holds only
  // the locked box.
  SetBlendModeUnlocked(BlendAlpha, 200);
  EXPECT_EQ(DrawGraphOnQuad(300, 60, 331, 64, 326, 91, 296, 86, graph, 0), 0);
  SetBlendModeUnlocked(BlendNone, 0);
}

void DrawEveryKindOnReference(Reference& r) {
  BlitMEMIMG(&r.Screen, &r.Source, 10, 10, 0, nullptr);
  RECT stretch = {40, 10, 72, 34};
  StretchBlitMEMIMG(&r.Screen, &r.Source, &stretch, 0, nullptr);
  RECT mirrored = {80 + GraphW, 10, 80, 10 + GraphH};
  StretchBlitMEMIMG(&r.Screen, &r.Source, &mirrored, 0, nullptr);
  WithDrawArea({110, 10, 116, 15}, [](Reference& x) { BlitMEMIMG(&x.Screen, &x.Source, 106, 8, 0, nullptr); }, r);
  WithDrawArea({130, 10, 136, 15}, [](Reference& x) {
    RECT part = {130 + 4 + 6, 8, 130 + 4 + 6 - GraphW, 8 + GraphH};
    StretchBlitMEMIMG(&x.Screen, &x.Source, &part, 0, nullptr);
  }, r);
  const TriangleVertex quad[4] = {
      {150, 10, 0, 0}, {181, 14, GraphW, 0}, {146, 36, 0, GraphH}, {176, 41, GraphW, GraphH}};
  RasterizeTriangleMEMIMG(&r.Screen, &r.Source, &quad[0], 0, nullptr, 0);
  RasterizeTriangleMEMIMG(&r.Screen, &r.Source, &quad[1], 0, nullptr, 0);
  RECT clipped = {-20, 50, 44, 98};
  StretchBlitMEMIMG(&r.Screen, &r.Source, &clipped, 0, nullptr);
  RECT both = {250, 90, 200, 50};
  StretchBlitMEMIMG(&r.Screen, &r.Source, &both, 0, nullptr);
  const TriangleVertex blended[4] = {
      {300, 60, 0, 0}, {331, 64, GraphW, 0}, {296, 86, 0, GraphH}, {326, 91, GraphW, GraphH}};
  DrawState.DrawBlendMode = BlendAlpha;
  DrawState.DrawBlendParam = 200;
  RasterizeTriangleMEMIMG(&r.Screen, &r.Source, &blended[0], 0, nullptr, 0);
  RasterizeTriangleMEMIMG(&r.Screen, &r.Source, &blended[1], 0, nullptr, 0);
  DrawState.DrawBlendMode = BlendNone;
  DrawState.DrawBlendParam = 0;
}

void ExpectSamePixels(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want) {
  ASSERT_EQ(got.size(), want.size());
  int differences = 0;
  for (size_t i = 0; i < got.size() && differences < 5; i++) {
    if (got[i] != want[i]) {
      ADD_FAILURE() << "pixel (" << i % 640 << ", " << i / 640 << "): " << std::hex << got[i]
                    << " instead of " << want[i];
      differences++;
    }
  }
}

TEST_F(GraphDrawsTest, EveryDrawMatchesTheRendererInBothRenderModes) {
  for (int software : {0, 1}) {
    SCOPED_TRACE(software ? "software rendering" : "DirectDraw");
    StartIn(software);
    const int graph = MakePatternGraph();
    ClearDrawTargetUnlocked();
    DrawEveryKind(graph);
    // The same through a drawable graph: drawn into, then drawn onto the back.
    SetNewGraphDrawValid(1);
    const int target = CreateBlankGraph(64, 48);
    SetNewGraphDrawValid(0);
    ASSERT_EQ(SetDrawTargetUnlocked(target), 0);
    EXPECT_EQ(DrawState.TargetWidth, 64);
    ClearDrawTargetUnlocked();
    EXPECT_EQ(DrawGraphAtUnlocked(3, 4, graph, 0), 0);
    EXPECT_EQ(DrawGraphStretchedUnlocked(60, 4, 28, 28, graph, 0), 0);
    ASSERT_EQ(SetDrawTargetUnlocked(DrawTargetBack), 0);
    EXPECT_EQ(DrawGraphAtUnlocked(300, 10, target, 0), 0);

    Reference ref;
    DrawEveryKindOnReference(ref);
    BlitMEMIMG(&ref.Screen, &ref.Source, 303, 14, 0, nullptr);
    RECT inTarget = {300 + 60, 14, 300 + 28, 10 + 28};
    StretchBlitMEMIMG(&ref.Screen, &ref.Source, &inTarget, 0, nullptr);
    ExpectSamePixels(BackScreenPixels(), ref.Pixels());
  }
}

TEST_F(GraphDrawsTest, TheFrontScreenShowsADrawAtOnce) {
  for (int software : {0, 1}) {
    SCOPED_TRACE(software);
    StartIn(software);
    const int graph = MakePatternGraph();
    ASSERT_EQ(SetDrawTargetUnlocked(DrawTargetFront), 0);
    EXPECT_EQ(DrawGraphAtUnlocked(20, 30, graph, 0), 0);
    ProcessMessageUnlocked();
    ExpectNearColour(FramePixel(20, 30), PatternPixel(0, 0));
    ExpectNearColour(FramePixel(35, 41), PatternPixel(15, 11));
    EXPECT_EQ(FramePixel(36, 41), 0u);
  }
}

// A 64 x 32 graph stretched to its own size is the unscaled draw, which a
// plain copy does without locking; reversed corners take the stretch.
TEST_F(GraphDrawsTest, TheStretchedDrawsWorkedExamples) {
  StartIn(0);
  const int graph = MakePatternGraph(64, 32);
  const GraphRecord* record = GetGraphRecord(graph);
  int locks = HostGetDirectDrawCounts().LockCalls;
  EXPECT_EQ(DrawGraphStretched2D(10, 10, 74, 42, record, 0, 1), 0);
  EXPECT_EQ(HostGetDirectDrawCounts().LockCalls, locks);
  EXPECT_EQ(DrawGraphStretched2D(74, 10, 10, 42, record, 0, 1), 0);
  EXPECT_GT(HostGetDirectDrawCounts().LockCalls, locks);
  EXPECT_EQ(DrawGraphStretched2D(10, 10, 10, 42, record, 0, 1), -1);  // no width
  // Sides of 32,768 and more are refused on both paths before any arithmetic.
  for (int software : {0, 1}) {
    SoftwareRender = software;  // the 2D path only reads the flag
    EXPECT_EQ(DrawGraphStretched2D(0, 0, 32768, 10, record, 0, 1), -1);
    EXPECT_EQ(DrawGraphStretched2D(0, -32768, 10, 0, record, 0, 1), -1);
    EXPECT_EQ(DrawGraphStretched2D(-20000.5f, 0, 20000.5f, 10, record, 0, 0), -1);
  }
  SoftwareRender = 0;
  EXPECT_EQ(DrawGraphStretched2D(0, 0, 32767, 1, record, 0, 1), 0);
  // A 100 x 100 graph over (-50, 0)-(150, 200): the visible part starts at
  // texel 25 of each row.
  const int big = MakePatternGraph(100, 100);
  ClearDrawTargetUnlocked();
  EXPECT_EQ(DrawGraphStretchedUnlocked(-50, 0, 150, 200, big, 0), 0);
  const std::vector<uint32_t> screen = PresentedBackScreen();
  EXPECT_EQ(screen[0], PatternPixel(25, 0) & 0xFFFFFF);
  EXPECT_EQ(screen[149], PatternPixel(99, 0) & 0xFFFFFF);
  EXPECT_EQ(screen[150], 0u);
}

// With the window mode's copy to the window the front screen is drawn
// without the clipper and every other target puts it back: a fill of the
// whole primary then reaches only the client area.
TEST_F(GraphDrawsTest, TheClipperFollowsTheTargetAndClearsStayInTheClientArea) {
  StartIn(0);
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  ASSERT_TRUE(MoveWindow(GetLibraryWindowHandle(), 100, 50, 640, 480, FALSE));
  ProcessMessageUnlocked();
  RECT client{};
  GetClientScreenRect(&client);
  ASSERT_GT(client.left, 0);
  const RECT desktop = {0, 0, 1024, 768};
  auto fillPrimary = [&](uint32_t value) { displaytest::FillSurfaceRect(s.PrimarySurface, desktop, value); };
  SetDrawTargetUnlocked(DrawTargetBack);
  fillPrimary(0x123456);
  EXPECT_EQ(SurfacePixel(s.PrimarySurface, client.left - 1, client.top), 0u);
  EXPECT_EQ(SurfacePixel(s.PrimarySurface, client.left, client.top) & 0xFFFFFF, 0x123456u);
  SetDrawTargetUnlocked(DrawTargetFront);
  fillPrimary(0x654321);
  EXPECT_EQ(SurfacePixel(s.PrimarySurface, client.left - 1, client.top) & 0xFFFFFF, 0x654321u);
  // The clear of the front screen fills exactly the client area.
  EXPECT_EQ(ClearDrawTargetUnlocked(), 0);
  EXPECT_EQ(SurfacePixel(s.PrimarySurface, client.left, client.top) & 0xFFFFFF, 0u);
  EXPECT_EQ(SurfacePixel(s.PrimarySurface, client.left + 639, client.top + 479) & 0xFFFFFF, 0u);
  EXPECT_EQ(SurfacePixel(s.PrimarySurface, client.left + 640, client.top) & 0xFFFFFF, 0x654321u);
  EXPECT_EQ(SurfacePixel(s.PrimarySurface, client.left - 1, client.top) & 0xFFFFFF, 0x654321u);
  SetDrawTargetUnlocked(DrawTargetBack);
}

// Clearing a MEMIMG graph blends colour 0 (adding it changes nothing);
// a screen is filled whatever the blend mode; a derived graph clears only
// its own rectangle of the data it shares, MEMIMG or surface.
TEST_F(GraphDrawsTest, ClearsFollowTheTargetsKindAndStayInsideADerivedGraph) {
  StartIn(0);
  for (int systemMemory : {1, 0}) {
    SCOPED_TRACE(systemMemory ? "MEMIMG" : "surface");
    SetNewGraphSystemMemFlag(systemMemory);
    SetNewGraphDrawValid(1);
    const int parent = MakePatternGraph(32, 32);
    SetNewGraphDrawValid(0);
    SetNewGraphSystemMemFlag(0);
    GraphRecord* parentRecord = GetGraphRecord(parent);
    // The derived graph as the divided load makes it: its own 2D surface on
    // the parent's data.
    GraphRecord* part = nullptr;
    const int child = AddGraphRecord(8, 8, 0, 0, &part, 0, 0);
    part->CreateParam = parentRecord->CreateParam;
    ASSERT_EQ(DeriveGraphSurface2D(part, 8, 4, 8, 8, parentRecord), 0);
    ASSERT_EQ(SetDrawTargetUnlocked(child), 0);
    SetBlendModeUnlocked(BlendAdd, 255);
    EXPECT_EQ(ClearDrawTargetUnlocked(), 0);
    SetBlendModeUnlocked(BlendNone, 0);
    ASSERT_EQ(SetDrawTargetUnlocked(DrawTargetBack), 0);
    ClearDrawTargetUnlocked();
    EXPECT_EQ(DrawGraphAtUnlocked(0, 0, parent, 0), 0);
    std::vector<uint32_t> screen = PresentedBackScreen();
    const uint32_t inside = screen[5 * 640 + 9], outside = screen[5 * 640 + 7];
    EXPECT_EQ(outside, PatternPixel(7, 5));
    EXPECT_EQ(inside, systemMemory ? PatternPixel(9, 5) : 0u);  // adding 0 to a MEMIMG
    EXPECT_EQ(screen[12 * 640 + 9], PatternPixel(9, 12));
    if (systemMemory) {
      ASSERT_EQ(SetDrawTargetUnlocked(child), 0);
      EXPECT_EQ(ClearDrawTargetUnlocked(), 0);  // BlendNone: cleared
      ASSERT_EQ(SetDrawTargetUnlocked(DrawTargetBack), 0);
      EXPECT_EQ(DrawGraphAtUnlocked(0, 0, parent, 0), 0);
      screen = PresentedBackScreen();
      EXPECT_EQ(screen[5 * 640 + 9], 0u);
      EXPECT_EQ(screen[5 * 640 + 7], PatternPixel(7, 5));
      EXPECT_EQ(screen[12 * 640 + 9], PatternPixel(9, 12));
    }
    // Deleting the target graph leaves the back screen selected.
    ASSERT_EQ(SetDrawTargetUnlocked(child), 0);
    EXPECT_EQ(DeleteGraphHandle(child, 0), 0);
    EXPECT_EQ(DrawState.DrawTarget, DrawTargetBack);
    EXPECT_EQ(DirectDrawScreenState.TargetSurface, DirectDrawScreenState.BackSurface);
    DeleteGraphHandle(parent, 0);
  }
  // A screen is filled whatever the blend mode.
  const int graph = MakePatternGraph();
  EXPECT_EQ(DrawGraphAtUnlocked(0, 0, graph, 0), 0);
  SetBlendModeUnlocked(BlendAdd, 255);
  EXPECT_EQ(ClearDrawTargetUnlocked(), 0);
  SetBlendModeUnlocked(BlendNone, 0);
  EXPECT_EQ(PresentedBackScreen()[5 * 640 + 5], 0u);
}

TEST_F(GraphDrawsTest, ALineListLocksTheBoxOfItsEndPoints) {
  for (int software : {0, 1}) {
    SCOPED_TRACE(software);
    StartIn(software);
    ClearDrawTargetUnlocked();
    SetBlendModeUnlocked(BlendAlpha, 128);  // through the work surface in DirectDraw mode
    const LineSegment2D line = {100, 50, 10, 20, static_cast<int32_t>(MakeScreenColorUnlocked(255, 255, 255)), 0};
    EXPECT_EQ(DrawLineList2D(&line, 1), 0);
    EXPECT_EQ(DrawLineList2D(&line, 0), software ? 0 : -1);
    SetBlendModeUnlocked(BlendNone, 0);
    const std::vector<uint32_t> screen = PresentedBackScreen();
    ExpectNearColour(screen[50 * 640 + 100], 0x7F7F7F);  // at the box's corner
    EXPECT_EQ(screen[20 * 640 + 10], 0u);          // the end point is not drawn
  }
}

// With text colour 0 and edge colour 1 a scratch key of 0 becomes 2; keys
// count around the pixel's range and are tested again after the wrap.
TEST_F(GraphDrawsTest, TheScratchKeyAvoidsBothColours) {
  StartIn(0);
  // A blended plain font draws through its own scratch surface, which has
  // no alpha channel (an anti-aliased font's has, and needs no key).
  const int font = CreateFontToHandleUnlocked(nullptr, 16, 6, 0, -1, -1, -1, -1);
  SetBlendModeUnlocked(BlendAlpha, 128);
  const FontRecord* record = GetFontRecord(font);
  ASSERT_NE(record, nullptr);
  const Surface2DRecord* scratch = GetSurface2D(record->CacheSurface);
  ASSERT_NE(scratch, nullptr);
  MEMIMG& image = GetSurfaceDataRecord(scratch->DataHandle)->Image;
  struct KeyCase {
    uint32_t Start, Color, Edge, Key;
  };
  const KeyCase cases[] = {
      {0, 0, 1, 2}, {5, 0, 1, 5}, {0xFFFFFFFF, 0xFFFFFFFF, 0, 1}, {0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFF, 0}};
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.Start);
    image.TransColor = c.Start;
    EXPECT_EQ(DrawStringWithFont2D(5, 5, "ab", c.Color, font, c.Edge, 0), 0);
    EXPECT_EQ(image.TransColor, c.Key);
  }
  EXPECT_EQ(DrawState.DrawBright, 0xFFFFFFu);  // put back
  EXPECT_EQ(DrawState.DrawArea.right, 640);
  DeleteFontHandle(font);
  SetBlendModeUnlocked(BlendNone, 0);
}

TEST_F(GraphDrawsTest, ATargetChangeSetsSizeAreaAndTransformsOfTheTarget) {
  StartIn(0);
  SetNewGraphDrawValid(1);
  const int target = CreateBlankGraph(256, 256);
  SetNewGraphDrawValid(0);
  ASSERT_EQ(SetDrawTargetUnlocked(target), 0);
  EXPECT_EQ(DrawState.TargetWidth, 256);
  EXPECT_EQ(DrawState.DrawArea.right, 256);
  const double d = 128 * 1.9098592639560683;
  EXPECT_NEAR(DrawState.ViewMatrix[12], -128.0, 1e-4);
  EXPECT_NEAR(DrawState.ViewMatrix[14], d, 1e-4);
  EXPECT_NEAR(DrawState.ProjectionMatrix[0], std::sqrt(3.0) * 480 / 640, 1e-4);
  EXPECT_NEAR(DrawState.ViewportMatrix[0], 128.0, 1e-4);
  // A deleted graph's empty slot is refused; the target stays.
  const int other = CreateBlankGraph(8, 8);
  DeleteGraphHandle(other, 0);
  EXPECT_EQ(SetDrawTargetUnlocked(other), -1);
  EXPECT_EQ(DrawState.DrawTarget, target);
  SetDrawTargetUnlocked(DrawTargetBack);
}

// A client area partly left of the desktop: the front screen's area starts
// where the desktop does.
TEST_F(GraphDrawsTest, TheFrontAreaKeepsToTheDesktop) {
  StartIn(0);
  HWND window = GetLibraryWindowHandle();
  RECT client{};
  GetClientScreenRect(&client);
  ASSERT_TRUE(MoveWindow(window, -100, -30, 700, 560, FALSE));
  ProcessMessageUnlocked();
  GetClientScreenRect(&client);
  ASSERT_LT(client.left, 0);
  SetDrawTargetUnlocked(DrawTargetFront);
  SetDrawClipArea(10, 0, 640, 480);
  EXPECT_EQ(DrawState.DrawArea.left, -client.left);
  EXPECT_EQ(DrawState.DrawArea.top, client.top < 0 ? -client.top : 0);
  SetDrawClipArea(-client.left + 20, 0, 640, 480);
  EXPECT_EQ(DrawState.DrawArea.left, -client.left + 20);  // raised, never lowered
  SetDrawTargetUnlocked(DrawTargetBack);
}

}  // namespace
