// Library start-up and end with a real (offscreen) window: the log's lines and
// nesting, settings made before start-up, the order of the other layers'
// starts and ends, a second process refused while the first runs, a failing
// start that ends everything again, and the message thread's stop.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ZkLib.h"
#include "core/ApiLock.h"
#include "core/SystemState.h"
#include "host/HostDirectInputFake.h"
#include "host/HostKernel.h"
#include "host/HostWindow.h"
#include "input/CharInput.h"
#include "input/KeyInputMaker.h"
#include "net/HTTPDownload.h"
#include "support/CallRecorder.h"
#include "support/LogFolder.h"
#include "support/ScratchFolder.h"
#include "support/CallOrder.h"
#include "support/TestProcess.h"

namespace {

// Set in the second process that the full start-up test starts.
constexpr char SecondProcessVariable[] = "ZK_STARTUP_SECOND_PROCESS";
constexpr char SecondProcessTest[] = "StartupSecondProcess.IsRefusedWhileTheFirstRuns";

// The log's lines without their stamps and line ends.
std::vector<std::string> LogLines(const std::string& text) {
  const std::string masked = LogFolder::MaskStamps(text);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = masked.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::string line = masked.substr(start, end - start);
    if (line.rfind("#:", 0) == 0) line.erase(0, 2);
    lines.push_back(line);
  }
  return lines;
}

size_t FindLine(const std::vector<std::string>& lines, const std::string& text) {
  for (size_t i = 0; i < lines.size(); i++) {
    if (lines[i] == text) return i;
  }
  return lines.size();
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

void ExpectWindowSystemEnded() {
  EXPECT_EQ(SystemState.MainWindow, nullptr);
  EXPECT_EQ(FindWindowA("ZkLib", nullptr), nullptr);
  EXPECT_EQ(SystemState.MessageThreadEnded.load(), 1);
  EXPECT_EQ(SystemState.MessageThreadHandle, nullptr);
  EXPECT_EQ(SystemState.LibraryInitialised, 0);
  EXPECT_EQ(SystemState.ComStarted, 0);
  EXPECT_EQ(HostGetImeEnabled(), 1);
  EXPECT_EQ(HostGetScreenSaverActive(), 1);
}

// Runs this test binary again with only the second-process test, in
// `folder`; returns its exit status.
int RunSecondProcess(const std::string& folder) {
  const pid_t child = StartThisTestAgain(SecondProcessTest, SecondProcessVariable, "1", folder);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearRecordedCalls();
    SetCallRecording(1);
  }
  void TearDown() override {
    SetCallRecording(0);
    ClearRecordedCalls();
  }
  ScratchFolder folder_;  // the start directory: the log lands here
};

