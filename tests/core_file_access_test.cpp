// The file-access table and its plain set, memory streams, the two stream
// tables, temporary files and the path routines.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <filesystem>
#include <string>

#include "core/ArchiveFileAccess.h"
#include "core/FileAccess.h"
#include "core/FilePaths.h"
#include "core/MemoryStream.h"
#include "core/PlainFile.h"
#include "core/StreamFunctions.h"
#include "core/SystemState.h"
#include "core/StringRoutines.h"
#include "core/TempFile.h"
#include "host/HostKernel.h"
#include "host/HostPaths.h"
#include "support/ScratchFolder.h"

namespace {

// ---- Plain files ----

class PlainFileTest : public ::testing::Test {
 protected:
  // Each byte is the digit of its own offset, so the data read shows directly where a read began.
  void SetUp() override { folder_.WriteFile("ten.bin", "0123456789"); }
  ScratchFolder folder_;
};

TEST_F(PlainFileTest, ReadsWholeElementsOnly) {
  // The name differs in case from the file written, so this also checks that lookup ignores case.
  // An open returns 0 on failure; otherwise the handle is the address of a PlainFile, as the cast
  // below relies on.
  const intptr_t file = OpenPlainFile("TEN.BIN", 0, 1);
  ASSERT_NE(file, 0);
  EXPECT_EQ(reinterpret_cast<PlainFile*>(file)->FileSize, 10u);
  char buffer[40] = {};
  ASSERT_EQ(SeekPlainFile(file, 4, 0), 0);
  EXPECT_EQ(ReadPlainFile(buffer, 4, 10, file), 1) << "6 bytes left: one element of 4";
  EXPECT_EQ(std::string(buffer, 4), "4567");
  EXPECT_EQ(TellPlainFile(file), 8);
  // The read above fell short of its 10 elements, yet the end is not flagged; that happens at the
  // next read, which can deliver no element at all.
  EXPECT_EQ(GetPlainFileEof(file), 0);
  EXPECT_EQ(ReadPlainFile(buffer, 4, 1, file), 0) << "2 bytes are never half an element";
  EXPECT_EQ(GetPlainFileEof(file), -1);
  EXPECT_EQ(TellPlainFile(file), 8);
  EXPECT_EQ(ReadPlainFile(buffer, 1, 5, file), 2);
  // An element size of 0 must return 0 and not divide by it.
  EXPECT_EQ(ReadPlainFile(buffer, 0, 5, file), 0);
  // A product that does not fit 64 bits is cut to what the file holds.
  ASSERT_EQ(SeekPlainFile(file, 0, 0), 0);
  EXPECT_EQ(ReadPlainFile(buffer, SIZE_MAX / 2, 4, file), 0);
  // The product is 2^64 + 2 and would wrap to 2 bytes, giving one element. Cut to the 10 bytes of
  // the file instead, it gives 5 elements of 2.
  EXPECT_EQ(ReadPlainFile(buffer, 2, SIZE_MAX / 2 + 2, file), 5);
  EXPECT_EQ(CheckPlainFileIdle(file), 1);
  EXPECT_EQ(ClosePlainFile(file), 0);
}

TEST_F(PlainFileTest, SeeksFromEachOrigin) {
  const intptr_t file = OpenPlainFile("ten.bin", 0, 1);
  ASSERT_NE(file, 0);
  struct Case {
    int Offset, Origin, Result, Position;
  };
  // The rows build on each other, each starting where the last one ended: 3, then 3 + 2 = 5, then
  // 10 - 1 = 9. A target before the start is refused and leaves 9 in place, while 15, past the
  // end, is accepted. The unknown origin 9 counts from the start.
  const Case cases[] = {{3, 0, 0, 3}, {2, 1, 0, 5}, {-1, 2, 0, 9},  {-20, 1, -1, 9},
                        {-1, 0, -1, 9}, {15, 0, 0, 15}, {-10, 2, 0, 0}, {6, 9, 0, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Offset) + "/" + std::to_string(c.Origin));
    EXPECT_EQ(SeekPlainFile(file, c.Offset, c.Origin), c.Result);
    EXPECT_EQ(TellPlainFile(file), c.Position);
  }
  char bytes[20];
  ReadPlainFile(bytes, 1, 20, file);
  // The first read takes the 4 bytes left after position 6; this one gets nothing, which sets the
  // end flag.
  ReadPlainFile(bytes, 1, 20, file);
  ASSERT_EQ(GetPlainFileEof(file), -1);
  EXPECT_EQ(SeekPlainFile(file, -1, 0), -1);
  EXPECT_EQ(GetPlainFileEof(file), -1) << "a refused seek changes nothing";
  EXPECT_EQ(SeekPlainFile(file, 0, 2), 0);
  EXPECT_EQ(GetPlainFileEof(file), 0) << "a seek clears the end";
  ASSERT_EQ(SeekPlainFile(file, 7, 0), 0);
  // Reads a byte after the seek, because TellPlainFile alone would not show that the underlying
  // file moved too.
  ASSERT_EQ(ReadPlainFile(bytes, 1, 1, file), 1);
  EXPECT_EQ(bytes[0], '7') << "the platform's position follows";
  ClosePlainFile(file);
}

