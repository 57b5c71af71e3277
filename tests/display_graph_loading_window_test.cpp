// Image files into graphs in the running library: BMPs from a folder and
// from an archive through LoadFileToGraph and LoadFileToDivGraph, drawn with
// the transparent colour and read back from the window's frames; an "_a"
// companion's alpha, for BMP and each other built-in format; the log lines
// of missing and non-image files; graphs from decoded images (division,
// mirroring, the top-left key), derived graphs and DIB sections.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "ZkLib.h"
#include "core/ApiLock.h"
#include "core/FileAccess.h"
#include "core/MessagePump.h"
#include "display/DisplaySeams.h"
#include "display/GraphImage.h"
#include "display/GraphLoading.h"
#include "display/GraphsFromImages.h"
#include "host/HostDisplay.h"
#include "host/HostGdi.h"
#include "render/ColorValues.h"
#include "support/ArchiveWriter.h"
#include "support/DisplayWindowFixture.h"
#include "support/ImageWriters.h"
#include "support/KeyedPicture.h"

namespace {

using displaytest::DisplayWindowTest;
using image_writers::Bytes;

using keyed_picture::Key;
using keyed_picture::Pixel;
using keyed_picture::PictureBmp;

GraphImage PictureImage(std::vector<uint32_t>* store, int width, int height) {
  store->assign(static_cast<size_t>(width) * height, 0);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) (*store)[y * width + x] = Pixel(x, y);
  }
  GraphImage image{};
  MakeColorFormatUnlocked(&image.Format, 32, 0xFF0000, 0xFF00, 0xFF, 0);
  image.Width = width;
  image.Height = height;
  image.Pitch = width * 4;
  image.Pixels = store->data();
  return image;
}

class GraphLoadingTest : public DisplayWindowTest {
 protected:
  void SetUp() override {
    Start(1, HostPixelLayout::Xrgb8888);
    EnterApiLock();
    ASSERT_EQ(SetDrawTargetUnlocked(DrawTargetBack), 0);
    SetTransparentColorUnlocked(255, 0, 255);
  }
  void TearDown() override {
    LeaveApiLock();
    DisplayWindowTest::TearDown();
  }
  std::vector<uint32_t> Presented() {
    EXPECT_EQ(PresentScreenUnlocked(), 0);
    std::vector<uint32_t> pixels;
    HostGetLastFrame(&pixels);
    for (uint32_t& p : pixels) p &= 0xFFFFFF;
    return pixels;
  }
  // The graph drawn transparent over grey at (x, y): its pixels, grey at the key.
  void ExpectDrawnPicture(const std::vector<uint32_t>& screen, int x, int y, int width,
                          int height, int sourceX = 0, int sourceY = 0) {
    for (int v = 0; v < height; v++) {
      for (int u = 0; u < width; u++) {
        const bool key = u + sourceX == 1 && v + sourceY == 1;
        const uint32_t want = key ? 0x808080 : Pixel(u + sourceX, v + sourceY);
        ASSERT_EQ(screen[(y + v) * 640 + x + u], want) << "at " << u << ", " << v;
      }
    }
  }
  int UsedGraphs() const { return GraphSystemState.Graphs.UsedCount; }
};

TEST_F(GraphLoadingTest, BmpsLoadFromAFolderAndAnArchiveAndDrawWithTheKey) {
  folder_.MakeFolder("pics");
  folder_.WriteFile("pics/board.bmp", PictureBmp(64, 32));
  archive_writer::ArchiveWriter archive;
  archive.AddFile("piece.bmp", PictureBmp(64, 32));
  ASSERT_TRUE(archive.WriteTo(folder_.PosixPath() + "/pirudata.ZKA"));
  SetFileAccessDirectory(folder_.WindowsPath().c_str());
  const int fromFolder = LoadFileToGraphUnlocked("pics\\board.bmp");
  const int fromArchive = LoadFileToGraphUnlocked("pirudata\\piece.bmp");
  ASSERT_NE(fromFolder, -1);
  ASSERT_NE(fromArchive, -1);
  EXPECT_STREQ(GetGraphRecord(fromFolder)->FileName, "pics\\board.bmp");
  int pieces[8];
  ASSERT_EQ(LoadFileToDivGraphUnlocked("pirudata\\piece.bmp", 8, 4, 2, 16, 16, pieces), 0);
  EXPECT_STREQ(GetGraphRecord(pieces[5])->FileName, "pirudata\\piece.bmp");
  EXPECT_EQ(GetGraphRecord(pieces[5])->SourceX, 16);
  EXPECT_EQ(GetGraphRecord(pieces[5])->SourceY, 16);

  DrawFilledRectangle(0, 0, 640, 480, MakeScreenColorUnlocked(128, 128, 128));
  EXPECT_EQ(DrawGraphAtUnlocked(10, 10, fromFolder, 1), 0);
  EXPECT_EQ(DrawGraphAtUnlocked(100, 10, fromArchive, 1), 0);
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(DrawGraphAtUnlocked(200 + (i % 4) * 20, 10 + (i / 4) * 20, pieces[i], 1), 0);
  }
  const std::vector<uint32_t> screen = Presented();
  ExpectDrawnPicture(screen, 10, 10, 64, 32);
  ExpectDrawnPicture(screen, 100, 10, 64, 32);
  ExpectDrawnPicture(screen, 200, 10, 16, 16);
  ExpectDrawnPicture(screen, 200 + 3 * 20, 30, 16, 16, 48, 16);
}

