// Image writes into texture pieces, read back by locking the textures: whole
// images and rectangles cut along the pieces, clipping, alpha from colour
// keys, alpha images and red, the temporary-texture path, a held lock, a
// movie frame, and texture graphs as draw targets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/DrawSurfaces.h"
#include "display/MovieRecord.h"
#include "support/GraphTextureFixture.h"
#include "support/LogFolder.h"

namespace {

// Fills textures before a write, so an untouched pixel can be told from a written one. No image
// here contains it: up to 640 x 480 the blue byte stays at or below 0x12.
constexpr uint32_t Marker = 0x123456;

// A 32-bit image whose pixels name their place: red x, green y, blue the
// high bits of both.
struct Image {
  // The GraphImage points into this object's own pixel vector. A copy would keep pointing at the
  // original's pixels, so an Image is built where it is used and must outlive the transfer.
  Image(int width, int height, const DDPIXELFORMAT& format = ddtest::Xrgb8888())
      : pixels(static_cast<size_t>(width) * height) {
    MakeColorFormatFromPixelFormat(&format, &image.Format);
    image.Width = width;
    image.Height = height;
    image.Pitch = width * 4;
    image.Pixels = pixels.data();
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) pixels[static_cast<size_t>(y) * width + x] = At(x, y);
    }
  }
  static uint32_t At(int x, int y) {
    // At (300, 200) red is 300 & 0xFF = 0x2C, green is 0xC8 and blue is 1, which gives 0x2CC801.
    // Without the high bits in blue, columns 44 and 300 would look alike and a piece filled from
    // the wrong place could pass.
    return static_cast<uint32_t>((x & 0xFF) << 16 | (y & 0xFF) << 8 | (x >> 8) | (y >> 8) << 4);
  }
  std::vector<uint32_t> pixels;
  GraphImage image{};
};

class TextureTransferTest : public d3dtest::GraphTextureFixture {
 protected:
  // The top byte is cut off because it holds alpha or unused bits, depending on the format; tests
  // that care about it use Alpha.
  static uint32_t Rgb(IDirectDrawSurface7* s, int x, int y) {
    return ddtest::PixelAt(s, x, y) & 0xFFFFFF;
  }
  static uint32_t Alpha(IDirectDrawSurface7* s, int x, int y) {
    return ddtest::PixelAt(s, x, y) >> 24;
  }
  static void MarkTextures(const GraphRecord* graph) {
    for (int i = 0; i < graph->SurfaceCount; ++i) ddtest::Fill(SurfaceOf(graph, i), Marker);
  }
  // x and y are a place in the source image, not in the graph: the graph's top left pixel is read
  // from there.
  static int Whole(GraphRecord* graph, const Image& image, int x = 0, int y = 0,
                   const GraphImage* alpha = nullptr) {
    return G_D3D_TransferImageToGraph(nullptr, nullptr, nullptr, x, y, graph, 0, &image.image,
                                      alpha);
  }
  // Here x and y are the place in the graph, while the source rectangle is in image coordinates,
  // the reverse of Whole.
  static int Rect(GraphRecord* graph, const Image& image, RECT source, int x, int y) {
    return G_D3D_TransferImageRectToGraph(nullptr, nullptr, nullptr, &source, x, y, graph, 0,
                                          &image.image, nullptr);
  }
  // The bytes of every texture of the graph.
  static std::vector<uint8_t> TextureBytes(const GraphRecord* graph) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < graph->SurfaceCount; ++i) {
      IDirectDrawSurface7* s = SurfaceOf(graph, i);
      DDSURFACEDESC2 d{};
      d.dwSize = sizeof d;
      EXPECT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
      const uint8_t* p = static_cast<const uint8_t*>(d.lpSurface);
      // Copies whole rows by pitch, including rows and columns beyond the graph's own size. Two
      // graphs therefore compare equal only if their textures have the same layout and the same
      // untouched pixels.
      bytes.insert(bytes.end(), p, p + static_cast<size_t>(d.lPitch) * d.dwHeight);
      s->Unlock(nullptr);
    }
    return bytes;
  }
};

