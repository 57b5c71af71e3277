// Movies played into graphs in the running library, on the virtual clock:
// generated AVI files loaded and drawn frame by frame into the window, the
// movie table and its handles, the sample-surface kinds, archive members
// from a temporary copy, the open failures and their log lines, the frame
// update's pace and its pending path, pause and play, the release and reopen
// around a display change, and the overlay's rectangles.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ZkLib.h"
#include "core/ApiLock.h"
#include "core/FileAccess.h"
#include "core/MainWindow.h"
#include "display/DisplaySeams.h"
#include "display/GraphHandles.h"
#include "display/Movies.h"
#include "display/Present.h"
#include "display/Surface2D.h"
#include "display/SurfaceData.h"
#include "d3d/Surface3DData.h"
#include "d3d/TextureTransfer.h"
#include "host/HostClock.h"
#include "host/HostDirect3DFake.h"
#include "host/HostDisplay.h"
#include "host/HostDisplayOverlay.h"
#include "host/HostMultiMediaFake.h"
#include "host/HostPaths.h"
#include "render/ColorValues.h"
#include "support/ArchiveWriter.h"
#include "support/AviWriter.h"
#include "support/MovieWriter.h"
#include "support/DirectDrawFixture.h"
#include "support/DisplayWindowFixture.h"

namespace {

using displaytest::DisplayWindowTest;

constexpr uint64_t Millisecond = 1000000;

// The size of a file by its Windows name, or -1 when there is none.
long FileSize(const std::string& windowsName) {
  std::string posix;
  struct stat info;
  if (!HostWindowsToPosixPath(windowsName.c_str(), &posix) || stat(posix.c_str(), &info) != 0) {
    return -1;
  }
  return static_cast<long>(info.st_size);
}

// An archive of two members: a movie without video, and a packed movie
// whose code is damaged at its start, so the member opens and its read fails.
archive_writer::Bytes BrokenMoviesArchive(const std::vector<uint8_t>& noVideo) {
  using namespace archive_writer;
  ArchiveWriter writer;
  writer.AddFile("sound.avi", noVideo, Storage::Stored);
  writer.AddFile("packed.avi", WriteAvi(AviOptions()), Storage::Packed);
  Bytes plain = writer.Build(false);
  const size_t fileTable =
      ReadLe32(plain, HeaderIndexOffsetAt) + ReadLe32(plain, HeaderFileTableAt);
  const size_t packedAt = 24 + ReadLe32(plain, fileTable + 44 + 32);  // the second entry
  plain[packedAt + 9] = plain[packedAt + 8];  // an escape, then a reference before the start
  plain[packedAt + 10] = static_cast<uint8_t>(plain[packedAt + 8] == 0xFF ? 0x03 : 0x04);
  return Inverted(plain);
}

class MovieTest : public DisplayWindowTest {
 protected:
  void SetUp() override {
    HostUseVirtualClock();
    folder_.MakeFolder("temp");
    setenv("TMPDIR", (folder_.PosixPath() + "/temp").c_str(), 1);
  }
  void TearDown() override {
    DisplayWindowTest::TearDown();
    HostEnableDirect3D(false);
    HostOfferOverlay(nullptr);
    HostRefuseMovieClass(HostMovieClass::FilterGraph, false);
    HostHoldMovieUpdatesPending(false);
    const HostMultiMediaCounts counts = HostGetMultiMediaCounts();
    EXPECT_EQ(counts.Graphs + counts.MultiMediaStreams + counts.MediaStreams + counts.Samples +
                  counts.OpenFiles,
              0);
    EXPECT_EQ(TempFiles(), 0);
    unsetenv("TMPDIR");
  }

  // The library in window mode on a desktop of the layout, the lock held.
  void StartWith(HostPixelLayout desktop) {
    Start(1, desktop);
    EnterApiLock();
    locked_ = true;
  }
  void Restart(HostPixelLayout desktop) {
    LeaveApiLock();
    locked_ = false;
    End();
    displaytest::ForgetScreenSettings();
    StartWith(desktop);
  }

