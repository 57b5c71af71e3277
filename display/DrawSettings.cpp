// The DrawState and the operations that change it: draw target, drawing
// area, blend mode, blend-factor graph, brightness, filter, transparent
// colour and the transforms.
#include <cstring>
#include <utility>

#include "ZkLib.h"
#include "core/AppLog.h"
#include "core/MainWindow.h"
#include "core/MessagePump.h"
#include "core/SystemState.h"
#include "d3d/D3DSeams.h"
#include "display/DisplaySeams.h"
#include "display/DrawState.h"
#include "display/DrawSurfaces.h"
#include "display/GraphHandles.h"
#include "display/ScreenState.h"
#include "display/Surface2D.h"
#include "display/TargetDrawing2D.h"
#include "display/TransformMatrix.h"
#include "render/BlendTables.h"

// Before graph management starts: the front screen of 640 x 480, no tint.
DrawStateRecord DrawState = {
    DrawTargetFront, 0, {0, 0, 0, 0}, {0, 0, 640, 480}, {0.0f, 0.0f, 640.0f, 480.0f},
    640, 480, 0, 1, 0, BlendNone, 0, -1, 0, 0, 0x00FFFFFFu, 1, 0, 0,
    {0, 1, 0, 0, 1, 0, 0, 0u, 0}, 0, 0, {}, {}, {}, {}};

namespace {

int ClampByte(int value) { return value < 0 ? 0 : (value > 255 ? 255 : value); }

// Reads the flag only and does not ask for a device; CheckHardware3DDraw tests both.
bool Direct3DAvailable() { return GraphSystemState.Direct3DAvailable != 0; }

// Resets all four transforms so that one world unit is one pixel of a target this size.
// SelectDrawTarget runs it after each accepted change, so matrices a caller set earlier do not
// survive a new target.
void SetDefaultMatrices(int width, int height) {
  float m[16];
  MakeIdentityMatrix(m);
  SetWorldMatrix(m);
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  MakeViewportMatrix(m, w * 0.5f, h * 0.5f, w, h);
  SetViewportMatrix(m);
  // The eye sits where a 60-degree view just spans the target's height.
  const float d = static_cast<float>((height / 2) * 1.9098592639560683);
  // For 640 x 480 the eye is at (320, 240, -458.4), looking straight along +z at the centre of the
  // target. The near plane below is then about 45.8 and the far plane about 1458.4.
  const float eye[3] = {w * 0.5f, h * 0.5f, -d};
  const float target[3] = {w * 0.5f, h * 0.5f, -d + 1.0f};
  const float up[3] = {0.0f, 1.0f, 0.0f};
  MakeLookAtViewMatrix(m, eye, target, up);
  SetViewMatrix(m);
  // Zero means the matrix was built; on any other result the projection already in use stays.
  if (MakePerspectiveMatrix(m, 1.0471976f, static_cast<float>((d + 0.0) * 0.1),
                            static_cast<float>(d + 1000.0)) == 0) {
    SetProjectionMatrix(m);
  }
}

// Refused targets select the old one again, once; when that is refused too
// the back screen, which the 2D layer always takes.
int SelectDrawTarget(int target, int attempt) {
  // `attempt` is 0 for the caller's request, 1 for the old target and 2 for the back screen. A
  // refusal at 2 starts no further call, which ends the recursion.
  if (GraphSystemState.Started == 0) return -1;
  if (DrawState.GraphSystemHalted != 0) return 0;
  WaitWhileInactive();
  const bool screen = target == DrawTargetFront || target == DrawTargetBack;
  if (!screen) {
    const int slot = LibraryHandleSlot(target);
    // The range tests come before the table read, so a negative handle or a slot at or past
    // GraphSlotCount never indexes Records.
    if (target < 0 || slot >= GraphSlotCount || GraphSystemState.Graphs.Records[slot] == nullptr) {
      return -1;
    }
  }
  const int maskUse = DrawState.MaskScreenUse;
  SetMaskScreenUse(0);
  const int old = DrawState.DrawTarget;
  // Stored before the layers are asked, because SetDrawClipArea further down takes the size limits
  // from DrawState.DrawTarget. After a refusal the nested call overwrites it.
  DrawState.DrawTarget = target;

  // Without the mask, in window mode and outside the software screens, the
  // front screen is the client area of the desktop-sized primary.
  const bool softwareFront = SoftwareScreensCase() && target == DrawTargetFront;
  if ((GetMaskScreenCreated() != 0 && maskUse != 0) || target != DrawTargetFront ||
      GetWindowModeState() == 0 || softwareFront) {
    DrawState.FrontClientRect = {0, 0, 0, 0};
  } else {
    GetClientScreenRect(&DrawState.FrontClientRect);
  }

  const int refused2D = SetDrawTarget2D(target) != 0;
  // Without Direct3D its side counts as refused, so the 2D layer decides alone. One accepting
  // layer is enough to keep the target.
  const int refused3D = Direct3DAvailable() ? G_D3D_SetDrawTarget(target) != 0 : 1;
  if (refused2D && refused3D) {
    if (attempt == 0) {
      SelectDrawTarget(old, 1);
    } else if (attempt == 1) {
      SelectDrawTarget(DrawTargetBack, 2);
    }
    SetMaskScreenUse(maskUse);
    // A refused target still gives 0; callers learn which target is in force from GetDrawTarget.
    return 0;
  }

  const int oldWidth = DrawState.TargetWidth, oldHeight = DrawState.TargetHeight;
  GetGraphDimensions(target, &DrawState.TargetWidth, &DrawState.TargetHeight);
  // A target of equal size keeps the drawing area, which is sent again so that both layers apply
  // it to the new target. A different size opens the whole target: going from 640 x 480 to a 256 x
  // 256 graph gives 0, 0, 256, 256.
  if (oldWidth == DrawState.TargetWidth && oldHeight == DrawState.TargetHeight) {
    const RECT area = DrawState.DrawArea;
    SetDrawClipArea(area.left, area.top, area.right, area.bottom);
  } else {
    SetDrawClipArea(0, 0, DrawState.TargetWidth, DrawState.TargetHeight);
  }
  SetDefaultMatrices(DrawState.TargetWidth, DrawState.TargetHeight);
  SetMaskScreenUse(maskUse);
  return 0;
}

}  // namespace