TEST_F(PlainFileTest, OpenFailsForMissingFilesAndFolders) {
  folder_.MakeFolder("sub");
  EXPECT_EQ(OpenPlainFile("missing.bin", 0, 1), 0);
  // A folder exists under this name, but it must be refused like a missing file.
  EXPECT_EQ(OpenPlainFile("sub", 0, 1), 0);
}

// ---- The table ----

int RecordedSlot = -1;
intptr_t RecordOpen(const char*, int, int) { return RecordedSlot = 0, 77; }
int RecordClose(intptr_t) { return RecordedSlot = 1, 0; }
int RecordTell(intptr_t) { return RecordedSlot = 2, 0; }
int RecordSeek(intptr_t, int, int) { return RecordedSlot = 3, 0; }
int RecordRead(void*, size_t, size_t, intptr_t) { return RecordedSlot = 4, 0; }
int RecordEof(intptr_t) { return RecordedSlot = 5, 0; }
int RecordIdle(intptr_t) { return RecordedSlot = 6, 0; }
int RecordSetDirectory(const char*) { return RecordedSlot = 7, 0; }
int RecordGetDirectory(char*) { return RecordedSlot = 8, 0; }

class FileAccessTableTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Cleared before the install: a null table makes InstallFileAccessTable choose a set by this
    // flag, and the plain set would otherwise stay in place for later tests.
    SystemState.PlainFilesOnly = 0;
    InstallFileAccessTable(nullptr);
  }
};

TEST_F(FileAccessTableTest, DispatchesToTheInstalledSlots) {
  const FileAccessTable own = {RecordOpen, RecordClose, RecordTell,         RecordSeek,        RecordRead,
                               RecordEof,  RecordIdle,  RecordSetDirectory, RecordGetDirectory};
  EXPECT_EQ(InstallFileAccessTable(&own), 0);
  char buffer[8];
  // Listed in the order of the table's slots, so index 3 calls SeekFileAccess and must reach
  // RecordSeek, which stores 3. Two swapped slots would show up as a wrong number.
  const std::function<void()> calls[] = {
      [] { EXPECT_EQ(OpenFileAccess("x", 0, 1), 77); }, [] { CloseFileAccess(1); },
      [] { TellFileAccess(1); },
      [] { SeekFileAccess(1, 0, 0); },
      [&] { ReadFileAccess(buffer, 1, 1, 1); },
      [] { GetFileAccessEof(1); },
      [] { CheckFileAccessIdle(1); },
      [] { SetFileAccessDirectory("x"); },
      [&] { GetFileAccessDirectory(buffer); },
  };
  for (int slot = 0; slot < 9; ++slot) {
    calls[slot]();
    EXPECT_EQ(RecordedSlot, slot);
  }
}

