// Archive-aware file access on real folders: archives beside their folders,
// nested folders, mixed case on a case-sensitive file system, both
// separators, the shared archive table and the handle limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/ArchiveFileAccess.h"
#include "core/FileAccess.h"
#include "core/StringRoutines.h"
#include "host/HostKernel.h"
#include "support/ArchiveWriter.h"
#include "support/LogFolder.h"
#include "support/ScratchFolder.h"

namespace {

using archive_writer::ArchiveWriter;
using archive_writer::Bytes;
using archive_writer::Storage;

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

class ArchivePathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitArchiveLayer();
    InstallFileAccessTable(nullptr);
    HostClearDebugOutput();
  }
  void TearDown() override {
    EndArchiveLayer();
    EXPECT_EQ(ArchiveLayer.OpenArchiveCount, 0) << "an archive is still referenced";
  }

  // Writes an archive with the given members (path, text) to a POSIX name below the folder.
  void WriteArchive(const std::string& relative,
                    const std::vector<std::pair<std::string, std::string>>& members) {
    ArchiveWriter writer;
    bool packed = false;
    for (const auto& [path, text] : members) {
      writer.AddFile(path, Text(text), packed ? Storage::Packed : Storage::Stored);
      packed = !packed;
    }
    folder_.WriteFile(relative, writer.Build());
  }

  // The whole file through the file-access layer; "<none>" when it does not open.
  static std::string ReadAll(const char* name) {
    const intptr_t handle = OpenFileAccess(name, 0, 1);
    if (handle == 0) return "<none>";
    std::string out;
    char buffer[5];
    int got;
    while ((got = ReadFileAccess(buffer, 1, sizeof buffer, handle)) > 0) out.append(buffer, got);
    EXPECT_EQ(GetFileAccessEof(handle), -1);
    EXPECT_EQ(CloseFileAccess(handle), 0);
    return out;
  }

  ScratchFolder folder_;
  LogFolder log_;
};

TEST_F(ArchivePathsTest, ServesAFolderFromTheArchiveBesideIt) {
  WriteArchive("DATA.ZKA", {{"img\\a.bmp", "member a"}, {"b.bmp", "member b"}});
  EXPECT_EQ(ReadAll("data\\img\\a.bmp"), "member a");
  EXPECT_EQ(ArchiveLayer.OpenArchiveCount, 1);
  const int index = ArchiveLayer.LastArchiveIndex;
  EXPECT_EQ(ArchiveLayer.OpenArchives[index]->ReferenceCount, 0) << "kept open, unreferenced";
  std::string expected = folder_.WindowsPath() + "\\DATA.ZKA";
  UpperCaseString(expected.data());
  EXPECT_EQ(std::string(ArchiveLayer.LastArchiveName), expected);
  EXPECT_EQ(ArchiveLayer.LastPrefixLength, static_cast<int>(expected.size() - 4));
  // The second file reuses the remembered archive without a new open.
  EXPECT_EQ(ReadAll("data\\b.bmp"), "member b");
  EXPECT_EQ(ArchiveLayer.OpenArchiveCount, 1);
  EXPECT_EQ(ArchiveLayer.LastArchiveIndex, index);
  EXPECT_EQ(ReadAll("data\\missing.bmp"), "<none>");
  EXPECT_EQ(ReadAll("data"), "<none>");
}

TEST_F(ArchivePathsTest, MixedCaseAndBothSeparators) {
  WriteArchive("PiruData.zKa", {{"Board.bmp", "board"}, {"sub\\Deep\\x.bin", "deep"}});
  folder_.WriteFile("Other/Inner/file.txt", "plain nested");
  // Doubled separators count as one, as they do for plain files (mended:
  // they were not served from the archive).
  const char* names[] = {"pirudata\\board.bmp",          "PIRUDATA\\BOARD.BMP",
                         "PiruData/Board.bmp",            "./pirudata\\.\\board.bmp",
                         "other\\..\\pirudata\\board.bmp", "pirudata\\\\board.bmp",
                         ".//pirudata/\\board.bmp"};
  for (const char* name : names) EXPECT_EQ(ReadAll(name), "board") << name;
  EXPECT_EQ(ReadAll("pirudata/SUB/deep\\X.BIN"), "deep");
  EXPECT_EQ(ReadAll((folder_.WindowsPath() + "\\PIRUDATA\\board.bmp").c_str()), "board");
  EXPECT_EQ(ReadAll("other/inner\\FILE.TXT"), "plain nested");
  EXPECT_EQ(ReadAll("other\\\\inner//FILE.TXT"), "plain nested");
}

TEST_F(ArchivePathsTest, ArchivesOfDeeperFolders) {
  // game\ is a real folder; game\data\ is served from game\data.ZKA.
  folder_.WriteFile("game/readme.txt", "plain");
  WriteArchive("game/Data.ZKA", {{"a.bin", "deeper archive"}});
  EXPECT_EQ(ReadAll("GAME\\DATA\\A.BIN"), "deeper archive");
  EXPECT_EQ(ReadAll("game\\readme.txt"), "plain");
  // An archive of an outer folder wins: it is found first.
  WriteArchive("Game.zka", {{"data\\a.bin", "outer archive"}});
  EndArchiveLayer();  // a library end and a new start: no archive remembered
  InitArchiveLayer();
  EXPECT_EQ(ReadAll("game\\data\\a.bin"), "outer archive");
  EXPECT_EQ(ReadAll("game\\readme.txt"), "<none>");
}

