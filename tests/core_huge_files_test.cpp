// Huge and lying data files against every loader that reads a file whole or
// in blocks: each decides from the header and the file's size, before any
// big read, and reads no more than the data the header describes. The files
// are sparse, made at test time: a gigabyte costs no disk.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/FileAccess.h"
#include "core/PlainFile.h"
#include "core/TrackedMemory.h"
#include "display/GraphImage.h"
#include "display/ImageDecoding.h"
#include "host/HostKernel.h"
#include "sound/SoundSeams.h"
#include "support/DecodeBytes.h"
#include "support/ImageWriters.h"
#include "support/LogFolder.h"
#include "support/ScratchFolder.h"

namespace {

using image_writers::Bytes;
using image_writers::Put32;

constexpr int64_t Gigabyte = int64_t{1} << 30;
constexpr int64_t Megabyte = int64_t{1} << 20;

// The plain set, counting the bytes its reads deliver.
int64_t BytesRead = 0;
int CountingRead(void* destination, size_t elementSize, size_t count, intptr_t handle) {
  const int got = ReadPlainFile(destination, elementSize, count, handle);
  if (got > 0) BytesRead += int64_t{got} * static_cast<int64_t>(elementSize);
  return got;
}
const FileAccessTable CountingFileAccessSet = {
    OpenPlainFile,   ClosePlainFile,     TellPlainFile,         SeekPlainFile,        CountingRead,
    GetPlainFileEof, CheckPlainFileIdle, SetPlainFileDirectory, GetPlainFileDirectory};

// `head`, then zeros up to `size` bytes, as a sparse file.
void WriteSparse(const char* name, const Bytes& head, int64_t size) {
  const int fd = open(name, O_CREAT | O_TRUNC | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  ASSERT_EQ(ftruncate(fd, size), 0);
  close(fd);
}

Bytes BmpHeader(int32_t width, int32_t height, uint16_t bits, uint32_t compression) {
  image_writers::Bmp bmp;
  bmp.Width = width;
  bmp.Height = height;
  bmp.BitCount = bits;
  bmp.Compression = compression;
  if (bits <= 8) bmp.Palette.assign(size_t{1} << bits, 0x808080u);
  return image_writers::WriteBmp(bmp);
}

Bytes Chunk(const char* type, const Bytes& data) {
  Bytes out;
  const uint32_t length = static_cast<uint32_t>(data.size());
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<uint8_t>(length >> shift));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  const uint32_t crc = static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<uint8_t>(crc >> shift));
  return out;
}

// A PNG signature and its header chunk: RGBA, 8 bits.
Bytes PngHeader(uint32_t width, uint32_t height) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  for (uint32_t v : {width, height}) {
    for (int shift : {24, 16, 8, 0}) ihdr.push_back(static_cast<uint8_t>(v >> shift));
  }
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  const Bytes chunk = Chunk("IHDR", ihdr);
  out.insert(out.end(), chunk.begin(), chunk.end());
  return out;
}

Bytes DdsHeader(uint32_t width, uint32_t height) {
  image_writers::Dds dds;
  dds.Width = width;
  dds.Height = height;
  dds.Pitch = width * 4;
  return image_writers::WriteDds(dds);
}

Bytes BgraHeader(uint32_t width, uint32_t height) {
  return image_writers::WriteBgra(0x08080808u, width, height, {});
}

Bytes TgaRleHeader(uint16_t width, uint16_t height) {
  image_writers::Tga tga;
  tga.ImageType = 10;
  tga.Width = width;
  tga.Height = height;
  return image_writers::WriteTga(tga);
}

Bytes SmallJpeg() { return image_writers::WriteJpeg(64, 48, 3, Bytes(64 * 48 * 3, 0x80)); }

struct HugeCase {
  const char* Name;
  std::function<Bytes()> Head;
  int64_t FileBytes;
  int DecodedWidth;      // 0: the file is refused
  // The most bytes the loader may read: a refused file is still tried by
  // the decoders after the one that refused it, each reading its first
  // buffer (JPEG's is 64 KiB), so a megabyte is the bound of "no big read".
  int64_t ReadLimit;
};

