// Surface data and 2D surfaces on a DirectDraw object of the stand-in,
// without a library window: the creation rules, placement, locks, keys,
// restore, sharing, image writes with their clipping, fills, and the draws
// and copies that refuse what they cannot do.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ZkLib.h"
#include "d3d/D3DSeams.h"
#include "display/DisplaySeams.h"
#include "display/Surface2D.h"
#include "display/SurfaceData.h"
#include "host/HostDisplay.h"
#include "render/ColorValues.h"
#include "support/DirectDrawFixture.h"
#include "support/LogFolder.h"
#include "support/TextureFormats.h"

namespace {

// The arguments stand in the order of SurfaceCreateParam's own fields, since the braces fill them
// by position; a change to the struct's order must be followed here. The last two default to 0, so
// most tests name six values.
SurfaceCreateParam Param(int texture, int alpha, int drawValid, int systemMem, int alphaTest,
                         int bits, int blendGraph = 0, int palette = 0) {
  // List-initialisation rejects a narrowing from a non-constant int, hence a cast on each value.
  return {static_cast<uint8_t>(texture),   static_cast<uint8_t>(alpha),
          static_cast<uint8_t>(drawValid), static_cast<uint8_t>(systemMem),
          static_cast<uint8_t>(alphaTest), static_cast<uint8_t>(bits),
          static_cast<uint8_t>(blendGraph), static_cast<uint8_t>(palette)};
}

// A 640 x 480 window-mode screen on the 1024 x 768 X8R8G8B8 desktop, with a
// back surface in video memory as the draw target.
class SurfacesTest : public ddtest::DirectDrawFixture {
 protected:
  // The base fixture goes first because dd_ and Make come from it. The tests then share the global
  // screen and draw state written here, so a test may change TransColor without putting it back:
  // the next SetUp writes 0 again.
  void SetUp() override {
    DirectDrawFixture::SetUp();
    DirectDrawScreenStateRecord& s = DirectDrawScreenState;
    s.DirectDraw = dd_;
    s.ScreenWidth = 640;
    s.ScreenHeight = 480;
    UpdateScreenPixelFormat();
    s.ScreenImageBits = 32;
    // The fixture owns this reference; TargetSurface only borrows the pointer, and TearDown clears
    // it before the one Release.
    back_ = Make(640, 480, ddtest::Xrgb8888());
    s.TargetSurface = back_;
    DrawState.TargetInVideoMemory = 1;
    DrawState.TargetWidth = 640;
    DrawState.TargetHeight = 480;
    // Right and bottom are exclusive: column 639 is the last inside, and a draw at x = 640 is
    // already outside.
    DrawState.DrawArea = {0, 0, 640, 480};
    DrawState.NewGraphOptions.TransColor = 0;
  }
  // The 2D surfaces go first because they hold references to data entries. DeleteAllSurfaceData
  // then takes what tests made directly with AddSurfaceData, and only after that are the back
  // surface and the DirectDraw object given up.
  void TearDown() override {
    DeleteAllSurface2D();
    DeleteAllSurfaceData();
    // Offered formats would otherwise outlive the test, and the creation test relies on none being
    // known.
    d3dtest::ClearTextureFormats();
    DirectDrawScreenStateRecord& s = DirectDrawScreenState;
    s.TargetSurface = nullptr;
    s.TargetImage = nullptr;
    back_->Release();
    s.DirectDraw = nullptr;
    s.ScreenWidth = s.ScreenHeight = s.ScreenColorBits = s.ScreenImageBits = 0;
    std::memset(&s.ScreenColorFormat, 0, sizeof s.ScreenColorFormat);
    // A failed ASSERT leaves a test at once, past its own reset, so the software flag is cleared
    // here too. The video memory budget below is restored only here.
    SoftwareRender = 0;
    HostSetVideoMemoryBudget(HostDefaultVideoMemory);
    DirectDrawFixture::TearDown();
  }

