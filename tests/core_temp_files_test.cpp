// Temporary files in a shared folder that others can write: private names of
// 64 random bits, made in one step owner-only, never through a name someone
// else took, and none left behind by the library's end.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "core/TempFile.h"
#include "host/HostKernel.h"
#include "host/HostPaths.h"
#include "host/HostTempFiles.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

// Draws from a script, for tests that must know the names to come.
std::vector<uint64_t> ScriptedDraws;
size_t NextDraw = 0;
uint64_t ScriptedSource() {
  const uint64_t bits = ScriptedDraws[NextDraw % ScriptedDraws.size()];
  ++NextDraw;
  return bits;
}

// The temporary folder is a fresh folder of the test's own.
class TempFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.MakeFolder("temp");
    temp_ = folder_.PosixPath() + "/temp";
    ASSERT_EQ(setenv("TMPDIR", temp_.c_str(), 1), 0);
  }
  void TearDown() override {
    HostSetTempNameSource(nullptr);
    RemoveLeftoverTempFiles();
    unsetenv("TMPDIR");
  }

  // CreateTempFile's file, closed; its POSIX name, "" when none was made.
  static std::string MakeOne() {
    char name[MAX_PATH] = {};
    HANDLE file = CreateTempFile(name);
    if (file == nullptr) return "";
    CloseHandle(file);
    std::string posix;
    EXPECT_TRUE(HostWindowsToPosixPath(name, &posix));
    return posix;
  }

  std::string Named(uint64_t bits) const {
    char name[64];
    std::snprintf(name, sizeof name, "/tmp%016llX.tmp", static_cast<unsigned long long>(bits));
    return temp_ + name;
  }

  ScratchFolder folder_;
  std::string temp_;
};

// Mended fault: names had 16 bits and files were made 0666 less the umask,
// so the music copy was readable by every user.
TEST_F(TempFilesTest, NamesHaveSixtyFourRandomBitsAndFilesAreOwnerOnly) {
  const mode_t previous = umask(0);
  const std::string first = MakeOne();
  const std::string second = MakeOne();
  umask(previous);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  const std::regex pattern(std::regex_replace(temp_, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                           "/tmp[0-9A-F]{16}\\.tmp");
  for (const std::string& name : {first, second}) {
    EXPECT_TRUE(std::regex_match(name, pattern)) << name;
    struct stat info {};
    ASSERT_EQ(lstat(name.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
  }
}

// Mended fault: with every 16-bit name present, the MIDI copy and a movie's
// copy could not be made.
TEST_F(TempFilesTest, AFolderFullOfShortNamesStillGivesAFile) {
  for (unsigned number = 1; number <= 0xFFFF; ++number) {
    char name[32];
    std::snprintf(name, sizeof name, "/tmp%X.tmp", number);
    const int fd = open((temp_ + name).c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0) << name;
    close(fd);
  }
  EXPECT_FALSE(MakeOne().empty());
}

// Mended fault: the file was made, deleted and made again, and another user
// could take the name in between. A name someone holds, a link to a file of
// theirs included, is never opened: the next draw is taken, and a folder
// where every draw is taken gives no file rather than a wait.
TEST_F(TempFilesTest, ANameTakenByAnotherIsNeverUsed) {
  std::ofstream(temp_ + "/victim") << "keep";
  ScriptedDraws = {0x1111222233334444u, 0x5555666677778888u, 0x0123456789ABCDEFu};
  NextDraw = 0;
  HostSetTempNameSource(ScriptedSource);
  fs::create_symlink(temp_ + "/victim", Named(ScriptedDraws[0]));
  std::ofstream(Named(ScriptedDraws[1])) << "theirs";
  const std::string made = MakeOne();
  EXPECT_EQ(made, Named(ScriptedDraws[2]));
  EXPECT_TRUE(fs::is_symlink(Named(ScriptedDraws[0])));
  std::ifstream victim(temp_ + "/victim");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "keep");
  std::ifstream theirs(Named(ScriptedDraws[1]));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(theirs), {}), "theirs");

  // Between two calls the first name was deleted and taken by a link: the
  // same draw again is refused, not followed.
  ASSERT_EQ(unlink(made.c_str()), 0);
  fs::create_symlink(temp_ + "/victim", made);
  ScriptedDraws = {0x0123456789ABCDEFu};
  NextDraw = 0;
  EXPECT_EQ(MakeOne(), "");
  EXPECT_GT(NextDraw, 1u) << "a few draws, then a refusal";
  EXPECT_LE(NextDraw, 1000u);
  EXPECT_TRUE(fs::is_symlink(made));
}

// The loaders delete their own files; the library's end deletes whatever of
// its own is still there, and nothing else.
TEST_F(TempFilesTest, TheEndRemovesOnlyItsOwnLeftovers) {
  const std::string deleted = MakeOne();
  const std::string left = MakeOne();
  ASSERT_FALSE(left.empty());
  ASSERT_EQ(unlink(deleted.c_str()), 0);
  std::ofstream(temp_ + "/tmp0000000000000000.tmp") << "not ours";
  RemoveLeftoverTempFiles();
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(temp_ + "/tmp0000000000000000.tmp"));
  // A second end finds nothing to do.
  RemoveLeftoverTempFiles();
  EXPECT_TRUE(fs::exists(temp_ + "/tmp0000000000000000.tmp"));
}

}  // namespace
