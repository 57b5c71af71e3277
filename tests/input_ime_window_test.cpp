// IME input on the main window through injected SDL text editing: the
// composition string and its cursor, the result into the ring and a key
// input once, long compositions, the set-context flags, IME input switched
// off, the candidate list and the open status.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/SystemState.h"
#include "core/WindowProc.h"
#include "host/HostImmFake.h"
#include "host/HostInject.h"
#include "host/HostKernel.h"
#include "host/HostWindow.h"
#include "input/CharInput.h"
#include "input/KeyInputMaker.h"
#include "support/InputWindow.h"

namespace {

// Each test injects composition, text, keys or focus into the window, pumps it so the window
// procedure handles them, then reads CharCodeBuffer or drains the ring. That state is global, so
// SetUp and TearDown reset parts of it around each test. The window is a member, so it exists
// before SetUp and outlives TearDown.
class ImeInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SystemState.RunWhileInactive = 1;  // focus changes do not hold the pump
    InitCharCodeBuffer();
    EnableIMEInput(1);
  }
  // The context count is checked last, so an input context taken and not released fails the test
  // that left it.
  void TearDown() override {
    DeleteAllKeyInput();
    EnableIMEInput(0);
    SystemState.RunWhileInactive = 0;
    EXPECT_EQ(HostImmContextsHeld(), 0);
  }
  // TakeCharCode with 1 removes a character and returns its length in bytes, up to two in
  // Shift-JIS. The ring ends up empty, so a later call in the same test returns only what arrived
  // since.
  static std::string Ring() {
    std::string out;
    char c[2];
    for (int n; (n = TakeCharCode(c, 1)) > 0;) out.append(c, n);
    return out;
  }
  HWND Window() const { return window_.Window(); }
  InputWindow window_;
};

TEST_F(ImeInputTest, ACompositionShowsWithItsCursorAndItsResultReachesTheRingOnce) {
  HostInjectComposition(Window(), u8"あいう", 2);
  window_.Pump();
  EXPECT_EQ(CharCodeBuffer.IMEComposing, 1);
  EXPECT_STREQ(CharCodeBuffer.IMECompositionString, "あいう");
  // The cursor counts characters, not bytes: 2 stands after あい, which takes four bytes in the
  // stored string.
  EXPECT_EQ(CharCodeBuffer.IMECompositionCursor, 2);
  EXPECT_EQ(CharCodeBuffer.IMEMessageSeen, 1);
  EXPECT_EQ(CharCodeBuffer.IMEClauseCount, 0);
  HostInjectComposition(Window(), u8"藍う", 1);
  window_.Pump();
  EXPECT_STREQ(CharCodeBuffer.IMECompositionString, "藍う");
  EXPECT_EQ(CharCodeBuffer.IMECompositionCursor, 1);
  EXPECT_EQ(Ring(), "");
  HostInjectText(Window(), u8"藍う");
  window_.Pump();
  EXPECT_EQ(CharCodeBuffer.IMEComposing, 0);
  EXPECT_STREQ(CharCodeBuffer.IMECompositionString, "");
  EXPECT_EQ(Ring(), "藍う");
  // Typing without a composition still comes as characters; an empty
  // composition while none runs is nothing.
  HostInjectComposition(Window(), "", 0);
  HostInjectText(Window(), "x");
  window_.Pump();
  EXPECT_EQ(Ring(), "x");
  EXPECT_EQ(CharCodeBuffer.IMEComposing, 0);
}

TEST_F(ImeInputTest, AnEmptyCompositionEndsIt) {
  HostInjectComposition(Window(), u8"か", 1);
  HostInjectComposition(Window(), "", 0);
  window_.Pump();
  EXPECT_EQ(CharCodeBuffer.IMEComposing, 0);
  EXPECT_STREQ(CharCodeBuffer.IMECompositionString, "");
  EXPECT_EQ(Ring(), "");
}

