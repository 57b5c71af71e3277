/*
 * Encodes interleaved 16-bit samples to an Ogg Vorbis stream in memory. Samples go through
 * libvorbis in pieces, come out as blocks, then packets, and libogg gathers the packets into pages
 * that are appended to the result. The header packets come first, and an empty write at the end
 * releases what the analysis still holds.
 */
#include "support/OggEncoder.h"

#include <vorbis/vorbisenc.h>

namespace {

void AppendPage(const ogg_page& page, std::vector<uint8_t>* out) {
  out->insert(out->end(), page.header, page.header + page.header_len);
  out->insert(out->end(), page.body, page.body + page.body_len);
}

}  // namespace

std::vector<uint8_t> EncodeOggVorbis(const std::vector<int16_t>& samples, int channels, int rate) {
  vorbis_info info;
  vorbis_info_init(&info);
  vorbis_encode_init_vbr(&info, channels, rate, 0.4f);
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block block;
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 1);

  std::vector<uint8_t> out;
  ogg_packet header, commentHeader, codeHeader;
  // The decoder needs the three headers in this order. Flushing right after them makes the first
  // audio packet begin a new page.
  vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &commentHeader);
  ogg_stream_packetin(&stream, &codeHeader);
  ogg_page page;
  while (ogg_stream_flush(&stream, &page) != 0) AppendPage(page, &out);

  // Every block the analysis has ready goes out as packets and pages.
  auto drain = [&] {
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      // With bitrate management a block's packet is not taken directly but fetched from the flush
      // loop below.
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page) != 0) AppendPage(page, &out);
      }
    }
  };
  const int frames = static_cast<int>(samples.size()) / channels;
  constexpr int Piece = 1024;
  for (int start = 0; start < frames; start += Piece) {
    // The last piece is shorter: 2500 frames go in as 1024, 1024 and 452.
    const int count = start + Piece <= frames ? Piece : frames - start;
    float** buffer = vorbis_analysis_buffer(&dsp, count);
    for (int i = 0; i < count; i++) {
      for (int c = 0; c < channels; c++) buffer[c][i] = samples[static_cast<size_t>((start + i) * channels + c)] / 32768.0f;
    }
    vorbis_analysis_wrote(&dsp, count);
    drain();
  }
  // Lets the analysis finish its last blocks and mark the final packet as the end of the stream.
  vorbis_analysis_wrote(&dsp, 0);  // the end
  drain();
  while (ogg_stream_flush(&stream, &page) != 0) AppendPage(page, &out);
  // The info goes last, as the block and the analysis state depend on it.
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
}
