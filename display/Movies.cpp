// The movie table: opening and closing movies, play and pause (one graph's
// or all of them), and every movie's streams released and reopened around a
// display change.
#include "display/Movies.h"

#include "core/AppLog.h"
#include "core/TrackedMemory.h"
#include "display/GraphHandles.h"
#include "display/ScreenState.h"
#include "host/HostKernel.h"

// Keeps movie records in a fixed table and reaches them by handle, directly or through the graph
// that plays them. A record enters the table once its streams are open and leaves it when closed;
// in between, the streams may be released and opened again. A non-null sample surface is the sign
// that the streams are open, so the code tests it before touching them. PlayFlag and
// SavedStreamTime outlive a release, and the reopen takes position and play state from them.
MovieHandleTable MovieTable{};

namespace {

// The lowest empty slot wins, so a closed movie's place is used again: with slots 0 and 2 taken
// the result is 1.
int FirstFreeSlot() {
  for (int slot = 0; slot < MovieSlotCount; slot++) {
    if (MovieTable.Records[slot] == nullptr) return slot;
  }
  return -1;
}

bool HoldsSurfaces(const MovieRecord* movie) {
  return movie->SampleSurface4 != nullptr || movie->SampleSurface7 != nullptr;
}

// The graph's movie record; -1 for a bad graph or movie handle, 0 for a graph
// without movie or a movie whose streams are released, 1 with `movieOut` set.
int GraphMovie(int graph, MovieRecord** movieOut) {
  const GraphRecord* record = GetGraphRecord(graph);
  if (record == nullptr) return -1;
  // A graph without movie leaves `movieOut` unset, so callers must test the result before using
  // the pointer.
  if (record->MovieHandle < 0) return 0;
  *movieOut = GetMovieRecord(record->MovieHandle);
  if (*movieOut == nullptr) return -1;
  return HoldsSurfaces(*movieOut) ? 1 : 0;
}

// The null test lets CloseMovie call this again after ReleaseAllMovieSurfaces has already closed
// the event.
void CloseUpdateEvent(MovieRecord* movie) {
  if (movie->UpdateEvent != nullptr) CloseHandle(movie->UpdateEvent);
  movie->UpdateEvent = nullptr;
  movie->UpdatePending = 0;
}

// Play or pause of every graph's movie.
template <class Each>
void ForEachGraphMovie(Each each) {
  const GraphHandleTable& graphs = GraphSystemState.Graphs;
  for (int slot = 0; slot < graphs.HighWater; slot++) {
    const GraphRecord* graph = graphs.Records[slot];
    if (graph != nullptr && graph->MovieHandle >= 0) each(graph->Handle);
  }
}

}  // namespace

MovieRecord* GetMovieRecord(int movie) {
  return LookupHandleRecord(MovieTable, movie, HandleKindMovie);
}

int OpenMovieToGraph(const char* fileName, int* width, int* height, int surfaceKind) {
  // The slot is looked for first, so a full table returns before anything is allocated or opened.
  const int slot = FirstFreeSlot();
  if (slot < 0) return -1;
  // Zeroed memory makes the surface and event pointers start as null, which HoldsSurfaces and
  // CloseUpdateEvent depend on.
  auto* movie = static_cast<MovieRecord*>(ZK_ALLOC_ZEROED(sizeof(MovieRecord)));
  if (movie == nullptr) {
    WriteAppLog("メモリの確保に失敗しました in OpenMovieToGraph\n");
    return -1;
  }
  movie->TempFileFlag = 0;
  if (OpenMovieStreams(GetDirectDrawInterface(), movie, fileName, width, height, surfaceKind) !=
      0) {
    FreeTrackedMemory(movie);
    WriteAppLog("ムービーファイルオープン処理時にエラーが発生しました\n");
    return -1;
  }
  movie->PlayFlag = 0;
  return StoreHandleRecord(MovieTable, slot, movie, HandleKindMovie);
}

