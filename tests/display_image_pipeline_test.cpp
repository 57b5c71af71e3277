// The decoding pipeline: decoder order and rewinds, sources, the "_a"
// companion, mirroring, pixel reads and the DIB hand-over.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/ArchiveFileAccess.h"
#include "core/FileAccess.h"
#include "core/TrackedMemory.h"
#include "display/ImageDecoding.h"
#include "render/ColorValues.h"
#include "support/ArchiveWriter.h"
#include "support/DecodeBytes.h"
#include "support/ImageWriters.h"
#include "support/ScratchFolder.h"

namespace {

using image_writers::Bytes;

// A 24-bit top-down BMP whose pixel (x, y) is 0x00RRGGBB = colour(x, y).
Bytes Bmp24(int width, int height, uint32_t (*colour)(int, int)) {
  image_writers::Bmp bmp;
  bmp.Width = width;
  // The sign of Height and the packing flag must change together: negative with true stores the
  // top row first, while Bmp8 uses a positive height with false for bottom-up rows.
  bmp.Height = -height;
  bmp.Data = image_writers::PackBmpRows(width, height, 24, true,
                                        [&](int x, int y) { return colour(x, y); });
  return image_writers::WriteBmp(bmp);
}

// Gives each pixel of the small test pictures its own value, so a swapped row or column shows up:
// (2, 1) is 0x102030 * 3 + 0x010000 = 0x316090.
uint32_t Ramp(int x, int y) { return 0x102030u * static_cast<uint32_t>(x + 1) + 0x010000u * y; }
// Depends on x alone, with equal channels: x = 2 gives 80, so 0x505050. Beyond x = 6 the product
// passes 255 and carries into the next channel.
uint32_t Grey(int x, int) { return 0x010101u * static_cast<uint32_t>(40 * x); }

// An 8-bit palette BMP whose pixel (x, y) is index x + y.
Bytes Bmp8(int width, int height) {
  image_writers::Bmp bmp;
  bmp.Width = width;
  bmp.Height = height;
  bmp.BitCount = 8;
  // Index 3 becomes 0x030609. The channels stay separate up to index 85, far above the x + y
  // indices these tests use.
  for (uint32_t i = 0; i < 256; ++i) bmp.Palette.push_back(i * 0x010203u);
  bmp.Data = image_writers::PackBmpRows(width, height, 8, false,
                                        [](int x, int y) { return static_cast<uint32_t>(x + y); });
  return image_writers::WriteBmp(bmp);
}

// Decoder tests share global state: the installed file access table, the user decoder table and
// the call log. The fixture sets a known start for each test and measures tracked memory against a
// baseline, so a test must free whatever a decode hands it.
class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallFileAccessTable(&PlainFileAccessSet);
    Calls().clear();
    // Tests compare later counts with this baseline, for example blocks_ + 2 when a header and a
    // pixel block are held.
    blocks_ = LiveTrackedBlocks();
  }
  void TearDown() override {
    // The table is global, so decoders left here would run ahead of the built-in ones in the next
    // test.
    UserImageDecoderCount = 0;
    std::memset(UserImageDecoderTable, 0, sizeof UserImageDecoderTable);
    InstallFileAccessTable(nullptr);
    // A test stopped early by an ASSERT skips its own frees, so this line may fail as well; look
    // at the first failure.
    EXPECT_EQ(LiveTrackedBlocks(), blocks_) << "a block outlived the test";
  }

  // What the fake decoders saw: their name and the stream position.
  struct Call {
    char Name;
    int Position;
  };
  // Decoders are plain function pointers with no way to reach the fixture object, so the log is
  // static. It outlives a test, hence the clear in SetUp.
  static std::vector<Call>& Calls() {
    static std::vector<Call> calls;
    return calls;
  }
  static void Record(char name, StreamRecord* stream) {
    // Tell must come before the Read below: it notes where the pipeline left the stream for this
    // decoder. Without a rewind, the next decoder would report 3 instead of 0.
    Calls().push_back({name, stream->Functions.Tell(stream->Data)});
    char skip[3];
    stream->Functions.Read(skip, 1, sizeof skip, stream->Data);  // leaves the position moved
  }
  // The comma operator logs the call first and then yields -1, which the pipeline takes as a
  // refusal.
  static int RefuseA(StreamRecord* s, GraphImage*) { return Record('A', s), -1; }
  static int RefuseB(StreamRecord* s, GraphImage*) { return Record('B', s), -1; }
  // Accepts with a 2 x 1 24-bit image whose block is `Handed`.
  static void* Handed;
  static int AcceptC(StreamRecord* s, GraphImage* image) {
    Record('C', s);
    MakeRGB24ColorFormat(&image->Format);
    image->Width = 4;
    image->Height = 1;
    // 4 pixels of 3 bytes make 12, already a multiple of 4, so the row needs no padding. The DIB
    // hand-over test depends on this.
    image->Pitch = 12;
    // The block must come from the tracked allocator because the receiver releases it with
    // FreeGraphImage or FreeTrackedMemory. Handed keeps only the address for comparison and owns
    // nothing.
    Handed = ZK_ALLOC_ZEROED(12);
    image->Pixels = Handed;
    return 0;
  }

  // "pirudata\board.bmp" with its companion, from wherever the file access finds it.
  static void ExpectBoardWithItsAlpha() {
    GraphImage image{}, alpha{};
    // The result tells how much was found: 0 for image and alpha, 1 for the image alone, -1 for no
    // image.
    EXPECT_EQ(
        DecodeImageAndAlpha("pirudata\\board.bmp", nullptr, 0, 0, nullptr, 0, 0, &image, &alpha, 0),
        0);
    // (2, 1) is the last pixel of the 3 x 2 picture, so a wrong pitch or row order would miss it:
    // 0x316090 here and 0x505050 in the companion.
    EXPECT_EQ(ReadGraphImagePixel(&image, 2, 1), Ramp(2, 1));
    EXPECT_EQ(ReadGraphImagePixel(&alpha, 2, 1), Grey(2, 1));
    FreeGraphImage(&image);
    FreeGraphImage(&alpha);
  }

  ScratchFolder folder_;
  int blocks_ = 0;
};
void* PipelineTest::Handed = nullptr;

