/*
 * Turns channel masks into colour-format records and uses those records to pack, convert and split
 * pixel values. The format builders set the depth first and then go through DeriveChannels, which
 * works out shifts, widths and the unused-bit mask that the arithmetic relies on. The MEMIMG
 * presets live in one static table, and callers get pointers into it. Screen colours take their
 * format from GetScreenValueColorFormat, which reads the global display state on each call, while
 * an 8-bit display goes through the screen palette instead.
 */
#include "render/ColorValues.h"

#include <cstring>

#include "display/DisplaySeams.h"
#include "render/MemImgFormat.h"

namespace {

// Shifts that give 0 from a count of 32 or more instead of undefined results.
uint32_t ShiftLeft(uint32_t value, int count) {
  // Negative counts give 0 as well, so callers can pass a computed difference without testing it
  // first.
  return count >= 32 || count < 0 ? 0u : value << count;
}
uint32_t ShiftRight(uint32_t value, int count) {
  return count >= 32 || count < 0 ? 0u : value >> count;
}

void DeriveChannel(uint32_t mask, uint8_t* width, uint8_t* shift, uint32_t* storedMask) {
  *storedMask = mask;
  // An absent channel must leave here, because __builtin_ctz is undefined for 0.
  if (mask == 0) {
    *width = 0;
    *shift = 0;
    return;
  }
  int low = __builtin_ctz(mask);
  // For 0x7E0 low is 5 and run is 0x3F; the first zero of run is bit 6, so the width is 6. A full
  // 32-bit mask has no zero bit to find, hence the separate case for it.
  uint32_t run = mask >> low;
  // Only the lowest run of ones counts: 0x0F0F has width 4.
  *width = static_cast<uint8_t>(run == 0xFFFFFFFFu ? 32 : __builtin_ctz(~run));
  *shift = static_cast<uint8_t>(low);
}

// ColorBitDepth must be set before this call, since the unused-bit mask computed at the end
// depends on it.
void DeriveChannels(ColorFormat* format, uint32_t red, uint32_t green, uint32_t blue,
                    uint32_t alpha) {
  DeriveChannel(red, &format->RW, &format->RL, &format->RM);
  DeriveChannel(green, &format->GW, &format->GL, &format->GM);
  DeriveChannel(blue, &format->BW, &format->BL, &format->BM);
  DeriveChannel(alpha, &format->AW, &format->AL, &format->AM);
  ComputeUnusedBitsMask(format);
}

// A byte narrowed to (or, past 8 bits, widened to) `width` bits.
uint32_t FitByte(int value, int width) {
  // Inputs wrap rather than clamp: 256 becomes 0 and -1 becomes 255. A width of 0 shifts all 8
  // bits out and gives 0.
  uint32_t byte = static_cast<uint32_t>(value) & 0xFFu;
  return width <= 8 ? ShiftRight(byte, 8 - width) : ShiftLeft(byte, width - 8);
}

uint32_t FitChannel(uint32_t value, int fromWidth, int toWidth) {
  if (fromWidth > toWidth) return ShiftRight(value, fromWidth - toWidth);
  // The new low bits are zeros, so full scale is not kept: 31 in 5 bits becomes 248 in 8 bits, not
  // 255.
  if (fromWidth < toWidth) return ShiftLeft(value, toWidth - fromWidth);
  return value;
}

// One row of the MEMIMG preset table.
struct MemImgPreset {
  ColorFormat Format;
  DDPIXELFORMAT PixelFormat;
};

// Rows 0-7: formats 0 and 1 by alpha and palette flag; 8: Channel8; 9: Channel16.
constexpr int MemImgPresetCount = 10;

void BuildMaskPreset(MemImgPreset* preset, int depth, uint32_t red, uint32_t green,
                     uint32_t blue, uint32_t alpha) {
  MakeColorFormatUnlocked(&preset->Format, depth, red, green, blue, alpha);
  MakeDirectDrawPixelFormatUnlocked(&preset->PixelFormat, depth, red, green, blue, alpha);
}

// All four channels share one mask over the whole pixel, so each of them reads the full value.
// Fields not set here keep the zeros the table was cleared to.
void BuildChannelPreset(MemImgPreset* preset, int bytes) {
  ColorFormat& f = preset->Format;
  uint32_t mask = bytes == 1 ? 0xFFu : 0xFFFFu;
  uint8_t width = static_cast<uint8_t>(bytes * 8);
  f.ColorBitDepth = static_cast<uint16_t>(bytes * 8);
  f.PixelByte = static_cast<uint16_t>(bytes);
  f.RW = f.GW = f.BW = f.AW = width;
  f.RL = f.GL = f.BL = f.AL = 0;
  f.RM = f.GM = f.BM = f.AM = mask;
  f.NM = 0;
  // Only the bit count and the masks: size and flags stay 0.
  preset->PixelFormat.dwRGBBitCount = static_cast<uint32_t>(bytes * 8);
  preset->PixelFormat.dwRBitMask = mask;
  preset->PixelFormat.dwGBitMask = mask;
  preset->PixelFormat.dwBBitMask = mask;
  preset->PixelFormat.dwRGBAlphaBitMask = mask;
}

const MemImgPreset* MemImgPresets() {
  // Built once, on first use; a function-local static is also safe should a
  // caller ever come without the API lock.
  static const MemImgPreset* table = [] {
    static MemImgPreset rows[MemImgPresetCount];
    std::memset(rows, 0, sizeof rows);
    for (int alpha = 0; alpha < 2; ++alpha) {
      for (int palette = 0; palette < 2; ++palette) {
        // With the palette flag the depth drops to 8 but the masks stay those of the colour
        // layout. With alpha, format 0 needs 32 bits because its alpha mask lies above the 16
        // colour bits.
        int depth0 = palette ? 8 : (alpha ? 32 : 16);
        BuildMaskPreset(&rows[0 * 4 + alpha * 2 + palette], depth0, 0xF800u, 0x7E0u, 0x1Fu,
                        alpha ? 0xFF0000u : 0u);
        int depth1 = palette ? 8 : 32;
        BuildMaskPreset(&rows[1 * 4 + alpha * 2 + palette], depth1, 0xFF0000u, 0xFF00u, 0xFFu,
                        alpha ? 0xFF000000u : 0u);
      }
    }
    BuildChannelPreset(&rows[8], 1);
    BuildChannelPreset(&rows[9], 2);
    return rows;
  }();
  return table;
}

// The row arithmetic must match the order in which MemImgPresets fills the table: format 1 with
// alpha and no palette is 1 * 4 + 2 + 0 = row 6.
int MemImgPresetRow(int imageFormat, int alphaFlag, int paletteFlag) {
  switch (imageFormat) {
    case MEMIMGFormatRGB565:
    case MEMIMGFormatXRGB8888:
      return imageFormat * 4 + (alphaFlag != 0 ? 2 : 0) + (paletteFlag != 0 ? 1 : 0);
    case MEMIMGFormatChannel8:
      return 8;
    case MEMIMGFormatChannel16:
      return 9;
    default:
      return -1;
  }
}

// A recorded depth of 0 counts as 16 bits.
int DisplayColorBits() {
  int bits = DirectDrawScreenState.ScreenColorBits;
  return bits != 0 ? bits : 16;
}

int ScreenImageColorBits() {
  int bits = DirectDrawScreenState.ScreenImageBits;
  return bits != 0 ? bits : 16;
}

uint32_t ScaleChannelTo255(uint32_t value, uint32_t mask, int shift, int width) {
  uint32_t full = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
  // A format without the channel reads it as 0 (screen formats have all three).
  if (full == 0) return 0;
  // The product needs 64 bits because a wide channel times 255 can exceed 32. The division
  // truncates: in 5 bits, 31 gives 255 and 16 gives 4080 / 31 = 131.
  uint64_t channel = (value & mask) >> shift;
  return static_cast<uint32_t>(channel * 255u / full);
}

}  // namespace

