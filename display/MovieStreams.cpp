// Opening a movie's streams into its record: the filter graph, the
// multimedia stream with its video and sound, the file (by name, or from a
// temporary copy when the streaming layer cannot read it where it lies), and
// the sample surface the frames arrive in.
#include <cstring>
#include <string>

#include "core/AppLog.h"
#include "core/FileAccess.h"
#include "core/TempFile.h"
#include "core/TrackedMemory.h"
#include "display/Movies.h"
#include "display/ScreenState.h"
#include "host/HostCom.h"
#include "host/HostKernel.h"
#include "host/HostMultiMedia.h"
#include "render/ColorValues.h"
#include "render/MemImgFormat.h"

namespace {

constexpr int CopyChunkBytes = 1048576;

// Takes the pointer by reference and leaves it null, so a second call on the same pointer does
// nothing. The failure paths and the sample surface handling in OpenVideo rely on that.
template <class Interface>
void ReleaseHeld(Interface*& held) {
  if (held != nullptr) held->Release();
  held = nullptr;
}

// The kind asked for, as the display can give it.
int AdjustSurfaceKind(int kind) {
  // The order of the two tests matters, as the first can feed the second: an overlay asked for
  // without an overlay format becomes RGB24, and on a 32-bit screen that becomes the screen kind.
  if (kind == MovieSurfaceOverlay && GetOverlayPixelFormat() == nullptr) kind = MovieSurfaceRGB24;
  if (kind == MovieSurfaceRGB24 && GetScreenColorBits() == 32) kind = MovieSurfaceScreen;
  return kind;
}

// The screen's format, or under software rendering that of the renderer's
// screen images.
DDPIXELFORMAT ScreenSampleFormat() {
  // An 8-bit screen keeps its own format even under software rendering. Otherwise 16 bits give
  // RGB565 and any other depth XRGB8888, so that frames can match the renderer's images and be
  // copied without conversion.
  if (GetSoftwareRenderFlag() != 0 && DirectDrawScreenState.ScreenColorBits != 8) {
    const int imageFormat = GetScreenColorBits() != 16 ? MEMIMGFormatXRGB8888 : MEMIMGFormatRGB565;
    return *LookupMEMIMGPixelFormat(imageFormat, 0, 0);
  }
  return *GetScreenPixelFormatUnlocked();
}

// With these masks a pixel lies in memory as blue, green, red.
DDPIXELFORMAT Rgb24Format() {
  DDPIXELFORMAT format{};
  format.dwSize = sizeof format;
  format.dwFlags = DDPF_RGB;
  format.dwRGBBitCount = 24;
  format.dwRBitMask = 0xFF0000;
  format.dwGBitMask = 0xFF00;
  format.dwBBitMask = 0xFF;
  return format;
}

// The sample surface for the kind, made through the first-generation
// interface of the DirectDraw object. Null on failure.
IDirectDrawSurface* CreateSampleSurface(IDirectDraw7* directDraw, int kind, DWORD width,
                                        DWORD height) {
  DDSURFACEDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
  desc.dwWidth = width;
  desc.dwHeight = height;
  if (kind == MovieSurfaceOverlay) {
    desc.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
    // The pointer is not tested here: AdjustSurfaceKind must have run first, since it replaces the
    // overlay kind when there is no overlay format.
    desc.ddpfPixelFormat = *GetOverlayPixelFormat();
  } else {
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    desc.ddpfPixelFormat = kind == MovieSurfaceRGB24 ? Rgb24Format() : ScreenSampleFormat();
  }
  // The media stream's CreateSample takes a first-generation IDirectDrawSurface, hence the detour
  // over IDirectDraw. The caller receives one reference to the surface and has to release it.
  IDirectDraw* first = nullptr;
  if (directDraw->QueryInterface(IID_IDirectDraw, reinterpret_cast<void**>(&first)) != S_OK) {
    return nullptr;
  }
  IDirectDrawSurface* surface = nullptr;
  if (first->CreateSurface(&desc, &surface, nullptr) != DD_OK) surface = nullptr;
  first->Release();
  return surface;
}

// Copies the file, through the file-access layer, to a new temporary file
// whose full name goes to the record's FileName. Any failure (the source, a
// short read or write) leaves no copy behind. 0 / -1.
int CopyToTempFile(MovieRecord* movie, const char* fileName) {
  const intptr_t source = OpenFileAccess(fileName, 0, 1);
  if (source == 0) return -1;
  // The size is found by seeking to the end and reading the position; the second seek goes back to
  // the start for the copy. A negative size ends in the failure path below, because no buffer is
  // allocated for it.
  SeekFileAccess(source, 0, 2);
  int remaining = TellFileAccess(source);
  SeekFileAccess(source, 0, 0);
  void* buffer = remaining >= 0 ? ZK_ALLOC(CopyChunkBytes) : nullptr;
  if (buffer == nullptr) {
    CloseFileAccess(source);
    return -1;
  }
  // This overwrites the record's FileName, which on a reopen is the same memory as fileName. The
  // source therefore has to be open already, and fileName must not be read afterwards.
  HANDLE copy = CreateTempFile(movie->FileName);
  if (copy == nullptr) {
    CloseFileAccess(source);
    FreeTrackedMemory(buffer);
    return -1;
  }
  bool whole = true;
  // A file of 2500000 bytes goes in chunks of 1048576, 1048576 and 402848. An empty file skips the
  // loop and counts as a whole copy.
  while (remaining > 0 && whole) {
    const int chunk = remaining < CopyChunkBytes ? remaining : CopyChunkBytes;
    DWORD written = 0;
    whole = ReadFileAccess(buffer, 1, static_cast<size_t>(chunk), source) == chunk &&
            WriteFile(copy, buffer, static_cast<DWORD>(chunk), &written, nullptr) != 0 &&
            written == static_cast<DWORD>(chunk);
    remaining -= chunk;
  }
  CloseFileAccess(source);
  CloseHandle(copy);
  FreeTrackedMemory(buffer);
  if (!whole) {
    // The handle was closed above, since an open file may refuse deletion.
    DeleteFileA(movie->FileName);
    return -1;
  }
  movie->TempFileFlag = 1;
  return 0;
}

// The length -1 converts the terminating zero too. A name that cannot be converted or does not fit
// gives E_FAIL, which callers treat like a file that does not open.
HRESULT OpenByName(IAMMultiMediaStream* stream, const char* name) {
  WCHAR wide[MovieFileNameSize];
  if (MultiByteToWideChar(CP_ACP, 0, name, -1, wide, MovieFileNameSize) == 0) return E_FAIL;
  return stream->OpenFile(wide, 0);
}

// Steps up to an open file; the multimedia stream is handed out only then.
// The failure's message goes to `message`.
bool OpenFileStreams(IDirectDraw7* directDraw, MovieRecord* movie, const char* fileName,
                     IAMMultiMediaStream** streamOut, std::string* message) {
  // The order is fixed: the graph is made first and given to the stream, and the video and audio
  // streams are added before the file is opened, because opening connects the file to the streams
  // present by then. Objects obtained on the way stay in the record or in streamOut after a
  // failure; OpenMovieStreams releases them.
  if (CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                       IID_IGraphBuilder, reinterpret_cast<void**>(&movie->GraphBuilder)) != S_OK) {
    movie->GraphBuilder = nullptr;
    *message = "CLSID_FilterGraph の作成に失敗しました";
    return false;
  }
  // An alias of the caller's pointer, so a stream created here reaches the caller for release even
  // when a later step fails.
  IAMMultiMediaStream*& stream = *streamOut;
  if (CoCreateInstance(CLSID_AMMultiMediaStream, nullptr, CLSCTX_INPROC_SERVER,
                       IID_IAMMultiMediaStream, reinterpret_cast<void**>(&stream)) != S_OK) {
    stream = nullptr;
    *message = "IAMMultimediaインターフェイスを取得できませんでした！";
    return false;
  }
  if (stream->Initialize(STREAMTYPE_READ, AMMSF_NOGRAPHTHREAD, movie->GraphBuilder) != S_OK) {
    *message = "ストリームを読み取り用にセットアップできませんでした！";
    return false;
  }
  if (movie->GraphBuilder->QueryInterface(IID_IMediaControl,
                                          reinterpret_cast<void**>(&movie->MediaControl)) != S_OK) {
    movie->MediaControl = nullptr;
    *message = "IID_IMediaControlインターフェイスの取得に失敗しました";
    return false;
  }
  // A null directDraw ends the opening here, which is why CreateSampleSurface can use it untested
  // later.
  if (directDraw == nullptr ||
      directDraw->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(&movie->DirectDraw4)) !=
          0) {
    movie->DirectDraw4 = nullptr;
    *message = "DirectDraw4オブジェクトを取得できませんでした";
    return false;
  }
  if (stream->AddMediaStream(movie->DirectDraw4, &MSPID_PrimaryVideo, 0, nullptr) != S_OK) {
    *message = "プライマリビデオストリームを追加できませんでした！";
    return false;
  }
  if (stream->AddMediaStream(nullptr, &MSPID_PrimaryAudio, AMMSF_ADDDEFAULTRENDERER, nullptr) !=
      S_OK) {
    *message = "デフォルトサウンドレンダラを追加できませんでした！\n";
    return false;
  }
  // A reopen passes the record's own name.
  if (fileName != movie->FileName) std::strcpy(movie->FileName, fileName);
  if (OpenByName(stream, movie->FileName) == S_OK) return true;
  *message = std::string("ファイル:") + fileName + " が開けませんでした";
  // The message is built before this call because the copy may overwrite the name it quotes. A
  // record already playing from a temporary copy is not copied again. If the copy is made but does
  // not open either, the message about the first name stands.
  if (movie->TempFileFlag == 1 || CopyToTempFile(movie, fileName) != 0) return false;
  return OpenByName(stream, movie->FileName) == S_OK;
}

