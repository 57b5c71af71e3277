// The software image of the renderer: rows of pixels in one of the MEMIMG
// formats, an optional palette and alpha channel, a colour key, and two
// optional derived buffers (a premultiplied copy and the run table).
#pragma once

#include <cstdint>

#include "ZkColorFormat.h"
#include "ZkTypes.h"
#include "render/MemImgFormat.h"

// Mark of a record that is set up.
constexpr uint32_t MEMIMGMark = 0x12345678u;

// Refused image sizes: wider or taller than this, or Height x Pitch above
// INT32_MAX.
constexpr int MEMIMGMaxSide = 32767;

// Run-table codes: kind in the top two bits, run length - 1 in the low six.
constexpr uint8_t RunCodeTransparent = 0x00;  // key colour, or alpha 0
constexpr uint8_t RunCodeOpaque = 0x40;       // not the key, or alpha 255
constexpr uint8_t RunCodeTranslucent = 0x80;  // alpha 1..254
constexpr uint8_t RunCodeEndOfRow = 0xC0;
constexpr int RunCodeMaxLength = 64;

// Own palette storage: 256 RGB565 values for MEMIMGFormatRGB565 images,
// 256 values 0x00RRGGBB for MEMIMGFormatXRGB8888 images.
union MEMIMGPalette {
  uint16_t Rgb565[256];
  uint32_t Xrgb8888[256];
};

struct MEMIMG {
  uint32_t Mark;  // MEMIMGMark while set up; 0 after FreeMEMIMG
  int Width;
  int Height;
  int Pitch;       // bytes from one row to the next
  int PitchShift;  // log2 of Pitch when Pitch is that power of two, else -1
  const ColorFormat* Format;  // the shared preset of (ImageFormat, alpha, palette)
  uint32_t TransColor;        // colour key: a raw pixel value (an index for palettes)
  int ImageFormat;            // a MEMIMGFormat
  int UsePaletteFlag;         // 1 = pixels are 8-bit indices into Palette
  int PaletteColorNum;        // palette entries in use (highest index loaded + 1)
  int UseAlphaFlag;           // 1 = pixels carry alpha
  int PremulValidFlag;        // 1 = PremulPixels is current
  int RunTableValidFlag;      // 1 = RunTable is current for the whole image
  int UserPixelFlag;          // 1 = Pixels is the caller's and never freed here
  void* Palette;              // PaletteBuffer, or the parent's palette for a sub-view
  MEMIMGPalette PaletteBuffer;
  uint8_t* Pixels;        // Height x Pitch bytes
  uint8_t* PremulPixels;  // optional premultiplied copy, Height x Pitch bytes
  uint8_t* RunTable;      // optional run codes, (Width + 5) x Height bytes
};

// Sets up a record whose Mark is not MEMIMGMark (callers clear new records).
// pitch -1: bytes per pixel x width rounded up to 16. A palette image loses
// its alpha flag; formats 2 and 3 lose both flags. Pixels already in the
// record are used as the caller's; otherwise Height x Pitch bytes are
// allocated (not cleared). With `extras`, an alpha image gets a premultiplied
// copy and every format but 2 a run table. 0; -1 (with nothing kept) for a
// record already set up, a bad size, an unknown format or no memory.
int SetupMEMIMG(MEMIMG* image, int width, int height, int pitch, uint32_t colorKey,
                int imageFormat, int paletteFlag, int alphaFlag, int extrasFlag);
// Frees what a set-up record owns and clears its Mark; nothing otherwise.
void FreeMEMIMG(MEMIMG* image);
int HasMEMIMGPixels(const MEMIMG* image);  // 1 when Pixels is not null
// A view of (x, y, width, height) of `parent` sharing its pixels and palette;
// it owns nothing and is simply dropped. The rectangle is not checked.
MEMIMG* SetupSubviewMEMIMG(MEMIMG* view, const MEMIMG* parent, int x, int y, int width,
                           int height);
// A cleared record set up in `imageFormat`; -1 picks RGB565 when the screen
// images are 16-bit, else XRGB8888. As SetupMEMIMG.
int SetupScreenFormatMEMIMG(MEMIMG* image, int width, int height, int imageFormat);
// A cleared record set up as a 16-bit Z buffer. As SetupMEMIMG.
int SetupZBufferMEMIMG(MEMIMG* image, int width, int height);

// Converts (sourceX, sourceY, width, height) of `source` into `image` at
// (destX, destY): single-channel images take the red channel; colour images
// turn the colour key into alpha, take alpha from `alpha` when given, and get
// the palette converted. A whole-image load builds the run table and the
// premultiplied copy when the image has them. Negative when the conversion
// fails (palette and flags untouched), else a non-negative value.
int LoadGraphImageIntoMEMIMG(const GraphImage* source, const GraphImage* alpha, MEMIMG* image,
                             int sourceX, int sourceY, int width, int height, int destX,
                             int destY);
// Copies `rect` of `source` (null: all of it) to (destX, destY) of `dest`,
// converting formats; the result of ConvertColorBlt.
int CopyMEMIMGRect(MEMIMG* dest, const MEMIMG* source, const RECT* rect, int destX, int destY);
// Copies a rectangle of an RGB565 or XRGB8888 image without palette or alpha
// into the GraphImage in its format; with `skipKeyFlag` source pixels equal
// to `key` are left out. Other images: nothing.
void CopyMEMIMGToGraphImage(GraphImage* dest, const MEMIMG* source, int sourceX, int sourceY,
                            int width, int height, int destX, int destY, uint32_t key,
                            int skipKeyFlag);
// Writes the raw value into every pixel of `rect` (null: the whole image),
// clipped to the image: its low byte, low 16 bits or all 32 bits by pixel size.
void FillMEMIMGValue(MEMIMG* image, const RECT* rect, uint32_t value);

// Every routine that writes pixels into an image calls this: the run table
// and the premultiplied copy no longer describe the pixels, so the image is
// drawn through the per-pixel path until its next whole-image load.
void MarkMEMIMGPixelsChanged(MEMIMG* image);
// Rebuilds the run codes of the whole image from its pixels (RunTable must
// exist); used by the whole-image load.
void BuildMEMIMGRunTable(MEMIMG* image);
