// The uncompressed-AVI reader of the multimedia-streaming stand-in.
#include "host/HostAviFile.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Packs the first character into the lowest byte, so the constant equals Le32 of the same four
// bytes in the file: "RIFF" is 0x46464952.
constexpr uint32_t Fcc(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

constexpr int MaxStreams = 100;  // chunk ids carry the stream number in two digits
constexpr uint64_t TicksPerSecond = 10000000;
constexpr uint32_t MainHeaderBytes = 56;
constexpr uint32_t StreamHeaderBytes = 48;  // without the frame rectangle some writers leave out
constexpr uint32_t BitmapHeaderBytes = 40;
constexpr uint32_t IndexEntryBytes = 16;
constexpr int MaxRecordDepth = 2;  // "rec " lists inside "rec " lists

// The start of frame `index` in 100 ns ticks, rounded up, so that FrameAt of
// it is the frame itself; false when it does not fit 63 bits.
bool TicksBefore(uint64_t index, uint32_t rate, uint32_t scale, int64_t* ticks) {
  // The product can pass 64 bits. `rate` must not be zero. At rate 30 and scale 1, frame 1 starts
  // at 333333.3 ticks, stored as 333334; rounded down to 333333, FrameAt would still answer frame
  // 0.
  const unsigned __int128 product =
      static_cast<unsigned __int128>(index) * scale * TicksPerSecond;
  const unsigned __int128 rounded = (product + rate - 1) / rate;
  if (rounded > static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max())) return false;
  *ticks = static_cast<int64_t>(rounded);
  return true;
}

}  // namespace

bool HostAviBytes::ReadAt(uint64_t offset, void* out, size_t bytes) const {
  // Comparing with the remainder avoids offset + bytes, which could wrap around and pass.
  if (offset > Bytes || bytes > Bytes - offset) return false;
  if (bytes > 0) std::memcpy(out, Data + offset, bytes);
  return true;
}

// One pass over the file's chunks, filling the reader.
struct HostAviReader::Walk {
  const HostAviSource& Source;
  HostAviReader& Reader;
  bool HeaderSeen = false;
  uint64_t MoviBase = 0;  // where the "movi" list's type is: idx1 offsets count from it
  uint64_t MoviStart = 0;
  uint64_t MoviEnd = 0;
  bool IndexSeen = false;
  uint64_t IndexStart = 0;
  uint32_t IndexSize = 0;
  uint32_t StreamLength = 0;  // the video stream header's frame count

  struct Header {
    uint32_t Id;
    uint32_t Size;
    uint64_t Data;
    uint64_t End;   // Data + Size
    uint64_t Next;  // past the padding byte of an odd size
  };

  // The chunk at `pos`, which must lie whole before `end`.
  bool ReadHeader(uint64_t pos, uint64_t end, Header* c) const {
    uint8_t bytes[8];
    // pos > end is tested first, as end - pos would wrap otherwise.
    if (pos > end || end - pos < 8 || !Source.ReadAt(pos, bytes, 8)) return false;
    c->Id = Le32(bytes);
    c->Size = Le32(bytes + 4);
    c->Data = pos + 8;
    c->End = c->Data + c->Size;
    // Next may lie one byte past `end` when the last chunk is odd and unpadded. The walking loops
    // test pos < end, so they simply stop.
    c->Next = c->End + (c->Size & 1);
    return c->End <= end;
  }

  // A list's type: its first four bytes.
  bool ListType(const Header& c, uint32_t* type) const {
    uint8_t bytes[4];
    if (c.Size < 4 || !Source.ReadAt(c.Data, bytes, 4)) return false;
    *type = Le32(bytes);
    return true;
  }

