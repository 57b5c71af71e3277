// The uncompressed-AVI reader behind the multimedia stand-in: the layouts it
// plays, frame times, what it refuses as a damaged file, and damaged frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/HostAviFile.h"
#include "host/HostPixels.h"
#include "support/AviWriter.h"

namespace {

// Every frame of the file, read and converted to X8R8G8B8, against the
// writer's pixels.
void ExpectFramesAsWritten(const AviOptions& o, const std::vector<uint8_t>& file) {
  // A failed ASSERT in this function leaves only the function, so the caller's loop still goes on
  // to its next layout.
  HostAviBytes bytes(file.data(), file.size());
  HostAviReader reader;
  ASSERT_TRUE(reader.Open(&bytes));
  ASSERT_TRUE(reader.HasVideo());
  const HostAviVideoFormat& f = reader.Video();
  EXPECT_EQ(f.Width, o.Width);
  EXPECT_EQ(f.Height, o.Height);
  EXPECT_EQ(f.Bits, o.Bits);
  EXPECT_EQ(f.TopDown, o.TopDown);
  ASSERT_EQ(reader.FrameCount(), static_cast<uint32_t>(o.Frames));
  std::vector<uint32_t> out(static_cast<size_t>(o.Width) * o.Height);
  // Rows of out lie without gaps, top row first, whatever the file's row order or padding: the
  // conversion has to undo both.
  HostPixelView dest{reinterpret_cast<uint8_t*>(out.data()), o.Width, o.Height, o.Width * 4, 4,
                     0xFF0000, 0xFF00, 0xFF, 0};
  for (int frame = 0; frame < o.Frames; ++frame) {
    std::vector<uint8_t> pixels;
    ASSERT_EQ(reader.ReadFrame(frame, &pixels), HostAviReader::FrameRead::Read);
    HostConvertRect(dest, 0, 0, reader.FrameView(pixels), 0, 0, o.Width, o.Height);
    for (int y = 0; y < o.Height; ++y) {
      for (int x = 0; x < o.Width; ++x) {
        // The top byte of X8R8G8B8 holds no colour, so it is masked off before comparing.
        ASSERT_EQ(out[y * o.Width + x] & 0xFFFFFF, AviStoredPixel(o, frame, x, y))
            << "frame " << frame << " at " << x << "," << y;
      }
    }
  }
}

TEST(HostAviFile, PlaysEveryLayoutOfUncompressedFrames) {
  struct Case {
    const char* name;
    AviOptions options;
  };
  // Starts from the default options and applies one change, so each case shows just what sets it
  // apart.
  auto with = [](auto change) {
    AviOptions o;
    change(o);
    return o;
  };
  // Rows are padded to 4 bytes: 7 pixels of 24 bits take 21 bytes and are stored as 24, and 5
  // pixels of 16 bits take 10 and are stored as 12. The cases without an index make the reader
  // find the frames by walking the chunks, past sound and through rec lists.
  const Case cases[] = {
      {"24-bit bottom-up", AviOptions{}},
      {"16-bit 5:5:5", with([](AviOptions& o) { o.Bits = 16; })},
      {"32-bit top-down", with([](AviOptions& o) { o.Bits = 32, o.TopDown = true; })},
      {"odd width pads rows", with([](AviOptions& o) { o.Width = 7, o.Height = 3, o.Bits = 24; })},
      {"16-bit odd width", with([](AviOptions& o) { o.Width = 5, o.Bits = 16, o.TopDown = true; })},
      {"no index", with([](AviOptions& o) { o.Index = false; })},
      {"index from the file's start", with([](AviOptions& o) { o.AbsoluteIndex = true; })},
      {"##dc chunks", with([](AviOptions& o) { o.CompressedIds = true; })},
      {"sound between the frames", with([](AviOptions& o) { o.Audio = true; })},
      {"sound, no index", with([](AviOptions& o) { o.Audio = true, o.Index = false; })},
      {"rec lists", with([](AviOptions& o) { o.Records = true, o.Audio = true; })},
      {"rec lists, no index", with([](AviOptions& o) { o.Records = true, o.Index = false; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectFramesAsWritten(c.options, WriteAvi(c.options));
  }
}

TEST(HostAviFile, FrameTimesComeFromRateAndScale) {
  AviOptions o;
  o.Rate = 30000;
  o.Scale = 1001;  // 29.97 frames a second
  o.Frames = 10;
  const std::vector<uint8_t> file = WriteAvi(o);
  HostAviBytes bytes(file.data(), file.size());
  HostAviReader reader;
  ASSERT_TRUE(reader.Open(&bytes));
  EXPECT_EQ(reader.FrameTime(1), 333667);  // 333,666.67 rounded up
  // Ten frames last 3,336,666.67 units of 100 ns, rounded up as a whole; adding up ten rounded
  // frame times would give 3,336,670.
  EXPECT_EQ(reader.Duration(), 3336667);
  for (uint32_t i = 0; i < 10; ++i) {
    // The two directions must agree. A start time rounded down, 333,666, would still lie within
    // frame 0; rounded up, it is the first unit of frame 1, and the unit before it is the last of
    // frame 0.
    EXPECT_EQ(reader.FrameAt(reader.FrameTime(i)), i);
    EXPECT_EQ(reader.FrameAt(reader.FrameTime(i + 1) - 1), i);
  }
  EXPECT_EQ(reader.FrameAt(-5), 0u);
  // From the end onwards the answer is the frame count, one past the last frame, and so no index
  // to read.
  EXPECT_EQ(reader.FrameAt(reader.Duration()), 10u);
  EXPECT_EQ(reader.FrameAt(INT64_MAX), 10u);
}

TEST(HostAviFile, AFileWithoutVideoOpensWithNone) {
  AviOptions o;
  o.Video = false;
  o.Audio = true;
  const std::vector<uint8_t> file = WriteAvi(o);
  HostAviBytes bytes(file.data(), file.size());
  HostAviReader reader;
  // A file with sound alone is valid, so the open succeeds; callers must ask HasVideo before they
  // use the zero values checked below.
  ASSERT_TRUE(reader.Open(&bytes));
  EXPECT_FALSE(reader.HasVideo());
  EXPECT_EQ(reader.FrameCount(), 0u);
  EXPECT_EQ(reader.Video().Width, 0);
  EXPECT_EQ(reader.Duration(), 0);
}

TEST(HostAviFile, TheStreamHeadersLengthEndsTheStreamEarly) {
  AviOptions o;
  o.Frames = 5;
  std::vector<uint8_t> file = WriteAvi(o);
  // The type code "vids" begins the stream header's data, and the stream's length lies 32 bytes
  // into it. The file still holds five frame chunks, but only three count.
  PatchLe32(&file, FindFourCC(file, "vids") + 32, 3);
  HostAviBytes bytes(file.data(), file.size());
  HostAviReader reader;
  ASSERT_TRUE(reader.Open(&bytes));
  EXPECT_EQ(reader.FrameCount(), 3u);
}

TEST(HostAviFile, DamagedFilesAreRefused) {
  AviOptions o;
  o.Audio = true;
  const std::vector<uint8_t> good = WriteAvi(o);
  // Searched from "vids" on, as the sound stream has a format chunk of its own.
  const long strf = FindFourCC(good, "strf", FindFourCC(good, "vids"));
  // Skips the chunk's code and its size, 4 bytes each.
  const long bitmap = strf + 8;
  const long vids = FindFourCC(good, "vids");
  const long idx1 = FindFourCC(good, "idx1");
  // Each case spoils one 32-bit field. Planes and bit depth share one: 1 | 8 << 16 is one plane of
  // 8 bits. A list's size lies 4 bytes before its type code. Index entries are 16 bytes, with the
  // offset at 8 and the length at 12, so idx1 + 8 + 48 + 12 is the length in the fourth entry. The
  // RIFF size should be the file size less 8, so the whole file size is 8 too much.
  struct Case {
    const char* name;
    long at;  // -1: cut the file to `value` bytes
    uint32_t value;
  } cases[] = {
      {"not RIFF", 0, 0x46464952 + 1},
      {"not AVI", 8, 0x20495641 + 1},
      {"RIFF longer than the file", 4, static_cast<uint32_t>(good.size())},
      {"cut short", -1, static_cast<uint32_t>(good.size() - 9)},
      {"stream count", FindFourCC(good, "avih") + 8 + 24, 3},
      {"header list overruns", FindFourCC(good, "hdrl") - 4, 0x7FFFFFF0},
      {"stream list overruns", FindFourCC(good, "strl") - 4, 0x7FFFFFF0},
      {"bitmap header size", bitmap, 41 + 8},
      {"compressed frames", bitmap + 16, 3},
      {"8-bit frames", bitmap + 12, 1 | 8 << 16},
      {"two planes", bitmap + 12, 2 | 24 << 16},
      {"no width", bitmap + 4, 0},
      {"too wide", bitmap + 4, HostAviMaxSide + 1},
      {"no height", bitmap + 8, 0},
      {"too tall top-down", bitmap + 8, static_cast<uint32_t>(-HostAviMaxSide - 1)},
      {"most negative height", bitmap + 8, 0x80000000u},
      {"scale 0", vids + 20, 0},
      {"rate 0", vids + 24, 0},
      {"index not whole entries", idx1 + 4, 16 * 4 + 8},
      {"first index entry at no frame", idx1 + 8 + 16 + 8, 5},
      {"index entry past the list", idx1 + 8 + 48 + 8, 0x00FFFFFF},
      {"index length past the list", idx1 + 8 + 48 + 12, 0x00FFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file = good;
    if (c.at < 0) {
      file.resize(c.value);
    } else {
      PatchLe32(&file, c.at, c.value);
    }
    HostAviBytes bytes(file.data(), file.size());
    HostAviReader reader;
    EXPECT_FALSE(reader.Open(&bytes));
    // A refused file must leave the reader empty, not with the parts it had read before it met the
    // damage.
    EXPECT_FALSE(reader.HasVideo());
    EXPECT_EQ(reader.FrameCount(), 0u);
  }
  // The stream's length in 100 ns units must fit 63 bits.
  for (int frames : {3, 300}) {
    o.Frames = frames;
    o.Width = o.Height = 1;
    std::vector<uint8_t> file = WriteAvi(o);
    // With scale 4294967295 and rate 1 a frame lasts about 4.29e16 units. Three make 1.3e17, which
    // fits; 300 make 1.3e19, above the limit of 9.2e18, and must be refused, not wrap round.
    PatchLe32(&file, FindFourCC(file, "vids") + 20, 0xFFFFFFFFu);
    PatchLe32(&file, FindFourCC(file, "vids") + 24, 1);
    HostAviBytes bytes(file.data(), file.size());
    HostAviReader reader;
    EXPECT_EQ(reader.Open(&bytes), frames == 3);
  }
}

TEST(HostAviFile, IndexedFramesThatDoNotMatchTheirChunksAreDamaged) {
  AviOptions o;
  o.Frames = 4;
  std::vector<uint8_t> file = WriteAvi(o);
  // Each search starts 4 bytes after the last hit, or it would find the same code again. The index
  // repeats these codes, but it lies behind the frames.
  const long second = FindFourCC(file, "00db", FindFourCC(file, "00db") + 4);
  const long third = FindFourCC(file, "00db", second + 4);
  const long fourth = FindFourCC(file, "00db", third + 4);
  const long entries = FindFourCC(file, "idx1") + 8;
  // The second frame's chunk claims another length than the index, the
  // third has none in both (a dropped frame), the fourth names another stream.
  PatchLe32(&file, second + 4, 10);
  PatchLe32(&file, third + 4, 0);
  // The entry of the third frame, its length at offset 12. Chunk and index now agree on 0, which
  // makes the frame empty and not damaged.
  PatchLe32(&file, entries + 2 * 16 + 12, 0);
  file[fourth + 1] = '7';
  HostAviBytes bytes(file.data(), file.size());
  HostAviReader reader;
  // These faults do not stop the file from opening, and all four frames keep their place in the
  // count; each is found only when its frame is read.
  ASSERT_TRUE(reader.Open(&bytes));
  ASSERT_EQ(reader.FrameCount(), 4u);
  std::vector<uint8_t> pixels;
  EXPECT_EQ(reader.ReadFrame(0, &pixels), HostAviReader::FrameRead::Read);
  EXPECT_EQ(reader.ReadFrame(1, &pixels), HostAviReader::FrameRead::Damaged);
  EXPECT_EQ(reader.ReadFrame(2, &pixels), HostAviReader::FrameRead::Empty);
  EXPECT_EQ(reader.ReadFrame(3, &pixels), HostAviReader::FrameRead::Damaged);
  // An index past the last frame is answered like a damaged frame.
  EXPECT_EQ(reader.ReadFrame(4, &pixels), HostAviReader::FrameRead::Damaged);
}

TEST(HostAviFile, ShortAndEmptyFrameChunksWithoutAnIndex) {
  AviOptions o;
  o.Index = false;
  o.Width = 4;
  o.Height = 2;
  o.Frames = 1;
  std::vector<uint8_t> one = WriteAvi(o);
  // One frame of 24 bytes: a chunk of 2 is a damaged frame, of 0 an empty one.
  for (uint32_t size : {2u, 0u}) {
    std::vector<uint8_t> file = one;
    const long chunk = FindFourCC(file, "00db");
    PatchLe32(&file, chunk + 4, size);
    // The file now ends with the shortened chunk, so the sizes around it have to follow: the movi
    // list counts from its type code, the RIFF from byte 8. Left as they were, they would run past
    // the end and the open would refuse the file before any frame was read.
    file.resize(chunk + 8 + size);
    const long movi = FindFourCC(file, "movi");
    PatchLe32(&file, movi - 4, static_cast<uint32_t>(file.size() - movi));
    PatchLe32(&file, 4, static_cast<uint32_t>(file.size() - 8));
    HostAviBytes bytes(file.data(), file.size());
    HostAviReader reader;
    ASSERT_TRUE(reader.Open(&bytes));
    std::vector<uint8_t> pixels;
    EXPECT_EQ(reader.ReadFrame(0, &pixels), size ? HostAviReader::FrameRead::Damaged
                                                  : HostAviReader::FrameRead::Empty);
  }
}

}  // namespace
