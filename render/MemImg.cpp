/*
 * Creates, frees, fills and converts the renderer's software images. SetupMEMIMG fixes the format,
 * pitch and blocks of a record, and Mark then tells the other calls whether the record is set up.
 * Pixels arrive through ConvertColorBlt or a raw fill, and both paths drop the flags of the run
 * table and the premultiplied copy, which describe the pixels. A load the size of the whole image
 * is the one place here that rebuilds these buffers and raises the flags again.
 */
#include "render/MemImg.h"

#include <climits>
#include <cstring>

#include "core/AppLog.h"
#include "core/TrackedMemory.h"
#include "display/ClipRect.h"
#include "display/DisplaySeams.h"
#include "render/ColorValues.h"
#include "render/ConvertColorBlt.h"
#include "render/PixelAccess.h"

namespace {

// The allocator's source name for every block of an image.
constexpr const char* MemImgSourceName = "ZkDraw";

// The size is narrowed to int, so the caller must have bounded it: pixel blocks are checked
// against INT32_MAX, and the largest run table, 32,772 x 32,767 bytes, is about half of that.
uint8_t* AllocImageBlock(int64_t size, int line) {
  return static_cast<uint8_t*>(AllocTrackedMemory(static_cast<int>(size), MemImgSourceName, line));
}

// Clears the caller's pointer as well, so a second call on the same field does nothing.
void FreeBlock(uint8_t** block) {
  if (*block != nullptr) FreeTrackedMemory(*block);
  *block = nullptr;
}

int BytesPerPixel(int imageFormat, int paletteFlag, int alphaFlag) {
  // The palette test comes first because an index takes one byte whatever the colour format is.
  if (paletteFlag == 1) return 1;
  switch (imageFormat) {
    case MEMIMGFormatRGB565:
      // With alpha a pixel grows to 32 bits: the RGB565 value in the low half and the alpha in
      // byte 2.
      return alphaFlag == 1 ? 4 : 2;
    case MEMIMGFormatXRGB8888:
      return 4;
    case MEMIMGFormatChannel8:
      return 1;
    case MEMIMGFormatChannel16:
      return 2;
    default:
      // 0 stands for an unknown format; SetupMEMIMG refuses it before any field is written.
      return 0;
  }
}

// Sorts one pixel into a run kind by the first rule that applies: palette index against the key,
// then alpha, then colour against the key. An image with alpha therefore ignores TransColor here.
uint8_t RunKind(const MEMIMG& m, const uint8_t* pixel) {
  if (m.UsePaletteFlag == 1) {
    return pixel[0] == m.TransColor ? RunCodeTransparent : RunCodeOpaque;
  }
  if (m.UseAlphaFlag != 0) {
    uint8_t a = m.ImageFormat == MEMIMGFormatRGB565 ? pixel[2] : pixel[3];
    if (a == 0) return RunCodeTransparent;
    return a == 255 ? RunCodeOpaque : RunCodeTranslucent;
  }
  // The whole key is compared: an RGB565 key above 0xFFFF never matches.
  uint32_t value = m.ImageFormat == MEMIMGFormatRGB565 ? LoadPixel16(pixel) : LoadPixel32(pixel);
  return value == m.TransColor ? RunCodeTransparent : RunCodeOpaque;
}

// Fills PremulPixels row by row at the image's own Pitch, so an offset into one buffer is valid in
// the other. Both formats take 4 bytes per pixel here, because the image must carry alpha.
// Channels are multiplied by alpha and divided by 256, not 255, so even alpha 255 turns a channel
// of 255 into 254.
void BuildPremultiplied(MEMIMG* m) {
  for (int y = 0; y < m->Height; ++y) {
    const uint8_t* s = m->Pixels + static_cast<ptrdiff_t>(y) * m->Pitch;
    uint8_t* d = m->PremulPixels + static_cast<ptrdiff_t>(y) * m->Pitch;
    for (int x = 0; x < m->Width; ++x, s += 4, d += 4) {
      uint32_t v = LoadPixel32(s);
      uint32_t out;
      if (m->ImageFormat == MEMIMGFormatRGB565) {
        uint32_t p = v & 0xFFFF;
        uint32_t a = (v >> 16) & 0xFF;
        // Channels are scaled in place, and the masks cut off the bits that slide into the channel
        // below. For p = 0xF800 and a = 128 the shift gives 0x7C00 and the mask 0x7800, which is
        // red 31 becoming 15.
        out = ((((p & 0xF800) * a) >> 8) & 0xF800) | ((((p & 0x07E0) * a) >> 8) & 0x07E0) |
              ((((p & 0x001F) * a) >> 8) & 0x001F) | (a << 16);
      } else {
        uint32_t a = v >> 24;
        out = ((((v >> 16) & 0xFF) * a >> 8) << 16) | ((((v >> 8) & 0xFF) * a >> 8) << 8) |
              ((v & 0xFF) * a >> 8) | (a << 24);
      }
      StorePixel32(d, out);
    }
  }
}

// Sets the bits outside the channels in a rectangle of an XRGB8888 image
// without alpha: the image's colour key is a value of its format (NM set),
// and some conversions leave byte 3 at 0, so keyed pixels would never match.
void SetUnusedBits(MEMIMG* m, int x, int y, int width, int height) {
  if (m->ImageFormat != MEMIMGFormatXRGB8888 || m->UseAlphaFlag != 0 || m->UsePaletteFlag != 0)
    return;
  uint32_t nm = m->Format->NM;
  if (nm == 0) return;
  for (int row = 0; row < height; ++row) {
    // The rectangle is not clipped here, so it must lie inside the image.
    uint8_t* p = m->Pixels + static_cast<ptrdiff_t>(y + row) * m->Pitch + ptrdiff_t{x} * 4;
    for (int col = 0; col < width; ++col, p += 4) StorePixel32(p, LoadPixel32(p) | nm);
  }
}

// Converts all 256 entries, whatever number the image uses, into PaletteBuffer, which is where
// SetupMEMIMG points Palette. The top byte of a source entry is dropped.
void ConvertPalette(const GraphImage* source, MEMIMG* m) {
  for (int i = 0; i < 256; ++i) {
    uint32_t e = source->Format.Palette[i];
    uint32_t red = (e >> 16) & 0xFF, green = (e >> 8) & 0xFF, blue = e & 0xFF;
    if (m->ImageFormat == MEMIMGFormatRGB565) {
      // The low bits are cut, not rounded: 0xFF8040 gives 31, 32 and 8, stored as 0xFC08.
      m->PaletteBuffer.Rgb565[i] =
          static_cast<uint16_t>(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3));
    } else {
      m->PaletteBuffer.Xrgb8888[i] = (red << 16) | (green << 8) | blue;
    }
  }
}

}  // namespace

