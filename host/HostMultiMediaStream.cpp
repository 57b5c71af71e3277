// The multimedia stream of the stand-in: the movie file and its decoding,
// the primary video stream, the samples that put its frames into DirectDraw
// surfaces, and the primary audio stream's default renderer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "host/HostCodePage.h"
#include "host/HostDirectDrawViews.h"
#include "host/HostFileHandles.h"
#include "host/HostMultiMediaInternal.h"
#include "host/HostPaths.h"

// Plays a movie file against the filter graph's clock and copies its frames into DirectDraw
// surfaces. A MultiMediaStream owns the graph, the open file and its decoding, and one
// VideoStream; the VideoStream makes Samples, and a Sample's Update writes whichever frame is due
// at the graph's current time. The order of calls is Initialize, AddMediaStream, OpenFile, then
// CreateSample and SetState(STREAMSTATE_RUN) before the first Update. Samples keep the VideoStream
// alive, which can therefore outlive the MultiMediaStream and then finds its Parent null. Objects,
// the pending list and the live counts are guarded by the one reentrant Mutex().
const CLSID CLSID_AMMultiMediaStream = {
    0x7a3c2e10, 0x6f3c, 0x4d22, {0x8b, 0x21, 0x3e, 0x55, 0x7c, 0x02, 0x00, 0x10}};
const IID IID_IMultiMediaStream = {
    0x7a3c2e11, 0x6f3c, 0x4d22, {0x8b, 0x21, 0x3e, 0x55, 0x7c, 0x02, 0x00, 0x11}};
const IID IID_IAMMultiMediaStream = {
    0x7a3c2e12, 0x6f3c, 0x4d22, {0x8b, 0x21, 0x3e, 0x55, 0x7c, 0x02, 0x00, 0x12}};
const IID IID_IMediaStream = {
    0x7a3c2e13, 0x6f3c, 0x4d22, {0x8b, 0x21, 0x3e, 0x55, 0x7c, 0x02, 0x00, 0x13}};
const IID IID_IAMMediaStream = {
    0x7a3c2e14, 0x6f3c, 0x4d22, {0x8b, 0x21, 0x3e, 0x55, 0x7c, 0x02, 0x00, 0x14}};
const IID IID_IDirectDrawMediaStream = {
    0x7a3c2e15, 0x6f3c, 0x4d22, {0x8b, 0x21, 0x3e, 0x55, 0x7c, 0x02, 0x00, 0x15}};
const IID IID_IStreamSample = {
    0x7a3c2e16, 0x6f3c, 0x4d22, {0x8b, 0x21, 0x3e, 0x55, 0x7c, 0x02, 0x00, 0x16}};
const IID IID_IDirectDrawStreamSample = {
    0x7a3c2e17, 0x6f3c, 0x4d22, {0x8b, 0x21, 0x3e, 0x55, 0x7c, 0x02, 0x00, 0x17}};
const MSPID MSPID_PrimaryVideo = {
    0x7a3c2e18, 0x6f3c, 0x4d22, {0x8b, 0x21, 0x3e, 0x55, 0x7c, 0x02, 0x00, 0x18}};
const MSPID MSPID_PrimaryAudio = {
    0x7a3c2e19, 0x6f3c, 0x4d22, {0x8b, 0x21, 0x3e, 0x55, 0x7c, 0x02, 0x00, 0x19}};

