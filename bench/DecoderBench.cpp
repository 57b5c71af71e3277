// The image decoders against their peers on the same files: PNG against
// libpng called directly, JPEG against libjpeg-turbo called directly, and
// all three (with BMP) against SDL_image and stb_image. Each peer is set up
// for the result ours gives (B, G, R rows for libpng and libjpeg, whatever
// layout the others choose), and its pixels are compared with ours once per
// file; a difference is printed as a CHECK line.
//
// The pictures: a "photo" (smooth colour fields under fine noise, which no
// filter predicts) and a "screenshot" (flat panels, frames and rows of small
// dark marks like text), at 1024 x 768 and 4096 x 4096.
#include <SDL_image.h>
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>
#include <stb/stb_image.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/MemoryStream.h"
#include "display/GraphImage.h"
#include "display/ImageDecoders.h"
#include "support/ImageWriters.h"

namespace {

using image_writers::Bytes;

enum class Picture { Photo, Screenshot };
enum class Kind { Png, Jpeg, Bmp };

// Each step can be undone, so different pixel indices give different values, while neighbouring
// ones look unrelated. Zero stays zero.
uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  return x ^ (x >> 16);
}

// R, G, B rows, top first.
Bytes MakePicture(Picture picture, int w, int h) {
  Bytes rgb(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      const uint32_t noise = Hash(static_cast<uint32_t>(y * w + x));
      if (picture == Picture::Photo) {
        // Both coordinates are scaled by the width, so the colour fields keep their proportions
        // and a larger picture shows them enlarged, not repeated.
        const double u = x * 1024.0 / w, v = y * 1024.0 / w;
        const double base[3] = {128 + 90 * std::sin(u / 97 + v / 141), 120 + 80 * std::sin(u / 61 - v / 83),
                                110 + 70 * std::cos((u + v) / 173)};
        for (int c = 0; c < 3; ++c) {
          // Five separate bits per channel give noise from -16 to 15. With the amplitudes above,
          // the sums stay within 22 to 233, so the clamp matters only if those are raised.
          const int n = static_cast<int>((noise >> (8 * c)) & 0x1F) - 16;
          p[c] = static_cast<uint8_t>(std::min(255.0, std::max(0.0, base[c] + n)));
        }
      } else {
        // Panels of 256 x 192 with a frame, a title bar and lines of marks.
        const int px = x % 256, py = y % 192;
        // One value per panel, the same for all its pixels, so a title bar is a flat colour. The
        // factor 97 keeps panels distinct while fewer than 97 lie side by side; 4096 pixels hold
        // 16.
        const uint32_t panel = Hash(static_cast<uint32_t>((y / 192) * 97 + x / 256));
        uint8_t r = 0xF0, g = 0xF0, b = 0xF0;
        // The order of the tests matters: the frame wins over the title bar, and the bar over the
        // text, whose row pattern would otherwise begin at row 18.
        if (px < 2 || py < 2) {
          r = g = b = 0x40;
        } else if (py < 20) {
          r = static_cast<uint8_t>(panel), g = static_cast<uint8_t>(panel >> 8), b = 0xC0;
        } else if (py % 14 >= 4 && py % 14 < 12 && px > 8 && px < 240 && ((noise & 3) == 0)) {
          r = g = b = 0x10;  // text
        }
        p[0] = r, p[1] = g, p[2] = b;
      }
    }
  }
  return rgb;
}

Bytes Encode(Kind kind, const Bytes& rgb, int w, int h) {
  switch (kind) {
    case Kind::Png: {
      image_writers::Png png;
      png.Width = w;
      png.Height = h;
      png.Rows = rgb;
      return image_writers::WritePng(png);
    }
    case Kind::Jpeg:
      // JPEG loses detail, so decoded pixels can't be held against `rgb`; CheckOnce compares two
      // decoders' results instead.
      return image_writers::WriteJpeg(w, h, 3, rgb);
    case Kind::Bmp: {
      image_writers::Bmp bmp;
      bmp.Width = w;
      bmp.Height = h;  // bottom-up, as most files are
      bmp.Data = image_writers::PackBmpRows(w, h, 24, false, [&](int x, int y) {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
        // Hands over each pixel as 0x00RRGGBB, read from the R, G, B bytes.
        return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
      });
      return image_writers::WriteBmp(bmp);
    }
  }
  return {};
}