// Checks everything first, then fills the fields, then allocates. The record must come in cleared
// or deliberately filled, since a non-null Pixels, PremulPixels or RunTable is taken as a usable
// buffer.
int SetupMEMIMG(MEMIMG* image, int width, int height, int pitch, uint32_t colorKey,
                int imageFormat, int paletteFlag, int alphaFlag, int extrasFlag) {
  if (image->Mark == MEMIMGMark) return -1;
  if (paletteFlag == 1) alphaFlag = 0;
  if (imageFormat == MEMIMGFormatChannel8 || imageFormat == MEMIMGFormatChannel16) {
    paletteFlag = 0;
    alphaFlag = 0;
  }
  // Runs after the flags are settled, because pixel size and format preset both depend on them.
  const int bytes = BytesPerPixel(imageFormat, paletteFlag, alphaFlag);
  const ColorFormat* format = LookupMEMIMGColorFormat(imageFormat, alphaFlag, paletteFlag);
  if (bytes == 0 || format == nullptr) return -1;
  // Sizes come from files: refuse what cannot be addressed with ints.
  if (width < 0 || height < 0 || width > MEMIMGMaxSide || height > MEMIMGMaxSide) {
    return WriteAppLogFormat("MEMIMG の大きさが不正です ( %d x %d )", width, height);
  }
  // Kept in 64 bits so that pitch times height can be compared with INT32_MAX before it is
  // narrowed.
  const int64_t rowBytes = int64_t{bytes} * width;
  const int64_t n = pitch != -1 ? pitch : rowBytes;
  // Finds the smallest k with 2^k >= n, where n is the row length before rounding. A 20-byte row
  // gives k = 5 and pitch 32, so PitchShift is 5; a 36-byte row gives k = 6 but pitch 48, so it is
  // -1. A 3-byte row gives k = 2 against pitch 16, hence also -1.
  int k = 0;
  while ((int64_t{1} << k) < n) ++k;
  const int64_t finalPitch = pitch != -1 ? pitch : (rowBytes + 15) / 16 * 16;
  const int64_t blockBytes = finalPitch * height;
  // A negative product, from a negative pitch, is refused only when the block would be allocated
  // here; the caller's own pixels may run bottom-up.
  if (blockBytes > INT32_MAX || (image->Pixels == nullptr && blockBytes < 0)) {
    return WriteAppLogFormat("MEMIMG の大きさが不正です ( %d x %d, ピッチ %d )", width, height,
                             pitch);
  }

  // These fields stay written if an allocation fails below, but without Mark the record does not
  // count as set up and can be passed in again.
  image->Width = width;
  image->Height = height;
  image->TransColor = colorKey;
  image->ImageFormat = imageFormat;
  image->UsePaletteFlag = paletteFlag;
  image->UseAlphaFlag = alphaFlag;
  image->PremulValidFlag = 0;
  image->RunTableValidFlag = 0;
  // Points into the record itself, so a plain struct copy would still refer to the palette of the
  // record it was copied from.
  image->Palette = &image->PaletteBuffer;
  image->Pitch = static_cast<int>(finalPitch);
  image->PitchShift = finalPitch == (int64_t{1} << k) ? k : -1;
  image->Format = format;

  // What this call allocates, so that a later failure gives it all back.
  uint8_t* ownPixels = nullptr;
  uint8_t* ownPremul = nullptr;
  uint8_t* ownRuns = nullptr;
  if (image->Pixels == nullptr) {
    ownPixels = AllocImageBlock(blockBytes, __LINE__);
    if (ownPixels == nullptr) return -1;
    image->Pixels = ownPixels;
    image->UserPixelFlag = 0;
  } else {
    image->UserPixelFlag = 1;
  }
  if (alphaFlag != 0 && image->PremulPixels == nullptr && extrasFlag != 0) {
    ownPremul = AllocImageBlock(blockBytes, __LINE__);
    if (ownPremul == nullptr) {
      // A block that was already in the record stays; what this call allocated is given back.
      if (ownPixels != nullptr) FreeBlock(&image->Pixels);
      return -1;
    }
    image->PremulPixels = ownPremul;
  }
  if (imageFormat != MEMIMGFormatChannel8 && image->RunTable == nullptr && extrasFlag != 0) {
    // The worst case is one code per pixel plus the end-of-row code, Width + 1 bytes a row, so 4
    // bytes a row stay spare.
    ownRuns = AllocImageBlock((int64_t{width} + 5) * height, __LINE__);
    if (ownRuns == nullptr) {
      if (ownPremul != nullptr) FreeBlock(&image->PremulPixels);
      if (ownPixels != nullptr) FreeBlock(&image->Pixels);
      return -1;
    }
    image->RunTable = ownRuns;
  }
  // Set last, so that a marked record has all its blocks.
  image->Mark = MEMIMGMark;
  return 0;
}

