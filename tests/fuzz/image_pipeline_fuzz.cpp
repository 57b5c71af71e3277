// libFuzzer target: image files as the game reaches them, through the
// file-access layer (a table of the target's own serves the files from
// memory): the decoder chain, the "_a" alpha companion from a file or from
// memory, mirroring, and the hand-over as a top-down DIB. The input is a
// flags byte, the image's length (two bytes, low first), the image and then
// the alpha image; without alpha bytes the companion file does not exist.
// Every decode is made twice, plain and mirrored: the mirrored picture must
// be the plain one reversed left-right, and every block made must be gone
// once the images are freed.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "MemoryFiles.h"
#include "core/FileAccess.h"
#include "core/SystemState.h"
#include "core/TrackedMemory.h"
#include "display/DecoderInput.h"
#include "display/GraphImage.h"
#include "display/ImageDecoding.h"

namespace {

// The names the game's files have, one with a dot in its folder and none in
// its own name, one in Shift-JIS (画像\表.bmp: a trail byte is '\').
const char* const Names[] = {"pirudata\\board.bmp", "pirudata.v2\\board",
                             "\x89\xe6\x91\x9c\\\x95\x5c.bmp", "title.png"};

// ---- The checks ----

volatile uint32_t Sink;

void CheckImage(const GraphImage& image) {
  const int bytes = image.Format.PixelByte;
  if (image.Width < 1 || image.Width > MaxImageSide || image.Height < 1 ||
      image.Height > MaxImageSide || bytes < 1 || bytes > 4 ||
      image.Pitch < static_cast<int64_t>(image.Width) * bytes || image.Pixels == nullptr) {
    std::abort();
  }
  const auto* rows = static_cast<const uint8_t*>(image.Pixels);
  uint32_t sum = 0;
  for (int y = 0; y < image.Height; ++y) {
    const uint8_t* row = rows + static_cast<int64_t>(y) * image.Pitch;
    sum += row[0] + row[static_cast<int64_t>(image.Width) * bytes - 1];
  }
  Sink = sum;
}

bool SameShape(const GraphImage& a, const GraphImage& b) {
  return a.Width == b.Width && a.Height == b.Height && a.Format.PixelByte == b.Format.PixelByte;
}

// The mirrored picture is the plain one reversed left-right (a few rows).
void CheckMirrored(const GraphImage& plain, const GraphImage& mirrored) {
  if (!SameShape(plain, mirrored)) std::abort();
  for (int y : {0, plain.Height / 2, plain.Height - 1}) {
    for (int x = 0; x < plain.Width && x < 64; ++x) {
      if (ReadGraphImagePixel(&plain, x, y) != ReadGraphImagePixel(&mirrored, plain.Width - 1 - x, y))
        std::abort();
    }
  }
}

struct Decoded {
  int Result;
  GraphImage Image{}, Alpha{};
};

Decoded Decode(const char* name, const std::vector<uint8_t>& alpha, bool alphaFromMemory, int mirror) {
  Decoded d;
  d.Result = DecodeImageAndAlpha(name, nullptr, 0, 0, alphaFromMemory ? alpha.data() : nullptr,
                                 static_cast<int>(alpha.size()), alphaFromMemory ? 1 : 0, &d.Image,
                                 &d.Alpha, mirror);
  if (d.Result < -1 || d.Result > 1) std::abort();
  if (d.Result == -1 && (d.Image.Pixels != nullptr || d.Alpha.Pixels != nullptr)) std::abort();
  if (d.Result >= 0) CheckImage(d.Image);
  if (d.Result == 0) CheckImage(d.Alpha);
  if (d.Result == 1 && d.Alpha.Pixels != nullptr) std::abort();
  return d;
}

// The DIB hand-over: a 24-bit top-down section of the picture's size, or
// a refusal that keeps nothing.
void CheckDib(const char* name, const GraphImage& plain, int mirror) {
  BITMAPINFO* header = nullptr;
  void* pixels = nullptr;
  if (DecodeImageFromFileOrMemory(name, nullptr, 0, 0, 1, mirror, nullptr, &header, &pixels) != 0) {
    if (pixels != nullptr) std::abort();  // a refused hand-over keeps nothing
    return;
  }
  if (header == nullptr || pixels == nullptr || header->bmiHeader.biWidth != plain.Width ||
      header->bmiHeader.biHeight != -plain.Height) {
    std::abort();
  }
  const int64_t pitch = (static_cast<int64_t>(plain.Width) * 3 + 3) / 4 * 4;
  const auto* bytes = static_cast<const uint8_t*>(pixels);
  Sink = bytes[0] + bytes[pitch * plain.Height - 1];
  FreeTrackedMemory(header);
  FreeTrackedMemory(pixels);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InstallFileAccessTable(&MemoryFileSet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t flags = data[0];
  const size_t length = std::min<size_t>(data[1] | data[2] << 8, size - 3);
  const std::vector<uint8_t> image(data + 3, data + 3 + length);
  const std::vector<uint8_t> alpha(data + 3 + length, data + size);
  const char* name = Names[flags & 3];
  const bool alphaFromMemory = (flags & 4) != 0;

  MemoryFiles().clear();
  MemoryFiles()[name] = image;
  char companion[512];
  if (!alpha.empty() && !alphaFromMemory && MakeAlphaCompanionName(name, companion, sizeof companion))
    MemoryFiles()[companion] = alpha;

  const int blocks = SystemState.TrackedMemory.LiveBlocks;
  Decoded plain = Decode(name, alpha, alphaFromMemory, 0);
  Decoded mirrored = Decode(name, alpha, alphaFromMemory, 1);
  if (plain.Result != mirrored.Result) std::abort();
  if (plain.Result >= 0) CheckMirrored(plain.Image, mirrored.Image);
  if (plain.Result == 0) CheckMirrored(plain.Alpha, mirrored.Alpha);
  if (plain.Result >= 0 && (flags & 8) != 0) CheckDib(name, plain.Image, (flags >> 4) & 1);
  for (Decoded* d : {&plain, &mirrored}) {
    FreeGraphImage(&d->Image);
    FreeGraphImage(&d->Alpha);
  }
  if (SystemState.TrackedMemory.LiveBlocks != blocks) std::abort();  // a block was left behind
  return 0;
}
