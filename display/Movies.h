// Movies played into graphs: the movie table, opening a movie file into a
// record (a file the streaming layer cannot open by name plays from a
// temporary copy), the per-draw frame update, play and pause, the overlay,
// and the release and reopen of every movie's streams around a display
// change. Everything runs under the ApiLock.
#pragma once

#include <cstdint>

#include "ZkHandle.h"
#include "display/MovieRecord.h"
#include "host/HostDirectDraw.h"

using MovieHandleTable = HandleTable<MovieRecord, MovieSlotCount>;
extern MovieHandleTable MovieTable;

// A movie handle, or -1: the table full (no log line), or the file could not
// be opened as a movie (logged). The size goes to the outputs given.
int OpenMovieToGraph(const char* fileName, int* width, int* height, int surfaceKind);
// Builds the streaming objects and the sample surface into `movie`; also the
// reopen after a display change. 0 / -1 (the reason logged, nothing held).
int OpenMovieStreams(IDirectDraw7* directDraw, MovieRecord* movie, const char* fileName,
                     int* width, int* height, int surfaceKind);
MovieRecord* GetMovieRecord(int movie);  // null for a handle that is not a live movie
// Releases every interface the record holds; each becomes null.
void ReleaseMovieInterfaces(MovieRecord* movie);

// Everything of a movie goes and its slot is emptied; its temporary copy is
// deleted. For a movie whose graph could not be made, and for CloseGraphMovie.
int CloseMovie(int movie);                 // 0 / -1
int CloseGraphMovie(int graph);            // 0 also for a graph without movie
int UpdateGraphMovieFrame(int graph);      // 0, -1 for a bad graph or movie
int PlayGraphMovie(int graph);             // 0 / -1
int PauseGraphMovie(int graph);            // 0 / -1
int PlayAllGraphMovies();                  // 0
int PauseAllGraphMovies();                 // 0
int ShowMovieOverlay(int x, int y, int scale, MovieRecord* movie, int showFlag);  // 0

// Around a display change: every movie's streams go (the record, its stream
// time and play state stay), then come back on the new DirectDraw object.
int ReleaseAllMovieSurfaces();  // 0
int ReopenAllMovieStreams();    // 0, -1 when a movie could not be reopened

// Restores the movie's sample surfaces that report lost; nothing for null.
int RestoreMovieSampleSurfaces(MovieRecord* movie);  // 0
