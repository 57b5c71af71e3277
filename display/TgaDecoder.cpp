// Truevision TGA: colour-mapped (types 1 and 9) and true-colour (types 2 and
// 10) images of 16 (X1R5G5B5, the attribute bit unused), 24 or 32 bits
// (A8R8G8B8), plain or run-length encoded, in any of the four orientations.
// Colour-mapped images are expanded into their map's format.
#include <algorithm>
#include <cstring>

#include "core/TrackedMemory.h"
#include "display/DecoderInput.h"
#include "display/ImageDecoders.h"
#include "render/ColorValues.h"

namespace {

constexpr int HeaderBytes = 18;
constexpr int FooterBytes = 26;
constexpr int64_t SideLimit = 4096;  // each side must be below it
constexpr int MapEntries = 256;

struct TgaHeader {
  int IdLength;
  int MapType;
  int ImageType;
  int MapFirst;
  int MapLength;
  int MapEntryBits;
  int OriginX, OriginY;
  int Width, Height;
  int PixelBits;
  int Descriptor;
};

TgaHeader ParseHeader(const uint8_t* h) {
  return {h[0],
          h[1],
          h[2],
          LoadLE16(h + 3),
          LoadLE16(h + 5),
          h[7],
          LoadLE16(h + 8),
          LoadLE16(h + 10),
          LoadLE16(h + 12),
          LoadLE16(h + 14),
          h[16],
          h[17]};
}

// The footer counts when its signature matches and the extension offset is 0;
// a stream too short to hold one has none.
bool HasFooter(StreamRecord* stream, int64_t streamBytes) {
  if (streamBytes < FooterBytes) return false;
  uint8_t footer[FooterBytes];
  if (!SeekImageStream(stream, streamBytes - FooterBytes) ||
      !ReadImageStream(stream, footer, sizeof footer)) {
    return false;
  }
  return LoadLE32(footer) == 0 && std::memcmp(footer + 8, "TRUEVISION-XFILE", 16) == 0;
}

// Where each pixel in file order lands: the first one in the corner the
// descriptor names, rows running in the named direction.
class PixelCursor {
 public:
  PixelCursor(uint8_t* block, int width, int height, int bytes, int descriptor)
      : block_(block),
        width_(width),
        height_(height),
        bytes_(bytes),
        bottomFirst_(!(descriptor & 0x20)),
        rightToLeft_(descriptor & 0x10) {}
  void Put(const uint8_t* value) {
    const int64_t row = bottomFirst_ ? height_ - 1 - row_ : row_;
    const int64_t column = rightToLeft_ ? width_ - 1 - column_ : column_;
    std::memcpy(block_ + (row * width_ + column) * bytes_, value, bytes_);
    if (++column_ == width_) column_ = 0, ++row_;
  }