  std::string WriteMovie(const std::string& name, const AviOptions& options) {
    folder_.WriteFile(name, WriteAvi(options));
    return folder_.WindowsPath() + "\\" + name;
  }
  int TempFiles() const {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.PosixPath() + "/temp")) {
      count += entry.is_regular_file() ? 1 : 0;
    }
    return count;
  }

  static MovieRecord* MovieOf(int graph) {
    const GraphRecord* record = GetGraphRecord(graph);
    return record != nullptr ? GetMovieRecord(record->MovieHandle) : nullptr;
  }
  // Moves the clock on until the movie's stream stands in the middle of frame
  // `frame` (of `frameNs` each).
  static void RunTo(MovieRecord* movie, int frame, uint64_t frameNs) {
    STREAM_TIME now = 0;
    ASSERT_EQ(movie->MultiMediaStream->GetTime(&now), S_OK);
    const uint64_t target = frame * frameNs + frameNs / 2;
    ASSERT_LE(static_cast<uint64_t>(now) * 100, target);
    HostAdvanceVirtualClock(target - static_cast<uint64_t>(now) * 100);
  }

  // Whether the graph holds frame `frame` of the movie written with `options`
  // (in its 2D surface, or in its first texture piece).
  static void ExpectGraphFrame(int graph, const AviOptions& options, int frame) {
    const GraphRecord* record = GetGraphRecord(graph);
    ASSERT_NE(record, nullptr);
    int data = -1, left = 0, top = 0;
    if (record->CreateParam.TextureFlag != 0) {
      const Surface3DDataRecord* piece = GetSurface3DDataRecord(record->SurfaceHandles[0]);
      ASSERT_NE(piece, nullptr);
      ASSERT_GE(piece->Width, options.Width);
      data = piece->TextureData;
      left = piece->TextureX;
      top = piece->TextureY;
    } else {
      data = GetSurface2DRecord(record->SurfaceHandles[0])->DataHandle;
    }
    int pitch = 0;
    uint8_t* pixels = nullptr;
    const ColorFormat* format = nullptr;
    ASSERT_EQ(LockSurfaceData(data, &pitch, &pixels, 0, nullptr, &format), 0);
    pixels += top * pitch + left * format->PixelByte;
    for (int y = 0; y < options.Height; y++) {
      for (int x = 0; x < options.Width; x++) {
        const uint32_t want = AviStoredPixel(options, frame, x, y);
        uint32_t value = 0;
        std::memcpy(&value, pixels + y * pitch + x * format->PixelByte, format->PixelByte);
        const uint32_t expected =
            MakeFormatColor(format, want >> 16 & 0xFF, want >> 8 & 0xFF, want & 0xFF, 255);
        const uint32_t mask = format->RM | format->GM | format->BM;
        EXPECT_EQ(value & mask, expected & mask) << "frame " << frame << " at " << x << ", " << y;
      }
    }
    UnlockSurfaceData(data, nullptr);
  }
};

// Done when: a generated movie loaded with LoadFileToGraph and drawn each
// frame shows its frames in order in the presented window.
TEST_F(MovieTest, ALoadedMovieDrawnEachFrameShowsItsFramesInOrder) {
  Start(1, HostPixelLayout::Xrgb8888);
  AviOptions options;
  options.Width = 16;
  options.Height = 12;
  options.Frames = 6;
  options.Rate = 10;
  const uint64_t frameNs = 100 * Millisecond;
  const std::string name = WriteMovie("clip.avi", options);
  const int graph = LoadFileToGraph(name.c_str());
  ASSERT_NE(graph, -1);
  EnterApiLock();
  MovieRecord* movie = MovieOf(graph);
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(movie->Width, 16);
  EXPECT_EQ(movie->PlayFlag, 0);  // nothing plays until asked
  ASSERT_EQ(PlayGraphMovie(graph), 0);
  LeaveApiLock();

  for (int frame = 0; frame < options.Frames; frame++) {
    RunTo(movie, frame, frameNs);
    ASSERT_EQ(DrawGraphAt(20, 30, graph, 0), 0);
    ASSERT_EQ(PresentScreen(), 0);
    for (int y = 0; y < options.Height; y++) {
      for (int x = 0; x < options.Width; x++) {
        ASSERT_EQ(displaytest::FramePixel(20 + x, 30 + y), AviStoredPixel(options, frame, x, y))
            << "frame " << frame << " at " << x << ", " << y;
      }
    }
  }
  // Past the end the movie stops and the last frame stays.
  HostAdvanceVirtualClock(frameNs);
  ASSERT_EQ(DrawGraphAt(20, 30, graph, 0), 0);
  ASSERT_EQ(PresentScreen(), 0);
  EXPECT_EQ(movie->PlayFlag, 0);
  EXPECT_EQ(displaytest::FramePixel(25, 35), AviStoredPixel(options, options.Frames - 1, 5, 5));
  EXPECT_EQ(DeleteAllGraphs(0), 0);
  EXPECT_EQ(MovieTable.UsedCount, 0);
}

