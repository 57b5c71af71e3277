// The multimedia-streaming stand-in on the virtual clock, driven as the
// movie layer drives it: frames in order into surfaces of each kind, the
// clock's run, pause and seek, the pending updates a test completes, the end
// and damaged frames, the files it opens and holds, and the call rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/HostClock.h"
#include "host/HostDisplayOverlay.h"
#include "host/HostKernel.h"
#include "host/HostMultiMedia.h"
#include "host/HostMultiMediaFake.h"
#include "host/HostPixels.h"
#include "support/AviWriter.h"
#include "support/MovieWriter.h"
#include "support/DirectDrawFixture.h"
#include "support/ScratchFolder.h"

namespace {

using namespace ddtest;

// Plays small AVI files through the streaming interfaces, with time moving only when a test
// advances the clock. A test writes a file, opens it with OpenStreams, binds a surface with
// MakeSample, sets the stream running, and then alternates clock steps and updates, comparing
// pixels with ExpectFrame. The interfaces are kept in movie_, which has to be released before it
// is filled again; TearDown releases it and expects no objects or files left. The host clock
// counts nanoseconds, stream times count units of 100 ns.
constexpr uint64_t FrameNs = 1000000000ull / 30;  // the writer's default rate

// Every interface the movie layer holds of one open movie.
struct Movie {
  IGraphBuilder* Graph = nullptr;
  IMediaControl* Control = nullptr;
  IAMMultiMediaStream* Stream = nullptr;
  IDirectDraw4* DirectDraw4 = nullptr;
  IMediaStream* Video = nullptr;
  IDirectDrawMediaStream* DDrawStream = nullptr;
  IDirectDrawStreamSample* Sample = nullptr;
  IDirectDrawSurface* Surface = nullptr;
  IDirectDrawSurface4* Surface4 = nullptr;
  // The part of the surface the sample draws into, as GetSurface reports it.
  RECT Rect{};

  // Gives back one reference for each pointer that is set, so a movie that failed halfway through
  // opening can be released too. The pointers are cleared afterwards, and a second call, such as
  // TearDown's after a test's own, does nothing.
  void Release() {
    for (IUnknown* held : std::vector<IUnknown*>{Surface4, Surface, Sample, DDrawStream, Video,
                                                 DirectDraw4, Control, Graph, Stream}) {
      if (held) held->Release();
    }
    *this = Movie();
  }
};

// The length of -1 makes the conversion include the terminating null. The result must live through
// the call that reads it, which a temporary passed as an argument does.
std::vector<WCHAR> Wide(const std::string& name) {
  std::vector<WCHAR> wide(MAX_PATH);
  EXPECT_GT(MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, wide.data(), MAX_PATH), 0);
  return wide;
}

class MultiMedia : public DirectDrawFixture {
 protected:
  // The clock is made virtual before the base fixture sets up DirectDraw.
  void SetUp() override {
    HostUseVirtualClock();
    DirectDrawFixture::SetUp();
  }
  // The movie goes first, or its own objects would show up in the counts. Pending updates and the
  // overlay offer are switches outside the fixture, so they are put back here for the next test
  // even when this one stopped at a failed assertion.
  void TearDown() override {
    movie_.Release();
    HostHoldMovieUpdatesPending(false);
    HostOfferOverlay(nullptr);
    const HostMultiMediaCounts counts = HostGetMultiMediaCounts();
    EXPECT_EQ(counts.Graphs, 0);
    EXPECT_EQ(counts.MultiMediaStreams, 0);
    EXPECT_EQ(counts.MediaStreams, 0);
    EXPECT_EQ(counts.Samples, 0);
    EXPECT_EQ(counts.OpenFiles, 0);
    DirectDrawFixture::TearDown();
  }

