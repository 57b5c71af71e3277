// FFmpeg's demuxer over a movie source: reads through an I/O context of our
// own (never by name), only from the container formats movies come in,
// quietly (a damaged file is the caller's to report), and within a limit on
// each of FFmpeg's allocations.
#include "host/HostMultiMediaDemux.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace hostmm {

namespace {

constexpr int IoBufferBytes = 32768;
constexpr int64_t StampLimit = int64_t{1} << 58;
// FFmpeg's look into the streams at the open reads packets until it knows
// every stream: real files take a few hundred, while a few KB of damaged
// sample tables can hand out millions. Past this many of its checks (about
// one a packet) it stops and the open goes on with what it found.
constexpr int ProbeCheckLimit = 8192;
// FFmpeg's largest block for a movie within the frame limit is one frame at
// eight bytes a pixel; twice that leaves room for row padding and raw
// packets. A larger size read from a damaged header (48 bytes of AVI can ask
// for a gigabyte) fails its allocation there instead of taking the memory.
constexpr size_t AllocationLimit = static_cast<size_t>(HostMovieMaxPixels) * 16;
// The demuxers of movie files; nothing else (images, text, raw streams of
// other media) is probed.
constexpr const char* MovieFormats =
    "avi,mpeg,mpegts,mpegvideo,mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,ogg,asf,flv,ivf,h264,hevc,"
    "m4v";

}  // namespace

int Demuxer::Read(void* opaque, uint8_t* buffer, int bytes) {
  auto* file = static_cast<Reader*>(opaque);
  if (bytes <= 0) return 0;
  const size_t got = file->Source->ReadAt(file->Position, buffer, static_cast<size_t>(bytes));
  file->Position += got;
  return got > 0 ? static_cast<int>(got) : AVERROR_EOF;
}

int64_t Demuxer::Seek(void* opaque, int64_t offset, int whence) {
  auto* file = static_cast<Reader*>(opaque);
  const int64_t size = static_cast<int64_t>(file->Source->Size());
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return size;
  int64_t base = 0;
  if (whence == SEEK_CUR) {
    base = static_cast<int64_t>(file->Position);
  } else if (whence == SEEK_END) {
    base = size;
  } else if (whence != SEEK_SET) {
    return AVERROR(EINVAL);
  }
  if ((offset > 0 && base > std::numeric_limits<int64_t>::max() - offset) || base + offset < 0) {
    return AVERROR(EINVAL);
  }
  file->Position = static_cast<uint64_t>(base + offset);
  return base + offset;
}

int Demuxer::StopProbing(void* opaque) {
  auto* demuxer = static_cast<Demuxer*>(opaque);
  return ++demuxer->ProbeChecks > ProbeCheckLimit ? 1 : 0;
}

Demuxer::~Demuxer() {
  avformat_close_input(&Format);
  if (Io != nullptr) av_freep(&Io->buffer);
  avio_context_free(&Io);
}

bool Demuxer::Open(std::shared_ptr<const HostMovieSource> source) {
  static std::once_flag setUp;
  std::call_once(setUp, [] {
    av_log_set_level(AV_LOG_QUIET);
    av_max_alloc(AllocationLimit);
  });
  File.Source = std::move(source);
  auto* buffer = static_cast<uint8_t*>(av_malloc(IoBufferBytes));
  if (buffer == nullptr) return false;
  Io = avio_alloc_context(buffer, IoBufferBytes, 0, &File, Read, nullptr, Seek);
  if (Io == nullptr) {
    av_free(buffer);
    return false;
  }
  Format = avformat_alloc_context();
  if (Format == nullptr) return false;
  Format->pb = Io;
  Format->flags |= AVFMT_FLAG_CUSTOM_IO;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "format_whitelist", MovieFormats, 0);
  const int opened = avformat_open_input(&Format, nullptr, nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) return false;  // the context is freed
  // The decoders that look into the streams keep to the frame limit too.
  std::vector<AVDictionary*> probing(Format->nb_streams, nullptr);
  for (AVDictionary*& stream : probing) av_dict_set_int(&stream, "max_pixels", HostMovieMaxPixels, 0);
  Format->interrupt_callback = {StopProbing, this};
  const int found = avformat_find_stream_info(Format, probing.data());
  Format->interrupt_callback = {nullptr, nullptr};
  for (AVDictionary*& stream : probing) av_dict_free(&stream);
  if (found < 0 && ProbeChecks <= ProbeCheckLimit) return false;
  Origin = Format->start_time != AV_NOPTS_VALUE ? Format->start_time : 0;
  return true;
}

