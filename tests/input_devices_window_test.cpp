// DirectInput's devices through the input layer, on the main window with
// injected input: the start's log and its failures, the key table and the
// merge with the message keyboard state, the getters and their lazy start,
// the mouse buttons, and the joypads (SDL's virtual joysticks and scripted
// pads) with their set-up, directions, buttons and rumble.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ZkLib.h"
#include "core/SystemState.h"
#include "core/WindowProc.h"
#include "host/HostCodePage.h"
#include "host/HostDirectInputFake.h"
#include "host/HostInject.h"
#include "host/HostKernel.h"
#include "host/HostWindow.h"
#include "input/InputDevices.h"
#include "support/ChildProcess.h"
#include "support/InputWindow.h"

namespace {

// The parent test puts the name of the call to fail in this environment variable. Without it the
// child test skips itself, so an ordinary run of the suite is not ended by it.
constexpr char FatalCallVariable[] = "ZK_INPUT_FATAL_CALL";

// The search goes on one byte after each hit, so overlapping hits count too: "aa" is found twice
// in "aaa".
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The DirectInput codes held after a fresh read.
std::vector<int> HeldCodes() {
  InputState.KeyboardPollTime = timeGetTime() - 1;  // no once-a-millisecond skip
  RefreshKeyBuffer();
  std::vector<int> held;
  for (int code = 0; code < 256; ++code) {
    // The high bit of a key's byte means held. Codes are gathered in rising order, so the lists
    // they are compared with must be sorted as well.
    if (InputState.KeyBuffer[code] & 0x80) held.push_back(code);
  }
  return held;
}

class InputDevicesTest : public ::testing::Test {
 protected:
  // Each injection is followed by a pump, so the window has handled the message before the test
  // asks for the state. A key left down would carry into later reads, so the tests release what
  // they press.
  void Key(int virtualKey, bool down, bool extended = false) {
    if (extended) {
      HostInjectExtendedKey(window_.Window(), virtualKey, down);
    } else {
      HostInjectKey(window_.Window(), virtualKey, down);
    }
    window_.Pump();
  }
  void Button(int button, bool down) {
    HostInjectMouseButton(window_.Window(), button, down, 10, 10);
    window_.Pump();
  }
  InputWindow window_;
};

// The log is compared from the first start line to its very end, so a second start or a second end
// that wrote anything would fail the test, even though both return 0.
TEST_F(InputDevicesTest, StartLogsItsStepsOnceAndEndReleasesEverything) {
  ASSERT_EQ(InitDirectInput(), 0);
  EXPECT_NE(InputState.DirectInputObject, nullptr);
  EXPECT_NE(InputState.MouseDevice, nullptr);
  EXPECT_NE(InputState.KeyboardDevice, nullptr);
  EXPECT_NE(InputState.KeyboardEvent, nullptr);
  EXPECT_EQ(InputState.JoypadCount, 0);
  EXPECT_EQ(InitDirectInput(), 0);  // running: nothing more
  EXPECT_EQ(EndDirectInput(), 0);
  EXPECT_EQ(InputState.DirectInputObject, nullptr);
  EXPECT_EQ(InputState.MouseDevice, nullptr);
  EXPECT_EQ(InputState.KeyboardDevice, nullptr);
  EXPECT_EQ(InputState.KeyboardEvent, nullptr);
  EXPECT_EQ(EndDirectInput(), 0);  // not running: nothing

  const std::string log = window_.Log();
  const size_t start = log.find("#:DirectInput関係初期化処理");
  ASSERT_NE(start, std::string::npos);
  EXPECT_EQ(log.substr(start),
            "#:DirectInput関係初期化処理\r\n"
            "#:\tDirectInputオブジェクトの取得中... 成功\r\n"
            "#:\t\t引き続き初期化処理... 初期化成功\r\n"
            "#:\tジョイパッドの初期化... \r\n"
            "#:\tジョイパッドの初期化は正常に終了しました\r\n"
            "#:\tマウスデバイスの初期化... 初期化成功\r\n"
            "#:\tキーボードデバイスの初期化... 初期化成功\r\n"
            "#:DirectInput 関連の初期化は正常に終了しました\r\n"
            "#:DirectInput 関連の終了処理... 完了\r\n");
}

// Failures the start survives or reports; the log's nesting comes back to
// where it was either way.
TEST_F(InputDevicesTest, StartFailuresThatAreNotFatal) {
  // Failures is how many calls of that name fail in a row. Result is what InitDirectInput returns:
  // -1 leaves no DirectInput object, 0 is a full start, and 1 is a start that runs without the
  // keyboard event.
  struct Case {
    const char* Call;
    int Failures;
    int Result;
    const char* Line;  // null: none
  };
  const Case cases[] = {
      {"DirectInput.Create", 1, -1, "DirectInputオブジェクトの取得中... 取得に失敗"},
      {"DirectInput.Initialize", 1, -1, "引き続き初期化処理... 初期化に失敗"},
      {"Keyboard.SetProperty", 1, 0, "キーボードのプロパティ設定に失敗しました"},
      {"Keyboard.SetEventNotification", 1, 1, "キーボードイベントのセットアップが失敗しました"},
      {"Keyboard.Acquire", 1, 0, nullptr},  // the second try acquires
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Call);
    HostResetDirectInputCalls();
    HostFailDirectInputCall(c.Call, 0, c.Failures, E_FAIL);
    // The log keeps growing over the cases, so only the part written after this point is searched.
    const size_t before = window_.Log().size();
    EXPECT_EQ(InitDirectInput(), c.Result);
    EXPECT_EQ(SystemState.AppLog.IndentLevel, 0);
    const std::string log = window_.Log().substr(before);
    if (c.Line) {
      EXPECT_EQ(Count(log, c.Line), 1u) << log;
    }
    EXPECT_EQ(InputState.DirectInputObject != nullptr, c.Result >= 0);
    // Without its event the keyboard is left unacquired by the start, so the key press also proves
    // that a later read makes up for it. The poll time is set back because a read within the same
    // millisecond would be skipped.
    if (c.Result == 1) {
      EXPECT_EQ(InputState.KeyboardEvent, nullptr);
      Key('A', true);  // the unacquired keyboard is acquired on its first read
      InputState.KeyboardPollTime = timeGetTime() - 1;
      EXPECT_EQ(CheckKeyDownUnlocked(0x1E), 1);
      Key('A', false);
    }
    EndDirectInput();
  }
}