TEST_F(StartupTest, StartsAndEndsWithSettingsKeptTheLogInOrderAndASecondStartRefused) {
  ChangeWindowMode(1);
  SetAppLogEnabled(1);
  SetWindowIconResource(333);
  SetWindowTitle("ピルカゲームズ");
  SetRunWhileInactive(1);
  SystemState.SystemKeyLock = 1;  // no setter: not kept
  SystemState.DisplayChangeSeen = 1;

  ASSERT_EQ(InitLibrary(), 0);
  const HWND window = SystemState.MainWindow;

  // Settings made before start-up took effect; the others were cleared.
  EXPECT_EQ(SystemState.WindowModeFlag, 1);
  EXPECT_EQ(SystemState.WindowIconId, 333);
  EXPECT_EQ(SystemState.RunWhileInactive, 1);
  EXPECT_STREQ(SystemState.WindowTitle, "ピルカゲームズ");
  EXPECT_EQ(SystemState.AppLog.LogOff, 0);
  EXPECT_EQ(SystemState.SystemKeyLock, 0);
  EXPECT_EQ(SystemState.DisplayChangeSeen, 0);

  // The running state.
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(IsWindow(window));
  EXPECT_EQ(FindWindowA("ZkLib", nullptr), window);
  char title[256] = {};
  GetWindowTextA(window, title, sizeof title);
  EXPECT_STREQ(title, "ピルカゲームズ");
  RECT client = {};
  GetClientRect(window, &client);
  EXPECT_EQ(client.right - client.left, 640);
  EXPECT_EQ(client.bottom - client.top, 480);
  EXPECT_EQ(SystemState.ClientScreenRect.right - SystemState.ClientScreenRect.left, 640);
  EXPECT_EQ(SystemState.LibraryInitialised, 1);
  EXPECT_EQ(SystemState.ComStarted, 1);
  EXPECT_EQ(SystemState.WindowCreating, 0);
  EXPECT_EQ(SystemState.WindowActive, 1);
  EXPECT_EQ(SystemState.EndState, 0);
  EXPECT_EQ(SystemState.TwoByteMode, 1);
  EXPECT_EQ(SystemState.MainThreadId, GetCurrentThreadId());
  EXPECT_GT(SystemState.DesktopWidth, 0);
  EXPECT_EQ(SystemState.DesktopColorBits, 32);
  EXPECT_NE(SystemState.MessageThreadHandle, nullptr);
  EXPECT_EQ(SystemState.MessageThreadEnded.load(), 0);
  EXPECT_EQ(HostGetImeEnabled(), 0);
  EXPECT_EQ(HostGetScreenSaverActive(), 0);
  MEMORYSTATUS memory = {};
  GlobalMemoryStatus(&memory);
  EXPECT_EQ(SystemState.SystemInfo.TotalPhysicalMemory, static_cast<uint32_t>(memory.dwTotalPhys));
  const uint32_t freeMemoryRead = SystemState.SystemInfo.FreePhysicalMemory;
  EXPECT_EQ(FindRecordedCall("ChangeRenderMode"), -1);  // no software-render request

  // Another process is refused while this one runs.
  const std::string second = folder_.PosixPath() + "/second";
  ASSERT_EQ(mkdir(second.c_str(), 0700), 0);
  EXPECT_EQ(RunSecondProcess(second), 0);
  const std::vector<std::string> secondLog = LogLines(folder_.ReadFile("second/AppLog.txt"));
  const size_t refusal =
      FindLine(secondLog, "ソフトの２重起動検査... ２重起動されています、ソフトを終了します");
  ASSERT_LT(refusal + 1, secondLog.size());
  EXPECT_EQ(secondLog[refusal + 1], "ＣＯＭを終了... 完了");  // the end sequence ran

  // The pumps of the start fill the call record; the end is recorded afresh.
  // With a window, the window system's end deletes the key inputs too.
  EnterApiLock();  // the message thread edits key inputs
  const int keyInput = MakeKeyInputForTest("abc", 0, {8, 0, 0, 0});
  LeaveApiLock();
  ASSERT_NE(keyInput, -1);
  ClearRecordedCalls();
  EXPECT_EQ(EndLibrary(), 0);
  EXPECT_FALSE(IsWindow(window));
  ExpectWindowSystemEnded();
  EXPECT_EQ(SystemState.EndState, 1);
  EXPECT_EQ(LibraryLock.LockCreated.load(), 0);
  ExpectCallsInOrder(LayerEndOrder);
  EXPECT_EQ(CharCodeBuffer.ActiveKeyInput, -1);
  EXPECT_EQ(DeleteKeyInputHandle(keyInput), -1);  // gone already

  // The log: the system report one level in, everything else at level 0,
  // start-up and end in their order.
  const std::vector<std::string> lines =
      LogLines(folder_.ReadFile("AppLog.txt"));
  const size_t report = FindLine(lines, "システムの情報を出力します");
  const size_t com = FindLine(lines, "ＣＯＭの初期化... 成功しました");
  const size_t dump = FindLine(lines, "Alloc memory dump");  // brings its own TABs
  ASSERT_LT(report, com);
  ASSERT_LT(com, dump);
  ASSERT_LT(dump, lines.size());
  // The sound start-up lists its devices one level in as well.
  const size_t devices = FindLine(lines, "\tDirectSound デバイスを列挙します");
  const size_t soundDone = FindLine(lines, "DirectSound の初期化は正常に終了しました");
  ASSERT_LT(devices, soundDone);
  // The display's start and end nest their steps at several levels.
  const size_t displayStart = FindLine(lines, "DirectDraw 関連の初期化を行います");
  const size_t displayDone = FindLine(lines, "DirectDraw 関連の初期化は正常に終了しました");
  const size_t displayEnd = FindLine(lines, "DirectDraw 関連の終了処理をおこないます");
  const size_t displayEnded = FindLine(lines, "DirectDraw 関連の終了処理は正常に終了しました");
  ASSERT_LT(displayStart, displayDone);
  ASSERT_LT(displayEnd, displayEnded);
  // DirectInput's start nests its own steps.
  const size_t input = FindLine(lines, "DirectInput関係初期化処理");
  const size_t inputDone = FindLine(lines, "DirectInput 関連の初期化は正常に終了しました");
  ASSERT_LT(input, inputDone);
  ASSERT_LT(inputDone, dump);
  for (size_t i = 0; i < dump; i++) {
    if ((i > displayStart && i < displayDone) || (i > displayEnd && i < displayEnded)) continue;
    const bool inReport = i > report && i < com;
    const bool inSound = i >= devices && i < soundDone;
    const bool inInput = i > input && i < inputDone;
    EXPECT_EQ(StartsWith(lines[i], "\t"), inReport || inSound || inInput) << i << ": " << lines[i];
    if (inReport) {
      EXPECT_FALSE(StartsWith(lines[i], "\t\t")) << lines[i];
    }
  }
  // Free memory moves with the rest of the machine: the line shows what the
  // start-up read.
  char memoryLine[128];
  std::snprintf(memoryLine, sizeof memoryLine, "メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ",
                static_cast<double>(memory.dwTotalPhys) / 1048576.0,
                static_cast<double>(freeMemoryRead) / 1048576.0);
  const std::vector<std::string> expected = {
      "ＣＯＭの初期化... 成功しました",
      "ソフトの２重起動検査... ２重起動はされていませんでした",
      memoryLine,
      "ソフトの実行優先レベルを上げました",
      "ウインドウクラスを登録します... 登録に成功しました",
      "ウインドウモード起動用のウインドウを作成します",
      "ＩＭＥを無効にしました",
      "タイマーの精度を検査します",
  };
  ASSERT_GE(lines.size(), com + expected.size() + 2);
  for (size_t i = 0; i < expected.size(); i++) EXPECT_EQ(lines[com + i], expected[i]);

  // The timer test stops when a count reaches 60; the clock that changed
  // fewer times loses, a tie keeps the performance counter.
  int timeChanges = -1;
  int counterChanges = -1;
  const std::string& counts = lines[com + expected.size()];
  ASSERT_EQ(std::sscanf(counts.c_str(),
                        "精度結果 更新回数 マルチメディアタイマー：%d  パフォーマンスカウンター：%d",
                        &timeChanges, &counterChanges),
            2)
      << counts;
  EXPECT_EQ(std::max(timeChanges, counterChanges), 60);
  const std::string& choice = lines[com + expected.size() + 1];
  if (counterChanges < timeChanges) {
    EXPECT_TRUE(StartsWith(choice, "マルチメディアタイマーを使用します タイマー分解能 : ")) << choice;
  } else {
    EXPECT_TRUE(StartsWith(choice, "パフォーマンスカウンターを使用します タイマー分解能 : ")) << choice;
  }

  // The end: the window closes before COM ends; the allocator's dump is last.
  const size_t closing = FindLine(lines, "ウインドウを閉じようとしています");
  const size_t comEnd = FindLine(lines, "ＣＯＭを終了... 完了");
  EXPECT_LT(com + expected.size() + 1, closing);
  EXPECT_LT(closing, comEnd);
  EXPECT_LT(comEnd, dump);
}

