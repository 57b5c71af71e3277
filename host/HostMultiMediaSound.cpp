// A movie's sound on FFmpeg: the first sound stream decoded and resampled by
// libswresample to 44,100 Hz 16-bit stereo, read by position. Reading where
// the last read ended goes on decoding; a position a little ahead is reached
// by decoding on, any other by a seek to the key frame before it, after
// which the decoded sound is lined up on its time stamps.
#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "host/HostMultiMediaDemux.h"

using namespace hostmm;

namespace {

constexpr int64_t DecodeAheadFrames = HostMovieSoundRate;  // further ahead: a seek
constexpr int64_t SeekLead = 20000000;  // 2 s
constexpr int64_t MaxGapFrames = HostMovieSoundRate * 2;
constexpr int MinRate = 1000;
constexpr int MaxRate = 768000;
constexpr int MaxChannels = 64;

}  // namespace

struct HostMovieSound::State {
  Demuxer File;
  int Stream = -1;
  AVCodecContext* Decoder = nullptr;
  AVPacket* Packet = nullptr;
  AVFrame* Decoded = nullptr;
  SwrContext* Resampler = nullptr;  // for the input below
  int InFormat = -1;
  int InRate = 0;
  int InChannels = 0;
  // What waits to be read: Silence frames, then the stereo samples of
  // Samples from Taken on. Silence comes only from the gaps of lining up,
  // before any sound is placed; it is counted, not stored.
  int64_t Silence = 0;
  std::vector<int16_t> Samples;
  size_t Taken = 0;              // samples at the front already read
  int64_t Position = 0;          // the frame of the first sample not taken
  bool Aligning = true;          // the next decoded sound is placed by its time stamp
  bool InputDone = false;
  bool Ended = false;
  std::vector<int16_t> Converted;

  ~State() {
    swr_free(&Resampler);
    av_frame_free(&Decoded);
    av_packet_free(&Packet);
    CloseDecoder(&Decoder);
  }

  size_t Waiting() const { return static_cast<size_t>(Silence) + (Samples.size() - Taken) / 2; }

  // Adds converted frames that start at `start` (a frame position, known
  // only after a seek) behind the samples waiting.
  void Append(const int16_t* samples, int frames, int64_t start) {
    if (Aligning) {
      const int64_t at = Position + static_cast<int64_t>(Waiting());
      if (start > at) {
        // A gap of silence, but never more than a little: a time stamp far
        // ahead (a damaged file) brings its sound early rather than memory
        // for the silence.
        Silence += std::min<int64_t>(start - at, MaxGapFrames);
      } else if (start < at) {
        const int64_t drop = std::min<int64_t>(at - start, frames);
        samples += drop * 2;
        frames -= static_cast<int>(drop);
      }
      if (frames == 0) return;
      Aligning = false;
    }
    Samples.insert(Samples.end(), samples, samples + static_cast<size_t>(frames) * 2);
  }

  // A resampler from the layout of `frame` (the decoder's when null) to
  // 44,100 Hz 16-bit stereo.
  bool Prepare(const AVFrame* frame) {
    const AVChannelLayout& layout = frame != nullptr ? frame->ch_layout : Decoder->ch_layout;
    const int format = frame != nullptr ? frame->format : Decoder->sample_fmt;
    const int rate = frame != nullptr ? frame->sample_rate : Decoder->sample_rate;
    if (Resampler != nullptr && format == InFormat && rate == InRate &&
        layout.nb_channels == InChannels) {
      return true;
    }
    swr_free(&Resampler);
    // Rates and channel counts outside what sound is recorded at are a
    // damaged file (and would cost the resampler's set-up minutes).
    if (rate < MinRate || rate > MaxRate || layout.nb_channels <= 0 ||
        layout.nb_channels > MaxChannels || format < 0) {
      return false;
    }
    AVChannelLayout in{};
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_copy(&in, &layout) < 0) {
      av_channel_layout_default(&in, layout.nb_channels);
    }
    AVChannelLayout stereo{};
    av_channel_layout_default(&stereo, 2);
    const int made = swr_alloc_set_opts2(&Resampler, &stereo, AV_SAMPLE_FMT_S16,
                                         HostMovieSoundRate, &in,
                                         static_cast<AVSampleFormat>(format), rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    if (made < 0 || swr_init(Resampler) < 0) {
      swr_free(&Resampler);
      return false;
    }
    InFormat = format;
    InRate = rate;
    InChannels = layout.nb_channels;
    return true;
  }