TEST_F(GraphLoadingTest, AnAlphaCompanionGivesTheGraphItsAlpha) {
  folder_.WriteFile("pic.bmp", PictureBmp(8, 8));
  // The companion's red channel is the alpha: left half 0, right half 255.
  folder_.WriteFile("pic_a.bmp", PictureBmp(8, 8, [](int x, int) {
    return x < 4 ? 0u : 0xFFFFFFu;
  }));
  SetFileAccessDirectory(folder_.WindowsPath().c_str());
  const int graph = LoadFileToGraphUnlocked("pic.bmp");
  ASSERT_NE(graph, -1);
  EXPECT_EQ(GetGraphRecord(graph)->CreateParam.AlphaChFlag, 1);
  DrawFilledRectangle(0, 0, 640, 480, MakeScreenColorUnlocked(128, 128, 128));
  SetBlendModeUnlocked(BlendAlpha, 255);
  EXPECT_EQ(DrawGraphAtUnlocked(0, 0, graph, 1), 0);
  SetBlendModeUnlocked(BlendNone, 0);
  const std::vector<uint32_t> screen = Presented();
  EXPECT_EQ(screen[3 * 640 + 2], 0x808080u);
  EXPECT_EQ(screen[3 * 640 + 6], Pixel(6, 3));
}

// Every built-in format, with an "_a" companion of its own format, loads
// into a graph and draws with the companion's alpha, except raw BGRA: a
// picture with an alpha channel of its own keeps it (here opaque). A 16 x 16 picture: top half one
// colour, bottom half another; the companion opaque on the right half only.
// Halves fall on JPEG's 8 x 8 blocks, so its colours come back nearly exact.
namespace halves {
constexpr uint32_t Top = 0x3080C0, Bottom = 0xC06020;
constexpr int Side = 16;
uint32_t Picture(int, int y) { return y < Side / 2 ? Top : Bottom; }
uint32_t Alpha(int x, int) { return x < Side / 2 ? 0 : 0xFFFFFF; }

// Pixels as the top-down writers take them, `bytes` per pixel from `order`
// (channel shifts, -1 for 255).
Bytes Samples(uint32_t (*pixel)(int, int), std::initializer_list<int> order) {
  Bytes out;
  for (int y = 0; y < Side; y++) {
    for (int x = 0; x < Side; x++) {
      for (int shift : order) out.push_back(shift < 0 ? 0xFF : (pixel(x, y) >> shift) & 0xFF);
    }
  }
  return out;
}
Bytes Png(uint32_t (*pixel)(int, int)) {
  image_writers::Png png;
  png.Width = png.Height = Side;
  png.Rows = Samples(pixel, {16, 8, 0});
  return image_writers::WritePng(png);
}
Bytes Jpeg(uint32_t (*pixel)(int, int)) {
  return image_writers::WriteJpeg(Side, Side, 3, Samples(pixel, {16, 8, 0}));
}
Bytes Tga(uint32_t (*pixel)(int, int)) {
  image_writers::Tga tga;
  tga.Width = tga.Height = Side;
  tga.Data = Samples(pixel, {0, 8, 16});
  return image_writers::WriteTga(tga);
}
Bytes Dds(uint32_t (*pixel)(int, int)) {
  image_writers::Dds dds;
  dds.Width = dds.Height = Side;
  dds.Masks[3] = 0;
  dds.Data = Samples(pixel, {0, 8, 16, -1});
  return image_writers::WriteDds(dds);
}
Bytes Bgra(uint32_t (*pixel)(int, int)) {
  return image_writers::WriteBgra(0x08080808u, Side, Side, Samples(pixel, {0, 8, 16, -1}));
}
}  // namespace halves

