// Placeholders for the capture into texture pieces and the Direct3D draws.
#include "d3d/D3DSeams.h"

#include "core/SeamCalls.h"

int G_D3D_GetDrawScreenGraph(int, int, int, int, GraphRecord*, int) {
  return SeamCall("G_D3D_GetDrawScreenGraph", -1);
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
