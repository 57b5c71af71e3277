// The system report: its log lines for each kind of processor, the OS name
// table, the clock arithmetic, and one run on the real processor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/AppLog.h"
#include "core/SystemInfo.h"
#include "core/SystemState.h"
#include "host/HostKernel.h"
#include "support/LogFolder.h"

namespace {

// Runs the system report on made-up processors and on the real one, then compares the log text,
// the stored record and the global flags. GatherSystemInfoFor takes a processor description, so
// its output can be checked to the letter; GatherSystemInfo reads the machine, so its test checks
// only what holds on any x86_64. Results land in the global SystemState, which outlives a test, so
// the fixture clears the report's fields before each one.
class SystemInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without time stamps the log lines can be compared as exact text.
    SystemState.AppLog.NoTimeStamp = 1;
    ResetReport();
  }
  static void ResetReport() {
    SystemState.SystemInfo = SystemInfoRecord{};
    SystemState.OsCode = 0;
    SystemState.MmxAvailable = 0;
    SystemState.TscAvailable = 0;
  }
  LogFolder folder;
};

// The host reports Windows XP, build 2600, "Service Pack 3".
const char* const ReportHead =
    "システムの情報を出力します\r\n"
    "\tＺＫライブラリ Ver2.21a\r\n"
    "\tＯＳ  WindowsXP ( Build 2600 Service Pack 3 )\r\n";

TEST_F(SystemInfoTest, ReportLinesFollowWhatTheProcessorOffers) {
  const char brand[49] = "Test Processor with a brand of forty-eight bytes";  // 48, no room
  const struct {
    CpuIdentity cpu;
    const char* lines;
    int mmx;
    const char* name;
  } cases[] = {
      {{0, "", 0, 0, ""}, "\tＣＰＵＩＤ命令は使えません\r\n", 0, ""},
      {{1, "AuthenticAMD", 0, 0, ""},
       "\tＭＭＸは使えません\r\n\tＣＰＵベンダ：AuthenticAMD\r\n", 0, ""},
      {{1, "GenuineIntel", 0, 1, ""},
       "\tＭＭＸ命令を使用します\r\n\tＣＰＵベンダ：GenuineIntel\r\n", 1, ""},
  };
  for (const auto& c : cases) {
    StartAppLog();
    // Values left by the case before could otherwise satisfy the checks below.
    ResetReport();
    EXPECT_EQ(0, GatherSystemInfoFor(&c.cpu));
    EXPECT_EQ(std::string(ReportHead) + c.lines, folder.Read());
    EXPECT_EQ(c.mmx, GetMmxAvailable());
    EXPECT_STREQ(c.name, GetSystemInfoRecord()->CpuName);
    EXPECT_EQ(0, GetSystemInfoRecord()->CpuMhz);
    EXPECT_EQ(0, SystemState.TscAvailable);
    // 263 is the code that the version table further down gives for WindowsXP.
    EXPECT_EQ(263, SystemState.OsCode);
    EXPECT_EQ(0x70000, SystemState.DirectXLevel);
    // The report's lines are indented by a tab, and the level must be back at 0 or later log lines
    // would be shifted too.
    EXPECT_EQ(0, SystemState.AppLog.IndentLevel);
  }

  // A brand that fills all 48 bytes is still cut off at its end.
  StartAppLog();
  CpuIdentity full{1, "GenuineIntel", 0, 1, ""};
  std::memcpy(full.Brand, brand, 48);
  // This overwrites the terminator, so a reader that relied on a NUL would carry the 'Z' into the
  // name.
  full.Brand[48] = 'Z';
  GatherSystemInfoFor(&full);
  EXPECT_STREQ(brand, GetSystemInfoRecord()->CpuName);
  EXPECT_NE(std::string::npos, folder.Read().find("\tＣＰＵ名：" + std::string(brand) + "\r\n"));
  EXPECT_STREQ("WindowsXP ( Build 2600 Service Pack 3 )", GetSystemInfoRecord()->OsText);
}

// Platform, major and minor version choose the row, and on platform 1 the service pack letter
// tells "Windows95OSR2" and "Windows98SE" from the plain releases. The 77 passed in is the code to
// keep when no row fits, as for version 6.0.
TEST_F(SystemInfoTest, WindowsVersionsGetTheirNamesAndCodes) {
  const struct {
    DWORD platform, major, minor;
    const char* servicePack;
    const char* name;
    int code;
  } cases[] = {
      {0, 3, 10, "", "Windows3.1", 0},
      {1, 4, 0, "", "Windows95", 1},
      {1, 4, 0, "C", "Windows95OSR2", 1},
      {1, 4, 10, "A", "Windows98SE", 2},
      {1, 4, 10, "", "Windows98", 2},
      {1, 4, 90, "", "WindowsMe", 3},
      {2, 3, 51, "", "WindowsNT 3.51", 260},
      {2, 4, 0, "Service Pack 6", "Windows4.0", 261},
      {2, 5, 0, "", "Windows2000", 262},
      {2, 5, 1, "", "WindowsXP", 263},
      {2, 6, 0, "", "Windows", 77},  // not in the table: the code stays
  };
  for (const auto& c : cases) {
    OSVERSIONINFOA info{};
    info.dwPlatformId = c.platform;
    info.dwMajorVersion = c.major;
    info.dwMinorVersion = c.minor;
    std::strcpy(info.szCSDVersion, c.servicePack);
    char name[32];
    EXPECT_EQ(c.code, DescribeWindowsVersion(&info, name, 77)) << c.name;
    EXPECT_STREQ(c.name, name);
  }
}

// 500 milliseconds are 500000 microseconds, and ticks per microsecond are megahertz. So 1000000000
// ticks give 2000, and 1999999 give 3 because the division drops the remainder.
TEST_F(SystemInfoTest, ClockIsTicksPer500MillisecondsOver500000) {
  EXPECT_EQ(2000, TscTicksToMhz(1000000000));
  EXPECT_EQ(3, TscTicksToMhz(1999999));
  EXPECT_EQ(0, TscTicksToMhz(0));
}

TEST_F(SystemInfoTest, RealProcessorReportsMmxTheCounterAndItsClock) {
  EXPECT_EQ(0, GatherSystemInfo());
  EXPECT_EQ(1, GetMmxAvailable());  // every x86_64 processor has MMX
  EXPECT_EQ(1, SystemState.TscAvailable);
  EXPECT_GT(SystemState.TscSample, 0);
  const SystemInfoRecord* record = GetSystemInfoRecord();
  // Callers get the shared record itself, not a copy, so a later report changes what they see.
  EXPECT_EQ(&SystemState.SystemInfo, record);
  EXPECT_GT(record->CpuMhz, 0);
  const std::string log = folder.Read();
  EXPECT_EQ(0u, log.find(ReportHead));
  EXPECT_NE(std::string::npos,
            log.find("\tＣＰＵ動作速度：" + std::to_string(record->CpuMhz) + "MHz\r\n"));
  // The vendor's name depends on the machine, so only the order is checked: its line directly
  // follows the MMX line.
  EXPECT_NE(std::string::npos, log.find("\tＭＭＸ命令を使用します\r\n\tＣＰＵベンダ："));
}

}  // namespace