TEST_F(GraphLoadingTest, EveryFormatLoadsWithItsAlphaCompanion) {
  struct FormatCase {
    const char* Extension;
    Bytes (*Write)(uint32_t (*)(int, int));
    int Tolerance;
    bool OwnAlpha;
  };
  const FormatCase cases[] = {{"png", halves::Png, 0, false},
                              {"jpg", halves::Jpeg, 3, false},
                              {"tga", halves::Tga, 0, false},
                              {"dds", halves::Dds, 0, false},
                              {"bgra", halves::Bgra, 0, true}};
  SetFileAccessDirectory(folder_.WindowsPath().c_str());
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.Extension);
    const std::string name = std::string("pic.") + c.Extension;
    folder_.WriteFile(name, c.Write(halves::Picture));
    folder_.WriteFile(std::string("pic_a.") + c.Extension, c.Write(halves::Alpha));
    const int graph = LoadFileToGraphUnlocked(name.c_str());
    ASSERT_NE(graph, -1);
    EXPECT_EQ(GetGraphRecord(graph)->CreateParam.AlphaChFlag, 1);
    DrawFilledRectangle(0, 0, 640, 480, MakeScreenColorUnlocked(128, 128, 128));
    SetBlendModeUnlocked(BlendAlpha, 255);
    EXPECT_EQ(DrawGraphAtUnlocked(0, 0, graph, 1), 0);
    SetBlendModeUnlocked(BlendNone, 0);
    const std::vector<uint32_t> screen = Presented();
    const struct {
      int X, Y;
      uint32_t Want;
    } probes[] = {{2, 2, c.OwnAlpha ? halves::Top : 0x808080},
                  {2, 13, c.OwnAlpha ? halves::Bottom : 0x808080},
                  {13, 2, halves::Top},
                  {13, 13, halves::Bottom}};
    for (const auto& probe : probes) {
      const uint32_t got = screen[probe.Y * 640 + probe.X];
      for (int shift : {16, 8, 0}) {
        const int difference =
            static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((probe.Want >> shift) & 0xFF);
        EXPECT_LE(std::abs(difference), c.Tolerance)
            << "at " << probe.X << ", " << probe.Y << ": " << std::hex << got;
      }
    }
    DeleteGraphHandle(graph, 0);
  }
}

// Grey PNGs carry their own alpha: grey plus an alpha byte, and a grey
// file whose tRNS key makes its keyed value see-through. Both draw over
// grey with it, left half clear, right half opaque.
TEST_F(GraphLoadingTest, GreyPngsDrawWithTheirOwnAlpha) {
  constexpr int Side = 16;
  image_writers::Png greyAlpha;
  greyAlpha.Width = greyAlpha.Height = Side;
  greyAlpha.ColorType = 4;
  image_writers::Png keyed = greyAlpha;
  keyed.ColorType = 0;
  keyed.Transparency = {0, 0x10};
  for (int y = 0; y < Side; y++) {
    for (int x = 0; x < Side; x++) {
      greyAlpha.Rows.insert(greyAlpha.Rows.end(), {0x40, static_cast<uint8_t>(x < Side / 2 ? 0 : 255)});
      keyed.Rows.push_back(x < Side / 2 ? 0x10 : 0x40);
    }
  }
  SetFileAccessDirectory(folder_.WindowsPath().c_str());
  for (const auto* png : {&greyAlpha, &keyed}) {
    SCOPED_TRACE(png->ColorType);
    folder_.WriteFile("grey.png", image_writers::WritePng(*png));
    const int graph = LoadFileToGraphUnlocked("grey.png");
    ASSERT_NE(graph, -1);
    EXPECT_EQ(GetGraphRecord(graph)->CreateParam.AlphaChFlag, 1);
    DrawFilledRectangle(0, 0, 640, 480, MakeScreenColorUnlocked(128, 128, 128));
    SetBlendModeUnlocked(BlendAlpha, 255);
    EXPECT_EQ(DrawGraphAtUnlocked(0, 0, graph, 1), 0);
    SetBlendModeUnlocked(BlendNone, 0);
    const std::vector<uint32_t> screen = Presented();
    EXPECT_EQ(screen[5 * 640 + 3], 0x808080u) << "see-through";
    EXPECT_EQ(screen[5 * 640 + 12], 0x404040u) << "opaque grey";
    DeleteGraphHandle(graph, 0);
  }
}