// Run by the test below in a child process.
TEST_F(InputDevicesTest, FatalFailureChild) {
  // Both variables are set together by the parent, so the count is read without a check of its
  // own. Reaching the line after InitDirectInput means the failure did not end the process, which
  // is the error reported.
  const char* call = std::getenv(FatalCallVariable);
  if (!call) GTEST_SKIP() << "run by the fatal-failure test";
  HostFailDirectInputCall(call, 0, std::atoi(std::getenv("ZK_INPUT_FATAL_COUNT")), E_FAIL);
  InitDirectInput();
  ADD_FAILURE() << "the start went on";
}

// These failures end the process, so each case runs in a child. Keyboard.Acquire needs two
// failures here, because the start tries it twice and survives one, as the table of the test above
// shows.
TEST(InputDevicesFatal, DeviceFailuresEndTheProcessWithTheirText) {
  struct Case {
    const char* Call;
    int Failures;
    const char* Text;
  };
  const Case cases[] = {
      {"Mouse.CreateDevice", 1, "マウスデバイスの取得に失敗しました"},
      {"Mouse.SetDataFormat", 1, "マウスデバイスのデータ形式の設定に失敗しました"},
      {"Mouse.SetCooperativeLevel", 1, "マウスデバイスの協調レベルの設定に失敗しました"},
      {"Keyboard.CreateDevice", 1, "キーボードデバイスの取得に失敗しました"},
      {"Keyboard.SetDataFormat", 1, "キーボードデバイスのデータ形式の設定に失敗しました"},
      {"Keyboard.SetCooperativeLevel", 1, "キーボードデバイスの協調レベルの設定に失敗しました"},
      {"Keyboard.Acquire", 2, "キーボードデバイスの取得に失敗しました"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Call);
    std::string errors;
    const int status = RunTestInChild(
        "InputDevicesTest.FatalFailureChild",
        {std::string(FatalCallVariable) + "=" + c.Call,
         "ZK_INPUT_FATAL_COUNT=" + std::to_string(c.Failures), "ZK_DEBUG_STDERR=1"},
        &errors);
    // A gtest run that merely fails exits with 1 and a passing or skipped one with 0, so 255 can't
    // be confused with the child's own ADD_FAILURE.
    EXPECT_EQ(status, 255);
    // The child's error output is UTF-8 while the texts in the table are code page 932, so it is
    // converted before the search.
    EXPECT_NE(Utf8ToCp932(errors).find(c.Text), std::string::npos) << errors;
  }
}