int GetDrawTarget() { return DrawState.DrawTarget; }

int SetDrawTargetUnlocked(int target) {
  return SelectDrawTarget(target, 0);
}

int SetDrawClipArea(int x1, int y1, int x2, int y2) {
  if (DrawState.GraphSystemHalted != 0) return 0;
  WaitWhileInactive();
  // The copy holds the corners as the caller gave them, before any swap or clamp.
  SystemState.DrawClipAreaCopy[0] = x1;
  SystemState.DrawClipAreaCopy[1] = y1;
  SystemState.DrawClipAreaCopy[2] = x2;
  SystemState.DrawClipAreaCopy[3] = y2;

  int width = 0, height = 0;
  const char* name = "Image Buffer";
  const int target = DrawState.DrawTarget;
  if (target == DrawTargetBack || target == DrawTargetFront) {
    GetScreenSizeUnlocked(&width, &height);
    name = target == DrawTargetBack ? "Back Buffer" : "Front Buffer";
    if (target == DrawTargetFront) {
      // Only the part of the client area that lies on the desktop.
      RECT client = {0, 0, 0, 0};
      GetClientScreenRect(&client);
      int desktopWidth = 0, desktopHeight = 0;
      GetDesktopMode(&desktopWidth, &desktopHeight, nullptr);
      // Coordinates are relative to the client area. With the window 100 pixels off the left edge
      // (client.left = -100), an x1 of 10 becomes 100, the first column on the desktop.
      if (client.left < 0 && x1 < -client.left) x1 = -client.left;
      if (client.top < 0 && y1 < -client.top) y1 = -client.top;
      // With a desktop 1920 wide, client.left 1500 and a width of 640, the sum 2140 passes the
      // edge and the usable width drops to 420.
      if (desktopWidth > 0 && client.left + width >= desktopWidth) {
        width = desktopWidth - client.left;
      }
      if (desktopHeight > 0 && client.top + height >= desktopHeight) {
        height = desktopHeight - client.top;
      }
    }
  } else {
    const GraphRecord* graph = GetGraphRecord(target);
    if (graph == nullptr) return 0;
    width = graph->Width;
    height = graph->Height;
  }

  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // The limit itself is allowed because right and bottom are exclusive: x2 = 640 on a 640-wide
  // target covers its last column, 639.
  auto clamp = [](int v, int limit) { return v < 0 ? 0 : (v > limit ? limit : v); };
  const RECT area = {clamp(x1, width), clamp(y1, height), clamp(x2, width), clamp(y2, height)};
  DrawState.DrawArea = area;
  DrawState.DrawAreaF[0] = static_cast<float>(area.left);
  DrawState.DrawAreaF[1] = static_cast<float>(area.top);
  DrawState.DrawAreaF[2] = static_cast<float>(area.right);
  DrawState.DrawAreaF[3] = static_cast<float>(area.bottom);
  // An area wholly outside the target collapses here: x from -50 to -10 clamps to 0 and 0. The
  // layers are not told about an empty area and keep their previous one, so drawing code has to
  // test this flag.
  DrawState.DrawAreaEmpty = area.left == area.right || area.top == area.bottom ? 1 : 0;
  if (DrawState.DrawAreaEmpty == 0) {
    // A Direct3D failure is only logged; the 2D layer still receives the area and the result stays
    // 0.
    if (Direct3DAvailable() && G_D3D_ApplyDrawClipArea(&area) < 0) {
      WriteAppLogFormat("ビューポートの設定に失敗しました %s", name);
    }
    ApplyDrawClipArea2D(&area);
  }
  return 0;
}

