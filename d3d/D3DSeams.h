// What the core, the software renderer and the display layer use of the
// Direct3D layer.
//
// The capture into texture pieces and the Direct3D draws are not built yet:
// D3DSeams.cpp stands in for them. Nothing is drawn or captured, and every
// call reports to SeamCalls so tests can record the calls and force results.
#pragma once

#include "d3d/D3DFrontEnd.h"
#include "d3d/GraphTextures.h"
#include "d3d/Surface3DData.h"
#include "d3d/TextureTransfer.h"

// ---- Capture into texture pieces ----
int G_D3D_GetDrawScreenGraph(int x1, int y1, int x2, int y2, GraphRecord* graph,
                             int option);  // -1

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