namespace hostmm {

namespace {

// Looked at only when Sample::Update starts, so turning it off does not finish updates already
// left pending; those still wait for HostCompletePendingMovieUpdates.
bool HoldingUpdatesPending = false;  // under the lock

// An open movie file, read with pread (by the video's and the sound's
// decoding at once); deleting it is refused meanwhile.
class MovieFile final : public HostMovieSource {
 public:
  static std::shared_ptr<MovieFile> Open(const WCHAR* name) {
    std::string windowsName, posix;
    if (!HostUtf16ToCp932(name, &windowsName) ||
        !HostWindowsToPosixPath(windowsName.c_str(), &posix)) {
      return nullptr;
    }
    const int fd = open(posix.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info;
    // Opening a directory read-only succeeds too, so the kind of file has to be checked here; the
    // size from the same call becomes Bytes. Until the MovieFile exists nothing owns the
    // descriptor, hence the close by hand.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      close(fd);
      return nullptr;
    }
    return std::shared_ptr<MovieFile>(new MovieFile(fd, info));
  }
  ~MovieFile() override {
    HostReleaseFileAgainstDelete(Device, Inode);
    close(Descriptor);
    --Counts().OpenFiles;
  }
  uint64_t Size() const override { return Bytes; }
  size_t ReadAt(uint64_t offset, void* out, size_t bytes) const override {
    auto* at = static_cast<uint8_t*>(out);
    size_t read = 0;
    while (read < bytes) {
      // pread takes the offset with each call and leaves the descriptor's own position alone,
      // which is what lets two decoders share one descriptor. It may return less than asked, hence
      // the loop. With 4 bytes left and 10 asked for, the first call gives 4, the next gives 0,
      // and ReadAt returns 4.
      const ssize_t got = pread(Descriptor, at + read, bytes - read, static_cast<off_t>(offset));
      if (got <= 0) break;
      read += static_cast<size_t>(got);
      offset += static_cast<uint64_t>(got);
    }
    return read;
  }

 private:
  MovieFile(int fd, const struct stat& info)
      : Descriptor(fd), Bytes(static_cast<uint64_t>(info.st_size)), Device(info.st_dev),
        Inode(info.st_ino) {
    HostHoldFileAgainstDelete(Device, Inode);
    ++Counts().OpenFiles;
  }
  int Descriptor;
  uint64_t Bytes;
  uint64_t Device;
  uint64_t Inode;
};

// Reference counting under the stand-in's lock.
template <typename Interface>
class Counted : public Interface {
 public:
  ULONG AddRef() override {
    Hold hold(Mutex());
    return ++References;
  }
  ULONG Release() override {
    Hold hold(Mutex());
    const ULONG left = --References;
    // The lock is a global one, not a member, so it is still valid to unlock after the object is
    // gone, and `left` was copied out beforehand. Destructors run under the lock and may release
    // other counted objects, which works because it is reentrant.
    if (left == 0) delete this;
    return left;
  }

 protected:
  // The first reference belongs to whoever called new; code that also hands the object to a caller
  // must add another.
  ULONG References = 1;
};

// Takes the object and the interface separately: the count is the object's, while `out` must
// receive the address of the exact base asked for, which differs between the two bases of
// VideoStream.
template <typename Object, typename Interface>
HRESULT HandOut(Object* object, Interface* as, void** out) {
  object->AddRef();
  *out = as;
  return S_OK;
}

class MultiMediaStream;
class Sample;
// Samples whose update is pending, in the order of their Update calls; used under the lock. The
// entries hold no reference, so a dying sample takes itself out. The vector is never freed and so
// is still there for samples released while the program exits.
std::vector<Sample*>& PendingSamples() {
  static auto* samples = new std::vector<Sample*>;
  return *samples;
}

// The frames' format as the stream offers it: decoded frames come as
// X8R8G8B8 unless a sample's surface asks for its own.
DDPIXELFORMAT FramePixelFormat() {
  DDPIXELFORMAT p{};
  p.dwSize = sizeof p;
  p.dwFlags = DDPF_RGB;
  p.dwRGBBitCount = 32;
  p.dwRBitMask = 0xFF0000;
  p.dwGBitMask = 0xFF00;
  p.dwBBitMask = 0xFF;
  return p;
}

// What a sample's surface holds: the frame its last update wrote there.
struct WrittenFrame {
  uint64_t Number = 0;  // the movie's number of the frame; 0 for none known
  uint64_t Losses = 0;  // the surface's loss count when it was written
  int64_t Start = 0;    // the times of the frame the last update left
  int64_t End = 0;
};

// Its references are the multimedia stream's one, one for each Sample, and those of callers. With
// the multimedia stream gone, or before a file is open, Movie() is null and the calls that need a
// movie fail.
class VideoStream final : public Counted<IDirectDrawMediaStream>, public IAMMediaStream {
 public:
  VideoStream(MultiMediaStream* parent, hostdd::DirectDrawObject* directDraw)
      : Parent(parent), DirectDraw(directDraw) {
    if (DirectDraw) DirectDraw->AddRef();
    ++Counts().MediaStreams;
  }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    // IUnknown is answered with the same base on each call, so callers can compare IUnknown
    // pointers to tell whether two interfaces belong to one object, as COM requires.
    if (iid == IID_IUnknown || iid == IID_IMediaStream || iid == IID_IDirectDrawMediaStream) {
      return HandOut(this, static_cast<IDirectDrawMediaStream*>(this), out);
    }
    if (iid == IID_IAMMediaStream) return HandOut(this, static_cast<IAMMediaStream*>(this), out);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Both interfaces count on the one count.
  ULONG AddRef() override { return Counted::AddRef(); }
  ULONG Release() override { return Counted::Release(); }