  // Returns the file's Windows path, the form that OpenFile and DeleteFileA take.
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    folder_.WriteFile(name, bytes);
    return folder_.WindowsPath() + "\\" + name;
  }

  // The streams up to an open file, as the movie layer makes them.
  HRESULT OpenStreams(const std::string& windowsName) {
    Movie& m = movie_;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr,
                               CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&m.Graph)),
              S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_AMMultiMediaStream, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IAMMultiMediaStream, reinterpret_cast<void**>(&m.Stream)),
              S_OK);
    // A failed EXPECT does not leave the method, so this keeps the calls below from using a null
    // pointer.
    if (!m.Graph || !m.Stream) return E_FAIL;
    EXPECT_EQ(m.Stream->Initialize(STREAMTYPE_READ, AMMSF_NOGRAPHTHREAD, m.Graph), S_OK);
    // Control is a second interface of the same graph; pausing through it acts on the stream's
    // clock.
    EXPECT_EQ(m.Graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m.Control)),
              S_OK);
    EXPECT_EQ(dd_->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(&m.DirectDraw4)),
              S_OK);
    EXPECT_EQ(m.Stream->AddMediaStream(m.DirectDraw4, &MSPID_PrimaryVideo, 0, nullptr), S_OK);
    EXPECT_EQ(m.Stream->AddMediaStream(nullptr, &MSPID_PrimaryAudio, AMMSF_ADDDEFAULTRENDERER,
                                       nullptr),
              S_OK);
    // The code of a failed open goes back to the test. Video and DDrawStream are then still null,
    // but the graph and the stream are held, and the test must release movie_ before it opens
    // another file.
    const HRESULT opened = m.Stream->OpenFile(Wide(windowsName).data(), 0);
    if (opened != S_OK) return opened;
    EXPECT_EQ(m.Stream->GetMediaStream(MSPID_PrimaryVideo, &m.Video), S_OK);
    EXPECT_EQ(m.Video->QueryInterface(IID_IDirectDrawMediaStream,
                                      reinterpret_cast<void**>(&m.DDrawStream)),
              S_OK);
    return S_OK;
  }

  // Reads the format of the open movie's frames; OpenStreams must have succeeded, since
  // DDrawStream is null otherwise.
  DDSURFACEDESC Format() {
    DDSURFACEDESC format{};
    format.dwSize = sizeof format;
    EXPECT_EQ(movie_.DDrawStream->GetFormat(&format, nullptr, nullptr, nullptr), S_OK);
    return format;
  }

  // A sample on a new system-memory surface of the format (null: the
  // stream's own surface), with the views the movie layer takes.
  HRESULT MakeSample(const DDPIXELFORMAT* format, DWORD caps = DDSCAPS_OFFSCREENPLAIN |
                                                               DDSCAPS_SYSTEMMEMORY) {
    Movie& m = movie_;
    IDirectDrawSurface* surface = nullptr;
    if (format) {
      // The surface gets exactly the frame's size, because CreateSample is called without a
      // rectangle below and then refuses a surface of another size.
      const DDSURFACEDESC frame = Format();
      IDirectDrawSurface4* made = nullptr;
      DDSURFACEDESC2 desc = Describe(caps, static_cast<int>(frame.dwWidth),
                                     static_cast<int>(frame.dwHeight), format);
      EXPECT_EQ(m.DirectDraw4->CreateSurface(&desc, &made, nullptr), DD_OK);
      if (!made) return E_FAIL;
      // CreateSample takes the first surface interface while CreateSurface made the fourth. The
      // reference gained here keeps the surface alive when made is released.
      made->QueryInterface(IID_IDirectDrawSurface, reinterpret_cast<void**>(&surface));
      made->Release();
    }
    const HRESULT result =
        m.DDrawStream->CreateSample(surface, nullptr, DDSFF_PROGRESSIVERENDER, &m.Sample);
    // The local reference is no longer needed; GetSurface below hands out the one that movie_
    // holds.
    if (surface) surface->Release();
    if (result != S_OK) return result;
    EXPECT_EQ(m.Sample->GetSurface(&m.Surface, &m.Rect), S_OK);
    EXPECT_EQ(m.Surface->QueryInterface(IID_IDirectDrawSurface4,
                                        reinterpret_cast<void**>(&m.Surface4)),
              S_OK);
    return S_OK;
  }

  // The frame's pixel in the sample surface, against the writer's pixel in
  // the surface's format.
  void ExpectFrame(const AviOptions& o, int frame) {
    // Compares the whole frame with its top left corner at the surface's origin. The surface must
    // not be locked when this is called.
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    ASSERT_EQ(movie_.Surface4->Lock(nullptr, &d, DDLOCK_WAIT | DDLOCK_READONLY, nullptr), DD_OK);
    HostPixelView surface{};
    ASSERT_TRUE(HostViewLayoutFromFormat(d.ddpfPixelFormat, &surface));
    for (int y = 0; y < o.Height; ++y) {
      for (int x = 0; x < o.Width; ++x) {
        uint32_t stored = AviStoredPixel(o, frame, x, y), expected = 0;
        // The writer's pixel and the expected one are each treated as a 1 x 1 picture, so
        // HostConvertRect brings the colour into the surface's format. For R5G6B5 this drops the
        // low bits, which a comparison with the writer's 32-bit value would trip over.
        HostPixelView from{reinterpret_cast<uint8_t*>(&stored), 1, 1, 4, 4, 0xFF0000, 0xFF00, 0xFF, 0};
        HostPixelView to = surface;
        to.Pixels = reinterpret_cast<uint8_t*>(&expected);
        to.Width = to.Height = 1;
        HostConvertRect(to, 0, 0, from, 0, 0, 1, 1);
        uint32_t got = 0;
        // Rows are lPitch bytes apart, which can be more than the width times the pixel's bytes.
        // Only the pixel's own bytes are copied; got starts at 0, so the others stay 0.
        std::memcpy(&got, static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch + x * surface.Bytes,
                    surface.Bytes);
        // Bits outside the three colour masks, such as the top byte of X8R8G8B8, are left out of
        // the comparison.
        const uint32_t colour = surface.RedMask | surface.GreenMask | surface.BlueMask;
        ASSERT_EQ(got & colour, expected & colour) << "frame " << frame << " at " << x << "," << y;
      }
    }
    movie_.Surface4->Unlock(nullptr);
  }

  STREAM_TIME Time() {
    // Starts at -1, so a call that succeeds without storing a time does not look like time 0.
    STREAM_TIME time = -1;
    EXPECT_EQ(movie_.Stream->GetTime(&time), S_OK);
    return time;
  }

  // With no event to signal, the update is finished when the call returns.
  HRESULT Update() { return movie_.Sample->Update(0, nullptr, nullptr, 0); }

  ScratchFolder folder_;
  Movie movie_;
};

