// The movie video glue's conversion into surfaces: the frame's rows land in
// the view's rectangle and nowhere else, whatever the frame's width.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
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

}  // namespace
