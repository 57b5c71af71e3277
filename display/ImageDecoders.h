// The image decoders. Each reads a stream positioned at 0 and fills the
// GraphImage with a pixel block from the tracked allocator, or refuses with
// -1, silently and holding no memory, so the next decoder can try. Every one
// applies the size rule of DecoderInput.h before it makes a pixel block.
#pragma once

#include "ZkColorFormat.h"
#include "core/StreamFunctions.h"

using ImageDecoderFunc = int (*)(StreamRecord* stream, GraphImage* image);

// Windows bitmaps: 4- and 8-bit (also RLE) stay palette images, 24 bits are
// taken as they are, everything else becomes 24 bits through GDI.
int DecodeBmpImage(StreamRecord* stream, GraphImage* image);
// libjpeg; grey gives the grey palette, colour 24-bit B, G, R.
int DecodeJpegImage(StreamRecord* stream, GraphImage* image);
// libpng; 16-bit channels cut to 8, small pixels one byte each.
int DecodePngImage(StreamRecord* stream, GraphImage* image);
// The library's raw "BGRA" format, 8 or 16 bits per channel.
int DecodeBgraImage(StreamRecord* stream, GraphImage* image);
// Truevision TGA: types 1, 2, 9 and 10.
int DecodeTgaImage(StreamRecord* stream, GraphImage* image);
// Uncompressed DDS: bit masks or a Direct3D format number as FourCC.
int DecodeDdsImage(StreamRecord* stream, GraphImage* image);