TEST_F(GraphLoadingTest, MissingAndUndecodableFilesLogTheirLines) {
  folder_.WriteFile("notes.txt", std::string("hello"));
  SetFileAccessDirectory(folder_.WindowsPath().c_str());
  const int before = UsedGraphs();
  EXPECT_EQ(LoadFileToGraphUnlocked("absent.bmp"), -1);
  EXPECT_EQ(LoadFileToGraphUnlocked("notes.txt"), -1);
  int pieces[2];
  EXPECT_EQ(LoadFileToDivGraphUnlocked("notes.txt", 2, 2, 1, 4, 4, pieces), -1);
  EXPECT_EQ(UsedGraphs(), before);
  ExpectLinesInOrder({"グラフィックファイル absent.bmp がありません",
                      "右記のグラフィックファイルのロードに失敗しました：notes.txt ",
                      "右記のグラフィックファイルのロードに失敗しました：notes.txt"});
}

// A 64 x 32 picture into 16 x 16 pieces, 4 across: rows at 0 and 16, from
// the right with the mirror flag; a short count fills the first row and
// part of the second; the base graph is gone afterwards.
TEST_F(GraphLoadingTest, TheDivisionPlacesClipsAndUndoesItsPieces) {
  std::vector<uint32_t> store;
  GraphImage image = PictureImage(&store, 64, 32);
  struct DivisionCase {
    int Count, Mirror;
    std::vector<int> X, Y;
  };
  const DivisionCase cases[] = {
      {8, 0, {0, 16, 32, 48, 0, 16, 32, 48}, {0, 0, 0, 0, 16, 16, 16, 16}},
      {8, 1, {48, 32, 16, 0, 48, 32, 16, 0}, {0, 0, 0, 0, 16, 16, 16, 16}},
      {6, 0, {0, 16, 32, 48, 0, 16}, {0, 0, 0, 0, 16, 16}},
  };
  for (const DivisionCase& c : cases) {
    SCOPED_TRACE(c.Count * 10 + c.Mirror);
    const int before = UsedGraphs();
    const int base = GraphSystemState.Graphs.HighWater;  // the base graph's slot
    int pieces[8] = {};
    ASSERT_EQ(CreateDivGraphFromGraphImage(&image, nullptr, c.Count, 4, 2, 16, 16, pieces, 1,
                                           c.Mirror, 0),
              0);
    EXPECT_EQ(UsedGraphs(), before + c.Count);
    EXPECT_EQ(GraphSystemState.Graphs.Records[base], nullptr);
    for (int i = 0; i < c.Count; i++) {
      const GraphRecord* piece = GetGraphRecord(pieces[i]);
      ASSERT_NE(piece, nullptr);
      EXPECT_EQ(piece->SourceX, c.X[i]);
      EXPECT_EQ(piece->SourceY, c.Y[i]);
      DeleteGraphHandle(pieces[i], 0);
    }
  }
  // A piece past the right edge is clipped; one at x = width fails the lot.
  const int before = UsedGraphs();
  int pieces[3] = {};
  ASSERT_EQ(CreateDivGraphFromGraphImage(&image, nullptr, 2, 2, 1, 40, 32, pieces, 1, 0, 0), 0);
  EXPECT_EQ(GetGraphRecord(pieces[1])->Width, 24);
  DeleteGraphHandle(pieces[0], 0);
  DeleteGraphHandle(pieces[1], 0);
  EXPECT_EQ(CreateDivGraphFromGraphImage(&image, nullptr, 3, 3, 1, 32, 32, pieces, 1, 0, 0), -1);
  EXPECT_EQ(UsedGraphs(), before);
  ExpectLinesInOrder({"グラフィックの分割に失敗しました in CreateDivGraphFromGraphImage"});
}