TEST_F(PipelineTest, TriesUserDecodersFirstEachFromTheStartAndStopsAtTheFirstSuccess) {
  const Bytes garbage(40, 0x5A);
  UserImageDecoderTable[0] = RefuseA;
  UserImageDecoderTable[1] = AcceptC;
  UserImageDecoderTable[2] = RefuseB;
  UserImageDecoderCount = 3;
  GraphImage image{};
  ASSERT_EQ(DecodeImageToGraphImage(nullptr, garbage.data(), 40, 1, &image, 0), 0);
  // RefuseB sits behind AcceptC and is never reached, so the log holds two calls, not three.
  ASSERT_EQ(Calls().size(), 2u);
  EXPECT_EQ(Calls()[0].Name, 'A');
  EXPECT_EQ(Calls()[1].Name, 'C');
  EXPECT_EQ(Calls()[1].Position, 0) << "rewound after A read";
  EXPECT_EQ(image.Pixels, Handed);
  FreeGraphImage(&image);

  // Refused by every user decoder and every built-in one: -1, nothing kept.
  UserImageDecoderTable[1] = RefuseB;
  // Slot 2 still holds RefuseB, but the count limits the search to the first two slots.
  UserImageDecoderCount = 2;
  Calls().clear();
  EXPECT_EQ(DecodeImageToGraphImage(nullptr, garbage.data(), 40, 1, &image, 0), -1);
  EXPECT_EQ(Calls().size(), 2u);
  EXPECT_EQ(LiveTrackedBlocks(), blocks_);
}

