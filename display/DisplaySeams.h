// What the core and the software renderer use of the display layer: its start
// and end, the screen and drawing state, the operations behind the drawing
// entry points, graphs and the recovery after a lost display.
//
// Until the display layer is built, DisplaySeams.cpp stands in: nothing is
// ever drawn or loaded, the screen reads as unset (640 x 480 at 16 bits), and
// every call reports to core/SeamCalls.h so tests can check call order.
#pragma once

#include <cstdint>

#include "ZkColorFormat.h"
#include "ZkHandle.h"
#include "ZkLib.h"  // draw-target numbers and blend modes
#include "ZkTypes.h"
#include "display/ClipRect.h"
#include "display/GraphRecord.h"
#include "display/ImageDecoding.h"  // DecodeImageAndAlpha, FreeGraphImage
#include "host/WinTypes.h"
#include "render/ColorValues.h"  // screen colour values come from the renderer

struct MEMIMG;
struct LineSegment2D;
struct Surface2DRecord;
struct IDirectDraw7;
struct IDirectDrawSurface7;

// Run after a display or device loss to put the graphs' pixels back.
using RestoreFunctionFn = int (*)();

// The views one software draw on DirectDraw surfaces works through.
struct DrawLockStateRecord {
  MEMIMG* SourceView;  // null when the draw has no source
  MEMIMG* TargetView;  // the locked draw target, filled by LockDrawSurfaces
  int SourceLocked;
  int TargetLocked;
  int WorkSurfaceUsed;
  int ConvertFormat;
  RECT ClippedRect;
  int HardwareCopy;
};

// The display layer's screen state (the fields the core and renderer read).
struct DirectDrawScreenStateRecord {
  IDirectDraw7* DirectDraw;  // null before DirectDraw start-up
  ColorFormat ScreenColorFormat;
  DDPIXELFORMAT ScreenPixelFormat;
  int ScreenFormatKind;  // 0 RGB565, 1 RGB555, 2 RGB888, 3 other
  int ScreenWidth;       // 0 = unset, read as 640
  int ScreenHeight;      // 0 = unset, read as 480
  int ScreenColorBits;   // bits per pixel of the display mode; 0 = unset
  int RefreshRate;
  int ScreenImageBits;  // depth of the screen images, 16 or 32; 0 = unset
  DrawLockStateRecord DrawLockState;
  int SoftwareScreen;  // 1 while the screens are MEMIMGs
  IDirectDrawSurface7* TargetSurface;
  int TargetOffsetX;
  int TargetOffsetY;
  MEMIMG* TargetImage;  // the current draw target in software rendering
  MEMIMG* TargetZImage;
};

extern DirectDrawScreenStateRecord DirectDrawScreenState;
// Beside the record, process-wide.
extern PALETTEENTRY ScreenPaletteEntries[256];  // meaningful on 8-bit displays
extern int DisplayModeChanged;
extern int VSyncWait;
extern int SoftwareRenderRequest;
extern int End3DSceneBefore2D;
extern int SoftwareRender;  // 1 = all drawing goes to MEMIMGs
extern int CopyFlipMode;    // nothing sets it
extern int Draw2DDisabled;  // set while the draw target cannot be drawn on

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
};

extern DrawStateRecord DrawState;

// Start and end.
int StartGraphicsOnWindow(HWND window);  // 0; negative fails start-up
int EndGraphicsOnWindow();               // 0; harmless when never started
int InitDirectDraw();
int ChangeRenderMode(int useDirectDraw);  // 0 selects software rendering
// -1 for any value keeps the current one. A display-mode change makes the
// main window receive WM_DISPLAYCHANGE.
int ChangeScreenMode(int width, int height, int colorBits, int force, int refreshRate);
int UpdateScreenPixelFormat();

// Screen state.
int GetScreenSizeUnlocked(int* width, int* height);  // either may be null
int GetScreenSizeAndDepth(int* width, int* height, int* colorBits);
int GetScreenColorBits();  // 16 while unset
const DDPIXELFORMAT* GetScreenPixelFormatUnlocked();
ColorFormat* GetScreenColorFormat();  // the ColorFormat of the display mode
int GetSoftwareRenderRequest();
IDirectDraw7* GetDirectDrawInterface();
int GetDisplayModeChangedFlag();
int GetCopyFlipModeFlag();
int SetFrontBufferClientRect(const RECT* rect);
int SetVSyncWait(int flag);
int GetVSyncWait();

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
int DrawSurface2DAt(int x, int y, int surface, int transparentFlag);
int LockDrawSurfaces(Surface2DRecord* source, int hardwareCopyAllowed, const RECT* sourceRect,
                     const RECT* destRect, int rawColors, uint32_t* color);
int UnlockDrawSurfaces();
int PresentScreenUnlocked();  // -1 before start-up
int PresentByCopy();
int GetMaskScreenUse();
int SetMaskScreenUse(int flag);  // -1 without a mask buffer
MEMIMG* GetMaskScreenMemImg();

// Graphs.
int CreateBlankGraph(int width, int height);
int DeleteGraphHandle(int graph, int logFlag);
int DeleteAllGraphsUnlocked(int logFlag);
int LoadFileToGraphUnlocked(const char* fileName);
int LoadFileToDivGraphUnlocked(const char* fileName, int totalCount, int columns, int rows,
                               int pieceWidth, int pieceHeight, int* handles);
int GetGraphDimensions(int graph, int* width, int* height);
GraphRecord* GetGraphRecord(int graph);
int SetNewGraphDrawValid(int flag);
int CopyDrawTargetToGraph(int x1, int y1, int x2, int y2, int graph, int flag);
int MakeGraphFromGraphImage(const GraphImage* image, const GraphImage* alphaImage,
                            int createFlag, int topLeftTransparent, int mirrorFlag);
HBITMAP CreateDIBGraphFromFile(const char* fileName, int mirrorFlag, const ColorFormat* format);

// Graph management as the font caches use it. Here Direct3D was never
// available, no graph can be made, derived or painted, and every 2D surface
// reads as made: PlaceholderSurface2D.
int StartGraphSystem();  // the font part: state cleared, the default font made
int EndGraphSystem();    // the font part: every font deleted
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
constexpr int PlaceholderSurface2D = MakeLibraryHandle(HandleKindSurface2D, 0, 0);
int AddSurface2D(int width, int height, int graphX, int graphY, int ownerGraph,
                 const Surface2DRecord* shareFrom, int dataX, int dataY,
                 const SurfaceCreateParam* param);
int SetSurface2DLostFlag(int surface, int* lostFlag);  // clears the flag; 0
int DeleteSurface2D(int surface);  // 0, also for a handle that is not live
// Tests only: what the last AddSurface2D, CreateBlankGraph and
// MakeDerivedGraph calls were given, with the options in force.
struct PlaceholderGraphRequests {
  int SurfaceWidth, SurfaceHeight;
  SurfaceCreateParam SurfaceParam;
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
int RestoreAllSurface2D();
int RebuildGraphicsAfterLoss();
int SetRestoreFunction(RestoreFunctionFn function);  // null selects the default
int HasRestoreFunction();