TEST_F(FileAccessTableTest, InstallsTheArchiveSetUnlessPlainFilesOnly) {
  EXPECT_EQ(GetInstalledFileAccessTable()->Open, OpenArchiveAwareFile) << "the load value";
  SystemState.PlainFilesOnly = 1;
  InstallFileAccessTable(nullptr);
  EXPECT_EQ(GetInstalledFileAccessTable()->Open, OpenPlainFile);
  EXPECT_EQ(GetInstalledFileAccessTable()->GetDirectory, GetPlainFileDirectory);
  SystemState.PlainFilesOnly = 0;
  InstallFileAccessTable(nullptr);
  EXPECT_EQ(GetInstalledFileAccessTable()->Read, ReadArchiveAwareFile);
}

TEST_F(FileAccessTableTest, DirectoryResultsDifferBetweenTheSets) {
  ScratchFolder folder;
  folder.MakeFolder("Sub");
  char before[MAX_PATH];
  // The two sets report differently: the archive-aware functions return 0 for success and -1 for
  // failure, while the plain ones return the path length, or non-zero for success and 0 for
  // failure.
  ASSERT_EQ(GetArchiveAwareDirectory(before), 0);
  EXPECT_EQ(std::string(before), folder.WindowsPath());
  EXPECT_EQ(SetArchiveAwareDirectory("sub"), 0);
  EXPECT_EQ(SetArchiveAwareDirectory("missing"), -1);
  char inside[MAX_PATH];
  const int length = GetPlainFileDirectory(inside);
  EXPECT_EQ(length, static_cast<int>(std::strlen(inside)));
  // The directory was entered as "sub" but is reported in the spelling it has on disk.
  EXPECT_EQ(std::string(inside), folder.WindowsPath() + "\\Sub");
  EXPECT_NE(SetPlainFileDirectory(before), 0) << "the platform's success value";
  EXPECT_EQ(SetPlainFileDirectory("missing"), 0);
}

// ---- Memory streams and the stream tables ----

TEST(MemoryStreamTest, DeliversAShortLastElement) {
  char data[10];
  // Copies the ten digits without a terminator, so the stream covers exactly the array.
  std::memcpy(data, "0123456789", 10);
  const intptr_t stream = OpenMemoryStream(data, 10);
  ASSERT_NE(stream, 0);
  char out[40] = {};
  ASSERT_EQ(SeekMemoryStream(stream, 4, 0), 0);
  EXPECT_EQ(ReadMemoryStream(out, 4, 10, stream), 1);
  EXPECT_EQ(std::string(out, 4), "4567");
  // Clears the 4567 of the previous read; otherwise the two bytes of the short element would be
  // followed by old data and not by a terminator.
  std::memset(out, 0, sizeof out);
  EXPECT_EQ(ReadMemoryStream(out, 4, 10, stream), 1) << "the last 2 bytes as one element";
  EXPECT_EQ(std::string(out), "89");
  // Position 10 is reached, but the end is flagged only by the next read, which finds nothing. The
  // flag is 1 here, where plain files give -1.
  EXPECT_EQ(GetMemoryStreamEof(stream), 0);
  EXPECT_EQ(ReadMemoryStream(out, 4, 10, stream), 0);
  EXPECT_EQ(GetMemoryStreamEof(stream), 1);
  ASSERT_EQ(SeekMemoryStream(stream, 0, 0), 0);
  EXPECT_EQ(ReadMemoryStream(out, 3, 0, stream), 0);
  // All 10 bytes are delivered and count as one short element, where the plain file returns 0 for
  // the same request.
  EXPECT_EQ(ReadMemoryStream(out, SIZE_MAX / 2, 4, stream), 1) << "an overflowing request";
  EXPECT_EQ(TellMemoryStream(stream), 10);
  EXPECT_EQ(CheckMemoryStreamIdle(stream), 1);
  EXPECT_EQ(CloseMemoryStream(stream), 0);
  // A negative size is refused with 0, the same value as a failed open.
  EXPECT_EQ(OpenMemoryStream(data, -1), 0);
}

