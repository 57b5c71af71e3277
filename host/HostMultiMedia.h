// Multimedia streaming of the platform stand-in: the filter graph and the
// multimedia stream that play a movie file's video into DirectDraw
// surfaces, with the names the movie layer uses. Both come from
// CoCreateInstance: CLSID_FilterGraph (IGraphBuilder; IMediaControl,
// IMediaSeeking and IBasicAudio of the same object) and
// CLSID_AMMultiMediaStream (IAMMultiMediaStream). Implemented by
// HostFilterGraph.cpp and HostMultiMediaStream.cpp over FFmpeg
// (HostMultiMediaDecoder.h).
//
// What plays: the movie files FFmpeg reads (AVI, MPEG, MP4/QuickTime,
// Matroska/WebM, Ogg, ASF, FLV) with a video stream this build decodes; the
// first sound stream plays through the default renderer, which joins the
// DirectSound stand-in's mixer (heard while a DirectSound device is open).
// The primary audio stream with the default renderer is always added,
// whether or not a sound device or a sound track exists.
//
// Rules the callers rely on:
// - The stream time runs in 100 ns units on the host clock (HostClock.h,
//   virtual in tests): from 0 at OpenFile, running from SetState
//   (STREAMSTATE_RUN), standing at the graph's Pause or SetState
//   (STREAMSTATE_STOP), moved by Seek. The graph's Pause leaves the stream's
//   own state at RUN.
// - A sample's Update writes the frame due at the stream time into its
//   surface at once (converted to the surface's format) and returns S_OK;
//   from the end of the stream on, and after a frame that does not decode
//   (which ends the stream; the surface keeps the frame before),
//   MS_S_ENDOFSTREAM. With the test switch of HostMultiMediaFake.h an
//   Update with an event stays pending (MS_S_PENDING) until the test
//   completes it.
// - The sound follows the same stream time: it plays while the clock runs,
//   stands with it, and jumps with a seek. It stops when the multimedia
//   stream goes.
// - OpenFile takes a wide Windows-form name through the host's path layer
//   and fails for anything it cannot read itself (a member of an archive,
//   a file FFmpeg does not read, VFW_E_INVALID_FILE_FORMAT; a video codec
//   this build lacks, VFW_E_UNSUPPORTED_VIDEO). A file without video opens,
//   with a format of 0 x 0. The file stays open, and refuses DeleteFileA,
//   while the multimedia stream holds it.
// - Every call is synchronous on the caller's thread; only the sound is
//   decoded on the mixer's thread (SDL's audio thread, or the test's with
//   the virtual device).
#pragma once

#include "host/HostCom.h"
#include "host/HostDirectDraw.h"
#include "host/WinTypes.h"

// ---- Results ----
#ifndef E_NOTIMPL
#define E_NOTIMPL (static_cast<HRESULT>(0x80004001u))
#endif
#ifndef E_UNEXPECTED
#define E_UNEXPECTED (static_cast<HRESULT>(0x8000FFFFu))
#endif
#define MS_S_PENDING (static_cast<HRESULT>(0x00040001))
#define MS_S_NOUPDATE (static_cast<HRESULT>(0x00040002))
#define MS_S_ENDOFSTREAM (static_cast<HRESULT>(0x00040003))
#define MS_E_PURPOSEID (static_cast<HRESULT>(0x80040402u))
#define MS_E_NOSTREAM (static_cast<HRESULT>(0x80040403u))
#define MS_E_INCOMPATIBLE (static_cast<HRESULT>(0x80040405u))
#define MS_E_BUSY (static_cast<HRESULT>(0x80040406u))
#define MS_E_NOTINIT (static_cast<HRESULT>(0x80040407u))
#define MS_E_NOTRUNNING (static_cast<HRESULT>(0x8004040Au))
#define VFW_E_NOT_FOUND (static_cast<HRESULT>(0x80040216u))
#define VFW_E_INVALID_FILE_FORMAT (static_cast<HRESULT>(0x80040241u))
#define VFW_E_UNSUPPORTED_VIDEO (static_cast<HRESULT>(0x80040266u))

// ---- Streams, states and times ----
using MSPID = GUID;
using REFMSPID = const MSPID&;
extern const MSPID MSPID_PrimaryVideo;
extern const MSPID MSPID_PrimaryAudio;

using STREAM_TIME = LONGLONG;  // 100 ns units

enum STREAM_TYPE { STREAMTYPE_READ = 0, STREAMTYPE_WRITE = 1, STREAMTYPE_TRANSFORM = 2 };
enum STREAM_STATE { STREAMSTATE_STOP = 0, STREAMSTATE_RUN = 1 };

// IAMMultiMediaStream::Initialize
#define AMMSF_NOGRAPHTHREAD 0x00000001u
// AddMediaStream
#define AMMSF_ADDDEFAULTRENDERER 0x00000001u
// OpenFile: other flags are taken and change nothing here
#define AMMSF_RUN 0x00000008u
// CreateSample
#define DDSFF_PROGRESSIVERENDER 0x00000001u

