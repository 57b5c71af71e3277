// Movies for the tests, encoded with libavcodec and muxed with libavformat.
#include "support/MovieWriter.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

// Far apart in every channel pair, and away from the ends of the range
// that lossy codecs clip.
constexpr uint32_t Palette[] = {0xC82828, 0x28C828, 0x2828C8, 0xC8C828,
                                0x28C8C8, 0xC828C8, 0xDCDCDC, 0x1E1E1E};

// Owns the codec context alone; the stream belongs to the muxer's context and goes with it. A spec
// without video or audio leaves its Encoder with both pointers null, which is how WriteMovieFile
// tells that the track is absent.
struct Encoder {
  AVCodecContext* Context = nullptr;
  AVStream* Stream = nullptr;
  ~Encoder() { avcodec_free_context(&Context); }
};

// Sends a frame (null: the end) and writes every packet it gives.
std::string Send(AVFormatContext* out, Encoder& e, AVFrame* frame) {
  // Each call drains the encoder until it asks for more input, so the next frame finds room. One
  // frame may give no packet at all, or several when the encoder held pictures back.
  if (avcodec_send_frame(e.Context, frame) < 0) return "an encoder refused a frame";
  AVPacket* packet = av_packet_alloc();
  int got = 0;
  while ((got = avcodec_receive_packet(e.Context, packet)) == 0) {
    // The encoder stamps packets in its own time base, while writing the header may have given the
    // stream another. With 1/30 in the codec and 1/90000 in the stream, a stamp of 1 becomes 3000.
    av_packet_rescale_ts(packet, e.Context->time_base, e.Stream->time_base);
    packet->stream_index = e.Stream->index;
    // The call takes over the packet's data and leaves the packet blank, so the same one serves
    // the next turn of the loop.
    if (av_interleaved_write_frame(out, packet) < 0) {
      av_packet_free(&packet);
      return "a packet could not be written";
    }
  }
  av_packet_free(&packet);
  // EAGAIN means that the encoder wants another frame, EOF that it is empty after the null frame;
  // both are normal ends of the loop.
  return got == AVERROR(EAGAIN) || got == AVERROR_EOF ? "" : "an encoder failed";
}

// Settings go in before avcodec_open2, which reads them, and the stream is made after it, so that
// its parameters include what opening produced. An error return can leave a context behind, which
// the caller's Encoder frees.
std::string OpenEncoder(AVFormatContext* out, const std::string& name, bool video,
                        const MovieSpec& spec, Encoder* e) {
  const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
  if (codec == nullptr) return "no encoder " + name;
  e->Context = avcodec_alloc_context3(codec);
  AVCodecContext* c = e->Context;
  if (video) {
    c->width = spec.Width;
    c->height = spec.Height;
    c->time_base = {1, spec.Rate};
    c->framerate = {spec.Rate, 1};
    c->gop_size = 10;
    // The encoder's first listed format is the default; the lines below replace it by name, so
    // they have to follow it.
    c->pix_fmt = codec->pix_fmts != nullptr ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
    if (name == "rawvideo") c->pix_fmt = AV_PIX_FMT_BGR24;
    if (name == "mjpeg") c->pix_fmt = AV_PIX_FMT_YUVJ420P;
    if (name == "mpeg1video") c->max_b_frames = 2;
    // MPEG-2 pictures larger than its levels allow (the frame limit's test) are an unofficial extension.
    if (name == "mpeg2video") c->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    c->bit_rate = 4000000;
    c->qmin = 2;
    c->qmax = 8;
    if (name == "libx264") {
      av_opt_set(c->priv_data, "preset", "veryfast", 0);
      av_opt_set(c->priv_data, "crf", "12", 0);
    }
    if (name == "libvpx") {
      av_opt_set(c->priv_data, "deadline", "realtime", 0);
      av_opt_set(c->priv_data, "cpu-used", "8", 0);
      // Overrides the limit of 8 set for every video encoder above.
      c->qmax = 20;
    }
  } else {
    c->sample_rate = 44100;
    // The list ends with 0. The first rate stands unless 44100 occurs in it: 48000, 24000, 0 gives
    // 48000.
    if (codec->supported_samplerates != nullptr) {
      c->sample_rate = codec->supported_samplerates[0];
      for (const int* r = codec->supported_samplerates; *r != 0; r++) {
        if (*r == 44100) c->sample_rate = 44100;
      }
    }
    av_channel_layout_default(&c->ch_layout, 2);
    c->sample_fmt = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    c->bit_rate = 192000;
    c->time_base = {1, c->sample_rate};
  }
  // Must precede opening: the encoder then puts its headers in the context's extradata, from where
  // they are copied to the stream for the container's header.
  if ((out->oformat->flags & AVFMT_GLOBALHEADER) != 0) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(c, codec, nullptr) < 0) return "the encoder " + name + " did not open";
  e->Stream = avformat_new_stream(out, nullptr);
  e->Stream->time_base = c->time_base;
  avcodec_parameters_from_context(e->Stream->codecpar, c);
  return "";
}

