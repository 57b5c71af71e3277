// Graph handles: the graph table, graph management's start and end, the
// creation options, making, deleting and looking up graphs, writing images
// into them, restoring their surfaces, and the operations on the draw
// target that belong to graphs (clear, copy into a graph).
#pragma once

#include "ZkColorFormat.h"
#include "ZkHandle.h"
#include "ZkTypes.h"
#include "display/GraphRecord.h"

using GraphHandleTable = HandleTable<GraphRecord, GraphSlotCount>;

// Graph management's state beside the DrawState. The start clears it all
// but Outline2DFlag.
struct GraphSystemStateRecord {
  GraphHandleTable Graphs;
  int Started;
  int Direct3DAvailable;  // the texture-piece table could be set up at the start
  int Outline2DFlag;      // nothing sets it; box outlines then stay on the 2D path
  int TopLeftTransColorFlag;  // graphs from images take the top-left pixel as key
  int DIBGraph24BitFlag;      // DIB graphs are never 16-bit
};

extern GraphSystemStateRecord GraphSystemState;

int StartGraphSystem();  // 0
int EndGraphSystem();    // 0

// A new record with its handle (a fatal stop when the table is full or
// memory runs out). The storage is not made here.
int AddGraphRecord(int width, int height, int wantTexture, int ignored, GraphRecord** recordOut,
                   int wantAlpha, int wantPalette);
// The handle, or -1 when the surfaces or texture pieces cannot be made.
int CreateBlankGraphWithFlags(int width, int height, int wantTexture, int wantAlpha,
                              int wantPalette);
int CreateBlankGraph(int width, int height);  // with the AlphaChFlag option
// Frees a record from AddGraphRecord whose storage could not be made (its
// handle was never handed out), and empties its slot.
void ReleaseUnmadeGraph(GraphRecord* graph);
int DeleteGraphHandle(int graph, int logFlag);  // 0 / -1
int DeleteAllGraphsUnlocked(int logFlag);      // 0
int SetGraphLostFlagPtr(int graph, int* lostFlag);

// Image writes into an existing graph from a GraphImage (bitmapMode 0, with
// an optional alpha image) or DIB sections (bitmapMode 1). 0 / -1.
int TransferImageToGraph(const ColorFormat* sourceFormat, void* colorBitmap, void* alphaBitmap,
                         const char* fileName, int bitmapMode, const GraphImage* image,
                         const GraphImage* alphaImage, int sourceX, int sourceY, int graph,
                         int reverseFlag);
int CopyImageRectToGraph(const ColorFormat* sourceFormat, void* colorBitmap, void* alphaBitmap,
                         const char* fileName, int bitmapMode, const GraphImage* image,
                         const GraphImage* alphaImage, const RECT* sourceRect, int destX,
                         int destY, int graph, int reverseFlag);
// Records the file (null: none) and the file layer's current directory for
// the reload. A name or directory that does not fit its field is recorded
// empty: a cut one could name another file. 0 / -1.
int SetGraphSourceFile(int graph, const char* fileName);

int RestoreGraphSurfaces(int graph);  // 0, -1 for a bad handle
int RecoverLostGraphSurfaces();       // 0
int ClearDrawTargetUnlocked();        // 0
int CopyDrawTargetToGraph(int x1, int y1, int x2, int y2, int graph, int option);

GraphRecord* GetGraphRecord(int graph);  // null for a handle that is not a live graph
int GetGraphRecordHandle(const GraphRecord* record);
// The screen size for DrawTargetFront and DrawTargetBack (640 x 480 while
// unset), else the graph's. Either output may be null. 0 / -1.
int GetGraphDimensions(int graph, int* width, int* height);
// Tests only: places `record` in its handle's slot of the graph table
// without counting it (for records built by hand); null takes it out again.
void SetGraphRecordForTests(int graph, GraphRecord* record);

// The creation options: setters store the value unchanged and return 0.
int SetNewGraphColorBitDepth(int bits);
int GetNewGraphColorBitDepth();
int SetNewGraphDrawValid(int flag);
int SetNewGraphAlphaChFlag(int flag);
int GetNewGraphAlphaChFlag();
int SetNewGraphAlphaTestFlag(int flag);
int GetNewGraphAlphaTestFlag();
int SetNewGraphSystemMemFlag(int flag);
int GetNewGraphSystemMemFlag();
int GetDitherMode();
// Graph management's state as the fonts read it.
int GetHardware3DOption();
int GetDirect3DAvailable();