// Copies the rectangle, so `rect` must not be null. LockDrawSurfaces adds its left and top to each
// target position, and the next target change replaces it.
int SetFrontBufferClientRect(const RECT* rect) {
  DrawState.FrontClientRect = *rect;
  return 0;
}

int SetBlendModeUnlocked(int blendMode, int parameter) {
  if (DrawState.GraphSystemHalted != 0 ||
      (blendMode == DrawState.DrawBlendMode && parameter == DrawState.DrawBlendParam)) {
    return 0;
  }
  WaitWhileInactive();
  // The mode is stored without a range check, while the parameter is clamped, so 300 is kept as
  // 255. IsBlending relies on 255 meaning opaque for BlendAlpha.
  DrawState.DrawBlendMode = blendMode;
  DrawState.DrawBlendParam = ClampByte(parameter);
  G_D3D_SetBlendMode(blendMode, parameter);
  return 0;
}

int SetBlendFactorGraph(int graph, int borderParam, int borderRange) {
  DrawStateRecord& s = DrawState;
  if (s.GraphSystemHalted != 0 ||
      (graph == s.BlendGraphHandle && borderParam == s.BlendGraphBorderParam &&
       borderRange == s.BlendGraphBorderRange)) {
    return 0;
  }
  const GraphRecord* record = nullptr;
  // The handle is resolved before any field changes, so a bad graph returns -1 with the old
  // settings intact. A handle of -1 skips the lookup and passes a null record on, which removes
  // the blend graph.
  if (graph != -1 && (record = GetGraphRecord(graph)) == nullptr) return -1;
  s.BlendGraphHandle = graph;
  WaitWhileInactive();
  s.BlendGraphBorderParam = ClampByte(borderParam);
  s.BlendGraphBorderRange = ClampByte(borderRange);
  if (Direct3DAvailable()) {
    G_D3D_SetBlendFactorGraph(record, s.BlendGraphBorderParam, s.BlendGraphBorderRange);
  }
  // The table is rebuilt even without Direct3D, from the same clamped values that layer gets.
  MakeBlendGraphTable(record, s.BlendGraphBorderParam, s.BlendGraphBorderRange);
  return 0;
}

int SetPackedDrawBrightness(uint32_t brightness) {
  // Dropping the top byte first makes 0xFF808080 and 0x00808080 the same brightness, so the
  // comparison below sees no change.
  brightness &= 0x00FFFFFFu;
  if (brightness != DrawState.DrawBright) {
    DrawState.DrawBright = brightness;
    G_D3D_SetDrawBrightness(brightness);
  }
  return 0;
}