  HRESULT GetInformation(MSPID* purpose, STREAM_TYPE* type) override {
    if (purpose) *purpose = MSPID_PrimaryVideo;
    if (type) *type = STREAMTYPE_READ;
    return S_OK;
  }
  HRESULT GetFormat(DDSURFACEDESC* current, IDirectDrawPalette** palette, DDSURFACEDESC* desired,
                    DWORD* flags) override;
  HRESULT CreateSample(IDirectDrawSurface* surface, const RECT* rect, DWORD flags,
                       IDirectDrawStreamSample** out) override;
  HRESULT GetTimePerFrame(STREAM_TIME* time) override;

  // The file's video while the multimedia stream lives and has a file open.
  HostMovieVideo* Movie() const;
  // Writes the frame due now into the rectangle of the surface, unless
  // `written` says the surface holds it already (the stream is the
  // surface's only writer; a loss of its pixels is seen).
  HRESULT WriteDueFrame(hostdd::SurfaceObject* surface, const RECT& rect, WrittenFrame* written);

  // Not a counted reference: the multimedia stream already holds one on this object, and one back
  // would keep both alive for good.
  MultiMediaStream* Parent;  // null once the multimedia stream is gone
  hostdd::DirectDrawObject* DirectDraw;  // one reference, or null until needed

 private:
  ~VideoStream() override {
    if (DirectDraw) DirectDraw->Release();
    --Counts().MediaStreams;
  }
};

// Ties one rectangle of one surface to the video stream and holds a reference on both, so either
// may be released by the caller while the sample lives.
class Sample final : public Counted<IDirectDrawStreamSample> {
 public:
  Sample(VideoStream* stream, hostdd::SurfaceObject* surface, const RECT& rect)
      : Stream(stream), Surface(surface), Rect(rect) {
    Stream->AddRef();
    Surface->AddRef();
    ++Counts().Samples;
  }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IStreamSample || iid == IID_IDirectDrawStreamSample) {
      return HandOut(this, static_cast<IDirectDrawStreamSample*>(this), out);
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }

  HRESULT Update(DWORD flags, HANDLE event, PAPCFUNC apc, DWORD_PTR) override;
  HRESULT GetSampleTimes(STREAM_TIME* start, STREAM_TIME* end, STREAM_TIME* current) override;
  HRESULT GetSurface(IDirectDrawSurface** surface, RECT* rect) override {
    Hold hold(Mutex());
    if (surface) *surface = hostdd::FirstGenerationView(Surface);
    if (rect) *rect = Rect;
    return S_OK;
  }

  // A pending update done now.
  void Complete() {
    // Does not take the sample off the pending list; HostCompletePendingMovieUpdates has emptied
    // that beforehand. The event is set whatever WriteDueFrame returns, so a waiting thread also
    // wakes at the movie's end or with a lost surface.
    Pending = false;
    Stream->WriteDueFrame(Surface, Rect, &Written);
    SetEvent(PendingEvent);
  }

 private:
  ~Sample() override {
    // The pending list holds bare pointers, so an entry left behind would have Complete called on
    // a deleted sample. Pending is set together with the listing, so there is an entry to find.
    if (Pending) {
      auto& pending = PendingSamples();
      pending.erase(std::find(pending.begin(), pending.end(), this));
    }
    Surface->Release();
    Stream->Release();
    --Counts().Samples;
  }
  VideoStream* Stream;
  hostdd::SurfaceObject* Surface;
  RECT Rect;
  bool Pending = false;
  HANDLE PendingEvent = nullptr;
  WrittenFrame Written;
};

// Moves forward only: Graph is set once by Initialize, then File and Movie together by OpenFile.
// Streams can be added only between the two, and a second file is refused.
class MultiMediaStream final : public Counted<IAMMultiMediaStream> {
 public:
  MultiMediaStream() { ++Counts().MultiMediaStreams; }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IMultiMediaStream || iid == IID_IAMMultiMediaStream) {
      return HandOut(this, static_cast<IAMMultiMediaStream*>(this), out);
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }

  HRESULT Initialize(STREAM_TYPE type, DWORD flags, IGraphBuilder* graph) override {
    Hold hold(Mutex());
    if (Graph) return E_UNEXPECTED;
    if (type != STREAMTYPE_READ) return E_NOTIMPL;
    if (flags & ~AMMSF_NOGRAPHTHREAD) return E_INVALIDARG;
    if (graph) {
      // The clock is reached through FilterGraph itself, so another implementation of
      // IGraphBuilder cannot serve. A graph already taken is refused because two streams would set
      // positions on the same clock.
      auto* given = dynamic_cast<FilterGraph*>(graph);
      if (!given || given->Taken) return E_INVALIDARG;
      given->AddRef();
      Graph = given;
    } else {
      // The new graph's first reference becomes this stream's own, so there is no AddRef here as
      // there is for a given graph.
      Graph = new FilterGraph;
    }
    Graph->Taken = true;
    return S_OK;
  }

  HRESULT AddMediaStream(IUnknown* streamObject, const MSPID* purpose, DWORD flags,
                         IMediaStream** out) override {
    if (out) *out = nullptr;
    if (!purpose) return E_POINTER;
    Hold hold(Mutex());
    if (!Graph) return MS_E_NOTINIT;
    // OpenFile decides from AudioAdded whether to make a sound renderer, so streams have to be
    // added before it.
    if (File) return E_UNEXPECTED;
    if (*purpose == MSPID_PrimaryAudio) {
      // The default renderer: the file's sound, when it has one, plays.
      if (!(flags & AMMSF_ADDDEFAULTRENDERER)) return E_NOTIMPL;
      if (AudioAdded) return MS_E_PURPOSEID;
      // Only noted: no stream object exists for the sound and `out` stays null. OpenFile makes the
      // renderer once there is a file to play.
      AudioAdded = true;
      return S_OK;
    }
    if (*purpose != MSPID_PrimaryVideo || Video) return MS_E_PURPOSEID;
    if (flags != 0) return E_INVALIDARG;
    hostdd::DirectDrawObject* directDraw = nullptr;
    if (streamObject) {
      directDraw = hostdd::DirectDrawBehind(streamObject);
      if (!directDraw) return MS_E_INCOMPATIBLE;
    }
    // The reference from the constructor is kept in Video; a caller who passed `out` gets a second
    // one.
    Video = new VideoStream(this, directDraw);
    if (out) {
      Video->AddRef();
      *out = static_cast<IDirectDrawMediaStream*>(Video);
    }
    return S_OK;
  }

  HRESULT OpenFile(const WCHAR* name, DWORD flags) override {
    if (!name) return E_POINTER;
    Hold hold(Mutex());
    if (!Graph) return MS_E_NOTINIT;
    if (File) return E_UNEXPECTED;
    // The file and the movie are kept in locals until nothing can fail any more, so a failed open
    // leaves the stream as it was and OpenFile may be called again.
    std::shared_ptr<MovieFile> file = MovieFile::Open(name);
    if (!file) return VFW_E_NOT_FOUND;
    std::unique_ptr<HostMovieVideo> movie;
    switch (HostMovieVideo::Open(file, &movie)) {
      case HostMovieVideo::Opened::Unreadable:
        return VFW_E_INVALID_FILE_FORMAT;
      case HostMovieVideo::Opened::NoDecoder:
        return VFW_E_UNSUPPORTED_VIDEO;
      case HostMovieVideo::Opened::Movie:
      // A file without video still opens, so its sound can play; the video calls test for a width
      // of 0 instead.
      case HostMovieVideo::Opened::NoVideo:
        break;
    }
    if (AudioAdded && movie->HasSound()) {
      // Sound this build cannot play leaves the movie silent, as a graph
      // without its renderer would be.
      if (std::unique_ptr<HostMovieSound> sound = HostMovieSound::Open(file)) {
        Renderer = std::make_unique<SoundRenderer>(Graph->Clock, std::move(sound));
      }
    }
    File = std::move(file);
    Movie = std::move(movie);
    // A graph given by the caller may have a clock that stands elsewhere, so the movie's time is
    // put to 0. The clock counts this as a seek, which makes the sound renderer jump along.
    Graph->SetPosition(0);
    // SetState takes the lock a second time on this thread, which the reentrant mutex allows.
    return (flags & AMMSF_RUN) ? SetState(STREAMSTATE_RUN) : S_OK;
  }