struct BenchFile {
  Bytes File;
  int W, H;
};

// Encodes a file on first request and keeps it until the program ends, so all decoders of one kind
// and picture read identical bytes. The returned reference stays valid because later insertions
// don't move a map's elements.
const BenchFile& FileOf(Kind kind, Picture picture, int w, int h) {
  static std::map<std::string, BenchFile> files;
  // The height is not part of the key, so a width must come with a single height, as 1024 and 4096
  // do in the registered sizes.
  const std::string key = std::to_string(static_cast<int>(kind)) + "/" +
                          std::to_string(static_cast<int>(picture)) + "/" + std::to_string(w);
  auto found = files.find(key);
  if (found == files.end()) {
    found = files.emplace(key, BenchFile{Encode(kind, MakePicture(picture, w, h), w, h), w, h}).first;
  }
  return found->second;
}

// ---- the decoders, each giving R, G, B per pixel for the check ----

using Rgb = std::vector<uint8_t>;

// Returns whether the decoder reported 0, its success value. `check` is null in timed runs;
// otherwise it must arrive empty, since pixels are appended to it. Freeing the image counts
// towards the time, as it does for the peers.
bool DecodeOurs(const Bytes& file, ImageDecoderFunc decoder, Rgb* check) {
  StreamRecord stream{*GetMemoryStreamFunctions(),
                      OpenMemoryStream(file.data(), static_cast<int>(file.size()))};
  GraphImage image{};
  const int result = decoder(&stream, &image);
  stream.Functions.Close(stream.Data);
  if (result != 0) return false;
  if (check != nullptr) {
    for (int y = 0; y < image.Height; ++y) {
      for (int x = 0; x < image.Width; ++x) {
        const uint32_t p = ReadGraphImagePixel(&image, x, y);
        // The pixel is read as 0x00RRGGBB, so the shifts put red first, the order the peers' check
        // output has.
        check->insert(check->end(), {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                                     static_cast<uint8_t>(p)});
      }
    }
  }
  FreeGraphImage(&image);
  return true;
}

struct PngMemory {
  const uint8_t* Data;
  size_t Size, At;
};

void ReadPngMemory(png_structp png, png_bytep to, png_size_t bytes) {
  auto* m = static_cast<PngMemory*>(png_get_io_ptr(png));
  // At never passes Size, so the subtraction can't wrap. png_error does not return, so a short
  // file never reaches the copy.
  if (bytes > m->Size - m->At) png_error(png, "short");
  std::memcpy(to, m->Data + m->At, bytes);
  m->At += bytes;
}

