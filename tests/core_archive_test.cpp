// The archive format: the LZ decoder on hand-made code and on round trips
// through the test-side encoder, and opened archives (lookup, member
// streams, versions, damage) on files made by the test-side writer.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/ArchiveDecompress.h"
#include "core/ArchiveFormat.h"
#include "host/HostKernel.h"
#include "support/ArchiveWriter.h"
#include "support/LogFolder.h"
#include "support/ScratchFolder.h"

namespace {

using archive_writer::ArchiveWriter;
using archive_writer::Bytes;
using archive_writer::LzOptions;
using archive_writer::Storage;

// Packed data and whole archives are built in the test, sound or deliberately damaged, and then
// given to the decoder and the archive functions. Decoder tests pass hand-made code through this
// helper, which puts a 9-byte header before it (unpacked size, packed size including the header,
// both little-endian, then the escape byte), or take the encoder's output; Decode runs both.
// Archive tests share one archive object in the fixture: Open or OpenInMemory fills it and
// ReadMember reads a member through a stream. The object must be closed before it is opened again,
// and streams are closed before their archive.
Bytes Packed(uint32_t unpacked, uint8_t escape, const Bytes& code) {
  Bytes out;
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(unpacked >> (8 * k)));
  const auto packed = static_cast<uint32_t>(code.size() + 9);
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(packed >> (8 * k)));
  out.push_back(escape);
  out.insert(out.end(), code.begin(), code.end());
  return out;
}

// -1, or the decoded bytes.
struct Decoded {
  // Kept as the decoder returned it, so a refusal (-1) differs from an empty member (0), although
  // Output is empty for both.
  int64_t Result;
  Bytes Output;
};
Decoded Decode(const Bytes& packed, size_t capacity) {
  // The extra byte keeps the pointer from being null when the capacity is 0, because a null
  // destination only asks for the size. The decoder is still told the true capacity.
  Decoded decoded{0, Bytes(capacity + 1, 0xCD)};
  decoded.Result = DecompressArchiveData(packed.data(), packed.size(), decoded.Output.data(), capacity);
  decoded.Output.resize(decoded.Result > 0 ? static_cast<size_t>(decoded.Result) : 0);
  return decoded;
}

// One piece of code after the header, with the header values to put before it. The refusal cases
// leave Expected empty because they check only the result.
struct CodeCase {
  const char* Name;
  uint32_t Unpacked;
  uint8_t Escape;
  Bytes Code;
  Bytes Expected;
};