TEST_F(PipelineTest, BuiltInTableKeepsItsOrder) {
  const ImageDecoderFunc expected[] = {DecodeBmpImage,  DecodeJpegImage, DecodePngImage,
                                       DecodeBgraImage, DecodeTgaImage,  DecodeDdsImage,
                                       nullptr};
  // The seventh entry is the null that ends the table, so a decoder added at the end fails here
  // too.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(ImageDecoderTable[i], expected[i]) << i;
  EXPECT_EQ(UserImageDecoderCount, 0);
}

TEST_F(PipelineTest, NamesTheCompanionBeforeTheLastDot) {
  // The last dot is sought in the whole path, not just in the file name: "pic.old\img" gets its
  // "_a" inside the folder name. A name without a dot gets it at the end.
  const std::pair<std::string, std::string> cases[] = {
      {"pirudata\\board.bmp", "pirudata\\board_a.bmp"},
      {"face", "face_a"},
      {"a.b.c", "a.b_a.c"},
      {"pic.old\\img", "pic_a.old\\img"},
  };
  char out[260];
  for (const auto& [name, companion] : cases) {
    ASSERT_TRUE(MakeAlphaCompanionName(name.c_str(), out, sizeof out)) << name;
    EXPECT_EQ(std::string(out), companion);
  }
  // 257 characters, 2 for "_a" and the terminator fill the 260 bytes exactly; one more character
  // no longer fits and the call returns false.
  EXPECT_TRUE(MakeAlphaCompanionName(std::string(257, 'x').c_str(), out, sizeof out));
  EXPECT_EQ(std::strlen(out), 259u);
  EXPECT_FALSE(MakeAlphaCompanionName(std::string(258, 'x').c_str(), out, sizeof out));
}

TEST_F(PipelineTest, DecodesTheImageAndItsCompanionFile) {
  folder_.MakeFolder("pirudata");
  folder_.WriteFile("pirudata/board.bmp", Bmp24(3, 2, Ramp));
  folder_.WriteFile("pirudata/board_a.bmp", Bmp24(3, 2, Grey));
  folder_.WriteFile("pirudata/lone.bmp", Bmp24(2, 2, Ramp));
  folder_.WriteFile("pirudata/broken.bmp", Bmp24(2, 2, Ramp));
  // Starts with the BMP signature but has no usable header behind it, so the companion is found
  // and then fails to decode.
  folder_.WriteFile("pirudata/broken_a.bmp", std::string("BM not really"));

  ExpectBoardWithItsAlpha();
  GraphImage image{}, alpha{};
  for (const char* name : {"pirudata\\lone.bmp", "pirudata\\broken.bmp"}) {
    SCOPED_TRACE(name);
    // A stale value shows that the call itself clears the record, even when it finds no alpha.
    alpha.Width = 99;
    ASSERT_EQ(DecodeImageAndAlpha(name, nullptr, 0, 0, nullptr, 0, 0, &image, &alpha, 0), 1);
    EXPECT_EQ(ReadGraphImagePixel(&image, 1, 1), Ramp(1, 1)) << "the image stays intact";
    EXPECT_EQ(alpha.Width, 0) << "no alpha image: its record is zeroed";
    EXPECT_EQ(alpha.Pixels, nullptr);
    FreeGraphImage(&image);
    FreeGraphImage(&alpha);
  }

  // No image at all: both outputs zeroed, freeing them is harmless.
  image.Width = alpha.Width = 7;
  EXPECT_EQ(
      DecodeImageAndAlpha("pirudata\\none.bmp", nullptr, 0, 0, nullptr, 0, 0, &image, &alpha, 0),
      -1);
  EXPECT_EQ(image.Width, 0);
  EXPECT_EQ(alpha.Width, 0);
  FreeGraphImage(&image);
  FreeGraphImage(&alpha);

  // The core asks without an alpha output.
  ASSERT_EQ(
      DecodeImageAndAlpha("pirudata\\board.bmp", nullptr, 0, 0, nullptr, 0, 0, &image, nullptr, 0),
      1);
  FreeGraphImage(&image);
}