// Does nothing for an unmarked record, which makes a second call harmless.
void FreeMEMIMG(MEMIMG* image) {
  if (image->Mark != MEMIMGMark) return;
  if (image->UserPixelFlag == 0) {
    FreeBlock(&image->Pixels);
  }
  // Drops the caller's pixels too; they are forgotten, not freed.
  image->Pixels = nullptr;
  // These two have no flag for caller ownership: whatever block they hold is freed.
  FreeBlock(&image->PremulPixels);
  FreeBlock(&image->RunTable);
  image->Mark = 0;
}

int HasMEMIMGPixels(const MEMIMG* image) { return image->Pixels != nullptr ? 1 : 0; }

// Copies the parent's description and moves Pixels to the corner of the rectangle. The parent must
// outlive the view, since pixels and palette stay the parent's. A view must not go to FreeMEMIMG:
// it carries Mark and a UserPixelFlag of 0, so its Pixels would be taken for a block of its own.
MEMIMG* SetupSubviewMEMIMG(MEMIMG* view, const MEMIMG* parent, int x, int y, int width,
                           int height) {
  view->Mark = MEMIMGMark;
  view->Width = width;
  view->Height = height;
  view->Pitch = parent->Pitch;
  view->PitchShift = parent->PitchShift;
  view->Format = parent->Format;
  view->TransColor = parent->TransColor;
  view->ImageFormat = parent->ImageFormat;
  view->UsePaletteFlag = parent->UsePaletteFlag;
  view->PaletteColorNum = parent->PaletteColorNum;
  view->UseAlphaFlag = parent->UseAlphaFlag;
  view->PremulValidFlag = 0;
  view->RunTableValidFlag = 0;
  view->UserPixelFlag = 0;
  view->Palette = parent->Palette;
  // For x = 3, y = 2, pitch 64 and 4-byte pixels the offset is 2 * 64 + 3 * 4 = 140.
  view->Pixels = parent->Pixels + static_cast<ptrdiff_t>(y) * parent->Pitch +
                 static_cast<ptrdiff_t>(x) * parent->Format->PixelByte;
  // The parent's run codes describe whole parent rows and cannot serve a part of them.
  view->PremulPixels = nullptr;
  view->RunTable = nullptr;
  return view;
}