int MakeColorFormatFromPixelFormat(const DDPIXELFORMAT* pixelFormat, ColorFormat* format) {
  format->ColorBitDepth = static_cast<uint16_t>(pixelFormat->dwRGBBitCount & 0xFFu);
  format->PixelByte = static_cast<uint16_t>(format->ColorBitDepth / 8);
  DeriveChannels(format, pixelFormat->dwRBitMask, pixelFormat->dwGBitMask,
                 pixelFormat->dwBBitMask, pixelFormat->dwRGBAlphaBitMask);
  return 0;
}

int MakeColorFormatUnlocked(ColorFormat* format, int bitDepth, uint32_t redMask,
                            uint32_t greenMask, uint32_t blueMask, uint32_t alphaMask) {
  format->ColorBitDepth = static_cast<uint16_t>(bitDepth);
  format->PixelByte = static_cast<uint16_t>(bitDepth / 8);
  DeriveChannels(format, redMask, greenMask, blueMask, alphaMask);
  return 0;
}

ColorFormat* ComputeUnusedBitsMask(ColorFormat* format) {
  // Masks of 5, 5 and 5 bits at depth 16 use 15 bits, which leaves NM = 0x8000; adding a 1-bit
  // alpha fills the depth and NM is 0.
  int used = format->RW + format->GW + format->BW + format->AW;
  if (used == format->ColorBitDepth) {
    format->NM = 0;
  } else {
    // Shifting a 32-bit one by 32 is undefined, so full depth gets its mask directly.
    uint32_t depthBits = format->ColorBitDepth >= 32 ? 0xFFFFFFFFu
                                                     : (1u << format->ColorBitDepth) - 1u;
    format->NM = depthBits & ~(format->RM | format->GM | format->BM | format->AM);
  }
  return format;
}