int SetDrawBrightnessRGB(int red, int green, int blue) {
  const uint32_t now = DrawState.DrawBright;
  if (red == static_cast<int>((now >> 16) & 0xFF) && green == static_cast<int>((now >> 8) & 0xFF) &&
      blue == static_cast<int>(now & 0xFF)) {
    return 0;
  }
  // Red 255, green 128 and blue 0 pack to 0x00FF8000.
  DrawState.DrawBright = (static_cast<uint32_t>(ClampByte(red)) << 16) |
                         (static_cast<uint32_t>(ClampByte(green)) << 8) |
                         static_cast<uint32_t>(ClampByte(blue));
  if (Direct3DAvailable()) G_D3D_SetDrawBrightness(DrawState.DrawBright);
  return 0;
}

int GetDrawFilterMode() { return DrawState.FilterMode; }

int SetDrawFilterMode(int mode) {
  if (DrawState.GraphSystemHalted != 0 || mode == DrawState.FilterMode) return 0;
  DrawState.FilterMode = mode;
  if (Direct3DAvailable()) G_D3D_SetDrawFilterMode(mode);
  return 0;
}

int SetHardware3DUse(int on) {
  // The software renderer can be requested only while no DirectDraw interface exists. Later calls
  // change just the option for new graphs.
  if (GetDirectDrawInterface() == nullptr) SetSoftwareRenderRequest(on == 0 ? 1 : 0);
  DrawState.NewGraphOptions.Hardware3D = on;
  return 0;
}

int CheckHardware3DDraw() {
  // Both flags are compared with exactly 1, so another non-zero value given to SetHardware3DUse
  // does not count as on here.
  return DrawState.NewGraphOptions.Hardware3D == 1 && GraphSystemState.Direct3DAvailable == 1 &&
                 SoftwareRender == 0 && G_D3D_GetDevice() != nullptr
             ? 1
             : 0;
}

int SetTransparentColorUnlocked(int red, int green, int blue) {
  const int bits = DirectDrawScreenState.ScreenImageBits;
  // An unset depth counts as 16. With 8-bit screen images the call changes nothing and still
  // returns 0. Components are masked, not clamped, so 256 becomes 0.
  if ((bits != 0 ? bits : 16) != 8) {
    DrawState.NewGraphOptions.TransColor = (static_cast<uint32_t>(red & 0xFF) << 16) |
                                           (static_cast<uint32_t>(green & 0xFF) << 8) |
                                           static_cast<uint32_t>(blue & 0xFF);
  }
  return 0;
}

int SetWorldMatrix(const float* matrix) {
  // Takes 16 floats. The source must not overlap the DrawState member, since memcpy does not allow
  // overlap; the same holds for the other three setters.
  std::memcpy(DrawState.WorldMatrix, matrix, sizeof DrawState.WorldMatrix);
  if (Direct3DAvailable()) G_D3D_SetWorldMatrix(matrix);
  SetWorldMatrix2D(matrix);
  return 0;
}

int SetViewMatrix(const float* matrix) {
  std::memcpy(DrawState.ViewMatrix, matrix, sizeof DrawState.ViewMatrix);
  if (Direct3DAvailable()) G_D3D_SetViewMatrix(matrix);
  SetViewMatrix2D(matrix);
  return 0;
}

int SetProjectionMatrix(const float* matrix) {
  std::memcpy(DrawState.ProjectionMatrix, matrix, sizeof DrawState.ProjectionMatrix);
  if (Direct3DAvailable()) G_D3D_SetProjectionMatrix(matrix);
  SetProjectionMatrix2D(matrix);
  return 0;
}

int SetViewportMatrix(const float* matrix) {
  // Unlike the other transforms this one is only stored; neither layer is called, so readers take
  // it from DrawState.
  std::memcpy(DrawState.ViewportMatrix, matrix, sizeof DrawState.ViewportMatrix);
  return 0;
}

int GetScreenSizeAndDepth(int* width, int* height, int* depth) {
  GetGraphDimensions(DrawTargetFront, width, height);
  const int bits = DirectDrawScreenState.ScreenImageBits;
  if (depth != nullptr) *depth = bits != 0 ? bits : 16;
  return 0;
}
