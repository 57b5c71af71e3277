// Placeholder display layer until the display subsystem is built: no
// DirectDraw, no graphs, the screen unset (640 x 480, 16 bits). The simple
// settings are stored so that the core and the renderer can be tested on
// them; everything reports to SeamCalls.
#include "display/DisplaySeams.h"

#include <cstring>

#include "ZkLib.h"
#include "core/SeamCalls.h"
#include "core/SystemState.h"
#include "font/FontHandles.h"
#include "host/HostWindow.h"

DirectDrawScreenStateRecord DirectDrawScreenState{};
PALETTEENTRY ScreenPaletteEntries[256]{};
int DisplayModeChanged = 0;
int VSyncWait = 0;
int SoftwareRenderRequest = 0;
int End3DSceneBefore2D = 0;
int SoftwareRender = 0;
int CopyFlipMode = 0;
int Draw2DDisabled = 0;

DrawStateRecord DrawState = {
    DrawTargetFront, 0, {0, 0, 0, 0}, {0, 0, 640, 480}, {0.0f, 0.0f, 640.0f, 480.0f},
    640, 480, 0, 1, 0, BlendNone, 0, -1, 0, 0, 0x00FFFFFFu, 1, 0, 0,
    {0, 1, 0, 0, 1, 0, 0, 0u, 0}, 0, 0};

PlaceholderGraphRequests LastPlaceholderGraphRequests{};

namespace {

HWND GraphicsWindow = nullptr;
int GraphicsStarted = 0;
int RestoreFunctionSet = 0;
RestoreFunctionFn RegisteredRestoreFunction = nullptr;

int ScreenWidthOrDefault() {
  return DirectDrawScreenState.ScreenWidth != 0 ? DirectDrawScreenState.ScreenWidth : 640;
}
int ScreenHeightOrDefault() {
  return DirectDrawScreenState.ScreenHeight != 0 ? DirectDrawScreenState.ScreenHeight : 480;
}
int ScreenImageBitsOrDefault() {
  return DirectDrawScreenState.ScreenImageBits != 0 ? DirectDrawScreenState.ScreenImageBits : 16;
}

int ClampByte(int value) { return value < 0 ? 0 : (value > 255 ? 255 : value); }

// The display mode's pixel format for its depth (32 bits X8R8G8B8, 8 bits a
// palette, anything else R5G6B5) and, but for 8 bits, its ColorFormat.
void FillScreenPixelFormat() {
  DDPIXELFORMAT& format = DirectDrawScreenState.ScreenPixelFormat;
  int bits = DirectDrawScreenState.ScreenColorBits != 0 ? DirectDrawScreenState.ScreenColorBits
                                                        : 16;
  std::memset(&format, 0, sizeof format);
  format.dwSize = sizeof format;
  if (bits == 8) {
    format.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
    format.dwRGBBitCount = 8;
    DirectDrawScreenState.ScreenFormatKind = 3;
  } else if (bits == 32) {
    format.dwFlags = DDPF_RGB;
    format.dwRGBBitCount = 32;
    format.dwRBitMask = 0x00FF0000u;
    format.dwGBitMask = 0x0000FF00u;
    format.dwBBitMask = 0x000000FFu;
    DirectDrawScreenState.ScreenFormatKind = 2;
  } else {
    format.dwFlags = DDPF_RGB;
    format.dwRGBBitCount = 16;
    format.dwRBitMask = 0xF800u;
    format.dwGBitMask = 0x07E0u;
    format.dwBBitMask = 0x001Fu;
    DirectDrawScreenState.ScreenFormatKind = 0;
  }
  if (bits != 8) {
    MakeColorFormatUnlocked(&DirectDrawScreenState.ScreenColorFormat,
                            static_cast<int>(format.dwRGBBitCount), format.dwRBitMask,
                            format.dwGBitMask, format.dwBBitMask, format.dwRGBAlphaBitMask);
  }
}

void ResetDrawArea() {
  DrawState.TargetWidth = ScreenWidthOrDefault();
  DrawState.TargetHeight = ScreenHeightOrDefault();
  DrawState.DrawArea = {0, 0, DrawState.TargetWidth, DrawState.TargetHeight};
  DrawState.DrawAreaF[0] = 0.0f;
  DrawState.DrawAreaF[1] = 0.0f;
  DrawState.DrawAreaF[2] = static_cast<float>(DrawState.TargetWidth);
  DrawState.DrawAreaF[3] = static_cast<float>(DrawState.TargetHeight);
  DrawState.DrawAreaEmpty = 0;
}

}  // namespace

