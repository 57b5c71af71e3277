// The record of one open movie: the streaming objects that play its video,
// the sample surface its frames arrive in, and what the per-draw frame
// update and the release/reopen around a display change keep. Records
// belong to the movie table; the texture copy of a frame and
// the 2D copy read them.
#pragma once

#include <cstdint>

#include "ZkColorFormat.h"
#include "host/HostDirectDraw.h"
#include "host/HostMultiMedia.h"
#include "host/WinTypes.h"

// The kind of sample surface a movie's frames arrive in.
enum MovieSurfaceKind {
  MovieSurfaceScreen = 0,   // system memory, the screen's (or screen images') format
  MovieSurfaceOverlay = 1,  // a video-memory overlay, shown, never copied into the graph
  MovieSurfaceRGB24 = 2,    // system memory, 24-bit RGB
};

constexpr int MovieFileNameSize = 260;

struct MovieRecord {
  int CheckID;
  RECT SampleRect;  // the frame within the sample surface

  // Each null when not held.
  IAMMultiMediaStream* MultiMediaStream;
  IMediaStream* PrimaryVideoStream;
  IAMMediaStream* AMMediaStream;
  IDirectDrawMediaStream* DDrawMediaStream;
  IDirectDrawStreamSample* StreamSample;
  IDirectDrawSurface* SampleSurface;
  IDirectDrawSurface7* SampleSurface7;  // overlay samples only
  IDirectDrawSurface4* SampleSurface4;  // system-memory samples
  IDirectDraw4* DirectDraw4;
  IGraphBuilder* GraphBuilder;
  IMediaControl* MediaControl;
  IMediaSeeking* MediaSeeking;
  IBasicAudio* BasicAudio;

  int64_t LastUpdateFlipCount;  // -1 after opening
  int LastUpdateTime;           // milliseconds; -1 after opening
  ColorFormat SampleColorFormat;
  int SystemMemoryFlag;  // the sample surface lies in system memory
  int Width;             // the frame size
  int Height;
  int PlayFlag;  // meant to play
  int SurfaceKind;
  int64_t SavedStreamTime;  // kept over a release and reopen (100 ns)
  int TempFileFlag;         // plays from a temporary copy named in FileName
  char FileName[MovieFileNameSize];
  HANDLE UpdateEvent;  // manual-reset, set when an asynchronous update is done
  int UpdatePending;   // an asynchronous update asked for and not taken yet
};