// One tone sample of the spec at sample `n` of a `rate` stream.
double Tone(const MovieSpec& spec, int64_t n, int rate) {
  const double t = static_cast<double>(n) / rate;
  // Time is turned into movie frames, so silence ends on a frame boundary at any sample rate. With
  // ToneFrom 15 and Rate 30 the first sounding sample at 44100 Hz is 22050.
  if (t * spec.Rate < spec.ToneFrom) return 0;
  return MovieToneLevel / 32768.0 * std::sin(2 * M_PI * MovieToneHz * t);
}

// `first` is the index in the whole stream of the frame's first sample, which keeps the sine's
// phase unbroken from one frame to the next. Both channels get the same value: packed formats
// interleave them in data[0], planar ones have a plane for each.
void FillSound(const MovieSpec& spec, AVFrame* f, int64_t first) {
  const int rate = f->sample_rate;
  for (int i = 0; i < f->nb_samples; i++) {
    const double v = Tone(spec, first + i, rate);
    for (int ch = 0; ch < 2; ch++) {
      switch (f->format) {
        case AV_SAMPLE_FMT_S16:
          reinterpret_cast<int16_t*>(f->data[0])[2 * i + ch] = static_cast<int16_t>(v * 32767);
          break;
        case AV_SAMPLE_FMT_S16P:
          reinterpret_cast<int16_t*>(f->data[ch])[i] = static_cast<int16_t>(v * 32767);
          break;
        case AV_SAMPLE_FMT_FLT:
          reinterpret_cast<float*>(f->data[0])[2 * i + ch] = static_cast<float>(v);
          break;
        case AV_SAMPLE_FMT_FLTP:
          reinterpret_cast<float*>(f->data[ch])[i] = static_cast<float>(v);
          break;
        default:
          break;
      }
    }
  }
}

}  // namespace

uint32_t MovieFramePixel(const MovieSpec& spec, int frame, int x, int y) {
  if (spec.Busy) {
    const double t = frame * 0.15;
    // Unsigned arithmetic wraps by definition, so the grain is the same on every run: 0 to 32,
    // shifted by `wave` to -16 to 16.
    const uint32_t grain = (static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
                            static_cast<uint32_t>(frame) * 83492791u) % 33;
    const auto wave = [&](double phase) {
      const int v = static_cast<int>(128 + 90 * std::sin(phase)) + static_cast<int>(grain) - 16;
      return static_cast<uint32_t>(std::clamp(v, 0, 255));
    };
    return wave(x * 0.045 + t) << 16 | wave(y * 0.06 - t * 1.3) << 8 | wave((x + y) * 0.03 + t * 0.7);
  }
  // 0 to 3: one for the right half, two for the lower half.
  const int quadrant = (x >= spec.Width / 2 ? 1 : 0) + (y >= spec.Height / 2 ? 2 : 0);
  // Steps of 3 modulo 8 put the quadrants at offsets 0, 3, 6 and 1, so the four colours of a frame
  // differ. Each frame moves every quadrant on by one entry, and the pictures repeat after 8
  // frames.
  return Palette[(frame + quadrant * 3) % 8];
}

bool HaveMovieEncoder(const std::string& name) {
  return avcodec_find_encoder_by_name(name.c_str()) != nullptr;
}

