/*
 * Builds a RIFF file in memory from the inside out: data goes into chunks and chunks into lists,
 * so each size field is written once its contents are finished. WriteAvi makes the headers first,
 * then the sound and frames while noting where each chunk lands, and last the index from those
 * notes. Pixel colours come from a formula alone, so a test can work out the colour expected at a
 * position without keeping an image. Two helpers find and overwrite bytes of a finished file.
 */
#include "support/AviWriter.h"

#include <cstdio>
#include <cstring>

namespace {

void Put16(std::vector<uint8_t>* b, uint32_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>* b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

void PutId(std::vector<uint8_t>* b, const char* id) { b->insert(b->end(), id, id + 4); }

// A chunk with its even padding.
std::vector<uint8_t> Chunk(const char* id, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> c;
  PutId(&c, id);
  Put32(&c, static_cast<uint32_t>(data.size()));
  c.insert(c.end(), data.begin(), data.end());
  // The size field leaves the pad byte out: 7 bytes of data give size 7 but a chunk of 8 + 7 + 1 =
  // 16 bytes, which keeps the next one at an even offset.
  if (data.size() & 1) c.push_back(0);
  return c;
}

std::vector<uint8_t> List(const char* type, const std::vector<std::vector<uint8_t>>& children) {
  std::vector<uint8_t> data;
  PutId(&data, type);
  for (const auto& child : children) data.insert(data.end(), child.begin(), child.end());
  return Chunk("LIST", data);
}

std::vector<uint8_t> StreamHeader(const char* type, uint32_t scale, uint32_t rate, uint32_t length) {
  std::vector<uint8_t> h;
  PutId(&h, type);
  Put32(&h, 0);  // handler
  Put32(&h, 0);  // flags
  Put32(&h, 0);  // priority and language
  Put32(&h, 0);  // initial frames
  Put32(&h, scale);
  Put32(&h, rate);
  Put32(&h, 0);  // start
  Put32(&h, length);
  Put32(&h, 0);  // suggested buffer size
  Put32(&h, 0xFFFFFFFFu);  // quality
  Put32(&h, 0);  // sample size
  Put32(&h, 0);  // frame rectangle
  Put32(&h, 0);
  return h;
}

std::vector<uint8_t> FrameBytes(const AviOptions& o, int frame) {
  // Rows are padded to four bytes: 5 pixels of 24 bits make 120 bits, (120 + 31) / 32 = 4 words,
  // so 16 bytes of which 15 hold pixels.
  const size_t stride = (static_cast<size_t>(o.Width) * o.Bits + 31) / 32 * 4;
  std::vector<uint8_t> pixels(stride * o.Height, 0);
  for (int y = 0; y < o.Height; ++y) {
    // Bottom-up frames put y = 0 in the last row, 5 of a height of 6; the sign of the height in
    // "strf" must agree with this.
    const int row = o.TopDown ? y : o.Height - 1 - y;
    uint8_t* p = pixels.data() + row * stride;
    for (int x = 0; x < o.Width; ++x) {
      const uint32_t c = AviFramePixel(frame, x, y);
      if (o.Bits == 16) {
        // Keeps the top five bits of each channel, red in bits 10 to 14. AviStoredPixel takes the
        // same bits, so the two must change together.
        const uint32_t v = ((c >> 19) & 0x1F) << 10 | ((c >> 11) & 0x1F) << 5 | ((c >> 3) & 0x1F);
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        p += 2;
      } else {
        p[0] = static_cast<uint8_t>(c);
        p[1] = static_cast<uint8_t>(c >> 8);
        p[2] = static_cast<uint8_t>(c >> 16);
        p += o.Bits / 8;  // the fourth byte of 32-bit pixels stays 0
      }
    }
  }
  return pixels;
}

std::string StreamId(int stream, const char* kind) {
  char id[5];
  std::snprintf(id, sizeof id, "%02d%s", stream, kind);
  return id;
}

}  // namespace

uint32_t AviFramePixel(int frame, int x, int y) {
  const uint32_t r = (frame * 37 + x * 11) & 0xFF;
  const uint32_t g = (frame * 5 + y * 23) & 0xFF;
  const uint32_t b = (frame * 71 + x * y * 3 + 9) & 0xFF;
  return r << 16 | g << 8 | b;
}

uint32_t AviStoredPixel(const AviOptions& options, int frame, int x, int y) {
  const uint32_t c = AviFramePixel(frame, x, y);
  if (options.Bits != 16) return c;
  uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    const uint32_t five = (c >> (shift + 3)) & 0x1F;
    // Widening this way maps 31 to 255 and 0 to 0; a red of 37 keeps 37 >> 3 = 4 and comes back as
    // 32 | 1 = 33.
    out |= ((five << 3) | (five >> 2)) << shift;
  }
  return out;
}

