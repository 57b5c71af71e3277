// Direct3D start-up and end on the DirectDraw object: the device, its Z
// format, texture formats and limits, and the first device slot; and the
// release and re-acquire around a DirectDraw restore.
#pragma once

int G_D3D_Init();  // 0 / -1; -1 at once, without a log line, while Direct3D is up
int G_D3D_End();   // 0, or -1 while Direct3D is down
// Both act only after a successful start.
int G_D3D_ReleaseObject();  // 0, -1 before a start
int G_D3D_AcquireObject();  // 0, -1 when the Direct3D object cannot be had
