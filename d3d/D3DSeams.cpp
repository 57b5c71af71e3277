// Placeholder Direct3D layer until the Direct3D subsystem is built.
#include "d3d/D3DSeams.h"

#include "core/SeamCalls.h"

void G_D3D_EndScene() { SeamCall("G_D3D_EndScene", 0); }
void G_D3D_FlushVertexBatch() { SeamCall("G_D3D_FlushVertexBatch", 0); }
int RestoreAllSurface3DData() { return SeamCall("RestoreAllSurface3DData", 0); }