TEST_F(MultiMedia, FramesPlayInOrderIntoEachKindOfSurface) {
  const DDPIXELFORMAT rgb565 = Rgb565(), xrgb = Xrgb8888();
  const DDPIXELFORMAT rgb24 = Rgb(24, 0xFF0000, 0xFF00, 0xFF);
  // The cases cover files of 16, 24 and 32 bits, rows stored in both directions, and surfaces of
  // 2, 3 and 4 bytes a pixel.
  struct Case {
    int bits;
    bool topDown;
    const DDPIXELFORMAT* surface;  // null: the stream's own, in the display's format
  } cases[] = {
      {24, false, &rgb565}, {16, false, &xrgb}, {32, true, &rgb24}, {24, true, &rgb24},
      {16, true, &rgb565},  {32, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits into " << (c.surface ? c.surface->dwRGBBitCount : 0));
    AviOptions o;
    o.Bits = c.bits;
    o.TopDown = c.topDown;
    // Seven pixels of 24 bits take 21 bytes, and a bitmap row is padded to a multiple of four,
    // here 24. A reader that forgot the padding would shift the rows after the first.
    o.Width = 7;
    o.Height = 5;
    o.Frames = 4;
    ASSERT_EQ(OpenStreams(Write("movie.avi", WriteAvi(o))), S_OK);
    const DDSURFACEDESC format = Format();
    EXPECT_EQ(format.dwWidth, 7u);
    EXPECT_EQ(format.dwHeight, 5u);
    EXPECT_EQ(format.ddpfPixelFormat.dwRGBBitCount, 32u);  // decoded frames are offered as X8R8G8B8
    ASSERT_EQ(MakeSample(c.surface), S_OK);
    EXPECT_EQ(movie_.Rect.right, 7);
    EXPECT_EQ(movie_.Rect.bottom, 5);
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    ASSERT_EQ(movie_.Surface4->GetSurfaceDesc(&desc), DD_OK);
    EXPECT_EQ(desc.ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY, DDSCAPS_SYSTEMMEMORY);
    if (!c.surface) {
      EXPECT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, 32u);  // the desktop's
    }

    // Before the stream runs no frame can be asked for.
    EXPECT_EQ(Update(), MS_E_NOTRUNNING);
    ASSERT_EQ(movie_.Stream->SetState(STREAMSTATE_RUN), S_OK);
    // Half a frame ahead, so that each update falls in the middle of a frame and not on an edge
    // where rounding decides. The updates come at 0.5, 1.5, 2.5 and 3.5 frames, and the one after
    // the loop at 4.5, past the end of the fourth.
    HostAdvanceVirtualClock(FrameNs / 2);
    for (int frame = 0; frame < 4; ++frame) {
      ASSERT_EQ(Update(), S_OK);
      ExpectFrame(o, frame);
      HostAdvanceVirtualClock(FrameNs);
    }
    // From the end on: the end code, and the last frame stays.
    EXPECT_EQ(Update(), MS_S_ENDOFSTREAM);
    ExpectFrame(o, 3);
    // The next case overwrites the pointers in movie_; without this their references would be lost
    // and TearDown would count the objects.
    movie_.Release();
  }
}

