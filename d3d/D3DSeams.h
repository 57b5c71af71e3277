// What the core, the software renderer and the display layer use of the
// Direct3D layer.
//
// The texture pieces of graphs and the Direct3D draws are not built yet:
// D3DSeams.cpp stands in for them. No graph is ever held as texture pieces
// (InitSurface3DData gives -1, so graph management runs without Direct3D),
// nothing is drawn, and every call reports to SeamCalls so tests can record
// the calls and force results.
#pragma once

#include "d3d/D3DFrontEnd.h"
#include "d3d/D3DScreenCapture.h"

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

// ---- Direct3D drawing ----
int G_D3D_DrawGraphAt(float x, float y, const GraphRecord* graph, int transparentFlag,
                      int intCoords);
int G_D3D_DrawGraphStretched(float x1, float y1, float x2, float y2, const GraphRecord* graph,
                             int transparentFlag, int intCoords);
int G_D3D_DrawGraphOnQuadFloat(float x1, float y1, float x2, float y2, float x3, float y3,
                               float x4, float y4, const GraphRecord* graph, int transparentFlag);
int G_D3D_DrawFilledRectangle(int x1, int y1, int x2, int y2, uint32_t color);
int G_D3D_DrawRectangleOutline(int x1, int y1, int x2, int y2, uint32_t color);
int G_D3D_DrawStringWithFont(int x, int y, const char* text, uint32_t color, int font,
                             uint32_t edgeColor, int verticalFlag);