TEST_F(TextureTransferTest, AWholeImageFillsEachPieceFromItsPlace) {
  Start(1024);
  GraphRecord* graph = CutGraph(640, 480);  // 512 and 128 wide, 512 high
  ASSERT_NE(graph, nullptr);
  MarkTextures(graph);
  const Image image(640, 480);
  ASSERT_EQ(Whole(graph, image), 0);
  IDirectDrawSurface7* first = SurfaceOf(graph, 0);
  IDirectDrawSurface7* second = SurfaceOf(graph, 1);
  EXPECT_EQ(Rgb(first, 0, 0), Image::At(0, 0));
  EXPECT_EQ(Rgb(first, 300, 200), Image::At(300, 200));
  EXPECT_EQ(Rgb(first, 511, 479), Image::At(511, 479));
  // The second piece begins at image column 512, so its column 127 holds image column 639.
  EXPECT_EQ(Rgb(second, 0, 0), Image::At(512, 0));
  EXPECT_EQ(Rgb(second, 127, 479), Image::At(639, 479));
  EXPECT_EQ(Rgb(first, 0, 480), Marker) << "beyond the image";
  EXPECT_EQ(Rgb(second, 127, 511), Marker);

  // A source offset moves every piece's rectangle; an image too small for
  // the graph writes what it has and leaves the rest.
  GraphRecord* small = CutGraph(64, 32);
  MarkTextures(small);
  const Image large(100, 50);
  // The offset is added to each position: the graph's last pixel (63, 31) comes from (79, 39).
  ASSERT_EQ(Whole(small, large, 16, 8), 0);
  EXPECT_EQ(Rgb(SurfaceOf(small, 0), 0, 0), Image::At(16, 8));
  EXPECT_EQ(Rgb(SurfaceOf(small, 0), 63, 31), Image::At(79, 39));
  MarkTextures(small);
  const Image tiny(40, 20);
  ASSERT_EQ(Whole(small, tiny), 0);
  EXPECT_EQ(Rgb(SurfaceOf(small, 0), 39, 19), Image::At(39, 19));
  EXPECT_EQ(Rgb(SurfaceOf(small, 0), 40, 0), Marker);
  EXPECT_EQ(Rgb(SurfaceOf(small, 0), 0, 20), Marker);
  MarkTextures(small);
  // Starting at column 30 of 40 leaves ten columns, so graph column 10 is untouched. Row -5 does
  // not exist in the image, and its row 0 therefore lands on graph row 5.
  ASSERT_EQ(Whole(small, tiny, 30, -5), 0) << "clipped at both ends";
  EXPECT_EQ(Rgb(SurfaceOf(small, 0), 0, 5), Image::At(30, 0));
  EXPECT_EQ(Rgb(SurfaceOf(small, 0), 10, 5), Marker);

  // An alpha image must match the image; the bitmap-pair form is refused.
  MarkTextures(small);
  const Image otherSize(64, 33);
  // The colour image is 100 x 50 and the alpha image 64 x 33. The call must fail before it writes
  // anything, which the marker below confirms.
  EXPECT_EQ(Whole(small, large, 0, 0, &otherSize.image), -1);
  EXPECT_EQ(G_D3D_TransferImageToGraph(nullptr, nullptr, nullptr, 0, 0, small,
                                       TransferFormBitmapPair, &large.image, nullptr),
            -1);
  EXPECT_EQ(Rgb(SurfaceOf(small, 0), 0, 0), Marker);
}

