// Placeholder display layer beside the real DirectDraw start-up, screen mode
// and present: no graphs. The simple settings are stored so that the core
// and the renderer can be tested on them; everything reports to SeamCalls.
#include "display/DisplaySeams.h"

#include <cstring>

#include "ZkLib.h"
#include "core/SeamCalls.h"
#include "core/SystemState.h"
#include "font/FontHandles.h"

DrawStateRecord DrawState = {
    DrawTargetFront, 0, {0, 0, 0, 0}, {0, 0, 640, 480}, {0.0f, 0.0f, 640.0f, 480.0f},
    640, 480, 0, 1, 0, BlendNone, 0, -1, 0, 0, 0x00FFFFFFu, 1, 0, 0,
    {0, 1, 0, 0, 1, 0, 0, 0u, 0}, 0, 0, {}, {}, {}, {}};

PlaceholderGraphRequests LastPlaceholderGraphRequests{};

namespace {

int RestoreFunctionSet = 0;
RestoreFunctionFn RegisteredRestoreFunction = nullptr;
int TestGraphHandle = -1;
GraphRecord* TestGraphRecord = nullptr;

int ClampByte(int value) { return value < 0 ? 0 : (value > 255 ? 255 : value); }

// The whole target, a graph or (null) the screen, as the drawing area.
void ResetDrawArea(const GraphRecord* graph) {
  GetScreenSizeUnlocked(&DrawState.TargetWidth, &DrawState.TargetHeight);
  if (graph != nullptr) {
    DrawState.TargetWidth = graph->Width;
    DrawState.TargetHeight = graph->Height;
  }
  DrawState.DrawArea = {0, 0, DrawState.TargetWidth, DrawState.TargetHeight};
  DrawState.DrawAreaF[0] = 0.0f;
  DrawState.DrawAreaF[1] = 0.0f;
  DrawState.DrawAreaF[2] = static_cast<float>(DrawState.TargetWidth);
  DrawState.DrawAreaF[3] = static_cast<float>(DrawState.TargetHeight);
  DrawState.DrawAreaEmpty = 0;
}

}  // namespace

// ---- Graph management ----

// The font part only until the graph table exists: state cleared and the
// default font made; every font deleted.
int StartGraphSystem() {
  ClearFontSystemState();
  StartFontSystem();
  return SeamCall("StartGraphSystem", 0);
}

int EndGraphSystem() {
  EndFontSystem();
  return SeamCall("EndGraphSystem", 0);
}

// ---- Screen state ----

int GetScreenSizeAndDepth(int* width, int* height, int* colorBits) {
  GetScreenSizeUnlocked(width, height);
  if (colorBits != nullptr) *colorBits = GetScreenColorDepth();
  return SeamCall("GetScreenSizeAndDepth", 0);
}

int SetFrontBufferClientRect(const RECT* rect) {
  DrawState.FrontClientRect = *rect;
  return SeamCall("SetFrontBufferClientRect", 0);
}

// ---- Drawing state and drawing ----

int GetDrawTarget() { return SeamCall("GetDrawTarget", DrawState.DrawTarget); }

int SetDrawTargetUnlocked(int target) {
  // The 2D layer's side only: the screens, or a graph the lookup finds; a
  // target it refuses leaves everything as it was.
  const bool screen = target == DrawTargetFront || target == DrawTargetBack;
  if (DirectDrawScreenState.DirectDraw != nullptr && SetDrawTarget2D(target) != 0) {
    SetDrawTarget2D(DrawState.DrawTarget);
    return SeamCall("SetDrawTargetUnlocked", -1);
  }
  if (DirectDrawScreenState.DirectDraw == nullptr && !screen) {
    return SeamCall("SetDrawTargetUnlocked", -1);
  }
  DrawState.DrawTarget = target;
  Draw2DDisabled = 0;
  ResetDrawArea(screen ? nullptr : GetGraphRecord(target));
  return SeamCall("SetDrawTargetUnlocked", 0);
}

