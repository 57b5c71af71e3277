// What the core and the software renderer use of the Direct3D layer.
//
// Until the Direct3D layer is built, D3DSeams.cpp stands in: there is never
// a scene or a pending vertex batch, every call reports to SeamCalls.
#pragma once

void G_D3D_EndScene();
void G_D3D_FlushVertexBatch();  // before software drawing touches a surface
int RestoreAllSurface3DData();
