// The log file byte for byte: stamps, TABs, the CR LF rule, open lines, the
// log switch, the file name, Shift-JIS text, bounded formatting and the
// fatal stop.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "core/ApiLock.h"
#include "core/AppLog.h"
#include "core/SystemState.h"
#include "host/HostKernel.h"
#include "support/LogFolder.h"

namespace {

// Log calls are made against a temporary folder, and the resulting file is compared byte for byte
// with what is expected, often together with the text sent to the debugger. Stamps vary from run
// to run, so most tests read through Masked, which shows a stamp as "#"; others compute the stamp
// or switch it off. Tests reach settings through the shared SystemState.AppLog, so a setting that
// affects the file name must be in place before StartAppLog. The fatal-stop tests run in a child
// process and leave only the file to check.
class AppLogTest : public ::testing::Test {
 protected:
  std::string Masked(const std::string& name = "AppLog.txt") const {
    return LogFolder::MaskStamps(folder.Read(name));
  }
  LogFolder folder;
};

TEST_F(AppLogTest, LineGetsStampAndTabsWhileTheDebuggerGetsNoStamp) {
  IndentAppLog();
  IndentAppLog();
  // The result is -1 here and also when the log is off, so it does not tell a caller whether
  // anything was written.
  EXPECT_EQ(-1, WriteAppLog("line one\n"));
  OutdentAppLog();
  WriteAppLog("line two\n");
  EXPECT_EQ("#:\t\tline one\r\n#:\tline two\r\n", Masked());
  EXPECT_STREQ("\t\tline one\r\n\tline two\r\n", HostDebugOutput());
}

TEST_F(AppLogTest, StampIsMillisecondsSinceTheLogStarted) {
  // Moving the start back 5000 ms makes the stamp differ clearly from zero. The DWORD subtraction
  // is unsigned, so the elapsed time stays right even if the tick counter wraps.
  SystemState.AppLog.StartTime = timeGetTime() - 5000;
  const DWORD before = timeGetTime() - SystemState.AppLog.StartTime;
  WriteAppLog("x\n");
  const DWORD after = timeGetTime() - SystemState.AppLog.StartTime;
  const std::string text = folder.Read();
  const size_t colon = text.find(':');
  ASSERT_NE(std::string::npos, colon);
  const unsigned long stamp = std::stoul(text.substr(0, colon));
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
  EXPECT_EQ("x\r\n", text.substr(colon + 1));
}

TEST_F(AppLogTest, OpenLineIsContinuedWithoutStampOrTabs) {
  IndentAppLog();
  // Without a final LF the line stays open, so the next call adds "rest" directly; only the call
  // after that LF gets a new stamp and tab.
  WriteAppLog("mem alloc  ");
  WriteAppLog("rest\n");
  WriteAppLog("next\n");
  EXPECT_EQ("#:\tmem alloc  rest\r\n#:\tnext\r\n", Masked());
  EXPECT_STREQ("\tmem alloc  rest\r\n\tnext\r\n", HostDebugOutput());
}

TEST_F(AppLogTest, LineFeedsBecomeCrLfUntilTheFirstCrLfPair) {
  const struct {
    const char* text;
    const char* written;
  } cases[] = {
      {"a\nb\r\nc\nd\n", "#:a\r\nb\r\nc\nd\n"},
      {"\nx\n", "#:\r\nx\r\n"},
      {"\r\nz\n", "#:\r\nz\n"},
      {"no end", "#:no end"},
  };
  for (const auto& c : cases) {
    // Restarting empties the file, so each case is compared with its own text alone. In the first
    // case only the LF after "a" gains a CR: the CR LF after "b" ends the conversion and the later
    // LFs stay bare.
    StartAppLog();
    WriteAppLog(c.text);
    EXPECT_EQ(c.written, Masked()) << c.text;
  }
}

TEST_F(AppLogTest, IndentIsCutAt255TabsAndOutdentStopsAtZero) {
  OutdentAppLog();
  EXPECT_EQ(0, SystemState.AppLog.IndentLevel);
  // The level is set directly, past what the output allows: 300 gives 255 tabs.
  SystemState.AppLog.IndentLevel = 300;
  WriteAppLog("deep\n");
  EXPECT_EQ("#:" + std::string(255, '\t') + "deep\r\n", Masked());
}

TEST_F(AppLogTest, LogOffWritesNothingAndLeavesAnExistingFileAlone) {
  { std::ofstream(folder.PosixPath() + "/AppLog.txt", std::ios::binary) << "old contents"; }
  SetAppLogEnabledUnlocked(0);
  // The start still reports 1 with the log off, but it does not empty the file.
  EXPECT_EQ(1, StartAppLog());
  EXPECT_EQ(-1, WriteAppLog("hidden\n"));
  EXPECT_EQ("old contents", folder.Read());
  EXPECT_STREQ("", HostDebugOutput());

  SetAppLogEnabledUnlocked(1);
  SystemState.StartDirectory[0] = '\0';  // not yet known: nowhere to write
  EXPECT_EQ(-1, WriteAppLog("early\n"));
  EXPECT_EQ("old contents", folder.Read());
  EXPECT_STREQ("", HostDebugOutput());
}

TEST_F(AppLogTest, StartEmptiesTheFile) {
  WriteAppLog("first run\n");
  EXPECT_EQ(1, StartAppLog());
  EXPECT_TRUE(folder.Exists("AppLog.txt"));
  EXPECT_EQ("", folder.Read());
}

TEST_F(AppLogTest, UserWindowModeSendsTextToTheDebuggerOnly) {
  SystemState.UserWindowMode = 1;
  // In this mode text reaches the debugger although the log is off, and without the tab that the
  // indent would add.
  SystemState.AppLog.LogOff = 1;
  IndentAppLog();
  WriteAppLog("a\nb\n");
  SystemState.UserWindowMode = 0;
  EXPECT_STREQ("a\r\nb\r\n", HostDebugOutput());
  EXPECT_EQ("", folder.Read());
}

TEST_F(AppLogTest, DateNamedFileHasNoLeadingZeros) {
  SystemState.AppLog.DateNamedFile = 1;
  SYSTEMTIME before, after;
  GetLocalTime(&before);
  // The clock is read on both sides because the second may change during the start; either name is
  // then accepted.
  StartAppLog();
  GetLocalTime(&after);
  auto nameOf = [](const SYSTEMTIME& t) {
    return "AppLog" + std::to_string(t.wYear) + "_" + std::to_string(t.wMonth) + "_" +
           std::to_string(t.wDay) + "_" + std::to_string(t.wHour) + "_" +
           std::to_string(t.wMinute) + "_" + std::to_string(t.wSecond) + ".txt";
  };
  const std::string name = SystemState.AppLog.LogFileName;
  EXPECT_TRUE(name == nameOf(before) || name == nameOf(after)) << name;
  // Five parts follow the year, each 0 or a number that starts with 1 to 9: "_7" matches, "_07"
  // does not.
  EXPECT_TRUE(std::regex_match(name, std::regex("AppLog[1-9][0-9]*(_(0|[1-9][0-9]?)){5}\\.txt")));
  WriteAppLog("dated\n");
  EXPECT_EQ("#:dated\r\n", Masked(name));
}

TEST_F(AppLogTest, JapaneseTextIsWrittenAsShiftJisBytes) {
  SystemState.AppLog.NoTimeStamp = 1;
  WriteAppLog("表示\n");  // the second byte of the first character is 0x5C
  EXPECT_EQ(std::string("\x95\x5c\x8e\xa6\r\n"), folder.Read());
}

TEST_F(AppLogTest, LongTextIsConvertedWholeInATrackedBlock) {
  const std::string text = std::string(300, 'x') + "\n" + std::string(300, 'y') + "\n";
  // Tracing is on for this one write, so the block's own log lines frame the text. The text has
  // 602 characters, and the traced size of 1205 is twice that plus one.
  SystemState.TrackedMemory.AllocTraceAll = 1;
  WriteAppLog(text.c_str());
  SystemState.TrackedMemory.AllocTraceAll = 0;
  const std::string log = Masked();
  const std::string block = "\tsize:1205(1.177kb)  file:  line:65535  ID:";
  const size_t alloc = log.find("#:mem alloc  " + block);
  const size_t body =
      log.find("#:" + std::string(300, 'x') + "\r\n" + std::string(300, 'y') + "\r\n");
  const size_t freed = log.find("#:mem free  " + block);
  ASSERT_NE(std::string::npos, alloc);
  ASSERT_NE(std::string::npos, body);
  ASSERT_NE(std::string::npos, freed);
  EXPECT_LT(alloc, body);
  EXPECT_LT(body, freed);
  EXPECT_NE(std::string::npos, log.find("data:<xxxxxxxxxxxxxxxx> [78 ", freed));
}

TEST_F(AppLogTest, FormattedTextIsCutOnACharacterBoundaryWithRoomForTheLineEnd) {
  SystemState.AppLog.NoTimeStamp = 1;
  std::string wide = "x";
  for (int i = 0; i < 1500; i++) wide += "表";
  EXPECT_EQ(-1, WriteAppLogFormat("%s", wide.c_str()));
  std::string expected = "x";
  for (int i = 0; i < 510; i++) expected += "表";  // 1,021 bytes: the next pair would not fit
  EXPECT_EQ(expected + "\r\n", folder.Read());

  StartAppLog();
  // Single bytes fill the limit exactly: 1022 plus CR LF makes 1024. The two-byte text above stops
  // at 1021 because another pair would reach 1023.
  WriteAppLogFormat("%s", std::string(2000, 'a').c_str());
  EXPECT_EQ(std::string(1022, 'a') + "\r\n", folder.Read());
}

TEST_F(AppLogTest, TerminateWithLogWritesTheLineAndExitsWith255) {
  EXPECT_EXIT(
      {
        EnterApiLock();  // held, as by an entry point: it is destroyed on the way out
        TerminateWithLog("致命的なエラー");
      },
      ::testing::ExitedWithCode(255), "");
  // Position 0 checks only how the file begins; text after the line is allowed.
  EXPECT_EQ(0u, Masked().find("#:致命的なエラー\r\n"));
}

TEST_F(AppLogTest, TerminateWithLogFormatBoundsALongName) {
  const std::string name(5000, 'n');
  EXPECT_EXIT(TerminateWithLogFormat("%s", name.c_str()), ::testing::ExitedWithCode(255), "");
  // The fatal text keeps 1023 bytes before the CR LF, one more than WriteAppLogFormat keeps.
  EXPECT_EQ(0u, Masked().find("#:" + std::string(1023, 'n') + "\r\n"));
}

}  // namespace