TEST_F(ImeInputTest, TheResultGoesIntoTheActiveKeyInputThroughTheWindowProcedure) {
  const int handle = MakeKeyInputForTest("a", 1, {16, 0, 0, 0});
  ASSERT_NE(handle, -1);
  HostInjectComposition(Window(), u8"にほん", 3);
  window_.Pump();
  HostInjectText(Window(), u8"日本");
  HostInjectKey(Window(), VK_LEFT, 1);
  HostInjectKey(Window(), VK_LEFT, 0);
  HostInjectText(Window(), "b");
  window_.Pump(10);
  const KeyInputRecord& input = CharCodeBuffer.KeyInputs[LibraryHandleSlot(handle)];
  // Traced in bytes: "a" with the cursor at 1 takes 日本 and the cursor moves to 5, Left steps over
  // both bytes of 本 to 3, and b goes in there, leaving 4.
  EXPECT_STREQ(input.String, "a日b本");
  EXPECT_EQ(input.Cursor, 4);
}

// SDL cuts short compositions at 32 bytes; long ones come whole, and the
// field keeps at most 1,023 bytes, cut on a character boundary.
TEST_F(ImeInputTest, LongCompositionsComeWholeUpToTheField) {
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += u8"あ";
  HostInjectComposition(Window(), twenty.c_str(), 20);
  window_.Pump();
  EXPECT_EQ(std::string(CharCodeBuffer.IMECompositionString).size(), 40u);
  EXPECT_EQ(CharCodeBuffer.IMECompositionCursor, 20);
  // The single-byte "a" lets the cut text fill the odd limit exactly: 1 + 511 * 2 = 1,023. Pairs
  // alone would end at 1,022.
  std::string long600 = u8"a";
  for (int i = 0; i < 600; ++i) long600 += u8"い";
  HostInjectComposition(Window(), long600.c_str(), 601);
  window_.Pump();
  const std::string kept = CharCodeBuffer.IMECompositionString;
  EXPECT_EQ(kept.size(), 1023u);  // "a" and 511 pairs
  EXPECT_EQ(kept.substr(kept.size() - 2), "い");
  HostInjectComposition(Window(), "", 0);
  window_.Pump();
}

TEST_F(ImeInputTest, ActivationSetsTheContextWithoutTheInputMethodsOwnWindows) {
  HostInjectFocus(Window(), 0);
  HostInjectFocus(Window(), 1);
  window_.Pump();
  // ISC_SHOWUIALL is 0xC000000F, so the mask leaves no flag at all.
  EXPECT_EQ(HostImmUiFlags(), static_cast<LPARAM>(ISC_SHOWUIALL & 0x3FFFFFF0));
  // Bit 4 lies inside the mask and must survive, which tells masking apart from simply passing 0
  // on.
  EXPECT_EQ(MainWindowProc(Window(), WM_IME_SETCONTEXT, 1, 0x4000001F), 0);
  EXPECT_EQ(HostImmUiFlags(), 0x00000010);
}

TEST_F(ImeInputTest, WithImeInputOffNothingIsStoredAndTypingStillArrives) {
  EnableIMEInput(0);
  EXPECT_EQ(HostGetImeEnabled(), 0);
  HostInjectComposition(Window(), u8"あ", 1);
  window_.Pump();
  EXPECT_EQ(CharCodeBuffer.IMEComposing, 0);
  EXPECT_STREQ(CharCodeBuffer.IMECompositionString, "");
  EXPECT_EQ(CharCodeBuffer.IMEMessageSeen, 0);
  HostInjectText(Window(), u8"あ😀b");  // what Shift-JIS cannot hold is left out
  window_.Pump();
  EXPECT_EQ(Ring(), "あb");
  EXPECT_EQ(MainWindowProc(Window(), WM_IME_STARTCOMPOSITION, 0, 0), 0);
  EXPECT_EQ(CharCodeBuffer.IMEComposing, 0);
}

