// The drawing front-end's settings: the DrawState record that the renderer,
// the 2D layer, the strings and Direct3D read, and the operations that
// change the draw target, the drawing area, blending, brightness, filtering
// and the transforms. Each change goes to the Direct3D layer (when it was
// available at graph-management start) and to the 2D layer at once.
#pragma once

#include <cstdint>

#include "ZkTypes.h"
#include "display/GraphRecord.h"

// The current drawing settings.
struct DrawStateRecord {
  int DrawTarget;  // DrawTargetFront, DrawTargetBack or a graph handle
  int TargetInVideoMemory;
  RECT FrontClientRect;  // the client area on the screen while the front is drawn in window mode
  RECT DrawArea;  // the draw clip area x1, y1, x2, y2; x2 and y2 exclusive
  float DrawAreaF[4];
  int TargetWidth;
  int TargetHeight;
  int ZTestFlag;
  int ZWriteFlag;
  int FilterMode;
  int DrawBlendMode;     // a BlendMode; 5 only inside the subtract emulation
  int DrawBlendParam;    // 0..255
  int BlendGraphHandle;  // -1 = none
  int BlendGraphBorderParam;
  int BlendGraphBorderRange;
  uint32_t DrawBright;  // 0x00RRGGBB; 0xFFFFFF = no tint
  int MaskScreenUse;
  int MaskSurfaceInVideoMemory;
  int MaskScreenActive;
  NewGraphOptionsRecord NewGraphOptions;
  int GraphSystemHalted;  // nothing sets it; while set drawing does nothing
  int DrawAreaEmpty;
  // Row-major, row vectors (translation in the fourth row).
  float WorldMatrix[16];
  float ViewMatrix[16];
  float ProjectionMatrix[16];
  float ViewportMatrix[16];
};

extern DrawStateRecord DrawState;

// The blend mode the Direct3D layer draws with the factors of BlendAdd while
// subtraction is emulated; the software renderer never sees it.
constexpr int BlendSubtractEmulated = 5;

int GetDrawTarget();
// 0; -1 before graph management or for a graph whose slot is empty. A
// refused target selects the old one again (once; then the back screen).
int SetDrawTargetUnlocked(int target);
int SetDrawClipArea(int x1, int y1, int x2, int y2);  // 0
int SetFrontBufferClientRect(const RECT* rect);       // 0
int SetBlendModeUnlocked(int blendMode, int parameter);
int SetBlendFactorGraph(int graph, int borderParam, int borderRange);  // -1 for a bad graph
int SetPackedDrawBrightness(uint32_t brightness);
int SetDrawBrightnessRGB(int red, int green, int blue);
int GetDrawFilterMode();
int SetDrawFilterMode(int mode);
int SetHardware3DUse(int on);
int CheckHardware3DDraw();  // 1 when draws go through Direct3D
int SetTransparentColorUnlocked(int red, int green, int blue);
int SetWorldMatrix(const float* matrix);
int SetViewMatrix(const float* matrix);
int SetProjectionMatrix(const float* matrix);
int SetViewportMatrix(const float* matrix);
// The screen size as GetGraphDimensions gives it for the front screen, and
// the screen images' depth (16 while unset). Any output may be null.
int GetScreenSizeAndDepth(int* width, int* height, int* depth);
