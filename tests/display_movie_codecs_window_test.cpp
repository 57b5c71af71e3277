// Movies of the codecs and containers users have, made at test time with
// libavcodec's encoders, played through LoadFileToGraph on both drawing
// paths, with their sound measured at the mixer's output on the virtual
// audio device: the tone in step with the frames, through pause, seeks, a
// display change, the close and the library's end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ZkLib.h"
#include "core/ApiLock.h"
#include "core/FileAccess.h"
#include "d3d/Surface3DData.h"
#include "display/GraphHandles.h"
#include "display/GraphLoading.h"
#include "display/Movies.h"
#include "display/Present.h"
#include "display/RestoreAfterLoss.h"
#include "display/Surface2D.h"
#include "display/SurfaceData.h"
#include "host/HostClock.h"
#include "host/HostDirect3DFake.h"
#include "host/HostDirectSound.h"
#include "host/HostDisplay.h"
#include "host/HostMultiMediaFake.h"
#include "render/ColorValues.h"
#include "support/ArchiveWriter.h"
#include "support/DisplayWindowFixture.h"
#include "support/MovieWriter.h"

namespace {

using displaytest::DisplayWindowTest;

constexpr uint64_t Millisecond = 1000000;
constexpr int MixRate = 44100;

// One 8-bit channel of a packed value.
int Channel(uint32_t value, uint32_t mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) shift++;
  const uint32_t top = mask >> shift;
  return static_cast<int>(((value & mask) >> shift) * 255 / top);
}

struct Level {
  double Rms;
  double Hz;  // from the zero crossings
};

Level Measure(const std::vector<int16_t>& left) {
  double sum = 0;
  int crossings = 0;
  for (size_t i = 0; i < left.size(); i++) {
    sum += static_cast<double>(left[i]) * left[i];
    if (i > 0 && (left[i - 1] < 0) != (left[i] < 0)) crossings++;
  }
  const double seconds = static_cast<double>(left.size()) / MixRate;
  return {left.empty() ? 0 : std::sqrt(sum / left.size()), crossings / 2.0 / seconds};
}

const double ToneRms = MovieToneLevel / std::sqrt(2.0);

class MovieCodecTest : public DisplayWindowTest {
 protected:
  void SetUp() override {
    HostUseVirtualClock();
    HostUseVirtualAudioDevice(true);
    folder_.MakeFolder("temp");
    setenv("TMPDIR", (folder_.PosixPath() + "/temp").c_str(), 1);
  }
  void TearDown() override {
    DisplayWindowTest::TearDown();
    HostEnableDirect3D(false);
    HostUseVirtualAudioDevice(false);
    const HostMultiMediaCounts counts = HostGetMultiMediaCounts();
    EXPECT_EQ(counts.Graphs + counts.MultiMediaStreams + counts.MediaStreams + counts.Samples +
                  counts.OpenFiles,
              0);
    unsetenv("TMPDIR");
  }

  // Its Windows name; empty (the test skips) when this build cannot encode it.
  std::string Write(const std::string& name, const MovieSpec& spec) {
    if ((!spec.Video.empty() && !HaveMovieEncoder(spec.Video)) ||
        (!spec.Audio.empty() && !HaveMovieEncoder(spec.Audio))) {
      return "";
    }
    const std::string failed = WriteMovieFile(folder_.PosixPath() + "/" + name, spec);
    EXPECT_EQ(failed, "") << name;
    return failed.empty() ? folder_.WindowsPath() + "\\" + name : "";
  }

  static MovieRecord* MovieOf(int graph) {
    const GraphRecord* record = GetGraphRecord(graph);
    return record != nullptr ? GetMovieRecord(record->MovieHandle) : nullptr;
  }
  static STREAM_TIME Time(MovieRecord* movie) {
    STREAM_TIME now = -1;
    EXPECT_EQ(movie->MultiMediaStream->GetTime(&now), S_OK);
    return now;
  }
  // Moves the clock on to the middle of frame `frame`.
  static void RunTo(MovieRecord* movie, const MovieSpec& spec, int frame) {
    const uint64_t frameNs = 1000 * Millisecond / spec.Rate;
    const uint64_t target = frame * frameNs + frameNs / 2;
    const uint64_t now = static_cast<uint64_t>(Time(movie)) * 100;
    ASSERT_LE(now, target);
    HostAdvanceVirtualClock(target - now);
  }