int CloseMovie(int handle) {
  MovieRecord* movie = GetMovieRecord(handle);
  if (movie == nullptr) return -1;
  // The overlay must be hidden while its surface still exists; after a release the pointer is null
  // and this step is skipped.
  if (movie->SurfaceKind == MovieSurfaceOverlay && movie->SampleSurface7 != nullptr) {
    movie->SampleSurface7->UpdateOverlay(nullptr, GetScreenPrimarySurface(), nullptr, DDOVER_HIDE,
                                         nullptr);
  }
  // The streams hold the temporary copy open: they go first.
  ReleaseMovieInterfaces(movie);
  CloseUpdateEvent(movie);
  if (movie->TempFileFlag == 1) {
    DeleteFileA(movie->FileName);
    movie->TempFileFlag = 0;
  }
  // The slot is emptied before the record is freed, so the table does not keep a pointer to freed
  // memory.
  ReleaseHandleSlot(MovieTable, LibraryHandleSlot(handle));
  FreeTrackedMemory(movie);
  return 0;
}

// Does not go through GraphMovie: that gives 0 for a movie whose streams are released, and such a
// movie must still be closed.
int CloseGraphMovie(int graph) {
  const GraphRecord* record = GetGraphRecord(graph);
  if (record == nullptr) return -1;
  if (record->MovieHandle < 0) return 0;
  return CloseMovie(record->MovieHandle);
}

int PlayGraphMovie(int graph) {
  MovieRecord* movie = nullptr;
  const int found = GraphMovie(graph, &movie);
  // Testing `found` first keeps a null `movie` from being read. A movie already playing gives 0
  // without a second SetState.
  if (found <= 0 || movie->PlayFlag == 1) return found < 0 ? -1 : 0;
  movie->MultiMediaStream->SetState(STREAMSTATE_RUN);
  movie->PlayFlag = 1;
  return 0;
}

int PauseGraphMovie(int graph) {
  MovieRecord* movie = nullptr;
  const int found = GraphMovie(graph, &movie);
  if (found <= 0 || movie->PlayFlag == 0) return found < 0 ? -1 : 0;
  movie->MediaControl->Pause();
  movie->PlayFlag = 0;
  return 0;
}

int PlayAllGraphMovies() {
  ForEachGraphMovie(PlayGraphMovie);
  return 0;
}

int PauseAllGraphMovies() {
  ForEachGraphMovie(PauseGraphMovie);
  return 0;
}

int ReleaseAllMovieSurfaces() {
  for (MovieRecord* movie : MovieTable.Records) {
    // Skipping released movies means that a second call leaves their saved time alone.
    if (movie == nullptr || !HoldsSurfaces(movie)) continue;
    STREAM_TIME time = 0;
    // When GetTime gives no S_OK, the earlier saved time stays.
    if (movie->MultiMediaStream->GetTime(&time) == S_OK) movie->SavedStreamTime = time;
    ReleaseMovieInterfaces(movie);
    CloseUpdateEvent(movie);
  }
  return 0;
}

int ReopenAllMovieStreams() {
  int result = 0;
  for (MovieRecord* movie : MovieTable.Records) {
    if (movie == nullptr || HoldsSurfaces(movie)) continue;
    // A movie that cannot come back stays dark; the others still reopen.
    if (OpenMovieStreams(GetDirectDrawInterface(), movie, movie->FileName, nullptr, nullptr,
                         movie->SurfaceKind) != 0) {
      result = -1;
      continue;
    }
    // The seek comes before the run, so playback goes on from the saved time; a paused movie is
    // placed there but not started.
    movie->MultiMediaStream->Seek(movie->SavedStreamTime);
    if (movie->PlayFlag == 1) movie->MultiMediaStream->SetState(STREAMSTATE_RUN);
  }
  return result;
}

// Restore gives a lost surface its memory back, not its picture: the pixels have to be written
// again.
int RestoreMovieSampleSurfaces(MovieRecord* movie) {
  if (movie == nullptr) return 0;
  if (movie->SampleSurface4 != nullptr && movie->SampleSurface4->IsLost() != DD_OK) {
    movie->SampleSurface4->Restore();
  }
  if (movie->SampleSurface7 != nullptr && movie->SampleSurface7->IsLost() != DD_OK) {
    movie->SampleSurface7->Restore();
  }
  return 0;
}
