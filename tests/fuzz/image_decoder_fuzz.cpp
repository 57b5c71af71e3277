// libFuzzer target over one image decoder (chosen at build time by
// ZK_FUZZ_DECODER) on a memory stream. An accepted image must hold every
// byte its size and pitch promise; every block the decode made must be gone
// once the image is freed; nothing may crash, hang or read outside a buffer.
#include <cstdint>
#include <cstdlib>

#include "core/MemoryStream.h"
#include "core/StreamFunctions.h"
#include "core/SystemState.h"
#include "display/DecoderInput.h"
#include "display/GraphImage.h"
#include "display/ImageDecoders.h"

#ifndef ZK_FUZZ_DECODER
#error "ZK_FUZZ_DECODER names the decoder under test"
#endif

namespace {

volatile uint32_t Sink;

void CheckImage(GraphImage* image) {
  const int bytes = image->Format.PixelByte;
  if (image->Width < 1 || image->Width > MaxImageSide || image->Height < 1 ||
      image->Height > MaxImageSide || bytes < 1 || bytes > 4 ||
      image->Pitch < static_cast<int64_t>(image->Width) * bytes || image->Pixels == nullptr) {
    std::abort();
  }
  // Touch the first and the last byte of every row.
  const auto* rows = static_cast<const uint8_t*>(image->Pixels);
  uint32_t sum = 0;
  for (int y = 0; y < image->Height; ++y) {
    const uint8_t* row = rows + static_cast<int64_t>(y) * image->Pitch;
    sum += row[0] + row[static_cast<int64_t>(image->Width) * bytes - 1];
  }
  sum += ReadGraphImagePixel(image, 0, 0) +
         ReadGraphImagePixel(image, image->Width - 1, image->Height - 1);
  Sink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int blocks = SystemState.TrackedMemory.LiveBlocks;
  StreamRecord stream{*GetMemoryStreamFunctions(), OpenMemoryStream(data, static_cast<int>(size))};
  if (stream.Data == 0) std::abort();
  GraphImage image{};
  if (ZK_FUZZ_DECODER(&stream, &image) == 0) {
    CheckImage(&image);
    FreeGraphImage(&image);
  }
  stream.Functions.Close(stream.Data);
  if (SystemState.TrackedMemory.LiveBlocks != blocks) std::abort();  // a block was left behind
  return 0;
}