// The whole list of held codes is compared, so a key that also set a neighbour's code would fail.
// The arrows give 0xC8 to 0xD0 even without the extended flag, apart from the numeric keypad's
// codes. For the extended Enter, Held.back() asks for 0x9C, the code that sets it apart from the
// main Enter.
TEST_F(InputDevicesTest, KeysGiveTheirDirectInputCodes) {
  struct Case {
    int VirtualKey;
    bool Extended;
    std::vector<int> Held;
  };
  const Case cases[] = {
      {'A', false, {0x1E}},           {'M', false, {0x32}},
      {'Z', false, {0x2C}},           {'0', false, {0x0B}},
      {'1', false, {0x02}},           {'9', false, {0x0A}},
      {VK_LEFT, false, {0xCB}},       {VK_UP, false, {0xC8}},
      {VK_RIGHT, false, {0xCD}},      {VK_DOWN, false, {0xD0}},
      {VK_F1, false, {0x3B}},         {VK_F10, false, {0x44}},
      {VK_F11, false, {0x57}},        {VK_F12, false, {0x58}},
      {VK_NUMPAD0, false, {0x52}},    {VK_NUMPAD5, false, {0x4C}},
      {VK_NUMPAD9, false, {0x49}},    {VK_DIVIDE, false, {0xB5}},
      {VK_MULTIPLY, false, {0x37}},   {VK_DECIMAL, false, {0x53}},
      {VK_ESCAPE, false, {0x01}},     {VK_SPACE, false, {0x39}},
      {VK_DELETE, false, {0xD3}},     {VK_HOME, false, {0xC7}},
      {VK_RETURN, false, {0x1C}},     {VK_RETURN, true, {0x1C, 0x9C}},  // through the merge
      {VK_CONTROL, false, {0x1D}},    {VK_CONTROL, true, {0x9D}},
      {VK_SHIFT, true, {0x36}},       {VK_KANJI, false, {0x94}},
      {VK_OEM_5, false, {0x7D}},      {VK_OEM_1, false, {0x92}},
  };
  ASSERT_EQ(InitDirectInput(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.VirtualKey << (c.Extended ? " extended" : ""));
    Key(c.VirtualKey, true, c.Extended);
    EXPECT_EQ(HeldCodes(), c.Held);
    EXPECT_EQ(CheckKeyDownUnlocked(c.Held.back()), 1);
    Key(c.VirtualKey, false, c.Extended);
    EXPECT_EQ(HeldCodes(), std::vector<int>{});
  }
  EXPECT_EQ(CheckKeyDownUnlocked(256), 0);  // outside the buffer: never held
  EXPECT_EQ(CheckKeyDownUnlocked(-1), 0);
}

TEST_F(InputDevicesTest, AnyInputAnswersKeysBeforeTheF10FlagBeforeTheMouse) {
  ASSERT_EQ(InitDirectInput(), 0);
  const HWND w = window_.Window();
  EXPECT_EQ(CheckAnyInputUnlocked(), 0);
  Key(VK_KANJI, true);  // the Kanji key alone is no input
  EXPECT_EQ(CheckAnyInputUnlocked(), 0);
  // This message with 1 sets the F10 flag and with 0 clears it; 0x44 is F10's DirectInput code. Q
  // then wins with 0x10 although the flag is still set, and the Kanji key is held all the while
  // without being reported.
  MainWindowProc(w, WM_USER + 0x6F, 1, 0);
  EXPECT_EQ(CheckAnyInputUnlocked(), 0x44);
  Key('Q', true);
  EXPECT_EQ(CheckAnyInputUnlocked(), 0x10);
  Key('Q', false);
  MainWindowProc(w, WM_USER + 0x6F, 0, 0);
  Key(VK_KANJI, false);
  Button(1, true);
  EXPECT_EQ(CheckAnyInputUnlocked(), 1);
  Button(1, false);
  EXPECT_EQ(CheckAnyInputUnlocked(), 0);
  // Every system command but the screen saver's clears the F10 flag.
  MainWindowProc(w, WM_USER + 0x6F, 1, 0);
  MainWindowProc(w, WM_SYSCOMMAND, SC_KEYMENU, 0);
  EXPECT_EQ(CheckAnyInputUnlocked(), 0);
}