  // Converts the decoded frame (null: what the resampler still holds).
  bool Convert(const AVFrame* frame) {
    if (frame != nullptr && !Prepare(frame)) return false;
    if (Resampler == nullptr) return frame == nullptr;
    const int in = frame != nullptr ? frame->nb_samples : 0;
    const int room = swr_get_out_samples(Resampler, in);
    if (room < 0) return false;
    Converted.resize(static_cast<size_t>(room) * 2 + 2);
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(Converted.data())};
    const int made = swr_convert(Resampler, out, room,
                                 frame != nullptr ? const_cast<const uint8_t**>(frame->extended_data)
                                                  : nullptr,
                                 in);
    if (made < 0) return false;
    int64_t start = Position + static_cast<int64_t>(Waiting());
    if (frame != nullptr && frame->best_effort_timestamp != AV_NOPTS_VALUE) {
      start = av_rescale(File.ToStreamTime(Stream, frame->best_effort_timestamp),
                         HostMovieSoundRate, StreamTimeBase.den);
    }
    Append(Converted.data(), made, start);
    return true;
  }

  // Decodes on; false at the end of the sound (or at a decode error).
  bool DecodeMore() {
    if (Ended) return false;
    for (int packets = 0;;) {
      const int received = avcodec_receive_frame(Decoder, Decoded);
      if (received == 0) {
        const bool converted = Convert(Decoded);
        av_frame_unref(Decoded);
        if (!converted) Ended = true;
        return converted;
      }
      if (received != AVERROR(EAGAIN) || InputDone) {
        Convert(nullptr);
        Ended = true;
        return false;
      }
      if (++packets > FramelessPacketLimit || av_read_frame(File.Format, Packet) < 0) {
        InputDone = true;
        avcodec_send_packet(Decoder, nullptr);
        continue;
      }
      const bool ours = Packet->stream_index == Stream && Packet->size > 0;  // empty: not the end
      const int sent = ours ? avcodec_send_packet(Decoder, Packet) : 0;
      av_packet_unref(Packet);
      // Past a seek the first packets may be cut: those are skipped.
      if (sent < 0 && sent != AVERROR(EAGAIN) && !Aligning) {
        Ended = true;
        return false;
      }
    }
  }

  void SeekTo(int64_t frame) {
    // From further back: some demuxers land after the time asked, and the
    // sound before the position is dropped as it is lined up.
    const int64_t time = av_rescale(frame, StreamTimeBase.den, HostMovieSoundRate);
    if (time <= SeekLead) {
      File.SeekStart(Stream);
    } else {
      File.SeekBefore(Stream, time - SeekLead);
    }
    avcodec_flush_buffers(Decoder);
    if (Resampler != nullptr) swr_init(Resampler);  // forgets what it held
    Silence = 0;
    Samples.clear();
    Taken = 0;
    Position = frame;
    Aligning = true;
    InputDone = Ended = false;
  }

  // Takes `frames` frames into `out` (null: dropped).
  void Take(int16_t* out, int frames) {
    while (Waiting() < static_cast<size_t>(frames) && DecodeMore()) {
    }
    const int have = static_cast<int>(std::min<size_t>(Waiting(), static_cast<size_t>(frames)));
    const int silent = static_cast<int>(std::min<int64_t>(Silence, have));
    if (out != nullptr) {
      std::memset(out, 0, static_cast<size_t>(silent) * 4);
      if (have > silent) {
        std::memcpy(out + silent * 2, Samples.data() + Taken,
                    static_cast<size_t>(have - silent) * 4);
      }
      std::memset(out + have * 2, 0, static_cast<size_t>(frames - have) * 4);
    }
    Silence -= silent;
    Taken += static_cast<size_t>(have - silent) * 2;
    Position += frames;
    if (Taken == Samples.size()) {
      Samples.clear();
      Taken = 0;
    } else if (Taken > Samples.size() / 2) {
      Samples.erase(Samples.begin(), Samples.begin() + static_cast<ptrdiff_t>(Taken));
      Taken = 0;
    }
    // What ran out is silence; the sound after it would come too late.
    if (have < frames) Aligning = false;
  }
};

HostMovieSound::HostMovieSound(std::unique_ptr<State> state) : S(std::move(state)) {}
HostMovieSound::~HostMovieSound() = default;

std::unique_ptr<HostMovieSound> HostMovieSound::Open(std::shared_ptr<const HostMovieSource> source) {
  auto s = std::make_unique<State>();
  if (!s->File.Open(std::move(source))) return nullptr;
  s->Stream = s->File.FindStream(AVMEDIA_TYPE_AUDIO);
  if (s->Stream < 0) return nullptr;
  s->Decoder = s->File.OpenDecoder(s->Stream);
  s->Packet = av_packet_alloc();
  s->Decoded = av_frame_alloc();
  if (s->Decoder == nullptr || s->Packet == nullptr || s->Decoded == nullptr) return nullptr;
  if (!s->Prepare(nullptr)) return nullptr;
  return std::unique_ptr<HostMovieSound>(new HostMovieSound(std::move(s)));
}

void HostMovieSound::Read(int64_t from, int16_t* out, int frames) {
  State& s = *S;
  if (from != s.Position) {
    if (from > s.Position && from - s.Position <= DecodeAheadFrames) {
      while (s.Position < from) {
        s.Take(nullptr, static_cast<int>(std::min<int64_t>(from - s.Position, 4096)));
      }
    } else {
      s.SeekTo(from);
    }
  }
  s.Take(out, frames);
}
