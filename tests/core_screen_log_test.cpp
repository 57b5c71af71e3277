// The on-screen log's text: line breaks by bytes and by width, two-byte
// characters, scrolling and drawing, on the stand-in display and font.
#include <gtest/gtest.h>

#include <string>

#include "core/ScreenLog.h"
#include "core/SystemState.h"
#include "display/DisplaySeams.h"
#include "host/HostFontFake.h"
#include "support/CallRecorder.h"

namespace {

class ScreenLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SystemState.ScreenLogState = ScreenLog{};
    ClearRecordedCalls();
    DirectDrawScreenState.DirectDraw = reinterpret_cast<IDirectDraw7*>(&stand_in_);
    SystemState.MainWindow = reinterpret_cast<HWND>(&stand_in_);
    // The log's font is a real one, so its draws wait for an active window.
    SystemState.WindowActive = 1;
    // Its glyphs come from the fixed source: "a" is 8 + 2 (its edge) wide.
    HostUseTestGlyphSource(true);
  }
  void TearDown() override {
    EndScreenLog();
    DirectDrawScreenState.DirectDraw = nullptr;
    SystemState.MainWindow = nullptr;
    SystemState.WindowActive = 0;
    HostClearTestGlyphs();
    HostUseTestGlyphSource(false);
    DirectDrawScreenState.ScreenWidth = 0;
    SetCallRecording(0);
    ClearRecordedCalls();
  }
  static std::string Line(int i) { return SystemState.ScreenLogState.LineText[i]; }
  int stand_in_ = 0;
};

TEST_F(ScreenLogTest, NothingHappensWithoutDirectDraw) {
  DirectDrawScreenState.DirectDraw = nullptr;
  EXPECT_EQ(-1, InitScreenLog());
  EXPECT_EQ(0, PrintToScreenLog("text"));
  EXPECT_EQ(0, SystemState.ScreenLogState.ScreenLogReady);
  EXPECT_EQ("", Line(0));
}

TEST_F(ScreenLogTest, WidthCountsAlsoWhenTheByteLimitBreaksTheLine) {
  DirectDrawScreenState.ScreenWidth = 4096;  // 254 characters fit by width
  ASSERT_EQ(0, InitScreenLog());
  PrintToScreenLog(std::string(254, 'a').c_str());
  EXPECT_EQ(254, SystemState.ScreenLogState.LineColumn);
  EXPECT_EQ(1, PutScreenLogChar("b"));
  EXPECT_EQ(1, SystemState.ScreenLogState.CurrentLine);
  EXPECT_EQ("b", Line(1));
  EXPECT_EQ(10, SystemState.ScreenLogState.PixelX);
}

TEST_F(ScreenLogTest, LinesBreakAtTheScreenWidthAndKeepTwoByteCharactersWhole) {
  for (char c = 'a'; c <= 'g'; c++) {  // 100 wide with the edge: six fit in 640
    HostSetTestGlyph(static_cast<UINT>(c), {2, 2, 0, 2, 98, {16, 16, 16, 16}});
  }
  PrintToScreenLog("abcdefg");
  EXPECT_EQ("abcdef", Line(0));
  EXPECT_EQ("g", Line(1));
  EXPECT_EQ(100, SystemState.ScreenLogState.PixelX);

  ResetScreenLogText();
  DirectDrawScreenState.ScreenWidth = 4096;  // 253 characters of 10 fit by width
  PrintToScreenLog((std::string(253, 'x') + "表").c_str());
  EXPECT_EQ(std::string(253, 'x'), Line(0));
  EXPECT_EQ(2, PutScreenLogChar("表"));
  EXPECT_EQ("表表", Line(1));
}

TEST_F(ScreenLogTest, TabsExpandAndControlCodesAreSkipped) {
  PrintToScreenLog("a\tb?\r\x07\x08\x0b\x0c" "c\nd");
  EXPECT_EQ("a    bc", Line(0));
  EXPECT_EQ("d", Line(1));
}

TEST_F(ScreenLogTest, ThirtyLinesFitA480HighScreenThenTheTextScrolls) {
  std::string text;
  for (int i = 0; i <= 30; i++) text += "L" + std::to_string(i) + (i < 30 ? "\n" : "");
  PrintToScreenLog(text.c_str());
  EXPECT_EQ(29, SystemState.ScreenLogState.CurrentLine);
  EXPECT_EQ("L1", Line(0));
  EXPECT_EQ("L30", Line(29));
  EXPECT_EQ("", Line(30));

  SetCallRecording(1);
  DrawScreenLog();
  int draws = 0;
  for (int at = 0; (at = FindRecordedCall("DrawStringWithFontUnlocked", at)) >= 0; at++) draws++;
  EXPECT_EQ(30, draws);

  ClearScreenLogUnlocked();
  EXPECT_EQ("", Line(0));
  EXPECT_EQ(0, GetScreenLogShown());
}

}  // namespace
