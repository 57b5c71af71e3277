// A movie's video on FFmpeg: the frame shown at a stream time, decoded
// forward from the frame before (seeking back to a key frame for an earlier
// time or a far later one), and converted by libswscale in the sample
// surface's format when libswscale writes it (straight into the surface, or
// through rows of our own where libswscale would write past the frame's),
// else as a 32-bit frame that the host's pixel conversion takes.
#include <algorithm>
#include <climits>
#include <iterator>
#include <utility>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "host/HostMultiMediaDemux.h"

using namespace hostmm;

namespace {

// Further ahead than this, a key frame nearer the time is sought.
constexpr int64_t DecodeAheadLimit = 20000000;  // 2 s
// Longer than this, a length is a damaged file's: unknown, or cut to it.
constexpr int64_t MaxDuration = int64_t{10000000} * 3600 * 24 * 366;  // a year
constexpr int64_t MaxFrameTime = int64_t{10000000} * 3600;           // an hour
// libswscale's widest block of pixels, and room after each converted row
// for a last block.
constexpr int ConvertBlockPixels = 32;
constexpr size_t ConvertRowSlack = ConvertBlockPixels * 4;

// The FFmpeg format of a surface's pixels; AV_PIX_FMT_NONE when it has none.
AVPixelFormat FormatOfView(const HostPixelView& v) {
  const auto is = [&v](int bytes, uint32_t r, uint32_t g, uint32_t b) {
    return v.Bytes == bytes && v.RedMask == r && v.GreenMask == g && v.BlueMask == b;
  };
  if (is(2, 0xF800, 0x07E0, 0x001F)) return AV_PIX_FMT_RGB565LE;
  if (is(2, 0x7C00, 0x03E0, 0x001F) && v.AlphaMask == 0) return AV_PIX_FMT_RGB555LE;
  if (is(3, 0xFF0000, 0xFF00, 0xFF)) return AV_PIX_FMT_BGR24;
  if (is(3, 0xFF, 0xFF00, 0xFF0000)) return AV_PIX_FMT_RGB24;
  const bool alpha = v.AlphaMask == 0xFF000000u;
  if ((v.AlphaMask == 0 || alpha) && is(4, 0xFF0000, 0xFF00, 0xFF)) {
    return alpha ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR0;
  }
  if ((v.AlphaMask == 0 || alpha) && is(4, 0xFF, 0xFF00, 0xFF0000)) {
    return alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB0;
  }
  return AV_PIX_FMT_NONE;
}

struct FrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

}  // namespace

struct HostMovieVideo::State {
  Demuxer File;
  int Stream = -1;
  AVCodecContext* Decoder = nullptr;
  AVPacket* Packet = nullptr;
  int Width = 0;
  int Height = 0;
  int64_t Duration = 0;
  int64_t TimePerFrame = 0;
  bool Sound = false;

  Frame Shown;  // the frame FrameAt found, or null
  uint64_t ShownNumber = 0;  // new with each frame that becomes Shown
  uint64_t Numbered = 0;
  bool ShownIsFirst = true;  // the file's first frame: shown also before its time
  int64_t ShownStart = 0;
  int64_t ShownEnd = 0;
  Frame Next;  // the one decoded after it, or null
  int64_t NextStart = 0;
  int64_t NextEnd = 0;
  bool InputDone = false;  // the demuxer is at its end: the decoder is draining
  bool Drained = false;    // no more frames (the end, or a decode error)
  int64_t FailedAt = 0;    // the time of a frame that did not decode

  // libswscale's converters, one for each pair of frame and surface format
  // met lately (a movie's frames go into one or two formats; a setup costs
  // far more than a conversion).
  struct Converter {
    SwsContext* Context = nullptr;
    int Width = 0, Height = 0;
    AVPixelFormat From = AV_PIX_FMT_NONE, To = AV_PIX_FMT_NONE;
  };
  Converter Converters[4];
  unsigned NextConverter = 0;  // the one a new pair replaces
  std::vector<uint8_t> Scratch;  // the converted frame, in rows with room after each