// A copy is the escape byte, a code, then its operands. The code's upper five bits hold the length
// less 4, bit 2 announces a length byte, and the low two bits choose the form of the distance,
// which is stored less one. In the first case 0x08 gives length 5 and 0x00 gives distance 1, so
// one literal grows to six bytes. Codes at or above the escape are stored one higher: with escape
// 0x10, 0x19 means 0x18, length 7.
TEST(ArchiveDecoder, DecodesHandMadeCode) {
  const Bytes abc = {'A', 'B', 'C'};
  // One literal and a copy of 100.
  Bytes hundredAs(101, 0x41);
  const CodeCase cases[] = {
      {"literal then a run at distance 1", 6, 0xFF, {0x41, 0xFF, 0x08, 0x00}, Bytes(6, 0x41)},
      {"escaped escape and a code above the escape", 10, 0x10,
       {0x41, 0x42, 0x10, 0x10, 0x10, 0x19, 0x02},
       {0x41, 0x42, 0x10, 0x41, 0x42, 0x10, 0x41, 0x42, 0x10, 0x41}},
      // Distance 3, then code 3: the previous distance plus one (4).
      {"repeated distance plus one", 11, 0xFF,
       {'A', 'B', 'C', 0xFF, 0x00, 0x02, 0xFF, 0x03},
       {'A', 'B', 'C', 'A', 'B', 'C', 'A', 'A', 'B', 'C', 'A'}},
      // Length 100: low bits 0, length byte 3 (3 << 5 = 96, + 4).
      {"length byte", 101, 0xFF, {0x41, 0xFF, 0x04, 0x03, 0x00}, hundredAs},
      {"two-byte distance", 4 + 0x102 + 4, 0x00, {}, {}},
      {"empty member", 0, 0x00, {}, {}},
  };
  // Taken by value because the two-byte case is completed inside the loop.
  for (CodeCase c : cases) {
    SCOPED_TRACE(c.Name);
    // The sum, 266, serves as the mark of this case; no other case has that size.
    if (c.Unpacked == 4 + 0x102 + 4) {
      // 0x106 distinct-enough literals, then a copy of the first four from
      // distance 0x106 (field 0x105, two bytes).
      for (uint32_t i = 0; i < 0x106; ++i) c.Expected.push_back(static_cast<uint8_t>(1 + i % 200));
      // The literals run from 1 to 200, so none equals the escape 0x00 and none needs escaping.
      c.Code = c.Expected;
      c.Code.insert(c.Code.end(), {0x00, 0x01 + 1, 0x05, 0x01});  // code 1 stored as 2
      c.Expected.insert(c.Expected.end(), c.Expected.begin(), c.Expected.begin() + 4);
      c.Unpacked = static_cast<uint32_t>(c.Expected.size());
    }
    const Decoded decoded = Decode(Packed(c.Unpacked, c.Escape, c.Code), c.Unpacked);
    EXPECT_EQ(decoded.Result, static_cast<int64_t>(c.Unpacked));
    EXPECT_EQ(decoded.Output, c.Expected);
  }
}

TEST(ArchiveDecoder, RefusesDamagedCode) {
  // Each case breaks one rule. With size 4, a literal and the shortest copy make 5 bytes, one too
  // many. Code 0x08 with distance byte 0x01 reaches back 2 when only 1 byte exists. Code 1 needs
  // two distance bytes and gets one. Code that ends early is refused too, even when what was
  // decoded so far is sound.
  const CodeCase cases[] = {
      {"repeated distance before any back-reference", 5, 0xFF, {0x41, 0xFF, 0x03}, {}},
      {"distance before the output start", 6, 0xFF, {0x41, 0xFF, 0x08, 0x01}, {}},
      {"copy past the unpacked size", 4, 0xFF, {0x41, 0xFF, 0x00, 0x00}, {}},
      {"literal past the unpacked size", 1, 0xFF, {0x41, 0x42}, {}},
      {"code ends after the escape", 2, 0xFF, {0x41, 0xFF}, {}},
      {"code ends before the length byte", 40, 0xFF, {0x41, 0xFF, 0x04}, {}},
      {"code ends inside the distance", 6, 0xFF, {0x41, 0xFF, 0x01, 0x00}, {}},
      {"output short of the unpacked size", 5, 0xFF, {0x41}, {}},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Decode(Packed(c.Unpacked, c.Escape, c.Code), c.Unpacked).Result, -1);
  }
}

TEST(ArchiveDecoder, ChecksTheHeaderAgainstTheBuffers) {
  // 9 header bytes and 4 of code make 13, the packed size that the checks below play against.
  Bytes packed = Packed(6, 0xFF, {0x41, 0xFF, 0x08, 0x00});
  uint8_t out[6];
  // A null destination decodes nothing and returns the unpacked size, so a caller can allocate
  // first.
  EXPECT_EQ(DecompressArchiveData(packed.data(), packed.size(), nullptr, 0), 6);
  EXPECT_EQ(DecompressArchiveData(packed.data(), packed.size(), out, 5), -1) << "destination too small";
  EXPECT_EQ(DecompressArchiveData(packed.data(), packed.size() - 1, out, 6), -1) << "packed size past the data";
  EXPECT_EQ(DecompressArchiveData(packed.data(), 8, out, 6), -1) << "header cut";
  // Offset 4 holds the packed size; 8 is less than the 9 bytes of the header itself.
  archive_writer::WriteLe32(packed, 4, 8);
  EXPECT_EQ(DecompressArchiveData(packed.data(), packed.size(), out, 6), -1) << "packed size below the header";
}

