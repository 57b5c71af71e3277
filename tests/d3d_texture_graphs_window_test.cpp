// With Direct3D switched on, image files load into texture pieces: the
// library's own BMP path in every texture format a device may offer, a
// divided load sharing one texture, and nothing left of the textures once
// the graphs are gone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZkLib.h"
#include "core/ApiLock.h"
#include "d3d/D3DSeams.h"
#include "d3d/D3DState.h"
#include "display/DrawState.h"
#include "display/GraphHandles.h"
#include "display/GraphLoading.h"
#include "display/SurfaceData.h"
#include "host/HostDirect3DFake.h"
#include "support/DisplayWindowFixture.h"
#include "support/KeyedPicture.h"

namespace {

using keyed_picture::Key;
using keyed_picture::Pixel;
using keyed_picture::PictureBmp;

class TextureGraphsWindowTest : public displaytest::DisplayWindowTest {
 protected:
  // The fake device is reset and given its formats before Start, so that the library finds exactly
  // these when it comes up. The API lock is taken afterwards because the tests call the Unlocked
  // functions directly, and locked_ has to follow the lock: whoever leaves it must clear the flag
  // as well.
  void StartWithFormats(const std::vector<HostD3DFormat>& formats) {
    HostD3DReset();
    HostEnableDirect3D(true);
    HostD3DConfig config = HostD3DDefaultConfig();
    config.TextureFormats.clear();
    for (HostD3DFormat f : formats) config.TextureFormats.push_back(HostD3DPixelFormat(f));
    HostD3DSetConfig(config);
    Start(1, HostPixelLayout::Xrgb8888);
    EnterApiLock();
    locked_ = true;
    ASSERT_EQ(GetDirect3DAvailable(), 1);
    SetTransparentColorUnlocked(255, 0, 255);
  }
  void TearDown() override {
    // The base class shuts down first, while the fake device still has the state the library was
    // using; only then is the fake reset for the next test.
    DisplayWindowTest::TearDown();
    HostD3DReset();
  }
  // Walks the surface data table up to its high-water mark. Freed slots within that range are null
  // and are skipped, and surfaces that are not textures do not count.
  static int LiveTextures() {
    int live = 0;
    for (int slot = 0; slot < SurfaceDataHandles.HighWater; ++slot) {
      const SurfaceDataRecord* d = SurfaceDataHandles.Records[slot];
      if (d != nullptr && d->CreateParam.TextureFlag == 1) ++live;
    }
    return live;
  }
};

// A channel of a raw texel against the 8-bit value it was made from.
int Channel(uint32_t texel, uint32_t mask, int shift, int width) {
  // A channel the format lacks has width 0 and gives -1 here and in Narrowed, so the two still
  // compare equal.
  return width == 0 ? -1 : static_cast<int>((texel & mask) >> shift);
}
// Keeps the top bits of the 8-bit value: 0x80 in a five-bit channel is 128 >> 3 = 16. A plain
// shift means that the load is expected to cut off the low bits, not to round.
int Narrowed(uint32_t value, int width) {
  return width == 0 ? -1 : static_cast<int>(value >> (8 - width));
}

TEST_F(TextureGraphsWindowTest, ABmpLoadsIntoTexturesOfEveryFormat) {
  struct Case {
    const char* Name;
    std::vector<HostD3DFormat> Offered;
    int AlphaTest, Bits;
  };
  using F = HostD3DFormat;
  // The last format offered is the one the load must choose, and the checks read it with
  // Offered.back(), so a new case has to keep that order. With no alpha asked for, the 32-bit
  // format is preferred to R5G6B5; the alpha cases offer an opaque format too, which must be
  // passed over.
  const Case cases[] = {
      {"R5G6B5", {F::R5G6B5}, 0, 0},
      {"X1R5G5B5", {F::X1R5G5B5}, 0, 0},
      {"X8R8G8B8", {F::R5G6B5, F::X8R8G8B8}, 0, 0},
      {"A1R5G5B5", {F::R5G6B5, F::A1R5G5B5}, 1, 16},
      {"A4R4G4B4", {F::R5G6B5, F::A4R4G4B4}, 1, 0},
      {"A8R8G8B8", {F::R5G6B5, F::A8R8G8B8}, 1, 0},
  };
  folder_.WriteFile("pic.bmp", PictureBmp(64, 32));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartWithFormats(c.Offered);
    SetNewGraphAlphaTestFlag(c.AlphaTest);
    SetNewGraphColorBitDepth(c.Bits);
    const int handle = LoadFileToGraphUnlocked("pic.bmp");
    ASSERT_NE(handle, -1);
    const GraphRecord* graph = GetGraphRecord(handle);
    ASSERT_EQ(graph->CreateParam.TextureFlag, 1);
    ASSERT_EQ(graph->SurfaceCount, 1);
    const Surface3DDataRecord* piece = GetSurface3DDataRecord(graph->SurfaceHandles[0]);
    const SurfaceDataRecord* texture = GetSurfaceDataRecord(piece->TextureData);
    const ColorFormat& f = *G_D3D_GetTextureColorFormat(texture->FormatIndex);
    DDPIXELFORMAT offered = HostD3DPixelFormat(c.Offered.back());
    EXPECT_EQ(f.RM, offered.dwRBitMask);
    EXPECT_EQ(f.AM, offered.dwRGBAlphaBitMask);
    for (int y = 0; y < 32; y += 3) {
      for (int x = 0; x < 64; x += 5) {
        // Reads the texture's own bits, so the comparison is made channel by channel in the chosen
        // format and not in 8-bit colour.
        const uint32_t texel = displaytest::SurfacePixel(texture->Surface, x, y);
        const uint32_t want = x == 1 && y == 1 ? Key : Pixel(x, y);
        ASSERT_EQ(Channel(texel, f.RM, f.RL, f.RW), Narrowed(want >> 16 & 0xFF, f.RW))
            << x << "," << y;
        ASSERT_EQ(Channel(texel, f.GM, f.GL, f.GW), Narrowed(want >> 8 & 0xFF, f.GW));
        ASSERT_EQ(Channel(texel, f.BM, f.BL, f.BW), Narrowed(want & 0xFF, f.BW));
        if (f.AW != 0) {
          ASSERT_EQ(Channel(texel, f.AM, f.AL, f.AW), x == 1 && y == 1 ? 0 : (1 << f.AW) - 1)
              << "the key is transparent";
        }
      }
    }
    // Each case brings the library up afresh with other formats. The lock is left and its flag
    // cleared before End, and the remembered screen settings are dropped so that they do not carry
    // over into the next start.
    LeaveApiLock();
    locked_ = false;
    End();
    displaytest::ForgetScreenSettings();
  }
}

