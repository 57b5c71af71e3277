// The rebuild after a display or device loss, the restore function and the
// default reload of graphs from their files.
#include "display/RestoreAfterLoss.h"

#include <cstring>

#include "core/AppLog.h"
#include "core/FileAccess.h"
#include "core/MainWindow.h"
#include "d3d/D3DSeams.h"
#include "d3d/D3DStartup.h"
#include "display/DirectDrawRebuild.h"
#include "display/DirectDrawStartup.h"
#include "display/DisplaySeams.h"
#include "display/DrawState.h"
#include "display/DrawSurfaces.h"
#include "display/GraphHandles.h"
#include "display/GraphImage.h"
#include "display/ImageDecoding.h"
#include "display/MaskScreen.h"
#include "display/Present.h"
#include "display/ScreenState.h"
#include "font/FontHandles.h"
#include "host/HostWindow.h"
#include "input/InputDevices.h"
#include "render/ColorValues.h"

namespace {

// Rebuilds what hangs on the DirectDraw object after a loss, then fills the graphs again. The
// rebuild releases the dependent objects before the DirectDraw object and creates them again after
// it; RestoreFontsAndGraphs then marks the live graphs and calls the restore function. The default
// one, ReloadMarkedGraphs, walks the marks and shares one decoded file between neighbouring graphs
// with the same source. A display change noted through DeferDisplayChange is posted to the window
// when the rebuild ends.
RestoreFunctionFn RestoreFunction = nullptr;  // kept across graph management's starts
int RebuildRunning = 0;
int DisplayChangeDeferred = 0;

// In bytes, without the terminator: a directory of 128 is still loaded, one of 129 is logged and
// skipped.
constexpr size_t ReloadDirectoryLimit = 128;

// The decoded images the reload walk holds for the next graph of the file.
struct ImagesInHand {
  GraphImage Image{};
  GraphImage Alpha{};
  bool HasImage = false;
  bool HasAlpha = false;
  // Also runs before anything was decoded, so FreeGraphImage has to accept a zeroed image.
  void Free() {
    FreeGraphImage(&Image);
    FreeGraphImage(&Alpha);
    HasImage = HasAlpha = false;
  }
};

void LogNotLoaded(const GraphRecord* graph) {
  WriteAppLogFormat("パス:%s ファイル:%s がロードできませんでした", graph->DirectoryName,
                    graph->FileName);
}

bool SameSource(const GraphRecord* a, const GraphRecord* b) {
  // ReverseFlag counts because it is passed to the decoder: the same file with another flag gives
  // other pixels.
  return std::strcmp(a->FileName, b->FileName) == 0 &&
         std::strcmp(a->DirectoryName, b->DirectoryName) == 0 && a->ReverseFlag == b->ReverseFlag;
}

// The graph's rectangle lies in the image, and an alpha image matches it: a
// file replaced by a smaller one is not half loaded.
bool ImagesFit(const GraphRecord* graph, const ImagesInHand& images) {
  const GraphImage& image = images.Image;
  if (images.HasAlpha &&
      (images.Alpha.Width != image.Width || images.Alpha.Height != image.Height)) {
    return false;
  }
  // A graph at SourceX 64 with Width 32 needs an image at least 96 wide; 95 is refused.
  return graph->SourceX >= 0 && graph->SourceY >= 0 &&
         graph->SourceX + graph->Width <= image.Width &&
         graph->SourceY + graph->Height <= image.Height;
}

bool DecodeFor(const GraphRecord* graph, ImagesInHand* images) {
  // Freeing first means a failed decode leaves HasImage false, so the next graph cannot reuse an
  // older file's picture.
  images->Free();
  SetFileAccessDirectory(graph->DirectoryName);
  WriteAppLogFormat("パス:%s ファイル:%s をロードします", graph->DirectoryName, graph->FileName);
  const int decoded = DecodeImageAndAlpha(graph->FileName, nullptr, 0, 0, nullptr, 0, 0,
                                          &images->Image, &images->Alpha, graph->ReverseFlag);
  // Negative is failure, 0 is an image with alpha, and a positive result is an image alone.
  if (decoded < 0) return false;
  images->HasImage = true;
  images->HasAlpha = decoded == 0;
  ComputeUnusedBitsMask(&images->Image.Format);
  if (images->HasAlpha) ComputeUnusedBitsMask(&images->Alpha.Format);
  return true;
}

int ReleaseAndRecreateDirectDrawObject() {
  if (GetCopyFlipModeFlag() != 0) return 0;
  ReleaseDirectDrawObject();
  return RecreateDirectDrawObject();
}

void PostDeferredDisplayChange() {
  if (DisplayChangeDeferred == 0) return;
  DisplayChangeDeferred = 0;
  int width = 0, height = 0, bits = 0;
  // The mode is read now, so the message carries the desktop as it is after the rebuild: depth in
  // wParam, width and height in lParam.
  GetDesktopMode(&width, &height, &bits);
  PostMessageA(GetLibraryWindowHandle(), WM_DISPLAYCHANGE, static_cast<WPARAM>(bits),
               MAKELPARAM(width, height));
}

}  // namespace