// Sets the pointer to null on failure, so ReleaseMovieInterfaces can run over a partly filled
// record.
template <class Interface>
bool Query(IUnknown* object, const IID& iid, Interface** out) {
  if (object->QueryInterface(iid, reinterpret_cast<void**>(out)) == S_OK) return true;
  *out = nullptr;
  return false;
}

// The steps after the file is open.
bool OpenVideo(IDirectDraw7* directDraw, MovieRecord* movie, int kind, std::string* message) {
  // Seeking and volume come from the same filter graph that the stream was initialized with, so
  // they act on this movie.
  if (!Query(movie->GraphBuilder, IID_IMediaSeeking, &movie->MediaSeeking)) {
    *message = "メディアシーキングインターフェースの取得に失敗しました";
    return false;
  }
  if (!Query(movie->GraphBuilder, IID_IBasicAudio, &movie->BasicAudio)) {
    *message = "BasicAudio インターフェースの取得に失敗しました";
    return false;
  }
  if (movie->MultiMediaStream->GetMediaStream(MSPID_PrimaryVideo, &movie->PrimaryVideoStream) !=
      S_OK) {
    movie->PrimaryVideoStream = nullptr;
    *message = "プライマリビデオストリームインターフェイスを取得できませんでした！";
    return false;
  }
  if (!Query(movie->PrimaryVideoStream, IID_IAMMediaStream, &movie->AMMediaStream)) {
    *message = "AMMediaStreamインターフェイスの取得に失敗しました";
    return false;
  }
  if (!Query(movie->PrimaryVideoStream, IID_IDirectDrawMediaStream, &movie->DDrawMediaStream)) {
    *message = "DirectDrawメディアストリームインターフェイスを取得できませんでした！";
    return false;
  }
  // The frame size comes from the opened file and sets the size of the sample surface. A stream
  // without a size is refused.
  DDSURFACEDESC format{};
  format.dwSize = sizeof format;
  if (movie->DDrawMediaStream->GetFormat(&format, nullptr, nullptr, nullptr) != S_OK ||
      format.dwWidth == 0 || format.dwHeight == 0) {
    *message = "動画ファイルではない可能性があります！";
    return false;
  }
  IDirectDrawSurface* surface =
      CreateSampleSurface(directDraw, kind, format.dwWidth, format.dwHeight);
  if (surface == nullptr) {
    *message = "DirectDrawSurface オブジェクトの作成に失敗しました";
    return false;
  }
  movie->SurfaceKind = kind;
  if (movie->DDrawMediaStream->CreateSample(surface, nullptr, DDSFF_PROGRESSIVERENDER,
                                            &movie->StreamSample) != S_OK) {
    // The stream then makes a surface of its own, in the screen format.
    ReleaseHeld(surface);
    // The kind is changed along with the surface, so that an overlay request that fell back is
    // handled as a screen sample below and its frames are copied into the graph.
    movie->SurfaceKind = MovieSurfaceScreen;
    if (movie->DDrawMediaStream->CreateSample(nullptr, nullptr, 0, &movie->StreamSample) != S_OK) {
      movie->StreamSample = nullptr;
      *message = "ストリームサンプルを作成できませんでした！";
      return false;
    }
  }
  // After the fallback the pointer is already null and this does nothing.
  ReleaseHeld(surface);  // the sample holds it
  if (movie->StreamSample->GetSurface(&movie->SampleSurface, &movie->SampleRect) != S_OK) {
    movie->SampleSurface = nullptr;
    *message = "ストリームサンプルからIDirectDrawSurfaceインターフェイスを取得できませんでした！";
    return false;
  }
  movie->Width = movie->SampleRect.right - movie->SampleRect.left;
  movie->Height = movie->SampleRect.bottom - movie->SampleRect.top;
  // Asked of the surface itself, because after the fallback the stream has chosen where it lies.
  DDSCAPS caps{};
  movie->SampleSurface->GetCaps(&caps);
  movie->SystemMemoryFlag = (caps.dwCaps & DDSCAPS_SYSTEMMEMORY) != 0 ? 1 : 0;
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof desc;
  // Tests the record's kind, not the kind asked for, as the fallback may have changed it. Just one
  // of SampleSurface7 and SampleSurface4 gets set, and the frame update and the overlay display
  // tell the movies apart by that.
  if (movie->SurfaceKind == MovieSurfaceOverlay) {
    if (!Query(movie->SampleSurface, IID_IDirectDrawSurface7, &movie->SampleSurface7)) {
      *message = "IDirectDrawSurface7インターフェイスを取得できませんでした！";
      return false;
    }
    movie->SampleSurface7->GetSurfaceDesc(&desc);
  } else {
    if (!Query(movie->SampleSurface, IID_IDirectDrawSurface4, &movie->SampleSurface4)) {
      *message = "IDirectDrawSurface4インターフェイスを取得できませんでした！";
      return false;
    }
    movie->SampleSurface4->GetSurfaceDesc(&desc);
  }
  // Read from the real surface, since the copy into a graph compares this format with the target's
  // to choose between row copy and conversion.
  MakeColorFormatFromPixelFormat(&desc.ddpfPixelFormat, &movie->SampleColorFormat);
  return true;
}

}  // namespace