class HugeFilesTest : public ::testing::TestWithParam<HugeCase> {
 protected:
  void SetUp() override {
    InstallFileAccessTable(&CountingFileAccessSet);
    BytesRead = 0;
    blocks_ = LiveTrackedBlocks();
  }
  void TearDown() override {
    InstallFileAccessTable(nullptr);
    EXPECT_EQ(LiveTrackedBlocks(), blocks_);
  }
  ScratchFolder folder_;
  int blocks_ = 0;
};

// Mended fault: a gigabyte BMP with a real header was read whole (the rest
// of the file after the pixel offset) into a new block, page by page, while
// the window's close waited. Only the rows the header describes are read
// now, and a pixel block above 256 MiB is refused before any big read.
TEST_P(HugeFilesTest, ImagesAreJudgedBeforeTheBigRead) {
  const HugeCase& c = GetParam();
  WriteSparse("huge.img", c.Head(), c.FileBytes);
  GraphImage image{};
  const int result = DecodeImageToGraphImage("huge.img", nullptr, 0, 0, &image, 0);
  if (c.DecodedWidth == 0) {
    EXPECT_EQ(result, -1);
  } else {
    ASSERT_EQ(result, 0);
    EXPECT_EQ(image.Width, c.DecodedWidth);
    FreeGraphImage(&image);
  }
  EXPECT_LE(BytesRead, c.ReadLimit);
}

const HugeCase HugeImages[] = {
    {"BmpRowsThenAGigabyte", [] { return BmpHeader(640, 480, 24, 0); }, Gigabyte, 640,
     640 * 480 * 3 + 64 * 1024},
    {"BmpRle8ThenAGigabyte", [] { return BmpHeader(640, 480, 8, 1); }, Gigabyte, 640, 2 * Megabyte},
    {"BmpBlockAbove256MiB", [] { return BmpHeader(10000, 10000, 24, 0); }, 310 * Megabyte, 0,
     Megabyte},
    {"PaletteBmpBlockAbove256MiB", [] { return BmpHeader(20000, 15000, 8, 0); }, 310 * Megabyte,
     0, Megabyte},
    {"TgaRleThenAGigabyte", [] { return TgaRleHeader(64, 64); }, Gigabyte, 64, Megabyte},
    {"JpegThenAGigabyte", SmallJpeg, Gigabyte, 64, Megabyte},
    {"PngBlockAbove256MiB", [] { return PngHeader(16384, 16385); }, Gigabyte + Megabyte, 0,
     Megabyte},
    {"DdsBlockAbove256MiB", [] { return DdsHeader(16384, 16385); }, Gigabyte + Megabyte, 0,
     Megabyte},
    {"BgraBlockAbove256MiB", [] { return BgraHeader(16384, 16385); }, Gigabyte + Megabyte, 0,
     Megabyte},
};

INSTANTIATE_TEST_SUITE_P(Table, HugeFilesTest, ::testing::ValuesIn(HugeImages),
                         [](const auto& info) { return std::string(info.param.Name); });

// Mended fault: a gigabyte "music.mid" was read whole and copied again under
// the lock. A MIDI file above 16 MiB is refused, with the open's failure
// line, before a byte of it is read.
TEST(HugeMusicTest, AMidiFileAbove16MiBIsRefusedBeforeItIsRead) {
  ScratchFolder folder;
  LogFolder log;
  InstallFileAccessTable(&CountingFileAccessSet);
  BytesRead = 0;
  const Bytes head = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96};
  WriteSparse("music.mid", head, 16 * Megabyte + 1);
  HostClearDebugOutput();
  EXPECT_EQ(LoadMusicMemUnlocked("music.mid"), -1);
  EXPECT_EQ(BytesRead, 0);
  const std::string said = HostDebugOutput();
  EXPECT_NE(said.find("ミュージックファイル music.mid の読み込みに失敗しました in LoadMusicMem"),
            std::string::npos)
      << said;
  InstallFileAccessTable(nullptr);
}

}  // namespace