// The order is fixed by the muxer: streams first, then the header, the packets, the flushed rest
// and the trailer. `failed` stops the loops and skips the later steps, while the frees at the end
// still run.
std::string WriteMovieFile(const std::string& path, const MovieSpec& spec) {
  av_log_set_level(AV_LOG_ERROR);  // the encoders' statistics are not wanted
  AVFormatContext* out = nullptr;
  if (avformat_alloc_output_context2(&out, nullptr, spec.Container.c_str(), path.c_str()) < 0) {
    return "no muxer " + spec.Container;
  }
  // Closes the file before freeing the context, which would not close it. Declared before the
  // encoders, it is destroyed after them, on early returns too.
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> holder(
      out, [](AVFormatContext* f) {
        if (f->pb != nullptr) avio_closep(&f->pb);
        avformat_free_context(f);
      });
  Encoder video, audio;
  std::string failed;
  if (!spec.Video.empty() && !(failed = OpenEncoder(out, spec.Video, true, spec, &video)).empty()) {
    return failed;
  }
  if (!spec.Audio.empty() && !(failed = OpenEncoder(out, spec.Audio, false, spec, &audio)).empty()) {
    return failed;
  }
  // Opened after both encoders, so a codec that is refused does not touch the path.
  if (avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return "the file did not open";
  if (avformat_write_header(out, nullptr) < 0) return "the header was refused";

  AVFrame* picture = nullptr;
  SwsContext* scaler = nullptr;
  std::vector<uint32_t> rgb(static_cast<size_t>(spec.Width) * spec.Height);
  if (video.Context != nullptr) {
    picture = av_frame_alloc();
    picture->format = video.Context->pix_fmt;
    picture->width = spec.Width;
    picture->height = spec.Height;
    av_frame_get_buffer(picture, 0);
    // Equal sizes, so this converts colour alone. 0x00RRGGBB in little-endian memory is the bytes
    // B, G, R, 0, hence BGR0.
    scaler = sws_getContext(spec.Width, spec.Height, AV_PIX_FMT_BGR0, spec.Width, spec.Height,
                            video.Context->pix_fmt, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr,
                            nullptr, nullptr);
  }
  AVFrame* sound = nullptr;
  int64_t soundAt = 0;
  if (audio.Context != nullptr) {
    sound = av_frame_alloc();
    sound->format = audio.Context->sample_fmt;
    sound->sample_rate = audio.Context->sample_rate;
    av_channel_layout_copy(&sound->ch_layout, &audio.Context->ch_layout);
    // A frame_size of 0 means that the encoder takes any number of samples, as PCM does.
    sound->nb_samples = audio.Context->frame_size > 0 ? audio.Context->frame_size : 1024;
    av_frame_get_buffer(sound, 0);
  }
  // The multiplication is done in 64 bits; at 44100 Hz an int would overflow from 48,696 frames
  // on.
  const int64_t soundEnd =
      audio.Context != nullptr ? int64_t{spec.Frames} * audio.Context->sample_rate / spec.Rate : 0;
  for (int frame = 0; frame < spec.Frames && failed.empty(); frame++) {
    if (picture != nullptr) {
      for (int y = 0; y < spec.Height; y++) {
        for (int x = 0; x < spec.Width; x++) {
          rgb[static_cast<size_t>(y) * spec.Width + x] = MovieFramePixel(spec, frame, x, y);
        }
      }
      // The encoder may still hold a reference to the last picture's buffer. This gives the frame
      // a buffer of its own then, so drawing does not alter a picture waiting to be encoded.
      av_frame_make_writable(picture);
      const uint8_t* planes[1] = {reinterpret_cast<const uint8_t*>(rgb.data())};
      const int strides[1] = {spec.Width * 4};
      sws_scale(scaler, planes, strides, 0, spec.Height, picture->data, picture->linesize);
      picture->pts = frame;
      failed = Send(out, video, picture);
    }
    // The sound up to the end of this frame.
    const int64_t until =
        sound != nullptr ? int64_t{frame + 1} * audio.Context->sample_rate / spec.Rate : 0;
    // Sound runs up to one audio frame ahead of the picture. With 1152 samples a frame, 44100 Hz
    // and 30 pictures a second, picture 0 ends at 1470 and the limit is 2622, so frames start at
    // 0, 1152 and 2304. Frames are sent whole, so the last may pass soundEnd.
    while (sound != nullptr && soundAt < std::min(until + sound->nb_samples, soundEnd) &&
           failed.empty()) {
      av_frame_make_writable(sound);
      FillSound(spec, sound, soundAt);
      sound->pts = soundAt;
      soundAt += sound->nb_samples;
      failed = Send(out, audio, sound);
    }
  }
  // Both encoders are emptied before the trailer, or the pictures and samples they still hold
  // would be lost.
  if (failed.empty() && picture != nullptr) failed = Send(out, video, nullptr);
  if (failed.empty() && sound != nullptr) failed = Send(out, audio, nullptr);
  if (failed.empty() && av_write_trailer(out) < 0) failed = "the trailer was refused";
  sws_freeContext(scaler);
  av_frame_free(&picture);
  av_frame_free(&sound);
  return failed;
}

std::vector<uint8_t> ReadMovieBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
