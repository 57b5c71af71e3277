/*
 * Serialises small image descriptions into complete file bytes in memory. BMP, TGA, DDS and BGRA
 * are assembled field by field, mostly through the little-endian Put16 and Put32, and their fields
 * are largely written as given, without checks against the pixel data. PNG and JPEG go through
 * libpng and libjpeg, which write into memory and are set up in the call order those libraries
 * need.
 */
#include "support/ImageWriters.h"

#include <png.h>

#include <algorithm>
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace image_writers {

// Low byte first whatever the host's byte order: 0x1234 is stored as 34 12.
void Put16(Bytes* out, uint32_t value) {
  out->push_back(static_cast<uint8_t>(value));
  out->push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(Bytes* out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// ---- BMP ----

Bytes WriteBmp(const Bmp& bmp) {
  // The info header, masks and palette are built first, because the file header in front of them
  // needs their total size.
  Bytes header;
  Put32(&header, bmp.HeaderSize);
  Put32(&header, static_cast<uint32_t>(bmp.Width));
  Put32(&header, static_cast<uint32_t>(bmp.Height));
  Put16(&header, 1);
  Put16(&header, bmp.BitCount);
  Put32(&header, bmp.Compression);
  Put32(&header, static_cast<uint32_t>(bmp.Data.size()));
  Put32(&header, 2835);
  Put32(&header, 2835);
  Put32(&header, static_cast<uint32_t>(bmp.Palette.size()));
  Put32(&header, 0);
  for (uint32_t mask : bmp.Masks) Put32(&header, mask);
  // Pads a longer header to its declared size before the palette, so masks fall inside it. With a
  // 40-byte header they follow it instead and count towards the data offset.
  if (bmp.HeaderSize > 40) header.resize(std::max<size_t>(header.size(), bmp.HeaderSize), 0);
  for (uint32_t entry : bmp.Palette) Put32(&header, entry & 0x00FFFFFFu);

  Bytes out = {'B', 'M'};
  // With a 40-byte header and no masks, two palette entries give 14 + 40 + 8 = 62.
  const uint32_t offset =
      bmp.DataOffset >= 0 ? static_cast<uint32_t>(bmp.DataOffset) : 14 + header.size();
  Put32(&out, static_cast<uint32_t>(offset + bmp.Data.size()));
  Put32(&out, 0);
  Put32(&out, offset);
  out.insert(out.end(), header.begin(), header.end());
  // A larger given offset leaves a zero gap before the pixels. A smaller one is still written to
  // the header, but the max keeps the bytes already there from being cut.
  out.resize(std::max<size_t>(out.size(), offset), 0);
  out.insert(out.end(), bmp.Data.begin(), bmp.Data.end());
  return out;
}

Bytes PackBmpRows(int width, int height, int bits, bool topDown,
                  const std::function<uint32_t(int x, int y)>& value) {
  // Rounds the row's bits up to whole 32-bit units: 3 pixels of 24 bits are 72 bits, so 3 units or
  // 12 bytes, the last 3 being padding.
  const size_t pitch = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
  Bytes out(pitch * height, 0);
  for (int row = 0; row < height; ++row) {
    const int y = topDown ? row : height - 1 - row;
    uint8_t* line = out.data() + row * pitch;
    for (int x = 0; x < width; ++x) {
      const uint32_t v = value(x, y);
      if (bits < 8) {
        const int bit = x * bits;
        // The leftmost pixel takes the highest bits. At 4 bits, x = 0 shifts by 4 and x = 1 by 0.
        // A value must fit in its bits or it spills into its neighbour.
        line[bit / 8] |= static_cast<uint8_t>(v << (8 - bits - bit % 8));
      } else {
        for (int i = 0; i < bits / 8; ++i)
          line[x * (bits / 8) + i] = static_cast<uint8_t>(v >> (8 * i));
      }
    }
  }
  return out;
}

// ---- TGA ----

Bytes WriteTga(const Tga& tga) {
  Bytes out;
  // The length field is one byte, so an Id must stay within 255 characters to match it.
  out.push_back(static_cast<uint8_t>(tga.Id.size()));
  out.push_back(tga.MapType);
  out.push_back(tga.ImageType);
  Put16(&out, tga.MapFirst);
  Put16(&out, tga.MapLength);
  out.push_back(tga.MapEntryBits);
  Put16(&out, tga.OriginX);
  Put16(&out, tga.OriginY);
  Put16(&out, tga.Width);
  Put16(&out, tga.Height);
  out.push_back(tga.PixelBits);
  out.push_back(tga.Descriptor);
  out.insert(out.end(), tga.Id.begin(), tga.Id.end());
  out.insert(out.end(), tga.Map.begin(), tga.Map.end());
  out.insert(out.end(), tga.Data.begin(), tga.Data.end());
  if (tga.Footer) {
    // Two zero offsets say that no extension or developer area exists; with the 18 signature bytes
    // the footer is 26 bytes long.
    Put32(&out, 0);
    Put32(&out, 0);
    const char signature[] = "TRUEVISION-XFILE.";
    out.insert(out.end(), signature, signature + sizeof signature);  // with the zero byte
  }
  return out;
}

// ---- DDS ----

Bytes WriteDds(const Dds& dds) {
  Bytes out(dds.Signature.begin(), dds.Signature.end());
  // The signature is made exactly four bytes, padded with spaces or cut, so the header stays at
  // its fixed place.
  out.resize(4, ' ');
  Bytes header(124, 0);
  // Offsets count from the header's start, four less than in the file.
  auto at = [&](size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) header[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  at(0, 124);
  at(4, dds.Flags);
  at(8, dds.Height);
  at(12, dds.Width);
  at(16, dds.Pitch);
  at(72, 32);
  at(76, dds.FormatFlags);
  at(80, dds.FourCC);
  at(84, dds.BitCount);
  for (int i = 0; i < 4; ++i) at(88 + 4 * i, dds.Masks[i]);
  at(104, 0x1000);  // caps: texture
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), dds.Data.begin(), dds.Data.end());
  return out;
}

// ---- Raw BGRA ----

Bytes WriteBgra(uint32_t channelCode, uint32_t width, uint32_t height, const Bytes& pixels) {
  Bytes out = {'B', 'G', 'R', 'A'};
  Put32(&out, channelCode);
  Put32(&out, width);
  Put32(&out, height);
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

// ---- PNG ----

namespace {

void AppendPngData(png_structp png, png_bytep data, png_size_t length) {
  // The pointer is the Bytes object given to png_set_write_fn, which must outlive the write calls.
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Memory needs no flush, but a null callback would make libpng use its default, which treats the
// pointer as a FILE.
void FlushPngData(png_structp) {}

// A fixture the encoder refuses is a fault of the test itself.
[[noreturn]] void FailPngWrite(png_structp, png_const_charp message) {
  std::fprintf(stderr, "PNG fixture refused: %s\n", message);
  // libpng requires that an error handler does not return; aborting also spares WritePng a setjmp.
  std::abort();
}

}  // namespace

Bytes WritePng(const Png& spec) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, FailPngWrite, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, AppendPngData, FlushPngData);
  png_set_IHDR(png, info, spec.Width, spec.Height, spec.BitDepth, spec.ColorType,
               spec.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  for (uint32_t entry : spec.Palette) {
    palette.push_back({static_cast<png_byte>(entry >> 16), static_cast<png_byte>(entry >> 8),
                       static_cast<png_byte>(entry)});
  }
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  if (!spec.Transparency.empty()) {
    if (spec.ColorType == PNG_COLOR_TYPE_PALETTE) {
      // Palette images take one alpha per entry, in palette order; the other types take a single
      // transparent colour.
      png_set_tRNS(png, info, spec.Transparency.data(), static_cast<int>(spec.Transparency.size()),
                   nullptr);
    } else {
      auto value = [&](size_t i) {
        // Samples are read high byte first, so 12 34 gives 0x1234. Grey needs 2 bytes of
        // Transparency and RGB needs 6.
        return static_cast<png_uint_16>(spec.Transparency[i] << 8 | spec.Transparency[i + 1]);
      };
      png_color_16 colour{};
      if (spec.ColorType == PNG_COLOR_TYPE_GRAY) {
        colour.gray = value(0);
      } else {
        colour.red = value(0), colour.green = value(2), colour.blue = value(4);
      }
      png_set_tRNS(png, info, nullptr, 0, &colour);
    }
  }
  png_write_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  std::vector<png_bytep> rows;
  Bytes copy = spec.Rows;
  // Short rows are filled with zeros so libpng never reads past the end. The resize comes before
  // the row pointers are taken, since it may move the buffer.
  copy.resize(rowBytes * spec.Height, 0);
  for (int y = 0; y < spec.Height; ++y) rows.push_back(copy.data() + y * rowBytes);
  // Also makes the Adam7 passes itself, so interlaced images need the same full rows.
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// ---- JPEG ----

Bytes WriteJpeg(int width, int height, int components, const Bytes& samples, bool progressive) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  // The error manager must be in place before the compressor is created, since creation can
  // already report errors.
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  // The defaults depend on the input colour space and overwrite earlier settings, so quality and
  // progression come after this call.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg takes a non-const row but just reads it. The samples must hold width * height *
    // components bytes, without row padding.
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() + cinfo.next_scanline * width * components);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // The buffer and size are final once compression has finished. libjpeg allocated the buffer with
  // malloc and leaves it to the caller, hence the copy and the free.
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

}  // namespace image_writers
