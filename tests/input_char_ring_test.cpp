// The character ring, the line editor of the active key input and the
// key-input handles, without a window: bytes go in as the window procedure
// puts them, the editor runs as the pump runs it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/SystemState.h"
#include "core/WindowProc.h"
#include "host/HostWindow.h"
#include "input/CharInput.h"
#include "input/KeyInputMaker.h"

namespace {

class CharRingTest : public ::testing::Test {
 protected:
  // The buffer is made new before each test, and TearDown deletes the key inputs left over. The
  // handle test depends on this: it expects its two inputs in slots 0 and 1.
  void SetUp() override {
    SystemState.TwoByteMode = 1;
    InitCharCodeBuffer();
  }
  void TearDown() override { DeleteAllKeyInput(); }
  // The loop variable is unsigned so that a byte such as 0x88 goes in as 136 and not as a negative
  // number. The result of PushCharCode is dropped here, so a test that may fill the ring checks
  // CharRingFull itself.
  static void Push(const std::string& bytes) {
    for (unsigned char c : bytes) PushCharCode(c);
  }
  // Copies the waiting bytes without taking them, by walking from the read to the write position
  // with the ring's own wrap. Equal positions give an empty string, so a full ring must never
  // bring the two together.
  static std::string Ring() {
    std::string out;
    for (int i = CharCodeBuffer.CharRingReadPos; i != CharCodeBuffer.CharRingWritePos;
         i = (i + 1) % CharRingBytes) {
      out.push_back(CharCodeBuffer.CharRing[i]);
    }
    return out;
  }
};

TEST_F(CharRingTest, TheRingHolds1024BytesAndWrapsAround) {
  for (int i = 0; i < 1024; ++i) EXPECT_EQ(PushCharCode('a' + i % 26), 0) << i;
  EXPECT_TRUE(CharRingFull());
  EXPECT_EQ(PushCharCode('!'), -1);
  EXPECT_EQ(Ring().size(), 1024u);
  // 1023 % 26 is 9, so the last byte accepted is 'j' and the refused '!' has not replaced it.
  EXPECT_EQ(Ring().back(), 'a' + 1023 % 26);
  // Taken and filled again past the end: the positions wrap from 1025 to 0.
  char c[2];
  // After 1024 puts and 1000 takes the read position is 1000 and 24 letters are left. The 1000 new
  // bytes move the write position to 2024 - 1026 = 998, just behind the read position, and the
  // ring is full again.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(TakeCharCode(c, 1), 1);
  Push(std::string(1000, 'z'));
  EXPECT_TRUE(CharRingFull());
  EXPECT_LT(CharCodeBuffer.CharRingWritePos, CharCodeBuffer.CharRingReadPos);
  EXPECT_EQ(Ring(), Ring().substr(0, 24) + std::string(1000, 'z'));
}

TEST_F(CharRingTest, APairIsTakenWholeOnceBothBytesAreInAndPeekingLeavesIt) {
  // Filled with 'x' so that the take from the empty ring can be seen to clear the first byte.
  char c[2] = {'x', 'x'};
  EXPECT_EQ(TakeCharCode(c, 1), 0);  // empty
  EXPECT_EQ(c[0], 0);
  MainWindowProc(nullptr, WM_CHAR, 0x88, 0);  // "亜": 88 9F in two messages
  // Half a pair counts as nothing to take: the result is 0 and the lead byte stays in the ring
  // until its trail byte follows.
  EXPECT_EQ(TakeCharCode(c, 1), 0);
  EXPECT_EQ(Ring(), "\x88");
  MainWindowProc(nullptr, WM_CHAR, 0x9F, 0);
  for (int peek = 0; peek < 2; ++peek) {
    EXPECT_EQ(TakeCharCode(c, 0), 2);
    EXPECT_EQ(std::string(c, 2), "亜");
  }
  EXPECT_EQ(TakeCharCode(c, 1), 2);
  EXPECT_EQ(Ring(), "");
  // Delete and the arrows put their codes; other keys nothing.
  for (int key : {VK_DELETE, VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN, VK_HOME, int{'A'}}) {
    MainWindowProc(nullptr, WM_KEYDOWN, static_cast<WPARAM>(key), 0);
  }
  EXPECT_EQ(Ring(), "\x10\x1D\x1C\x1E\x1F");
  for (int code : {0x10, 0x1C, 0x1D, 0x1E, 0x1F}) EXPECT_EQ(IsKeyControlCode(code), 1) << code;
  for (int code : {0, 8, 13, 0x1B, 0x20, int{'A'}}) EXPECT_EQ(IsKeyControlCode(code), 0) << code;
}

// Cursor and WantCursor are byte offsets, so the end of "亜A" is 3. The limits are, in order, the
// longest text in bytes, whether Escape may cancel, single bytes only, and digits only. Done is
// set by Enter as well as by a permitted Escape; Cancelled tells the two apart.
struct EditCase {
  const char* Name;
  const char* Start;
  int Cursor;
  KeyInputLimits Limits;
  const char* Typed;
  const char* Want;
  int WantCursor;
  int Done;
  int Cancelled;
};

TEST_F(CharRingTest, TheEditorEditsTheActiveKeyInput) {
  // In a full field a typed character pushes out the last one, and a pair goes whole: "a亜" at 3
  // bytes with 'b' typed becomes "ab", not "ab" and half a pair. Literals such as "\x0D" "c" are
  // split because a hex escape would otherwise take the 'c' as another digit.
  const KeyInputLimits plain = {16, 0, 0, 0};
  const EditCase cases[] = {
      // "亜A" is 88 9F 41: the trail byte 9F looks like a lead byte.
      {"backspace after A", "亜A", 3, plain, "\x08", "亜", 2, 0, 0},
      {"backspace after 亜", "亜A", 2, plain, "\x08", "A", 0, 0, 0},
      {"delete at 亜", "亜A", 0, plain, "\x10", "A", 0, 0, 0},
      {"delete at A", "亜A", 2, plain, "\x10", "亜", 2, 0, 0},
      {"delete at the end", "亜A", 3, plain, "\x10", "亜A", 3, 0, 0},
      {"left twice", "亜A", 3, plain, "\x1D\x1D\x1D", "亜A", 0, 0, 0},
      {"left once", "亜A", 3, plain, "\x1D", "亜A", 2, 0, 0},
      {"right twice", "亜A", 0, plain, "\x1C\x1C\x1C", "亜A", 3, 0, 0},
      {"right once", "亜A", 0, plain, "\x1C", "亜A", 2, 0, 0},
      {"up, down and tab", "ab", 1, plain, "\x1E\x1F\x09", "ab", 1, 0, 0},
      {"insert in the middle", "ac", 1, plain, "b", "abc", 2, 0, 0},
      {"insert a pair", "ac", 1, plain, "亜", "a亜c", 3, 0, 0},
      {"full, at the end", "abcd", 4, {4, 0, 0, 0}, "x", "abcx", 4, 0, 0},
      {"full, at the start", "abcd", 0, {4, 0, 0, 0}, "x", "xabc", 1, 0, 0},
      {"full, a pair goes", "a亜", 3, {3, 0, 0, 0}, "b", "ab", 2, 0, 0},
      {"too long for the field", "A", 1, {1, 0, 0, 0}, "亜", "A", 1, 0, 0},
      {"digits: minus first", "", 0, {8, 0, 0, 1}, "-1-2a3", "-123", 4, 0, 0},
      {"digits: minus later", "12", 2, {8, 0, 0, 1}, "-", "12", 2, 0, 0},
      {"digits: no pair", "1", 1, {8, 0, 0, 1}, "亜", "1", 1, 0, 0},
      {"single bytes only", "a", 1, {8, 0, 1, 0}, "亜b", "ab", 2, 0, 0},
      {"enter ends", "ab", 2, plain, "\x0D" "c", "ab", 2, 1, 0},
      {"escape cancels", "ab", 2, {16, 1, 0, 0}, "\x1B" "c", "ab", 2, 1, 1},
      {"escape not allowed", "ab", 2, plain, "\x1B" "c", "abc", 3, 0, 0},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A finished input leaves its "c" in the ring, so the ring is emptied before the next case.
    // The new input then becomes the active one, which is the one the editor works on.
    InitCharCodeBuffer();
    const int handle = MakeKeyInputForTest(c.Start, c.Cursor, c.Limits);
    ASSERT_NE(handle, -1);
    Push(c.Typed);
    EXPECT_EQ(ProcessActiveKeyInput(), 0);
    const KeyInputRecord& input = CharCodeBuffer.KeyInputs[LibraryHandleSlot(handle)];
    EXPECT_EQ(std::string(input.String), c.Want);
    EXPECT_EQ(input.Length, static_cast<int>(std::string(c.Want).size()));
    EXPECT_EQ(input.Cursor, c.WantCursor);
    EXPECT_EQ(input.Done, c.Done);
    EXPECT_EQ(input.Cancelled, c.Cancelled);
    if (c.Done) {
      EXPECT_EQ(Ring(), "c");  // a finished input leaves the ring alone
    }
    DeleteKeyInputHandle(handle);
  }
}

// A handle holds the slot in the low 16 bits, the check id in bits 16 to 26 and the kind in bits
// 27 to 30; 0x50000000 is kind 10, slot 0. The check id is masked out where the whole value is
// compared, because it differs from handle to handle.
TEST_F(CharRingTest, HandlesAreCheckedAndTheLastDeleteSwitchesImeInputOff) {
  const int first = MakeKeyInputForTest("a", 0, {4, 0, 0, 0});
  const int second = MakeKeyInputForTest("b", 0, {4, 0, 0, 0});
  ASSERT_NE(first, -1);
  EXPECT_EQ(first & ~(0x7FF << 16), 0x50000000);
  EXPECT_EQ(second & ~(0x7FF << 16), 0x50000001);
  EXPECT_NE(LibraryHandleCheckId(first), LibraryHandleCheckId(second));
  EXPECT_EQ(CharCodeBuffer.ActiveKeyInput, second);
  EnableIMEInput(1);
  EXPECT_EQ(HostGetImeEnabled(), 1);
  // Same kind and slot as the first handle but another check id, like a handle kept after its slot
  // was given to a new input.
  const int other = MakeLibraryHandle(HandleKindKeyInput, 0, LibraryHandleCheckId(first) + 1);
  // In order: the top bit set, another kind, a slot number of 20, a wrong check id, a slot not in
  // use, and -1. Both real inputs must survive these calls, as they are deleted further down.
  for (int bad : {first | static_cast<int>(0x80000000u), (first & ~(0xF << 27)) | (1 << 27),
                  MakeLibraryHandle(HandleKindKeyInput, 20, 0), other,
                  MakeLibraryHandle(HandleKindKeyInput, 5, 0), -1}) {
    EXPECT_EQ(DeleteKeyInputHandle(bad), -1) << std::hex << bad;
  }
  // An invalid active key input is refused and the ring left alone.
  CharCodeBuffer.ActiveKeyInput = other;
  Push("xy");
  EXPECT_EQ(ProcessActiveKeyInput(), -1);
  EXPECT_EQ(Ring(), "xy");
  CharCodeBuffer.ActiveKeyInput = second;
  EXPECT_EQ(DeleteKeyInputHandle(second), 0);
  EXPECT_EQ(CharCodeBuffer.ActiveKeyInput, -1);
  // No active input is a normal state and gives 0, unlike the invalid handle above, which gives
  // -1. The ring is kept in both cases.
  EXPECT_EQ(ProcessActiveKeyInput(), 0);
  EXPECT_EQ(Ring(), "xy");
  EXPECT_EQ(CharCodeBuffer.IMEInputEnabled, 1);
  EXPECT_EQ(DeleteKeyInputHandle(first), 0);  // the last one
  EXPECT_EQ(CharCodeBuffer.IMEInputEnabled, 0);
  EXPECT_EQ(HostGetImeEnabled(), 0);
  EXPECT_EQ(DeleteKeyInputHandle(first), -1);
  // Switches the IME on again, since deleting the last input turned it off beyond this test's own
  // records.
  WINNLSEnableIME(nullptr, TRUE);
}

// Lengths are given in bytes and results in characters: five bytes of "亜A亜" are 2 + 1 + 2, so
// three characters. A pair compares as a unit, so an equal lead byte with a different trail byte
// adds nothing.
TEST_F(CharRingTest, CharactersAreCountedByTheirLeadBytes) {
  EXPECT_EQ(CountCharsInBytes("亜A亜", 5), 3);
  EXPECT_EQ(CountCharsInBytes("亜A亜", 3), 2);
  EXPECT_EQ(CountCharsInBytes("亜A亜", 1), 1);  // begins within the first byte
  EXPECT_EQ(CountCharsInBytes("ab", 10), 2);   // stops at the terminator
  EXPECT_EQ(CountEqualLeadingChars("亜A亜", "亜A伊"), 2);
  EXPECT_EQ(CountEqualLeadingChars("亜", "\x88\x40"), 0);  // one byte of the pair differs
  EXPECT_EQ(CountEqualLeadingChars("abc", "ab"), 2);
  EXPECT_EQ(CountEqualLeadingChars("\x88", "\x88"), 1);  // a lone lead byte at the end
}

}  // namespace