int Demuxer::FindStream(AVMediaType type) const {
  for (unsigned i = 0; i < Format->nb_streams; i++) {
    const AVStream* stream = Format->streams[i];
    if (stream->codecpar->codec_type != type) continue;
    if (type == AVMEDIA_TYPE_VIDEO && (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) {
      continue;
    }
    return static_cast<int>(i);
  }
  return -1;
}

AVCodecContext* Demuxer::OpenDecoder(int stream) {
  const AVCodecParameters* parameters = Format->streams[stream]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
  if (codec == nullptr) return nullptr;
  AVCodecContext* decoder = avcodec_alloc_context3(codec);
  if (decoder == nullptr) return nullptr;
  decoder->thread_count = 1;  // the decode runs on the caller's thread, as the stand-in promises
  decoder->max_pixels = HostMovieMaxPixels;  // a larger frame is a decode error
  if (avcodec_parameters_to_context(decoder, parameters) < 0 ||
      avcodec_open2(decoder, codec, nullptr) < 0) {
    CloseDecoder(&decoder);
    return nullptr;
  }
  // The other streams' packets are skipped inside the demuxer, not read
  // and dropped: a damaged file can hold millions of them.
  for (unsigned i = 0; i < Format->nb_streams; i++) {
    if (static_cast<int>(i) != stream) Format->streams[i]->discard = AVDISCARD_ALL;
  }
  return decoder;
}

int64_t Demuxer::ToStreamTime(int stream, int64_t stamp) const {
  const AVRational base = Format->streams[stream]->time_base;
  // Damaged stamps stay far inside the range, so times can be compared and
  // added without overflow.
  const int64_t time = av_rescale_q(std::clamp(stamp, -StampLimit, StampLimit), base, StreamTimeBase);
  const int64_t origin = av_rescale_q(std::clamp(Origin, -StampLimit, StampLimit), AV_TIME_BASE_Q,
                                      StreamTimeBase);
  return std::clamp(time, -StampLimit, StampLimit) - std::clamp(origin, -StampLimit, StampLimit);
}

int64_t Demuxer::FromStreamTime(int stream, int64_t time) const {
  const AVRational base = Format->streams[stream]->time_base;
  return av_rescale_q(time, StreamTimeBase, base) + av_rescale_q(Origin, AV_TIME_BASE_Q, base);
}

bool Demuxer::SeekBefore(int stream, int64_t time) {
  if (av_seek_frame(Format, stream, FromStreamTime(stream, time), AVSEEK_FLAG_BACKWARD) >= 0) {
    return true;
  }
  SeekStart(stream);  // some files seek only to their start
  return false;
}

void Demuxer::SeekStart(int stream) {
  if (av_seek_frame(Format, -1, 0, AVSEEK_FLAG_BYTE) < 0) {
    av_seek_frame(Format, stream, FromStreamTime(stream, 0), AVSEEK_FLAG_BACKWARD);
  }
}

void CloseDecoder(AVCodecContext** decoder) { avcodec_free_context(decoder); }

}  // namespace hostmm

size_t HostMovieBytes::ReadAt(uint64_t offset, void* out, size_t bytes) const {
  if (offset >= Bytes) return 0;
  const size_t got = bytes < Bytes - offset ? bytes : static_cast<size_t>(Bytes - offset);
  std::memcpy(out, Data + offset, got);
  return got;
}