TEST_F(MultiMedia, TheStreamTimeRunsStandsAndSeeksOnTheHostClock) {
  AviOptions o;
  o.Frames = 30;  // one second
  ASSERT_EQ(OpenStreams(Write("movie.avi", WriteAvi(o))), S_OK);
  ASSERT_EQ(MakeSample(nullptr), S_OK);
  STREAM_TIME duration = 0;
  ASSERT_EQ(movie_.Stream->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, 10000000);
  STREAM_TIME perFrame = 0;
  ASSERT_EQ(movie_.DDrawStream->GetTimePerFrame(&perFrame), S_OK);
  // A thirtieth of a second is 333333.3 units and is rounded down.
  EXPECT_EQ(perFrame, 333333);

  HostAdvanceVirtualClock(50000000);
  EXPECT_EQ(Time(), 0);  // nothing runs before the state does
  ASSERT_EQ(movie_.Stream->SetState(STREAMSTATE_RUN), S_OK);
  HostAdvanceVirtualClock(100000000);
  // 100000000 ns are 1000000 units of 100 ns.
  EXPECT_EQ(Time(), 1000000);
  // The graph's pause stands the clock; the stream's own state stays RUN.
  ASSERT_EQ(movie_.Control->Pause(), S_OK);
  HostAdvanceVirtualClock(500000000);
  EXPECT_EQ(Time(), 1000000);
  STREAM_STATE state = STREAMSTATE_STOP;
  ASSERT_EQ(movie_.Stream->GetState(&state), S_OK);
  EXPECT_EQ(state, STREAMSTATE_RUN);
  ASSERT_EQ(Update(), S_OK);  // paused, the frame of the time it stands at
  // Time 1000000 is a tenth of a second, where the fourth frame, number 3, begins.
  ExpectFrame(o, 3);
  // The stream already reports RUN, yet this call is what sets the paused clock going again.
  ASSERT_EQ(movie_.Stream->SetState(STREAMSTATE_RUN), S_OK);
  HostAdvanceVirtualClock(100000000);
  // The 500 ms spent paused are not counted: 100 ms before the pause and 100 ms after it.
  EXPECT_EQ(Time(), 2000000);
  // Seeks move the clock, running or not, within the stream.
  ASSERT_EQ(movie_.Stream->Seek(7000000), S_OK);
  EXPECT_EQ(Time(), 7000000);
  HostAdvanceVirtualClock(10000000);
  EXPECT_EQ(Time(), 7100000);
  ASSERT_EQ(Update(), S_OK);
  // At 0.71 seconds and 30 frames a second the position is 21.3, so frame 21 is due.
  ExpectFrame(o, 21);
  // A time before the start becomes 0.
  ASSERT_EQ(movie_.Stream->Seek(-5), S_OK);
  EXPECT_EQ(Time(), 0);
  ASSERT_EQ(movie_.Stream->SetState(STREAMSTATE_STOP), S_OK);
  // A time past the end becomes the duration. The stream is stopped, so the next 10 ms do not move
  // it.
  ASSERT_EQ(movie_.Stream->Seek(duration + 1), S_OK);
  HostAdvanceVirtualClock(10000000);
  EXPECT_EQ(Time(), duration);
  EXPECT_EQ(Update(), MS_E_NOTRUNNING);
  ASSERT_EQ(movie_.Stream->SetState(STREAMSTATE_RUN), S_OK);
  EXPECT_EQ(Update(), MS_S_ENDOFSTREAM);
}

TEST_F(MultiMedia, PendingUpdatesWaitForTheTestToCompleteThem) {
  AviOptions o;
  ASSERT_EQ(OpenStreams(Write("movie.avi", WriteAvi(o))), S_OK);
  ASSERT_EQ(MakeSample(nullptr), S_OK);
  ASSERT_EQ(movie_.Stream->SetState(STREAMSTATE_RUN), S_OK);
  // Manual reset: the successful wait below leaves it signalled, and it has to be reset before it
  // is used again.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HostHoldMovieUpdatesPending(true);
  HostAdvanceVirtualClock(FrameNs / 2);
  ASSERT_EQ(movie_.Sample->Update(0, event, nullptr, 0), MS_S_PENDING);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  // A sample has at most one update outstanding; a second request is refused and does not replace
  // the first.
  EXPECT_EQ(movie_.Sample->Update(0, event, nullptr, 0), MS_E_BUSY);
  // Done when the test says: with the frame due then.
  HostAdvanceVirtualClock(FrameNs);
  // The clock stands at one and a half frames, so frame 1 is delivered although frame 0 was due
  // when the update was asked for. The result is the number of updates completed.
  EXPECT_EQ(HostCompletePendingMovieUpdates(), 1);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  ExpectFrame(o, 1);
  EXPECT_EQ(HostCompletePendingMovieUpdates(), 0);
  // Without an event the update is done at once, switch or not.
  HostAdvanceVirtualClock(FrameNs);
  EXPECT_EQ(Update(), S_OK);
  ExpectFrame(o, 2);
  // A sample let go while pending is forgotten.
  ResetEvent(event);
  ASSERT_EQ(movie_.Sample->Update(0, event, nullptr, 0), MS_S_PENDING);
  // Gives up the sample with its update still outstanding; the 0 below shows that it was taken off
  // the list.
  movie_.Release();
  EXPECT_EQ(HostCompletePendingMovieUpdates(), 0);
  HostHoldMovieUpdatesPending(false);
  CloseHandle(event);
}