TEST_F(PipelineTest, CompanionNameTooLongMeansNoCompanion) {
  // 121 + 1 + 120 characters, plus 8 for "/pic.bmp", give the 250 checked below. The companion's
  // name takes 252 and its terminator, which still fits.
  const std::string folders = std::string(121, 'a') + "/" + std::string(120, 'b');
  folder_.MakeFolder(folders);
  folder_.WriteFile(folders + "/pic.bmp", Bmp24(2, 1, Ramp));
  folder_.WriteFile(folders + "/pic_a.bmp", Bmp24(2, 1, Grey));
  std::string name = folders + "/pic.bmp";
  for (char& c : name) c = c == '/' ? '\\' : c;
  ASSERT_EQ(name.size(), 250u);
  GraphImage image{}, alpha{};
  EXPECT_EQ(DecodeImageAndAlpha(name.c_str(), nullptr, 0, 0, nullptr, 0, 0, &image, &alpha, 0), 0);
  FreeGraphImage(&image);
  FreeGraphImage(&alpha);
  // The same file named in 258 bytes: its companion's name would need 261.
  const std::string longer = ".\\.\\.\\.\\" + name;
  ASSERT_EQ(longer.size(), 258u);
  EXPECT_EQ(DecodeImageAndAlpha(longer.c_str(), nullptr, 0, 0, nullptr, 0, 0, &image, &alpha, 0),
            1);
  FreeGraphImage(&image);
  FreeGraphImage(&alpha);
}

TEST_F(PipelineTest, DecodesFromMemoryWithAnAlphaBlock) {
  const Bytes picture = Bmp24(3, 2, Ramp), mask = Bmp24(3, 2, Grey);
  GraphImage image{}, alpha{};
  // Each source is a block, its size and a flag, where 1 selects memory; the picture comes first,
  // then the mask.
  EXPECT_EQ(DecodeImageAndAlpha(nullptr, picture.data(), static_cast<int>(picture.size()), 1,
                                mask.data(), static_cast<int>(mask.size()), 1, &image, &alpha, 0),
            0);
  EXPECT_EQ(ReadGraphImagePixel(&alpha, 1, 0), Grey(1, 0));
  FreeGraphImage(&image);
  FreeGraphImage(&alpha);
  // Alpha flag 1 without a block, or another flag: no alpha image.
  for (int flag : {1, 2}) {
    EXPECT_EQ(DecodeImageAndAlpha(nullptr, picture.data(), static_cast<int>(picture.size()), 1,
                                  nullptr, 0, flag, &image, &alpha, 0),
              1);
    FreeGraphImage(&image);
  }
  // With neither a name nor a block there is no source, whatever the size says.
  EXPECT_EQ(DecodeImageToGraphImage(nullptr, nullptr, 10, 1, &image, 0), -1);
}

TEST_F(PipelineTest, OnlyMirrorFlagOneMirrors) {
  struct Case {
    const char* Kind;
    Bytes File;
  };
  // The three files cover pixels of 3, 1 and 4 bytes, and within each row the pixels differ, so a
  // mirror that does nothing cannot pass.
  const Case cases[] = {
      {"24-bit", Bmp24(3, 2, Ramp)},
      {"palette", Bmp8(3, 2)},
      {"32-bit", image_writers::WriteBgra(0x08080808u, 3, 2,
                                          Bytes{1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                                13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24})}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Kind);
    GraphImage plain{}, flag2{}, mirrored{};
    const int size = static_cast<int>(c.File.size());
    ASSERT_EQ(DecodeImageToGraphImage(nullptr, c.File.data(), size, 1, &plain, 0), 0);
    ASSERT_EQ(DecodeImageToGraphImage(nullptr, c.File.data(), size, 1, &flag2, 2), 0);
    ASSERT_EQ(DecodeImageToGraphImage(nullptr, c.File.data(), size, 1, &mirrored, 1), 0);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(ReadGraphImagePixel(&flag2, x, y), ReadGraphImagePixel(&plain, x, y));
        // In a row of 3, x = 0 must hold the plain picture's pixel 2, and x = 1 keeps its own.
        EXPECT_EQ(ReadGraphImagePixel(&mirrored, x, y), ReadGraphImagePixel(&plain, 2 - x, y));
      }
    }
    FreeGraphImage(&plain);
    FreeGraphImage(&flag2);
    FreeGraphImage(&mirrored);
  }
}