int MakeDirectDrawPixelFormatUnlocked(DDPIXELFORMAT* format, int bitCount, uint32_t redMask,
                                      uint32_t greenMask, uint32_t blueMask, uint32_t alphaMask) {
  std::memset(format, 0, sizeof *format);
  format->dwSize = sizeof *format;
  format->dwFlags = DDPF_RGB;
  format->dwRGBBitCount = static_cast<uint32_t>(bitCount);
  format->dwRBitMask = redMask;
  format->dwGBitMask = greenMask;
  format->dwBBitMask = blueMask;
  format->dwRGBAlphaBitMask = alphaMask;
  return 0;
}

// Shifts, widths, NM and palettes are not compared, so two 8-bit formats with different palettes
// count as equal.
int ComparePixelFormatWithColorFormat(const ColorFormat* a, const ColorFormat* b) {
  return a->ColorBitDepth == b->ColorBitDepth && a->RM == b->RM && a->GM == b->GM &&
                 a->BM == b->BM && a->AM == b->AM
             ? 1
             : 0;
}

int MakePaletteColorFormat(ColorFormat* format) {
  format->ColorBitDepth = 8;
  format->PixelByte = 1;
  // This has to run before NM is set, because it computes NM from the depth of 8 and would
  // overwrite the entry mask with 0.
  DeriveChannels(format, 0xFF0000u, 0xFF00u, 0xFFu, 0);
  // The channels describe the 0x00RRGGBB entries, whose top byte is unused.
  format->NM = 0xFF000000u;
  return 0;
}

int MakeRGB24ColorFormat(ColorFormat* format) {
  format->ColorBitDepth = 24;
  format->PixelByte = 3;
  DeriveChannels(format, 0xFF0000u, 0xFF00u, 0xFFu, 0);
  return 0;
}

int MakeGrayPaletteColorFormat(ColorFormat* format) {
  MakePaletteColorFormat(format);
  for (uint32_t i = 0; i < 256; ++i) format->Palette[i] = (i << 16) | (i << 8) | i;
  return 0;
}

const ColorFormat* LookupMEMIMGColorFormat(int imageFormat, int alphaFlag, int paletteFlag) {
  int row = MemImgPresetRow(imageFormat, alphaFlag, paletteFlag);
  return row < 0 ? nullptr : &MemImgPresets()[row].Format;
}

const DDPIXELFORMAT* LookupMEMIMGPixelFormat(int imageFormat, int alphaFlag, int paletteFlag) {
  int row = MemImgPresetRow(imageFormat, alphaFlag, paletteFlag);
  return row < 0 ? nullptr : &MemImgPresets()[row].PixelFormat;
}

uint32_t MakeFormatColor(const ColorFormat* format, int red, int green, int blue, int alpha) {
  // Adding works like OR as long as the channel masks do not overlap, since each part fits its own
  // width. In 565, (255, 128, 0) gives 0xF800 + 0x400 = 0xFC00.
  uint32_t value = ShiftLeft(FitByte(red, format->RW), format->RL) +
                   ShiftLeft(FitByte(green, format->GW), format->GL) +
                   ShiftLeft(FitByte(blue, format->BW), format->BL) + format->NM;
  if (format->AW != 0) value += ShiftLeft(FitByte(alpha, format->AW), format->AL);
  return value;
}