// ---- Start and end ----

int StartGraphicsOnWindow(HWND window) {
  GraphicsWindow = window;
  GraphicsStarted = 1;
  return SeamCall("StartGraphicsOnWindow", 0);
}

int EndGraphicsOnWindow() {
  GraphicsWindow = nullptr;
  GraphicsStarted = 0;
  return SeamCall("EndGraphicsOnWindow", 0);
}

int InitDirectDraw() { return SeamCall("InitDirectDraw", 0); }

int ChangeRenderMode(int useDirectDraw) {
  SoftwareRender = useDirectDraw == 0 ? 1 : 0;
  return SeamCall("ChangeRenderMode", 0);
}

int ChangeScreenMode(int width, int height, int colorBits, int force, int refreshRate) {
  DirectDrawScreenStateRecord& screen = DirectDrawScreenState;
  int changed = (width != -1 && width != screen.ScreenWidth) ||
                (height != -1 && height != screen.ScreenHeight) ||
                (colorBits != -1 && colorBits != screen.ScreenColorBits) ||
                (refreshRate != -1 && refreshRate != screen.RefreshRate);
  if (width != -1) screen.ScreenWidth = width;
  if (height != -1) screen.ScreenHeight = height;
  if (colorBits != -1) screen.ScreenColorBits = colorBits;
  if (refreshRate != -1) screen.RefreshRate = refreshRate;
  if (changed || force == 1) {
    FillScreenPixelFormat();
    // The window layer waits for the display change a mode change brings.
    HostSendDisplayChange(screen.ScreenColorBits != 0 ? screen.ScreenColorBits : 16,
                          ScreenWidthOrDefault(), ScreenHeightOrDefault());
  }
  return SeamCall("ChangeScreenMode", 0);
}

int UpdateScreenPixelFormat() {
  FillScreenPixelFormat();
  return SeamCall("UpdateScreenPixelFormat", 0);
}

// ---- Screen state ----

int GetScreenSizeUnlocked(int* width, int* height) {
  if (width != nullptr) *width = ScreenWidthOrDefault();
  if (height != nullptr) *height = ScreenHeightOrDefault();
  return SeamCall("GetScreenSizeUnlocked", 0);
}

int GetScreenSizeAndDepth(int* width, int* height, int* colorBits) {
  if (width != nullptr) *width = ScreenWidthOrDefault();
  if (height != nullptr) *height = ScreenHeightOrDefault();
  if (colorBits != nullptr) *colorBits = ScreenImageBitsOrDefault();
  return SeamCall("GetScreenSizeAndDepth", 0);
}

int GetScreenColorBits() { return SeamCall("GetScreenColorBits", ScreenImageBitsOrDefault()); }

const DDPIXELFORMAT* GetScreenPixelFormatUnlocked() {
  FillScreenPixelFormat();
  SeamCall("GetScreenPixelFormatUnlocked", 0);
  return &DirectDrawScreenState.ScreenPixelFormat;
}

ColorFormat* GetScreenColorFormat() {
  FillScreenPixelFormat();
  SeamCall("GetScreenColorFormat", 0);
  return &DirectDrawScreenState.ScreenColorFormat;
}

int GetSoftwareRenderRequest() {
  return SeamCall("GetSoftwareRenderRequest", SoftwareRenderRequest);
}

IDirectDraw7* GetDirectDrawInterface() {
  SeamCall("GetDirectDrawInterface", 0);
  return DirectDrawScreenState.DirectDraw;
}

