// The operations other subsystems use on the slot all drawing goes through:
// the draw target and its clearing, the clip area as viewport, the mask
// screen, filter, diffuse colour, blend-factor graph and transforms.
#include "d3d/D3DFrontEnd.h"

#include "ZkLib.h"
#include "core/AppLog.h"
#include "d3d/D3DDevice.h"
#include "display/DisplaySeams.h"
#include "display/DrawState.h"
#include "display/GraphHandles.h"
#include "display/ScreenState.h"
#include "display/Surface2D.h"
#include "display/SurfaceData.h"

namespace {

D3DSystemStateRecord& D3D() { return D3DSystemState; }
int Current() { return D3DSystemState.CurrentSlot; }
bool Up() { return D3DSystemState.Direct3DObject != nullptr; }

// Null for a graph without pieces as well as for a handle the lookup does not find, so callers
// need a single null test.
const Surface3DDataRecord* FirstPiece(const GraphRecord& graph) {
  return graph.SurfaceCount > 0 ? GetSurface3DDataRecord(graph.SurfaceHandles[0]) : nullptr;
}

// All four are written together, so a switch to a screen also clears the origin that a graph
// target left behind.
void SetTargetFlags(int fallback, int front, int originX, int originY) {
  D3DSystemStateRecord& d = D3D();
  d.DrawFallback2D = fallback;
  d.FrontBufferTarget = front;
  d.TargetOriginX = originX;
  d.TargetOriginY = originY;
}

// The 2D layer draws into what Direct3D cannot; the device stays on its
// creation surface meanwhile.
int FallBackTo2D() {
  // Only this flag changes; the front flag and the origin keep the previous target's values.
  // G_D3D_ApplyDrawClipArea returns before it reads that origin while the flag is set.
  D3D().DrawFallback2D = 1;
  return -1;
}

// A texture graph is rendered into the texture of its piece, any other graph into its 2D surface.
// The device can have one surface as its target, so a texture graph split into several pieces is
// left to the 2D layer.
int SetGraphTarget(const GraphRecord& graph) {
  if (graph.CreateParam.TextureFlag == 1) {
    if (graph.SurfaceCount != 1) return FallBackTo2D();
    const Surface3DDataRecord* piece = FirstPiece(graph);
    if (piece == nullptr) return -1;
    const SurfaceDataRecord* data = GetSurfaceDataRecord(piece->TextureData);
    if (data == nullptr || data->CreateParam.DrawValid != 1) return FallBackTo2D();
    G_D3D_SetDeviceRenderTarget(data->Surface, Current());
    // The piece may lie inside a larger texture, so its place there becomes the origin. With a
    // piece at (64, 32), graph pixel (10, 5) is texture pixel (74, 37).
    SetTargetFlags(0, 0, piece->TextureX, piece->TextureY);
    return 0;
  }
  if (graph.SurfaceCount != 1) return 0;
  const Surface2DRecord* surface = GetSurface2D(graph.SurfaceHandles[0]);
  const SurfaceDataRecord* data =
      surface != nullptr ? GetSurfaceDataRecord(surface->DataHandle) : nullptr;
  if (data == nullptr || data->CreateParam.SystemMemFlag != 0) return FallBackTo2D();
  G_D3D_SetDeviceRenderTarget(data->Surface, Current());
  SetTargetFlags(0, 0, surface->DataX, surface->DataY);
  return 0;
}

// The casts turn a negative number into a huge unsigned one, so callers must pass a rectangle that
// starts at or right of and below 0. Depth spans the full range 0 to 1.
D3DVIEWPORT7 Viewport(int x, int y, int width, int height) {
  return {static_cast<DWORD>(x), static_cast<DWORD>(y), static_cast<DWORD>(width),
          static_cast<DWORD>(height), 0.0f, 1.0f};
}

int SetTransform(int (*setter)(const float*, int), const float* matrix) {
  return setter(matrix, Current());
}

}  // namespace

int G_D3D_FlushVertexBatch() {
  return G_D3D_FlushDeviceVertexBatch(Current());
}

int G_D3D_EndScene() {
  return G_D3D_EndDeviceScene(Current());
}

