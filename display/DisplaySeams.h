// What the core and the software renderer use of the display layer: its start
// and end, the screen and drawing state, the operations behind the drawing
// entry points, graphs and the recovery after a lost display.
//
// DirectDraw start-up and end, the screen mode and its later changes,
// present, surface data, 2D surfaces, the draw lock, the rebuild pieces,
// graph handles, the drawing front-end, the 2D draws, image decoding and
// loading, the mask screen and the restore after a loss are real (the
// headers included below). For the rest DisplaySeams.cpp stands in: movies
// (no graph has one); every call reports to core/SeamCalls.h so tests can
// check call order and force results.
#pragma once

#include <cstdint>

#include "ZkColorFormat.h"
#include "ZkLib.h"  // draw-target numbers and blend modes
#include "ZkTypes.h"
#include "display/ClipRect.h"
#include "display/DirectDrawRebuild.h"
#include "display/DirectDrawStartup.h"
#include "display/DrawFrontEnd.h"
#include "display/DrawState.h"
#include "display/DrawSurfaces.h"
#include "display/GraphHandles.h"
#include "display/GraphLoading.h"
#include "display/GraphRecord.h"
#include "display/GraphsFromImages.h"
#include "display/ImageDecoding.h"  // DecodeImageAndAlpha, FreeGraphImage
#include "display/MaskScreen.h"
#include "display/MovieRecord.h"
#include "display/Present.h"
#include "display/RestoreAfterLoss.h"
#include "display/ScreenMode.h"
#include "display/ScreenState.h"
#include "display/Surface2D.h"
#include "display/TargetDrawing2D.h"
#include "host/WinTypes.h"
#include "render/ColorValues.h"  // screen colour values come from the renderer

// ---- Movies: none exists here ----
MovieRecord* GetMovieRecord(int movie);  // null
int GetMovieSurfaceKind(const MovieRecord* movie);
int CloseGraphMovie(int graph);         // 0: the graph has no movie
int UpdateGraphMovieFrame(int graph);   // 0
int ShowMovieOverlay(int x, int y, int scale, MovieRecord* movie, int showFlag);
int RestoreMovieSampleSurfaces(MovieRecord* movie);  // 0; nothing for null
// -1: no file opens as a movie here.
int OpenMovieToGraph(const char* fileName, int* width, int* height, int surfaceKind);
int CloseMovie(int movie);  // 0: a movie whose graph could not be made
int PlayAllGraphMovies();
int PauseAllGraphMovies();
int ReleaseAllMovieSurfaces();
int ReopenAllMovieStreams();  // 0

