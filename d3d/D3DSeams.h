// What the core, the software renderer and the display layer use of the
// Direct3D layer.
//
// The texture pieces of graphs are not built yet: D3DSeams.cpp stands in for
// them. No graph is ever held as texture pieces (InitSurface3DData gives -1,
// so graph management runs without Direct3D), and every call reports to
// SeamCalls so tests can record the calls and force results. The draws are
// in D3DDraws.h.
#pragma once

#include "d3d/D3DDraws.h"
#include "d3d/D3DFrontEnd.h"

int RestoreAllSurface3DData();

// ---- Texture pieces of graphs ----
int InitSurface3DData();                   // -1: no texture pieces can be made
int G_D3D_CreateGraphTexture(GraphRecord* graph);  // -1
int G_D3D_DeleteGraphTexture(GraphRecord* graph);  // 0
int G_D3D_RestoreGraphTexture(GraphRecord* graph); // 0
int G_D3D_DeriveGraphTexture(GraphRecord* graph, int x, int y, int width, int height,
                             const GraphRecord* parent);  // -1
int G_D3D_TransferImageToGraph(const ColorFormat* sourceFormat, void* colorBitmap,
                               void* alphaBitmap, int sourceX, int sourceY, GraphRecord* graph,
                               int bitmapMode, const GraphImage* image,
                               const GraphImage* alphaImage);  // -1
int G_D3D_TransferImageRectToGraph(const ColorFormat* sourceFormat, void* colorBitmap,
                                   void* alphaBitmap, const RECT* sourceRect, int destX,
                                   int destY, GraphRecord* graph, int bitmapMode,
                                   const GraphImage* image,
                                   const GraphImage* alphaImage);  // -1
int G_D3D_PaintWholeGraph(GraphRecord* graph, int red, int green, int blue, int alpha);  // -1
int G_D3D_GetDrawScreenGraph(int x1, int y1, int x2, int y2, GraphRecord* graph,
                             int option);  // -1