int GetDisplayModeChangedFlag() {
  return SeamCall("GetDisplayModeChangedFlag", DisplayModeChanged);
}

int GetCopyFlipModeFlag() { return SeamCall("GetCopyFlipModeFlag", CopyFlipMode); }

int SetFrontBufferClientRect(const RECT* rect) {
  DrawState.FrontClientRect = *rect;
  return SeamCall("SetFrontBufferClientRect", 0);
}

int SetVSyncWait(int flag) {
  VSyncWait = flag;
  return SeamCall("SetVSyncWait", 0);
}

int GetVSyncWait() { return SeamCall("GetVSyncWait", VSyncWait); }

// ---- Drawing state and drawing ----

int GetDrawTarget() { return SeamCall("GetDrawTarget", DrawState.DrawTarget); }

int SetDrawTargetUnlocked(int target) {
  // No graphs exist here, so only the two screens can be selected.
  if (target != DrawTargetFront && target != DrawTargetBack) {
    return SeamCall("SetDrawTargetUnlocked", -1);
  }
  DrawState.DrawTarget = target;
  Draw2DDisabled = 0;
  ResetDrawArea();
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

int DrawSurface2DAt(int, int, int, int) { return SeamCall("DrawSurface2DAt", -1); }

int LockDrawSurfaces(Surface2DRecord*, int, const RECT*, const RECT*, int, uint32_t*) {
  return SeamCall("LockDrawSurfaces", -1);  // no surfaces to lock
}

int UnlockDrawSurfaces() { return SeamCall("UnlockDrawSurfaces", 0); }

int PresentScreenUnlocked() { return SeamCall("PresentScreenUnlocked", GraphicsStarted ? 0 : -1); }

int PresentByCopy() { return SeamCall("PresentByCopy", 0); }

int GetMaskScreenUse() { return SeamCall("GetMaskScreenUse", DrawState.MaskScreenUse); }

int SetMaskScreenUse(int) { return SeamCall("SetMaskScreenUse", -1); }  // no mask buffer

MEMIMG* GetMaskScreenMemImg() {
  SeamCall("GetMaskScreenMemImg", 0);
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
  if (width != nullptr) *width = ScreenWidthOrDefault();
  if (height != nullptr) *height = ScreenHeightOrDefault();
  return SeamCall("GetGraphDimensions", 0);
}

GraphRecord* GetGraphRecord(int) {
  SeamCall("GetGraphRecord", 0);
  return nullptr;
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

int StartGraphSystem() {
  ClearFontSystemState();
  StartFontSystem();
  return SeamCall("StartGraphSystem", 0);
}

int EndGraphSystem() {
  EndFontSystem();
  return SeamCall("EndGraphSystem", 0);
}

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

int AddSurface2D(int width, int height, int, int, int, const Surface2DRecord*, int, int,
                 const SurfaceCreateParam* param) {
  PlaceholderGraphRequests& r = LastPlaceholderGraphRequests;
  r.SurfaceWidth = width;
  r.SurfaceHeight = height;
  r.SurfaceParam = *param;
  return SeamCall("AddSurface2D", PlaceholderSurface2D);
}

int SetSurface2DLostFlag(int, int* lostFlag) {
  if (lostFlag != nullptr) *lostFlag = 0;
  return SeamCall("SetSurface2DLostFlag", 0);
}

int DeleteSurface2D(int) { return SeamCall("DeleteSurface2D", 0); }

// ---- Movies and recovery ----

int PlayAllGraphMovies() { return SeamCall("PlayAllGraphMovies", 0); }
int PauseAllGraphMovies() { return SeamCall("PauseAllGraphMovies", 0); }
int ReleaseAllMovieSurfaces() { return SeamCall("ReleaseAllMovieSurfaces", 0); }
int RecoverLostGraphSurfaces() { return SeamCall("RecoverLostGraphSurfaces", 0); }
int RestoreAllSurface2D() { return SeamCall("RestoreAllSurface2D", 0); }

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