uint32_t ConvertFormatColor(const ColorFormat* dest, const ColorFormat* source, uint32_t value) {
  // Each channel is masked, moved down to bit 0, fitted to the new width and later moved to its
  // destination place. Pure red 0xF800 in 565 becomes 31, then 248, and ends as 0xFFF80000 in a
  // 32-bit format whose NM is 0xFF000000.
  uint32_t r = FitChannel(ShiftRight(value & source->RM, source->RL), source->RW, dest->RW);
  uint32_t g = FitChannel(ShiftRight(value & source->GM, source->GL), source->GW, dest->GW);
  uint32_t b = FitChannel(ShiftRight(value & source->BM, source->BL), source->BW, dest->BW);
  uint32_t a;
  if (source->AW == 0) {
    a = ShiftRight(dest->AM, dest->AL);  // fully opaque in the destination
  } else {
    a = FitChannel(ShiftRight(value & source->AM, source->AL), source->AW, dest->AW);
  }
  return ShiftLeft(r, dest->RL) | dest->NM | ShiftLeft(g, dest->GL) | ShiftLeft(b, dest->BL) |
         ShiftLeft(a, dest->AL);
}

const ColorFormat* GetScreenValueColorFormat() {
  int displayBits = DisplayColorBits();
  if (SoftwareRender == 1 && displayBits != ScreenImageColorBits()) {
    return LookupMEMIMGColorFormat(
        ScreenImageColorBits() == 16 ? MEMIMGFormatRGB565 : MEMIMGFormatXRGB8888, 0, 0);
  }
  // This points at the live global record, so a holder of the pointer sees later changes to the
  // screen format.
  const ColorFormat* screen = &DirectDrawScreenState.ScreenColorFormat;
  if (screen->ColorBitDepth != 0) return screen;
  // No pixel format read yet: the display depth's usual layout.
  return LookupMEMIMGColorFormat(displayBits == 32 ? MEMIMGFormatXRGB8888 : MEMIMGFormatRGB565,
                                 0, 0);
}

uint32_t MakeScreenColorUnlocked(int red, int green, int blue) {
  if (DisplayColorBits() == 8) {
    int best = 0;
    // The largest distance for inputs within 0..255 is 3 * 255 * 255 = 195075, well below this
    // start value. If inputs are so far out of range that no entry comes under it, index 0 is
    // returned.
    int bestDistance = 0xFFFFFF;
    for (int i = 0; i < 256; ++i) {
      const PALETTEENTRY& e = ScreenPaletteEntries[i];
      // 64 bits: the inputs are not clamped, so the squares may be large.
      int64_t dr = int64_t{e.peRed} - red;
      int64_t dg = int64_t{e.peGreen} - green;
      int64_t db = int64_t{e.peBlue} - blue;
      int64_t distance = dr * dr + dg * dg + db * db;
      // The strict comparison keeps the lowest index among equally near entries, and it also
      // guarantees that the distance fits the int it is stored in.
      if (distance < bestDistance) {
        bestDistance = static_cast<int>(distance);
        best = i;
      }
    }
    return static_cast<uint32_t>(best);
  }
  const ColorFormat* f = GetScreenValueColorFormat();
  // Alpha is not written: if the format has an alpha channel its bits stay 0, as NM leaves them
  // out.
  return ShiftLeft(FitByte(red, f->RW), f->RL) + ShiftLeft(FitByte(green, f->GW), f->GL) +
         ShiftLeft(FitByte(blue, f->BW), f->BL) + f->NM;
}

int SplitScreenColor(uint32_t value, int* red, int* green, int* blue) {
  if (DisplayColorBits() == 8) {
    int32_t index = static_cast<int32_t>(value);
    // Values from 0x80000000 up turn negative in the cast and are refused too. The three outputs
    // are left untouched on failure.
    if (index < 0 || index > 255) return -1;
    *red = ScreenPaletteEntries[index].peRed;
    *green = ScreenPaletteEntries[index].peGreen;
    *blue = ScreenPaletteEntries[index].peBlue;
    return 0;
  }
  // Using the same format as MakeScreenColorUnlocked makes the two match, though the bits dropped
  // in packing are lost: 128 packed into 5 bits is 16 and comes back as 131, while 0 and 255 come
  // back exactly.
  const ColorFormat* f = GetScreenValueColorFormat();
  *red = static_cast<int>(ScaleChannelTo255(value, f->RM, f->RL, f->RW));
  *green = static_cast<int>(ScaleChannelTo255(value, f->GM, f->GL, f->GW));
  *blue = static_cast<int>(ScaleChannelTo255(value, f->BM, f->BL, f->BW));
  return 0;
}