// An update that finds the frame the surface holds still due leaves the
// surface alone; a lost surface, or one held locked at an update, gets the
// frame again. The sample's times are those of the frame it holds.
TEST_F(MultiMedia, ASampleKeepsItsFrameUntilAnotherIsDueOrItsPixelsAreLost) {
  AviOptions o;
  o.Width = 6;
  o.Height = 4;
  ASSERT_EQ(OpenStreams(Write("movie.avi", WriteAvi(o))), S_OK);
  const DDPIXELFORMAT rgb565 = Rgb565();
  ASSERT_EQ(MakeSample(&rgb565), S_OK);
  STREAM_TIME start = -1, end = -1, now = -1;
  // Until an update has delivered a frame, all three times are 0.
  ASSERT_EQ(movie_.Sample->GetSampleTimes(&start, &end, &now), S_OK);
  EXPECT_EQ(start + end + now, 0);
  ASSERT_EQ(movie_.Stream->SetState(STREAMSTATE_RUN), S_OK);
  HostAdvanceVirtualClock(FrameNs / 2);
  ASSERT_EQ(Update(), S_OK);
  ExpectFrame(o, 0);
  ASSERT_EQ(movie_.Sample->GetSampleTimes(&start, &end, &now), S_OK);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 333333);
  // Half a frame in nanoseconds, divided by 100 for stream units, hence 200: 166666.
  EXPECT_EQ(now, static_cast<STREAM_TIME>(FrameNs / 200));

  // Marks the surface's first pixel; true when an update left it there.
  const auto mark = [this] {
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    EXPECT_EQ(movie_.Surface4->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    // Two bytes are one pixel of the R5G6B5 surface this test uses.
    std::memset(d.lpSurface, 0x5A, 2);
    movie_.Surface4->Unlock(nullptr);
  };
  const auto marked = [this] {
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    EXPECT_EQ(movie_.Surface4->Lock(nullptr, &d, DDLOCK_WAIT | DDLOCK_READONLY, nullptr), DD_OK);
    const bool still = std::memcmp(d.lpSurface, "\x5A\x5A", 2) == 0;
    movie_.Surface4->Unlock(nullptr);
    return still;
  };
  mark();
  // The clock has not moved since the last update, so the same frame is still due.
  ASSERT_EQ(Update(), S_OK);
  EXPECT_TRUE(marked()) << "the same frame was written again";
  // Lost and restored between two updates: the frame comes back.
  HostMarkAllSurfacesLost();
  // A lost surface has to be restored before it can be locked or written, and restoring does not
  // bring the frame back. The update must notice this although the frame due is the same.
  ASSERT_EQ(movie_.Surface4->Restore(), DD_OK);
  ASSERT_EQ(Update(), S_OK);
  ExpectFrame(o, 0);
  // Held locked at an update: refused, then written once the lock is gone.
  mark();
  DDSURFACEDESC2 held{};
  held.dwSize = sizeof held;
  ASSERT_EQ(movie_.Surface4->Lock(nullptr, &held, DDLOCK_WAIT, nullptr), DD_OK);
  EXPECT_EQ(Update(), DDERR_SURFACEBUSY);
  movie_.Surface4->Unlock(nullptr);
  // Without a new write the mark made before the lock would still be there and ExpectFrame would
  // fail on the first pixel.
  ASSERT_EQ(Update(), S_OK);
  ExpectFrame(o, 0);
  // The next frame is written, with its times.
  mark();
  HostAdvanceVirtualClock(FrameNs);
  ASSERT_EQ(Update(), S_OK);
  ExpectFrame(o, 1);
  ASSERT_EQ(movie_.Sample->GetSampleTimes(&start, &end, nullptr), S_OK);
  // Frame 1 runs from 333333 to twice that, in whole multiples of the rounded frame length.
  EXPECT_EQ(start, 333333);
  EXPECT_EQ(end, 666666);
}