int SetDrawClipArea(int x1, int y1, int x2, int y2) {
  if (x1 > x2) {
    int t = x1;
    x1 = x2;
    x2 = t;
  }
  if (y1 > y2) {
    int t = y1;
    y1 = y2;
    y2 = t;
  }
  RECT area = {x1, y1, x2, y2};
  RECT target = {0, 0, DrawState.TargetWidth, DrawState.TargetHeight};
  ClipRectUnlocked(&area, &target);
  DrawState.DrawArea = area;
  DrawState.DrawAreaF[0] = static_cast<float>(area.left);
  DrawState.DrawAreaF[1] = static_cast<float>(area.top);
  DrawState.DrawAreaF[2] = static_cast<float>(area.right);
  DrawState.DrawAreaF[3] = static_cast<float>(area.bottom);
  DrawState.DrawAreaEmpty = area.left == area.right || area.top == area.bottom;
  SystemState.DrawClipAreaCopy[0] = x1;
  SystemState.DrawClipAreaCopy[1] = y1;
  SystemState.DrawClipAreaCopy[2] = x2;
  SystemState.DrawClipAreaCopy[3] = y2;
  return SeamCall("SetDrawClipArea", 0);
}

int SetBlendModeUnlocked(int blendMode, int parameter) {
  DrawState.DrawBlendMode = blendMode;
  DrawState.DrawBlendParam = ClampByte(parameter);
  return SeamCall("SetBlendModeUnlocked", 0);
}

int SetBlendFactorGraph(int graph, int borderParam, int borderRange) {
  if (graph != -1) return SeamCall("SetBlendFactorGraph", -1);  // no live graphs here
  DrawState.BlendGraphHandle = -1;
  DrawState.BlendGraphBorderParam = ClampByte(borderParam);
  DrawState.BlendGraphBorderRange = ClampByte(borderRange);
  return SeamCall("SetBlendFactorGraph", 0);
}

int SetPackedDrawBrightness(uint32_t brightness) {
  DrawState.DrawBright = brightness & 0x00FFFFFFu;
  return SeamCall("SetPackedDrawBrightness", 0);
}

int SetDrawBrightnessRGB(int red, int green, int blue) {
  DrawState.DrawBright = (static_cast<uint32_t>(ClampByte(red)) << 16) |
                         (static_cast<uint32_t>(ClampByte(green)) << 8) |
                         static_cast<uint32_t>(ClampByte(blue));
  return SeamCall("SetDrawBrightnessRGB", 0);
}

int GetDrawFilterMode() { return SeamCall("GetDrawFilterMode", DrawState.FilterMode); }

int SetDrawFilterMode(int mode) {
  DrawState.FilterMode = mode;
  return SeamCall("SetDrawFilterMode", 0);
}

int SetTransparentColorUnlocked(int, int, int) {
  return SeamCall("SetTransparentColorUnlocked", 0);
}

int ClearDrawTargetUnlocked() { return SeamCall("ClearDrawTargetUnlocked", 0); }

int DrawGraphAtUnlocked(int, int, int, int) { return SeamCall("DrawGraphAtUnlocked", -1); }

int DrawGraphStretchedUnlocked(int, int, int, int, int, int) {
  return SeamCall("DrawGraphStretchedUnlocked", -1);
}

int DrawRectangleUnlocked(int, int, int, int, uint32_t, int) {
  return SeamCall("DrawRectangleUnlocked", 0);
}

int DrawLineList2D(const LineSegment2D*, int) { return SeamCall("DrawLineList2D", 0); }

int DrawStringAtUnlocked(int, int, const char* text, uint32_t, uint32_t) {
  RecordSeamText(text);
  return SeamCall("DrawStringAtUnlocked", 0);
}

int DrawStringWithFontUnlocked(int, int, const char*, uint32_t, int, uint32_t, int) {
  return SeamCall("DrawStringWithFontUnlocked", 0);
}

int GetMaskScreenUse() { return SeamCall("GetMaskScreenUse", DrawState.MaskScreenUse); }

int SetMaskScreenUse(int) { return SeamCall("SetMaskScreenUse", -1); }  // no mask buffer

MEMIMG* GetMaskScreenMemImg() {
  SeamCall("GetMaskScreenMemImg", 0);
  return nullptr;
}

IDirectDrawSurface7* GetMaskScreenSurface() {
  SeamCall("GetMaskScreenSurface", 0);
  return nullptr;
}

// ---- Graphs: none can be made here ----

int CreateBlankGraph(int width, int height) {
  PlaceholderGraphRequests& r = LastPlaceholderGraphRequests;
  r.GraphWidth = width;
  r.GraphHeight = height;
  r.GraphOptions = DrawState.NewGraphOptions;
  return SeamCall("CreateBlankGraph", -1);
}

int DeleteGraphHandle(int, int) { return SeamCall("DeleteGraphHandle", -1); }

int DeleteAllGraphsUnlocked(int) { return SeamCall("DeleteAllGraphsUnlocked", 0); }

int LoadFileToGraphUnlocked(const char*) { return SeamCall("LoadFileToGraphUnlocked", -1); }

