// The 2D layer's side of a draw-target change: what 2D drawing writes to.
#include "core/MainWindow.h"
#include "core/WindowMenu.h"
#include "d3d/D3DSeams.h"
#include "display/DisplaySeams.h"
#include "display/DrawSurfaces.h"
#include "display/ScreenState.h"
#include "display/Surface2D.h"
#include "display/SurfaceData.h"

namespace {

// The view a derived MEMIMG graph is drawn into.
MEMIMG TargetSubview{};

// In window mode, in the copy-flip mode and with the menu in use the front
// screen is drawn without the clipper, which every other target puts back.
bool ClipperFollowsTarget() {
  return GetWindowModeState() == 1 || CopyFlipMode != 0 || GetMenuUseFlag() != 0;
}

// A null clipper detaches the current one, so drawing to the primary is no longer clipped. Without
// a primary surface the call does nothing.
void SetPrimaryClipper(IDirectDrawClipper* clipper) {
  if (DirectDrawScreenState.PrimarySurface != nullptr) {
    DirectDrawScreenState.PrimarySurface->SetClipper(clipper);
  }
}

// A texture graph: 2D drawing writes into its first piece's part of the
// texture.
int SelectTextureTarget(const GraphRecord& graph) {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  const Surface3DDataRecord* piece = GetSurface3DDataRecord(graph.SurfaceHandles[0]);
  const SurfaceDataRecord* data =
      piece != nullptr ? GetSurfaceDataRecord(piece->TextureData) : nullptr;
  // Both lookups are checked before a target field is written, so a dead piece or texture leaves
  // the previous surface and offsets in place.
  if (data == nullptr) return -1;
  Draw2DDisabled = 0;
  s.TargetSurface = data->Surface;
  s.TargetOffsetX = piece->TextureX;
  s.TargetOffsetY = piece->TextureY;
  s.TargetZImage = nullptr;
  EndSurface3DDataAccess(graph.SurfaceHandles[0]);
  if (ClipperFollowsTarget()) SetPrimaryClipper(s.Clipper);
  return 0;
}

int SelectGraphTarget(int target) {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  const GraphRecord* graph = GetGraphRecord(target);
  // A graph with no surface handle is refused here, because both kinds of target below read
  // SurfaceHandles[0].
  if (graph == nullptr || graph->SurfaceCount < 1) return -1;
  if (graph->CreateParam.TextureFlag == 1) return SelectTextureTarget(*graph);
  const Surface2DRecord* surface = GetSurface2DRecord(graph->SurfaceHandles[0]);
  SurfaceDataRecord* data = surface != nullptr ? GetSurfaceDataRecord(surface->DataHandle) : nullptr;
  if (data == nullptr) return -1;
  Draw2DDisabled = 0;
  if (data->UseMEMIMG == 1) {
    s.TargetSurface = nullptr;
    s.TargetImage = &data->Image;
    // The whole image is the target only when the graph covers all of it. A 64 x 64 graph at (64,
    // 0) of a 256 x 256 image gets a subview of that area instead. The subview takes in DataX and
    // DataY, so the offsets below are 0; adding them again would shift the drawing twice.
    if (surface->DataX != 0 || surface->DataY != 0 || surface->Width != data->Width ||
        surface->Height != data->Height) {
      s.TargetImage = SetupSubviewMEMIMG(&TargetSubview, &data->Image, surface->DataX,
                                         surface->DataY, surface->Width, surface->Height);
    }
    s.TargetOffsetX = 0;
    s.TargetOffsetY = 0;
  } else {
    s.TargetSurface = data->Surface;
    s.TargetOffsetX = surface->DataX;
    s.TargetOffsetY = surface->DataY;
  }
  // The Z image belongs to the surface data, so the pointer is good only while that data lives.
  // Deleting the graph has to move the draw target away first.
  s.TargetZImage = HasMEMIMGPixels(&data->ZImage) == 1 ? &data->ZImage : nullptr;
  EndSurface2DAccess(graph->SurfaceHandles[0]);
  if (ClipperFollowsTarget()) SetPrimaryClipper(s.Clipper);
  return 0;
}

}  // namespace

int SetDrawTarget2D(int target) {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  // Cleared before the choice, because texture graphs and graphs on a DirectDraw surface set only
  // TargetSurface. An image left from the previous target would otherwise stay selected beside it.
  s.TargetImage = nullptr;
  if (target == DrawTargetFront) {
    Draw2DDisabled = 0;
    s.TargetSurface = s.PrimarySurface;
    s.TargetImage = &s.FrontImage;
    s.TargetZImage = nullptr;
    s.TargetOffsetX = s.TargetOffsetY = 0;
    if (ClipperFollowsTarget()) SetPrimaryClipper(nullptr);
  } else if (target == DrawTargetBack) {
    Draw2DDisabled = 0;
    s.TargetSurface = s.BackSurface;
    s.TargetImage = &s.BackImage;
    s.TargetZImage = &s.ZImage;
    s.TargetOffsetX = s.TargetOffsetY = 0;
    if (ClipperFollowsTarget()) SetPrimaryClipper(s.Clipper);
  } else if (SelectGraphTarget(target) != 0) {
    return -1;
  }
  DDSCAPS2 caps{};
  // A target without a DirectDraw surface, such as a MEMIMG graph, counts as not in video memory,
  // and so does one whose GetCaps fails.
  DrawState.TargetInVideoMemory =
      s.TargetSurface != nullptr && s.TargetSurface->GetCaps(&caps) == DD_OK &&
              (caps.dwCaps & DDSCAPS_VIDEOMEMORY) != 0
          ? 1
          : 0;
  return 0;
}