  HRESULT GetMediaStream(REFMSPID purpose, IMediaStream** out) override {
    if (!out) return E_POINTER;
    Hold hold(Mutex());
    *out = nullptr;
    // The primary audio has no stream object to return, so it gives MS_E_NOSTREAM even after it
    // was added.
    if (purpose != MSPID_PrimaryVideo || !Video) return MS_E_NOSTREAM;
    Video->AddRef();
    *out = static_cast<IDirectDrawMediaStream*>(Video);
    return S_OK;
  }

  HRESULT SetState(STREAM_STATE state) override {
    Hold hold(Mutex());
    if (!Graph) return MS_E_NOTINIT;
    if (state != STREAMSTATE_RUN && state != STREAMSTATE_STOP) return E_INVALIDARG;
    // Sample::Update goes by this state, not by the graph's. Pausing the graph through its own
    // interface therefore leaves updates working, at a time that stands still.
    State = state;
    return state == STREAMSTATE_RUN ? Graph->Run() : Graph->Stop();
  }

  HRESULT GetState(STREAM_STATE* state) override {
    if (!state) return E_POINTER;
    Hold hold(Mutex());
    *state = State;
    return S_OK;
  }

  HRESULT GetTime(STREAM_TIME* time) override {
    if (!time) return E_POINTER;
    Hold hold(Mutex());
    if (!Graph) return MS_E_NOTINIT;
    *time = Graph->Now();
    return S_OK;
  }

  HRESULT GetDuration(STREAM_TIME* duration) override {
    if (!duration) return E_POINTER;
    Hold hold(Mutex());
    if (!File) return MS_E_NOTINIT;
    *duration = Movie->Duration();
    return S_OK;
  }

  HRESULT Seek(STREAM_TIME time) override {
    Hold hold(Mutex());
    if (!File) return MS_E_NOTINIT;
    const STREAM_TIME duration = Movie->Duration();
    time = std::max<STREAM_TIME>(time, 0);
    // Clamped to the movie: with a duration of 50000000 (5 s), -1 becomes 0 and 60000000 becomes
    // 50000000. A duration of 0 or less sets no upper limit. No surface is touched; the next
    // Update picks the frame for the new time.
    Graph->SetPosition(duration > 0 ? std::min(time, duration) : time);
    return S_OK;
  }

  FilterGraph* Graph = nullptr;  // one reference once initialised
  std::shared_ptr<MovieFile> File;
  std::unique_ptr<HostMovieVideo> Movie;  // with File
  std::unique_ptr<SoundRenderer> Renderer;  // with File, when there is sound to play
  STREAM_STATE State = STREAMSTATE_STOP;

 private:
  ~MultiMediaStream() override {
    Renderer.reset();  // the sound stops before anything it reads goes
    if (Video) {
      // Samples or callers may keep the video stream alive after this. Clearing Parent makes its
      // Movie() null before the File and Movie members are destroyed.
      Video->Parent = nullptr;
      Video->Release();
    }
    if (Graph) Graph->Release();
    --Counts().MultiMediaStreams;
  }
  VideoStream* Video = nullptr;  // one reference
  bool AudioAdded = false;
};

// A result that is not null also proves that Parent is, so callers go on to use Parent->Graph and
// Parent->State unchecked. It holds only while the caller keeps the lock.
HostMovieVideo* VideoStream::Movie() const {
  return Parent && Parent->File ? Parent->Movie.get() : nullptr;
}