TEST_F(MultiMedia, ADamagedFrameEndsTheStreamAndAnEmptyOneKeepsTheFrameBefore) {
  AviOptions o;
  o.Frames = 4;
  std::vector<uint8_t> file = WriteAvi(o);
  // A chunk is a four-byte code, a four-byte length and the data. The length is therefore at the
  // code's offset plus 4, and searching from there finds the next chunk and not the same one.
  const long first = FindFourCC(file, "00db");
  const long second = FindFourCC(file, "00db", first + 4);
  const long third = FindFourCC(file, "00db", second + 4);
  // The index entries follow the code and length of idx1. Each takes 16 bytes with the size in the
  // last four, so the second frame's size is at entries + 16 + 12.
  const long entries = FindFourCC(file, "idx1") + 8;
  PatchLe32(&file, second + 4, 0);  // an empty chunk in file and index
  PatchLe32(&file, entries + 16 + 12, 0);
  PatchLe32(&file, third + 4, 17);  // a length the index does not know
  ASSERT_EQ(OpenStreams(Write("movie.avi", file)), S_OK);
  ASSERT_EQ(MakeSample(nullptr), S_OK);
  ASSERT_EQ(movie_.Stream->SetState(STREAMSTATE_RUN), S_OK);
  HostAdvanceVirtualClock(FrameNs / 2);
  ASSERT_EQ(Update(), S_OK);
  HostAdvanceVirtualClock(FrameNs);
  ASSERT_EQ(Update(), S_OK);
  // The empty chunk still takes its turn of one frame, during which the picture before it stays.
  ExpectFrame(o, 0);
  HostAdvanceVirtualClock(FrameNs);
  EXPECT_EQ(Update(), MS_S_ENDOFSTREAM);
  ExpectFrame(o, 0);
  // The stream ended there: the good frame after it is not reached.
  HostAdvanceVirtualClock(FrameNs);
  EXPECT_EQ(Update(), MS_S_ENDOFSTREAM);
  // The end belongs to the position, not to the stream for good: back before the damage, frames
  // play again.
  ASSERT_EQ(movie_.Stream->Seek(0), S_OK);
  EXPECT_EQ(Update(), S_OK);
}

TEST_F(MultiMedia, OpenFileReadsWideNamesAndHoldsTheFileAgainstDeletion) {
  AviOptions o;
  // The folder takes the name as UTF-8; the path below is a narrow string that Wide converts from
  // the ANSI code page.
  folder_.WriteFile(u8"ムービー.avi", WriteAvi(o));
  const std::string name = folder_.WindowsPath() + "\\ムービー.avi";
  ASSERT_EQ(OpenStreams(name), S_OK);
  EXPECT_EQ(HostGetMultiMediaCounts().OpenFiles, 1);
  EXPECT_FALSE(DeleteFileA(name.c_str()));
  // A stream opens one file in its life, even if it is the same file again.
  EXPECT_EQ(movie_.Stream->OpenFile(Wide(name).data(), 0), E_UNEXPECTED);
  movie_.Release();
  // Succeeds only because releasing the movie closed the file.
  EXPECT_TRUE(DeleteFileA(name.c_str()));

  // What it cannot read fails, so the movie layer copies archive members.
  EXPECT_EQ(OpenStreams(folder_.WindowsPath() + "\\missing.avi"), VFW_E_NOT_FOUND);
  // A failed open leaves the graph and the streams in movie_, so they are released before the next
  // attempt.
  movie_.Release();
  EXPECT_EQ(OpenStreams(Write("image.bmp", {'B', 'M', 0, 0, 0, 0})), VFW_E_INVALID_FILE_FORMAT);
  movie_.Release();
  // A video codec this build does not have.
  MovieSpec spec;
  spec.Container = "avi";
  spec.Video = "mjpeg";
  spec.Frames = 2;
  ASSERT_EQ(WriteMovieFile(folder_.PosixPath() + "/mjpeg.avi", spec), "");
  std::vector<uint8_t> unknown = ReadMovieBytes(folder_.PosixPath() + "/mjpeg.avi");
  // Replaces the codec's code wherever it stands in the file. The new code is just as long, so the
  // offsets and lengths around it still hold.
  for (long at = FindFourCC(unknown, "MJPG"); at >= 0; at = FindFourCC(unknown, "MJPG", at + 4)) {
    std::memcpy(unknown.data() + at, "ZZZZ", 4);
  }
  EXPECT_EQ(OpenStreams(Write("unknown.avi", unknown)), VFW_E_UNSUPPORTED_VIDEO);
  movie_.Release();
  // No video: the file opens, its format is 0 x 0 and no sample is made.
  o = AviOptions();
  o.Video = false;
  o.Audio = true;
  ASSERT_EQ(OpenStreams(Write("sound.avi", WriteAvi(o))), S_OK);
  const DDSURFACEDESC format = Format();
  EXPECT_EQ(format.dwWidth, 0u);
  EXPECT_EQ(format.dwHeight, 0u);
  EXPECT_EQ(format.dwFlags, 0u);
  EXPECT_EQ(MakeSample(nullptr), MS_E_INCOMPATIBLE);
}