// The frame copy into 2D graphs on 16 and 32-bit screens, from each frame
// depth, row order and chunk id.
TEST_F(MovieTest, FramesReachTwoDimensionalGraphsOfEachScreenDepth) {
  struct Case {
    HostPixelLayout Desktop;
    int Bits;
    bool TopDown;
    bool Compressed;
    int Kind;
  };
  const Case cases[] = {
      {HostPixelLayout::Xrgb8888, 24, false, false, MovieSurfaceScreen},
      {HostPixelLayout::Xrgb8888, 32, true, true, MovieSurfaceScreen},
      {HostPixelLayout::Xrgb8888, 16, false, false, MovieSurfaceScreen},
      {HostPixelLayout::Rgb565, 24, true, false, MovieSurfaceScreen},
      {HostPixelLayout::Rgb565, 32, false, true, MovieSurfaceScreen},
      {HostPixelLayout::Rgb565, 24, false, false, MovieSurfaceRGB24},  // converted on the copy
  };
  StartWith(HostPixelLayout::Xrgb8888);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Bits << "-bit frames, top-down " << c.TopDown << ", kind "
                                    << c.Kind);
    if (c.Desktop != HostPixelLayout::Xrgb8888) Restart(c.Desktop);
    AviOptions options;
    options.Bits = c.Bits;
    options.TopDown = c.TopDown;
    options.CompressedIds = c.Compressed;
    options.Width = 9;  // odd rows: pitches differ from the row bytes
    const int graph = LoadImageOrMovieToGraph(WriteMovie("m.avi", options).c_str(), 0, 0, c.Kind);
    ASSERT_NE(graph, -1);
    EXPECT_EQ(MovieOf(graph)->SurfaceKind, c.Kind);
    ASSERT_EQ(PlayGraphMovie(graph), 0);
    RunTo(MovieOf(graph), 1, 1000 * Millisecond / 30);
    ASSERT_EQ(UpdateGraphMovieFrame(graph), 0);
    ExpectGraphFrame(graph, options, 1);
    EXPECT_EQ(DeleteGraphHandle(graph, 0), 0);
  }
}

// With Direct3D on, a movie's graph is held as texture pieces and its frames
// reach them.
TEST_F(MovieTest, FramesReachTextureGraphsOfEachScreenDepth) {
  HostEnableDirect3D(true);
  bool started = false;
  for (HostPixelLayout desktop : {HostPixelLayout::Xrgb8888, HostPixelLayout::Rgb565}) {
    SCOPED_TRACE(desktop == HostPixelLayout::Rgb565 ? "16-bit screen" : "32-bit screen");
    if (started) {
      Restart(desktop);
    } else {
      StartWith(desktop);
      started = true;
    }
    AviOptions options;
    options.Width = 20;
    options.Frames = 4;
    const int graph = LoadImageOrMovieToGraph(WriteMovie("m.avi", options).c_str(), 1, 0, 0);
    ASSERT_NE(graph, -1);
    ASSERT_NE(GetGraphRecord(graph)->CreateParam.TextureFlag, 0);
    ASSERT_EQ(PlayGraphMovie(graph), 0);
    RunTo(MovieOf(graph), 2, 1000 * Millisecond / 30);
    ASSERT_EQ(UpdateGraphMovieFrame(graph), 0);
    ExpectGraphFrame(graph, options, 2);
    EXPECT_EQ(DeleteGraphHandle(graph, 0), 0);
  }
}

TEST_F(MovieTest, TheTableHoldsAHundredMoviesAndRefusesTheNextWithoutALine) {
  StartWith(HostPixelLayout::Xrgb8888);
  const std::string name = WriteMovie("m.avi", AviOptions());
  std::vector<int> movies;
  for (int i = 0; i < MovieSlotCount; i++) {
    int width = 0, height = 0;
    movies.push_back(OpenMovieToGraph(name.c_str(), &width, &height, 0));
    ASSERT_NE(movies.back(), -1) << i;
    EXPECT_EQ(LibraryHandleKind(movies.back()), HandleKindMovie);
    EXPECT_EQ(LibraryHandleSlot(movies.back()), i);
    EXPECT_EQ(width * 100 + height, 806);
  }
  const size_t lines = LogLines().size();
  EXPECT_EQ(OpenMovieToGraph(name.c_str(), nullptr, nullptr, 0), -1);
  EXPECT_EQ(LogLines().size(), lines);
  // A freed slot is taken again, under a new check id; the old handle is dead.
  ASSERT_EQ(CloseMovie(movies[42]), 0);
  EXPECT_EQ(GetMovieRecord(movies[42]), nullptr);
  const int again = OpenMovieToGraph(name.c_str(), nullptr, nullptr, 0);
  EXPECT_EQ(LibraryHandleSlot(again), 42);
  EXPECT_NE(again, movies[42]);
  EXPECT_EQ(CloseMovie(movies[42]), -1);
  movies[42] = again;
  for (int movie : movies) EXPECT_EQ(CloseMovie(movie), 0);
  EXPECT_EQ(MovieTable.UsedCount, 0);
}

