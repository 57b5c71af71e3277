// The win/loss record file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "WinRecord.h"
#include "support/GameBoard.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

// Each test runs in a fresh empty folder of its own.
class WinRecordTest : public GameTest {
 protected:
  void TearDown() override {
    // Writable again, so that the folder can go away.
    std::error_code ignored;
    fs::permissions(folder_.PosixPath(), fs::perms::owner_all, fs::perm_options::add, ignored);
    GameTest::TearDown();
  }

  static void WriteRecordFile(const std::string& content) {
    std::ofstream(WinRecordFileName, std::ios::binary) << content;
  }

  static std::string ReadRecordFile() {
    std::ifstream in(WinRecordFileName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Temporary records left in the folder.
  static int TempFilesLeft() {
    int count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
      const std::string name = entry.path().filename().string();
      const std::string prefix = WinRecordTempPrefix;
      const std::string suffix = WinRecordTempSuffix;
      if (name.rfind(prefix, 0) == 0 && name.size() >= prefix.size() + suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        ++count;
      }
    }
    return count;
  }

  static void SetRecord(uint32_t wins, uint32_t losses, uint8_t hints) {
    GameState.Wins = wins;
    GameState.Losses = losses;
    GameState.HintDisplay = hints;
  }

  ScratchFolder folder_;
};

// The reading rule done the slow way: each character's digit (0 for any
// other) times its decimal place, in 64 bits, then cut to 32.
uint32_t ReferenceValue(const std::string& digits) {
  uint64_t value = 0, place = 1;
  for (char c : digits) {
    uint64_t digit = (c >= '0' && c <= '9') ? static_cast<uint64_t>(c - '0') : 0;
    value = (value + digit * place) & 0xFFFFFFFFu;
    place = (place * 10) & 0xFFFFFFFFu;
  }
  return static_cast<uint32_t>(value);
}

TEST_F(WinRecordTest, ReadsTheLenientFormat) {
  struct Case {
    const char* content;
    uint32_t wins, losses;
    uint8_t hints;
  } cases[] = {
      // Before each read: 7 wins, 8 losses, hints off.
      {"0v0v", 0, 0, 0},
      {"0v0va", 0, 0, 1},
      {"21v3va", 12, 3, 1},
      {"501v04v", 105, 40, 0},
      {"5v", 5, 8, 0},
      {"1x2v", 201, 8, 0},
      {"0v4321v", 0, 1234, 0},
      {"", 7, 8, 0},
      {"a", 7, 8, 1},
      {"3", 7, 8, 0},
      {"1a2v3v4v", 201, 3, 1},
      {"v9v", 0, 9, 0},
  };
  for (const Case& c : cases) {
    SetRecord(7, 8, 0);
    WriteRecordFile(c.content);
    LoadWinRecord();
    EXPECT_EQ(GameState.Wins, c.wins) << '"' << c.content << '"';
    EXPECT_EQ(GameState.Losses, c.losses) << '"' << c.content << '"';
    EXPECT_EQ(GameState.HintDisplay, c.hints) << '"' << c.content << '"';
  }
}

TEST_F(WinRecordTest, MissingFileChangesNothing) {
  SetRecord(3, 4, 1);
  LoadWinRecord();
  EXPECT_EQ(GameState.Wins, 3u);
  EXPECT_EQ(GameState.Losses, 4u);
  EXPECT_EQ(GameState.HintDisplay, 1);
}

TEST_F(WinRecordTest, LongDigitRunsWrapInThirtyTwoBits) {
  std::string wins(40, '9');
  std::string losses = "98765432109876543210";
  WriteRecordFile(wins + "v" + losses + "v");
  LoadWinRecord();
  EXPECT_EQ(GameState.Wins, ReferenceValue(wins));
  EXPECT_EQ(GameState.Losses, ReferenceValue(losses));
}

TEST_F(WinRecordTest, WritesDigitsLeastSignificantFirst) {
  struct Case {
    uint32_t wins, losses;
    uint8_t hints;
    const char* content;
  } cases[] = {
      {12, 3, 1, "21v3va"},
      {0, 0, 0, "0v0v"},
      {105, 40, 0, "501v04v"},
      {999, 1234, 1, "999v4321va"},
      {0, 4294967295u, 0, "0v5927694924v"},
  };
  for (const Case& c : cases) {
    SetRecord(c.wins, c.losses, c.hints);
    SaveWinRecord();
    EXPECT_EQ(ReadRecordFile(), c.content);
    SetRecord(1, 1, 0);
    LoadWinRecord();
    EXPECT_EQ(GameState.Wins, c.wins) << c.content;
    EXPECT_EQ(GameState.Losses, c.losses) << c.content;
    EXPECT_EQ(GameState.HintDisplay, c.hints) << c.content;
  }
  EXPECT_EQ(TempFilesLeft(), 0);
}

// The save goes through a temporary file: when that cannot be written (no
// byte may be written to any file here) the old record survives whole.
TEST_F(WinRecordTest, FailedSaveKeepsTheOldRecord) {
  WriteRecordFile("21v3va");
  SetRecord(50, 60, 0);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit none = saved;
  none.rlim_cur = 0;
  sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
  SaveWinRecord();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(ReadRecordFile(), "21v3va");
  EXPECT_EQ(TempFilesLeft(), 0);
}

// Mended fault: the save wrote through a link planted at its temporary
// name. Whatever lies at the old name, the save makes a file of its own.
TEST_F(WinRecordTest, APlantedLinkIsNeverWrittenThrough) {
  std::ofstream("victim", std::ios::binary) << "keep";
  fs::create_symlink("victim", "wincount.kvb.tmp");
  fs::create_symlink("victim", WinRecordFileName + std::string(".0000000000000000.tmp"));
  SetRecord(12, 3, 1);
  SaveWinRecord();
  EXPECT_EQ(ReadRecordFile(), "21v3va");
  EXPECT_FALSE(fs::is_symlink(WinRecordFileName));
  std::ifstream victim("victim", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "keep");
  EXPECT_TRUE(fs::is_symlink("wincount.kvb.tmp"));
}

// Mended fault: two writers in one folder shared the temporary file and
// tore the record. Whenever it is read, it is one writer's record whole.
TEST_F(WinRecordTest, TwoWritersNeverTearTheRecord) {
  const char* records[2] = {"1v01va", "7000001v0000001v"};
  const uint32_t values[2][2] = {{1, 10}, {1000007, 1000000}};
  pid_t writers[2];
  for (int w = 0; w < 2; w++) {
    writers[w] = fork();
    ASSERT_GE(writers[w], 0);
    if (writers[w] == 0) {
      SetRecord(values[w][0], values[w][1], w == 0 ? 1 : 0);
      for (int round = 0; round < 500; round++) SaveWinRecord();
      _exit(0);
    }
  }
  int torn = 0;
  int reads = 0;
  for (int done = 0; done < 2;) {
    const std::string content = ReadRecordFile();
    if (!content.empty() && content != records[0] && content != records[1]) ++torn;
    ++reads;
    int status = 0;
    while (done < 2 && waitpid(-1, &status, WNOHANG) > 0) ++done;
  }
  EXPECT_EQ(torn, 0) << "in " << reads << " reads";
  const std::string last = ReadRecordFile();
  EXPECT_TRUE(last == records[0] || last == records[1]) << last;
  EXPECT_EQ(TempFilesLeft(), 0);
}

std::string TempName(const char* digits) {
  return std::string(WinRecordTempPrefix) + digits + WinRecordTempSuffix;
}

// Mended fault: every kill during a save left its temporary file for good.
// The next save removes those of dead writers: names of its own pattern,
// regular files only, never through a link, and never one a live writer
// holds locked.
TEST_F(WinRecordTest, ASaveRemovesOnlyTheLeftoversOfDeadWriters) {
  std::ofstream("victim", std::ios::binary) << "keep";
  const std::string stale = TempName("00000000000000aa");
  const std::string held = TempName("00000000000000bb");
  const std::string link = TempName("00000000000000cc");
  const std::string fifo = TempName("00000000000000dd");
  const std::string foreign = std::string(WinRecordTempPrefix) + "notmine" + WinRecordTempSuffix;
  for (const std::string& name : {stale, held, foreign}) std::ofstream(name) << "x";
  fs::create_symlink("victim", link);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int live = open(held.c_str(), O_RDONLY);
  ASSERT_GE(live, 0);
  ASSERT_EQ(flock(live, LOCK_EX), 0);  // a second writer, still writing

  SetRecord(4, 2, 0);
  SaveWinRecord();
  EXPECT_EQ(ReadRecordFile(), "4v2v");
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(held));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::exists(foreign));
  std::ifstream victim("victim", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "keep");
  close(live);
  SaveWinRecord();  // its writer gone, the held file is stale too
  EXPECT_FALSE(fs::exists(held));
}