int SetupScreenFormatMEMIMG(MEMIMG* image, int width, int height, int imageFormat) {
  // Wipes the pointers without freeing, so an image still set up must go through FreeMEMIMG first.
  std::memset(image, 0, sizeof *image);
  if (imageFormat == -1) {
    // The screen images' depth; unset reads as 16.
    int bits = DirectDrawScreenState.ScreenImageBits != 0 ? DirectDrawScreenState.ScreenImageBits
                                                          : 16;
    // Depths other than 16 lead to XRGB8888.
    imageFormat = bits == 16 ? MEMIMGFormatRGB565 : MEMIMGFormatXRGB8888;
  }
  return SetupMEMIMG(image, width, height, -1, 0, imageFormat, 0, 0, 0);
}

int SetupZBufferMEMIMG(MEMIMG* image, int width, int height) {
  std::memset(image, 0, sizeof *image);
  return SetupMEMIMG(image, width, height, -1, 0, MEMIMGFormatChannel16, 0, 0, 0);
}

// Merges neighbouring pixels of one kind into runs and ends each row with its own code. Rows take
// differing numbers of bytes and follow each other directly, so a row is found by walking the
// codes from the start. A row of 70 opaque pixels becomes 0x7F (64), 0x45 (6), 0xC0.
void BuildMEMIMGRunTable(MEMIMG* image) {
  const MEMIMG& m = *image;
  const int bytes = m.Format->PixelByte;
  uint8_t* code = m.RunTable;
  for (int y = 0; y < m.Height; ++y) {
    const uint8_t* row = m.Pixels + static_cast<ptrdiff_t>(y) * m.Pitch;
    int x = 0;
    while (x < m.Width) {
      uint8_t kind = RunKind(m, row + ptrdiff_t{x} * bytes);
      int length = 1;
      // The cap keeps length - 1 within six bits; a longer run would spill into the kind bits.
      while (x + length < m.Width && length < RunCodeMaxLength &&
             RunKind(m, row + ptrdiff_t{x + length} * bytes) == kind) {
        ++length;
      }
      *code++ = static_cast<uint8_t>(kind | (length - 1));
      x += length;
    }
    *code++ = RunCodeEndOfRow;
  }
}

int LoadGraphImageIntoMEMIMG(const GraphImage* source, const GraphImage* alpha, MEMIMG* image,
                             int sourceX, int sourceY, int width, int height, int destX,
                             int destY) {
  MEMIMG* m = image;
  RECT rect = {sourceX, sourceY, sourceX + width, sourceY + height};
  int result;
  if (m->ImageFormat == MEMIMGFormatChannel8 || m->ImageFormat == MEMIMGFormatChannel16) {
    result = ConvertColorBlt(m->Pixels, m->Pitch, m->Format, source->Pixels, source->Pitch,
                             &source->Format, nullptr, 0, nullptr, destX, destY, &rect, 0, 0, 0,
                             0, 1, 1, 0);
  } else {
    if (alpha != nullptr) {
      result = ConvertColorBlt(m->Pixels, m->Pitch, m->Format, source->Pixels, source->Pitch,
                               &source->Format, alpha->Pixels, alpha->Pitch, &alpha->Format,
                               destX, destY, &rect, 0, 1, m->TransColor, 0, 0, 0, 0);
    } else {
      result = ConvertColorBlt(m->Pixels, m->Pitch, m->Format, source->Pixels, source->Pitch,
                               &source->Format, nullptr, 0, nullptr, destX, destY, &rect, 0, 1,
                               m->TransColor, 0, 0, 0, 0);
    }
    // Leaves before the palette and the flags are touched.
    if (result < 0) return result;
    // The index copy reports the highest index; with or without alpha image.
    if (m->UsePaletteFlag == 1) m->PaletteColorNum = result + 1;
    // Must precede the run table, which compares whole 32-bit pixels with the key.
    SetUnusedBits(m, destX, destY, width, height);
  }
  // Replaces the whole palette even when the load covers part of the image.
  if (m->UsePaletteFlag == 1) ConvertPalette(source, m);
  m->PremulValidFlag = 0;
  m->RunTableValidFlag = 0;
  // A partial load stops here with both flags down. An image without a run table gets no
  // premultiplied copy either.
  if (width != m->Width || height != m->Height ||
      (m->ImageFormat != MEMIMGFormatRGB565 && m->ImageFormat != MEMIMGFormatXRGB8888) ||
      m->RunTable == nullptr) {
    return result;
  }
  m->RunTableValidFlag = 1;
  if (m->UseAlphaFlag == 1 && m->PremulPixels != nullptr) {
    m->PremulValidFlag = 1;
    BuildPremultiplied(m);
  }
  // Reads Pixels, not the premultiplied copy, so the order of the two builds does not matter.
  BuildMEMIMGRunTable(m);
  return result;
}