TEST_F(TextureGraphsWindowTest, ADividedLoadSharesOneTextureUntilTheLastGraphGoes) {
  StartWithFormats({HostD3DFormat::R5G6B5, HostD3DFormat::X8R8G8B8, HostD3DFormat::A8R8G8B8});
  folder_.WriteFile("pic.bmp", PictureBmp(64, 32));
  int handles[8] = {};
  // Eight cells of 16 x 16, four across and two down, cover the 64 x 32 picture exactly.
  ASSERT_EQ(LoadFileToDivGraphUnlocked("pic.bmp", 8, 4, 2, 16, 16, handles), 0);
  const int shared =
      GetSurface3DDataRecord(GetGraphRecord(handles[0])->SurfaceHandles[0])->TextureData;
  for (int i = 0; i < 8; ++i) {
    const GraphRecord* graph = GetGraphRecord(handles[i]);
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(graph->CreateParam.TextureFlag, 1);
    const Surface3DDataRecord* piece = GetSurface3DDataRecord(graph->SurfaceHandles[0]);
    EXPECT_EQ(piece->TextureData, shared);
    // Cells are numbered row by row: number 5 is in column 1 of row 1 and lies at (16, 16) in the
    // shared texture.
    EXPECT_EQ(piece->TextureX, 16 * (i % 4));
    EXPECT_EQ(piece->TextureY, 16 * (i / 4));
  }
  EXPECT_EQ(LiveTextures(), 1);
  IDirectDrawSurface7* texture = GetSurfaceDataRecord(shared)->Surface;
  // The point (37, 20) lies in cell 6, so this also shows that a cell beyond the first row was
  // filled from its own part of the picture.
  EXPECT_EQ(displaytest::SurfacePixel(texture, 37, 20) & 0xFFFFFF, Pixel(37, 20));

  // Loading the same file again makes a texture of its own and does not join the divided one.
  ASSERT_EQ(LoadFileToGraphUnlocked("pic.bmp") != -1, true);
  EXPECT_EQ(LiveTextures(), 2);
  // Seven of the eight graphs go, yet the count must not drop, because handles[7] still refers to
  // the shared texture.
  for (int i = 0; i < 7; ++i) DeleteGraphHandle(handles[i], 0);
  EXPECT_EQ(LiveTextures(), 2) << "the last divided graph keeps the texture";
  DeleteAllGraphsUnlocked(0);
  EXPECT_EQ(LiveTextures(), 0);
  // The piece records must be gone too, not only the textures they pointed to.
  EXPECT_EQ(D3DSystemState.Pieces.Table.UsedCount, 0);
}

}  // namespace