// The kind asked for, as the display gives it: the overlay only with an
// overlay format, 24-bit RGB only below 32-bit screens.
TEST_F(MovieTest, TheSampleSurfaceKindFollowsTheDisplay) {
  struct Case {
    HostPixelLayout Desktop;
    bool Overlay;
    int Asked;
    int Kind;
    int SampleBits;
  };
  const Case cases[] = {
      {HostPixelLayout::Xrgb8888, false, MovieSurfaceScreen, MovieSurfaceScreen, 32},
      {HostPixelLayout::Xrgb8888, false, MovieSurfaceRGB24, MovieSurfaceScreen, 32},
      {HostPixelLayout::Xrgb8888, false, MovieSurfaceOverlay, MovieSurfaceScreen, 32},
      {HostPixelLayout::Rgb565, false, MovieSurfaceScreen, MovieSurfaceScreen, 16},
      {HostPixelLayout::Rgb565, false, MovieSurfaceRGB24, MovieSurfaceRGB24, 24},
      {HostPixelLayout::Rgb565, false, MovieSurfaceOverlay, MovieSurfaceRGB24, 24},
      {HostPixelLayout::Rgb565, true, MovieSurfaceOverlay, MovieSurfaceOverlay, 16},
  };
  const HostOverlayOffer offer{ddtest::Rgb565(), 0, 0, 0, 0, 0};
  bool started = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "asked " << c.Asked << ", overlay " << c.Overlay);
    ASSERT_TRUE(HostOfferOverlay(c.Overlay ? &offer : nullptr));
    if (started) {
      Restart(c.Desktop);
    } else {
      StartWith(c.Desktop);
      started = true;
    }
    const int movie = OpenMovieToGraph(WriteMovie("m.avi", AviOptions()).c_str(), nullptr,
                                       nullptr, c.Asked);
    ASSERT_NE(movie, -1);
    const MovieRecord* record = GetMovieRecord(movie);
    EXPECT_EQ(record->SurfaceKind, c.Kind);
    EXPECT_EQ(record->SampleColorFormat.ColorBitDepth, c.SampleBits);
    EXPECT_EQ(record->SystemMemoryFlag, c.Kind == MovieSurfaceOverlay ? 0 : 1);
    EXPECT_EQ(record->SampleSurface7 != nullptr, c.Kind == MovieSurfaceOverlay);
    EXPECT_EQ(record->SampleSurface4 != nullptr, c.Kind != MovieSurfaceOverlay);
    EXPECT_EQ(CloseMovie(movie), 0);
  }
  ExpectLinesInOrder({"\tオーバーレイサーフェスを使用します　　　 16-bit RGB 5:6:5 "});
}

TEST_F(MovieTest, AnArchiveMemberPlaysFromACopyOfItsSizeThatTheCloseDeletes) {
  StartWith(HostPixelLayout::Xrgb8888);
  AviOptions options;
  options.Audio = true;  // a sound track between the frames
  const std::vector<uint8_t> bytes = WriteAvi(options);
  archive_writer::ArchiveWriter archive;
  archive.AddFile("clip.avi", bytes);
  ASSERT_TRUE(archive.WriteTo(folder_.PosixPath() + "/movies.ZKA"));
  SetFileAccessDirectory(folder_.WindowsPath().c_str());
  const int graph = LoadImageOrMovieToGraph("movies\\clip.avi", 0, 0, 0);
  ASSERT_NE(graph, -1);
  const MovieRecord* movie = MovieOf(graph);
  ASSERT_EQ(movie->TempFileFlag, 1);
  const std::string copy = movie->FileName;
  EXPECT_EQ(FileSize(copy), static_cast<long>(bytes.size()));
  EXPECT_EQ(TempFiles(), 1);
  ASSERT_EQ(PlayGraphMovie(graph), 0);
  RunTo(MovieOf(graph), 2, 1000 * Millisecond / 30);
  ASSERT_EQ(UpdateGraphMovieFrame(graph), 0);
  ExpectGraphFrame(graph, options, 2);
  ASSERT_EQ(DeleteGraphHandle(graph, 0), 0);
  EXPECT_EQ(FileSize(copy), -1);
  EXPECT_EQ(TempFiles(), 0);
}

