// libFuzzer target: a movie file from outside, as the multimedia stand-in
// opens it, through an in-memory reader: the open, the frames at times
// across the stream (forward, back and far ahead: its seeks), each frame
// converted into surfaces of the formats samples have, and the sound read on
// and after a seek. FFmpeg's parsers are fuzzed where they are made; this
// runs our glue over what they hand out (sizes, formats, time stamps, a
// file without video, empty frames, a file that ends mid-frame). Nothing
// may crash or read outside the data, and what is reported must hold
// together.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "host/HostMultiMediaDecoder.h"

namespace {

// Larger frames (where the build's frame limit allows them) are opened and
// timed but not converted: the run stays fast.
constexpr int64_t ConvertPixelLimit = 1 << 18;

// A broken promise names itself, then stops the run.
#define Check(holds)                                         \
  do {                                                       \
    if (!(holds)) {                                          \
      std::fprintf(stderr, "movie_fuzz: %s\n", #holds);     \
      __builtin_trap();                                      \
    }                                                        \
  } while (false)

struct Layout {
  int Bytes;
  uint32_t R, G, B, A;
};
constexpr Layout Layouts[] = {
    {4, 0xFF0000, 0xFF00, 0xFF, 0},  // the screen's and the stream's own
    {2, 0xF800, 0x07E0, 0x001F, 0},  // a 16-bit screen, an overlay
    {3, 0xFF0000, 0xFF00, 0xFF, 0},  // 24-bit RGB samples
    {2, 0x0F00, 0x00F0, 0x000F, 0xF000},  // one libswscale does not write
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto source = std::make_shared<HostMovieBytes>(data, size);
  std::unique_ptr<HostMovieVideo> video;
  const HostMovieVideo::Opened opened = HostMovieVideo::Open(source, &video);
  if (opened == HostMovieVideo::Opened::Unreadable || opened == HostMovieVideo::Opened::NoDecoder) {
    Check(video == nullptr);
    return 0;
  }
  Check(video != nullptr);
  const int width = video->Width(), height = video->Height();
  const int64_t duration = video->Duration();
  if (opened == HostMovieVideo::Opened::NoVideo) {
    Check(width == 0 && height == 0);
    Check(video->FrameAt(0) == HostMovieVideo::Due::End);
  } else {
    Check(width >= 1 && width <= HostMovieMaxSide && height >= 1 && height <= HostMovieMaxSide);
    Check(int64_t{width} * height <= HostMovieMaxPixels);
    Check(duration >= 0 && video->TimePerFrame() > 0);
    // A surface with a frame-sized hole in a margin that must stay untouched.
    const bool convert = int64_t{width} * height <= ConvertPixelLimit;
    const int side = 2;
    std::vector<uint8_t> surface;
    const int64_t step = std::max<int64_t>(duration / 4, 1);  // a year at most
    const int64_t times[] = {0, step, step / 2, 3 * step, step, duration, duration + step,
                             step * 40, INT64_MAX, 0};
    int layout = 0;
    for (int64_t time : times) {
      if (video->FrameAt(time) != HostMovieVideo::Due::Frame || !convert) continue;
      const Layout& l = Layouts[layout++ % 4];
      const int pitch = (width + 2 * side) * l.Bytes;
      surface.assign(static_cast<size_t>(pitch) * (height + 2 * side), 0xA5);
      const HostPixelView view{surface.data(), width + 2 * side, height + 2 * side, pitch,
                               l.Bytes, l.R, l.G, l.B, l.A};
      video->ConvertInto(view, side, side);  // false for a frame libswscale cannot convert
      // Nothing outside the frame's rectangle is written (libswscale's code
      // is not watched by the sanitizer: a stray write shows only here).
      for (size_t i = 0; i < surface.size(); i++) {
        const int row = static_cast<int>(i / pitch), column = static_cast<int>(i % pitch) / l.Bytes;
        const bool inFrame = row >= side && row < side + height && column >= side && column < side + width;
        Check(inFrame || surface[i] == 0xA5);
      }
    }
  }
  // The sound: on from the start, after a seek, and past its end.
  // (Reads come from the stream time at 44,100 Hz.)
  if (std::unique_ptr<HostMovieSound> sound = HostMovieSound::Open(source)) {
    std::vector<int16_t> block(2 * 2048);
    sound->Read(0, block.data(), 2048);
    sound->Read(2048, block.data(), 2048);
    sound->Read(HostMovieSoundRate * 2, block.data(), 2048);
    sound->Read(1000, block.data(), 2048);
    sound->Read(int64_t{HostMovieSoundRate} * 3600, block.data(), 2048);
  }
  return 0;
}
