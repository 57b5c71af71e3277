// The library's raw format: "BGRA", a channel code (8 or 16 bits per
// channel), width and height, then the pixels top row first without padding,
// each B, G, R, A. 16-bit channels keep their high byte.
#include <cstring>

#include "core/TrackedMemory.h"
#include "display/DecoderInput.h"
#include "display/ImageDecoders.h"
#include "render/ColorValues.h"

namespace {

constexpr int HeaderBytes = 16;
constexpr uint32_t EightBitChannels = 0x08080808u;
constexpr uint32_t SixteenBitChannels = 0x10101010u;

}  // namespace

// The image's fields are filled only after every pixel byte has arrived, so a return of -1 leaves
// them untouched. On success the pixel block stays allocated and is handed over through
// image->Pixels.
int DecodeBgraImage(StreamRecord* stream, GraphImage* image) {
  const int64_t streamBytes = MeasureImageStream(stream);
  uint8_t header[HeaderBytes];
  if (streamBytes < 0 || !ReadImageStream(stream, header, sizeof header)) return -1;
  const uint32_t code = LoadLE32(header + 4);
  if (std::memcmp(header, "BGRA", 4) != 0 ||
      (code != EightBitChannels && code != SixteenBitChannels)) {
    return -1;
  }
  const int64_t width = LoadLE32(header + 8);
  const int64_t height = LoadLE32(header + 12);
  // Width and height are unsigned 32-bit fields held in 64 bits, so width * 4 cannot overflow
  // here. The products and int casts below rely on this check having passed.
  if (!ImageSizeAllowed(width, height, width * 4)) return -1;
  const int64_t blockBytes = width * height * 4;
  const int64_t channelBytes = code == EightBitChannels ? 1 : 2;
  // A 2 x 3 image with 16-bit channels needs 16 + 24 * 2 = 64 bytes; a shorter stream is refused
  // before the pixel block is allocated.
  if (streamBytes < HeaderBytes + blockBytes * channelBytes) return -1;
  auto* pixels = static_cast<uint8_t*>(ZK_ALLOC(static_cast<int>(blockBytes)));
  if (pixels == nullptr) return -1;
  bool read = true;
  if (code == EightBitChannels) {
    read = ReadImageStream(stream, pixels, blockBytes);
  } else {
    const int64_t rowBytes = width * 8;
    auto* row = static_cast<uint8_t*>(ZK_ALLOC(static_cast<int>(rowBytes)));
    read = row != nullptr;
    for (int64_t y = 0; read && y < height; ++y) {
      read = ReadImageStream(stream, row, rowBytes);
      uint8_t* to = pixels + y * width * 4;
      // Channels are stored low byte first, so the bytes 34 12 (0x1234) give 0x12.
      for (int64_t i = 0; read && i < width * 4; ++i) to[i] = row[i * 2 + 1];
    }
    FreeTrackedMemory(row);
  }
  if (!read) {
    FreeTrackedMemory(pixels);
    return -1;
  }
  MakeColorFormatUnlocked(&image->Format, 32, 0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u);
  image->Width = static_cast<int>(width);
  image->Height = static_cast<int>(height);
  image->Pitch = static_cast<int>(width * 4);
  image->Pixels = pixels;
  return 0;
}