// Every open that fails logs its reason, then the open failure; nothing is
// held afterwards and no temporary copy stays (the fixture's end checks).
TEST_F(MovieTest, OpenFailuresLogTheirReasonAndLeaveNothing) {
  StartWith(HostPixelLayout::Xrgb8888);
  AviOptions soundOnly;
  soundOnly.Video = false;
  soundOnly.Audio = true;
  const std::string noVideo = WriteMovie("sound.avi", soundOnly);
  // Bytes no reader takes for a movie: the start of an AVI file cut short.
  std::vector<uint8_t> damaged = WriteAvi(AviOptions());
  damaged.resize(40);
  folder_.WriteFile("damaged.avi", damaged);
  const std::string damagedName = folder_.WindowsPath() + "\\damaged.avi";
  // A video codec this build lacks.
  MovieSpec spec;
  spec.Video = "mjpeg";
  spec.Frames = 2;
  ASSERT_EQ(WriteMovieFile(folder_.PosixPath() + "/codec.avi", spec), "");
  std::vector<uint8_t> unknown = ReadMovieBytes(folder_.PosixPath() + "/codec.avi");
  for (long at = FindFourCC(unknown, "MJPG"); at >= 0; at = FindFourCC(unknown, "MJPG", at + 4)) {
    std::memcpy(unknown.data() + at, "ZZZZ", 4);
  }
  folder_.WriteFile("codec.avi", unknown);
  const std::string codecName = folder_.WindowsPath() + "\\codec.avi";
  folder_.WriteFile("broken.ZKA", BrokenMoviesArchive(WriteAvi(soundOnly)));
  SetFileAccessDirectory(folder_.WindowsPath().c_str());
  // A name longer than the record's field.
  const std::string longName = "C:\\" + std::string(300, 'a') + ".avi";
  struct Case {
    std::string Name;
    bool RefuseGraph;
    std::string Reason;
  };
  const Case cases[] = {
      {noVideo, false, "動画ファイルではない可能性があります！"},
      {noVideo, true, "CLSID_FilterGraph の作成に失敗しました"},
      {damagedName, false, "ファイル:" + damagedName + " が開けませんでした"},
      {codecName, false, "ファイル:" + codecName + " が開けませんでした"},
      {longName, false, "ファイル:" + longName + " が開けませんでした"},
      // From temporary copies: refused after the copy, and a copy cut short.
      {"broken\\sound.avi", false, "動画ファイルではない可能性があります！"},
      {"broken\\packed.avi", false, "ファイル:broken\\packed.avi が開けませんでした"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Reason);
    HostRefuseMovieClass(HostMovieClass::FilterGraph, c.RefuseGraph);
    const size_t from = LogLines().size();
    EXPECT_EQ(OpenMovieToGraph(c.Name.c_str(), nullptr, nullptr, 0), -1);
    ExpectLinesInOrder({c.Reason, "ムービーファイルオープン処理時にエラーが発生しました"}, from);
    EXPECT_EQ(MovieTable.UsedCount, 0);
    EXPECT_EQ(TempFiles(), 0);
    const HostMultiMediaCounts counts = HostGetMultiMediaCounts();
    EXPECT_EQ(counts.Graphs + counts.MultiMediaStreams + counts.OpenFiles, 0);
  }
  HostRefuseMovieClass(HostMovieClass::FilterGraph, false);
  // Through the loader the file's name follows.
  const size_t from = LogLines().size();
  EXPECT_EQ(LoadImageOrMovieToGraph(noVideo.c_str(), 0, 0, 0), -1);
  ExpectLinesInOrder({"動画ファイルではない可能性があります！",
                      "ムービーファイルオープン処理時にエラーが発生しました",
                      "右記のグラフィックファイルのロードに失敗しました：" + noVideo + " "},
                     from);
}

// A frame is fetched once per presented frame, or after 18 ms without a
// present: a movie of one frame a millisecond shows which.
TEST_F(MovieTest, FramesAreFetchedOncePerPresentOrAfterEighteenMilliseconds) {
  StartWith(HostPixelLayout::Xrgb8888);
  AviOptions options;
  options.Rate = 1000;
  options.Frames = 200;
  const int graph = LoadImageOrMovieToGraph(WriteMovie("fast.avi", options).c_str(), 0, 0, 0);
  ASSERT_NE(graph, -1);
  MovieRecord* movie = MovieOf(graph);
  ASSERT_EQ(PlayGraphMovie(graph), 0);
  EXPECT_EQ(movie->LastUpdateTime, -1);
  RunTo(movie, 10, Millisecond);
  ASSERT_EQ(DrawGraphAtUnlocked(0, 0, graph, 0), 0);
  ExpectGraphFrame(graph, options, 10);
  const int fetched = movie->LastUpdateTime;
  // Within 17 ms and the same present: the frame stays.
  RunTo(movie, 25, Millisecond);
  ASSERT_EQ(DrawGraphAtUnlocked(0, 0, graph, 0), 0);
  ExpectGraphFrame(graph, options, 10);
  EXPECT_EQ(movie->LastUpdateTime, fetched);
  // A present lets the next draw fetch at once.
  IncrementFlipCounter();
  ASSERT_EQ(DrawGraphAtUnlocked(0, 0, graph, 0), 0);
  ExpectGraphFrame(graph, options, 25);
  // Without presents, 18 ms later.
  RunTo(movie, 44, Millisecond);
  ASSERT_EQ(DrawGraphAtUnlocked(0, 0, graph, 0), 0);
  ExpectGraphFrame(graph, options, 44);
  // A paused movie is not updated.
  ASSERT_EQ(PauseGraphMovie(graph), 0);
  HostAdvanceVirtualClock(50 * Millisecond);
  IncrementFlipCounter();
  ASSERT_EQ(UpdateGraphMovieFrame(graph), 0);
  ExpectGraphFrame(graph, options, 44);
}