int CopyMEMIMGRect(MEMIMG* dest, const MEMIMG* source, const RECT* rect, int destX, int destY) {
  RECT whole = {0, 0, source->Width, source->Height};
  if (rect == nullptr) rect = &whole;
  int result = ConvertColorBlt(dest->Pixels, dest->Pitch, dest->Format, source->Pixels,
                               source->Pitch, source->Format, nullptr, 0, nullptr, destX, destY,
                               rect, 0, 0, 0, 0, 0, 0, 0);
  // A failed conversion leaves the flags of dest as they were.
  if (result >= 0) MarkMEMIMGPixelsChanged(dest);
  return result;
}

void CopyMEMIMGToGraphImage(GraphImage* dest, const MEMIMG* source, int sourceX, int sourceY,
                            int width, int height, int destX, int destY, uint32_t key,
                            int skipKeyFlag) {
  if (source->ImageFormat != MEMIMGFormatRGB565 && source->ImageFormat != MEMIMGFormatXRGB8888)
    return;
  // The flags are tested apart from the format because palette and alpha images share the two
  // colour formats.
  if (source->UsePaletteFlag == 1 || source->UseAlphaFlag == 1) return;
  RECT rect = {sourceX, sourceY, sourceX + width, sourceY + height};
  ConvertColorBlt(dest->Pixels, dest->Pitch, &dest->Format, source->Pixels, source->Pitch,
                  source->Format, nullptr, 0, nullptr, destX, destY, &rect, 0, 0, key, 0, 0, 0,
                  skipKeyFlag);
}

void FillMEMIMGValue(MEMIMG* image, const RECT* rect, uint32_t value) {
  RECT area = {0, 0, image->Width, image->Height};
  if (rect != nullptr) {
    RECT clip = area;
    // Clips a copy, so the caller's rectangle stays as it was.
    area = *rect;
    ClipRectUnlocked(&area, &clip);
  }
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  if (width <= 0 || height <= 0) return;
  const int bytes = image->Format->PixelByte;
  // Decided by pixel size, not format, so an RGB565 image with alpha takes the full 32-bit value.
  if (bytes != 1 && bytes != 2 && bytes != 4) return;
  // Goes row by row, leaving the padding between Width and Pitch untouched.
  for (int y = area.top; y < area.bottom; ++y) {
    uint8_t* p = image->Pixels + static_cast<ptrdiff_t>(y) * image->Pitch +
                 static_cast<ptrdiff_t>(area.left) * bytes;
    if (bytes == 1) {
      std::memset(p, static_cast<int>(value & 0xFF), static_cast<size_t>(width));
    } else if (bytes == 2) {
      uint16_t v = static_cast<uint16_t>(value);
      for (int x = 0; x < width; ++x) std::memcpy(p + 2 * x, &v, 2);
    } else {
      for (int x = 0; x < width; ++x) std::memcpy(p + 4 * x, &value, 4);
    }
  }
  MarkMEMIMGPixelsChanged(image);
}

void MarkMEMIMGPixelsChanged(MEMIMG* image) {
  // The buffers stay allocated, so the next whole-image load can refill them.
  image->RunTableValidFlag = 0;
  image->PremulValidFlag = 0;
}