int LoadFileToDivGraphUnlocked(const char*, int, int, int, int, int, int*) {
  return SeamCall("LoadFileToDivGraphUnlocked", -1);
}

int GetGraphDimensions(int graph, int* width, int* height) {
  if (graph != DrawTargetFront && graph != DrawTargetBack) {
    return SeamCall("GetGraphDimensions", -1);
  }
  GetScreenSizeUnlocked(width, height);
  return SeamCall("GetGraphDimensions", 0);
}

GraphRecord* GetGraphRecord(int graph) {
  SeamCall("GetGraphRecord", 0);
  return graph == TestGraphHandle ? TestGraphRecord : nullptr;
}

void SetGraphRecordForTests(int graph, GraphRecord* record) {
  TestGraphHandle = record != nullptr ? graph : -1;
  TestGraphRecord = record;
}

int SetNewGraphDrawValid(int) { return SeamCall("SetNewGraphDrawValid", 0); }

int CopyDrawTargetToGraph(int, int, int, int, int, int) {
  return SeamCall("CopyDrawTargetToGraph", -1);
}

int MakeGraphFromGraphImage(const GraphImage*, const GraphImage*, int, int, int) {
  return SeamCall("MakeGraphFromGraphImage", -1);
}

HBITMAP CreateDIBGraphFromFile(const char*, int, const ColorFormat*) {
  SeamCall("CreateDIBGraphFromFile", 0);
  return nullptr;
}

// ---- Graph management as the font caches use it ----

int GetDirect3DAvailable() { return SeamCall("GetDirect3DAvailable", 0); }

int SetHardware3DUse(int on) {
  DrawState.NewGraphOptions.Hardware3D = on;
  return SeamCall("SetHardware3DUse", 0);
}

int SetNewGraphAlphaChFlag(int flag) {
  DrawState.NewGraphOptions.AlphaChFlag = flag;
  return SeamCall("SetNewGraphAlphaChFlag", 0);
}
int GetNewGraphAlphaChFlag() {
  return SeamCall("GetNewGraphAlphaChFlag", DrawState.NewGraphOptions.AlphaChFlag);
}
int SetNewGraphAlphaTestFlag(int flag) {
  DrawState.NewGraphOptions.AlphaTestFlag = flag;
  return SeamCall("SetNewGraphAlphaTestFlag", 0);
}
int GetNewGraphAlphaTestFlag() {
  return SeamCall("GetNewGraphAlphaTestFlag", DrawState.NewGraphOptions.AlphaTestFlag);
}
int SetNewGraphColorBitDepth(int bits) {
  DrawState.NewGraphOptions.ColorBitDepth = bits;
  return SeamCall("SetNewGraphColorBitDepth", 0);
}
int GetNewGraphColorBitDepth() {
  return SeamCall("GetNewGraphColorBitDepth", DrawState.NewGraphOptions.ColorBitDepth);
}

int MakeDerivedGraph(int x, int y, int width, int height, int parentGraph) {
  PlaceholderGraphRequests& r = LastPlaceholderGraphRequests;
  r.DerivedX = x;
  r.DerivedY = y;
  r.DerivedWidth = width;
  r.DerivedHeight = height;
  r.DerivedParent = parentGraph;
  return SeamCall("MakeDerivedGraph", -1);
}

int SetGraphLostFlagPtr(int, int*) { return SeamCall("SetGraphLostFlagPtr", -1); }
int PaintWholeGraph(int, int, int, int, int) { return SeamCall("PaintWholeGraph", -1); }

// ---- Movies and recovery ----

int PlayAllGraphMovies() { return SeamCall("PlayAllGraphMovies", 0); }
int PauseAllGraphMovies() { return SeamCall("PauseAllGraphMovies", 0); }
int ReleaseAllMovieSurfaces() { return SeamCall("ReleaseAllMovieSurfaces", 0); }
int RecoverLostGraphSurfaces() { return SeamCall("RecoverLostGraphSurfaces", 0); }

int RebuildGraphicsAfterLoss() {
  RebuildAllFonts();
  if (RegisteredRestoreFunction != nullptr) RegisteredRestoreFunction();
  return SeamCall("RebuildGraphicsAfterLoss", 0);
}

int SetRestoreFunction(RestoreFunctionFn function) {
  // Null selects the default reload, which has nothing to reload here.
  RegisteredRestoreFunction = function;
  RestoreFunctionSet = 1;
  return SeamCall("SetRestoreFunction", 0);
}

int HasRestoreFunction() { return SeamCall("HasRestoreFunction", RestoreFunctionSet); }