  // Walks the top level once, parsing the header list at once but only noting where the frames and
  // index lie. The frame table is built after the loop, because idx1 may follow "movi" and the
  // video stream's number must be known first.
  bool Run() {
    uint8_t riff[12];
    if (!Source.ReadAt(0, riff, sizeof riff) || Le32(riff) != Fcc("RIFF") ||
        Le32(riff + 8) != Fcc("AVI ")) {
      return false;
    }
    // The RIFF size counts from byte 8. Bytes after the form are ignored, while a form reaching
    // past the source's end is refused as cut short.
    const uint64_t riffEnd = 8 + static_cast<uint64_t>(Le32(riff + 4));
    if (riffEnd < sizeof riff || riffEnd > Source.Size()) return false;
    bool moviSeen = false;
    Header c;
    for (uint64_t pos = sizeof riff; pos < riffEnd; pos = c.Next) {
      if (!ReadHeader(pos, riffEnd, &c)) return false;
      uint32_t type = 0;
      if (c.Id == Fcc("LIST")) {
        if (!ListType(c, &type)) return false;
        if (type == Fcc("hdrl")) {
          // A second header list is refused, so the format cannot change once set.
          if (HeaderSeen || !HeaderList(c.Data + 4, c.End)) return false;
          HeaderSeen = true;
        } else if (type == Fcc("movi")) {
          if (!HeaderSeen || moviSeen) return false;
          moviSeen = true;
          MoviBase = c.Data;
          MoviStart = c.Data + 4;
          MoviEnd = c.End;
        }
      } else if (c.Id == Fcc("idx1") && !IndexSeen) {
        IndexSeen = true;
        IndexStart = c.Data;
        IndexSize = c.Size;
      }
    }
    if (!moviSeen) return false;
    // Without a video stream there are no frames to find, and the file still opens.
    if (!Reader.HasVideo()) return true;
    if (!(IndexSeen ? FramesFromIndex() : FramesFromMovi(MoviStart, MoviEnd, 0))) return false;
    // The header's count can shorten the table but not lengthen it: 100 chunks with a count of 90
    // leave 90, and a count of 0 leaves all 100.
    if (StreamLength > 0 && StreamLength < Reader.Frames.size()) Reader.Frames.resize(StreamLength);
    int64_t duration;
    // Only the success matters here. Start times grow with the index, so once the end of the
    // stream fits 63 bits, every FrameTime does too, and FrameTime can ignore the result.
    return TicksBefore(Reader.Frames.size(), Reader.Format.Rate, Reader.Format.Scale, &duration);
  }

  // Numbers the "strl" lists in file order, which gives the stream number used in chunk ids. Their
  // total must equal the count in the main header, and that header must come before the first of
  // them.
  bool HeaderList(uint64_t start, uint64_t end) {
    bool mainSeen = false;
    uint32_t declaredStreams = 0;
    int streams = 0;
    Header c;
    for (uint64_t pos = start; pos < end; pos = c.Next) {
      if (!ReadHeader(pos, end, &c)) return false;
      uint32_t type = 0;
      if (c.Id == Fcc("avih")) {
        uint8_t main[MainHeaderBytes];
        if (mainSeen || c.Size < MainHeaderBytes || !Source.ReadAt(c.Data, main, sizeof main))
          return false;
        mainSeen = true;
        declaredStreams = Le32(main + 24);
      } else if (c.Id == Fcc("LIST")) {
        if (!ListType(c, &type)) return false;
        if (type != Fcc("strl")) continue;
        // The limit is tested before the call, so stream numbers stay within 0 to 99.
        if (!mainSeen || streams == MaxStreams || !StreamList(c.Data + 4, c.End, streams))
          return false;
        ++streams;
      }
    }
    return mainSeen && static_cast<uint32_t>(streams) == declaredStreams;
  }

