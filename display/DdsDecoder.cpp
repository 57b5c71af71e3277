// Uncompressed DDS files: the pixel layout comes from the header's bit masks
// or from a Direct3D format number in the FourCC field. Only the top-level
// image is read. 8-bit layouts become palette images whose 256 entries are
// the colours of the 256 values.
#include <cstring>

#include "core/TrackedMemory.h"
#include "display/DecoderInput.h"
#include "display/ImageDecoders.h"
#include "render/ColorValues.h"
#include "render/ConvertColorBlt.h"

namespace {

constexpr int SignatureBytes = 4;
constexpr int HeaderBytes = 124;
constexpr uint32_t PitchValid = 0x8;
constexpr uint32_t FourCCFormat = 0x4;
constexpr uint32_t RgbFormat = 0x40;

struct DdsFourCC {
  uint32_t Code;
  int Bits;
  uint32_t R, G, B, A;
};

// Direct3D format numbers a DDS file may carry as FourCC, searched in order.
const DdsFourCC DdsFourCCTable[] = {
    {20, 24, 0xFF0000u, 0xFF00u, 0xFFu, 0},                // R8G8B8
    {21, 32, 0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u},      // A8R8G8B8
    {22, 32, 0xFF0000u, 0xFF00u, 0xFFu, 0},                // X8R8G8B8
    {23, 16, 0xF800u, 0x7E0u, 0x1Fu, 0},                   // R5G6B5
    {24, 16, 0x7C00u, 0x3E0u, 0x1Fu, 0},                   // X1R5G5B5
    {25, 16, 0x7C00u, 0x3E0u, 0x1Fu, 0x8000u},             // A1R5G5B5
    {26, 16, 0xF00u, 0xF0u, 0xFu, 0xF000u},                // A4R4G4B4
    {27, 8, 0xE0u, 0x1Cu, 0x3u, 0},                        // R3G3B2
    {29, 16, 0xE0u, 0x1Cu, 0x3u, 0xFF00u},                 // A8R3G3B2
    {30, 16, 0xF00u, 0xF0u, 0xFu, 0},                      // X4R4G4B4
    {31, 32, 0x3FFu, 0xFFC00u, 0x3FF00000u, 0xC0000000u},  // A2B10G10R10
    {32, 32, 0xFFu, 0xFF00u, 0xFF0000u, 0xFF000000u},      // A8B8G8R8
    {33, 32, 0xFFu, 0xFF00u, 0xFF0000u, 0},                // X8B8G8R8
    {35, 32, 0x3FF00000u, 0xFFC00u, 0x3FFu, 0xC0000000u},  // A2R10G10B10
    {0xFFFFFFFFu, 0, 0, 0, 0, 0},
};

const DdsFourCC* FindFourCC(uint32_t code) {
  for (const DdsFourCC* row = DdsFourCCTable; row->Code != 0xFFFFFFFFu; ++row) {
    if (row->Code == code) return row;
  }
  return nullptr;
}

// The 256 values of an 8-bit layout as palette colours, widened by the
// converting copy exactly as it widens them when it copies the pixels.
void MakeValuePalette(ColorFormat* format, const DdsFourCC& layout) {
  ColorFormat source{};
  MakeColorFormatUnlocked(&source, 16, layout.R, layout.G, layout.B, 0);
  ColorFormat colours{};
  MakeColorFormatUnlocked(&colours, 32, 0xFF0000u, 0xFF00u, 0xFFu, 0);
  uint16_t values[256];
  for (int i = 0; i < 256; ++i) values[i] = static_cast<uint16_t>(i);
  MakePaletteColorFormat(format);
  const RECT row = {0, 0, 256, 1};
  ConvertColorBlt(format->Palette, sizeof format->Palette, &colours, values, sizeof values, &source,
                  nullptr, 0, nullptr, 0, 0, &row, 0, 0, 0, 0, 0, 0, 0);
  for (uint32_t& entry : format->Palette) entry &= 0x00FFFFFFu;
}

}  // namespace

int DecodeDdsImage(StreamRecord* stream, GraphImage* image) {
  const int64_t streamBytes = MeasureImageStream(stream);
  uint8_t signature[SignatureBytes];
  uint8_t h[HeaderBytes];
  if (streamBytes < 0 || !ReadImageStream(stream, signature, sizeof signature) ||
      std::memcmp(signature, "DDS", 3) != 0 || !ReadImageStream(stream, h, sizeof h)) {
    return -1;
  }
  const uint32_t flags = LoadLE32(h + 4);
  const int64_t height = LoadLE32(h + 8);
  const int64_t width = LoadLE32(h + 12);
  const uint32_t formatFlags = LoadLE32(h + 76);
  const uint32_t headerBits = LoadLE32(h + 84);

  DdsFourCC layout{};
  const DdsFourCC* named = formatFlags == FourCCFormat ? FindFourCC(LoadLE32(h + 80)) : nullptr;
  if (named != nullptr) {
    layout = *named;
  } else if (formatFlags & RgbFormat) {
    if (headerBits > 32) return -1;
    layout = {0,
              static_cast<int>(headerBits),
              LoadLE32(h + 88),
              LoadLE32(h + 92),
              LoadLE32(h + 96),
              LoadLE32(h + 100)};
  } else {
    return -1;
  }
  const int bits = layout.Bits;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return -1;
  const uint64_t inDepth = bits == 32 ? 0xFFFFFFFFu : (uint64_t{1} << bits) - 1;
  if (((layout.R | layout.G | layout.B | layout.A) & ~inDepth) != 0) return -1;

  const int64_t rowBytes = width * (bits / 8);
  // Without the pitch flag the rows are packed at the layout's bit count: the
  // FourCC row's, as many FourCC writers leave the header's count at 0.
  const int64_t pitch = (flags & PitchValid) ? int64_t{LoadLE32(h + 16)} : rowBytes;
  if (pitch == 0 || pitch < rowBytes || !ImageSizeAllowed(width, height, pitch)) return -1;
  const int64_t blockBytes = pitch * height;
  if (streamBytes - SignatureBytes - HeaderBytes < blockBytes) return -1;
  auto* pixels = static_cast<uint8_t*>(ZK_ALLOC(static_cast<int>(blockBytes)));
  if (pixels == nullptr) return -1;
  if (!ReadImageStream(stream, pixels, blockBytes)) {
    FreeTrackedMemory(pixels);
    return -1;
  }
  if (bits == 8) {
    MakeValuePalette(&image->Format, layout);
  } else {
    MakeColorFormatUnlocked(&image->Format, bits, layout.R, layout.G, layout.B, layout.A);
  }
  image->Width = static_cast<int>(width);
  image->Height = static_cast<int>(height);
  image->Pitch = static_cast<int>(pitch);
  image->Pixels = pixels;
  return 0;
}