TEST_F(PipelineTest, MirrorsInPlaceAroundTheMiddle) {
  uint8_t pixels[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0};
  GraphImage image{};
  MakeRGB24ColorFormat(&image.Format);
  image.Width = 3;
  image.Height = 1;
  image.Pitch = 12;
  image.Pixels = pixels;
  ASSERT_EQ(MirrorGraphImage(&image), 0);
  // Whole pixels trade places while the bytes inside each keep their order. The 3 padding bytes
  // stay at the end, so mirroring goes by Width and not by Pitch.
  const uint8_t expected[] = {7, 8, 9, 4, 5, 6, 1, 2, 3, 0, 0, 0};
  EXPECT_EQ(std::memcmp(pixels, expected, sizeof pixels), 0);
  image.Width = 0;
  EXPECT_EQ(MirrorGraphImage(&image), -1);
}

TEST_F(PipelineTest, ReadsPixelsOfEveryLayout) {
  uint8_t bytes[8] = {0xFF, 0xFF, 0x12, 0x34, 0x56, 0x78, 0, 0};
  GraphImage image{};
  image.Pixels = bytes;
  image.Width = 2;
  image.Height = 1;
  image.Pitch = 8;
  MakeColorFormatUnlocked(&image.Format, 16, 0xF800u, 0x07E0u, 0x001Fu, 0);
  // The 16-bit value is 0xFFFF. Five set bits shifted up by 3 give 0xF8 and six shifted by 2 give
  // 0xFC; the low bits stay zero instead of being filled.
  EXPECT_EQ(ReadGraphImagePixel(&image, 0, 0), 0x00F8FCF8u);
  MakeColorFormatUnlocked(&image.Format, 32, 0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u);
  image.Width = 1;
  EXPECT_EQ(ReadGraphImagePixel(&image, 0, 0), 0x3412FFFFu);
  MakeColorFormatUnlocked(&image.Format, 32, 0x3FFu, 0xFFC00u, 0x3FF00000u, 0xC0000000u);
  // The value is 0x3412FFFF. Red is 0x3FF, green 0x0BF and blue 0x341; dropping two bits from each
  // leaves 0xFF, 0x2F and 0xD0. The two alpha bits are 0.
  EXPECT_EQ(ReadGraphImagePixel(&image, 0, 0), 0x00FF2FD0u)
      << "10-bit channels keep their top bits";
  // 3-byte pixels are read byte by byte: the last pixel of a block is safe.
  MakeRGB24ColorFormat(&image.Format);
  image.Width = 2;
  image.Pitch = 6;
  // Pixel 1 starts at byte 3: 0x34, 0x56, 0x78 are blue, green and red.
  EXPECT_EQ(ReadGraphImagePixel(&image, 1, 0), 0x00785634u);
  EXPECT_EQ(ReadGraphImagePixel(&image, 2, 0), 0u) << "outside the image";
  EXPECT_EQ(ReadGraphImagePixel(&image, 0, -1), 0u);
  MakePaletteColorFormat(&image.Format);
  // Only this entry is set, so the expected colour can come only from looking up index 0x12.
  image.Format.Palette[0x12] = 0x00ABCDEFu;
  bytes[0] = 0x12;
  EXPECT_EQ(ReadGraphImagePixel(&image, 0, 0), 0x00ABCDEFu);
  image.Pixels = nullptr;
  EXPECT_EQ(ReadGraphImagePixel(&image, 0, 0), 0u);
}