// Writers killed at random moments, round after round: leftovers never pile
// up, and the record is always one writer's whole.
TEST_F(WinRecordTest, KilledSavesLeaveNoPileOfTemporaryFiles) {
  SetRecord(21, 3, 1);
  std::mt19937 random(52);
  int most = 0;
  for (int round = 0; round < 150; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) SaveWinRecord();
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const int left = TempFilesLeft();
    most = std::max(most, left);
    // The child's own file and, when it died before it had cleaned up, the
    // one its predecessor left.
    ASSERT_LE(left, 2) << "round " << round;
    const std::string content = ReadRecordFile();
    EXPECT_TRUE(content.empty() || content == "12v3va") << content;
  }
  SaveWinRecord();
  EXPECT_EQ(TempFilesLeft(), 0) << "at most " << most << " during the rounds";
  EXPECT_EQ(ReadRecordFile(), "12v3va");
}

// Mended fault: a FIFO named "wincount.kvb" blocked the game in its open at
// the first game, so it never answered the close. It is no record: the game
// plays with an empty one and does not save. In a child, so a block fails
// the test instead of hanging it.
TEST_F(WinRecordTest, AFifoIsNoRecordAndNeverBlocks) {
  ASSERT_EQ(mkfifo(WinRecordFileName, 0600), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SetRecord(0, 0, 0);
    LoadWinRecord();
    const bool empty = GameState.Wins == 0 && GameState.Losses == 0 && GameState.HintDisplay == 0;
    SetRecord(7, 7, 1);
    SaveWinRecord();
    _exit(empty ? 0 : 1);
  }
  int status = -1;
  pid_t ended = 0;
  for (int wait = 0; wait < 1000 && ended == 0; ++wait) {
    ended = waitpid(child, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the record's open blocked on the FIFO";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the record was not empty";
  EXPECT_TRUE(fs::is_fifo(WinRecordFileName)) << "the save replaced what is no record";
  EXPECT_EQ(TempFilesLeft(), 0);
}

// A record that exists but cannot be written is not replaced (a plain
// overwrite would fail as well).
TEST_F(WinRecordTest, UnwritableRecordIsNotReplaced) {
  fs::create_directory(WinRecordFileName);
  SetRecord(5, 6, 1);
  SaveWinRecord();
  EXPECT_TRUE(fs::is_directory(WinRecordFileName));
  EXPECT_EQ(TempFilesLeft(), 0);
}

TEST_F(WinRecordTest, ReadOnlyRecordIsNotReplaced) {
  WriteRecordFile("21v3va");
  fs::permissions(WinRecordFileName, fs::perms::owner_read);
  if (std::FILE* probe = std::fopen(WinRecordFileName, "r+b")) {
    std::fclose(probe);
    GTEST_SKIP() << "file permissions do not bind this user";
  }
  SetRecord(5, 6, 1);
  SaveWinRecord();
  EXPECT_EQ(ReadRecordFile(), "21v3va");
  EXPECT_EQ(TempFilesLeft(), 0);
}

TEST_F(WinRecordTest, ReadOnlyFolderSavesNothingAndEndsNormally) {
  WriteRecordFile("21v3va");
  fs::permissions(folder_.PosixPath(), fs::perms::owner_read | fs::perms::owner_exec);
  if (access(".", W_OK) == 0) GTEST_SKIP() << "folder permissions do not bind this user";
  SetRecord(50, 60, 0);
  SaveWinRecord();
  EXPECT_EQ(ReadRecordFile(), "21v3va");
}

}  // namespace