  // A graph of the 2D path made by hand, with one surface.
  GraphRecord MakeGraph(int width, int height, const SurfaceCreateParam& param) {
    // The record is returned by value and owns nothing by itself; its surface lives until
    // DeleteGraphSurface2D or the sweep in TearDown.
    GraphRecord graph{};
    // Each graph made here gets this same handle, so a test that needs to tell graphs apart gives
    // the derived ones handles of their own.
    graph.Handle = 0x08000001;
    graph.Width = width;
    graph.Height = height;
    graph.CreateParam = param;
    graph.MovieHandle = -1;
    // An ASSERT contains a bare return and would not compile in a function that returns a value,
    // so a failure is only recorded here.
    EXPECT_EQ(CreateGraphSurface2D(&graph), 0);
    return graph;
  }

  // Goes from the graph's first surface to its 2D record and on to the data entry, so a derived
  // graph yields the same record as its parent. Nothing is checked for null: the graph must still
  // have a live surface.
  SurfaceDataRecord* DataOfGraph(const GraphRecord& graph) {
    return GetSurfaceDataRecord(GetSurface2DRecord(graph.SurfaceHandles[0])->DataHandle);
  }

  IDirectDrawSurface7* back_ = nullptr;
};

// An XRGB8888 image whose pixel (x, y) is y * 256 + x.
struct TestImage {
  // The pattern makes each pixel tell its own coordinates as long as x stays below 256: (80, 80)
  // holds 80 * 256 + 80 = 20560, or 0x5050, with y in the green byte and x in the blue.
  TestImage(int width, int height) : pixels(static_cast<size_t>(width) * height) {
    MakeColorFormatUnlocked(&image.Format, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    image.Width = width;
    image.Height = height;
    image.Pitch = width * 4;
    // Points into this object's own vector. A copied TestImage would still point at the first
    // one's buffer, so keep it in place while the image is in use.
    image.Pixels = pixels.data();
    for (int y = 0; y < height; y++) {
      for (int x = 0; x < width; x++) pixels[static_cast<size_t>(y) * width + x] = y * 256 + x;
    }
  }
  std::vector<uint32_t> pixels;
  GraphImage image{};
};

// Starting from 0 leaves the upper bytes clear for formats of fewer than four bytes, and memcpy
// reads the pixel without any demand on alignment.
uint32_t ImagePixel(const MEMIMG& image, int x, int y) {
  uint32_t v = 0;
  std::memcpy(&v, image.Pixels + y * image.Pitch + x * image.Format->PixelByte,
              image.Format->PixelByte);
  return v;
}

// In is the request and Out the parameters the entry must hold afterwards. Software sets
// SoftwareRender for that one creation.
struct CreationCase {
  const char* Name;
  SurfaceCreateParam In;
  int Software;
  int Width;
  SurfaceCreateParam Out;
  int UseMEMIMG;
  int FormatIndex;
};

// In these cases DrawValid comes out as 1 and a non-texture loses its alpha-test flag. Alpha
// forces system memory and a MEMIMG. Software rendering also gives a MEMIMG but leaves
// SystemMemFlag at 0. A width of 700 exceeds the 640 of the screen, so the surface moves to system
// memory yet stays a DirectDraw surface.
TEST_F(SurfacesTest, CreationBytesAreNormalisedAndChooseTheImageKind) {
  const CreationCase cases[] = {
      {"plain 2D in video memory", Param(0, 0, 0, 0, 1, 32), 0, 64, Param(0, 0, 1, 0, 0, 32), 0,
       SurfaceFormatScreen},
      {"alpha: a MEMIMG", Param(0, 1, 0, 0, 1, 32), 0, 64, Param(0, 1, 1, 1, 0, 32), 1, 13},
      {"alpha 16", Param(0, 1, 0, 0, 1, 16), 0, 64, Param(0, 1, 1, 1, 0, 16), 1, 11},
      {"system memory 16", Param(0, 0, 0, 1, 0, 16), 0, 64, Param(0, 0, 1, 1, 0, 16), 1, 10},
      {"software rendering", Param(0, 0, 0, 0, 0, 32), 1, 64, Param(0, 0, 1, 0, 0, 32), 1, 12},
      {"wider than the screen", Param(0, 0, 0, 0, 0, 32), 0, 700, Param(0, 0, 1, 1, 0, 32), 0,
       SurfaceFormatScreen},
  };
  for (const CreationCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SoftwareRender = c.Software;
    const int handle = AddSurfaceData(1, c.Width, 8, 0, &c.In);
    ASSERT_NE(handle, -1);
    const SurfaceDataRecord* d = GetSurfaceDataRecord(handle);
    // Compares the whole struct at once, so a change to any field not named in the case fails as
    // well.
    EXPECT_EQ(std::memcmp(&d->CreateParam, &c.Out, sizeof c.Out), 0);
    EXPECT_EQ(d->UseMEMIMG, c.UseMEMIMG);
    EXPECT_EQ(d->FormatIndex, c.FormatIndex);
    // An entry has either a DirectDraw surface or a MEMIMG, never both in these cases.
    EXPECT_EQ(d->Surface != nullptr, c.UseMEMIMG == 0);
    EXPECT_EQ(DeleteSurfaceData(handle), 0);
    SoftwareRender = 0;
  }
  // A blend-factor graph is an 8-bit single-channel image.
  const SurfaceCreateParam blend = Param(0, 0, 0, 0, 0, 32, 1);
  // The request says 32 bits and no system memory; the blend flag overrides both.
  const int handle = AddSurfaceData(1, 16, 16, 0, &blend);
  EXPECT_EQ(GetSurfaceDataRecord(handle)->Image.ImageFormat, MEMIMGFormatChannel8);
  EXPECT_EQ(GetSurfaceDataRecord(handle)->CreateParam.SystemMemFlag, 1);
  // No texture format is known while Direct3D is down.
  LogFolder log;
  const SurfaceCreateParam texture = Param(1, 0, 0, 1, 1, 16);
  EXPECT_EQ(AddSurfaceData(1, 16, 16, 0, &texture), -1);
  EXPECT_NE(log.Read().find("テクスチャサーフェスの作成に失敗しました"), std::string::npos);
  // The same parameters succeeded at a width of 16 above, so the width alone causes this refusal.
  EXPECT_EQ(AddSurfaceData(1, 70000, 16, 0, &blend), -1);
}

TEST_F(SurfacesTest, AFullVideoMemoryPutsTheSurfaceInSystemMemoryAtTheSecondTry) {
  // The budget is set relative to what is in use, because the back surface already takes video
  // memory. The 1024 bytes left cannot hold 64 * 64 * 4 = 16384.
  HostSetVideoMemoryBudget(HostVideoMemoryUsed() + 1024);
  const SurfaceCreateParam plain = Param(0, 0, 0, 0, 0, 32);
  const int handle = AddSurfaceData(1, 64, 64, 0, &plain);
  ASSERT_NE(handle, -1);
  const SurfaceDataRecord* d = GetSurfaceDataRecord(handle);
  // The entry records where the surface really ended up, not the 0 that was asked for; the
  // surface's own caps must agree.
  EXPECT_EQ(d->CreateParam.SystemMemFlag, 1);
  DDSCAPS2 caps{};
  d->Surface->GetCaps(&caps);
  EXPECT_NE(caps.dwCaps & DDSCAPS_SYSTEMMEMORY, 0u);
}

TEST_F(SurfacesTest, TheTextureKeyLeavesOutAlphaAndUnusedBits) {
  const DDPIXELFORMAT format = ddtest::Rgb(16, 0x7C00, 0x03E0, 0x001F, 0x8000);
  // The format has to be offered before the creation, which fails when no texture format is known.
  d3dtest::OfferTextureFormats({format});
  const SurfaceCreateParam texture = Param(1, 0, 0, 1, 1, 16);
  const int handle = AddSurfaceData(1, 16, 16, 0xFF00FF, &texture);
  ASSERT_NE(handle, -1);
  const SurfaceDataRecord* d = GetSurfaceDataRecord(handle);
  // The request set the system memory flag, but a texture entry comes out with it cleared.
  EXPECT_EQ(d->CreateParam.SystemMemFlag, 0);
  EXPECT_EQ(d->FormatIndex, TexFmtAlphaTest16);
  DDCOLORKEY key{};
  ASSERT_EQ(d->Surface->GetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
  // 0xFF00FF in this format is full red 0x7C00 plus full blue 0x001F, giving 0x7C1F. The alpha bit
  // 0x8000 stays out of the key.
  EXPECT_EQ(key.dwColorSpaceLowValue, 0x7C1Fu);
}

// A lock on an already locked entry returns -2, yet it still counts and hands out the pointer, so
// it needs its own unlock. The level here runs 1, 2, 1, 0, and one unlock more returns -1.
TEST_F(SurfacesTest, LocksNestAndMEMIMGLocksStartAtTheRectangle) {
  const SurfaceCreateParam system16 = Param(0, 0, 0, 1, 0, 16);
  const int image = AddSurfaceData(1, 32, 32, 0, &system16);
  const SurfaceDataRecord* d = GetSurfaceDataRecord(image);
  const RECT rect = {3, 2, 10, 10};
  int pitch = 0;
  uint8_t* pixels = nullptr;
  const ColorFormat* format = nullptr;
  EXPECT_EQ(LockSurfaceData(image, &pitch, &pixels, 0, &rect, &format), 0);
  // Two rows down and three pixels of two bytes to the right, from the rectangle's top 2 and left
  // 3.
  EXPECT_EQ(pixels, d->Image.Pixels + 2 * d->Image.Pitch + 3 * 2);
  EXPECT_EQ(format, d->Image.Format);
  uint8_t* again = nullptr;
  EXPECT_EQ(LockSurfaceData(image, &pitch, &again, 0, nullptr, nullptr), -2);
  // The nested lock passes no rectangle but gets the first lock's pointer, not the image's origin.
  EXPECT_EQ(again, pixels);
  EXPECT_EQ(UnlockSurfaceData(image, nullptr), 0);
  EXPECT_EQ(d->LockLevel, 1);
  EXPECT_EQ(UnlockSurfaceData(image, nullptr), 0);
  EXPECT_EQ(UnlockSurfaceData(image, nullptr), -1);

  const SurfaceCreateParam plain = Param(0, 0, 0, 0, 0, 32);
  const int surface = AddSurfaceData(1, 32, 32, 0, &plain);
  EXPECT_EQ(LockSurfaceData(surface, &pitch, &pixels, 1, &rect, &format), 0);
  EXPECT_EQ(format, GetScreenColorFormat());
  EXPECT_EQ(LockSurfaceData(surface, &pitch, &again, 0, nullptr, nullptr), -2);
  // The nested lock does not reach DirectDraw: one real lock is held until the second unlock
  // brings the level to 0.
  EXPECT_EQ(HostGetDirectDrawCounts().Locks, 1);
  UnlockSurfaceData(surface, &rect);
  EXPECT_EQ(HostGetDirectDrawCounts().Locks, 1);
  UnlockSurfaceData(surface, &rect);
  EXPECT_EQ(HostGetDirectDrawCounts().Locks, 0);
}

TEST_F(SurfacesTest, TheTableRefusesEntryNumber65537) {
  LogFolder log;
  const int used = SurfaceDataHandles.UsedCount;
  // Fakes a full table instead of filling it. The true count must be back before TearDown deletes
  // the entries.
  SurfaceDataHandles.UsedCount = SurfaceDataSlotCount;
  const SurfaceCreateParam plain = Param(0, 0, 0, 1, 0, 16);
  EXPECT_EQ(AddSurfaceData(1, 8, 8, 0, &plain), -1);
  SurfaceDataHandles.UsedCount = used;
  EXPECT_NE(log.Read().find("サーフェスのデータ数が許容量を越えました。"), std::string::npos);
}

TEST_F(SurfacesTest, ALostSurfaceIsRestoredEmptyAndReportedOnce) {
  const SurfaceCreateParam plain = Param(0, 0, 0, 0, 0, 32);
  const SurfaceCreateParam system = Param(0, 0, 0, 1, 0, 32);
  const int surface = AddSurfaceData(1, 16, 16, 0, &plain);
  const int image = AddSurfaceData(1, 16, 16, 0, &system);
  HostMarkAllSurfacesLost();
  // The first call restores the surface and returns -1 to say that its contents are gone; the
  // second finds nothing lost. The MEMIMG entry has no DirectDraw surface to lose and returns 0 at
  // once.
  EXPECT_EQ(RestoreSurfaceData(surface), -1);
  EXPECT_EQ(RestoreSurfaceData(surface), 0);
  EXPECT_EQ(RestoreSurfaceData(image), 0);
  // The fixture's back surface was marked lost with the others.
  back_->Restore();
}

// The second creation the rebuild makes (one per sharing surface) keeps the
// pixels, and every creation takes the entry's own key.
TEST_F(SurfacesTest, CreatingAgainKeepsThePixelsAndTheEntrysKey) {
  DrawState.NewGraphOptions.TransColor = 0x00FF00;
  const SurfaceCreateParam system = Param(0, 0, 0, 1, 0, 32);
  const int first = AddSurface2D(16, 16, 0, 0, 1, nullptr, 0, 0, &system);
  // An 8 x 8 part at (4, 4) of the first surface's 16 x 16 data; it adds a reference instead of an
  // entry.
  const int second = AddSurface2D(8, 8, 0, 0, 2, GetSurface2DRecord(first), 4, 4, &system);
  const int data = GetSurface2DRecord(first)->DataHandle;
  SurfaceDataRecord* d = GetSurfaceDataRecord(data);
  EXPECT_EQ(d->RefCount, 2);
  EXPECT_EQ(d->Image.TransColor, 0xFF00FF00u);
  uint8_t* pixels = d->Image.Pixels;
  pixels[0] = 0x5A;
  EXPECT_EQ(CreateSurfaceDataSurface(data), 0);
  EXPECT_EQ(CreateSurfaceDataSurface(data), 0);
  // The same address as well as the same byte: creating again while pixels exist must not allocate
  // anew.
  EXPECT_EQ(d->Image.Pixels, pixels);
  EXPECT_EQ(d->Image.Pixels[0], 0x5A);

  // The global option now differs from the entry's key, so the check after the rebuild shows which
  // of the two was used.
  DrawState.NewGraphOptions.TransColor = 0x0000FF;
  EXPECT_EQ(ReleaseSurfaceDataSurface(data), 0);
  EXPECT_EQ(HasMEMIMGPixels(&d->Image), 0);
  EXPECT_EQ(CreateSurfaceDataSurface(data), 0);
  EXPECT_EQ(CreateSurfaceDataSurface(data), 0);
  EXPECT_EQ(d->Image.TransColor, 0xFF00FF00u);
  // The first of the two sharing surfaces leaves the data; the last deletes it.
  EXPECT_EQ(DeleteSurface2D(first), 0);
  // The count falls from 2 to 1 here and to 0 with the second surface.
  EXPECT_NE(GetSurfaceDataRecord(data), nullptr);
  EXPECT_EQ(DeleteSurface2D(second), 0);
  EXPECT_EQ(GetSurfaceDataRecord(data), nullptr);
  EXPECT_EQ(DeleteSurface2D(second), 0);  // no longer valid: nothing done
}

TEST_F(SurfacesTest, DerivedSurfacesShareTheDataAtTheSummedOffset) {
  const SurfaceCreateParam system = Param(0, 0, 0, 1, 0, 32);
  GraphRecord parent = MakeGraph(64, 64, system);
  ASSERT_EQ(PaintWholeGraph2D(&parent, 0, 0, 0, 255), 0);  // a new graph's pixels are undefined
  GraphRecord middle{};
  middle.Handle = 0x08000002;
  ASSERT_EQ(DeriveGraphSurface2D(&middle, 16, 16, 32, 32, &parent), 0);
  GraphRecord child{};
  child.Handle = 0x08000003;
  ASSERT_EQ(DeriveGraphSurface2D(&child, 8, 4, 8, 8, &middle), 0);
  const Surface2DRecord* s = GetSurface2DRecord(child.SurfaceHandles[0]);
  // Offsets add up along the chain: 16 + 8 = 24 across and 16 + 4 = 20 down.
  EXPECT_EQ(s->DataX, 24);
  EXPECT_EQ(s->DataY, 20);
  EXPECT_EQ(s->OwnerGraph, child.Handle);
  EXPECT_EQ(DataOfGraph(child), DataOfGraph(parent));
  // One reference each for the parent, the middle and the child.
  EXPECT_EQ(DataOfGraph(parent)->RefCount, 3);
  // Painting the derived graph paints only its own rectangle.
  EXPECT_EQ(PaintWholeGraph2D(&child, 255, 0, 0, 255), 0);
  const MEMIMG& image = DataOfGraph(parent)->Image;
  // The child covers columns 24 to 31 and rows 20 to 27, so both its corners are red while columns
  // 23 and 32 keep the black. The mask drops the top byte, which is not colour.
  EXPECT_EQ(ImagePixel(image, 24, 20) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(ImagePixel(image, 31, 27) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(ImagePixel(image, 32, 27) & 0xFFFFFF, 0u);
  EXPECT_EQ(ImagePixel(image, 23, 20) & 0xFFFFFF, 0u);
  EXPECT_EQ(DeleteGraphSurface2D(&child), 0);
  EXPECT_EQ(DataOfGraph(parent)->RefCount, 2);
}

// The written size is the smaller of the graph's size and what the image has left past the source
// point: 100 - 80 = 20 in the first two cases, 50 x 40 in the others.
struct WriteCase {
  const char* Name;
  int SystemMem;
  int ImageWidth, ImageHeight;
  int SourceX, SourceY;
  int WrittenWidth, WrittenHeight;  // from (SourceX, SourceY) to (0, 0)
};

// Writes are clipped to the image, so a small image or a far source point
// writes only what the image holds; the rest keeps its colour.
TEST_F(SurfacesTest, ImageWritesTakeOnlyWhatTheImageHolds) {
  const WriteCase cases[] = {
      {"MEMIMG, source (80, 80)", 1, 100, 100, 80, 80, 20, 20},
      {"surface, source (80, 80)", 0, 100, 100, 80, 80, 20, 20},
      {"MEMIMG, a smaller image", 1, 50, 40, 0, 0, 50, 40},
      {"surface, a smaller image", 0, 50, 40, 0, 0, 50, 40},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.Name);
    GraphRecord graph = MakeGraph(100, 100, Param(0, 0, 0, c.SystemMem, 0, 32));
    // Blue is 255 as a number, which the pattern holds only at x = 255; no image here is that
    // wide, so an untouched pixel cannot pass for a written one.
    PaintWholeGraph2D(&graph, 0, 0, 255, 255);
    TestImage image(c.ImageWidth, c.ImageHeight);
    EXPECT_EQ(TransferImageToGraph2D(nullptr, nullptr, nullptr, c.SourceX, c.SourceY, &graph, 0,
                                     &image.image, nullptr),
              0);
    SurfaceDataRecord* d = DataOfGraph(graph);
    // Reads through whichever kind of storage the entry has, so the same checks serve both the
    // MEMIMG and the surface cases.
    auto pixel = [&](int x, int y) {
      return (d->UseMEMIMG ? ImagePixel(d->Image, x, y) : ddtest::PixelAt(d->Surface, x, y)) &
             0xFFFFFF;
    };
    const int lastX = c.WrittenWidth - 1, lastY = c.WrittenHeight - 1;
    EXPECT_EQ(pixel(0, 0), static_cast<uint32_t>(c.SourceY * 256 + c.SourceX));
    // For source (80, 80) the last pixel is (19, 19) and holds 99 * 256 + 99 = 25443.
    EXPECT_EQ(pixel(lastX, lastY),
              static_cast<uint32_t>((c.SourceY + lastY) * 256 + c.SourceX + lastX));
    EXPECT_EQ(pixel(c.WrittenWidth, 0), 0x0000FFu);
    EXPECT_EQ(pixel(0, c.WrittenHeight), 0x0000FFu);
    // An alpha image of another size is refused.
    TestImage alpha(c.ImageWidth + 1, c.ImageHeight);
    EXPECT_EQ(TransferImageToGraph2D(nullptr, nullptr, nullptr, 0, 0, &graph, 0, &image.image,
                                     &alpha.image),
              -1);
    DeleteGraphSurface2D(&graph);
  }
}

// The pixels use only index 3; entry 5 alone varies. When it equals TransColor the image's key
// becomes 5, and when no entry matches, the key is 0.
TEST_F(SurfacesTest, APaletteImageTakesTheIndexOfTheTransparentColour) {
  std::vector<uint8_t> indices(16, 3);
  GraphImage image{};
  MakePaletteColorFormat(&image.Format);
  image.Format.Palette[3] = 0x123456;
  image.Width = 4;
  image.Height = 4;
  image.Pitch = 4;
  image.Pixels = indices.data();
  for (uint32_t colour : {0xFF00FFu, 0x00FF00u}) {
    SCOPED_TRACE(colour);
    image.Format.Palette[5] = colour;
    DrawState.NewGraphOptions.TransColor = 0xFF00FF;
    GraphRecord graph = MakeGraph(4, 4, Param(0, 0, 0, 1, 0, 16, 0, 1));
    EXPECT_EQ(TransferImageToGraph2D(nullptr, nullptr, nullptr, 0, 0, &graph, 0, &image, nullptr),
              0);
    // Checked after the transfer, since the palette to search arrives with the image.
    EXPECT_EQ(DataOfGraph(graph)->Image.TransColor, colour == 0xFF00FFu ? 5u : 0u);
    DeleteGraphSurface2D(&graph);
  }
}

TEST_F(SurfacesTest, DrawsOutsideTheAreaLockNothingAndBadCopiesAreRefused) {
  GraphRecord graph = MakeGraph(32, 32, Param(0, 0, 0, 0, 0, 32));
  // Counts lock calls made so far, not locks held, so even a lock released at once would show.
  const int locks = HostGetDirectDrawCounts().LockCalls;
  // The graph is 32 wide, so at -40 it ends at column -9. Lying wholly outside is a success with
  // nothing to do, unlike the unknown handle below, which gives -1.
  EXPECT_EQ(DrawSurface2DAt(-40, 10, graph.SurfaceHandles[0], 0), 0);
  EXPECT_EQ(DrawSurface2DAt(640, 10, graph.SurfaceHandles[0], 0), 0);
  EXPECT_EQ(HostGetDirectDrawCounts().LockCalls, locks);
  EXPECT_EQ(DrawSurface2DAt(0, 0, 0x28000001, 0), -1);  // no such surface

  DrawState.DrawTarget = DrawTargetBack;
  EXPECT_EQ(CopyDrawTargetToGraph2D(0, 0, 33, 32, &graph, 0), -1);  // one pixel larger
  // This rectangle is 32 x 32 like the graph, so only the negative left edge can refuse it. In the
  // same way the next one fails on 652 > 640 alone, and the one after on its zero width.
  EXPECT_EQ(CopyDrawTargetToGraph2D(-1, 0, 31, 32, &graph, 0), -1);
  EXPECT_EQ(CopyDrawTargetToGraph2D(620, 0, 652, 32, &graph, 0), -1);  // beyond the target
  EXPECT_EQ(CopyDrawTargetToGraph2D(10, 10, 10, 42, &graph, 0), -1);
  // A copy of the record that still names the same surface; only the original may be deleted.
  GraphRecord empty = graph;
  empty.SurfaceCount = 0;
  EXPECT_EQ(CopyDrawTargetToGraph2D(0, 0, 32, 32, &empty, 0), -1);

  // A good copy lands at the surface's own place in its data.
  ddtest::Fill(back_, 0x00FF00);
  GraphRecord part{};
  part.Handle = 0x08000009;
  part.Width = part.Height = 8;
  ASSERT_EQ(DeriveGraphSurface2D(&part, 8, 8, 8, 8, &graph), 0);
  EXPECT_EQ(CopyDrawTargetToGraph2D(0, 0, 8, 8, &part, 0), 0);
  EXPECT_EQ(ddtest::PixelAt(DataOfGraph(graph)->Surface, 8, 8) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(ddtest::PixelAt(DataOfGraph(graph)->Surface, 7, 7) & 0xFFFFFF, 0u);
  // TearDown does not reset the draw target, so it is put back here.
  DrawState.DrawTarget = DrawTargetFront;
}

}  // namespace