int RebuildGraphicsAfterLoss() {
  if (GetDirectDrawInterface() == nullptr) return 0;
  RebuildRunning = 1;
  G_D3D_ReleaseObject();
  ReleaseMaskScreen();
  ReleaseScreenSurfaces();
  EndDirectInput();
  ReleaseAllSurface2DSurfaces();
  ReleaseScreenClipper();
  ReleaseAndRecreateDirectDrawObject();
  // A new object brought these with it, so they find their work done; they
  // matter when copy-flip mode kept the object.
  ReapplyDisplayMode();
  RecreateAllSurface2DSurfaces();
  RecreateScreenClipper();
  CreateScreenSurfaces();
  RecreateScreenPalette();
  // DrawState still holds the target chosen before the loss; it has to be applied to the new
  // surfaces before the clear below.
  SetDrawTarget2D(DrawState.DrawTarget);
  G_D3D_AcquireObject();
  // New surfaces have undefined contents, so a cleared picture is shown before the reload, which
  // may take a while.
  ClearDrawTargetUnlocked();
  PresentScreenUnlocked();
  RestoreFontsAndGraphs();
  ReopenAllMovieStreams();
  RebuildMaskScreen();
  // Lowered before the message is posted, so its handler does not find this rebuild still running.
  RebuildRunning = 0;
  PostDeferredDisplayChange();
  return 0;
}

int RestoreFontsAndGraphs() {
  RebuildAllFonts();
  GraphHandleTable& table = GraphSystemState.Graphs;
  // Counting down from UsedCount ends the walk at the last live graph: with three graphs in slots
  // 0, 1 and 7 it stops after 7.
  int remaining = table.UsedCount;
  for (int slot = 0; slot < GraphSlotCount && remaining > 0; slot++) {
    if (GraphRecord* graph = table.Records[slot]) {
      graph->ReloadFlag = 1;
      remaining--;
    }
  }
  // Without a function the marks stay set, and a later ReloadMarkedGraphs can still act on them.
  if (RestoreFunction != nullptr) RestoreFunction();
  return 0;
}

int SetRestoreFunction(RestoreFunctionFn function) {
  // Null selects the default reload, so once this has been called HasRestoreFunction gives 1.
  RestoreFunction = function != nullptr ? function : ReloadMarkedGraphs;
  return 0;
}

int HasRestoreFunction() {
  return RestoreFunction != nullptr ? 1 : 0;
}

int ReloadMarkedGraphs() {
  WriteAppLog("グラフィックを復帰します\n");
  char keptDirectory[1024] = {};
  // DecodeFor changes the file access directory for each file it loads, so the current one is kept
  // and put back at the end.
  GetFileAccessDirectory(keptDirectory);
  keptDirectory[sizeof keptDirectory - 1] = '\0';
  GraphHandleTable& table = GraphSystemState.Graphs;
  const int highWater = table.HighWater;
  const GraphRecord* previous = nullptr;
  ImagesInHand images;
  for (int slot = 0; slot < highWater; slot++) {
    GraphRecord* graph = table.Records[slot];
    // A graph without file name has nothing to reload from; it is passed over and keeps its mark.
    if (graph == nullptr || graph->ReloadFlag != 1 || graph->FileName[0] == '\0') continue;
    if (std::strlen(graph->DirectoryName) > ReloadDirectoryLimit) {
      LogNotLoaded(graph);
      // The images in hand may now belong to an older file, but a graph with this same source has
      // the same overlong directory and is stopped here too.
      previous = graph;
      graph->ReloadFlag = 0;
      continue;
    }
    // Compares with the last graph handled: sources A, A, B, A take three decodes, not two.
    const bool reuse =
        previous != nullptr && slot != 0 && images.HasImage && SameSource(previous, graph);
    if (!reuse && !DecodeFor(graph, &images)) {
      LogNotLoaded(graph);
      previous = graph;
      graph->ReloadFlag = 0;
      continue;
    }
    previous = graph;
    graph->ReloadFlag = 0;
    // The images stay in hand, since the next graph cut from the same file may still fit.
    if (!ImagesFit(graph, images)) {
      LogNotLoaded(graph);
      continue;
    }
    TransferImageToGraph(&images.Image.Format, nullptr, nullptr, graph->FileName, 0,
                         &images.Image, images.HasAlpha ? &images.Alpha : nullptr,
                         graph->SourceX, graph->SourceY,
                         MakeLibraryHandle(HandleKindGraph, slot, graph->CheckID),
                         graph->ReverseFlag);
  }
  images.Free();
  return SetFileAccessDirectory(keptDirectory);
}

int GetGraphicsRebuildRunning() { return RebuildRunning; }

int DeferDisplayChange() {
  DisplayChangeDeferred = 1;
  return 0;
}