TEST_F(TextureTransferTest, ARectangleGoesOnlyToThePiecesItCovers) {
  Start(256);
  GraphRecord* graph = CutGraph(640, 480);  // columns 256, 256, 128; rows 256, 128, ...
  ASSERT_NE(graph, nullptr);
  MarkTextures(graph);
  const Image image(640, 480);
  // The 20 x 20 block starts at (250, 250) and crosses both cuts at 256. Six columns and six rows
  // go to piece 0, and the other fourteen of each continue at 0 in the neighbours, so image column
  // 106 is column 0 of piece 1.
  ASSERT_EQ(Rect(graph, image, {100, 50, 120, 70}, 250, 250), 0);
  EXPECT_EQ(Rgb(SurfaceOf(graph, 0), 250, 250), Image::At(100, 50));
  EXPECT_EQ(Rgb(SurfaceOf(graph, 0), 255, 255), Image::At(105, 55));
  EXPECT_EQ(Rgb(SurfaceOf(graph, 0), 249, 250), Marker);
  EXPECT_EQ(Rgb(SurfaceOf(graph, 1), 0, 250), Image::At(106, 50));
  EXPECT_EQ(Rgb(SurfaceOf(graph, 1), 13, 255), Image::At(119, 55));
  EXPECT_EQ(Rgb(SurfaceOf(graph, 1), 14, 250), Marker);
  // Pieces are numbered row by row with three columns, so 3 and 4 lie below 0 and 1.
  EXPECT_EQ(Rgb(SurfaceOf(graph, 3), 250, 0), Image::At(100, 56));
  EXPECT_EQ(Rgb(SurfaceOf(graph, 4), 13, 13), Image::At(119, 69));
  EXPECT_EQ(Rgb(SurfaceOf(graph, 4), 14, 13), Marker);

  // Placed where no piece is: nothing written, no error.
  const std::vector<uint8_t> before = TextureBytes(graph);
  // Column 700 is past the right edge at 640. In the next call a block 20 wide placed at -20 ends
  // just before column 0.
  EXPECT_EQ(Rect(graph, image, {0, 0, 20, 20}, 700, 0), 0);
  EXPECT_EQ(Rect(graph, image, {0, 0, 20, 20}, -20, 0), 0);
  EXPECT_EQ(TextureBytes(graph), before);
  G_D3D_End();

  // Into a derived graph: its parent's texture changes at the derived place.
  Start(1024);
  GraphRecord* parent = CutGraph(64, 64);
  MarkTextures(parent);
  GraphRecord* derived = Derive(parent, 16, 8, 32, 32);
  ASSERT_NE(derived, nullptr);
  // The derived graph starts at (16, 8) in its parent, so (4, 4) becomes (20, 12) and the block's
  // last pixel falls on (27, 19).
  ASSERT_EQ(Rect(derived, image, {0, 0, 8, 8}, 4, 4), 0);
  EXPECT_EQ(Rgb(SurfaceOf(parent, 0), 20, 12), Image::At(0, 0));
  EXPECT_EQ(Rgb(SurfaceOf(parent, 0), 27, 19), Image::At(7, 7));
  EXPECT_EQ(Rgb(SurfaceOf(parent, 0), 19, 12), Marker);
}

TEST_F(TextureTransferTest, AlphaComesFromTheKeyTheAlphaImageOrRed) {
  Start();
  DrawState.NewGraphOptions.TransColor = 0xFF00FF;
  Image image(16, 16);
  image.pixels[0] = 0xFF00FF;  // the key colour at (0, 0)
  image.pixels[1] = 0x402010;
  Image alpha(16, 16);
  alpha.pixels[0] = alpha.pixels[1] = 0x800000;  // red gives alpha

  GraphRecord* keyed = CutGraph(16, 16, 0, 1);
  ASSERT_EQ(Whole(keyed, image), 0);
  EXPECT_EQ(Alpha(SurfaceOf(keyed, 0), 0, 0), 0u) << "the key colour becomes transparent";
  EXPECT_EQ(Alpha(SurfaceOf(keyed, 0), 1, 0), 0xFFu);
  // Pixel 0 still has the key colour, but its alpha is now the 0x80 from the alpha image's red.
  // The key is not applied on top of it.
  ASSERT_EQ(Whole(keyed, image, 0, 0, &alpha.image), 0);
  EXPECT_EQ(Alpha(SurfaceOf(keyed, 0), 0, 0), 0x80u) << "an alpha image wins";
  EXPECT_EQ(Alpha(SurfaceOf(keyed, 0), 1, 0), 0x80u);

  GraphRecord* opaque = CutGraph(16, 16);
  ASSERT_EQ(Whole(opaque, image), 0);
  EXPECT_EQ(Rgb(SurfaceOf(opaque, 0), 0, 0), 0xFF00FFu) << "no alpha to carry the key";

  // A blend-factor graph takes red as alpha from the whole-image transfer only.
  GraphRecord* blend = CutGraph(16, 16, 0, 0, 1);
  ASSERT_EQ(Whole(blend, image), 0);
  EXPECT_EQ(Alpha(SurfaceOf(blend, 0), 1, 0), 0x40u);
  ASSERT_EQ(Rect(blend, image, {0, 0, 16, 16}, 0, 0), 0);
  // The same picture written as a rectangle gives full alpha, so the 0x40 taken from red is
  // replaced.
  EXPECT_EQ(Alpha(SurfaceOf(blend, 0), 1, 0), 0xFFu);
}

