// The placeholder for the capture into texture pieces.
#include "d3d/D3DSeams.h"

#include "core/SeamCalls.h"

int G_D3D_GetDrawScreenGraph(int, int, int, int, GraphRecord*, int) {
  return SeamCall("G_D3D_GetDrawScreenGraph", -1);
}
