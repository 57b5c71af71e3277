// What the core and the software renderer use of the display layer: its start
// and end, the screen and drawing state, the operations behind the drawing
// entry points, graphs and the recovery after a lost display.
//
// DirectDraw start-up and end, the screen mode, present, surface data, 2D
// surfaces and the draw lock are real (the headers included below). For the
// rest DisplaySeams.cpp stands in: the graph table, the drawing front-end,
// movies and the rebuild; no graph is ever made or loaded, and every call
// reports to core/SeamCalls.h so tests can check call order.
#pragma once

#include <cstdint>

#include "ZkColorFormat.h"
#include "ZkLib.h"  // draw-target numbers and blend modes
#include "ZkTypes.h"
#include "display/ClipRect.h"
#include "display/DirectDrawStartup.h"
#include "display/DrawSurfaces.h"
#include "display/GraphRecord.h"
#include "display/ImageDecoding.h"  // DecodeImageAndAlpha, FreeGraphImage
#include "display/Present.h"
#include "display/ScreenMode.h"
#include "display/ScreenState.h"
#include "display/Surface2D.h"
#include "host/WinTypes.h"
#include "render/ColorValues.h"  // screen colour values come from the renderer

struct LineSegment2D;

// Run after a display or device loss to put the graphs' pixels back.
using RestoreFunctionFn = int (*)();

// The current drawing settings.
struct DrawStateRecord {
  int DrawTarget;  // DrawTargetFront, DrawTargetBack or a graph handle
  int TargetInVideoMemory;
  RECT FrontClientRect;
  RECT DrawArea;  // the draw clip area x1, y1, x2, y2; x2 and y2 exclusive
  float DrawAreaF[4];
  int TargetWidth;
  int TargetHeight;
  int ZTestFlag;
  int ZWriteFlag;
  int FilterMode;
  int DrawBlendMode;   // a BlendMode, stored unchecked
  int DrawBlendParam;  // 0..255
  int BlendGraphHandle;  // -1 = none
  int BlendGraphBorderParam;
  int BlendGraphBorderRange;
  uint32_t DrawBright;  // 0x00RRGGBB; low 24 bits 0xFFFFFF = no tint
  int MaskScreenUse;
  int MaskSurfaceInVideoMemory;
  int MaskScreenActive;
  NewGraphOptionsRecord NewGraphOptions;
  int GraphSystemHalted;
  int DrawAreaEmpty;
  // Row-major, row vectors (translation in the fourth row).
  float WorldMatrix[16];
  float ViewMatrix[16];
  float ProjectionMatrix[16];
  float ViewportMatrix[16];
};

extern DrawStateRecord DrawState;

// Graph management at its start and end.
int StartGraphSystem();
int EndGraphSystem();
int GetScreenSizeAndDepth(int* width, int* height, int* colorBits);
int SetFrontBufferClientRect(const RECT* rect);

// Drawing state and drawing.
int GetDrawTarget();
int SetDrawTargetUnlocked(int target);
int SetDrawClipArea(int x1, int y1, int x2, int y2);
int SetBlendModeUnlocked(int blendMode, int parameter);
int SetBlendFactorGraph(int graph, int borderParam, int borderRange);
int SetPackedDrawBrightness(uint32_t brightness);
int SetDrawBrightnessRGB(int red, int green, int blue);
int GetDrawFilterMode();
int SetDrawFilterMode(int mode);
int SetTransparentColorUnlocked(int red, int green, int blue);
int ClearDrawTargetUnlocked();
int DrawGraphAtUnlocked(int x, int y, int graph, int transparentFlag);
int DrawGraphStretchedUnlocked(int x1, int y1, int x2, int y2, int graph, int transparentFlag);
int DrawRectangleUnlocked(int x1, int y1, int x2, int y2, uint32_t color, int fillFlag);
int DrawLineList2D(const LineSegment2D* lines, int count);
int DrawStringAtUnlocked(int x, int y, const char* text, uint32_t color, uint32_t edgeColor);
int DrawStringWithFontUnlocked(int x, int y, const char* text, uint32_t color, int font,
                               uint32_t edgeColor, int verticalFlag);
int GetMaskScreenUse();
int SetMaskScreenUse(int flag);  // -1 without a mask buffer
MEMIMG* GetMaskScreenMemImg();
IDirectDrawSurface7* GetMaskScreenSurface();

// Graphs.
int CreateBlankGraph(int width, int height);
int DeleteGraphHandle(int graph, int logFlag);
int DeleteAllGraphsUnlocked(int logFlag);
int LoadFileToGraphUnlocked(const char* fileName);
int LoadFileToDivGraphUnlocked(const char* fileName, int totalCount, int columns, int rows,
                               int pieceWidth, int pieceHeight, int* handles);
int GetGraphDimensions(int graph, int* width, int* height);
GraphRecord* GetGraphRecord(int graph);
// Tests only: the one record GetGraphRecord finds (under `graph`) until the
// graph table exists; null forgets it.
void SetGraphRecordForTests(int graph, GraphRecord* record);
int SetNewGraphDrawValid(int flag);
int CopyDrawTargetToGraph(int x1, int y1, int x2, int y2, int graph, int flag);
int MakeGraphFromGraphImage(const GraphImage* image, const GraphImage* alphaImage,
                            int createFlag, int topLeftTransparent, int mirrorFlag);
HBITMAP CreateDIBGraphFromFile(const char* fileName, int mirrorFlag, const ColorFormat* format);

// Graph management as the font caches use it, until the graph table exists:
// Direct3D was never available and no graph can be made, derived or painted.
// StartGraphSystem and EndGraphSystem (above) do their font part: state
// cleared and the default font made; every font deleted.
int GetDirect3DAvailable();
int SetHardware3DUse(int on);
// The creation options of new graphs, kept in DrawState.NewGraphOptions.
int SetNewGraphAlphaChFlag(int flag);
int GetNewGraphAlphaChFlag();
int SetNewGraphAlphaTestFlag(int flag);
int GetNewGraphAlphaTestFlag();
int SetNewGraphColorBitDepth(int bits);
int GetNewGraphColorBitDepth();
int MakeDerivedGraph(int x, int y, int width, int height, int parentGraph);
int SetGraphLostFlagPtr(int graph, int* lostFlag);
int PaintWholeGraph(int graph, int red, int green, int blue, int alpha);
// Tests only: what the last CreateBlankGraph and MakeDerivedGraph calls were
// given, with the options in force.
struct PlaceholderGraphRequests {
  int GraphWidth, GraphHeight;
  NewGraphOptionsRecord GraphOptions;
  int DerivedX, DerivedY, DerivedWidth, DerivedHeight, DerivedParent;
};
extern PlaceholderGraphRequests LastPlaceholderGraphRequests;

// Movies and recovery.
int PlayAllGraphMovies();
int PauseAllGraphMovies();
int ReleaseAllMovieSurfaces();
int RecoverLostGraphSurfaces();
int RebuildGraphicsAfterLoss();
int SetRestoreFunction(RestoreFunctionFn function);  // null selects the default
int HasRestoreFunction();