TEST_F(ImeInputTest, TheCandidateListIsCopiedOrDroppedWithItsLine) {
  const char* candidates[] = {u8"愛", u8"会い", u8"合"};
  HostInjectImeNotify(Window(), IMN_OPENCANDIDATE, candidates, 3);
  window_.Pump();
  const CANDIDATELIST* list = CharCodeBuffer.IMECandidateList;
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->dwCount, 3u);
  const char* base = reinterpret_cast<const char*>(list);
  // Offsets count in bytes from the start of the list, so the last one is checked against the
  // block's size before it is followed.
  ASSERT_LT(list->dwOffset[2], list->dwSize);
  EXPECT_STREQ(base + list->dwOffset[0], "愛");
  EXPECT_STREQ(base + list->dwOffset[1], "会い");
  EXPECT_STREQ(base + list->dwOffset[2], "合");
  HostInjectImeNotify(Window(), IMN_CLOSECANDIDATE, nullptr, 0);
  window_.Pump();
  EXPECT_EQ(CharCodeBuffer.IMECandidateList, nullptr);

  HostInjectImeNotify(Window(), IMN_OPENCANDIDATE, nullptr, 0);  // an empty list
  window_.Pump();
  EXPECT_EQ(CharCodeBuffer.IMECandidateList, nullptr);
  EXPECT_NE(window_.Log().find("漢字変換候補のデータサイズが０でした  DefHWND:"), std::string::npos);

  HostFailImmCandidateRead(1);
  HostInjectImeNotify(Window(), IMN_CHANGECANDIDATE, candidates, 1);
  window_.Pump();
  EXPECT_EQ(CharCodeBuffer.IMECandidateList, nullptr);
  // The size was found and only the read failed: 28 bytes of CANDIDATELIST with its one built-in
  // offset, two for 愛 and one for the terminator make 31.
  EXPECT_NE(window_.Log().find("漢字変換候補の取得に失敗しました  BufSize:31\r\n"), std::string::npos)
      << window_.Log();
}

// A notification that arrives while the open-status pump runs is not
// handled again inside it: its pump would run the key input's editing.
struct NestedNotify {
  static int Depth;
  static bool RingKept;
  // Depth is 1 in the outer open-status call and 2 in one dispatched by its pump. The nested call
  // puts z into the ring and looks for it afterwards; TakeCharCode with 0 leaves it there. Had the
  // nested call pumped, the active key input would have taken it.
  static LRESULT Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_IME_NOTIFY || wParam != IMN_SETOPENSTATUS) {
      return MainWindowProc(window, message, wParam, lParam);
    }
    ++Depth;
    if (Depth == 2) PushCharCode('z');
    const LRESULT result = MainWindowProc(window, message, wParam, lParam);
    if (Depth == 2) {
      char c[2];
      RingKept = TakeCharCode(c, 0) == 1 && c[0] == 'z';
    }
    --Depth;
    return result;
  }
};
int NestedNotify::Depth = 0;
// Starts false, so the test also fails if the nested notification is not dispatched at all.
bool NestedNotify::RingKept = false;

TEST_F(ImeInputTest, TheOpenStatusIsReadAfterTwoMillisecondsOfPumpingEnteredOnce) {
  // Microseconds from the performance counter, as start-up chooses it here.
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  SystemState.PerformanceFrequency = frequency.QuadPart;
  SystemState.PerformanceCounterUsed = 1;
  const int handle = MakeKeyInputForTest("", 0, {16, 0, 0, 0});
  ASSERT_NE(handle, -1);
  SetWindowLongPtrA(Window(), GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&NestedNotify::Proc));
  // Posted rather than sent, so it waits in the queue until the pump inside OpenCloseIME's own
  // notification dispatches it. That makes the nesting certain without a second thread.
  PostMessageA(Window(), WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(OpenCloseIME(1), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(2000));
  EXPECT_EQ(CharCodeBuffer.IMEOpenStatus, 1);
  EXPECT_TRUE(NestedNotify::RingKept);
  EXPECT_STREQ(CharCodeBuffer.KeyInputs[LibraryHandleSlot(handle)].String, "z");  // the outer pump's
  EXPECT_EQ(OpenCloseIME(0), 0);
  EXPECT_EQ(CharCodeBuffer.IMEOpenStatus, 0);
  // The procedure and the counter setting go back before the fixture tears down, since SystemState
  // is shared with later tests.
  SetWindowLongPtrA(Window(), GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&MainWindowProc));
  SystemState.PerformanceCounterUsed = 0;
}

}  // namespace