// A fixed seed gives the same bytes on every run, so a failure can be repeated. A small alphabet
// makes short matches frequent: 3 gives only the values 0 to 2.
Bytes RandomBytes(size_t n, uint32_t seed, int alphabet = 256) {
  std::mt19937 random(seed);
  Bytes out(n);
  for (uint8_t& byte : out) byte = static_cast<uint8_t>(random() % alphabet);
  return out;
}

// Copies whose distance grows by one each time: the repeated-distance code's case.
Bytes GrowingDistanceCopies() {
  // The 64 starting bytes must cover the first distance, 20; the data then grows by ten bytes a
  // round and stays ahead of the distance.
  Bytes out = RandomBytes(64, 7);
  for (size_t distance = 20; distance < 60; ++distance) {
    // The output grows with each byte pushed, so the distance stays the same through the nine
    // bytes.
    for (int k = 0; k < 9; ++k) out.push_back(out[out.size() - distance]);
    // A byte between two copies keeps them apart, so the next one starts anew at a distance one
    // greater.
    out.push_back(static_cast<uint8_t>(distance * 37));
  }
  return out;
}

TEST(ArchiveDecoder, RoundTripsTheEncoder) {
  Bytes text;
  // The numbers repeat after 97 lines, so later lines can be copied from an earlier cycle.
  for (int i = 0; i < 3000; ++i) {
    const std::string line = "line " + std::to_string(i % 97) + ": the quick brown fox\r\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  Bytes farCopy = RandomBytes(70000, 3);
  farCopy.insert(farCopy.end(), farCopy.begin() + 5, farCopy.begin() + 9000);  // distance > 65536
  const std::vector<std::pair<const char*, Bytes>> inputs = {
      {"empty", {}},
      {"one byte", {0x5A}},
      {"random", RandomBytes(5000, 1)},
      {"few symbols", RandomBytes(20000, 2, 3)},
      {"long run", Bytes(30000, 0xFF)},
      {"text", text},
      {"far copy", farCopy},
      {"growing distances", GrowingDistanceCopies()},
  };
  LzOptions plain;
  LzOptions noRepeat;
  noRepeat.UseRepeatDistance = false;
  LzOptions literalsOnly;
  literalsOnly.UseMatches = false;
  std::vector<LzOptions> options = {plain, noRepeat, literalsOnly};
  // These values test the shift of codes at its ends: with 0x00 each code is stored one higher,
  // with 0xFF none below it is. The long run of 0xFF also makes the escape itself the data.
  for (int escape : {0x00, 0x7F, 0xFE, 0xFF}) {
    LzOptions forced;
    forced.EscapeByte = escape;
    options.push_back(forced);
  }
  for (const auto& [name, data] : inputs) {
    for (size_t k = 0; k < options.size(); ++k) {
      SCOPED_TRACE(std::string(name) + ", options " + std::to_string(k));
      // Each input meets each option set, so the decoder must not depend on which choices the
      // encoder made.
      const Bytes packed = archive_writer::CompressLz(data, options[k]);
      const Decoded decoded = Decode(packed, data.size());
      ASSERT_EQ(decoded.Result, static_cast<int64_t>(data.size()));
      EXPECT_EQ(decoded.Output, data);
      // The 9 header bytes are taken off because the bound is for the code alone. If it were lower
      // than what real code produces, a check based on it would refuse good members.
      EXPECT_LE(data.size(), MaxUnpackedSizeFor(packed.size() - 9));
    }
  }
  // The repeated distance saves bytes where distances grow by one.
  EXPECT_LT(archive_writer::CompressLz(GrowingDistanceCopies(), plain).size(),
            archive_writer::CompressLz(GrowingDistanceCopies(), noRepeat).size());
}

// ---- Opened archives ----

class ArchiveObjectTest : public ::testing::Test {
 protected:
  // An object in use cannot be opened, and TearDown closes it even if a test never opened it, so
  // it must start cleared.
  void SetUp() override { ClearArchiveObject(&archive_); }
  // Also runs after tests that closed the archive themselves or whose open failed, so closing must
  // tolerate an object with nothing open.
  void TearDown() override { CloseArchiveObject(&archive_); }

  // Writes the archive and opens it, or opens it straight from memory.
  int Open(const Bytes& stored, const char* name = "test.zka") {
    folder_.WriteFile(name, stored);
    // Cleared just before the open, so a later search of the log sees only lines from this open
    // and the reads that follow.
    HostClearDebugOutput();
    return OpenArchiveObject(&archive_, name);
  }
  int OpenInMemory(const Bytes& stored) {
    // The archive works on the caller's bytes in place, so the copy lives in the fixture and must
    // not be replaced until the archive is closed.
    image_ = stored;
    return OpenArchiveObjectInMemory(&archive_, image_.data(), static_cast<uint32_t>(image_.size()));
  }
  int Open(const Bytes& stored, bool inMemory) { return inMemory ? OpenInMemory(stored) : Open(stored); }

  // The whole member read in pieces of `piece` bytes; "<none>" when it does not open.
  std::string ReadMember(const char* path, size_t piece = 7) {
    ArchiveMemberStream stream;
    // Missing, a directory and damaged all give the same answer; tests that need the reason look
    // at the log.
    if (OpenArchiveMemberStream(&stream, &archive_, path) != 0) return "<none>";
    std::string out;
    // Small pieces make a member take several reads, so the stream's position has to carry over. A
    // piece of 0 would end the loop at once.
    std::vector<char> buffer(piece);
    size_t got;
    while ((got = ReadArchiveMemberStream(&stream, buffer.data(), piece)) > 0) out.append(buffer.data(), got);
    // The loop stops at a read that returned 0, and such a read is what sets the end.
    EXPECT_EQ(GetArchiveMemberStreamEof(&stream), -1);
    CloseArchiveMemberStream(&stream);
    return out;
  }

  static Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

  ScratchFolder folder_;
  LogFolder log_;
  ArchiveObject archive_;
  Bytes image_;  // the bytes of an archive opened in memory
};

TEST_F(ArchiveObjectTest, FindsMembersByPathInEveryVersionFromFilesAndMemory) {
  for (int version : {0, 1, 2}) {
    for (bool inMemory : {false, true}) {
      SCOPED_TRACE(testing::Message() << "version " << version
                                      << (inMemory ? " in memory" : " in a file"));
      ArchiveWriter writer(version);
      writer.AddFile("top.txt", Text("top level"), Storage::Stored);
      writer.AddFile("img\\a.bmp", Text(std::string(500, 'a') + "end"), Storage::Packed);
      // Added with forward slashes and mixed case, then looked up with backslashes and other case:
      // neither may matter.
      writer.AddFile("img/deep/B.Bin", Text("deep file"), Storage::Packed);
      writer.AddDirectory("empty");
      const Bytes stored = writer.Build();
      ASSERT_EQ(Open(stored, inMemory), 0);
      // The four extra bytes of version 2 make room for the field at offset 40, which the damage
      // cases use as the packed size.
      EXPECT_EQ(archive_.EntrySize, version == 2 ? 44u : 40u);
      EXPECT_EQ(ReadMember("top.txt"), "top level");
      EXPECT_EQ(ReadMember("IMG\\A.BMP"), std::string(500, 'a') + "end");
      EXPECT_EQ(ReadMember("Img\\Deep\\b.bin"), "deep file");
      EXPECT_EQ(ReadMember("\\img\\deep\\b.bin"), "deep file") << "a leading backslash starts at the root";
      EXPECT_EQ(ReadMember("img"), "<none>") << "a directory is no member";
      EXPECT_EQ(ReadMember("img\\deep"), "<none>");
      EXPECT_EQ(ReadMember("img\\deep\\"), "<none>");
      EXPECT_EQ(ReadMember("img\\missing.bmp"), "<none>");
      EXPECT_EQ(ReadMember("a.bmp"), "<none>") << "lookups start at the root";
      // A lookup walks the path by moving the current directory, so it has to put it back after
      // failures as well as successes.
      EXPECT_EQ(archive_.CurrentDirectory, 0u) << "the current directory is restored";
      CloseArchiveObject(&archive_);
      if (inMemory) {
        EXPECT_EQ(image_, stored) << "the caller's image comes back as it was";
      }
    }
  }
}

TEST_F(ArchiveObjectTest, AMissingMiddleFolderServesNothing) {
  ArchiveWriter writer;
  // The path below uses this file as a folder. A lookup that failed to enter it but carried on in
  // img would find b.bmp there and return the wrong member.
  writer.AddFile("img\\nope", Text("a file named like the folder"));
  writer.AddFile("img\\b.bmp", Text("b"));
  ASSERT_EQ(Open(writer.Build()), 0);
  EXPECT_EQ(ReadMember("img\\nope\\b.bmp"), "<none>");
  EXPECT_EQ(ReadMember("img\\nope"), "a file named like the folder");
}

TEST_F(ArchiveObjectTest, ShiftJisNamesKeepTheirSecondByte) {
  // 表 and ソ end in 0x5C, the backslash's value.
  const std::string folder = "表示";
  const std::string file = "ソフト.txt";
  // Confirms that the literals were compiled as Shift-JIS; otherwise the names would hold no 0x5C
  // byte and the test would prove nothing.
  ASSERT_EQ(static_cast<unsigned char>(folder[1]), 0x5C);
  ArchiveWriter writer;
  writer.AddFile(folder + "\\" + file, Text("shift-jis"));
  writer.AddFile("ab\\c.txt", Text("ascii"));
  ASSERT_EQ(Open(writer.Build()), 0);
  EXPECT_EQ(ReadMember((folder + "\\" + file).c_str()), "shift-jis");
  // Only the ASCII part may change case; the bytes of the two-byte characters have to be compared
  // unchanged.
  EXPECT_EQ(ReadMember((folder + "\\ソフト.TXT").c_str()), "shift-jis");

  ArchiveSearchKey key;
  int length = 0;
  ASSERT_EQ(MakeArchiveSearchKey(&key, (folder + "\\x").c_str(), &length), 0);
  // Two characters of two bytes each. Stopping at the first 0x5C would give 2 instead.
  EXPECT_EQ(length, 4) << "the component ends at the real backslash";
  EXPECT_EQ(key.UnitCount, 2);
}

TEST_F(ArchiveObjectTest, ChangesDirectoriesStepByStep) {
  ArchiveWriter writer;
  writer.AddFile("a\\b\\c.txt", Text("c"));
  ASSERT_EQ(Open(writer.Build()), 0);
  ArchiveSearchKey key;
  EXPECT_EQ(ChangeArchiveDirectory(&archive_, "..", 1, nullptr), -1) << "the root has no parent";
  // The key is optional, as the null in the call above shows; on this successful walk it is not
  // checked.
  ASSERT_EQ(ChangeArchiveDirectory(&archive_, "a\\b", 1, &key), 0);
  const uint32_t inB = archive_.CurrentDirectory;
  EXPECT_NE(inB, 0u);
  EXPECT_EQ(ChangeArchiveDirectory(&archive_, ".", 1, nullptr), 0);
  EXPECT_EQ(archive_.CurrentDirectory, inB);
  EXPECT_EQ(ChangeArchiveDirectory(&archive_, "x\\y", 1, &key), -1);
  EXPECT_EQ(archive_.CurrentDirectory, inB) << "restored after a failed walk";
  // After a failed walk the key names the component that was not found, in upper case: "x" fails
  // first, so "y" is not reached.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(key.Name)), "X");
  EXPECT_EQ(ChangeArchiveDirectory(&archive_, "..", 1, nullptr), 0);
  // Relative to "a", where the step before led; the backslash at the end adds no further
  // component.
  EXPECT_EQ(ChangeArchiveDirectory(&archive_, "b\\", 1, nullptr), 0);
  EXPECT_EQ(archive_.CurrentDirectory, inB);
  EXPECT_EQ(ChangeArchiveDirectory(&archive_, "\\", 1, nullptr), 0);
  EXPECT_EQ(archive_.CurrentDirectory, 0u);
}

TEST_F(ArchiveObjectTest, MemberStreamsSeekAndShareTheFileOrTheImage) {
  for (bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "in memory" : "in a file");
    Bytes first(3000);
    Bytes second(3000);
    for (size_t i = 0; i < first.size(); ++i) {
      // The two patterns use different factors, so bytes from the wrong member or the wrong offset
      // do not compare equal.
      first[i] = static_cast<uint8_t>(i * 7);
      second[i] = static_cast<uint8_t>(i * 13 + 1);
    }
    ArchiveWriter writer;
    writer.AddFile("one.bin", first, Storage::Stored);
    writer.AddFile("two.bin", second, Storage::Packed);
    writer.AddFile("three.bin", second, Storage::Stored);
    ASSERT_EQ(Open(writer.Build(), inMemory), 0);

    ArchiveMemberStream one, two, three;
    ASSERT_EQ(OpenArchiveMemberStream(&one, &archive_, "one.bin"), 0);
    ASSERT_EQ(OpenArchiveMemberStream(&two, &archive_, "two.bin"), 0);
    ASSERT_EQ(OpenArchiveMemberStream(&three, &archive_, "three.bin"), 0);
    // A stored member is read directly from the file or the image, while a packed one is unpacked
    // into a buffer of its own.
    EXPECT_EQ(one.Buffer, nullptr);
    EXPECT_NE(two.Buffer, nullptr);
    // Interleaved reads of two stored members of one file.
    uint8_t a[100], b[100];
    // Both streams read through one archive, so each must go to its own position before it reads;
    // otherwise one would continue where the other stopped.
    for (int round = 0; round < 5; ++round) {
      ASSERT_EQ(ReadArchiveMemberStream(&one, a, 100), 100u);
      ASSERT_EQ(ReadArchiveMemberStream(&three, b, 100), 100u);
      EXPECT_EQ(std::memcmp(a, first.data() + round * 100, 100), 0);
      EXPECT_EQ(std::memcmp(b, second.data() + round * 100, 100), 0);
    }
    struct SeekCase {
      int64_t Offset;
      int Origin;
      uint32_t Position;
    };
    // The order matters, since origin 1 counts from the position the case before left: 10 and then
    // 5 gives 15. Targets outside the member are held to its ends, so -50 gives 0 and 4000 gives
    // 3000, and the unknown origin 7 counts from the start.
    const SeekCase seeks[] = {{10, 0, 10}, {5, 1, 15}, {-1, 2, 2999}, {-50, 0, 0},
                              {4000, 0, 3000}, {20, 1, 3000}, {33, 7, 33}};
    for (ArchiveMemberStream* stream : {&one, &two}) {
      for (const SeekCase& s : seeks) {
        SCOPED_TRACE(s.Offset);
        // The result is 0 even when the target was held to an end, so only the position shows
        // where the stream is.
        EXPECT_EQ(SeekArchiveMemberStream(stream, s.Offset, s.Origin), 0);
        EXPECT_EQ(TellArchiveMemberStream(stream), s.Position);
      }
      const Bytes& data = stream == &one ? first : second;
      ASSERT_EQ(SeekArchiveMemberStream(stream, -4, 2), 0);
      EXPECT_EQ(ReadArchiveMemberStream(stream, a, 100), 4u) << "the bytes that remain";
      EXPECT_EQ(std::memcmp(a, data.data() + 2996, 4), 0);
      // The short read has used up the bytes but does not set the end. Only the next read, which
      // finds nothing, does.
      EXPECT_EQ(GetArchiveMemberStreamEof(stream), 0);
      EXPECT_EQ(ReadArchiveMemberStream(stream, a, 100), 0u);
      EXPECT_EQ(GetArchiveMemberStreamEof(stream), -1);
      EXPECT_EQ(SeekArchiveMemberStream(stream, 0, 0), 0);
      EXPECT_EQ(GetArchiveMemberStreamEof(stream), 0) << "a seek clears the end";
    }
    CloseArchiveMemberStream(&one);
    CloseArchiveMemberStream(&two);
    CloseArchiveMemberStream(&three);
    CloseArchiveObject(&archive_);
  }
}