// The order matters: batched vertices belong to the old target and must be drawn before it
// changes, and the scene is closed before the device gets another surface. With Direct3D down this
// counts as success, as there is no device to switch.
int G_D3D_SetDrawTarget(int target) {
  if (!Up()) return 0;
  const int slot = Current();
  G_D3D_FlushDeviceVertexBatch(slot);
  G_D3D_EndScene();
  // The device stays on this surface when the graph turns out to be missing or falls back to 2D.
  G_D3D_SetDeviceRenderTarget(nullptr, slot);  // the creation surface for now
  // The bound texture may be the very one about to become the target, and a surface must not be
  // read and rendered into at once.
  G_D3D_SetDeviceTexture(nullptr, slot);
  if (target == DrawTargetFront || target == DrawTargetBack) {
    const bool front = target == DrawTargetFront;
    G_D3D_SetDeviceRenderTarget(front ? GetScreenPrimarySurface() : GetScreenBackSurface(), slot);
    SetTargetFlags(0, front ? 1 : 0, 0, 0);
    return 0;
  }
  const GraphRecord* graph = GetGraphRecord(target);
  if (graph == nullptr) return -1;
  return SetGraphTarget(*graph);
}

// Only a texture graph is cleared here; for the screens and 2D graphs it just flushes, ends the
// scene and returns 0. The flush comes first because vertices still in the batch would otherwise
// be drawn over the cleared pixels.
int G_D3D_ClearDrawTarget() {
  if (!Up()) return -1;
  if (DrawState.GraphSystemHalted != 0) return 0;
  G_D3D_FlushVertexBatch();
  G_D3D_EndScene();
  const int target = GetDrawTarget();
  if (target == DrawTargetFront || target == DrawTargetBack || target == -3) return 0;
  const GraphRecord* graph = GetGraphRecord(target);
  if (graph == nullptr || graph->CreateParam.TextureFlag != 1) return 0;  // the 2D layer's
  const Surface3DDataRecord* piece = FirstPiece(*graph);
  const SurfaceDataRecord* data = piece != nullptr ? GetSurfaceDataRecord(piece->TextureData)
                                                   : nullptr;
  if (data == nullptr || data->Surface == nullptr) return -1;
  // Only the piece's own rectangle: a derived graph shares its parent's texture.
  const RECT rect = {piece->TextureX, piece->TextureY, piece->TextureX + piece->Width,
                     piece->TextureY + piece->Height};
  DDBLTFX fx{};
  fx.dwSize = sizeof fx;
  if (data->ZSurface != nullptr) {
    fx.dwFillDepth = 0xFFFF;
    data->ZSurface->Blt(&rect, nullptr, nullptr, DDBLT_DEPTHFILL | DDBLT_WAIT, &fx);
  }
  // dwFillColor and dwFillDepth share storage in DDBLTFX, so the colour may be set only after the
  // depth fill has used the structure.
  fx.dwFillColor = 0;
  data->Surface->Blt(&rect, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
  return 0;
}

// An empty area returns -1 and leaves the old viewport in place. Example: area left 10, client
// left 0 and target origin 64 put the viewport's left edge at 74.
int G_D3D_ApplyDrawClipArea(const RECT* area) {
  if (!Up()) return -1;
  const D3DSystemStateRecord& d = D3D();
  if (d.DrawFallback2D != 0) return 0;
  if (area->right == area->left || area->bottom == area->top) return -1;
  const RECT& client = DrawState.FrontClientRect;
  const D3DVIEWPORT7 viewport =
      Viewport(area->left + client.left + d.TargetOriginX, area->top + client.top + d.TargetOriginY,
               area->right - area->left, area->bottom - area->top);
  return G_D3D_SetDeviceViewport(&viewport, Current());
}

// Flag 0 returns to the draw target's surface. The flush keeps vertices already batched on the
// surface they were meant for.
int G_D3D_SetMaskScreenTarget(int flag) {
  if (!Up()) return -1;
  const int slot = Current();
  G_D3D_FlushDeviceVertexBatch(slot);
  G_D3D_SetDeviceRenderTarget(flag != 0 ? GetMaskScreenSurface() : GetDrawTargetSurface(), slot);
  const RECT& area = DrawState.DrawArea;
  if (flag != 0 && IsDrawTargetWindowFront()) {
    // The mask screen has no client offset.
    D3D().DrawFallback2D = 0;
    // With an area starting at (10, 20) and a client area at (200, 100) the viewport starts at
    // (10, 20) here, where G_D3D_ApplyDrawClipArea would give (210, 120).
    const D3DVIEWPORT7 viewport =
        Viewport(area.left, area.top, area.right - area.left, area.bottom - area.top);
    if (G_D3D_SetDeviceViewport(&viewport, slot) == -1) {
      WriteAppLog("ビューポートのセットに失敗しました\n");
      return -1;
    }
    return 0;
  }
  G_D3D_ApplyDrawClipArea(&area);
  return 0;
}

int G_D3D_SetDrawFilterMode(int mode) {
  if (!Up()) return -1;
  G_D3D_SetDeviceFilterMode(mode, Current());
  return 0;
}

// The arguments are ignored, so DrawState must be updated before the call. Blend mode 0 gives
// alpha 255; otherwise a parameter of 128 with brightness 0xFFFFFF gives 0x80FFFFFF. No flush is
// needed: vertices copy the colour when they are written.
int G_D3D_SetBlendMode(int, int) {
  const DrawStateRecord& s = DrawState;
  const uint32_t alpha = s.DrawBlendMode != 0 ? static_cast<uint32_t>(s.DrawBlendParam) : 255u;
  D3D().DiffuseColor = (alpha << 24) | (s.DrawBright & 0xFFFFFFu);
  return 0;
}

int G_D3D_SetDrawBrightness(uint32_t) { return G_D3D_SetBlendMode(0, 0); }

int G_D3D_SetBlendFactorGraph(const GraphRecord* graph, int borderParam, int borderRange) {
  D3DDeviceSlot* s = UsableDeviceSlot(Current());
  // The flush draws what was batched under the old blend texture before the slot changes. The
  // dirty flag marks the blend states as still to be sent.
  auto store = [&](IDirectDrawSurface7* texture) {
    G_D3D_FlushDeviceVertexBatch(Current());
    s->BlendTexture = texture;
    if (borderParam != -1) s->BlendBorder = borderParam;
    if (borderRange != -1) s->BlendRange = borderRange;
    s->BlendStatesDirty = 1;
  };
  if (graph == nullptr) {
    if (s != nullptr && (s->ReapplyAll != 0 || s->BlendTexture != nullptr)) store(nullptr);
    return 0;
  }
  const Surface3DDataRecord* piece = FirstPiece(*graph);
  const SurfaceDataRecord* data = piece != nullptr ? GetSurfaceDataRecord(piece->TextureData)
                                                   : nullptr;
  if (data == nullptr) return -1;
  IDirectDrawSurface7* texture = data->Surface;
  if (s != nullptr) {
    // An unchanged setting is skipped because storing it would break up the batch. Without a
    // texture on either side border and range do not count, and ReapplyAll forces the store.
    const bool same = s->ReapplyAll == 0 &&
                      ((texture != nullptr && texture == s->BlendTexture &&
                        borderParam == s->BlendBorder && borderRange == s->BlendRange) ||
                       (texture == nullptr && s->BlendTexture == nullptr));
    if (!same) store(texture);
  }
  D3DSystemStateRecord& d = D3D();
  // The sizes are kept even without a usable slot. The inverses turn graph pixels into blend
  // coordinates by multiplication: at width 256, pixel 64 becomes 0.25.
  d.BlendTextureWidth = static_cast<float>(data->Width);
  d.BlendTextureHeight = static_cast<float>(data->Height);
  d.BlendTextureInvWidth = 1.0f / d.BlendTextureWidth;
  d.BlendTextureInvHeight = 1.0f / d.BlendTextureHeight;
  return 0;
}

int G_D3D_SetWorldMatrix(const float* matrix) {
  return SetTransform(G_D3D_SetDeviceWorldMatrix, matrix);
}

int G_D3D_SetViewMatrix(const float* matrix) {
  return SetTransform(G_D3D_SetDeviceViewMatrix, matrix);
}

int G_D3D_SetProjectionMatrix(const float* matrix) {
  return SetTransform(G_D3D_SetDeviceProjectionMatrix, matrix);
}
