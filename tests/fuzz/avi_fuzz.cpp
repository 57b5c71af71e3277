// libFuzzer target: an AVI file from outside, as the multimedia stand-in
// reads it: the open, the frames at times across the stream (its seeks), and
// frames read and converted as they go into a sample's surface. Nothing may
// crash or read outside the data, and what is read must hold together.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/HostAviFile.h"
#include "host/HostPixels.h"

namespace {

constexpr int SurfaceSide = 64;

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HostAviBytes bytes(data, size);
  HostAviReader reader;
  if (!reader.Open(&bytes)) return 0;
  const uint32_t count = reader.FrameCount();
  const int64_t duration = reader.Duration();
  if (!reader.HasVideo()) {
    Check(count == 0 && duration == 0);
    return 0;
  }
  const HostAviVideoFormat& f = reader.Video();
  Check(f.Width >= 1 && f.Width <= HostAviMaxSide && f.Height >= 1 && f.Height <= HostAviMaxSide);
  Check(f.Stride % 4 == 0 && f.Stride >= static_cast<size_t>(f.Width) * (f.Bits / 8));
  Check(f.FrameBytes == f.Stride * f.Height && f.Rate > 0 && f.Scale > 0);
  Check(static_cast<uint64_t>(count) * 8 <= size && duration >= 0);

  // Seeks: the frame at times across the stream never goes back, and the
  // end is the end.
  uint32_t last = 0;
  for (int step = -1; step <= 9; ++step) {
    const uint32_t at = reader.FrameAt(duration / 8 * step);
    Check(at >= last && at <= count);
    last = at;
  }
  Check(reader.FrameAt(duration) == count);
  const bool framesLastATick = f.Rate <= static_cast<uint64_t>(f.Scale) * 10000000;
  for (uint32_t i = 0; i < std::min<uint32_t>(count, 4) && framesLastATick; ++i) {
    Check(reader.FrameAt(reader.FrameTime(i)) == i);
  }

  // Frames at the start, the middle and the end, into a surface's corner.
  std::vector<uint32_t> surface(SurfaceSide * SurfaceSide);
  const HostPixelView dest{reinterpret_cast<uint8_t*>(surface.data()), SurfaceSide, SurfaceSide,
                           SurfaceSide * 4, 4, 0xF800, 0x07E0, 0x001F, 0};
  std::vector<uint8_t> pixels;
  for (uint32_t index : {0u, count / 2, count - 1}) {
    if (index >= count) continue;
    if (reader.ReadFrame(index, &pixels) != HostAviReader::FrameRead::Read) continue;
    Check(pixels.size() == f.FrameBytes);
    HostConvertRect(dest, 0, 0, reader.FrameView(pixels), 0, 0, std::min(f.Width, SurfaceSide),
                    std::min(f.Height, SurfaceSide));
  }
  return 0;
}