TEST_F(ArchiveObjectTest, RefusesFilesThatAreNoArchive) {
  ArchiveWriter writer;
  writer.AddFile("a.txt", Text("a"));
  Bytes v3 = writer.Build(false);
  // Byte 2 holds the version; 0, 1 and 2 are the ones accepted elsewhere in these tests.
  v3[2] = 3;
  EXPECT_EQ(Open(archive_writer::Inverted(v3)), -1) << "version 3";
  EXPECT_EQ(Open(writer.Build(false)), -1) << "not inverted";
  EXPECT_EQ(Open(Bytes(10, 0xA5)), -1) << "shorter than a header";
  EXPECT_EQ(OpenArchiveObject(&archive_, "missing.zka"), -1);
  // Opens on the same object without a close between, so the failed opens above must have left it
  // free.
  ASSERT_EQ(Open(writer.Build()), 0);
  EXPECT_EQ(OpenArchiveObject(&archive_, "test.zka"), -1) << "already open";
}

// A valid archive's plain bytes, one damage applied; the open or the member
// read fails with a log line.
struct Damage {
  const char* Name;
  // Works on the bytes before inversion, where the little-endian fields can be read and written
  // directly.
  void (*Apply)(Bytes& plain);
  // True when the open must refuse the damage; false when the open succeeds and reading the
  // members has to find it.
  bool OpenFails;
};

