// Direct3D start-up and end on the DirectDraw object. The device, texture
// formats and slots come with the Direct3D layer; until then the start stops
// where the platform refuses the Direct3D object.
#pragma once

struct IDirect3D7;

struct D3DSystemStateRecord {
  IDirect3D7* Direct3DObject;  // null while Direct3D is down
  int Direct3DStarted;
};

extern D3DSystemStateRecord D3DSystemState;

int G_D3D_Init();  // 0 / -1; -1 at once when the object already exists
int G_D3D_End();   // 0, or -1 when the object is null