TEST_F(ArchivePathsTest, OnlyTheFolderOfTheArchiveIsCovered) {
  WriteArchive("data.zka", {{"both.txt", "from the archive"}});
  folder_.WriteFile("data/both.txt", "from the folder");
  folder_.WriteFile("data/only-in-folder.txt", "folder only");
  folder_.WriteFile("data2/x.txt", "data2 is its own folder");
  folder_.WriteFile("datax.txt", "beside");
  EXPECT_EQ(ReadAll("data\\both.txt"), "from the archive");
  EXPECT_EQ(ReadAll("data\\only-in-folder.txt"), "<none>");
  EXPECT_EQ(ReadAll("data2\\x.txt"), "data2 is its own folder");
  EXPECT_EQ(ReadAll("datax.txt"), "beside");
  // A doubled separator is one: the archive covers that name too.
  EXPECT_EQ(ReadAll("data\\\\both.txt"), "from the archive");
}

TEST_F(ArchivePathsTest, AFileThatIsNoArchiveIsNoCover) {
  folder_.WriteFile("junk.zka", "this is not an archive at all");
  folder_.WriteFile("junk/a.txt", "junk folder");
  EXPECT_EQ(ReadAll("junk\\a.txt"), "junk folder");
  // A damaged archive is no cover either, and says so in the log.
  Bytes damaged = ArchiveWriter().Build(false);
  archive_writer::WriteLe32(damaged, archive_writer::HeaderIndexSizeAt, 0x7FFFFFFF);
  folder_.WriteFile("bad.zka", archive_writer::Inverted(damaged));
  folder_.WriteFile("bad/a.txt", "bad folder");
  EXPECT_EQ(ReadAll("bad\\a.txt"), "bad folder");
  EXPECT_NE(std::string(HostDebugOutput()).find("壊れています"), std::string::npos);
}