TEST_F(GraphLoadingTest, DerivedGraphsStayInsideTheirParent) {
  std::vector<uint32_t> store;
  GraphImage image = PictureImage(&store, 64, 32);
  const int parent = MakeGraphFromGraphImage(&image, nullptr, 1, 0, 0);
  ASSERT_NE(parent, -1);
  const int before = UsedGraphs();
  struct RefusedCase {
    int X, Y, W, H;
  };
  for (const RefusedCase& c : {RefusedCase{-1, 0, 8, 8}, RefusedCase{0, -4, 8, 8},
                               RefusedCase{64, 0, 8, 8}, RefusedCase{0, 32, 8, 8},
                               RefusedCase{100, 0, 8, 8}, RefusedCase{4, 4, 0, 8},
                               RefusedCase{4, 4, 8, -2}}) {
    SCOPED_TRACE(c.X * 1000 + c.Y);
    EXPECT_EQ(MakeDerivedGraph(c.X, c.Y, c.W, c.H, parent), -1);
  }
  EXPECT_EQ(UsedGraphs(), before);
  const int part = MakeDerivedGraph(60, 30, 8, 8, parent);
  ASSERT_NE(part, -1);
  EXPECT_EQ(GetGraphRecord(part)->Width, 4);
  EXPECT_EQ(GetGraphRecord(part)->Height, 2);
  DeleteGraphHandle(parent, 0);  // the part keeps the pixels
  DrawFilledRectangle(0, 0, 640, 480, MakeScreenColorUnlocked(128, 128, 128));
  EXPECT_EQ(DrawGraphAtUnlocked(5, 5, part, 0), 0);
  ExpectDrawnPicture(Presented(), 5, 5, 4, 2, 60, 30);
}

// With both mirror flags the graph holds the mirrored picture and the
// caller's images come back as they were; the top-left key replaces the
// transparent colour for that graph only.
TEST_F(GraphLoadingTest, MirroredLoadsAndTheTopLeftKey) {
  std::vector<uint32_t> store;
  GraphImage image = PictureImage(&store, 8, 4);
  const std::vector<uint32_t> original = store;
  const int mirrored = MakeGraphFromGraphImage(&image, nullptr, 1, 1, 1);
  EXPECT_EQ(store, original);
  GraphSystemState.TopLeftTransColorFlag = 1;
  const int keyed = MakeGraphFromGraphImage(&image, nullptr, 1, 0, 0);
  GraphSystemState.TopLeftTransColorFlag = 0;
  EXPECT_EQ(DrawState.NewGraphOptions.TransColor, 0xFF00FFu);
  DrawFilledRectangle(0, 0, 640, 480, MakeScreenColorUnlocked(128, 128, 128));
  EXPECT_EQ(DrawGraphAtUnlocked(0, 0, mirrored, 0), 0);
  EXPECT_EQ(DrawGraphAtUnlocked(0, 10, keyed, 1), 0);
  const std::vector<uint32_t> screen = Presented();
  EXPECT_EQ(screen[0], Pixel(7, 0));
  EXPECT_EQ(screen[7], Pixel(0, 0));
  EXPECT_EQ(screen[10 * 640], 0x808080u);  // the top-left colour is the key
  EXPECT_EQ(screen[10 * 640 + 1], Pixel(1, 0));
}

TEST_F(GraphLoadingTest, DibGraphsTakeTheFormatOrFallBackTo24Bits) {
  folder_.WriteFile("pic.bmp", PictureBmp(8, 4));
  SetFileAccessDirectory(folder_.WindowsPath().c_str());
  ColorFormat rgb565{};
  MakeColorFormatUnlocked(&rgb565, 16, 0xF800, 0x07E0, 0x001F, 0);
  struct DibCase {
    int Dither, Mirror, Bits;
  };
  for (const DibCase& c : {DibCase{0, 0, 16}, DibCase{1, 0, 24}, DibCase{0, 1, 16}}) {
    SCOPED_TRACE(c.Dither * 10 + c.Mirror);
    ColorFormat format = rgb565;
    DrawState.NewGraphOptions.DitherMode = c.Dither;
    HBITMAP section = CreateDIBGraphFromFile("pic.bmp", c.Mirror, &format);
    DrawState.NewGraphOptions.DitherMode = 0;
    ASSERT_NE(section, nullptr);
    BITMAP info{};
    ASSERT_NE(GetObjectA(section, sizeof info, &info), 0);
    EXPECT_EQ(info.bmBitsPixel, c.Bits);
    EXPECT_EQ(format.ColorBitDepth, c.Bits);  // rewritten when made 24-bit
    const auto* row = static_cast<const uint8_t*>(info.bmBits);
    const uint32_t first = c.Bits == 24 ? (row[2] << 16 | row[1] << 8 | row[0])
                                        : static_cast<uint32_t>(row[0] | row[1] << 8);
    const uint32_t want = Pixel(c.Mirror ? 7 : 0, 0);
    const uint32_t want565 = ((want >> 8) & 0xF800) | ((want >> 5) & 0x07E0) | ((want >> 3) & 0x1F);
    EXPECT_EQ(first, c.Bits == 24 ? want : want565);
    DeleteObject(section);
  }
  EXPECT_EQ(CreateDIBGraphFromFile("absent.bmp", 0, nullptr), nullptr);
}

}  // namespace
