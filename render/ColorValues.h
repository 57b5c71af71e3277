// Colour values and colour formats: the operations behind the public
// MakeScreenColor, MakeColorFormat and MakeDirectDrawPixelFormat, the shared
// MEMIMG format presets, and the arithmetic on pixel values of a format.
#pragma once

#include <cstdint>

#include "ZkColorFormat.h"
#include "ZkTypes.h"

// ---- Building formats ----

// Channel derivation, per mask: shift = lowest set bit, width = the run of
// ones upward from it (0x0F0F has width 4). The palette is left alone.
int MakeColorFormatFromPixelFormat(const DDPIXELFORMAT* pixelFormat, ColorFormat* format);  // 0
// Builds `format` from a bit depth and channel masks; 0.
int MakeColorFormatUnlocked(ColorFormat* format, int bitDepth, uint32_t redMask,
                            uint32_t greenMask, uint32_t blueMask, uint32_t alphaMask);
// NM = 0 when the channel widths fill the depth, else the depth's bits that
// lie in no channel mask. Returns `format`.
ColorFormat* ComputeUnusedBitsMask(ColorFormat* format);
// Builds a 32-byte DirectDraw pixel format from a bit count and masks; only
// DDPF_RGB is ever set, also with an alpha mask. 0.
int MakeDirectDrawPixelFormatUnlocked(DDPIXELFORMAT* format, int bitCount, uint32_t redMask,
                                      uint32_t greenMask, uint32_t blueMask, uint32_t alphaMask);
// 1 when depth and the four masks agree, else 0.
int ComparePixelFormatWithColorFormat(const ColorFormat* a, const ColorFormat* b);

// 8-bit palette image with 0x00RRGGBB entries; the palette is untouched. 0.
int MakePaletteColorFormat(ColorFormat* format);
// 24-bit R8G8B8. 0.
int MakeRGB24ColorFormat(ColorFormat* format);
// As MakePaletteColorFormat, with entry i = (i, i, i). 0.
int MakeGrayPaletteColorFormat(ColorFormat* format);

// The shared, never-freed presets of the MEMIMG formats (MEMIMGFormat.h);
// the flags count as set when non-zero. Null for an unknown format. Built on
// first use; the same pointer for the whole run.
const ColorFormat* LookupMEMIMGColorFormat(int imageFormat, int alphaFlag, int paletteFlag);
const DDPIXELFORMAT* LookupMEMIMGPixelFormat(int imageFormat, int alphaFlag, int paletteFlag);

// ---- Colour values ----

// Packs 8-bit r, g, b (and a, when the format has alpha) into a pixel value
// of `format`, keeping the top bits of each byte; NM is set. A channel wider
// than 8 bits gets the byte in its top bits.
uint32_t MakeFormatColor(const ColorFormat* format, int red, int green, int blue, int alpha);
// Converts a pixel value between formats: channels narrowed by dropping low
// bits, widened with zero low bits; a source without alpha gives full alpha.
uint32_t ConvertFormatColor(const ColorFormat* dest, const ColorFormat* source, uint32_t value);

// A pixel value of the screen's format from 8-bit red, green and blue, with
// the bits outside the channels set; the nearest palette index on an 8-bit
// display.
uint32_t MakeScreenColorUnlocked(int red, int green, int blue);
// Splits a screen pixel value into 8-bit red, green and blue (full scale is
// 255); 0, or -1 on an 8-bit display for a value outside 0..255.
int SplitScreenColor(uint32_t value, int* red, int* green, int* blue);
// The format MakeScreenColorUnlocked and SplitScreenColor use: the shared
// preset of the screen images when software rendering runs at another depth
// than the display, else the screen's own format.
const ColorFormat* GetScreenValueColorFormat();