HRESULT VideoStream::GetFormat(DDSURFACEDESC* current, IDirectDrawPalette** palette,
                               DDSURFACEDESC* desired, DWORD* flags) {
  // The whole structure is assigned below, so a caller's smaller one would be written past its
  // end; the size is checked before anything is stored.
  if ((current && current->dwSize != sizeof *current) ||
      (desired && desired->dwSize != sizeof *desired)) {
    return E_INVALIDARG;
  }
  Hold hold(Mutex());
  DDSURFACEDESC format{};
  format.dwSize = sizeof format;
  const HostMovieVideo* movie = Movie();
  // Without a file or a video the call still succeeds, but the format carries only its dwSize and
  // no flags. Callers have to look at dwFlags before using the width or height.
  if (movie && movie->Width() > 0) {
    format.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    format.dwWidth = static_cast<DWORD>(movie->Width());
    format.dwHeight = static_cast<DWORD>(movie->Height());
    format.ddpfPixelFormat = FramePixelFormat();
    format.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
  }
  if (current) *current = format;
  if (desired) *desired = format;
  if (palette) *palette = nullptr;
  if (flags) *flags = 0;
  return S_OK;
}

HRESULT VideoStream::GetTimePerFrame(STREAM_TIME* time) {
  if (!time) return E_POINTER;
  Hold hold(Mutex());
  const HostMovieVideo* movie = Movie();
  if (!movie || movie->Width() == 0) return MS_E_NOSTREAM;
  *time = movie->TimePerFrame();
  return S_OK;
}

HRESULT VideoStream::CreateSample(IDirectDrawSurface* given, const RECT* rect, DWORD flags,
                                  IDirectDrawStreamSample** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (flags & ~DDSFF_PROGRESSIVERENDER) return E_INVALIDARG;
  Hold hold(Mutex());
  const HostMovieVideo* movie = Movie();
  if (!movie) return MS_E_NOTINIT;
  if (movie->Width() == 0) return MS_E_INCOMPATIBLE;
  const int width = movie->Width(), height = movie->Height();
  hostdd::Hold ddHold;
  hostdd::SurfaceObject* surface = nullptr;
  if (given) {
    surface = hostdd::SurfaceBehind(given);
    HostPixelView layout{};
    // Updates convert straight into the surface's pixels, so it must have them allocated, in a
    // layout HostViewLayoutFromFormat accepts, and be a system memory or overlay surface. The null
    // test comes first because the others use the pointer.
    if (!surface || surface->IsPrimary() || !surface->Allocated() ||
        !HostViewLayoutFromFormat(surface->Format, &layout) ||
        !(surface->Caps & (DDSCAPS_SYSTEMMEMORY | DDSCAPS_OVERLAY))) {
      return MS_E_INCOMPATIBLE;
    }
    // Balances the Release at the end, which in the other branch gives up the reference that
    // CreateSurface returned.
    surface->AddRef();
  } else {
    // Made for the first sample that needs it and kept for later ones; the destructor releases it.
    if (!DirectDraw) {
      DirectDraw = new hostdd::DirectDrawObject;
      DirectDraw->Initialize(nullptr);
    }
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc.dwWidth = static_cast<DWORD>(width);
    desc.dwHeight = static_cast<DWORD>(height);
    // The display's format rather than the one GetFormat reports; the frame is converted to the
    // surface's own layout when it is written.
    desc.ddpfPixelFormat = HostGetDisplayMode().Format;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    IDirectDrawSurface7* made = nullptr;
    if (const HRESULT result = DirectDraw->CreateSurface(&desc, &made, nullptr); result != DD_OK)
      return result;
    surface = static_cast<hostdd::SurfaceObject*>(made);
  }
  const RECT frame = rect ? *rect : RECT{0, 0, surface->Width, surface->Height};
  // Frames are not scaled, so the rectangle must have exactly the movie's size. A 320x240 movie
  // fits a 640x480 surface with {10, 20, 330, 260}, since 330 - 10 = 320 and 260 - 20 = 240.
  // Without a rectangle the whole 640x480 surface is meant and the call fails.
  const bool fits = frame.left >= 0 && frame.top >= 0 && frame.right <= surface->Width &&
                    frame.bottom <= surface->Height && frame.right - frame.left == width &&
                    frame.bottom - frame.top == height;
  if (fits) *out = new Sample(this, surface, frame);
  surface->Release();  // the sample holds its own
  return fits ? S_OK : MS_E_INCOMPATIBLE;
}