TEST_F(TextureTransferTest, TheTemporaryTextureWritesWhatTheLockWould) {
  Start(256);
  const Image image(300, 100);
  GraphRecord* locked = CutGraph(300, 100);  // 256 x 128 and 64 x 128
  GraphRecord* loaded = CutGraph(300, 100);
  ASSERT_NE(loaded, nullptr);
  MarkTextures(locked);
  MarkTextures(loaded);
  // This copy, made while textures can be locked, is the reference that the temporary-texture
  // result is compared with.
  ASSERT_EQ(Whole(locked, image), 0);

  // The batch goes out before the pieces are written.
  G_D3D_SetDeviceTexture(SurfaceOf(locked, 0), 0);
  G_D3D_BeginDeviceScene(0);
  ASSERT_NE(G_D3D_ReserveDeviceVertices(0, 6), nullptr);
  // Six pending vertices make the order visible: their draw must be recorded ahead of both loads,
  // or it would use textures that have already changed.
  D3DSystemState.DeviceSlots[0].PendingCount = 6;
  HostD3DRecordCalls(true);
  // The lock failure lasts for both pieces, which forces each through a temporary texture. It has
  // to be cleared before TextureBytes, which locks the same textures.
  HostD3DFail(HostD3DFault::TextureLock, -1);
  ASSERT_EQ(Whole(loaded, image), 0);
  HostD3DClearFaults();
  std::vector<std::string> methods;
  std::vector<std::vector<DWORD>> loads;
  for (const HostD3DCall& c : HostD3DTakeCalls()) {
    methods.push_back(HostD3DMethodName(c.Method));
    if (c.Method == HostD3DMethod::Load) loads.push_back(c.Args);
  }
  EXPECT_EQ(methods, (std::vector<std::string>{HostD3DMethodName(HostD3DMethod::DrawPrimitive),
                                               HostD3DMethodName(HostD3DMethod::Load),
                                               HostD3DMethodName(HostD3DMethod::Load)}));
  // The arguments are the destination point, the source rectangle and the flags. The second piece
  // gets the remaining 300 - 256 = 44 columns, and the height is the image's 100, not the
  // texture's 128.
  EXPECT_EQ(loads, (std::vector<std::vector<DWORD>>{{0, 0, 0, 0, 256, 100, 0},
                                                    {0, 0, 0, 0, 44, 100, 0}}));
  EXPECT_EQ(TextureBytes(loaded), TextureBytes(locked));

  // A rectangle inside a piece lands at the same place either way.
  MarkTextures(locked);
  MarkTextures(loaded);
  // Starting at column 250, the first six columns stay in the first piece and image column 16
  // opens the second, so this rectangle also crosses a cut.
  ASSERT_EQ(Rect(locked, image, {10, 20, 30, 40}, 250, 5), 0);
  HostD3DFail(HostD3DFault::TextureLock, -1);
  ASSERT_EQ(Rect(loaded, image, {10, 20, 30, 40}, 250, 5), 0);
  HostD3DClearFaults();
  EXPECT_EQ(TextureBytes(loaded), TextureBytes(locked));
  EXPECT_EQ(Rgb(SurfaceOf(loaded, 1), 0, 5), Image::At(16, 20));

  // Without a device, or with a temporary texture that cannot be locked,
  // the write fails instead.
  D3DDeviceSlot& slot = D3DSystemState.DeviceSlots[0];
  IDirect3DDevice7* device = slot.Device;
  // The texture lock fails as well, so without a device neither way of writing is left. The
  // pointer is put back before the next check, which needs the device to get as far as the
  // temporary texture.
  slot.Device = nullptr;
  HostD3DFail(HostD3DFault::TextureLock, -1);
  EXPECT_EQ(Whole(loaded, image), -1);
  slot.Device = device;
  HostD3DFail(HostD3DFault::TemporaryTextureLock, 1);
  EXPECT_EQ(Whole(loaded, image), -1);
  HostD3DClearFaults();
}

TEST_F(TextureTransferTest, AFailedTemporaryTextureOrLoadEndsTheProgram) {
  // In this style the child process starts the test program again instead of continuing from a
  // bare fork, which matters when other threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    HostD3DFault Fault;
    const char* Text;
  };
  const Case cases[] = {
      {HostD3DFault::TemporaryTextureCreation, u8"テンポラリテクスチャサーフェスの作成に失敗しました"},
      {HostD3DFault::Load,
       u8"作業用テクスチャサーフェスから描画用テクスチャサーフェスへの画像転送に失敗しました"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    // The block runs in the child process only, so the set-up and both faults have to be inside it
    // and nothing of them reaches this process. Failing texture locks lead to the temporary
    // texture, where the case's own fault then ends the program; the text is matched against the
    // child's stderr.
    EXPECT_EXIT(
        {
          setenv("ZK_DEBUG_STDERR", "1", 1);  // the log's text on stderr, in UTF-8
          LogFolder log;
          Start();
          GraphRecord* graph = CutGraph(16, 16);
          const Image image(16, 16);
          HostD3DFail(HostD3DFault::TextureLock, -1);
          HostD3DFail(c.Fault, -1);
          Whole(graph, image);
        },
        ::testing::ExitedWithCode(255), c.Text);
  }
}

