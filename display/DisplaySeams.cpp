// Placeholder display layer beside the real DirectDraw layer, graphs,
// drawing, image loading, the mask screen and the rebuild: no movie
// exists; everything reports to SeamCalls.
#include "display/DisplaySeams.h"

#include "core/SeamCalls.h"

// ---- Movies ----

MovieRecord* GetMovieRecord(int) {
  SeamCall("GetMovieRecord", 0);
  return nullptr;
}

int GetMovieSurfaceKind(const MovieRecord*) { return SeamCall("GetMovieSurfaceKind", 0); }
int CloseGraphMovie(int) { return SeamCall("CloseGraphMovie", 0); }
int UpdateGraphMovieFrame(int) { return SeamCall("UpdateGraphMovieFrame", 0); }

int ShowMovieOverlay(int, int, int, MovieRecord*, int) {
  return SeamCall("ShowMovieOverlay", 0);
}

int RestoreMovieSampleSurfaces(MovieRecord*) { return SeamCall("RestoreMovieSampleSurfaces", 0); }
int OpenMovieToGraph(const char*, int*, int*, int) { return SeamCall("OpenMovieToGraph", -1); }
int CloseMovie(int) { return SeamCall("CloseMovie", 0); }
int PlayAllGraphMovies() { return SeamCall("PlayAllGraphMovies", 0); }
int PauseAllGraphMovies() { return SeamCall("PauseAllGraphMovies", 0); }
int ReleaseAllMovieSurfaces() { return SeamCall("ReleaseAllMovieSurfaces", 0); }
int ReopenAllMovieStreams() { return SeamCall("ReopenAllMovieStreams", 0); }