HRESULT VideoStream::WriteDueFrame(hostdd::SurfaceObject* surface, const RECT& rect,
                                   WrittenFrame* written) {
  HostMovieVideo* movie = Movie();
  if (!movie) return MS_E_NOTINIT;
  // Has to come first: FrameAt settles which frame is due, and the number, times and pixels read
  // below are that frame's. At the end of the movie the surface and the recorded times stay as the
  // last frame left them.
  if (movie->FrameAt(Parent->Graph->Now()) == HostMovieVideo::Due::End) return MS_S_ENDOFSTREAM;
  hostdd::Hold ddHold;
  // Whoever holds the surface locked may write it too.
  if (surface->Unusable() || surface->Busy()) written->Number = 0;
  if (surface->Unusable()) return DDERR_SURFACELOST;
  if (surface->Busy()) return DDERR_SURFACEBUSY;
  const uint64_t number = movie->FrameNumber();
  // Skips the conversion when the same frame is still in place. A frame lasting 400000 units (40
  // ms) and updated each 10 ms is converted once in four updates. A raised loss count means the
  // pixels are gone, so the same number is written again.
  if (number == 0 || number != written->Number || surface->Losses != written->Losses) {
    // CreateSample turns primary surfaces away, so this concerns one that has become primary
    // since.
    if (surface->IsPrimary()) hostdd::BeforePrimaryChanges(false);
    const bool converted = movie->ConvertInto(surface->View(), rect.left, rect.top);
    // A failed conversion records 0, so the next update tries the frame again; the call still
    // returns S_OK and the times still move on.
    written->Number = converted ? number : 0;
    written->Losses = surface->Losses;
  }
  written->Start = movie->FrameStart();
  written->End = movie->FrameEnd();
  return S_OK;
}

// Does its work before returning, except for updates held back by a test. Flags and completion
// callbacks are not supported.
HRESULT Sample::Update(DWORD flags, HANDLE event, PAPCFUNC apc, DWORD_PTR) {
  if (flags != 0 || apc) return E_NOTIMPL;
  Hold hold(Mutex());
  if (Pending) return MS_E_BUSY;
  if (!Stream->Movie()) return MS_E_NOTINIT;
  if (Stream->Parent->State != STREAMSTATE_RUN) return MS_E_NOTRUNNING;
  // Without an event nobody could learn of a later completion, so such an update is done at once
  // even while holding is on.
  if (HoldingUpdatesPending && event) {
    Pending = true;
    PendingEvent = event;
    PendingSamples().push_back(this);
    return MS_S_PENDING;
  }
  const HRESULT result = Stream->WriteDueFrame(Surface, Rect, &Written);
  // Set even when the write failed or the movie has ended, with the outcome in the return value.
  // The refusals above return without touching the event.
  if (event) SetEvent(event);
  return result;
}

HRESULT Sample::GetSampleTimes(STREAM_TIME* start, STREAM_TIME* end, STREAM_TIME* current) {
  Hold hold(Mutex());
  if (start) *start = Written.Start;
  if (end) *end = Written.End;
  // Falls to 0 when the multimedia stream is gone or has no file; start and end keep the values of
  // the last update, or 0 before the first.
  if (current) *current = Stream->Movie() ? Stream->Parent->Graph->Now() : 0;
  return S_OK;
}

// MakeObject drops its own reference after QueryInterface, so asking for an interface the object
// lacks destroys it again and returns E_NOINTERFACE.
HRESULT MakeMultiMediaStream(REFIID iid, void** out) {
  return MakeObject<MultiMediaStream>(HostMovieClass::MultiMediaStream, iid, out);
}

// The initialiser is run for its effect: it registers the factory during static initialisation,
// without a call from elsewhere.
const bool Registered = HostRegisterClassFactory(CLSID_AMMultiMediaStream, MakeMultiMediaStream);

}  // namespace

}  // namespace hostmm

using namespace hostmm;

void HostHoldMovieUpdatesPending(bool on) {
  Hold hold(Mutex());
  HoldingUpdatesPending = on;
}

int HostCompletePendingMovieUpdates() {
  Hold hold(Mutex());
  std::vector<Sample*> pending;
  // Empties the shared list in one step, as Complete does not remove entries. The lock is held
  // throughout, so another thread's Release cannot delete a sample while the loop still has its
  // pointer.
  pending.swap(PendingSamples());
  for (Sample* sample : pending) sample->Complete();
  return static_cast<int>(pending.size());
}
