// The image-decoding pipeline: a file (through the file-access layer, so also
// from archive files) or a memory block goes through the user decoders, then
// the built-in ones, until one accepts it; the image is optionally mirrored
// and handed over as a GraphImage or as a top-down 24-bit DIB. An image may
// have a companion "_a" image that supplies its alpha.
#pragma once

#include "ZkColorFormat.h"
#include "display/GraphImage.h"
#include "display/ImageDecoders.h"
#include "host/HostGdi.h"

// The built-in decoders in trial order, ended by null.
extern const ImageDecoderFunc ImageDecoderTable[7];
// Decoders supplied by the application, tried first; the count starts at 0.
constexpr int UserImageDecoderSlots = 10;
extern ImageDecoderFunc UserImageDecoderTable[UserImageDecoderSlots];
extern int UserImageDecoderCount;

// Seeks to 0 before each decoder; the first that returns 0 wins. 0 / -1.
int RunImageDecoders(StreamRecord* stream, GraphImage* image);

// From `memory` when memoryFlag is non-zero, else from the named file. Only
// mirrorFlag 1 mirrors. Without a DIB request the image goes to `image`;
// with one, `image` is untouched and `*dibHeader` (44 bytes) and
// `*dibPixels` receive tracked blocks the caller frees. 0 / -1; nothing
// stays allocated on -1.
int DecodeImageFromFileOrMemory(const char* fileName, const void* memory, int memorySize,
                                int memoryFlag, int dibRequest, int mirrorFlag, GraphImage* image,
                                BITMAPINFO** dibHeader, void** dibPixels);
int DecodeImageToGraphImage(const char* fileName, const void* memory, int memorySize,
                            int memoryFlag, GraphImage* image, int mirrorFlag);

// The companion of "pirudata\board.bmp" is "pirudata\board_a.bmp": "_a" goes
// before the last "." of the whole name (or at its end). False when the name
// does not fit `capacity` bytes with its terminator.
bool MakeAlphaCompanionName(const char* fileName, char* out, int capacity);

// Decodes the image, then its alpha image: from the companion file when
// alphaFlag is 0, from `alphaMemory` when alphaFlag is 1 and the block is
// given. 0: both decoded; 1: the image only (no alpha image wanted, none
// found or none decodable; `*alphaImage` zeroed); -1: no image (both outputs
// zeroed). A null `alphaImage` asks for no alpha image. The caller frees both
// with FreeGraphImage.
int DecodeImageAndAlpha(const char* fileName, const void* memory, int memorySize, int memoryFlag,
                        const void* alphaMemory, int alphaSize, int alphaFlag, GraphImage* image,
                        GraphImage* alphaImage, int mirrorFlag);