TEST(MemoryStreamTest, SeeksClampedAndClearsTheEnd) {
  char data[10] = {};
  const intptr_t stream = OpenMemoryStream(data, 10);
  struct Case {
    int Offset, Origin, Position;
  };
  // The rows build on each other: -5 stops at 0, 20 past the end stops at 10, then 3, 3 + 4 = 7,
  // 10 - 2 = 8, and 8 - 9 stops at 0. An unknown origin counts from the start. Unlike a plain
  // file, the stream never refuses these seeks but clamps them to 0 to 10.
  const Case cases[] = {{-5, 0, 0}, {20, 2, 10}, {3, 0, 3}, {4, 1, 7}, {-2, 2, 8}, {-9, 1, 0}, {5, 9, 5}};
  for (const Case& c : cases) {
    EXPECT_EQ(SeekMemoryStream(stream, c.Offset, c.Origin), 0);
    EXPECT_EQ(TellMemoryStream(stream), c.Position);
  }
  char out[10];
  ReadMemoryStream(out, 1, 10, stream);
  ReadMemoryStream(out, 1, 10, stream);
  ASSERT_EQ(GetMemoryStreamEof(stream), 1);
  // Out of range, yet it succeeds at position 0 and so clears the end flag, which a refused seek
  // on a plain file leaves set.
  EXPECT_EQ(SeekMemoryStream(stream, -5, 0), 0);
  EXPECT_EQ(GetMemoryStreamEof(stream), 0) << "a seek clears the end";
  CloseMemoryStream(stream);
}

TEST(MemoryStreamTest, WritesWholeElementsOnly) {
  char data[10];
  std::memset(data, '.', sizeof data);
  const intptr_t stream = OpenMemoryStream(data, 10);
  EXPECT_EQ(WriteMemoryStream("abcdefgh", 4, 2, stream), 2);
  EXPECT_EQ(WriteMemoryStream("ABCD", 4, 1, stream), 0) << "2 bytes of room: no part of an element";
  EXPECT_EQ(std::string(data, 10), "abcdefgh..");
  // Fills bytes 8 and 9, which shows that the write turned down above did not move the position.
  EXPECT_EQ(WriteMemoryStream("xy", 1, 2, stream), 2);
  EXPECT_EQ(WriteMemoryStream("z", 1, 1, stream), 0);
  EXPECT_EQ(GetMemoryStreamEof(stream), 1);
  EXPECT_EQ(std::string(data, 10), "abcdefghxy");
  CloseMemoryStream(stream);
}

TEST(StreamTablesTest, HoldTheSixOperationsInSlotOrder) {
  StreamFunctions* files = GetFileStreamFunctions();
  StreamFunctions* memory = GetMemoryStreamFunctions();
  // One entry in each table is wiped, so the checks below pass only if FillStreamFunctionTables
  // really writes them. It also restores the tables for later tests.
  files->Read = nullptr;  // start-up fills them again
  memory->Close = nullptr;
  FillStreamFunctionTables();
  // The file table holds the dispatching functions, not those of the plain or archive set, so
  // streams follow whichever access table is installed at the time of the call.
  EXPECT_EQ(files->Tell, TellFileAccess);
  EXPECT_EQ(files->Seek, SeekFileAccess);
  EXPECT_EQ(files->Read, ReadFileAccess);
  EXPECT_EQ(files->Eof, GetFileAccessEof);
  EXPECT_EQ(files->IdleCheck, CheckFileAccessIdle);
  EXPECT_EQ(files->Close, CloseFileAccess);
  EXPECT_EQ(memory->Tell, TellMemoryStream);
  EXPECT_EQ(memory->Seek, SeekMemoryStream);
  EXPECT_EQ(memory->Read, ReadMemoryStream);
  EXPECT_EQ(memory->Eof, GetMemoryStreamEof);
  EXPECT_EQ(memory->IdleCheck, CheckMemoryStreamIdle);
  EXPECT_EQ(memory->Close, CloseMemoryStream);
}

