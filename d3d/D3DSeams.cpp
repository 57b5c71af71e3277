// Placeholders for the texture pieces of graphs and the Direct3D draws.
#include "d3d/D3DSeams.h"

#include "core/SeamCalls.h"

int RestoreAllSurface3DData() { return SeamCall("RestoreAllSurface3DData", 0); }

int InitSurface3DData() { return SeamCall("InitSurface3DData", -1); }

int G_D3D_CreateGraphTexture(GraphRecord*) { return SeamCall("G_D3D_CreateGraphTexture", -1); }
int G_D3D_DeleteGraphTexture(GraphRecord*) { return SeamCall("G_D3D_DeleteGraphTexture", 0); }
int G_D3D_RestoreGraphTexture(GraphRecord*) { return SeamCall("G_D3D_RestoreGraphTexture", 0); }

int G_D3D_DeriveGraphTexture(GraphRecord*, int, int, int, int, const GraphRecord*) {
  return SeamCall("G_D3D_DeriveGraphTexture", -1);
}

int G_D3D_TransferImageToGraph(const ColorFormat*, void*, void*, int, int, GraphRecord*, int,
                               const GraphImage*, const GraphImage*) {
  return SeamCall("G_D3D_TransferImageToGraph", -1);
}

int G_D3D_TransferImageRectToGraph(const ColorFormat*, void*, void*, const RECT*, int, int,
                                   GraphRecord*, int, const GraphImage*, const GraphImage*) {
  return SeamCall("G_D3D_TransferImageRectToGraph", -1);
}

int G_D3D_PaintWholeGraph(GraphRecord*, int, int, int, int) {
  return SeamCall("G_D3D_PaintWholeGraph", -1);
}

int G_D3D_DrawGraphAt(float, float, const GraphRecord*, int, int) {
  return SeamCall("G_D3D_DrawGraphAt", -1);
}

int G_D3D_DrawGraphStretched(float, float, float, float, const GraphRecord*, int, int) {
  return SeamCall("G_D3D_DrawGraphStretched", -1);
}

int G_D3D_DrawGraphOnQuadFloat(float, float, float, float, float, float, float, float,
                               const GraphRecord*, int) {
  return SeamCall("G_D3D_DrawGraphOnQuadFloat", -1);
}

int G_D3D_DrawFilledRectangle(int, int, int, int, uint32_t) {
  return SeamCall("G_D3D_DrawFilledRectangle", -1);
}

int G_D3D_DrawRectangleOutline(int, int, int, int, uint32_t) {
  return SeamCall("G_D3D_DrawRectangleOutline", -1);
}

int G_D3D_DrawStringWithFont(int, int, const char*, uint32_t, int, uint32_t, int) {
  return SeamCall("G_D3D_DrawStringWithFont", -1);
}