// Mended fault: an archive named after any folder above the program
// replaced its data. Only the folders the path itself names are looked for:
// those a relative path lists after the current folder (".." steps
// included), or every folder of an absolute path.
TEST_F(ArchivePathsTest, APlantedArchiveAboveTheProgramIsNoCover) {
  folder_.WriteFile("outer/game/pirudata/title.bmp", "real title");
  folder_.WriteFile("outer/game/pirudata/other.bmp", "real other");
  WriteArchive("outer.ZKA", {{"game\\pirudata\\title.bmp", "planted outer"}});
  WriteArchive("outer/game.ZKA",
               {{"pirudata\\title.bmp", "planted game"}, {"pirudata\\other.bmp", "planted other"}});
  WriteArchive("outer/data.ZKA", {{"x.bmp", "data beside the game"}});
  WriteArchive("outer/game/sounds.ZKA", {{"a.wav", "sound member"}});
  ASSERT_TRUE(SetCurrentDirectoryA((folder_.WindowsPath() + "\\outer\\game").c_str()));
  const std::string absolute = folder_.WindowsPath() + "\\outer\\game\\pirudata\\title.bmp";
  const struct {
    std::string name;
    const char* expected;
  } cases[] = {
      {absolute, "planted outer"},  // an absolute path names every folder it lists
      {"pirudata\\title.bmp", "real title"},  // the archive just used is not named here
      {"./pirudata/title.bmp", "real title"},
      {"sounds\\a.wav", "sound member"},
      {"..\\data\\x.bmp", "data beside the game"},
      // "..\game" names the game's folder: its archive in the parent counts.
      {"..\\game\\pirudata\\title.bmp", "planted game"},
      {"pirudata\\other.bmp", "real other"},
      {"pirudata\\..\\..\\game\\pirudata\\other.bmp", "planted other"},
      {"pirudata\\title.bmp", "real title"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadAll(c.name.c_str()), c.expected) << c.name;
  ASSERT_TRUE(SetCurrentDirectoryA(folder_.WindowsPath().c_str()));
}

int OpenDescriptors() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// Whatever the layer opens, finds or refuses, it keeps no file open once
// the handles are closed and the layer has ended, and it never moves the
// current folder: a program that writes its own files beside it can always
// do so.
TEST_F(ArchivePathsTest, TheLayerLeavesNoFileOpenAndTheFolderWhereItWas) {
  WriteArchive("data.zka", {{"a.bin", "a"}, {"sub\\b.bin", "b"}});
  folder_.WriteFile("plain.txt", "plain");
  folder_.WriteFile("junk.zka", "no archive");
  folder_.WriteFile("junk/c.txt", "c");
  const std::filesystem::path before = std::filesystem::current_path();
  const int descriptors = OpenDescriptors();
  const char* names[] = {"data\\a.bin",     "data\\sub\\b.bin", "data\\missing", "plain.txt",
                         "junk\\c.txt",     "..\\nowhere\\x",  "data\\\\a.bin", "\\\\x\\y"};
  for (int round = 0; round < 3; ++round) {
    for (const char* name : names) ReadAll(name);
  }
  EndArchiveLayer();
  EXPECT_EQ(ArchiveLayer.OpenArchiveCount, 0);
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_EQ(std::filesystem::current_path(), before);
  InitArchiveLayer();
}

TEST_F(ArchivePathsTest, ReadsCountBytesFromArchivesAndElementsFromFiles) {
  WriteArchive("pack.zka", {{"twelve.bin", "0123456789AB"}});
  folder_.WriteFile("twelve.bin", "0123456789AB");
  char buffer[16];
  const intptr_t member = OpenFileAccess("pack\\twelve.bin", 0, 1);
  const intptr_t plain = OpenFileAccess("twelve.bin", 0, 1);
  ASSERT_NE(member, 0);
  ASSERT_NE(plain, 0);
  EXPECT_EQ(static_cast<uintptr_t>(member) & ~uintptr_t{0x0FFFFFFF}, ArchiveHandleTag);
  EXPECT_EQ(ReadFileAccess(buffer, 4, 3, member), 12);
  EXPECT_EQ(ReadFileAccess(buffer, 4, 3, plain), 3);
  EXPECT_EQ(SeekFileAccess(member, -5, 2), 0);
  EXPECT_EQ(TellFileAccess(member), 7);
  EXPECT_EQ(ReadFileAccess(buffer, 4, 3, member), 5) << "a member delivers the bytes that remain";
  EXPECT_EQ(SeekFileAccess(plain, -5, 2), 0);
  EXPECT_EQ(ReadFileAccess(buffer, 4, 3, plain), 1);
  EXPECT_EQ(ReadFileAccess(buffer, SIZE_MAX / 2, 4, member), 0) << "an overflowing request";
  EXPECT_EQ(CloseFileAccess(member), 0);
  EXPECT_EQ(CloseFileAccess(plain), 0);
  // Closed and foreign handles are refused.
  for (intptr_t bad : {member, plain, intptr_t{0}, static_cast<intptr_t>(ArchiveHandleTag | 600),
                       intptr_t{5}}) {
    EXPECT_EQ(CloseFileAccess(bad), -1);
    EXPECT_EQ(TellFileAccess(bad), -1);
    EXPECT_EQ(SeekFileAccess(bad, 0, 0), -1);
    EXPECT_EQ(ReadFileAccess(buffer, 1, 1, bad), -1);
    EXPECT_EQ(GetFileAccessEof(bad), -1);
  }
  EXPECT_EQ(ArchiveLayer.HandleCount, 0);
}

TEST_F(ArchivePathsTest, TheHandleTableHoldsFiveHundredTwelve) {
  WriteArchive("many.zka", {{"m.bin", "m"}});
  std::vector<intptr_t> handles;
  for (int i = 0; i < ArchiveHandleLimit; ++i) {
    handles.push_back(OpenFileAccess("many\\m.bin", 0, 1));
    ASSERT_NE(handles.back(), 0) << i;
  }
  EXPECT_EQ(ArchiveLayer.OpenArchives[ArchiveLayer.LastArchiveIndex]->ReferenceCount, ArchiveHandleLimit);
  HostClearDebugOutput();
  EXPECT_EQ(OpenFileAccess("many\\m.bin", 0, 1), 0);
  EXPECT_NE(std::string(HostDebugOutput()).find("同時に開けるファイルの数が限界を超えました"),
            std::string::npos);
  EXPECT_EQ(CloseFileAccess(handles[100]), 0);
  const intptr_t again = OpenFileAccess("many\\m.bin", 0, 1);
  EXPECT_EQ(again, handles[100]) << "the first free slot";
  for (intptr_t handle : handles) EXPECT_EQ(CloseFileAccess(handle), 0);
  EXPECT_EQ(ArchiveLayer.OpenArchives[ArchiveLayer.LastArchiveIndex]->ReferenceCount, 0);
}

TEST_F(ArchivePathsTest, ReferencedArchivesOutliveTheLayerEnd) {
  WriteArchive("keep.zka", {{"k.bin", "kept"}});
  const intptr_t handle = OpenFileAccess("keep\\k.bin", 0, 1);
  ASSERT_NE(handle, 0);
  EndArchiveLayer();
  EXPECT_EQ(ArchiveLayer.OpenArchiveCount, 1);
  char buffer[4];
  EXPECT_EQ(ReadFileAccess(buffer, 1, 4, handle), 4);
  EXPECT_EQ(CloseFileAccess(handle), 0);
}

TEST_F(ArchivePathsTest, LongPathsFailCleanly) {
  const std::string deep = "data\\" + std::string(300, 'x') + ".bin";
  WriteArchive("data.zka", {{"a.bin", "a"}});
  EXPECT_EQ(ReadAll(deep.c_str()), "<none>");
  EXPECT_EQ(ReadAll("data\\a.bin"), "a");
}

}  // namespace