// One folder with a stored and a packed member gives the smallest index on which both kinds of
// damage can be tried. The bytes are returned without inversion so that they can be changed.
Bytes DamageFixture() {
  ArchiveWriter writer;
  writer.AddFile("sub\\stored.bin", Bytes(300, 0x11), Storage::Stored);
  writer.AddFile("sub\\packed.bin", Bytes(300, 0x22), Storage::Packed);
  return writer.Build(false);
}

// The index offset counts from the start of the file, while the two table offsets count from the
// index, hence the sums below.
size_t IndexAt(const Bytes& plain) { return archive_writer::ReadLe32(plain, archive_writer::HeaderIndexOffsetAt); }
size_t FileTableAt(const Bytes& plain) {
  return IndexAt(plain) + archive_writer::ReadLe32(plain, archive_writer::HeaderFileTableAt);
}
size_t DirectoryTableAt(const Bytes& plain) {
  return IndexAt(plain) + archive_writer::ReadLe32(plain, archive_writer::HeaderDirectoryTableAt);
}
// Entries: root has "sub" (entry 0); sub's entries 1 (stored) and 2 (packed).
size_t EntryAt(const Bytes& plain, int n) { return FileTableAt(plain) + 44 * n; }

TEST_F(ArchiveObjectTest, DamagedArchivesFailWithALogLine) {
  using archive_writer::WriteLe32;
  // Header fields used are index size at 4, data area at 8, index offset at 12, file table at 16
  // and directory table at 20. In an entry, the name offset is at 0, the data offset or folder
  // record at 32, the unpacked size at 36 and the packed size at 40. Several values would wrap a
  // 32-bit sum: offset 0xFFFFFFF0 plus 300 gives 0x11C, which looks small, so the range checks
  // must not rely on such a sum.
  const Damage damages[] = {
      {"index size past the file", [](Bytes& p) { WriteLe32(p, 4, 0x7FFFFFF0); }, true},
      {"index offset past the file", [](Bytes& p) { WriteLe32(p, 12, 0xFFFFFF00); }, true},
      {"data area past the file", [](Bytes& p) { WriteLe32(p, 8, static_cast<uint32_t>(p.size() + 1)); }, true},
      {"directory table past the index", [](Bytes& p) { WriteLe32(p, 20, 0xFFFFFFF8); }, true},
      {"file table past the index", [](Bytes& p) { WriteLe32(p, 16, 0x10000000); }, true},
      {"index cut short", [](Bytes& p) { p.resize(p.size() - 3); }, true},
      {"root entry count too large",
       [](Bytes& p) { WriteLe32(p, DirectoryTableAt(p) + 8, 0x08000000); }, true},
      {"subfolder record past the index",
       [](Bytes& p) { WriteLe32(p, EntryAt(p, 0) + 32, 0x00FFFFF0); }, false},
      {"name offset past the index", [](Bytes& p) { WriteLe32(p, EntryAt(p, 0), 0x7FFFFFFF); }, false},
      {"stored member past the file", [](Bytes& p) { WriteLe32(p, EntryAt(p, 1) + 36, 0x00100000); }, false},
      {"stored member offset past the file",
       [](Bytes& p) { WriteLe32(p, EntryAt(p, 1) + 32, 0xFFFFFFF0); }, false},
      {"packed size below its header", [](Bytes& p) { WriteLe32(p, EntryAt(p, 2) + 40, 4); }, false},
      {"packed size past the file", [](Bytes& p) { WriteLe32(p, EntryAt(p, 2) + 40, 0x00100000); }, false},
      {"unpacked size unlike the entry", [](Bytes& p) { WriteLe32(p, EntryAt(p, 2) + 36, 299); }, false},
      {"unpacked size beyond what the code can make",
       [](Bytes& p) { WriteLe32(p, EntryAt(p, 2) + 36, 0x7FFFFFFF); }, false},
      {"packed code damaged",
       [](Bytes& p) {
         // The entry's offset counts from the data area, which starts after the 24-byte header.
         // Two 4-byte sizes follow there, then the escape at 8 and the code from 9.
         const size_t packedAt = 24 + archive_writer::ReadLe32(p, EntryAt(p, 2) + 32);
         p[packedAt + 9] = p[packedAt + 8];  // escape, then the end of the code
         // Asks for the repeated distance (code 3) before any copy has set one. With escape 0xFF
         // the code is stored as 3; with escape 0x00 it is stored one higher, as 4.
         p[packedAt + 10] = static_cast<uint8_t>(p[packedAt + 8] == 0xFF ? 0x03 : 0x04);
       },
       false},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.Name);
    // Fresh bytes for each case, so damages do not add up.
    Bytes plain = DamageFixture();
    d.Apply(plain);
    const int opened = Open(archive_writer::Inverted(plain));
    if (d.OpenFails) {
      EXPECT_EQ(opened, -1);
    } else {
      ASSERT_EQ(opened, 0);
      // One unreadable member is enough, because damage to one entry can leave the other intact.
      EXPECT_EQ(ReadMember("sub\\stored.bin") == std::string(300, 0x11) &&
                    ReadMember("sub\\packed.bin") == std::string(300, 0x22),
                false);
    }
    // Required for both kinds, so damage must be reported whether the open or a later read finds
    // it.
    EXPECT_NE(std::string(HostDebugOutput()).find("壊れています"), std::string::npos)
        << "no log line";
    // Frees the object for the next case, whose open would otherwise be refused.
    CloseArchiveObject(&archive_);
  }
}

}  // namespace
