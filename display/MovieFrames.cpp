// What the draws do with a graph's movie: bring its newest frame into the
// graph (at most once a presented frame, at least every 18 ms while nothing
// is presented, two frames at most a call, the second copied only when it
// is another frame), or show it on the overlay.
#include <cstdint>

#include "core/MainWindow.h"
#include "core/TimeClocks.h"
#include "d3d/D3DSeams.h"
#include "display/ClipRect.h"
#include "display/GraphHandles.h"
#include "display/Movies.h"
#include "display/Present.h"
#include "display/ScreenState.h"
#include "display/Surface2D.h"
#include "host/HostKernel.h"

namespace {

constexpr int FrameWaitMilliseconds = 17;
constexpr int FramesPerCall = 2;

// Brings the sample's frame into the graph, unless `copy` is false: the
// graph holds that frame already.
void TakeFrame(MovieRecord* movie, GraphRecord* graph, bool copy) {
  if (copy && movie->SurfaceKind != MovieSurfaceOverlay) {
    if (graph->CreateParam.TextureFlag != 0) {
      G_D3D_CopyMovieFrameToGraph(movie, graph);
    } else {
      CopyMovieFrameToGraph2D(movie, graph);
    }
  }
  movie->LastUpdateFlipCount = static_cast<int64_t>(GetFlipCounter());
  movie->LastUpdateTime = GetMillisecondCountUnlocked(0);
  ResetEvent(movie->UpdateEvent);
  movie->UpdatePending = 0;
}

// Moves `edge` down to a multiple of `align` when the capability is set.
void AlignDown(LONG* edge, DWORD caps, DWORD flag, DWORD align) {
  if ((caps & flag) != 0 && align != 0) *edge -= *edge % static_cast<LONG>(align);
}

// Shortens the rectangle from the right to a multiple of `align` wide.
void AlignWidth(RECT* rect, DWORD caps, DWORD flag, DWORD align) {
  if ((caps & flag) == 0 || align == 0) return;
  rect->right -= (rect->right - rect->left) % static_cast<LONG>(align);
}

}  // namespace

int UpdateGraphMovieFrame(int graph) {
  GraphRecord* record = GetGraphRecord(graph);
  if (record == nullptr) return -1;
  if (record->MovieHandle < 0) return 0;
  MovieRecord* movie = GetMovieRecord(record->MovieHandle);
  if (movie == nullptr) return -1;
  if (movie->SampleSurface4 == nullptr && movie->SampleSurface7 == nullptr) return 0;
  STREAM_STATE state = STREAMSTATE_STOP;
  movie->MultiMediaStream->GetState(&state);
  if (movie->PlayFlag != 1 || state != STREAMSTATE_RUN) return 0;
  const int now = GetMillisecondCountUnlocked(0);
  if (static_cast<int64_t>(GetFlipCounter()) == movie->LastUpdateFlipCount &&
      now - movie->LastUpdateTime <= FrameWaitMilliseconds) {
    return 0;
  }
  bool ready = false;
  if (movie->UpdatePending == 1) {
    if (WaitForSingleObject(movie->UpdateEvent, 0) != WAIT_OBJECT_0) return 0;
    ready = true;
  }
  // The times of the frame this call put into the graph; the second update
  // often finds the same frame still due.
  STREAM_TIME copiedStart = 0, copiedEnd = 0;
  for (int taken = 0; taken < FramesPerCall; taken++) {
    if (!ready) {
      const HRESULT result = movie->StreamSample->Update(0, movie->UpdateEvent, nullptr, 0);
      if (result == MS_S_PENDING) {
        movie->UpdatePending = 1;
        return 0;
      }
      if (result != S_OK) {  // the end, or a frame that could not be read
        movie->PlayFlag = 0;
        return 0;
      }
    }
    ready = false;
    STREAM_TIME start = 0, end = 0;
    movie->StreamSample->GetSampleTimes(&start, &end, nullptr);
    TakeFrame(movie, record, taken == 0 || start != copiedStart || end != copiedEnd);
    copiedStart = start;
    copiedEnd = end;
  }
  return 0;
}

int ShowMovieOverlay(int x, int y, int scale, MovieRecord* movie, int showFlag) {
  if (movie->SampleSurface7 == nullptr || scale < 1) return 0;
  IDirectDrawSurface7* primary = GetScreenPrimarySurface();
  if (showFlag == 0) {
    movie->SampleSurface7->UpdateOverlay(nullptr, primary, nullptr, DDOVER_HIDE, nullptr);
    return 0;
  }
  RECT client{};
  GetClientScreenRect(&client);
  RECT source = {0, 0, movie->Width, movie->Height};
  const RECT whole = {client.left + x, client.top + y, client.left + x + movie->Width * scale,
                      client.top + y + movie->Height * scale};
  RECT dest = whole;
  ClipRectUnlocked(&dest, &client);
  if (dest.right <= dest.left || dest.bottom <= dest.top) return 0;
  // The source loses what the clip cut, in its own pixels.
  source.left += (dest.left - whole.left) / scale;
  source.top += (dest.top - whole.top) / scale;
  source.right -= (whole.right - dest.right) / scale;
  source.bottom -= (whole.bottom - dest.bottom) / scale;

  DDCAPS caps{};
  CopyDirectDrawCaps(&caps);
  const DWORD align = caps.dwCaps;
  AlignDown(&source.left, align, DDCAPS_ALIGNBOUNDARYSRC, caps.dwAlignBoundarySrc);
  AlignWidth(&source, align, DDCAPS_ALIGNSIZESRC, caps.dwAlignSizeSrc);
  AlignDown(&dest.left, align, DDCAPS_ALIGNBOUNDARYDEST, caps.dwAlignBoundaryDest);
  AlignWidth(&dest, align, DDCAPS_ALIGNSIZEDEST, caps.dwAlignSizeDest);
  if (dest.right <= dest.left || source.right <= source.left) return 0;
  movie->SampleSurface7->UpdateOverlay(&source, primary, &dest, DDOVER_SHOW, nullptr);
  return 0;
}
