// The movie video glue's conversion into surfaces: the frame's rows land in
// the view's rectangle and nowhere else, whatever the frame's width; and the
// frame limit, on frames that grow after the open; and the allocation limit,
// on a size read from a damaged header.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/HostMultiMediaDecoder.h"
#include "support/MovieWriter.h"
#include "support/ScratchFolder.h"

namespace {

struct Layout {
  const char* Name;
  int Bytes;
  uint32_t R, G, B, A;
};

constexpr uint8_t Untouched = 0xA5;

// Movies whose widths are and are not multiples of libswscale's blocks
// (those go straight into the surface), drawn at (1, 2) into a surface one
// pixel wider and higher on each side: every byte outside the frame's
// rectangle, the rows' ends and what follows the last row among them, keeps
// its value.
TEST(MovieVideoConvert, WritesOnlyTheFramesRectangle) {
  ScratchFolder folder;
  const Layout layouts[] = {
      {"X8R8G8B8", 4, 0xFF0000, 0xFF00, 0xFF, 0},
      {"R5G6B5", 2, 0xF800, 0x07E0, 0x001F, 0},
      {"R8G8B8", 3, 0xFF0000, 0xFF00, 0xFF, 0},
      {"A4R4G4B4 (converted in two steps)", 2, 0x0F00, 0x00F0, 0x000F, 0xF000},
  };
  for (const char* codec : {"mpeg1video", "mjpeg"}) {
    for (const int width : {2, 18, 33, 32, 64, 640}) {
      MovieSpec spec;
      spec.Video = codec;
      spec.Width = width;
      spec.Height = 6;
      spec.Frames = 2;
      const std::string path = folder.PosixPath() + "/" + codec + std::to_string(width) + ".avi";
      ASSERT_EQ(WriteMovieFile(path, spec), "") << codec << " " << width;
      const std::vector<uint8_t> file = ReadMovieBytes(path);
      std::unique_ptr<HostMovieVideo> video;
      ASSERT_EQ(HostMovieVideo::Open(std::make_shared<HostMovieBytes>(file.data(), file.size()), &video),
                HostMovieVideo::Opened::Movie);
      ASSERT_EQ(video->FrameAt(0), HostMovieVideo::Due::Frame);
      for (const Layout& l : layouts) {
        SCOPED_TRACE(std::string(codec) + " " + std::to_string(width) + " wide into " + l.Name);
        const int x = 1, y = 2, w = width + 2, h = spec.Height + 4;
        const int pitch = w * l.Bytes;
        // The surface, then as much again, all of it marked.
        std::vector<uint8_t> pixels(static_cast<size_t>(pitch) * h * 2, Untouched);
        const HostPixelView view{pixels.data(), w, h, pitch, l.Bytes, l.R, l.G, l.B, l.A};
        ASSERT_TRUE(video->ConvertInto(view, x, y));
        size_t outside = 0, written = 0;
        for (size_t i = 0; i < pixels.size(); ++i) {
          const int row = static_cast<int>(i / pitch), column = static_cast<int>(i % pitch) / l.Bytes;
          const bool inFrame = row >= y && row < y + spec.Height && column >= x && column < x + width;
          if (!inFrame && pixels[i] != Untouched) ++outside;
          if (inFrame && pixels[i] != Untouched) ++written;
        }
        EXPECT_EQ(outside, 0u);
        EXPECT_GT(written, 0u);
      }
    }
  }
}

// An MPEG-2 stream that starts at 64 x 48 and whose fourth frame comes with
// a new sequence header of another size: a frame within the limit plays,
// scaled to the open's size; one past it is a decode error, which ends the
// movie where that frame would start.
TEST(MovieVideoLimit, AFrameThatGrowsPastTheLimitEndsTheMovie) {
  if (!HaveMovieEncoder("mpeg2video")) GTEST_SKIP() << "this build has no MPEG-2 encoder";
  ScratchFolder folder;
  MovieSpec start;
  start.Container = "mpeg2video";  // a bare stream: two of them one after the other are one
  start.Video = "mpeg2video";
  start.Frames = 3;
  const std::string first = folder.PosixPath() + "/start.m2v";
  ASSERT_EQ(WriteMovieFile(first, start), "");
  const struct {
    int Width, Height;
    HostMovieVideo::Due Grown;
  } cases[] = {
      {128, 96, HostMovieVideo::Due::Frame},
      {4096, 4100, HostMovieVideo::Due::End},  // 16,793,600 pixels
  };
  static_assert(4096 * 4100 > HostMovieMaxPixels && 128 * 96 <= HostMovieMaxPixels);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height));
    MovieSpec grown = start;
    grown.Width = c.Width;
    grown.Height = c.Height;
    grown.Frames = 1;
    const std::string second = folder.PosixPath() + "/grown" + std::to_string(c.Width) + ".m2v";
    ASSERT_EQ(WriteMovieFile(second, grown), "");
    std::vector<uint8_t> file = ReadMovieBytes(first);
    const std::vector<uint8_t> more = ReadMovieBytes(second);
    file.insert(file.end(), more.begin(), more.end());
    std::unique_ptr<HostMovieVideo> video;
    ASSERT_EQ(HostMovieVideo::Open(std::make_shared<HostMovieBytes>(file.data(), file.size()), &video),
              HostMovieVideo::Opened::Movie);
    ASSERT_EQ(video->Width(), 64);
    ASSERT_EQ(video->Height(), 48);
    const int64_t frame = video->TimePerFrame();
    for (int i = 0; i < 3; i++) {
      ASSERT_EQ(video->FrameAt(i * frame + frame / 2), HostMovieVideo::Due::Frame) << i;
    }
    EXPECT_EQ(video->FrameAt(3 * frame + frame / 2), c.Grown);
    if (c.Grown == HostMovieVideo::Due::Frame) {
      EXPECT_NEAR(video->FrameStart(), 3 * frame, 10);  // a frame's length is rounded to 100 ns
      std::vector<uint8_t> pixels(64 * 48 * 4);
      const HostPixelView view{pixels.data(), 64, 48, 64 * 4, 4, 0xFF0000, 0xFF00, 0xFF, 0};
      ASSERT_TRUE(video->ConvertInto(view, 0, 0));
      // Each quadrant's middle has the grown frame's colour there (lossy: within 24 a channel).
      for (const auto& [x, y] : {std::pair{16, 12}, {48, 12}, {16, 36}, {48, 36}}) {
        const uint32_t want = MovieFramePixel(grown, 0, x * 2, y * 2);
        for (int channel = 0; channel < 3; channel++) {
          const int got = pixels[(y * 64 + x) * 4 + channel];
          EXPECT_NEAR(got, static_cast<int>(want >> (8 * channel) & 0xFF), 24) << x << "," << y;
        }
      }
    }
  }
}

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A 48-byte AVI whose tag list claims 2 GB and whose one tag claims 1 GB:
// FFmpeg would allocate (and clear) the gigabyte before reading the tag.
TEST(MovieVideoLimit, ASizeFromADamagedHeaderTakesNoMemory) {
  static const char avi[] = "RIFF" "\x28\0\0\0" "AVI "
                            "LIST" "\xF0\xFF\xFF\x7F" "INFO"
                            "ISFT" "\0\0\0\x40" "xxxxxxxxxxxxxxxx";
  const std::vector<uint8_t> file(avi, avi + sizeof avi - 1);
  ASSERT_EQ(file.size(), 48u);
  const long before = PeakKilobytes();
  std::unique_ptr<HostMovieVideo> video;
  EXPECT_NE(HostMovieVideo::Open(std::make_shared<HostMovieBytes>(file.data(), file.size()), &video),
            HostMovieVideo::Opened::Movie);
  EXPECT_LT(PeakKilobytes() - before, 256 * 1024);
}

}  // namespace