// libpng with the transformations ours applies to an 8-bit RGB file.
bool DecodeLibpng(const Bytes& file, Rgb* check) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  PngMemory memory{file.data(), file.size(), 0};
  uint8_t* pixels = nullptr;
  if (setjmp(png_jmpbuf(png))) {
    std::free(pixels);
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &memory, ReadPngMemory);
  png_read_info(png, info);
  png_set_strip_16(png);
  png_set_packing(png);
  png_set_bgr(png);
  // Has to follow the transformations and precede png_get_rowbytes, which then reports the size of
  // the transformed rows.
  png_read_update_info(png, info);
  const png_uint_32 h = png_get_image_height(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  // malloc leaves the memory unwritten, so no time goes into clearing a buffer that libpng is
  // about to fill.
  pixels = static_cast<uint8_t*>(std::malloc(rowBytes * h));
  std::vector<png_bytep> rows(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = pixels + y * rowBytes;
  png_read_image(png, rows.data());
  png_read_end(png, info);
  if (check != nullptr) {
    // Swaps B, G, R back to R, G, B. Walking the buffer as one run relies on rows of exactly three
    // bytes a pixel without padding, which 8-bit RGB gives.
    for (size_t i = 0; i + 2 < rowBytes * h; i += 3) check->insert(check->end(), {pixels[i + 2], pixels[i + 1], pixels[i]});
  }
  std::free(pixels);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// libjpeg-turbo with ours' settings (its defaults) and B, G, R rows.
bool DecodeLibjpeg(const Bytes& file, Rgb* check) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr errors;
  // Must be set before the decompressor is created. The standard handler ends the process on a
  // fatal error, so this function never reports failure by returning false.
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), file.size());
  jpeg_read_header(&cinfo, TRUE);
  // Goes after jpeg_read_header, which sets the default output format, and before
  // jpeg_start_decompress, which fixes it and the output size.
  cinfo.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&cinfo);
  const size_t stride = static_cast<size_t>(cinfo.output_width) * 3;
  auto* pixels = static_cast<uint8_t*>(std::malloc(stride * cinfo.output_height));
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[16];
    // Offers up to 16 rows a call. The library may deliver fewer, so each round starts again from
    // output_scanline instead of counting rows itself.
    const int n = std::min<int>(16, static_cast<int>(cinfo.output_height - cinfo.output_scanline));
    for (int i = 0; i < n; ++i) rows[i] = pixels + (cinfo.output_scanline + i) * stride;
    jpeg_read_scanlines(&cinfo, rows, static_cast<JDIMENSION>(n));
  }
  jpeg_finish_decompress(&cinfo);
  if (check != nullptr) {
    for (size_t i = 0; i < stride * cinfo.output_height; i += 3) check->insert(check->end(), {pixels[i + 2], pixels[i + 1], pixels[i]});
  }
  jpeg_destroy_decompress(&cinfo);
  std::free(pixels);
  return true;
}

bool DecodeSdlImage(const Bytes& file, Rgb* check) {
  // The final 1 makes SDL_image close the stream, also when loading fails.
  SDL_Surface* surface = IMG_Load_RW(SDL_RWFromConstMem(file.data(), static_cast<int>(file.size())), 1);
  if (surface == nullptr) return false;
  if (check != nullptr) {
    // SDL_image picks the surface's layout by file, so the check converts to R, G, B bytes. Timed
    // runs skip this and measure the decode alone.
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGB24, 0);
    for (int y = 0; y < rgb->h; ++y) {
      const auto* row = static_cast<const uint8_t*>(rgb->pixels) + y * rgb->pitch;
      // Copies row by row because the pitch may be larger than three bytes a pixel.
      check->insert(check->end(), row, row + rgb->w * 3);
    }
    SDL_FreeSurface(rgb);
  }
  SDL_FreeSurface(surface);
  return true;
}

bool DecodeStb(const Bytes& file, Rgb* check) {
  int w = 0, h = 0, n = 0;
  // The final 3 asks for R, G, B whatever the file holds; `n` receives the file's own channel
  // count. The rows come without padding, so the check takes them in one piece.
  stbi_uc* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &n, 3);
  if (pixels == nullptr) return false;
  if (check != nullptr) check->assign(pixels, pixels + static_cast<size_t>(w) * h * 3);
  stbi_image_free(pixels);
  return true;
}

ImageDecoderFunc OurDecoder(Kind kind) {
  return kind == Kind::Png ? DecodePngImage : kind == Kind::Jpeg ? DecodeJpegImage : DecodeBmpImage;
}

// The peer's pixels against ours, once per file and peer.
void CheckOnce(const std::string& name, Kind kind, const Bytes& file, bool (*peer)(const Bytes&, Rgb*)) {
  static std::map<std::string, bool> done;
  if (done[name]) return;
  // Marked before decoding, so a failure is also printed once, however often the library calls Run
  // for the same name.
  done[name] = true;
  Rgb ours, theirs;
  if (!DecodeOurs(file, OurDecoder(kind), &ours) || !peer(file, &theirs) || ours.size() != theirs.size()) {
    std::printf("CHECK FAILED: %s does not decode to the same size\n", name.c_str());
    return;
  }
  int most = 0;
  size_t differing = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    const int d = std::abs(ours[i] - theirs[i]);
    most = std::max(most, d);
    // Counts samples, three to a pixel, so one wrong pixel can add up to 3.
    differing += d != 0;
  }
  if (most != 0) {
    std::printf("CHECK: %s differs from ours in %zu of %zu samples, by %d at most\n", name.c_str(), differing,
                ours.size(), most);
  }
}

