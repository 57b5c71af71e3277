// Image writes into the texture pieces of graphs: a whole image, a rectangle
// placed anywhere in the graph, or a movie's current frame, cut along the
// pieces and converted into each texture's format. A texture that cannot be
// locked is written through a temporary system-memory texture the device
// then loads. Results are 0 / -1; everything gives -1 while Direct3D is down.
//
// The sources are `image` with an optional `alphaImage` of the same size
// whose red channel gives alpha. The bitmap-pair form (`form` 1: two DIB
// sections) is refused: nothing here makes DIB sections for it.
#pragma once

#include "ZkColorFormat.h"
#include "ZkTypes.h"

struct GraphRecord;
struct MovieRecord;

constexpr int TransferFormBitmapPair = 1;

// Writes `sourceRect` of the image to (x, y) of the piece's texture. Only
// what lies inside both the image and the texture is written; an alpha image
// of another size is refused. redAsAlpha makes the red channel the alpha.
int G_D3D_TransferImageToPiece(const ColorFormat* bitmapFormat, void* colorBitmap,
                               void* alphaBitmap, const RECT* sourceRect, int x, int y, int piece,
                               int form, const GraphImage* image, const GraphImage* alphaImage,
                               int redAsAlpha);
// The image from (sourceX, sourceY) over every piece; a blend-factor graph
// takes the red channel as alpha.
int G_D3D_TransferImageToGraph(const ColorFormat* bitmapFormat, void* colorBitmap,
                               void* alphaBitmap, int sourceX, int sourceY, GraphRecord* graph,
                               int form, const GraphImage* image, const GraphImage* alphaImage);
// `sourceRect` with its top-left at (destX, destY) of the graph, into the
// pieces it covers.
int G_D3D_TransferImageRectToGraph(const ColorFormat* bitmapFormat, void* colorBitmap,
                                   void* alphaBitmap, const RECT* sourceRect, int destX,
                                   int destY, GraphRecord* graph, int form,
                                   const GraphImage* image, const GraphImage* alphaImage);
// The movie's frame from its sample surface into every piece, each from its
// own source position; -1 when the sample surface cannot be locked.
int G_D3D_CopyMovieFrameToGraph(MovieRecord* movie, GraphRecord* graph);
