// A 640 x 480, 30 frames a second movie played frame by frame through the
// draws' frame update: each frame decoded by the multimedia stand-in,
// converted into its sample surface and copied into a graph (2D graphs and
// texture graphs, on 16 and 32-bit screens), beside FFmpeg's own decode of the same file alone (libavcodec
// on one thread, as the stand-in decodes) in the same run. The movies are
// MPEG-1, H.264 and VP8 (those this build encodes), made once with the
// test-side movie writer from moving waves with fine grain (flat pictures
// would decode in next to no time). The glue's cost is ours less the
// decode alone.
// The library runs offscreen on one desktop at a time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "ZkLib.h"
#include "core/ApiLock.h"
#include "display/GraphHandles.h"
#include "display/GraphLoading.h"
#include "display/Movies.h"
#include "display/Present.h"
#include "display/ScreenState.h"
#include "host/HostDirect3DFake.h"
#include "host/HostDisplay.h"
#include "host/HostPaths.h"
#include "support/MovieWriter.h"

namespace {

constexpr int Frames = 60;
constexpr STREAM_TIME FrameTime = 10000000 / 30;

struct Codec {
  const char* Name;
  const char* Container;
  const char* Encoder;
};
const Codec Codecs[] = {
    {"mpeg1", "mpeg", "mpeg1video"},
    {"h264", "mp4", "libx264"},
    {"vp8", "webm", "libvpx"},
};

struct Setup {
  HostPixelLayout Layout;
  bool Texture;
};

bool started = false;
Setup current{};
std::map<std::string, std::string> movieFiles;  // POSIX paths by codec

// The movie file of the codec, written once; empty when it cannot be.
const std::string& MovieFile(const Codec& codec) {
  std::string& path = movieFiles[codec.Name];
  if (!path.empty() || !HaveMovieEncoder(codec.Encoder)) return path;
  MovieSpec spec;
  spec.Container = codec.Container;
  spec.Video = codec.Encoder;
  spec.Width = 640;
  spec.Height = 480;
  spec.Frames = Frames;
  spec.Busy = true;
  const std::string name = "/tmp/zkbench-movie-" + std::to_string(getpid()) + "-" + codec.Name;
  if (WriteMovieFile(name, spec).empty()) {
    path = name;
    static const bool cleanup = (std::atexit([] {
                                   for (const auto& file : movieFiles) unlink(file.second.c_str());
                                 }),
                                 true);
    (void)cleanup;
  }
  return path;
}

void EndStarted() {
  if (!started) return;
  EndLibrary();
  started = false;
  DirectDrawScreenState.ScreenWidth = DirectDrawScreenState.ScreenHeight = 0;
  DirectDrawScreenState.ScreenColorBits = DirectDrawScreenState.ScreenImageBits = 0;
}

// Null, or what could not be set up.
const char* Use(const Setup& setup) {
  if (started && current.Layout == setup.Layout && current.Texture == setup.Texture) return nullptr;
  EndStarted();
  if (!HostSetVirtualDesktop(1024, 768, setup.Layout)) return "no desktop of that depth";
  // A library running elsewhere on the machine does not refuse this one.
  setenv("ZK_INSTANCE_NAMESPACE", ("bench-" + std::to_string(getpid())).c_str(), 0);
  HostEnableDirect3D(setup.Texture);
  ChangeWindowMode(1);
  SetAppLogEnabled(0);
  if (InitLibrary() == -1) return "the library did not start";
  SetDrawTarget(DrawTargetBack);
  started = true;
  current = setup;
  return nullptr;
}

// Ours: each iteration moves the stream to the next frame and presents, so
// the graph's frame update takes it (as a draw of the graph would) into the
// sample surface and the graph.
void PlayFrames(benchmark::State& state, const Codec& codec, Setup setup) {
  const std::string& path = MovieFile(codec);
  std::string windowsName;
  const char* failure = path.empty() ? "this build does not encode the codec" : Use(setup);
  if (failure == nullptr && !HostPosixToWindowsPath(path, &windowsName)) {
    failure = "the movie file has no name on the path layer";
  }
  if (failure != nullptr) {
    state.SkipWithError(failure);
    return;
  }
  EnterApiLock();
  const int graph = LoadImageOrMovieToGraph(windowsName.c_str(), setup.Texture ? 1 : 0, 0, 0);
  GraphRecord* record = GetGraphRecord(graph);
  MovieRecord* movie = record != nullptr ? GetMovieRecord(record->MovieHandle) : nullptr;
  if (movie == nullptr || (record->CreateParam.TextureFlag != 0) != setup.Texture) {
    if (graph != -1) DeleteGraphHandle(graph, 0);
    LeaveApiLock();
    state.SkipWithError("no movie graph of that kind");
    return;
  }
  PlayGraphMovie(graph);
  movie->MediaControl->Pause();  // the stream time stands where each iteration puts it
  int frame = 0;
  for (auto _ : state) {
    movie->MultiMediaStream->Seek(frame * FrameTime + FrameTime / 2);
    frame = (frame + 1) % Frames;
    IncrementFlipCounter();
    if (UpdateGraphMovieFrame(graph) != 0 || movie->PlayFlag != 1 ||
        movie->LastUpdateFlipCount != static_cast<int64_t>(GetFlipCounter())) {
      state.SkipWithError("a frame did not come");
      break;
    }
    benchmark::ClobberMemory();
  }
  DeleteGraphHandle(graph, 0);
  LeaveApiLock();
  state.counters["frames/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

// The peer: libavcodec decoding the same file's frames, from its start again
// at its end.
void DecodeAlone(benchmark::State& state, const Codec& codec) {
  const std::string& path = MovieFile(codec);
  AVFormatContext* format = nullptr;
  if (path.empty() || avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0 ||
      avformat_find_stream_info(format, nullptr) < 0) {
    avformat_close_input(&format);
    state.SkipWithError("the movie did not open");
    return;
  }
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodec* decoder =
      stream >= 0 ? avcodec_find_decoder(format->streams[stream]->codecpar->codec_id) : nullptr;
  AVCodecContext* context = decoder != nullptr ? avcodec_alloc_context3(decoder) : nullptr;
  if (context == nullptr ||
      avcodec_parameters_to_context(context, format->streams[stream]->codecpar) < 0 ||
      (context->thread_count = 1, avcodec_open2(context, decoder, nullptr) < 0)) {
    avcodec_free_context(&context);
    avformat_close_input(&format);
    state.SkipWithError("no decoder");
    return;
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  bool broken = false;
  for (auto _ : state) {
    for (;;) {
      const int received = avcodec_receive_frame(context, frame);
      if (received == 0) break;
      if (received == AVERROR_EOF) {
        av_seek_frame(format, stream, 0, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(context);
        continue;
      }
      if (av_read_frame(format, packet) < 0) {
        avcodec_send_packet(context, nullptr);
        continue;
      }
      const bool ours = packet->stream_index == stream;
      const int sent = ours ? avcodec_send_packet(context, packet) : 0;
      av_packet_unref(packet);
      if (sent < 0 && sent != AVERROR(EAGAIN)) {
        broken = true;
        break;
      }
    }
    if (broken) {
      state.SkipWithError("the decode failed");
      break;
    }
    benchmark::DoNotOptimize(frame->data[0]);
    av_frame_unref(frame);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  avformat_close_input(&format);
  state.counters["frames/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

void RegisterMovieBenchmarks() {
  for (const Codec& codec : Codecs) {
    const std::string base = std::string("movie/640x480/") + codec.Name + "/";
    benchmark::RegisterBenchmark((base + "ffmpeg-decode").c_str(),
                                 [&codec](benchmark::State& s) { DecodeAlone(s, codec); })
        ->Unit(benchmark::kMicrosecond);
    for (bool texture : {false, true}) {
      for (int depth : {16, 32}) {
        const Setup setup{depth == 16 ? HostPixelLayout::Rgb565 : HostPixelLayout::Xrgb8888,
                          texture};
        const std::string name =
            base + (texture ? "texture" : "2d") + "/" + std::to_string(depth);
        benchmark::RegisterBenchmark(name.c_str(), [&codec, setup](benchmark::State& s) {
          PlayFrames(s, codec, setup);
        })->Unit(benchmark::kMicrosecond);
      }
    }
  }
}

const bool Registered = (RegisterMovieBenchmarks(), true);

}  // namespace