TEST(StreamTablesTest, AStreamRecordReadsAFileOfTheLayer) {
  ScratchFolder folder;
  folder.WriteFile("f.txt", "stream me");
  // Comes before the open, because the installed table's Open is the archive-aware one; the layer
  // is ended only after the stream is closed.
  InitArchiveLayer();
  StreamRecord record{*GetFileStreamFunctions(), OpenFileAccess("f.txt", 0, 1)};
  ASSERT_NE(record.Data, 0);
  // Larger than the 9 bytes of the file and zeroed, so the text read ends in a terminator.
  char out[16] = {};
  EXPECT_EQ(record.Functions.Read(out, 1, sizeof out, record.Data), 9);
  EXPECT_EQ(std::string(out), "stream me");
  EXPECT_EQ(record.Functions.Read(out, 1, sizeof out, record.Data), 0);
  EXPECT_NE(record.Functions.Eof(record.Data), 0);
  EXPECT_EQ(record.Functions.Close(record.Data), 0);
  EndArchiveLayer();
}

// ---- Temporary files ----

TEST(TempFileTest, MakesANewEmptyFileInTheTemporaryFolder) {
  char name[MAX_PATH] = {};
  HANDLE file = CreateTempFile(name);
  ASSERT_NE(file, nullptr);
  char folder[MAX_PATH];
  ASSERT_GT(GetTempPathA(MAX_PATH, folder), 0u);
  const std::string full = name;
  // A search for the folder at position 0 only, which makes this a test that the name begins with
  // it.
  ASSERT_EQ(full.rfind(folder, 0), 0u) << full;
  // GetTempPathA ends the folder with a separator, so the file name starts right at this offset.
  EXPECT_EQ(full.substr(std::strlen(folder), 3), "tmp");
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(file, "abc", 3, &written, nullptr));
  EXPECT_TRUE(CloseHandle(file));
  // The standard library needs the host's own form of the path, so the name is converted before
  // the size is read.
  std::string posix;
  ASSERT_TRUE(HostWindowsToPosixPath(name, &posix));
  EXPECT_EQ(std::filesystem::file_size(posix), 3u);
  EXPECT_TRUE(DeleteFileA(name));

  // The name is optional; a caller that passes null gets the handle alone.
  HANDLE second = CreateTempFile(nullptr);
  ASSERT_NE(second, nullptr);
  CloseHandle(second);
}

// ---- Paths ----

struct PathCase {
  const char* Path;
  const char* Base;
  int Result;
  // Compared only when Result is 0; a failed call promises nothing about the buffer.
  const char* Expected;
};

TEST(FilePathsTest, ResolvesAgainstABase) {
  // A leading ".." removes one folder of the base, so C:\one\two becomes C:\one, and surplus ones
  // stop at the drive root. A path with a drive ignores the base, even without a separator after
  // the colon. An empty component fails the call, a final "." or ".." is kept as text, and a
  // trailing separator is dropped.
  const PathCase cases[] = {
      {"..\\file.txt", "C:\\one\\two", 0, "C:\\one\\file.txt"},
      {"\\file.txt", "D:\\base\\dir", 0, "D:\\file.txt"},
      {"a\\\\b", "C:\\x", -1, ""},
      {"..\\..\\..\\f", "C:\\one", 0, "C:\\f"},
      {"..\\f", "C:\\", 0, "C:\\f"},
      {"e:/Data/./x.bmp", "C:\\x", 0, "e:\\Data\\x.bmp"},
      {"E:data", "C:\\x", 0, "E:\\data"},
      {"sub/.", "C:\\x\\", 0, "C:\\x\\sub\\."},
      {"sub\\..", "C:\\x", 0, "C:\\x\\sub\\.."},
      {"sub\\", "C:\\x", 0, "C:\\x\\sub"},
      {"表\\ソ", "C:\\x", 0, "C:\\x\\表\\ソ"},  // second bytes 0x5C stay inside
      {"..\\y", "C:\\表", 0, "C:\\y"},
      {nullptr, "C:\\base", 0, "C:\\base"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.Path ? c.Path : "(null)");
    char out[FullPathBufferSize] = {};
    ASSERT_EQ(ResolveFullPath(c.Path, out, c.Base), c.Result);
    if (c.Result == 0) {
      EXPECT_EQ(std::string(out), c.Expected);
    }
  }
}