void Run(benchmark::State& state, const std::string& name, Kind kind, Picture picture, int w, int h,
         bool (*peer)(const Bytes&, Rgb*)) {
  // Encoding and checking happen before the loop, which keeps both out of the measured time.
  const BenchFile& f = FileOf(kind, picture, w, h);
  if (peer != nullptr) CheckOnce(name, kind, f.File, peer);
  for (auto _ : state) {
    const bool ok = peer != nullptr ? peer(f.File, nullptr) : DecodeOurs(f.File, OurDecoder(kind), nullptr);
    if (!ok) {
      state.SkipWithError("the file does not decode");
      return;
    }
  }
  // The value is the work of one iteration, which the flag turns into a rate: 1024 x 768 is 0.786
  // Mpixel, so 10 ms a decode shows about 78.6.
  state.counters["Mpixel/s"] =
      benchmark::Counter(static_cast<double>(w) * h / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["file KiB"] = static_cast<double>(f.File.size()) / 1024;
}

// Decode fills its second argument with R, G, B samples, or just decodes when that is null.
struct Peer {
  const char* Name;
  bool (*Decode)(const Bytes&, Rgb*);
};

// Registers ours and each peer for every kind, picture and size: 4 PNG, 4 JPEG and 3 BMP decoders
// on 2 pictures at 2 sizes make 44 benchmarks.
int RegisterDecoderBenchmarks() {
  const struct {
    Kind K;
    const char* Name;
    std::vector<Peer> Peers;
  } kinds[] = {
      {Kind::Png, "Png", {{"libpng", DecodeLibpng}, {"SDL_image", DecodeSdlImage}, {"stb_image", DecodeStb}}},
      {Kind::Jpeg, "Jpeg", {{"libjpeg", DecodeLibjpeg}, {"SDL_image", DecodeSdlImage}, {"stb_image", DecodeStb}}},
      {Kind::Bmp, "Bmp", {{"SDL_image", DecodeSdlImage}, {"stb_image", DecodeStb}}},
  };
  const struct {
    Picture P;
    const char* Name;
  } pictures[] = {{Picture::Photo, "photo"}, {Picture::Screenshot, "screenshot"}};
  const int sizes[][2] = {{1024, 768}, {4096, 4096}};
  for (const auto& k : kinds) {
    for (const auto& p : pictures) {
      for (const auto& s : sizes) {
        const std::string suffix = std::string(p.Name) + "/" + std::to_string(s[0]) + "x" + std::to_string(s[1]);
        // Copied into locals so the lambdas can capture them by value; they run after this
        // function has returned and its tables are gone.
        const Kind kind = k.K;
        const Picture picture = p.P;
        const int w = s[0], h = s[1];
        const std::string ours = "BM_Decode" + std::string(k.Name) + "/ours/" + suffix;
        benchmark::RegisterBenchmark(ours.c_str(),
                                     [=](benchmark::State& st) { Run(st, ours, kind, picture, w, h, nullptr); })
            ->Unit(benchmark::kMillisecond);
        for (const Peer& peer : k.Peers) {
          auto decode = peer.Decode;
          const std::string name = "BM_Decode" + std::string(k.Name) + "/" + peer.Name + "/" + suffix;
          benchmark::RegisterBenchmark(name.c_str(),
                                       [=](benchmark::State& st) { Run(st, name, kind, picture, w, h, decode); })
              ->Unit(benchmark::kMillisecond);
        }
      }
    }
  }
  return 0;
}

// Initialising this constant runs the registration before main; the value itself has no meaning.
const int registered = RegisterDecoderBenchmarks();

}  // namespace
