// JPEG files through libjpeg: grey files become grey palette images, colour
// files 24-bit B, G, R. A file that ends early is completed with an EOI
// marker and keeps the rows its data held.
//
// libjpeg's fatal errors longjmp back to the recovery point: between it and
// the library calls only plain data lives here, and the pixel block is
// reachable from a volatile pointer the recovery frees. The library's
// messages are dropped: a file refused here may well be read by the next
// decoder.
#include <algorithm>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

#include "core/TrackedMemory.h"
#include "display/DecoderInput.h"
#include "display/ImageDecoders.h"
#include "render/ColorValues.h"

namespace {

constexpr size_t JpegBufferBytes = 65536;
constexpr int RowsPerRead = 16;  // the most rows one read of scanlines gives

struct JpegErrorManager {
  jpeg_error_mgr Base;
  jmp_buf Recovery;
};

// libjpeg's source manager over a StreamRecord, in the permanent pool.
struct JpegStreamSource {
  jpeg_source_mgr Base;
  JOCTET* Buffer;
  boolean StartOfFile;
  StreamRecord* Stream;
  int64_t End;  // bytes from the position at set-up to the end
  int64_t Position;
};

JpegStreamSource* SourceOf(j_decompress_ptr cinfo) {
  return reinterpret_cast<JpegStreamSource*>(cinfo->src);
}

void BeginJpegStreamRead(j_decompress_ptr cinfo) { SourceOf(cinfo)->StartOfFile = TRUE; }

boolean FillJpegStreamBuffer(j_decompress_ptr cinfo) {
  JpegStreamSource* source = SourceOf(cinfo);
  int64_t n = source->End - source->Position;
  if (n > static_cast<int64_t>(JpegBufferBytes)) n = JpegBufferBytes;
  if (n > 0) n = ReadImageStreamUpTo(source->Stream, source->Buffer, n);
  if (n <= 0) {
    if (source->StartOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    source->Buffer[0] = 0xFF;
    source->Buffer[1] = JPEG_EOI;
    n = 2;
  } else {
    source->Position += n;
  }
  source->Base.next_input_byte = source->Buffer;
  source->Base.bytes_in_buffer = static_cast<size_t>(n);
  source->StartOfFile = FALSE;
  return TRUE;
}

void SkipJpegStreamData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* base = cinfo->src;
  while (static_cast<size_t>(count) > base->bytes_in_buffer) {
    count -= static_cast<long>(base->bytes_in_buffer);
    FillJpegStreamBuffer(cinfo);
  }
  base->next_input_byte += count;
  base->bytes_in_buffer -= static_cast<size_t>(count);
}

void EndJpegStreamRead(j_decompress_ptr) {}

void SetupJpegStreamSource(j_decompress_ptr cinfo, StreamRecord* stream) {
  if (cinfo->src == nullptr) {
    auto* source = static_cast<JpegStreamSource*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegStreamSource)));
    source->Buffer = static_cast<JOCTET*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, JpegBufferBytes));
    cinfo->src = &source->Base;
  }
  JpegStreamSource* source = SourceOf(cinfo);
  source->Base.init_source = BeginJpegStreamRead;
  source->Base.fill_input_buffer = FillJpegStreamBuffer;
  source->Base.skip_input_data = SkipJpegStreamData;
  source->Base.resync_to_restart = jpeg_resync_to_restart;
  source->Base.term_source = EndJpegStreamRead;
  source->Base.next_input_byte = nullptr;
  source->Base.bytes_in_buffer = 0;
  source->Stream = stream;
  source->End = MeasureRestOfImageStream(stream);
  source->Position = 0;
}

void IgnoreJpegMessage(j_common_ptr) {}

void AbortJpegDecode(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->Recovery, 1);
}

}  // namespace

int DecodeJpegImage(StreamRecord* stream, GraphImage* image) {
  jpeg_decompress_struct cinfo;
  JpegErrorManager errors;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&errors.Base);
  errors.Base.error_exit = AbortJpegDecode;
  errors.Base.output_message = IgnoreJpegMessage;
  uint8_t* volatile pixels = nullptr;
  if (setjmp(errors.Recovery)) {
    jpeg_destroy_decompress(&cinfo);
    FreeTrackedMemory(pixels);
    return -1;
  }

  jpeg_create_decompress(&cinfo);
  SetupJpegStreamSource(&cinfo, stream);
  jpeg_read_header(&cinfo, TRUE);
  // Only grey and colour output; CMYK and YCCK files are refused.
  const int components = cinfo.out_color_space == JCS_GRAYSCALE ? 1
                         : cinfo.out_color_space == JCS_RGB     ? 3
                                                                : 0;
  const int64_t stride = int64_t{cinfo.image_width} * components;
  if (components == 0 || !ImageSizeAllowed(cinfo.image_width, cinfo.image_height, stride)) {
    jpeg_destroy_decompress(&cinfo);
    return -1;
  }
  // Colour rows come out as B, G, R, the order of the pixel block.
  if (components == 3) cinfo.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_components != components || cinfo.output_width != cinfo.image_width ||
      cinfo.output_height != cinfo.image_height) {
    jpeg_destroy_decompress(&cinfo);
    return -1;
  }
  pixels = static_cast<uint8_t*>(ZK_ALLOC(static_cast<int>(stride * cinfo.output_height)));
  if (pixels == nullptr) {
    jpeg_destroy_decompress(&cinfo);
    return -1;
  }
  // Several rows a call: the library then writes its upsampled rows
  // straight into the block instead of through its own row buffer.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[RowsPerRead];
    const int count = static_cast<int>(
        std::min<JDIMENSION>(RowsPerRead, cinfo.output_height - cinfo.output_scanline));
    for (int i = 0; i < count; ++i) rows[i] = pixels + int64_t{cinfo.output_scanline + i} * stride;
    if (jpeg_read_scanlines(&cinfo, rows, static_cast<JDIMENSION>(count)) == 0) {
      jpeg_destroy_decompress(&cinfo);
      FreeTrackedMemory(pixels);
      return -1;
    }
  }
  jpeg_finish_decompress(&cinfo);
  if (components == 1) {
    MakeGrayPaletteColorFormat(&image->Format);
  } else {
    MakeRGB24ColorFormat(&image->Format);
  }
  image->Width = static_cast<int>(cinfo.output_width);
  image->Height = static_cast<int>(cinfo.output_height);
  image->Pitch = static_cast<int>(stride);
  image->Pixels = pixels;
  jpeg_destroy_decompress(&cinfo);
  return 0;
}
