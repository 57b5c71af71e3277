// The multimedia stand-in's default audio renderer as a source of the
// DirectSound stand-in's mixer: a movie's sound mixed on another thread
// while the caller's thread plays, pauses, seeks and closes the stream; then,
// on the caller's thread alone, the tone heard where the stream time says,
// and nothing after the stream goes. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "host/HostClock.h"
#include "host/HostDirectSound.h"
#include "host/HostKernel.h"
#include "host/HostMultiMedia.h"
#include "host/HostMultiMediaFake.h"
#include "support/MovieWriter.h"
#include "support/ScratchFolder.h"
#include "support/SoundMaker.h"

namespace {

constexpr int MixRate = 44100;

double Rms(const std::vector<int16_t>& stereo) {
  double sum = 0;
  for (int16_t s : stereo) sum += static_cast<double>(s) * s;
  return stereo.empty() ? 0 : std::sqrt(sum / stereo.size());
}

class MovieSound : public ::testing::Test {
 protected:
  void SetUp() override {
    HostUseVirtualClock();
    HostUseVirtualAudioDevice(true);
    CoInitialize(nullptr);
    device_ = MakeTestDirectSound();
    ASSERT_NE(device_, nullptr);
    ASSERT_EQ(device_->Initialize(nullptr), DS_OK);
    // Silent for the first half second, the tone after it.
    MovieSpec spec;
    spec.Video = "mjpeg";
    spec.Audio = "pcm_s16le";
    spec.Width = 16;
    spec.Height = 16;
    spec.ToneFrom = 15;
    ASSERT_EQ(WriteMovieFile(folder_.PosixPath() + "/tone.avi", spec), "");
  }
  void TearDown() override {
    if (stream_) stream_->Release();
    if (control_) control_->Release();
    if (graph_) graph_->Release();
    device_->Release();
    CoUninitialize();
    HostUseVirtualAudioDevice(false);
    const HostMultiMediaCounts counts = HostGetMultiMediaCounts();
    EXPECT_EQ(counts.Graphs + counts.MultiMediaStreams + counts.OpenFiles, 0);
  }

  // The streams with the sound alone, open on the movie.
  void Open() {
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph_)),
              S_OK);
    ASSERT_EQ(graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control_)), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_AMMultiMediaStream, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IAMMultiMediaStream, reinterpret_cast<void**>(&stream_)),
              S_OK);
    ASSERT_EQ(stream_->Initialize(STREAMTYPE_READ, AMMSF_NOGRAPHTHREAD, graph_), S_OK);
    ASSERT_EQ(stream_->AddMediaStream(nullptr, &MSPID_PrimaryAudio, AMMSF_ADDDEFAULTRENDERER,
                                      nullptr),
              S_OK);
    const std::string name = folder_.WindowsPath() + "\\tone.avi";
    WCHAR wide[MAX_PATH];
    ASSERT_GT(MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, wide, MAX_PATH), 0);
    ASSERT_EQ(stream_->OpenFile(wide, 0), S_OK);
  }

  // The next `ms` milliseconds of the mix, as a device takes them: the
  // block from now, then the clock moved on by as much.
  static std::vector<int16_t> Hear(int ms) {
    std::vector<int16_t> out(static_cast<size_t>(MixRate) * ms / 1000 * 2);
    EXPECT_TRUE(HostPullVirtualAudio(out.data(), static_cast<int>(out.size() / 2)));
    HostAdvanceVirtualClock(static_cast<uint64_t>(ms) * 1000000);
    return out;
  }

  ScratchFolder folder_;
  IDirectSound* device_ = nullptr;
  IGraphBuilder* graph_ = nullptr;
  IMediaControl* control_ = nullptr;
  IAMMultiMediaStream* stream_ = nullptr;
};

TEST_F(MovieSound, TheMixerThreadPlaysTheSoundWhileTheStreamIsDriven) {
  std::atomic<bool> stop{false};
  std::atomic<int> pulls{0};
  std::thread mixer([&] {
    std::vector<int16_t> out(2 * 441);
    while (!stop.load()) {
      HostPullVirtualAudio(out.data(), 441);
      pulls++;
    }
  });
  for (int round = 0; round < 20; round++) {
    Open();
    ASSERT_EQ(stream_->SetState(STREAMSTATE_RUN), S_OK);
    for (int i = 0; i < 10; i++) {
      HostAdvanceVirtualClock(10000000);
      stream_->Seek((round * 7 + i * 3) % 10 * 1000000);
      if (i % 3 == 0) control_->Pause();
      if (i % 3 == 1) control_->Run();
      STREAM_TIME now = 0;
      stream_->GetTime(&now);
    }
    // Closed while the mixer may be mixing it.
    stream_->Release();
    control_->Release();
    graph_->Release();
    stream_ = nullptr;
    control_ = nullptr;
    graph_ = nullptr;
  }
  stop = true;
  mixer.join();
  EXPECT_GT(pulls.load(), 0);

  // Heard where the stream time says, stopped with the graph's pause, and
  // gone with the stream.
  Open();
  ASSERT_EQ(stream_->SetState(STREAMSTATE_RUN), S_OK);
  EXPECT_LT(Rms(Hear(400)), 150) << "the silent half";
  ASSERT_EQ(stream_->Seek(6000000), S_OK);
  EXPECT_NEAR(Rms(Hear(200)), MovieToneLevel / std::sqrt(2.0), 600) << "the tone";
  ASSERT_EQ(control_->Pause(), S_OK);
  EXPECT_EQ(Rms(Hear(100)), 0) << "paused";
  ASSERT_EQ(control_->Run(), S_OK);
  EXPECT_GT(Rms(Hear(100)), 4000) << "played on";
  stream_->Release();
  stream_ = nullptr;
  EXPECT_EQ(Rms(Hear(100)), 0) << "closed";
}

}  // namespace