std::vector<uint8_t> WriteAvi(const AviOptions& o) {
  const int videoStream = o.Audio ? 1 : 0;
  const int streams = (o.Audio ? 1 : 0) + (o.Video ? 1 : 0);
  std::vector<uint8_t> main;
  // Microseconds per frame, 1000000 * 1 / 30 = 33333 at the defaults. The product is 64-bit so
  // that a large Scale does not overflow it, and a Rate of 0 gives 0 without dividing.
  Put32(&main, o.Rate ? static_cast<uint32_t>(1000000ull * o.Scale / o.Rate) : 0);
  Put32(&main, 0);  // max bytes per second
  Put32(&main, 0);  // padding granularity
  Put32(&main, o.Index ? 0x10u : 0u);  // has an index
  Put32(&main, static_cast<uint32_t>(o.Frames));
  Put32(&main, 0);  // initial frames
  Put32(&main, static_cast<uint32_t>(streams));
  Put32(&main, 0);  // suggested buffer size
  Put32(&main, static_cast<uint32_t>(o.Width));
  Put32(&main, static_cast<uint32_t>(o.Height));
  for (int i = 0; i < 4; ++i) Put32(&main, 0);

  std::vector<std::vector<uint8_t>> header = {Chunk("avih", main)};
  if (o.Audio) {
    std::vector<uint8_t> wave;
    Put16(&wave, 1);  // PCM
    Put16(&wave, 1);  // mono
    Put32(&wave, 8000);
    Put32(&wave, 8000);
    Put16(&wave, 1);
    Put16(&wave, 8);
    Put16(&wave, 0);
    // Sound of one byte a sample makes the length 7 samples a frame, which must match the 7 bytes
    // put in each sound chunk below.
    header.push_back(List("strl", {Chunk("strh", StreamHeader("auds", 1, 8000, 7 * o.Frames)),
                                   Chunk("strf", wave)}));
  }
  if (o.Video) {
    std::vector<uint8_t> bitmap;
    Put32(&bitmap, 40);
    Put32(&bitmap, static_cast<uint32_t>(o.Width));
    Put32(&bitmap, static_cast<uint32_t>(o.TopDown ? -o.Height : o.Height));
    Put16(&bitmap, 1);
    Put16(&bitmap, static_cast<uint32_t>(o.Bits));
    Put32(&bitmap, 0);  // BI_RGB
    Put32(&bitmap, static_cast<uint32_t>((o.Width * o.Bits + 31) / 32 * 4 * o.Height));
    for (int i = 0; i < 4; ++i) Put32(&bitmap, 0);
    header.push_back(
        List("strl", {Chunk("strh", StreamHeader("vids", o.Scale, o.Rate, static_cast<uint32_t>(o.Frames))),
                      Chunk("strf", bitmap)}));
  }

  // The "movi" list, noting each chunk's place for the index.
  struct Entry {
    std::string Id;
    uint32_t Offset;  // from the list's type
    uint32_t Size;
  };
  std::vector<Entry> entries;
  std::vector<uint8_t> movi;
  PutId(&movi, "movi");
  // `inset` is where the indexed chunk's own header starts within the added bytes, and its
  // unpadded size is read from there. The offset has to be taken before movi grows: the first
  // entry gets 4, just after the list's type, or 16 for a frame inside a "rec " list.
  auto add = [&](const std::vector<uint8_t>& chunk, uint32_t inset) {
    uint32_t size;
    std::memcpy(&size, chunk.data() + inset + 4, 4);
    entries.push_back({std::string(reinterpret_cast<const char*>(chunk.data() + inset), 4),
                       static_cast<uint32_t>(movi.size()) + inset, size});
    movi.insert(movi.end(), chunk.begin(), chunk.end());
  };
  const std::string frameId = StreamId(videoStream, o.CompressedIds ? "dc" : "db");
  const std::string soundId = StreamId(0, "wb");
  for (int f = 0; f < o.Frames; ++f) {
    if (o.Audio) add(Chunk(soundId.c_str(), std::vector<uint8_t>(7, static_cast<uint8_t>(f))), 0);
    if (!o.Video) continue;
    const std::vector<uint8_t> frame = Chunk(frameId.c_str(), FrameBytes(o, f));
    if (o.Records) {
      add(List("rec ", {frame}), 12);  // the frame's header after the list's own and its type
    } else {
      add(frame, 0);
    }
  }
  std::vector<uint8_t> riffData;
  PutId(&riffData, "AVI ");
  const std::vector<uint8_t> hdrl = List("hdrl", header);
  riffData.insert(riffData.end(), hdrl.begin(), hdrl.end());
  const uint32_t moviType = static_cast<uint32_t>(8 + riffData.size() + 8);  // in the file
  // movi already begins with its type, so it goes through Chunk; List would put a second type
  // before it.
  const std::vector<uint8_t> moviList = Chunk("LIST", movi);
  riffData.insert(riffData.end(), moviList.begin(), moviList.end());
  if (o.Index) {
    std::vector<uint8_t> index;
    for (const Entry& e : entries) {
      PutId(&index, e.Id.c_str());
      Put32(&index, 0x10);  // a key frame
      Put32(&index, e.Offset + (o.AbsoluteIndex ? moviType : 0));
      Put32(&index, e.Size);
    }
    const std::vector<uint8_t> idx1 = Chunk("idx1", index);
    riffData.insert(riffData.end(), idx1.begin(), idx1.end());
  }
  return Chunk("RIFF", riffData);
}

long FindFourCC(const std::vector<uint8_t>& bytes, const char* fourcc, long from) {
  // Tries each byte offset and not just chunk starts, so list types are found too, as are pixels
  // that happen to hold the same four bytes.
  for (long i = from; i + 4 <= static_cast<long>(bytes.size()); ++i) {
    if (std::memcmp(bytes.data() + i, fourcc, 4) == 0) return i;
  }
  return -1;
}

void PatchLe32(std::vector<uint8_t>* bytes, long at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