TEST_F(InputDevicesTest, MouseButtonsAreBitsAndTheFirstReadAcquires) {
  ASSERT_EQ(InitDirectInput(), 0);
  EXPECT_EQ(GetMouseButtonsUnlocked(), 0);
  EXPECT_EQ(HostDirectInputCallCount("Mouse.Acquire"), 1);  // not acquired at the start
  // The first read fails on the unacquired mouse, the mouse is acquired, and the second read
  // answers. Later calls need no further Acquire, which the count after the button loop confirms.
  EXPECT_EQ(HostDirectInputCallCount("Mouse.GetDeviceState"), 2);
  for (int button = 0; button < 5; ++button) {
    SCOPED_TRACE(button);
    Button(button, true);
    EXPECT_EQ(GetMouseButtonsUnlocked(), 1 << button);
    Button(button, false);
  }
  Button(0, true);
  Button(2, true);
  Button(4, true);
  // Buttons 0, 2 and 4 give 1 + 4 + 16 = 0x15.
  EXPECT_EQ(GetMouseButtonsUnlocked(), 0x15);
  for (int button : {0, 2, 4}) Button(button, false);
  EXPECT_EQ(HostDirectInputCallCount("Mouse.Acquire"), 1);
  // Two failures use up both reads of a single call, so that call gives 0; the next one reads
  // normally and sees the button.
  HostFailDirectInputCall("Mouse.GetDeviceState", 0, 2, E_FAIL);
  Button(0, true);
  EXPECT_EQ(GetMouseButtonsUnlocked(), 0);  // unreadable: 0
  EXPECT_EQ(GetMouseButtonsUnlocked(), 1);
  Button(0, false);
}

TEST_F(InputDevicesTest, AGetterStartsDirectInputAgainAndAnswersZeroForThatCall) {
  ASSERT_EQ(InitDirectInput(), 0);
  Key('A', true);
  Button(0, true);
  // The keyboard is read at most once a millisecond, the start's read
  // included: the next call comes a little later.
  EndDirectInput();
  // The call that finds DirectInput ended starts it and answers 0, even though A is held. The
  // sleep lets the next read through the once-a-millisecond limit; the mouse below has no such
  // limit and is asked again at once.
  EXPECT_EQ(CheckKeyDownUnlocked(0x1E), 0);
  EXPECT_NE(InputState.DirectInputObject, nullptr);
  Sleep(2);
  EXPECT_EQ(CheckKeyDownUnlocked(0x1E), 1);
  EndDirectInput();
  EXPECT_EQ(CheckAnyInputUnlocked(), 0);
  Sleep(2);
  EXPECT_EQ(CheckAnyInputUnlocked(), 0x1E);
  EndDirectInput();
  EXPECT_EQ(GetMouseButtonsUnlocked(), 0);
  EXPECT_EQ(GetMouseButtonsUnlocked(), 1);
  EndDirectInput();
  EXPECT_EQ(GetJoypadInputBits(InputTypeKeyboard), 0);
  EXPECT_NE(InputState.DirectInputObject, nullptr);

  // While the window closes nothing starts: keys come from the message
  // keyboard state, the missing mouse gives 0.
  EndDirectInput();
  // The flag is shared state, so it is cleared again before the test ends. With it set, a getter
  // must not create the DirectInput object, which is checked after both calls.
  SystemState.WindowClosing = 1;
  EXPECT_EQ(CheckKeyDownUnlocked(0x1E), 1);
  EXPECT_EQ(GetMouseButtonsUnlocked(), 0);
  EXPECT_EQ(InputState.DirectInputObject, nullptr);
  SystemState.WindowClosing = 0;
  Key('A', false);
  Button(0, false);
}

TEST_F(InputDevicesTest, EntryPointsAnswerUnderTheLock) {
  ASSERT_EQ(InitDirectInput(), 0);
  Key('S', true);
  Button(1, true);
  // The same rules as the unlocked forms: S is 0x1F and is reported before the mouse, and button 1
  // is bit 1, hence 2.
  EXPECT_EQ(CheckKeyDown(0x1F), 1);
  EXPECT_EQ(CheckAnyInput(), 0x1F);
  EXPECT_EQ(GetMouseButtons(), 2);
  Key('S', false);
  Button(1, false);
  EXPECT_EQ(CheckKeyDown(0x1F), 0);
}

