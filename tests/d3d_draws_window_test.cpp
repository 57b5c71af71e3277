// With Direct3D switched on, loaded graphs drawn 1:1 and stretched, plain,
// colour-keyed and with the alpha-test option, point-sampled, and a string
// of a texture-cache font show on the back surface what the 2D path shows:
// the same pixels at 32 bits; at 16 bits the same red and blue, and green
// within 5 bits (keyed graphs take A1R5G5B5 textures there).
#include <gtest/gtest.h>

#include <vector>

#include "ZkLib.h"
#include "core/ApiLock.h"
#include "d3d/D3DSeams.h"
#include "display/DrawFrontEnd.h"
#include "display/DrawState.h"
#include "display/GraphHandles.h"
#include "display/GraphLoading.h"
#include "display/ScreenState.h"
#include "font/FontHandles.h"
#include "host/HostDirect3DFake.h"
#include "support/D3DDrawFixture.h"
#include "support/DisplayWindowFixture.h"
#include "support/KeyedPicture.h"

namespace {

class Direct3DDrawsWindowTest : public displaytest::DisplayWindowTest {
 protected:
  void TearDown() override {
    DisplayWindowTest::TearDown();
    HostD3DReset();
  }

  // The picture loaded plain and with the alpha-test option, drawn plain
  // and keyed 1:1, keyed stretched twice, mirrored, and the alpha-test graph
  // keyed: the back surface afterwards.
  d3dtest::SurfacePixels DrawPictures(bool direct3D, HostPixelLayout layout) {
    HostD3DReset();
    HostEnableDirect3D(direct3D);
    Start(1, layout);
    EnterApiLock();
    locked_ = true;
    EXPECT_EQ(GetDirect3DAvailable(), direct3D ? 1 : 0);
    SetTransparentColorUnlocked(255, 0, 255);
    SetDrawTargetUnlocked(DrawTargetBack);
    const int plain = LoadFileToGraphUnlocked("pic.bmp");
    SetNewGraphAlphaTestFlag(1);
    const int alphaTest = LoadFileToGraphUnlocked("pic.bmp");
    SetNewGraphAlphaTestFlag(0);
    EXPECT_NE(plain, -1);
    EXPECT_NE(alphaTest, -1);
    EXPECT_EQ(GetGraphRecord(plain)->CreateParam.TextureFlag, direct3D ? 1 : 0);
    EXPECT_EQ(DrawGraphAtUnlocked(10, 10, plain, 0), 0);
    EXPECT_EQ(DrawGraphAtUnlocked(100, 10, plain, 1), 0);
    EXPECT_EQ(DrawGraphAtUnlocked(180, 10, alphaTest, 1), 0);
    EXPECT_EQ(DrawGraphStretchedUnlocked(10, 60, 138, 124, plain, 1), 0);
    EXPECT_EQ(DrawGraphMirroredAt(180, 60, plain, 1), 0);
    // A string in a font without antialiasing: glyph cells of the texture
    // cache drawn as graphs, or the memory cache's pixels.
    const int font = CreateFontToHandleUnlocked(nullptr, 16, 4, 0, -1, 0, -1, -1);
    EXPECT_NE(font, -1);
    EXPECT_EQ(GetFontRecord(font)->TextureCache, direct3D ? 1 : 0);
    EXPECT_EQ(DrawStringWithFontUnlocked(10, 130, "Draw 3D", 0xFFFFFF, font, 0, 0), 0);
    if (direct3D) {
      // A target Direct3D cannot render into refuses texture-cache strings.
      D3DSystemState.DrawFallback2D = 1;
      EXPECT_EQ(G_D3D_DrawStringWithFont(10, 130, "x", 0xFFFFFF, font, 0, 0), -1);
      D3DSystemState.DrawFallback2D = 0;
      G_D3D_EndScene();
    }
    d3dtest::SurfacePixels pixels = d3dtest::ReadSurface(DirectDrawScreenState.BackSurface);
    LeaveApiLock();
    locked_ = false;
    End();
    displaytest::ForgetScreenSettings();
    return pixels;
  }
};

TEST_F(Direct3DDrawsWindowTest, LoadedGraphsDrawTheSamePixelsAsOnTheTwoDimensionalPath) {
  folder_.WriteFile("pic.bmp", keyed_picture::PictureBmp(64, 32));
  const struct {
    const char* Name;
    HostPixelLayout Layout;
    uint32_t Compared;  // the bits both paths must agree on
  } depths[] = {{"32", HostPixelLayout::Xrgb8888, 0xFFFFFF}, {"16", HostPixelLayout::Rgb565, 0xFFDF}};
  for (const auto& depth : depths) {
    SCOPED_TRACE(depth.Name);
    const d3dtest::SurfacePixels flat = DrawPictures(false, depth.Layout);
    const d3dtest::SurfacePixels hardware = DrawPictures(true, depth.Layout);
    ASSERT_EQ(flat.Pixels.size(), hardware.Pixels.size());
    int differing = 0, drawn = 0;
    for (int y = 0; y < 160; ++y) {
      for (int x = 0; x < 260; ++x) {
        const uint32_t a = flat.At(x, y) & depth.Compared, b = hardware.At(x, y) & depth.Compared;
        drawn += a != 0;
        if (a != b && differing++ < 5) ADD_FAILURE() << x << "," << y << ": " << a << " " << b;
      }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(drawn, 5 * 64 * 32);
  }
}

}  // namespace