// With updates left pending, a call asks and returns; a later call takes the
// completed frame and at once asks for the next.
TEST_F(MovieTest, APendingUpdateIsTakenWhenItsEventIsSet) {
  StartWith(HostPixelLayout::Xrgb8888);
  AviOptions options;
  options.Frames = 10;
  const uint64_t frameNs = 1000 * Millisecond / 30;
  const int graph = LoadImageOrMovieToGraph(WriteMovie("m.avi", options).c_str(), 0, 0, 0);
  ASSERT_NE(graph, -1);
  MovieRecord* movie = MovieOf(graph);
  HostHoldMovieUpdatesPending(true);
  ASSERT_EQ(PlayGraphMovie(graph), 0);
  RunTo(movie, 3, frameNs);
  ASSERT_EQ(UpdateGraphMovieFrame(graph), 0);
  EXPECT_EQ(movie->UpdatePending, 1);
  IncrementFlipCounter();
  ASSERT_EQ(UpdateGraphMovieFrame(graph), 0);  // not done yet: nothing asked again
  EXPECT_EQ(HostCompletePendingMovieUpdates(), 1);
  ASSERT_EQ(UpdateGraphMovieFrame(graph), 0);
  ExpectGraphFrame(graph, options, 3);
  EXPECT_EQ(movie->UpdatePending, 1);  // the next one asked for at once
  EXPECT_EQ(HostCompletePendingMovieUpdates(), 1);
  EXPECT_EQ(HostCompletePendingMovieUpdates(), 0);
}

// The frame update asks for two frames; the second is copied into the
// graph only when it is another frame than the first: on the virtual clock
// both updates of a call find the same frame, unless the first was a pending
// one done earlier. Both kinds of graph; one copy's locks are counted.
TEST_F(MovieTest, TheSecondFrameOfAnUpdateIsCopiedOnlyWhenItIsAnotherFrame) {
  AviOptions options;
  options.Width = 12;
  options.Frames = 10;
  const uint64_t frameNs = 1000 * Millisecond / 30;
  for (bool texture : {false, true}) {
    SCOPED_TRACE(texture ? "texture graph" : "2D graph");
    if (texture) {
      HostEnableDirect3D(true);
      Restart(HostPixelLayout::Xrgb8888);
    } else {
      StartWith(HostPixelLayout::Xrgb8888);
    }
    const int graph =
        LoadImageOrMovieToGraph(WriteMovie("m.avi", options).c_str(), texture ? 1 : 0, 0, 0);
    ASSERT_NE(graph, -1);
    GraphRecord* record = GetGraphRecord(graph);
    ASSERT_EQ(record->CreateParam.TextureFlag != 0, texture);
    MovieRecord* movie = MovieOf(graph);
    const auto locks = [] { return HostGetDirectDrawCounts().LockCalls; };
    int before = locks();
    ASSERT_EQ(texture ? G_D3D_CopyMovieFrameToGraph(movie, record)
                      : CopyMovieFrameToGraph2D(movie, record),
              0);
    const int perCopy = locks() - before;
    ASSERT_GT(perCopy, 0);

    ASSERT_EQ(PlayGraphMovie(graph), 0);
    RunTo(movie, 2, frameNs);
    before = locks();
    ASSERT_EQ(UpdateGraphMovieFrame(graph), 0);
    EXPECT_EQ(locks() - before, perCopy);
    ExpectGraphFrame(graph, options, 2);
    // Done at frame 4, taken at frame 6: the second update brings frame 6.
    HostHoldMovieUpdatesPending(true);
    IncrementFlipCounter();
    RunTo(movie, 4, frameNs);
    ASSERT_EQ(UpdateGraphMovieFrame(graph), 0);
    ASSERT_EQ(movie->UpdatePending, 1);
    ASSERT_EQ(HostCompletePendingMovieUpdates(), 1);
    HostHoldMovieUpdatesPending(false);
    RunTo(movie, 6, frameNs);
    IncrementFlipCounter();
    before = locks();
    ASSERT_EQ(UpdateGraphMovieFrame(graph), 0);
    EXPECT_EQ(locks() - before, 2 * perCopy);
    ExpectGraphFrame(graph, options, 6);
    EXPECT_EQ(DeleteGraphHandle(graph, 0), 0);
  }
}