  ~State() {
    for (Converter& c : Converters) sws_freeContext(c.Context);
    av_packet_free(&Packet);
    CloseDecoder(&Decoder);
  }

  // The next frame into `frame` with its times; false at the end.
  bool Decode(Frame* frame, int64_t* start, int64_t* end) {
    if (Drained) return false;
    if (!*frame) frame->reset(av_frame_alloc());
    if (!*frame) return false;
    for (int packets = 0;;) {
      const int received = avcodec_receive_frame(Decoder, frame->get());
      if (received == 0) {
        AVFrame* f = frame->get();
        const int64_t stamp = f->best_effort_timestamp;
        *start = stamp != AV_NOPTS_VALUE ? File.ToStreamTime(Stream, stamp)
                                         : (Shown ? ShownEnd : 0);
        const int64_t length = f->pkt_duration > 0
                                   ? av_rescale_q(f->pkt_duration,
                                                  File.Format->streams[Stream]->time_base,
                                                  StreamTimeBase)
                                   : TimePerFrame;
        *end = *start + std::clamp<int64_t>(length, 1, MaxFrameTime);
        return true;
      }
      // The end, or a decode error, which ends the movie the same way.
      if (received != AVERROR(EAGAIN) || InputDone) {
        Drained = true;
        return false;
      }
      if (++packets > FramelessPacketLimit || av_read_frame(File.Format, Packet) < 0) {
        InputDone = true;
        avcodec_send_packet(Decoder, nullptr);
        continue;
      }
      // An empty packet would tell the decoder the stream ended: an empty
      // chunk keeps the frame before instead.
      const bool ours = Packet->stream_index == Stream && Packet->size > 0;
      const int sent = ours ? avcodec_send_packet(Decoder, Packet) : 0;
      const int64_t stamp = Packet->pts;
      av_packet_unref(Packet);
      // Past a seek the first packets may be cut (the demuxer's seek lands
      // in the middle of one): those are skipped until a frame decodes.
      if (sent < 0 && sent != AVERROR(EAGAIN) && Shown) {
        // The movie ends where the frame that does not decode would start.
        if (stamp != AV_NOPTS_VALUE) FailedAt = File.ToStreamTime(Stream, stamp);
        Drained = true;
        return false;
      }
    }
  }

