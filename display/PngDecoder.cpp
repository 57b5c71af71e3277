// PNG files through libpng. 16-bit channels are cut to 8 bits, 1-, 2- and
// 4-bit pixels become one byte each, grey images of 8 bits or less and
// images with a tRNS chunk are expanded, colours come out as B, G, R.
// libpng writes the rows straight into the tracked pixel block.
//
// libpng reports errors by longjmp back to the recovery point: between it
// and the library calls only plain data lives here, and every block made so
// far is reachable from a volatile pointer the recovery frees. Its messages
// are dropped: a file refused here may well be read by the next decoder.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "core/TrackedMemory.h"
#include "display/DecoderInput.h"
#include "display/ImageDecoders.h"
#include "render/ColorValues.h"

namespace {

// libpng's read context: the stream and where its data ends.
struct PngStreamSource {
  StreamRecord* Stream;
  int64_t End;  // bytes from the position at set-up to the end
  int64_t Position;
};

void ReadPngStreamData(png_structp png, png_bytep buffer, png_size_t length) {
  auto* source = static_cast<PngStreamSource*>(png_get_io_ptr(png));
  if (static_cast<uint64_t>(length) > static_cast<uint64_t>(source->End - source->Position) ||
      !ReadImageStream(source->Stream, buffer, static_cast<int64_t>(length))) {
    png_error(png, "Read Error");
  }
  source->Position += static_cast<int64_t>(length);
}

[[noreturn]] void AbortPngDecode(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void IgnorePngWarning(png_structp, png_const_charp) {}

int SetupPngStreamSource(png_structp png, PngStreamSource* source, StreamRecord* stream) {
  source->Stream = stream;
  source->End = MeasureRestOfImageStream(stream);
  source->Position = 0;
  png_set_read_fn(png, source, ReadPngStreamData);
  return 0;
}

void SetPngColorFormat(png_structp png, png_infop info, int colorType, bool expanded,
                       png_size_t rowBytes, png_uint_32 width, ColorFormat* format) {
  if (colorType == PNG_COLOR_TYPE_PALETTE && !expanded) {
    MakePaletteColorFormat(format);
    std::memset(format->Palette, 0, sizeof format->Palette);
    png_colorp entries = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &entries, &count) != 0) {
      for (int i = 0; i < count && i < 256; ++i) {
        format->Palette[i] =
            uint32_t{entries[i].red} << 16 | uint32_t{entries[i].green} << 8 | entries[i].blue;
      }
    }
  } else if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    if (rowBytes / 2 >= width) {
      // Grey in the low byte for all three channels, alpha in the high byte.
      MakeColorFormatUnlocked(format, 16, 0xFFu, 0xFFu, 0xFFu, 0xFF00u);
    } else {
      MakeGrayPaletteColorFormat(format);
    }
  } else if (png_get_channels(png, info) == 4) {
    MakeColorFormatUnlocked(format, 32, 0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u);
  } else {
    MakeRGB24ColorFormat(format);
  }
}

}  // namespace

int DecodePngImage(StreamRecord* stream, GraphImage* image) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, AbortPngDecode,
                                           IgnorePngWarning);
  if (png == nullptr) return -1;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return -1;
  }
  PngStreamSource source;
  png_bytep* volatile rows = nullptr;
  uint8_t* volatile pixels = nullptr;
  if (setjmp(png_jmpbuf(png))) {
    FreeTrackedMemory(rows);
    FreeTrackedMemory(pixels);
    png_destroy_read_struct(&png, &info, nullptr);
    return -1;
  }

  SetupPngStreamSource(png, &source, stream);
  png_set_sig_bytes(png, 0);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
  if (!ImageSizeAllowed(width, height, 0)) png_error(png, "image size");

  png_set_strip_16(png);
  png_set_packing(png);
  png_set_packswap(png);
  const bool expanded = (colorType == PNG_COLOR_TYPE_GRAY && bitDepth <= 8) ||
                        png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (expanded) png_set_expand(png);
  png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const png_size_t rowBytes = png_get_rowbytes(png, info);
  if (!ImageSizeAllowed(width, height, static_cast<int64_t>(rowBytes)))
    png_error(png, "image size");
  const int64_t blockBytes = static_cast<int64_t>(rowBytes) * height;

  rows = static_cast<png_bytep*>(ZK_ALLOC(static_cast<int>(sizeof(png_bytep) * height)));
  if (rows == nullptr) png_error(png, "out of memory");
  pixels = static_cast<uint8_t*>(ZK_ALLOC(static_cast<int>(blockBytes)));
  if (pixels == nullptr) png_error(png, "out of memory");
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels + y * rowBytes;
  png_read_image(png, rows);
  FreeTrackedMemory(rows);
  rows = nullptr;
  png_read_end(png, info);

  SetPngColorFormat(png, info, colorType, expanded, rowBytes, width, &image->Format);
  image->Width = static_cast<int>(width);
  image->Height = static_cast<int>(height);
  image->Pitch = static_cast<int>(rowBytes);
  image->Pixels = pixels;
  png_destroy_read_struct(&png, &info, nullptr);
  return 0;
}