TEST_F(MovieTest, PauseAndPlayResumeWhereTheyWereForOneGraphAndForAll) {
  StartWith(HostPixelLayout::Xrgb8888);
  const std::string name = WriteMovie("m.avi", AviOptions());
  const int first = LoadImageOrMovieToGraph(name.c_str(), 0, 0, 0);
  const int second = LoadImageOrMovieToGraph(name.c_str(), 0, 0, 0);
  const int blank = CreateBlankGraph(8, 8);
  ASSERT_NE(second, -1);
  MovieRecord* movie = MovieOf(first);
  ASSERT_EQ(PlayGraphMovie(first), 0);
  HostAdvanceVirtualClock(40 * Millisecond);
  ASSERT_EQ(PauseGraphMovie(first), 0);
  STREAM_TIME paused = 0, later = 0;
  movie->MultiMediaStream->GetTime(&paused);
  HostAdvanceVirtualClock(500 * Millisecond);
  movie->MultiMediaStream->GetTime(&later);
  EXPECT_EQ(later, paused);
  ASSERT_EQ(PlayGraphMovie(first), 0);
  HostAdvanceVirtualClock(10 * Millisecond);
  movie->MultiMediaStream->GetTime(&later);
  EXPECT_GE(later - paused, 10 * 10000);
  EXPECT_LT(later - paused, 11 * 10000);

  // Deactivation pauses every graph's movie, activation plays them all.
  EXPECT_EQ(PauseAllGraphMovies(), 0);
  EXPECT_EQ(MovieOf(first)->PlayFlag + MovieOf(second)->PlayFlag, 0);
  EXPECT_EQ(PlayAllGraphMovies(), 0);
  EXPECT_EQ(MovieOf(first)->PlayFlag + MovieOf(second)->PlayFlag, 2);
  // Graphs without movies and bad handles.
  EXPECT_EQ(PlayGraphMovie(blank), 0);
  EXPECT_EQ(PauseGraphMovie(blank), 0);
  EXPECT_EQ(UpdateGraphMovieFrame(blank), 0);
  EXPECT_EQ(CloseGraphMovie(blank), 0);
  EXPECT_EQ(PlayGraphMovie(-1), -1);
  EXPECT_EQ(UpdateGraphMovieFrame(blank + 1), -1);
}

// Around a display change every movie's streams go and come back, through
// the rebuild, at the stream time they had; one that cannot come back leaves
// the others playing.
TEST_F(MovieTest, AfterADisplayChangeTheMoviesPlayOnFromWhereTheyWere) {
  StartWith(HostPixelLayout::Xrgb8888);
  AviOptions options;
  options.Frames = 60;
  const uint64_t frameNs = 1000 * Millisecond / 30;
  const int graphs[] = {
      LoadImageOrMovieToGraph(WriteMovie("a.avi", options).c_str(), 0, 0, 0),
      LoadImageOrMovieToGraph(WriteMovie("b.avi", options).c_str(), 0, 0, 0),
      LoadImageOrMovieToGraph(WriteMovie("gone.avi", options).c_str(), 0, 0, 0),
  };
  for (int graph : graphs) ASSERT_NE(graph, -1);
  ASSERT_EQ(PlayGraphMovie(graphs[0]), 0);
  ASSERT_EQ(PlayGraphMovie(graphs[2]), 0);
  HostAdvanceVirtualClock(frameNs * 4);
  ASSERT_EQ(PlayGraphMovie(graphs[1]), 0);
  HostAdvanceVirtualClock(frameNs * 2);

  ASSERT_EQ(ReleaseAllMovieSurfaces(), 0);
  STREAM_TIME saved[2];
  for (int graph : graphs) {
    const MovieRecord* movie = MovieOf(graph);
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->MultiMediaStream, nullptr);
    EXPECT_EQ(movie->UpdateEvent, nullptr);  // closed, not left behind
    EXPECT_EQ(UpdateGraphMovieFrame(graph), 0);
    EXPECT_EQ(PlayGraphMovie(graph), 0);
  }
  saved[0] = MovieOf(graphs[0])->SavedStreamTime;
  saved[1] = MovieOf(graphs[1])->SavedStreamTime;
  EXPECT_GE(saved[0] - saved[1], static_cast<STREAM_TIME>(frameNs * 4 / 100));
  EXPECT_EQ(HostGetMultiMediaCounts().OpenFiles, 0);
  std::filesystem::remove(folder_.PosixPath() + "/gone.avi");
  HostAdvanceVirtualClock(300 * Millisecond);  // the time without streams does not count
  EXPECT_EQ(RebuildGraphicsAfterLoss(), 0);
  EXPECT_EQ(PlayAllGraphMovies(), 0);
  EXPECT_EQ(MovieOf(graphs[2])->SampleSurface4, nullptr);
  EXPECT_EQ(ReopenAllMovieStreams(), -1);  // the gone one alone is tried again

  IncrementFlipCounter();
  for (int i = 0; i < 2; i++) {
    MovieRecord* movie = MovieOf(graphs[i]);
    ASSERT_NE(movie->SampleSurface4, nullptr);
    EXPECT_EQ(movie->PlayFlag, 1);
    STREAM_TIME now = 0;
    ASSERT_EQ(movie->MultiMediaStream->GetTime(&now), S_OK);
    EXPECT_GE(now, saved[i]);
    EXPECT_LT(now, saved[i] + static_cast<STREAM_TIME>(frameNs / 100));
    ASSERT_EQ(UpdateGraphMovieFrame(graphs[i]), 0);
    ExpectGraphFrame(graphs[i], options, static_cast<int>(now * 100 / frameNs));
  }
}

