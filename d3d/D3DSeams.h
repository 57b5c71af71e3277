// What the core, the software renderer and the display layer use of the
// Direct3D layer.
//
// Until the Direct3D layer is built, D3DSeams.cpp stands in: there is never
// a device, a scene or a pending vertex batch, no texture format is known,
// no graph is ever held as texture pieces (InitSurface3DData gives -1, so
// graph management runs without Direct3D), and every call reports to
// SeamCalls so tests can record the calls and force results.
#pragma once

#include "ZkColorFormat.h"
#include "ZkTypes.h"

struct SurfaceCreateParam;
struct GraphRecord;
struct IDirect3DDevice7;

void G_D3D_EndScene();
// The device and object let go before a rebuild of the display and made
// again after it. 0.
int G_D3D_ReleaseObject();
int G_D3D_AcquireObject();
void G_D3D_FlushVertexBatch();  // before software drawing touches a surface
int RestoreAllSurface3DData();
// The texture format for these creation bytes: none while Direct3D is down
// (a format of depth 0). A forced result of 1 reports A4R4G4B4 for an alpha
// channel and A1R5G5B5 otherwise, as a device with both formats does.
const ColorFormat* G_D3D_SelectTextureColorFormat(int alphaChannel, int alphaTest, int is32,
                                                  int drawValid);

// The texture format of a texture entry's creation bytes: -1 and null while
// none is known.
int G_D3D_GetTextureFormatIndex(const SurfaceCreateParam* param);
const DDPIXELFORMAT* G_D3D_GetTexturePixelFormat(int index);
const ColorFormat* G_D3D_GetTextureColorFormat(int index);
const DDPIXELFORMAT* G_D3D_GetZBufferPixelFormat();
// Tests only: the one texture format (index 0) the getters report; nulls
// report none again.
void SetTextureFormatForTests(const DDPIXELFORMAT* pixelFormat, const ColorFormat* colorFormat);

// ---- Texture pieces of graphs ----
int InitSurface3DData();                   // -1: no texture pieces can be made
IDirect3DDevice7* G_D3D_GetDevice();       // null: no device
int G_D3D_CreateGraphTexture(GraphRecord* graph);  // -1
int G_D3D_DeleteGraphTexture(GraphRecord* graph);  // 0
int G_D3D_RestoreGraphTexture(GraphRecord* graph); // 0
int G_D3D_DeriveGraphTexture(GraphRecord* graph, int x, int y, int width, int height,
                             const GraphRecord* parent);  // -1
int G_D3D_TransferImageToGraph(const ColorFormat* sourceFormat, void* colorBitmap,
                               void* alphaBitmap, int sourceX, int sourceY, GraphRecord* graph,
                               int bitmapMode, const GraphImage* image,
                               const GraphImage* alphaImage);  // -1
int G_D3D_TransferImageRectToGraph(const ColorFormat* sourceFormat, void* colorBitmap,
                                   void* alphaBitmap, const RECT* sourceRect, int destX,
                                   int destY, GraphRecord* graph, int bitmapMode,
                                   const GraphImage* image,
                                   const GraphImage* alphaImage);  // -1
int G_D3D_PaintWholeGraph(GraphRecord* graph, int red, int green, int blue, int alpha);  // -1
int G_D3D_GetDrawScreenGraph(int x1, int y1, int x2, int y2, GraphRecord* graph,
                             int option);  // -1

// ---- The draw settings handed over at once ----
int G_D3D_SetDrawTarget(int target);  // -1: refused
int G_D3D_SetMaskScreenTarget(int flag);  // 0
int G_D3D_ApplyDrawClipArea(const RECT* area);
int G_D3D_SetBlendMode(int mode, int param);
int G_D3D_SetBlendFactorGraph(const GraphRecord* graph, int borderParam, int borderRange);
int G_D3D_SetDrawBrightness(uint32_t brightness);
int G_D3D_SetDrawFilterMode(int mode);
int G_D3D_SetWorldMatrix(const float* matrix);
int G_D3D_SetViewMatrix(const float* matrix);
int G_D3D_SetProjectionMatrix(const float* matrix);
int G_D3D_ClearDrawTarget();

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
