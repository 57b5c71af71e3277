/*
 * Works on decoded images in memory, addressing each pixel from the row pitch and the pixel size.
 * Pixel reads bring packed formats of 1 to 4 bytes to one 32-bit colour, and mirroring swaps raw
 * pixels without looking at their format. The DIB hand-over shares the image's block when its
 * layout already fits and otherwise builds a new one, so the caller must use the result to know
 * which block to free. A shared block dies with the image.
 */
#include "display/GraphImage.h"

#include <cstring>

#include "core/TrackedMemory.h"
#include "display/DecoderInput.h"
#include "render/ColorValues.h"
#include "render/ConvertColorBlt.h"

namespace {

uint8_t* PixelAt(const GraphImage* image, int x, int y) {
  // The products are taken in 64 bits, so a large image cannot overflow int on the way to the
  // address. The coordinates are not checked here; callers keep them in range.
  return static_cast<uint8_t*>(image->Pixels) + static_cast<int64_t>(y) * image->Pitch +
         static_cast<int64_t>(x) * image->Format.PixelByte;
}

// A channel of `width` bits as a byte whose top bit is the channel's top bit.
uint32_t ChannelByte(uint32_t value, uint32_t mask, int shift, int width) {
  // A shift of 32 or more is undefined for a 32-bit value, so such a channel reads as 0.
  if (width == 0 || shift >= 32) return 0;
  const uint32_t channel = (value & mask) >> shift;
  // Narrow channels move up and wide ones lose their low bits: a 6-bit 63 becomes 252, a 10-bit
  // 1023 becomes 255.
  return width <= 8 ? (channel << (8 - width)) & 0xFF : (channel >> (width - 8)) & 0xFF;
}

bool IsDibLayout(const ColorFormat& f) {
  return f.ColorBitDepth == 24 && f.PixelByte == 3 && f.RM == 0xFF0000u && f.GM == 0xFF00u &&
         f.BM == 0xFFu;
}

}  // namespace

int MirrorGraphImage(GraphImage* image) {
  if (image->Pixels == nullptr || image->Width <= 0 || image->Height <= 0) return -1;
  const int bytes = image->Format.PixelByte;
  // The swap buffer holds 4 bytes, so larger pixels must not reach the copies.
  if (bytes < 1 || bytes > 4) return 0;
  uint8_t swap[4];
  for (int y = 0; y < image->Height; ++y) {
    // The two ends meet in the middle: a width of 5 swaps 0 with 4 and 1 with 3, and column 2
    // stays.
    for (int left = 0, right = image->Width - 1; left < right; ++left, --right) {
      uint8_t* a = PixelAt(image, left, y);
      uint8_t* b = PixelAt(image, right, y);
      std::memcpy(swap, a, bytes);
      std::memcpy(a, b, bytes);
      std::memcpy(b, swap, bytes);
    }
  }
  return 0;
}

uint32_t ReadGraphImagePixel(const GraphImage* image, int x, int y) {
  if (image->Pixels == nullptr || x < 0 || y < 0 || x >= image->Width || y >= image->Height) {
    return 0;
  }
  const ColorFormat& f = image->Format;
  const uint8_t* p = PixelAt(image, x, y);
  uint32_t value;
  switch (f.PixelByte) {
    case 1:
      return f.Palette[p[0]] & 0x00FFFFFFu;
    case 2:
      value = LoadLE16(p);
      break;
    case 3:
      value = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
      break;
    case 4:
      value = LoadLE32(p);
      break;
    default:
      return 0;
  }
  uint32_t colour = ChannelByte(value, f.RM, f.RL, f.RW) << 16 |
                    ChannelByte(value, f.GM, f.GL, f.GW) << 8 |
                    ChannelByte(value, f.BM, f.BL, f.BW);
  if (f.AW != 0) colour |= ChannelByte(value, f.AM, f.AL, f.AW) << 24;
  return colour;
}

int FreeGraphImage(GraphImage* image) {
  if (image->Pixels != nullptr) FreeTrackedMemory(image->Pixels);
  // Zeroing the record also clears Pixels, so a second call frees nothing.
  std::memset(image, 0, sizeof *image);
  return 0;
}

int MakeDIB24FromGraphImage(const GraphImage* image, BITMAPINFO* header, void** pixels,
                            int copyFlag) {
  std::memset(header, 0, sizeof *header);
  BITMAPINFOHEADER& h = header->bmiHeader;
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = image->Width;
  // A negative height marks the DIB as top-down, matching the image's row order.
  h.biHeight = -image->Height;
  h.biPlanes = 1;
  h.biBitCount = 24;
  *pixels = nullptr;

  // Rounded up to a multiple of 4: a width of 5 needs 15 bytes and gets 16.
  const int64_t dibPitch = (int64_t{image->Width} * 3 + 3) / 4 * 4;
  const int64_t blockBytes = dibPitch * image->Height;
  // A copy flag of 1 rules out sharing, so even a matching image goes through the conversion into
  // a block of its own.
  const bool sameLayout = IsDibLayout(image->Format) && copyFlag != 1;
  if (sameLayout && image->Pitch == dibPitch) {
    *pixels = image->Pixels;
    return copyFlag;
  }
  // The allocator takes an int, so larger sizes are refused along with empty images.
  if (blockBytes <= 0 || blockBytes > INT32_MAX) return -1;
  auto* block = static_cast<uint8_t*>(ZK_ALLOC(static_cast<int>(blockBytes)));
  if (block == nullptr) return -1;
  if (sameLayout) {
    for (int y = 0; y < image->Height; ++y) {
      uint8_t* row = block + y * dibPitch;
      std::memcpy(row, PixelAt(image, 0, y), static_cast<size_t>(image->Width) * 3);
      // Clears the padding bytes that the pixel copy does not fill; at a width of 5 that is one
      // byte per row.
      std::memset(row + image->Width * 3, 0, static_cast<size_t>(dibPitch - image->Width * 3));
    }
  } else {
    ColorFormat rgb24{};
    MakeRGB24ColorFormat(&rgb24);
    const RECT whole = {0, 0, image->Width, image->Height};
    std::memset(block, 0, static_cast<size_t>(blockBytes));
    if (ConvertColorBlt(block, static_cast<int>(dibPitch), &rgb24, image->Pixels, image->Pitch,
                        &image->Format, nullptr, 0, nullptr, 0, 0, &whole, 0, 0, 0, 0, 0, 0,
                        0) == -1) {
      FreeTrackedMemory(block);
      return -1;
    }
  }
  *pixels = block;
  return 1;
}