 private:
  uint8_t* block_;
  int64_t width_, height_;
  int bytes_;
  bool bottomFirst_, rightToLeft_;
  int64_t row_ = 0, column_ = 0;
};

// Places `pixels` values of `valueBytes` bytes; a colour-mapped image has
// 1-byte indices looked up in `map`.
void PlacePixels(const uint8_t* values, int64_t pixels, int valueBytes, const uint8_t* map,
                 int entryBytes, PixelCursor* cursor) {
  for (int64_t i = 0; i < pixels; ++i, values += valueBytes) {
    cursor->Put(map != nullptr ? map + values[0] * entryBytes : values);
  }
}

// Run-length packets until `pixels` are placed or the data ends; packets
// past the picture are cut there, pixels the data never reaches stay 0.
void DecodePackets(const uint8_t* data, int64_t size, int64_t pixels, int valueBytes,
                   const uint8_t* map, int entryBytes, PixelCursor* cursor) {
  int64_t at = 0, placed = 0;
  while (placed < pixels && at < size) {
    const uint8_t packet = data[at++];
    int64_t count = std::min<int64_t>((packet & 0x7F) + 1, pixels - placed);
    if (packet & 0x80) {
      if (at + valueBytes > size) return;
      const uint8_t* value = map != nullptr ? map + data[at] * entryBytes : data + at;
      for (int64_t i = 0; i < count; ++i) cursor->Put(value);
      at += valueBytes;
    } else {
      count = std::min(count, (size - at) / valueBytes);
      if (count == 0) return;
      PlacePixels(data + at, count, valueBytes, map, entryBytes, cursor);
      at += count * valueBytes;
    }
    placed += count;
  }
}

int DecodeTgaInto(StreamRecord* stream, GraphImage* image, uint8_t** block, uint8_t** scratch) {
  const int64_t streamBytes = MeasureImageStream(stream);
  if (streamBytes < 0) return -1;
  const bool footer = HasFooter(stream, streamBytes);
  uint8_t raw[HeaderBytes];
  if (!SeekImageStream(stream, 0) || !ReadImageStream(stream, raw, sizeof raw)) return -1;
  const TgaHeader h = ParseHeader(raw);

  const bool mapped = h.ImageType == 1 || h.ImageType == 9;
  const bool rle = h.ImageType == 9 || h.ImageType == 10;
  const int depth = mapped ? h.MapEntryBits : h.PixelBits;
  if (h.ImageType != 1 && h.ImageType != 2 && h.ImageType != 9 && h.ImageType != 10) return -1;
  if (h.OriginX != 0 || h.OriginY != 0 || h.Width >= SideLimit || h.Height >= SideLimit) return -1;
  if (depth != 16 && depth != 24 && depth != 32) return -1;
  if (mapped && (h.MapType != 1 || h.PixelBits != 8 || h.MapFirst + h.MapLength > MapEntries)) {
    return -1;
  }
  const int bytes = depth / 8;
  const int64_t pitch = int64_t{h.Width} * bytes;
  const int64_t pixels = int64_t{h.Width} * h.Height;
  if (!ImageSizeAllowed(h.Width, h.Height, pitch)) return -1;

  int64_t at = HeaderBytes + h.IdLength;
  if (!mapped && h.MapType == 1) at += int64_t{h.MapLength} * ((h.MapEntryBits + 7) / 8);
  uint8_t map[MapEntries * 4] = {};
  if (mapped) {
    const int64_t mapBytes = int64_t{h.MapLength} * bytes;
    if (!SeekImageStream(stream, at) ||
        !ReadImageStream(stream, map + h.MapFirst * bytes, mapBytes)) {
      return -1;
    }
    at += mapBytes;
  }
  const int valueBytes = mapped ? 1 : bytes;
  const int64_t dataEnd = streamBytes - (footer ? FooterBytes : 0);
  if (at > dataEnd || !SeekImageStream(stream, at)) return -1;
  if (!rle && dataEnd - at < pixels * valueBytes) return -1;

  const bool fileOrder = (h.Descriptor & 0x30) == 0x20;  // top row first, left to right
  *block = static_cast<uint8_t*>(rle ? ZK_ALLOC_ZEROED(static_cast<int>(pitch * h.Height))
                                     : ZK_ALLOC(static_cast<int>(pitch * h.Height)));
  if (*block == nullptr) return -1;
  if (!rle && !mapped && fileOrder) {
    if (!ReadImageStream(stream, *block, pitch * h.Height)) return -1;
  } else {
    // A packet holds at least one pixel: RLE data never needs more than a
    // header byte and a value per pixel, and what follows is never read.
    const int64_t dataBytes =
        rle ? std::min(dataEnd - at, pixels * (valueBytes + 1)) : pixels * valueBytes;
    *scratch = static_cast<uint8_t*>(ZK_ALLOC(static_cast<int>(dataBytes)));
    if (*scratch == nullptr || !ReadImageStream(stream, *scratch, dataBytes)) return -1;
    PixelCursor cursor(*block, h.Width, h.Height, bytes, h.Descriptor);
    const uint8_t* lookup = mapped ? map : nullptr;
    if (rle) {
      DecodePackets(*scratch, dataBytes, pixels, valueBytes, lookup, bytes, &cursor);
    } else {
      PlacePixels(*scratch, pixels, valueBytes, lookup, bytes, &cursor);
    }
  }

  if (depth == 16) {
    MakeColorFormatUnlocked(&image->Format, 16, 0x7C00u, 0x03E0u, 0x001Fu, 0);
  } else if (depth == 24) {
    MakeRGB24ColorFormat(&image->Format);
  } else {
    MakeColorFormatUnlocked(&image->Format, 32, 0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u);
  }
  image->Width = h.Width;
  image->Height = h.Height;
  image->Pitch = static_cast<int>(pitch);
  image->Pixels = *block;
  return 0;
}

}  // namespace

int DecodeTgaImage(StreamRecord* stream, GraphImage* image) {
  uint8_t* block = nullptr;
  uint8_t* scratch = nullptr;
  const int result = DecodeTgaInto(stream, image, &block, &scratch);
  FreeTrackedMemory(scratch);
  if (result != 0) FreeTrackedMemory(block);
  return result;
}