// The overlay's rectangles: clipped to the client area with the source cut
// by the scale, then on the display's alignment.
TEST_F(MovieTest, TheOverlayIsClippedAndAligned) {
  const HostOverlayOffer offer{ddtest::Rgb565(),
                               DDCAPS_ALIGNBOUNDARYSRC | DDCAPS_ALIGNSIZESRC |
                                   DDCAPS_ALIGNBOUNDARYDEST | DDCAPS_ALIGNSIZEDEST,
                               4, 4, 8, 8};
  ASSERT_TRUE(HostOfferOverlay(&offer));
  StartWith(HostPixelLayout::Rgb565);
  AviOptions options;
  options.Width = 40;
  options.Height = 30;
  const int movie =
      OpenMovieToGraph(WriteMovie("m.avi", options).c_str(), nullptr, nullptr, MovieSurfaceOverlay);
  ASSERT_NE(movie, -1);
  MovieRecord* record = GetMovieRecord(movie);
  ASSERT_EQ(record->SurfaceKind, MovieSurfaceOverlay);
  RECT client{};
  GetClientScreenRect(&client);
  const int cx = client.left, cy = client.top;
  ASSERT_EQ(cx % 8, 0) << "the table assumes a client origin on the destination boundary";
  struct Case {
    int X, Y, Scale;
    RECT Source, Dest;
  };
  const Case cases[] = {
      // Inside: the source whole, the destination moved to the boundary.
      {16, 10, 1, {0, 0, 40, 30}, {cx + 16, cy + 10, cx + 56, cy + 40}},
      {19, 10, 1, {0, 0, 40, 30}, {cx + 16, cy + 10, cx + 56, cy + 40}},
      // Cut on the left: 6 pixels of the source, moved down to 4.
      {-6, 0, 1, {4, 0, 40, 30}, {cx, cy, cx + 32, cy + 30}},
      // Cut at the right and bottom edges, scaled twice: half the cut.
      {600, 470, 2, {0, 0, 20, 5}, {cx + 600, cy + 470, cx + 640, cy + 480}},
      // Scaled, cut on the left by an odd amount.
      {-10, 0, 2, {4, 0, 40, 30}, {cx, cy, cx + 64, cy + 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.X << ", " << c.Y << " x" << c.Scale);
    ASSERT_TRUE(HostOfferOverlay(&offer));  // empties the record of updates
    EXPECT_EQ(ShowMovieOverlay(c.X, c.Y, c.Scale, record, 1), 0);
    const std::vector<HostOverlayUpdate> updates = HostGetOverlayUpdates();
    ASSERT_EQ(updates.size(), 1u);
    const RECT& s = updates[0].Source;
    const RECT& d = updates[0].Dest;
    EXPECT_EQ(std::vector<LONG>({s.left, s.top, s.right, s.bottom}),
              std::vector<LONG>({c.Source.left, c.Source.top, c.Source.right, c.Source.bottom}));
    EXPECT_EQ(std::vector<LONG>({d.left, d.top, d.right, d.bottom}),
              std::vector<LONG>({c.Dest.left, c.Dest.top, c.Dest.right, c.Dest.bottom}));
    EXPECT_EQ(updates[0].Flags, DDOVER_SHOW);
    EXPECT_EQ(updates[0].Result, DD_OK);
  }
  // Wholly outside: nothing; hidden: the hide alone.
  ASSERT_TRUE(HostOfferOverlay(&offer));
  EXPECT_EQ(ShowMovieOverlay(700, 0, 1, record, 1), 0);
  EXPECT_TRUE(HostGetOverlayUpdates().empty());
  EXPECT_EQ(ShowMovieOverlay(0, 0, 1, record, 0), 0);
  ASSERT_EQ(HostGetOverlayUpdates().size(), 1u);
  EXPECT_EQ(HostGetOverlayUpdates()[0].Flags, DDOVER_HIDE);
  EXPECT_EQ(CloseMovie(movie), 0);
  EXPECT_EQ(HostGetOverlayUpdates().back().Flags, DDOVER_HIDE);
}

}  // namespace
