// Graphs from decoded images: one graph from a GraphImage (with an optional
// alpha image), a grid of derived graphs sharing one graph's storage, and
// derived graphs themselves; and GDI DIB sections made from image files or
// blocks and from a BITMAPINFO with its bits.
#pragma once

#include "ZkColorFormat.h"
#include "host/HostGdi.h"

// A blank graph for the image: with an alpha channel when the image has one
// or an alpha image is given, a palette graph for 8-bit images without
// alpha. -1 when the alpha image's size differs.
int CreateBlankGraphForImage(const GraphImage* image, const GraphImage* alphaImage,
                             int textureRequest);
// The graph holding the image; with both mirror flags 1 the image is drawn
// in mirrored (the caller's images come back unchanged). Handle or -1.
int MakeGraphFromGraphImage(GraphImage* image, GraphImage* alphaImage, int textureRequest,
                            int mirrorFlag, int mirrorAroundLoad);
// Up to `count` pieces of xSize x ySize, row by row (a partly filled last
// row allowed), into `handles`; the mirror flag starts each row at the right.
// 0, or -1 with nothing left alive.
int CreateDivGraphFromGraphImage(GraphImage* image, GraphImage* alphaImage, int count, int xNum,
                                 int yNum, int xSize, int ySize, int* handles,
                                 int textureRequest, int mirrorFlag, int mirrorAroundLoad);
// A graph showing (x, y, width, height) of the parent, clipped to it and
// sharing its storage. -1 for an origin outside the parent or nothing left
// after clipping; 0 while graph management is halted.
int MakeDerivedGraph(int x, int y, int width, int height, int parent);

// A DIB section of the decoded file or block, converted to `format` (16, 24
// or 32 bits; null: 24); the format record may be rewritten to 24-bit
// R8G8B8 when the section is made 24-bit instead. Null on failure, with
// nothing left allocated. The caller deletes the section.
HBITMAP CreateDIBGraph(const char* fileName, const void* memory, int memorySize, int fromMemory,
                       int mirrorFlag, ColorFormat* format);
HBITMAP CreateDIBGraphFromFile(const char* fileName, int mirrorFlag, ColorFormat* format);
// The same from a BITMAPINFO and its bits, which stay the caller's.
HBITMAP CreateDIBSectionFromBits(const BITMAPINFO* info, const void* bits, int mirrorFlag,
                                 ColorFormat* format);