// Started by the test above while its library runs.
TEST(StartupSecondProcess, IsRefusedWhileTheFirstRuns) {
  if (std::getenv(SecondProcessVariable) == nullptr) GTEST_SKIP() << "run by the start-up test";
  SetCallRecording(1);
  SetAppLogEnabled(1);
  const int marker = 0x50000007;
  CharCodeBuffer.ActiveKeyInput = marker;
  HTTPDownloadState.UsedCount = 1;  // a start of the downloads clears it
  EXPECT_EQ(InitLibrary(), -1);
  EXPECT_EQ(HTTPDownloadState.UsedCount, 1);
  ExpectCallsInOrder(LayerEndOrder);
  EXPECT_EQ(CharCodeBuffer.ActiveKeyInput, marker);  // no window was made: no key inputs' end
  EXPECT_EQ(SystemState.MainWindow, nullptr);
  EXPECT_EQ(SystemState.MessageThreadHandle, nullptr);
  EXPECT_EQ(SystemState.ComStarted, 0);
}

TEST_F(StartupTest, FailingStartOfALayerEndsEverythingAgainAndLeavesItStartable) {
  HostFailDirectInputCall("DirectInput.Create", 0, 1, E_FAIL);
  SetAppLogEnabled(1);
  EXPECT_EQ(InitLibrary(), -1);
  HostResetDirectInputCalls();

  // The window, its thread and COM were made and are gone again (the call
  // record is full of the start's pumping; the order is checked without a
  // window).
  EXPECT_EQ(SystemState.EndState, 1);
  ExpectWindowSystemEnded();

  const std::vector<std::string> lines =
      LogLines(folder_.ReadFile("AppLog.txt"));
  const size_t destroyed = FindLine(lines, "ウインドウが破棄されようとしています");
  const size_t comEnd = FindLine(lines, "ＣＯＭを終了... 完了");
  EXPECT_LT(destroyed, comEnd);
  EXPECT_LT(comEnd, lines.size());

  // The failed start left nothing behind that stops the next one.
  ClearRecordedCalls();
  SetWindowTitle("二度目");
  ASSERT_EQ(InitLibrary(), 0);
  EXPECT_TRUE(IsWindow(SystemState.MainWindow));
  EXPECT_STREQ(SystemState.WindowTitle, "二度目");
  EXPECT_EQ(SystemState.MessageThreadEnded.load(), 0);
  EXPECT_EQ(EndLibrary(), 0);
  ExpectWindowSystemEnded();
}

}  // namespace