TEST_F(MultiMedia, SamplesTakeSystemMemoryRgbAndOverlaysOfTheFramesSize) {
  AviOptions o;
  ASSERT_EQ(OpenStreams(Write("movie.avi", WriteAvi(o))), S_OK);
  const DDPIXELFORMAT rgb565 = Rgb565();
  // The surface is created, but without the system memory flag it does not qualify for a sample.
  EXPECT_EQ(MakeSample(&rgb565, DDSCAPS_OFFSCREENPLAIN), MS_E_INCOMPATIBLE);  // video memory
  const DDPIXELFORMAT depth = Depth16();
  EXPECT_EQ(MakeSample(&depth, DDSCAPS_ZBUFFER | DDSCAPS_SYSTEMMEMORY), MS_E_INCOMPATIBLE);
  // The rectangle must be the frame's size.
  IDirectDrawSurface4* large = nullptr;
  DDSURFACEDESC2 desc = Describe(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 20, 20, &rgb565);
  ASSERT_EQ(movie_.DirectDraw4->CreateSurface(&desc, &large, nullptr), DD_OK);
  IDirectDrawSurface* first = nullptr;
  ASSERT_EQ(large->QueryInterface(IID_IDirectDrawSurface, reinterpret_cast<void**>(&first)), S_OK);
  IDirectDrawStreamSample* sample = nullptr;
  // Without a rectangle the whole 20 x 20 surface counts, which is not the frame's size.
  EXPECT_EQ(movie_.DDrawStream->CreateSample(first, nullptr, 0, &sample), MS_E_INCOMPATIBLE);
  // Both are 8 x 6 like the frame, but the second runs from 16 to 24 on a surface 20 wide and is
  // refused for sticking out.
  const RECT inside = Rect(4, 5, 12, 11), outside = Rect(16, 0, 24, 6);
  EXPECT_EQ(movie_.DDrawStream->CreateSample(first, &outside, 0, &sample), MS_E_INCOMPATIBLE);
  ASSERT_EQ(movie_.DDrawStream->CreateSample(first, &inside, 0, &sample), S_OK);
  ASSERT_EQ(movie_.Stream->SetState(STREAMSTATE_RUN), S_OK);
  EXPECT_EQ(sample->Update(0, nullptr, nullptr, 0), S_OK);
  IDirectDrawSurface7* s7 = nullptr;
  ASSERT_EQ(large->QueryInterface(IID_IDirectDrawSurface7, reinterpret_cast<void**>(&s7)), S_OK);
  EXPECT_EQ(PixelAt(s7, 3, 5), 0u);  // left of the rectangle
  // The rectangle's top left corner, where the frame begins.
  EXPECT_NE(PixelAt(s7, 4, 5), 0u);
  s7->Release();
  // This sample is not in movie_, so it is released by hand; TearDown would count it otherwise.
  sample->Release();
  first->Release();
  large->Release();

  // An overlay of the offered format takes frames too.
  HostOverlayOffer offer{Rgb(16, 0xF800, 0x07E0, 0x001F), 0, 0, 0, 0, 0};
  // The offer has to stand before the overlay surface is created; TearDown takes it back.
  ASSERT_TRUE(HostOfferOverlay(&offer));
  ASSERT_EQ(MakeSample(&offer.Format, DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY), S_OK);
  HostAdvanceVirtualClock(FrameNs / 2);
  EXPECT_EQ(Update(), S_OK);
  ExpectFrame(o, 0);
}