TEST_F(PipelineTest, HandsADibLayoutOverWithoutACopy) {
  UserImageDecoderTable[0] = AcceptC;
  UserImageDecoderCount = 1;
  const Bytes any(8, 0);
  BITMAPINFO* header = nullptr;
  void* pixels = nullptr;
  ASSERT_EQ(DecodeImageFromFileOrMemory(nullptr, any.data(), 8, 1, 1, 0, nullptr, &header, &pixels),
            0);
  EXPECT_EQ(pixels, Handed) << "4 pixels of 3 bytes already are a 4-byte row";
  EXPECT_EQ(header->bmiHeader.biSize, 40u);
  EXPECT_EQ(header->bmiHeader.biWidth, 4);
  // A negative height marks a DIB whose first row is the top one.
  EXPECT_EQ(header->bmiHeader.biHeight, -1);
  EXPECT_EQ(header->bmiHeader.biBitCount, 24);
  // Header and pixels are two separate tracked blocks, and the caller must free both.
  EXPECT_EQ(LiveTrackedBlocks(), blocks_ + 2);
  FreeTrackedMemory(header);
  FreeTrackedMemory(pixels);

  // Other layouts become a new block of padded 24-bit rows.
  UserImageDecoderCount = 0;
  for (const Bytes& file : {Bmp24(3, 2, Ramp), Bmp8(3, 2)}) {
    GraphImage image{};
    ASSERT_EQ(
        DecodeImageToGraphImage(nullptr, file.data(), static_cast<int>(file.size()), 1, &image, 0),
        0);
    ASSERT_EQ(DecodeImageFromFileOrMemory(nullptr, file.data(), static_cast<int>(file.size()), 1, 1,
                                          1, nullptr, &header, &pixels),
              0);
    // One block belongs to the comparison image, two to the DIB. The intermediate image of the
    // second decode must already be gone.
    EXPECT_EQ(LiveTrackedBlocks(), blocks_ + 3);
    const auto* rows = static_cast<const uint8_t*>(pixels);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        // Three pixels take 9 bytes, padded to a row of 12.
        const uint8_t* p = rows + y * 12 + x * 3;
        const uint32_t dib = uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
        // The comparison image was decoded without mirroring and the DIB with it, so columns run
        // opposite ways while rows match, even for the bottom-up palette file.
        EXPECT_EQ(dib, ReadGraphImagePixel(&image, 2 - x, y)) << "mirrored, " << x << "," << y;
      }
    }
    FreeGraphImage(&image);
    FreeTrackedMemory(header);
    FreeTrackedMemory(pixels);
  }
}

TEST_F(PipelineTest, APngNamedBmpStillLoads) {
  image_writers::Png png;
  png.Width = 2;
  png.Rows = {1, 2, 3, 4, 5, 6};
  folder_.WriteFile("x.bmp", image_writers::WritePng(png));
  GraphImage image{};
  // The decoder is chosen by content, not by extension: the BMP decoder refuses these bytes and
  // the search goes on to PNG.
  ASSERT_EQ(DecodeImageToGraphImage("x.bmp", nullptr, 0, 0, &image, 0), 0);
  EXPECT_EQ(ReadGraphImagePixel(&image, 1, 0), 0x00040506u);
  FreeGraphImage(&image);
}

TEST_F(PipelineTest, ReadsFromAnArchiveThroughTheFileAccessLayer) {
  archive_writer::ArchiveWriter writer;
  writer.AddFile("board.bmp", Bmp24(3, 2, Ramp));
  writer.AddFile("board_a.bmp", Bmp24(3, 2, Grey), archive_writer::Storage::Stored);
  // This test creates no "pirudata" folder, so the same names as in the folder test can only
  // resolve inside the archive.
  folder_.WriteFile("pirudata.ZKA", writer.Build());
  InitArchiveLayer();
  InstallFileAccessTable(&ArchiveAwareFileAccessSet);
  ExpectBoardWithItsAlpha();
  // Must run before TearDown counts blocks: the baseline was taken before InitArchiveLayer, so
  // tracked memory still held by the layer would count as a leak.
  EndArchiveLayer();
}

}  // namespace