// Goes from the surfaces and the sample back to the graph and the multimedia stream, users before
// what they came from. Null members are skipped and released ones become null, so it works after a
// partial opening and can be repeated. File name, temporary file and saved time are left alone.
void ReleaseMovieInterfaces(MovieRecord* movie) {
  ReleaseHeld(movie->SampleSurface4);
  ReleaseHeld(movie->SampleSurface7);
  ReleaseHeld(movie->SampleSurface);
  ReleaseHeld(movie->StreamSample);
  ReleaseHeld(movie->DDrawMediaStream);
  ReleaseHeld(movie->AMMediaStream);
  ReleaseHeld(movie->PrimaryVideoStream);
  ReleaseHeld(movie->BasicAudio);
  ReleaseHeld(movie->MediaSeeking);
  ReleaseHeld(movie->DirectDraw4);
  ReleaseHeld(movie->MediaControl);
  ReleaseHeld(movie->GraphBuilder);
  ReleaseHeld(movie->MultiMediaStream);
}

int OpenMovieStreams(IDirectDraw7* directDraw, MovieRecord* movie, const char* fileName,
                     int* width, int* height, int surfaceKind) {
  const int kind = AdjustSurfaceKind(surfaceKind);
  // Remembered before opening, because a failed reopen must not delete a temporary copy that an
  // earlier opening made.
  const bool copiedBefore = movie->TempFileFlag == 1;
  std::string message;
  IAMMultiMediaStream* stream = nullptr;
  bool opened = false;
  // The longest name accepted has 259 characters, which leaves room for the terminating zero; the
  // unchecked string copy in OpenFileStreams depends on this.
  if (std::strlen(fileName) >= MovieFileNameSize) {
    message = std::string("ファイル:") + fileName + " が開けませんでした";
  } else if (OpenFileStreams(directDraw, movie, fileName, &stream, &message)) {
    // Ownership moves to the record, and the local pointer is cleared so that a failure in
    // OpenVideo does not release the stream twice.
    movie->MultiMediaStream = stream;
    stream = nullptr;
    opened = OpenVideo(directDraw, movie, kind, &message);
  }
  if (!opened) {
    ReleaseHeld(stream);
    ReleaseMovieInterfaces(movie);
    // Released first: the stream holds the file open until then.
    if (movie->TempFileFlag == 1 && !copiedBefore) {
      DeleteFileA(movie->FileName);
      movie->TempFileFlag = 0;
    }
    // Each message is a line of its own.
    if (message.back() != '\n') message += '\n';
    WriteAppLog(message.c_str());
    return -1;
  }
  if (width != nullptr) *width = movie->Width;
  if (height != nullptr) *height = movie->Height;
  // Manual reset and initially not signaled: a finished update stays visible to the zero-time wait
  // in UpdateGraphMovieFrame until TakeFrame resets it.
  movie->UpdateEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  movie->UpdatePending = 0;
  // No flip count from zero up equals -1, so the first frame update is not held back by the wait
  // between frames.
  movie->LastUpdateFlipCount = -1;
  movie->LastUpdateTime = -1;
  return 0;
}