TEST_F(TextureTransferTest, ATextureLockedElsewhereIsWrittenAtTheRightPlace) {
  Start();
  GraphRecord* graph = CutGraph(64, 64);
  MarkTextures(graph);
  const int piece = graph->SurfaceHandles[0];
  int pitch = 0;
  uint8_t* pixels = nullptr;
  const RECT held = {32, 32, 64, 64};
  // The holder has only the lower right quarter locked. A write that started from the held pointer
  // would land at (36, 36) and not at (4, 4), which is why both places are checked further down.
  ASSERT_EQ(LockSurface3DData(piece, &pitch, &pixels, 0, &held, nullptr), 0);
  const Image image(64, 64);
  EXPECT_EQ(Rect(graph, image, {0, 0, 8, 8}, 4, 4), 0);
  EXPECT_EQ(TextureOf(graph, 0).LockLevel, 1) << "the holder's lock is as it was";
  ASSERT_EQ(UnlockSurface3DData(piece, &held), 0);
  // The lock was held once, so a second unlock finds nothing to release and is refused.
  EXPECT_EQ(UnlockSurface3DData(piece, &held), -1);
  EXPECT_EQ(Rgb(SurfaceOf(graph, 0), 4, 4), Image::At(0, 0));
  EXPECT_EQ(Rgb(SurfaceOf(graph, 0), 11, 11), Image::At(7, 7));
  EXPECT_EQ(Rgb(SurfaceOf(graph, 0), 36, 36), Marker);
  EXPECT_EQ(LockSurface3DData(-1, &pitch, &pixels, 0, nullptr, nullptr), -1);
}

TEST_F(TextureTransferTest, AMovieFrameGoesToEachPieceFromItsSourcePlace) {
  Start(256);
  IDirectDrawSurface7* sample =
      Make(300, 100, ddtest::Xrgb8888(), DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY);
  ddtest::Fill(sample, 0);
  for (int y = 0; y < 100; y += 33) {
    for (int x = 0; x < 300; x += 37) ddtest::SetPixel(sample, x, y, Image::At(x, y));
  }
  // Column 256 is not a multiple of 37, so the loop misses it. It is set separately because it
  // becomes column 0 of the second piece.
  ddtest::SetPixel(sample, 256, 0, Image::At(256, 0));
  IDirectDrawSurface4* sample4 = nullptr;
  // The query adds a reference of its own, so sample4 and sample are each released at the end.
  ASSERT_EQ(sample->QueryInterface(IID_IDirectDrawSurface4, reinterpret_cast<void**>(&sample4)),
            S_OK);
  MovieRecord movie{};
  movie.SampleSurface4 = sample4;
  const DDPIXELFORMAT format = ddtest::Xrgb8888();
  MakeColorFormatFromPixelFormat(&format, &movie.SampleColorFormat);
  movie.Width = 400;  // larger than the surface: only what it holds is read
  movie.Height = 200;

  GraphRecord* graph = CutGraph(300, 100);
  ASSERT_NE(graph, nullptr);
  MarkTextures(graph);
  ASSERT_EQ(G_D3D_CopyMovieFrameToGraph(&movie, graph), 0);
  EXPECT_EQ(Rgb(SurfaceOf(graph, 0), 37, 33), Image::At(37, 33));
  EXPECT_EQ(Rgb(SurfaceOf(graph, 1), 0, 0), Image::At(256, 0));
  // Column 41 of the second piece is frame column 297, which the loop left at 0. Reading 0 and not
  // the marker shows that the last row was copied.
  EXPECT_EQ(Rgb(SurfaceOf(graph, 1), 41, 99), 0u) << "the frame's last row";
  // Column 44 would be frame column 300, just past the surface's width, although the movie claims
  // 400.
  EXPECT_EQ(Rgb(SurfaceOf(graph, 1), 44, 0), Marker) << "beyond the frame";

  // A derived graph reads from its own source place.
  GraphRecord* derived = Derive(graph, 37, 33, 8, 8);
  MarkTextures(graph);
  ASSERT_EQ(G_D3D_CopyMovieFrameToGraph(&movie, derived), 0);
  EXPECT_EQ(Rgb(SurfaceOf(graph, 0), 37, 33), Image::At(37, 33));
  // The pixel left of the derived graph keeps the marker, so the frame was copied to that area
  // alone and not to the whole parent.
  EXPECT_EQ(Rgb(SurfaceOf(graph, 0), 36, 33), Marker);

  movie.SampleSurface4 = nullptr;
  EXPECT_EQ(G_D3D_CopyMovieFrameToGraph(&movie, graph), -1);
  sample4->Release();
  sample->Release();
}