// Down, left, right and up are bits 0 to 3 and the buttons follow from 0x10. An arrow and its
// keypad digit share a bit, and a key without a place, such as E, gives 0.
TEST_F(InputDevicesTest, JoypadBitsFromTheKeyboardAlone) {
  struct Case {
    int VirtualKey;
    int Bits;
  };
  const Case cases[] = {
      {VK_DOWN, 0x1},     {VK_NUMPAD2, 0x1},  {VK_LEFT, 0x2},      {VK_NUMPAD4, 0x2},
      {VK_RIGHT, 0x4},    {VK_NUMPAD6, 0x4},  {VK_UP, 0x8},        {VK_NUMPAD8, 0x8},
      {'Z', 0x10},        {'X', 0x20},        {'C', 0x40},         {'A', 0x80},
      {'S', 0x100},       {'D', 0x200},       {'Q', 0x400},        {'W', 0x800},
      {VK_ESCAPE, 0x1000}, {VK_SPACE, 0x2000}, {'E', 0},
  };
  ASSERT_EQ(InitDirectInput(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.VirtualKey);
    Key(c.VirtualKey, true);
    EXPECT_EQ(GetJoypadInputBits(InputTypeKeyboard), c.Bits);
    // Asking for the keyboard together with a pad that is not there still gives the keyboard's
    // bits.
    EXPECT_EQ(GetJoypadInputBits(InputTypeKeyboard | 1), c.Bits);  // no pad 1
    EXPECT_EQ(GetJoypadInputBits(1), 0);
    Key(c.VirtualKey, false);
  }
  // Z is held so that a 0 comes from the refused type and not from an idle keyboard: a pad number
  // of 9 spoils the request even when the keyboard flag is with it.
  Key('Z', true);
  for (int type : {0, 9, InputTypeKeyboard | 9, -1, -5, 0x2000}) {
    EXPECT_EQ(GetJoypadInputBits(type), 0) << type;
  }
  Key('Z', false);
}

// Pads on SDL's virtual joysticks: named in Shift-JIS, eight at most, their
// axes in the -1000..1000 range with a quarter dead zone, and rumble.
TEST_F(InputDevicesTest, VirtualPadsAreSetUpReadAndRumble) {
  std::vector<int> pads;
  // Nine pads are attached to show the limit: the ninth appears neither in the count nor in the
  // log.
  for (int i = 1; i <= 9; ++i) {
    pads.push_back(HostInjectAttachPad((u8"パッド" + std::to_string(i)).c_str(), 6, 24, 1));
    ASSERT_GE(pads.back(), 0);
  }
  ASSERT_EQ(InitDirectInput(), 0);
  EXPECT_EQ(InputState.JoypadCount, 8);
  const std::string log = window_.Log();
  EXPECT_EQ(Count(log, "ジョイパッドの追加は正常に終了しました"), 8u);
  EXPECT_EQ(Count(log, "入力装置を見つけました"), 8u);
  EXPECT_EQ(Count(log, "#:\t\tデバイスの登録名:パッド1\r\n"), 1u) << log;
  EXPECT_EQ(Count(log, "デバイスの製品登録名:パッド8"), 1u);
  EXPECT_EQ(Count(log, "パッド9"), 0u);

  // Axis values are SDL's, -32768 to 32767, and a quarter of the range is about 8192, so 8000 is
  // still centred and 9000 is a direction. Button n gives 0x10 << n, so button 23 is bit 27.
  struct Case {
    int Axis, Value;
    int Button;  // -1: none
    int Bits;
  };
  const Case cases[] = {
      {0, -32768, -1, 0x2},      {0, 32767, -1, 0x4},       {1, 32767, -1, 0x1},
      {1, -32768, -1, 0x8},      {0, 8000, -1, 0},           // inside the dead zone
      {0, 9000, -1, 0x4},        {1, -9000, -1, 0x8},       {0, 0, 0, 0x10},
      {0, 0, 23, 0x10 << 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Axis << " " << c.Value << " " << c.Button);
    // Both axes go back to the centre first, because a case moves one axis and doesn't reset it; a
    // leftover tilt would add a direction bit to the next case.
    HostInjectPadAxis(pads[0], 0, 0);
    HostInjectPadAxis(pads[0], 1, 0);
    HostInjectPadAxis(pads[0], c.Axis, c.Value);
    if (c.Button >= 0) HostInjectPadButton(pads[0], c.Button, 1);
    window_.Pump(2);
    EXPECT_EQ(GetJoypadInputBits(1), c.Bits);
    EXPECT_EQ(GetJoypadInputBits(2), 0);
    // A pad answers with a plain 1 whichever direction or button is used, not with a code as a key
    // does.
    EXPECT_EQ(CheckAnyInputUnlocked(), c.Bits ? 1 : 0);
    if (c.Button >= 0) HostInjectPadButton(pads[0], c.Button, 0);
  }
  HostInjectPadAxis(pads[0], 0, 0);
  HostInjectPadAxis(pads[0], 1, 0);

  // Full power drives both motors, half power the low-frequency one.
  int low = 0, high = 0;
  // Pads are numbered from 1 in the library and from 0 in the vector, so pad 2 is pads[1]. Power
  // runs up to 10000 here; 5000 further down must leave the high-frequency motor still.
  ASSERT_EQ(StartJoypadVibration(2, 10000, -1), 0);
  window_.Pump(2);
  EXPECT_GT(HostInjectedPadRumble(pads[1], &low, &high), 0);
  EXPECT_EQ(low, 0xFFFF);
  EXPECT_EQ(high, 0xFFFF);
  HaltJoypadVibration(2);
  window_.Pump(2);
  HostInjectedPadRumble(pads[1], &low, &high);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 0);
  ASSERT_EQ(StartJoypadVibration(2, 5000, -1), 0);
  window_.Pump(2);
  HostInjectedPadRumble(pads[1], &low, &high);
  EXPECT_EQ(low, 0xFFFF);
  EXPECT_EQ(high, 0);
  EndDirectInput();  // ending stops it
  window_.Pump(2);
  HostInjectedPadRumble(pads[1], &low, &high);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(StartJoypadVibration(2, 5000, -1), -1);  // not running
  // The attached pads outlive the DirectInput end, and other tests count on finding no pad, so
  // each one is detached here.
  for (int pad : pads) HostInjectDetachPad(pad);
}