  // The converter of the frame's size and format into `to`; null when
  // libswscale has none.
  SwsContext* ConverterFor(const AVFrame* f, AVPixelFormat to) {
    const auto from = static_cast<AVPixelFormat>(f->format);
    for (const Converter& c : Converters) {
      if (c.Context != nullptr && c.Width == f->width && c.Height == f->height && c.From == from &&
          c.To == to) {
        return c.Context;
      }
    }
    // RGB frames (uncompressed movies) take libswscale's exact packed
    // conversions, which the point filter selects; others get their chroma
    // interpolated.
    const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(from);
    const bool rgb = described != nullptr && (described->flags & AV_PIX_FMT_FLAG_RGB) != 0;
    SwsContext* made = sws_getContext(f->width, f->height, from, Width, Height, to,
                                      rgb ? SWS_POINT : SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (made == nullptr) return nullptr;
    Converter& slot = Converters[NextConverter++ % std::size(Converters)];
    sws_freeContext(slot.Context);
    slot = Converter{made, f->width, f->height, from, to};
    return made;
  }

  void ShowNew() { ShownNumber = ++Numbered; }

  void Restart() {
    avcodec_flush_buffers(Decoder);
    Shown.reset();
    Next.reset();
    InputDone = Drained = false;
    FailedAt = 0;
  }

  // Decodes the first frame at or before `time` after a seek: a seek that
  // lands after the time is tried again from further back, and at last
  // from the start of the file.
  void SeekTo(int64_t time) {
    for (int64_t back = 0;; back = back == 0 ? 10000000 : back * 2) {
      const int64_t target = time - back;
      if (target <= 0 || !File.SeekBefore(Stream, target)) break;
      Restart();
      if (Decode(&Shown, &ShownStart, &ShownEnd)) {
        ShowNew();
      } else {
        Shown.reset();
      }
      if (Shown && ShownStart <= time) {
        ShownIsFirst = false;
        return;
      }
    }
    File.SeekStart(Stream);
    Restart();
    ShownIsFirst = true;
  }
};

HostMovieVideo::HostMovieVideo(std::unique_ptr<State> state) : S(std::move(state)) {}
HostMovieVideo::~HostMovieVideo() = default;

HostMovieVideo::Opened HostMovieVideo::Open(std::shared_ptr<const HostMovieSource> source,
                                            std::unique_ptr<HostMovieVideo>* out) {
  auto state = std::make_unique<State>();
  if (!state->File.Open(std::move(source))) return Opened::Unreadable;
  AVFormatContext* format = state->File.Format;
  const int audio = state->File.FindStream(AVMEDIA_TYPE_AUDIO);
  state->Sound = audio >= 0 && avcodec_find_decoder(format->streams[audio]->codecpar->codec_id);
  const int stream = state->File.FindStream(AVMEDIA_TYPE_VIDEO);
  const AVCodecParameters* video = stream >= 0 ? format->streams[stream]->codecpar : nullptr;
  if (video == nullptr || video->width <= 0 || video->height <= 0 ||
      video->width > HostMovieMaxSide || video->height > HostMovieMaxSide ||
      static_cast<int64_t>(video->width) * video->height > HostMovieMaxPixels) {
    // A file with sound alone opens, with no video, as the caller expects.
    *out = std::unique_ptr<HostMovieVideo>(new HostMovieVideo(std::move(state)));
    return Opened::NoVideo;
  }
  state->Stream = stream;
  state->Decoder = state->File.OpenDecoder(stream);
  state->Packet = av_packet_alloc();
  if (state->Decoder == nullptr || state->Packet == nullptr) return Opened::NoDecoder;
  state->Width = video->width;
  state->Height = video->height;
  AVStream* s = format->streams[stream];
  const AVRational rate = av_guess_frame_rate(format, s, nullptr);
  state->TimePerFrame =
      rate.num > 0 && rate.den > 0
          ? std::clamp<int64_t>(av_rescale_q(1, av_inv_q(rate), StreamTimeBase), 1, MaxFrameTime)
          : 333333;
  if (s->duration > 0) {
    state->Duration = av_rescale_q(s->duration, s->time_base, StreamTimeBase);
  } else if (format->duration > 0) {
    state->Duration = av_rescale_q(format->duration, AV_TIME_BASE_Q, StreamTimeBase);
  }
  if (state->Duration < 0 || state->Duration > MaxDuration) state->Duration = 0;
  *out = std::unique_ptr<HostMovieVideo>(new HostMovieVideo(std::move(state)));
  return Opened::Movie;
}

int HostMovieVideo::Width() const { return S->Width; }
int HostMovieVideo::Height() const { return S->Height; }
int64_t HostMovieVideo::Duration() const { return S->Duration; }
int64_t HostMovieVideo::TimePerFrame() const { return S->TimePerFrame; }
bool HostMovieVideo::HasSound() const { return S->Sound; }

HostMovieVideo::Due HostMovieVideo::FrameAt(int64_t time) {
  State& s = *S;
  if (s.Decoder == nullptr) return Due::End;
  time = std::clamp<int64_t>(time, 0, MaxDuration);
  const bool before = s.Shown && time < s.ShownStart && !s.ShownIsFirst;
  const bool farAhead = s.Shown && time - s.ShownStart > DecodeAheadLimit &&
                        !(s.Next && time < s.NextStart);
  if (before || farAhead) s.SeekTo(time);
  if (!s.Shown) {
    if (!s.Decode(&s.Shown, &s.ShownStart, &s.ShownEnd)) {
      s.Shown.reset();
      return Due::End;
    }
    s.ShowNew();
  }
  for (;;) {
    if (!s.Next && !s.Decode(&s.Next, &s.NextStart, &s.NextEnd)) s.Next.reset();
    if (!s.Next || s.NextStart > time) break;
    std::swap(s.Shown, s.Next);
    s.ShownIsFirst = false;
    s.ShownStart = s.NextStart;
    s.ShownEnd = s.NextEnd;
    s.ShowNew();
    s.Next.reset();
  }
  if (!s.Next && s.Drained && time >= std::max(s.ShownEnd, s.FailedAt)) return Due::End;
  return Due::Frame;
}

uint64_t HostMovieVideo::FrameNumber() const { return S->Shown ? S->ShownNumber : 0; }
int64_t HostMovieVideo::FrameStart() const { return S->Shown ? S->ShownStart : 0; }
int64_t HostMovieVideo::FrameEnd() const { return S->Shown ? S->ShownEnd : 0; }

bool HostMovieVideo::ConvertInto(const HostPixelView& dest, int x, int y) {
  State& s = *S;
  const AVFrame* f = s.Shown.get();
  if (f == nullptr || f->width <= 0 || f->height <= 0) return false;
  AVPixelFormat format = FormatOfView(dest);
  const bool direct = format != AV_PIX_FMT_NONE;
  if (!direct) format = AV_PIX_FMT_BGR0;
  SwsContext* converter = s.ConverterFor(f, format);
  if (converter == nullptr) return false;
  // libswscale writes its rows in whole blocks of pixels, past the end of a
  // row that is not a multiple of them (up to 93 bytes), and converts an RGB
  // frame whose rows are as far apart as the surface's as one long row, the
  // gaps between rows included. A YUV frame of whole blocks goes straight
  // into a surface of its format; any other into rows of ours with that
  // room, never into the caller's pixels beside the frame or past its last
  // row, and the frame's rows are copied from there.
  const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
  const bool yuv = described != nullptr &&
                   (described->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) == 0;
  if (direct && yuv && s.Width % ConvertBlockPixels == 0 && dest.Pitch > 0 &&
      dest.Pitch <= INT_MAX && x >= 0 && y >= 0 && x <= dest.Width - s.Width &&
      y <= dest.Height - s.Height) {
    uint8_t* planes[4] = {dest.Pixels + y * dest.Pitch + static_cast<ptrdiff_t>(x) * dest.Bytes};
    int strides[4] = {static_cast<int>(dest.Pitch)};
    sws_scale(converter, f->data, f->linesize, 0, f->height, planes, strides);
    return true;
  }
  const int bytes = direct ? dest.Bytes : 4;
  const size_t rowBytes = static_cast<size_t>(s.Width) * bytes;
  const size_t stride = (rowBytes + ConvertRowSlack + 63) & ~size_t{63};
  s.Scratch.resize(stride * s.Height);
  uint8_t* planes[4] = {s.Scratch.data()};
  int strides[4] = {static_cast<int>(stride)};
  sws_scale(converter, f->data, f->linesize, 0, f->height, planes, strides);
  // In the surface's own layout the rows are copied as they are.
  const HostPixelView frame =
      direct ? HostPixelView{s.Scratch.data(), s.Width, s.Height, static_cast<ptrdiff_t>(stride),
                             dest.Bytes, dest.RedMask, dest.GreenMask, dest.BlueMask, dest.AlphaMask}
             : HostPixelView{s.Scratch.data(), s.Width, s.Height, static_cast<ptrdiff_t>(stride), 4,
                             0xFF0000, 0xFF00, 0xFF, 0};
  HostConvertRect(dest, x, y, frame, 0, 0, s.Width, s.Height);
  return true;
}