TEST_F(MultiMedia, CallsComeInTheirOrderAndClassesCanBeRefused) {
  // The interfaces in this test are local and bypass movie_, so each is released by hand.
  IAMMultiMediaStream* stream = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_AMMultiMediaStream, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IAMMultiMediaStream, reinterpret_cast<void**>(&stream)),
            S_OK);
  EXPECT_EQ(stream->AddMediaStream(nullptr, &MSPID_PrimaryVideo, 0, nullptr), MS_E_NOTINIT);
  EXPECT_EQ(stream->Initialize(STREAMTYPE_WRITE, 0, nullptr), E_NOTIMPL);
  // The refused write mode above did not use up the one initialisation.
  ASSERT_EQ(stream->Initialize(STREAMTYPE_READ, 0, nullptr), S_OK);  // its own graph
  EXPECT_EQ(HostGetMultiMediaCounts().Graphs, 1);
  EXPECT_EQ(stream->Initialize(STREAMTYPE_READ, 0, nullptr), E_UNEXPECTED);
  EXPECT_EQ(stream->AddMediaStream(nullptr, &MSPID_PrimaryAudio, 0, nullptr), E_NOTIMPL);
  // Starts as a non-null value to show that the call clears it: the default renderer succeeds
  // without handing out a stream, and asking for one afterwards fails.
  IMediaStream* audio = reinterpret_cast<IMediaStream*>(1);
  EXPECT_EQ(stream->AddMediaStream(nullptr, &MSPID_PrimaryAudio, AMMSF_ADDDEFAULTRENDERER, &audio),
            S_OK);
  EXPECT_EQ(audio, nullptr);
  EXPECT_EQ(stream->GetMediaStream(MSPID_PrimaryAudio, &audio), MS_E_NOSTREAM);
  IDirectDrawClipper* clipper = nullptr;
  ASSERT_EQ(dd_->CreateClipper(0, &clipper, nullptr), DD_OK);
  // The object given for video must be a DirectDraw object; a clipper is refused.
  EXPECT_EQ(stream->AddMediaStream(clipper, &MSPID_PrimaryVideo, 0, nullptr), MS_E_INCOMPATIBLE);
  clipper->Release();
  IMediaStream* video = nullptr;
  ASSERT_EQ(stream->AddMediaStream(dd_, &MSPID_PrimaryVideo, 0, &video), S_OK);
  EXPECT_EQ(stream->AddMediaStream(dd_, &MSPID_PrimaryVideo, 0, nullptr), MS_E_PURPOSEID);
  IDirectDrawMediaStream* ddraw = nullptr;
  ASSERT_EQ(video->QueryInterface(IID_IDirectDrawMediaStream, reinterpret_cast<void**>(&ddraw)),
            S_OK);
  IDirectDrawStreamSample* sample = nullptr;
  // The video stream exists, but there are no frames to make a sample for until a file is open.
  EXPECT_EQ(ddraw->CreateSample(nullptr, nullptr, 0, &sample), MS_E_NOTINIT);
  AviOptions o;
  // With AMMSF_RUN the stream runs from the open on, without a SetState call. After the open no
  // more streams can be added.
  ASSERT_EQ(stream->OpenFile(Wide(Write("movie.avi", WriteAvi(o))).data(), AMMSF_RUN), S_OK);
  EXPECT_EQ(stream->AddMediaStream(nullptr, &MSPID_PrimaryAudio, AMMSF_ADDDEFAULTRENDERER, nullptr),
            E_UNEXPECTED);
  STREAM_STATE state = STREAMSTATE_STOP;
  stream->GetState(&state);
  EXPECT_EQ(state, STREAMSTATE_RUN);
  ASSERT_EQ(ddraw->CreateSample(nullptr, nullptr, 0, &sample), S_OK);
  // Let go in the order of a release before a display change: the sample
  // outlives the stream, and then has nothing to play.
  video->Release();
  ddraw->Release();
  // A count of 0 although the sample is still held: a sample does not keep its stream alive, and
  // its update has to find out that the stream is gone.
  EXPECT_EQ(stream->Release(), 0u);
  EXPECT_EQ(sample->Update(0, nullptr, nullptr, 0), MS_E_NOTINIT);
  sample->Release();

  HostRefuseMovieClass(HostMovieClass::FilterGraph, true);
  IGraphBuilder* graph = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                             reinterpret_cast<void**>(&graph)),
            REGDB_E_CLASSNOTREG);
  // The refusal lasts until it is lifted, and the graph created further down needs the class
  // again.
  HostRefuseMovieClass(HostMovieClass::FilterGraph, false);
  HostRefuseMovieClass(HostMovieClass::MultiMediaStream, true);
  EXPECT_EQ(CoCreateInstance(CLSID_AMMultiMediaStream, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IAMMultiMediaStream, reinterpret_cast<void**>(&stream)),
            REGDB_E_CLASSNOTREG);
  HostRefuseMovieClass(HostMovieClass::MultiMediaStream, false);
  // A graph serves one stream.
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                             reinterpret_cast<void**>(&graph)),
            S_OK);
  IAMMultiMediaStream* a = nullptr;
  IAMMultiMediaStream* b = nullptr;
  CoCreateInstance(CLSID_AMMultiMediaStream, nullptr, CLSCTX_INPROC_SERVER, IID_IAMMultiMediaStream,
                   reinterpret_cast<void**>(&a));
  CoCreateInstance(CLSID_AMMultiMediaStream, nullptr, CLSCTX_INPROC_SERVER, IID_IAMMultiMediaStream,
                   reinterpret_cast<void**>(&b));
  EXPECT_EQ(a->Initialize(STREAMTYPE_READ, AMMSF_NOGRAPHTHREAD, graph), S_OK);
  // The graph already belongs to the first stream. The second one stays uninitialised but still
  // has to be released.
  EXPECT_EQ(b->Initialize(STREAMTYPE_READ, AMMSF_NOGRAPHTHREAD, graph), E_INVALIDARG);
  a->Release();
  b->Release();
  graph->Release();
}

}  // namespace