  // Collects the header and format chunks in whichever order they come and judges them after the
  // loop. False means damage or unsupported video; a stream of another type gives true and leaves
  // the reader unchanged.
  bool StreamList(uint64_t start, uint64_t end, int index) {
    uint8_t head[StreamHeaderBytes];
    uint8_t bitmap[BitmapHeaderBytes];
    bool headSeen = false, formatSeen = false;
    uint32_t formatSize = 0;
    Header c;
    for (uint64_t pos = start; pos < end; pos = c.Next) {
      if (!ReadHeader(pos, end, &c)) return false;
      if (c.Id == Fcc("strh")) {
        if (headSeen || c.Size < StreamHeaderBytes || !Source.ReadAt(c.Data, head, sizeof head))
          return false;
        headSeen = true;
      } else if (c.Id == Fcc("strf")) {
        if (formatSeen) return false;
        formatSeen = true;
        formatSize = c.Size;
        // A short format is no error yet, because other stream types may have one. `bitmap` is
        // then unset, and the size test for video below returns before it is read.
        if (formatSize >= BitmapHeaderBytes && !Source.ReadAt(c.Data, bitmap, sizeof bitmap))
          return false;
      }
    }
    if (!headSeen) return false;
    if (Le32(head) != Fcc("vids")) return true;  // sound and the rest are skipped
    // A second video stream is refused.
    if (Reader.HasVideo() || !formatSeen || formatSize < BitmapHeaderBytes) return false;
    const uint32_t headerSize = Le32(bitmap);
    // The casts to 32 bits restore the sign: a negative height marks rows stored top first.
    const int64_t width = static_cast<int32_t>(Le32(bitmap + 4));
    const int64_t height = static_cast<int32_t>(Le32(bitmap + 8));
    const int bits = Le16(bitmap + 14);
    // The bitmap header may be longer than 40 bytes as long as it fits in its chunk; only the
    // first 40 are used.
    if (headerSize < BitmapHeaderBytes || headerSize > formatSize || Le16(bitmap + 12) != 1 ||
        Le32(bitmap + 16) != 0 /* BI_RGB */ || (bits != 16 && bits != 24 && bits != 32) ||
        width < 1 || width > HostAviMaxSide || height == 0 || height < -HostAviMaxSide ||
        height > HostAviMaxSide) {
      return false;
    }
    HostAviVideoFormat& f = Reader.Format;
    f.Scale = Le32(head + 20);
    f.Rate = Le32(head + 24);
    // Both serve as divisors: Rate in TicksBefore, Scale in FrameAt.
    if (f.Scale == 0 || f.Rate == 0) return false;
    StreamLength = Le32(head + 32);
    f.Width = static_cast<int>(width);
    f.Height = static_cast<int>(height < 0 ? -height : height);
    f.TopDown = height < 0;
    f.Bits = bits;
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words, so
    // 16 bytes.
    f.Stride = (static_cast<size_t>(f.Width) * bits + 31) / 32 * 4;
    f.FrameBytes = f.Stride * f.Height;
    // Set last, since it makes HasVideo true and selects the ids that IsVideoChunk accepts.
    Reader.VideoStream = index;
    return true;
  }

  // A video chunk of `id` and `size` at `pos` inside the "movi" list.
  bool ChunkInMovi(uint64_t pos, uint32_t size) const {
    // Each subtraction follows the test that keeps it from wrapping; the 8 is the chunk's own
    // header.
    return pos >= MoviStart && pos <= MoviEnd && MoviEnd - pos >= 8 && MoviEnd - pos - 8 >= size;
  }

  bool HeaderMatches(uint64_t pos, uint32_t id, uint32_t size) const {
    Header c;
    return ChunkInMovi(pos, size) && ReadHeader(pos, MoviEnd, &c) && c.Id == id && c.Size == size;
  }

  bool FramesFromIndex() {
    if (IndexSize % IndexEntryBytes != 0) return false;
    // The index chunk was checked to lie inside the file, so this allocation cannot exceed the
    // file's size.
    std::vector<uint8_t> index(IndexSize);
    if (!Source.ReadAt(IndexStart, index.data(), index.size())) return false;
    // Offsets count from the "movi" list's type, or, in some writers' files,
    // from the file's start: the first frame's header tells which.
    bool baseKnown = false;
    uint64_t base = 0;
    for (size_t at = 0; at < index.size(); at += IndexEntryBytes) {
      const uint8_t* entry = index.data() + at;
      const uint32_t id = Le32(entry);
      if (!Reader.IsVideoChunk(id)) continue;
      const uint32_t offset = Le32(entry + 8);
      const uint32_t size = Le32(entry + 12);
      if (!baseKnown) {
        // With the list type at 2000 and the first chunk at 2004, one style of index stores 4 and
        // the other 2004. Matching id and size at the resulting place settles the base for all
        // later entries.
        if (HeaderMatches(MoviBase + offset, id, size)) {
          base = MoviBase;
        } else if (!HeaderMatches(offset, id, size)) {
          return false;
        }
        baseKnown = true;
      }
      // Later entries are only checked for range here; ReadFrame compares their headers when the
      // frame is wanted.
      if (!ChunkInMovi(base + offset, size)) return false;
      Reader.Frames.push_back({base + offset, size});
    }
    return true;
  }

  // Collects video chunks in file order, entering "rec " lists as it meets them. At depth 2 a
  // further "rec " list is stepped over without an error, which bounds the recursion.
  bool FramesFromMovi(uint64_t start, uint64_t end, int depth) {
    Header c;
    for (uint64_t pos = start; pos < end; pos = c.Next) {
      if (!ReadHeader(pos, end, &c)) return false;
      uint32_t type = 0;
      if (c.Id == Fcc("LIST")) {
        if (!ListType(c, &type)) return false;
        if (type == Fcc("rec ") && depth < MaxRecordDepth &&
            !FramesFromMovi(c.Data + 4, c.End, depth + 1)) {
          return false;
        }
      } else if (Reader.IsVideoChunk(c.Id)) {
        Reader.Frames.push_back({pos, c.Size});
      }
    }
    return true;
  }
};

