// Capture of the draw target's pixels into a graph held as texture pieces.
// Display drivers differ in which way of getting screen pixels into a
// texture works, so there are five methods, tried in the table's order
// until one works. The one that worked is tried first the next time, kept
// apart for textures without alpha (CaptureMethodIndex) and with alpha or
// alpha test (CaptureMethodIndexAlpha).
//
// Every call takes (x1, y1, x2, y2, graph, clientFlag): the rectangle's
// top-left on the draw target and one past its bottom-right. It only places
// the graph and bounds its size: each piece is copied whole from the
// target's (x1 + GraphX, y1 + GraphY), cut at the capture area's edges.
// With clientFlag 0, in window mode with the front screen as target, the
// rectangle is in desktop coordinates. All return 0 / -1.
#pragma once

struct GraphRecord;

using GetDrawScreenGraphFunction = int (*)(int x1, int y1, int x2, int y2, GraphRecord* graph,
                                           int clientFlag);

// 0 at once while the target is drawn by the 2D layer; -1 when Direct3D is
// down, the graph has no first piece or no method works.
int G_D3D_GetDrawScreenGraph(int x1, int y1, int x2, int y2, GraphRecord* graph, int clientFlag);

// BltFast from the target into each texture (formats must match).
int G_D3D_GetDrawScreenGraphFunction1(int x1, int y1, int x2, int y2, GraphRecord* graph,
                                      int clientFlag);
// GDI BitBlt from the target's DC into each texture's DC.
int G_D3D_GetDrawScreenGraphFunction2(int x1, int y1, int x2, int y2, GraphRecord* graph,
                                      int clientFlag);
// BitBlt into a system-memory copy of each texture, then a converting copy.
int G_D3D_GetDrawScreenGraphFunction3(int x1, int y1, int x2, int y2, GraphRecord* graph,
                                      int clientFlag);
// BitBlt into a system-memory copy of each texture, then the device's Load.
int G_D3D_GetDrawScreenGraphFunction4(int x1, int y1, int x2, int y2, GraphRecord* graph,
                                      int clientFlag);
// A copy into the screen work surface, then a converting copy per piece;
// not for the desktop case.
int G_D3D_GetDrawScreenGraphFunction5(int x1, int y1, int x2, int y2, GraphRecord* graph,
                                      int clientFlag);

// Methods 5, 1, 3, 2, 4, then a null entry.
extern const GetDrawScreenGraphFunction GetDrawScreenGraphFunctionTable[6];