TEST_F(TextureTransferTest, ADrawableOnePieceGraphIsATargetForBothLayers) {
  Start();
  GraphRecord* drawable = CutGraph(64, 64, 1);
  ASSERT_NE(drawable, nullptr);
  GraphRecord* derived = Derive(drawable, 16, 8, 16, 16);
  GraphRecord* twoPieces = CutGraph(640, 480);
  GraphRecord* notDrawable = CutGraph(64, 64);
  ASSERT_NE(derived, nullptr);
  for (GraphRecord* g : {drawable, derived, twoPieces, notDrawable}) {
    SCOPED_TRACE(g->Handle);
    // The targets are given by handle, so each record has to be registered before either layer can
    // look it up.
    SetGraphRecordForTests(g->Handle, g);
    const bool usable = g == drawable || g == derived;
    D3DSystemState.DrawFallback2D = 0;
    EXPECT_EQ(G_D3D_SetDrawTarget(g->Handle), usable ? 0 : -1);
    EXPECT_EQ(D3DSystemState.DrawFallback2D, usable ? 0 : 1);
    // The 2D layer accepts all four graphs, including the two that Direct3D refuses, and uses the
    // first piece's place in its texture as the offset: (16, 8) for the derived graph.
    ASSERT_EQ(SetDrawTarget2D(g->Handle), 0) << "the 2D layer writes into the first piece";
    const Surface3DDataRecord& piece = PieceOf(g, 0);
    EXPECT_EQ(DirectDrawScreenState.TargetSurface, SurfaceOf(g, 0));
    EXPECT_EQ(DirectDrawScreenState.TargetImage, nullptr);
    EXPECT_EQ(DirectDrawScreenState.TargetOffsetX, piece.TextureX);
    EXPECT_EQ(DirectDrawScreenState.TargetOffsetY, piece.TextureY);
    if (usable) {
      EXPECT_EQ(D3DSystemState.DeviceSlots[0].RenderTarget, SurfaceOf(g, 0));
      EXPECT_EQ(D3DSystemState.TargetOriginX, piece.TextureX);
    }
  }

  // A clear of the drawable graph: colour 0 over its texture.
  SetGraphRecordForTests(drawable->Handle, drawable);
  // The clear decides by DrawState.DrawTarget whether the target is a graph, so that field is set
  // here along with the render target.
  DrawState.DrawTarget = drawable->Handle;
  ASSERT_EQ(G_D3D_SetDrawTarget(drawable->Handle), 0);
  MarkTextures(drawable);
  EXPECT_EQ(G_D3D_ClearDrawTarget(), 0);
  EXPECT_EQ(Rgb(SurfaceOf(drawable, 0), 63, 63), 0u);
  // Both layers and the shared field go back to the back buffer, so that none of them still refers
  // to the graph.
  G_D3D_SetDrawTarget(DrawTargetBack);
  SetDrawTarget2D(DrawTargetBack);
  DrawState.DrawTarget = DrawTargetBack;

  // A blend-factor graph hands its first piece's texture to the slot.
  const GraphRecord* blend = CutGraph(64, 64, 0, 0, 1);
  ASSERT_NE(blend, nullptr);
  ASSERT_EQ(G_D3D_SetBlendFactorGraph(blend, 128, 64), 0);
  EXPECT_EQ(D3DSystemState.DeviceSlots[0].BlendTexture, SurfaceOf(blend, 0));
  EXPECT_EQ(D3DSystemState.BlendTextureWidth, 64.0f);
  // Takes the blend graph out of the slot again, so that it does not stay set after the test.
  G_D3D_SetBlendFactorGraph(nullptr, 0, -1);
}

}  // namespace