using DWORD_PTR = uintptr_t;
using PAPCFUNC = void (*)(DWORD_PTR);

// ---- The filter graph: its clock is the stream time. ----
struct IGraphBuilder : IUnknown {};

struct IMediaControl : IUnknown {
  virtual HRESULT Run() = 0;    // the stream time runs
  virtual HRESULT Pause() = 0;  // the stream time stands
  virtual HRESULT Stop() = 0;   // the stream time stands
};

// Held by the movie layer; they offer nothing more here.
struct IMediaSeeking : IUnknown {};
struct IBasicAudio : IUnknown {};

// ---- The multimedia stream ----
struct IMediaStream;

struct IMultiMediaStream : IUnknown {
  virtual HRESULT GetMediaStream(REFMSPID purpose, IMediaStream** out) = 0;
  virtual HRESULT SetState(STREAM_STATE state) = 0;
  virtual HRESULT GetState(STREAM_STATE* state) = 0;
  virtual HRESULT GetTime(STREAM_TIME* time) = 0;
  virtual HRESULT GetDuration(STREAM_TIME* duration) = 0;
  // To a time from 0 to the duration (a time past it seeks to the end).
  virtual HRESULT Seek(STREAM_TIME time) = 0;
};

struct IAMMultiMediaStream : IMultiMediaStream {
  // STREAMTYPE_READ only. A null graph: the stream makes its own. A graph
  // serves one stream.
  virtual HRESULT Initialize(STREAM_TYPE type, DWORD flags, IGraphBuilder* graph) = 0;
  // MSPID_PrimaryVideo with a DirectDraw object (any interface of it) or
  // null (the stream then makes one when it needs it); MSPID_PrimaryAudio
  // with AMMSF_ADDDEFAULTRENDERER (no stream is handed out). Before OpenFile.
  virtual HRESULT AddMediaStream(IUnknown* streamObject, const MSPID* purpose, DWORD flags,
                                 IMediaStream** out) = 0;
  virtual HRESULT OpenFile(const WCHAR* name, DWORD flags) = 0;
};

struct IMediaStream : IUnknown {
  virtual HRESULT GetInformation(MSPID* purpose, STREAM_TYPE* type) = 0;
};

// Held by the movie layer; it offers nothing more here.
struct IAMMediaStream : IMediaStream {};

struct IStreamSample : IUnknown {
  // Flags 0 and no APC: the frame due at the stream time into the surface.
  // The event, when given, is set when the update is done.
  virtual HRESULT Update(DWORD flags, HANDLE event, PAPCFUNC apc, DWORD_PTR apcData) = 0;
  // The times of the frame the last update left in the surface (both 0
  // before the first) and the stream time now; each may be null.
  virtual HRESULT GetSampleTimes(STREAM_TIME* start, STREAM_TIME* end, STREAM_TIME* current) = 0;
};

struct IDirectDrawStreamSample : IStreamSample {
  // The first-generation view of the sample's surface (one reference) and
  // the frame's rectangle in it; either may be null.
  virtual HRESULT GetSurface(IDirectDrawSurface** surface, RECT* rect) = 0;
};

struct IDirectDrawMediaStream : IMediaStream {
  // The frames' size and pixel format, with DDSD_CAPS, DDSD_WIDTH,
  // DDSD_HEIGHT and DDSD_PIXELFORMAT (16-bit frames as 5:5:5, 32-bit ones
  // as X8R8G8B8); 0 x 0 and no flags while the file has no video. Each
  // argument may be null.
  virtual HRESULT GetFormat(DDSURFACEDESC* current, IDirectDrawPalette** palette,
                            DDSURFACEDESC* desired, DWORD* flags) = 0;
  // On a surface of this DirectDraw stand-in in 16-bit (5:6:5 or 5:5:5),
  // 24-bit or 32-bit RGB, in system memory or an overlay, the rectangle
  // (null: the whole surface) the frame's size; or, with no surface, on one
  // the stream makes in system memory in the display mode's format.
  virtual HRESULT CreateSample(IDirectDrawSurface* surface, const RECT* rect, DWORD flags,
                               IDirectDrawStreamSample** out) = 0;
  virtual HRESULT GetTimePerFrame(STREAM_TIME* time) = 0;
};

extern const CLSID CLSID_FilterGraph;
extern const CLSID CLSID_AMMultiMediaStream;
extern const IID IID_IGraphBuilder;
extern const IID IID_IMediaControl;
extern const IID IID_IMediaSeeking;
extern const IID IID_IBasicAudio;
extern const IID IID_IMultiMediaStream;
extern const IID IID_IAMMultiMediaStream;
extern const IID IID_IMediaStream;
extern const IID IID_IAMMediaStream;
extern const IID IID_IDirectDrawMediaStream;
extern const IID IID_IStreamSample;
extern const IID IID_IDirectDrawStreamSample;