TEST(FilePathsTest, RefusesResultsPastTheBuffer) {
  char out[FullPathBufferSize];
  // One place is kept for the terminator and 5 for the prefix, so the result fills the buffer
  // exactly; the extra letter below is the first length refused.
  const std::string fits(FullPathBufferSize - 1 - 5, 'a');  // "C:\x\" + name
  EXPECT_EQ(ResolveFullPath(fits.c_str(), out, "C:\\x"), 0);
  EXPECT_EQ(std::strlen(out), static_cast<size_t>(FullPathBufferSize - 1));
  EXPECT_EQ(ResolveFullPath((fits + "b").c_str(), out, "C:\\x"), -1);
  EXPECT_EQ(ResolveUpperCaseFullPath(std::string(300, 'a').c_str(), out), -1);
}

TEST(FilePathsTest, ResolvesUpperCaseAgainstTheCurrentDirectory) {
  ScratchFolder folder;
  std::string current = folder.WindowsPath();
  // The expected folder is put into upper case in place, since the function converts the directory
  // it adds as well as the name it is given.
  UpperCaseString(current.data());
  char out[UpperCaseFullPathBufferSize];
  // The img folder is cancelled by the ".." after it and both kinds of slash become a backslash.
  // The double-byte character must survive, its second byte being neither a separator nor a letter
  // to convert.
  ASSERT_EQ(ResolveUpperCaseFullPath("data/img\\..\\ab表.bmp", out), 0);
  EXPECT_EQ(std::string(out), current + "\\DATA\\AB表.BMP");
  ASSERT_EQ(ResolveUpperCaseFullPath("c:/x/./y", out), 0);
  EXPECT_EQ(std::string(out), "C:\\X\\Y");
  ASSERT_EQ(ResolveUpperCaseFullPath(nullptr, out), 0);
  EXPECT_EQ(std::string(out), current);
  EXPECT_EQ(ResolveUpperCaseFullPath("a\\\\b", out), -1);
}

TEST(FilePathsTest, SplitsAtTheLastSeparator) {
  struct Case {
    const char* Path;
    const char* Name;
    const char* Directory;
  };
  // The separator itself goes to neither part. A colon counts as one too, so "C:file.bmp" leaves
  // the directory "C" without its colon. With no separator the whole path is the name, and after a
  // trailing one the name is empty.
  const Case cases[] = {
      {"C:file.bmp", "file.bmp", "C"},
      {"a\\b/c.txt", "c.txt", "a\\b"},
      {"plain.txt", "plain.txt", ""},
      {"dir\\表", "表", "dir"},  // the 0x5C of 表 is no separator
      {"dir\\", "", "dir"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    char name[FullPathBufferSize];
    char directory[FullPathBufferSize];
    ASSERT_EQ(SplitFilePath(c.Path, name, directory), 0);
    EXPECT_EQ(std::string(name), c.Name);
    EXPECT_EQ(std::string(directory), c.Directory);
  }
  // Too long a path is refused, and with both outputs null the result is the only thing to check.
  EXPECT_EQ(SplitFilePath(std::string(300, 'a').c_str(), nullptr, nullptr), -1);
}

}  // namespace
