// What the core, the software renderer and the display layer use of the
// Direct3D layer.
//
// The capture into texture pieces is not built yet: D3DSeams.cpp stands in
// for it. Nothing is captured, and the call reports to SeamCalls so tests
// can record it and force its result. The draws are in D3DDraws.h.
#pragma once

#include "d3d/D3DDraws.h"
#include "d3d/D3DFrontEnd.h"
#include "d3d/GraphTextures.h"
#include "d3d/Surface3DData.h"
#include "d3d/TextureTransfer.h"

// ---- Capture into texture pieces ----
int G_D3D_GetDrawScreenGraph(int x1, int y1, int x2, int y2, GraphRecord* graph,
                             int option);  // -1