  // Frame `frame` of the spec's movie in the graph (its 2D surface or first
  // texture piece): every pixel exactly for `tolerance` 0, else each
  // quadrant's middle within `tolerance` a channel.
  static void ExpectGraphFrame(int graph, const MovieSpec& spec, int frame, int tolerance) {
    const GraphRecord* record = GetGraphRecord(graph);
    ASSERT_NE(record, nullptr);
    int data = -1, left = 0, top = 0;
    if (record->CreateParam.TextureFlag != 0) {
      const Surface3DDataRecord* piece = GetSurface3DDataRecord(record->SurfaceHandles[0]);
      ASSERT_NE(piece, nullptr);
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
    const auto check = [&](int x, int y) {
      uint32_t value = 0;
      std::memcpy(&value, pixels + y * pitch + x * format->PixelByte, format->PixelByte);
      const uint32_t want = MovieFramePixel(spec, frame, x, y);
      const uint32_t masks[3] = {format->RM, format->GM, format->BM};
      for (int c = 0; c < 3; c++) {
        const int wanted = static_cast<int>(want >> (16 - 8 * c) & 0xFF);
        const int got = Channel(value, masks[c]);
        if (tolerance == 0) {
          // The want put into the graph's format and read back the same way.
          const uint32_t packed = MakeFormatColor(format, want >> 16 & 0xFF, want >> 8 & 0xFF,
                                                  want & 0xFF, 255);
          EXPECT_EQ(got, Channel(packed, masks[c])) << "frame " << frame << " at " << x << ", " << y;
        } else {
          EXPECT_NEAR(got, wanted, tolerance) << "frame " << frame << " at " << x << ", " << y
                                              << " channel " << c;
        }
      }
    };
    if (tolerance == 0) {
      for (int y = 0; y < spec.Height; y++) {
        for (int x = 0; x < spec.Width; x++) check(x, y);
      }
    } else {
      for (int qy : {spec.Height / 4, spec.Height * 3 / 4}) {
        for (int qx : {spec.Width / 4, spec.Width * 3 / 4}) check(qx, qy);
      }
    }
    UnlockSurfaceData(data, nullptr);
  }

  // Lets `ms` pass in 20 ms steps as a device takes the mixer's output (a
  // block from now, then the clock moves on), and returns the left channel
  // heard.
  static std::vector<int16_t> Listen(int ms) {
    std::vector<int16_t> left;
    std::vector<int16_t> block(2 * MixRate / 50);
    for (int step = 0; step < ms / 20; step++) {
      EXPECT_TRUE(HostPullVirtualAudio(block.data(), MixRate / 50));
      HostAdvanceVirtualClock(20 * Millisecond);
      for (size_t i = 0; i < block.size(); i += 2) left.push_back(block[i]);
    }
    return left;
  }
  // The part of the sound heard after the first `skipMs`.
  static std::vector<int16_t> After(const std::vector<int16_t>& heard, int skipMs) {
    const size_t skip = static_cast<size_t>(skipMs) * MixRate / 1000;
    return std::vector<int16_t>(heard.begin() + std::min(skip, heard.size()), heard.end());
  }
  static void ExpectTone(const std::vector<int16_t>& heard, const char* when) {
    const Level level = Measure(heard);
    EXPECT_NEAR(level.Rms, ToneRms, ToneRms * 0.15) << when;
    EXPECT_NEAR(level.Hz, MovieToneHz, 20) << when;
  }
  static void ExpectSilence(const std::vector<int16_t>& heard, const char* when) {
    EXPECT_LT(Measure(heard).Rms, 150) << when;
  }
};

struct CodecCase {
  const char* Container;
  const char* Extension;
  const char* Video;
  const char* Audio;
  int Tolerance;  // per channel; 0: exact
};

// Lossy codecs at the quality the writer asks for keep the flat quadrants
// within 40 of 255 a channel; the palette's colours lie 160 apart.
const CodecCase Codecs[] = {
    {"avi", "avi", "rawvideo", "pcm_s16le", 0},
    {"avi", "avi", "mjpeg", "pcm_s16le", 40},
    {"mpeg", "mpg", "mpeg1video", "mp2", 40},
    {"mp4", "mp4", "libx264", "aac", 40},
    {"webm", "webm", "libvpx", "libvorbis", 40},
    {"webm", "webm", "libvpx-vp9", "libopus", 40},
    {"ogg", "ogv", "libtheora", "libvorbis", 40},
};

// Done when: each container and codec plays through LoadFileToGraph into 2D
// and texture graphs, on 32 and 16-bit screens, its frames in order (with a
// jump ahead), to its end.
TEST_F(MovieCodecTest, EachContainerAndCodecPlaysIntoBothKindsOfGraph) {
  MovieSpec spec;
  spec.Frames = 24;
  std::vector<std::string> names;
  for (const CodecCase& c : Codecs) {
    spec.Container = c.Container;
    spec.Video = c.Video;
    spec.Audio = c.Audio;
    names.push_back(Write(std::string(c.Video) + "." + c.Extension, spec));
    if (names.back().empty()) std::printf("no encoder for %s: skipped\n", c.Video);
  }
  struct Setup {
    bool Texture;
    HostPixelLayout Desktop;
  };
  for (const Setup& setup : {Setup{false, HostPixelLayout::Xrgb8888},
                             Setup{true, HostPixelLayout::Rgb565},
                             Setup{false, HostPixelLayout::Rgb565},
                             Setup{true, HostPixelLayout::Xrgb8888}}) {
    SCOPED_TRACE(testing::Message() << (setup.Texture ? "texture" : "2D") << " graphs, "
                                    << (setup.Desktop == HostPixelLayout::Rgb565 ? 16 : 32)
                                    << "-bit screen");
    HostEnableDirect3D(setup.Texture);
    Start(1, setup.Desktop);
    for (size_t i = 0; i < names.size(); i++) {
      if (names[i].empty()) continue;
      const CodecCase& c = Codecs[i];
      SCOPED_TRACE(c.Video);
      const int graph = LoadFileToGraph(names[i].c_str());
      ASSERT_NE(graph, -1);
      EnterApiLock();
      MovieRecord* movie = MovieOf(graph);
      ASSERT_NE(movie, nullptr);
      EXPECT_EQ(movie->Width * 100 + movie->Height, spec.Width * 100 + spec.Height);
      EXPECT_EQ(GetGraphRecord(graph)->CreateParam.TextureFlag != 0, setup.Texture);
      ASSERT_EQ(PlayGraphMovie(graph), 0);
      for (int frame : {0, 1, 2, 13, 23}) {
        RunTo(movie, spec, frame);
        IncrementFlipCounter();
        ASSERT_EQ(UpdateGraphMovieFrame(graph), 0);
        ExpectGraphFrame(graph, spec, frame, c.Tolerance);
      }
      HostAdvanceVirtualClock(100 * Millisecond);
      IncrementFlipCounter();
      ASSERT_EQ(UpdateGraphMovieFrame(graph), 0);
      EXPECT_EQ(movie->PlayFlag, 0) << "the end stops the movie";
      ExpectGraphFrame(graph, spec, 23, c.Tolerance);
      EXPECT_EQ(DeleteGraphHandle(graph, 0), 0);
      LeaveApiLock();
    }
    End();
    displaytest::ForgetScreenSettings();
  }
}

// The tone starts with frame 30 of 60. It is heard in step with the frames
// from the stream time on: through a seek in either direction, pause and
// play, and a display change (both streams go on from where they were).
TEST_F(MovieCodecTest, TheSoundPlaysInStepWithTheFrames) {
  MovieSpec spec;
  spec.Container = "mpeg";  // its time stamps start after an offset
  spec.Video = "mpeg1video";
  spec.Audio = "mp2";
  spec.Frames = 60;
  spec.ToneFrom = 30;
  const std::string name = Write("tone.mpg", spec);
  ASSERT_FALSE(name.empty());
  Start(1, HostPixelLayout::Xrgb8888);
  const int graph = LoadFileToGraph(name.c_str());
  ASSERT_NE(graph, -1);
  EnterApiLock();
  MovieRecord* movie = MovieOf(graph);
  ASSERT_NE(movie, nullptr);
  ExpectSilence(Listen(100), "before play");
  ASSERT_EQ(PlayGraphMovie(graph), 0);
  ExpectSilence(After(Listen(600), 40), "the silent half");
  // Across the start of the tone: it begins within 40 ms of frame 30. (Each
  // time the frames are looked at lies in the middle of a frame.)
  movie->MultiMediaStream->Seek(8166667);
  const std::vector<int16_t> across = Listen(400);
  size_t onset = 0;
  while (onset + 441 <= across.size() &&
         Measure(std::vector<int16_t>(across.begin() + onset, across.begin() + onset + 441)).Rms <
             ToneRms / 2) {
    onset += 441;
  }
  const double onsetMs = 816.667 + onset * 1000.0 / MixRate;
  EXPECT_NEAR(onsetMs, 1000, 25);
  ExpectTone(After(across, 300), "after the onset");
  IncrementFlipCounter();
  ASSERT_EQ(UpdateGraphMovieFrame(graph), 0);
  ExpectGraphFrame(graph, spec, static_cast<int>(Time(movie) * spec.Rate / 10000000), 40);

  // Paused, nothing plays and the time stands; played again, the tone goes on.
  ASSERT_EQ(PauseGraphMovie(graph), 0);
  const STREAM_TIME paused = Time(movie);
  ExpectSilence(Listen(200), "paused");
  EXPECT_EQ(Time(movie), paused);
  ASSERT_EQ(PlayGraphMovie(graph), 0);
  ExpectTone(After(Listen(200), 20), "played again");

  // A display change: the sound goes with the streams, and both come back
  // at the time they had.
  const STREAM_TIME before = Time(movie);
  ASSERT_EQ(ReleaseAllMovieSurfaces(), 0);
  ExpectSilence(Listen(100), "released");
  ASSERT_EQ(RebuildGraphicsAfterLoss(), 0);
  EXPECT_LT(Time(movie) - before, 10000 * 5);
  ExpectTone(After(Listen(200), 40), "reopened");
  IncrementFlipCounter();
  ASSERT_EQ(UpdateGraphMovieFrame(graph), 0);
  ExpectGraphFrame(graph, spec, static_cast<int>(Time(movie) * spec.Rate / 10000000), 40);

  // Back into the silent half.
  movie->MultiMediaStream->Seek(3166667);
  ExpectSilence(After(Listen(300), 40), "sought back");
  IncrementFlipCounter();
  ASSERT_EQ(UpdateGraphMovieFrame(graph), 0);
  ExpectGraphFrame(graph, spec, static_cast<int>(Time(movie) * spec.Rate / 10000000), 40);
  movie->MultiMediaStream->Seek(12000000);
  ExpectTone(After(Listen(200), 40), "sought ahead");
  // The close stops the sound.
  ASSERT_EQ(DeleteGraphHandle(graph, 0), 0);
  ExpectSilence(Listen(100), "closed");

  // A movie still playing at the library's end goes with it.
  const int last = LoadImageOrMovieToGraph(name.c_str(), 0, 0, 0);
  ASSERT_NE(last, -1);
  ASSERT_EQ(PlayGraphMovie(last), 0);
  MovieOf(last)->MultiMediaStream->Seek(12000000);
  ExpectTone(After(Listen(100), 40), "the last movie");
  LeaveApiLock();
  End();
  EXPECT_EQ(HostGetMultiMediaCounts().MultiMediaStreams, 0);
}

// An archive member with its sound plays from its temporary copy.
TEST_F(MovieCodecTest, AnArchiveMemberPlaysWithItsSound) {
  MovieSpec spec;
  spec.Video = "mjpeg";
  spec.Audio = "pcm_s16le";
  spec.Frames = 20;
  ASSERT_FALSE(Write("clip.avi", spec).empty());
  archive_writer::ArchiveWriter archive;
  archive.AddFile("clip.avi", ReadMovieBytes(folder_.PosixPath() + "/clip.avi"));
  ASSERT_TRUE(archive.WriteTo(folder_.PosixPath() + "/movies.ZKA"));
  Start(1, HostPixelLayout::Xrgb8888);
  SetFileAccessDirectory(folder_.WindowsPath().c_str());
  const int graph = LoadFileToGraph("movies\\clip.avi");
  ASSERT_NE(graph, -1);
  EnterApiLock();
  MovieRecord* movie = MovieOf(graph);
  ASSERT_EQ(movie->TempFileFlag, 1);
  ASSERT_EQ(PlayGraphMovie(graph), 0);
  ExpectTone(After(Listen(300), 40), "the member's sound");
  IncrementFlipCounter();
  ASSERT_EQ(UpdateGraphMovieFrame(graph), 0);
  ExpectGraphFrame(graph, spec, static_cast<int>(Time(movie) * spec.Rate / 10000000), 40);
  ASSERT_EQ(DeleteGraphHandle(graph, 0), 0);
  LeaveApiLock();
}

}  // namespace
