// 2D surfaces: the pieces of graphs (and of font caches) that the 2D path
// draws from and into, each a rectangle of a surface-data entry placed in its
// graph. A graph of the 2D path has one, covering it; a derived graph's
// shares its parent's data at an offset.
#pragma once

#include <cstdint>

#include "ZkColorFormat.h"
#include "ZkHandle.h"
#include "ZkTypes.h"
#include "display/GraphRecord.h"

struct Surface2DRecord {
  int CheckID;
  int* LostFlag;
  uint16_t GraphX;  // position in its graph
  uint16_t GraphY;
  uint16_t DataX;  // position of its rectangle in the surface data
  uint16_t DataY;
  uint16_t Width;
  uint16_t Height;
  int OwnerGraph;
  int DataHandle;
};

using Surface2DTable = HandleTable<Surface2DRecord, Surface2DSlotCount>;
extern Surface2DTable Surface2DHandles;

// The handle, or -1. With `shareFrom` the surface takes that surface's data.
int AddSurface2D(int width, int height, int graphX, int graphY, int ownerGraph,
                 const Surface2DRecord* shareFrom, int dataX, int dataY,
                 const SurfaceCreateParam* param);
int DeleteSurface2D(int handle);  // 0, also for a handle that is not valid
int DeleteAllSurface2D();         // 0, -1 without the DirectDraw object
int InitSurface2D();              // DeleteAllSurface2D, or -1 without the object
int SetSurface2DLostFlag(int handle, int* lostFlag);
Surface2DRecord* GetSurface2DRecord(int handle);  // pair each use with EndSurface2DAccess
Surface2DRecord* GetSurface2D(int handle);
int EndSurface2DAccess(int handle);

int CreateGraphSurface2D(GraphRecord* graph);
int DeriveGraphSurface2D(GraphRecord* graph, int x, int y, int width, int height,
                         const GraphRecord* parent);
int DeleteGraphSurface2D(GraphRecord* graph);

// Image writes from a GraphImage (bitmapMode 0) and an optional alpha image
// of the same size; the rectangle is clipped to the image and to the surface
// data. DIB sections (bitmapMode 1) and 8-bit screens are refused (-1).
int TransferImageToSurface2D(const ColorFormat* sourceFormat, void* colorBitmap,
                             void* alphaBitmap, int sourceX, int sourceY, int surface,
                             int bitmapMode, const GraphImage* image, const GraphImage* alphaImage,
                             int blendGraphOption);
int TransferImageRectToSurface2D(const ColorFormat* sourceFormat, void* colorBitmap,
                                 void* alphaBitmap, const RECT* sourceRect, int destX, int destY,
                                 int surface, int bitmapMode, const GraphImage* image,
                                 const GraphImage* alphaImage, int blendGraphOption);
int TransferImageToGraph2D(const ColorFormat* sourceFormat, void* colorBitmap, void* alphaBitmap,
                           int x, int y, GraphRecord* graph, int bitmapMode,
                           const GraphImage* image, const GraphImage* alphaImage);
int TransferImageRectToGraph2D(const ColorFormat* sourceFormat, void* colorBitmap,
                               void* alphaBitmap, const RECT* sourceRect, int destX, int destY,
                               GraphRecord* graph, int bitmapMode, const GraphImage* image,
                               const GraphImage* alphaImage);

int DrawSurface2DAt(int x, int y, int surface, int transparentFlag);
int DrawGraphAt2D(float x, float y, const GraphRecord* graph, int transparentFlag, int intCoords);
int CopyDrawTargetToGraph2D(int x1, int y1, int x2, int y2, const GraphRecord* graph, int option);
int PaintWholeGraph2D(const GraphRecord* graph, int red, int green, int blue, int alpha);
// The newest frame of a movie's sample surface into the graph's 2D surface
// data, cut to the smaller size. 0 / -1 (logged when a lock fails).
struct MovieRecord;
int CopyMovieFrameToGraph2D(MovieRecord* movie, const GraphRecord* graph);
int RestoreGraphSurface2D(const GraphRecord* graph);
int RestoreAllSurface2D();
int ApplyDrawClipArea2D(const RECT* area);  // 0; the 2D path clips at each draw