TEST_F(InputDevicesTest, APadWhoseSetUpFailsIsSkippedWithItsLine) {
  struct Case {
    const char* Call;
    int Skip;  // calls of that name before the failing one
    const char* Line;
  };
  // SetProperty runs: ranges X, Y, Z, Rz, then dead zones X, Y, Z, Rz.
  const Case cases[] = {
      {"Pad.CreateDevice", 0, "入力装置の取得に失敗しました"},
      {"Pad.SetDataFormat", 0, "ジョイパッドデバイスではありませんでした、又は設定に失敗しました"},
      {"Pad.SetCooperativeLevel", 0, "ジョイパッドデバイスの協調レベルの設定に失敗しました"},
      {"Pad.SetProperty", 0, "ジョイパッドデバイスのＸ軸関係の設定に失敗しました"},
      {"Pad.SetProperty", 1, "ジョイパッドデバイスのＹ軸関係の設定に失敗しました"},
      {"Pad.SetProperty", 4, "ジョイパッドデバイスのＸ軸の無効ゾーンの設定に失敗しました"},
      {"Pad.SetProperty", 5, "ジョイパッドデバイスのＹ軸の無効ゾーンの設定に失敗しました"},
      {"Pad.SetEventNotification", 0, "ジョイパッドイベントのセットアップが失敗しました"},
  };
  // Both pads stay attached for all cases. The one failure hits the first pad, so the second goes
  // through the same steps untouched and becomes pad 1.
  HostAddScriptedPad("first", 2, 4, 0, 1);
  const int second = HostAddScriptedPad("second", 2, 4, 0, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Call << " " << c.Skip);
    HostResetDirectInputCalls();
    // Skip picks one step out of several calls with the same name: 4 lets the four ranges pass and
    // fails the X dead zone, 5 the Y dead zone.
    HostFailDirectInputCall(c.Call, c.Skip, 1, E_FAIL);
    const size_t before = window_.Log().size();
    ASSERT_EQ(InitDirectInput(), 0);
    const std::string log = window_.Log().substr(before);
    EXPECT_EQ(Count(log, c.Line), 1u) << log;
    EXPECT_EQ(Count(log, "ジョイパッドの追加は正常に終了しました"), 1u);
    // A skipped pad must not use up a number. If it did, the second pad's button 0 would not show
    // as 0x10 on pad 1 below.
    ASSERT_EQ(InputState.JoypadCount, 1);
    // The second pad took the free record.
    HostSetScriptedPadButton(second, 0, 1);
    EXPECT_EQ(GetJoypadInputBits(1), 0x10);
    HostSetScriptedPadButton(second, 0, 0);
    EndDirectInput();
  }
}

}  // namespace