// The walk writes straight into this reader, so it is reset before the walk and again on failure:
// a failed Open leaves no video and no frames, whatever was open before.
bool HostAviReader::Open(const HostAviSource* source) {
  *this = HostAviReader();
  if (!source) return false;
  Walk walk{*source, *this};
  if (!walk.Run()) {
    *this = HostAviReader();
    return false;
  }
  // Set only on success. ReadFrame can use it unchecked because a reader without frames returns
  // before reaching it.
  Source = source;
  return true;
}

int64_t HostAviReader::FrameTime(uint32_t index) const {
  int64_t ticks = 0;
  // An index past the end is held at FrameCount(), which gives the stream's duration.
  if (HasVideo()) TicksBefore(std::min(index, FrameCount()), Format.Rate, Format.Scale, &ticks);
  return ticks;
}

uint32_t HostAviReader::FrameAt(int64_t time) const {
  if (!HasVideo() || time <= 0) return 0;
  // The inverse of TicksBefore, rounded down: at rate 30 and scale 1, time 500000 is 1.5 frames,
  // so frame 1 is showing. The product needs more than 64 bits for long times.
  const unsigned __int128 index = static_cast<unsigned __int128>(time) * Format.Rate /
                                  (static_cast<unsigned __int128>(Format.Scale) * TicksPerSecond);
  return index < FrameCount() ? static_cast<uint32_t>(index) : FrameCount();
}

// "##db" or "##dc", ## the video stream's number.
bool HostAviReader::IsVideoChunk(uint32_t id) const {
  // The tens digit comes first in the file and so sits in the low byte: stream 12 gives 0x3231.
  const uint32_t digits = static_cast<uint32_t>('0' + VideoStream / 10) |
                          static_cast<uint32_t>('0' + VideoStream % 10) << 8;
  const uint32_t kind = id >> 16;
  return (id & 0xFFFF) == digits && (kind == (Fcc("00db") >> 16) || kind == (Fcc("00dc") >> 16));
}

// Checks the stored header against the table again before trusting the size. For Empty, `pixels`
// is left untouched, so a caller reusing one buffer keeps the previous frame in it.
HostAviReader::FrameRead HostAviReader::ReadFrame(uint32_t index,
                                                   std::vector<uint8_t>* pixels) const {
  if (index >= FrameCount()) return FrameRead::Damaged;
  const Chunk& chunk = Frames[index];
  uint8_t header[8];
  if (!Source->ReadAt(chunk.Offset, header, sizeof header) || !IsVideoChunk(Le32(header)) ||
      Le32(header + 4) != chunk.Size) {
    return FrameRead::Damaged;
  }
  if (chunk.Size == 0) return FrameRead::Empty;
  // A chunk longer than a frame is accepted and its surplus ignored.
  if (chunk.Size < Format.FrameBytes) return FrameRead::Damaged;
  pixels->resize(Format.FrameBytes);
  return Source->ReadAt(chunk.Offset + 8, pixels->data(), pixels->size()) ? FrameRead::Read
                                                                           : FrameRead::Damaged;
}

// The view points into `pixels`, which must hold a whole frame and must not be resized or freed
// while the view is in use.
HostPixelView HostAviReader::FrameView(std::vector<uint8_t>& pixels) const {
  HostPixelView view{};
  view.Width = Format.Width;
  view.Height = Format.Height;
  view.Bytes = Format.Bits / 8;
  const ptrdiff_t stride = static_cast<ptrdiff_t>(Format.Stride);
  view.Pitch = Format.TopDown ? stride : -stride;
  // A bottom-up frame starts at its last stored row and steps backwards: with 3 rows of 16 bytes,
  // the view visits offsets 32, 16 and 0.
  view.Pixels = pixels.data() + (Format.TopDown ? 0 : (Format.Height - 1) * stride);
  if (Format.Bits == 16) {
    view.RedMask = 0x7C00;
    view.GreenMask = 0x03E0;
    view.BlueMask = 0x001F;
  } else {
    view.RedMask = 0xFF0000;
    view.GreenMask = 0xFF00;
    view.BlueMask = 0xFF;
  }
  return view;
}
