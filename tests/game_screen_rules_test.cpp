// What the game screen makes of a point, and how it shows the record: the
// hit areas with their strict bounds, the class star and the rate text, and
// the counting of a finished game.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "GameState.h"
#include "RecordDisplay.h"
#include "ScreenLayout.h"

namespace {

// The expected cells fit a 65-pixel pitch from (221, 141): x 285 is 64 in, column 0, and 286 is 65
// in, column 1. x 416 is 195 in, which would be a fourth column, and misses; 415 is the last hit.
TEST(ScreenLayout, BoardCellsHaveStrictBoundsAndNoFourthColumnOrRow) {
  GameState = GameStateRecord{};
  struct Case {
    int X, Y;
    bool Hit;
    int Column, Row;
  } cases[] = {
      {286, 200, true, 1, 0},   {285, 205, true, 0, 0},   {222, 142, true, 0, 0},  {221, 200, false, 0, 0},
      {300, 141, false, 0, 0},  {418, 338, false, 0, 0},  {417, 200, false, 0, 0}, {416, 200, false, 0, 0},
      {415, 200, true, 2, 0},   {300, 337, false, 0, 0},  {300, 335, true, 1, 2},  {419, 200, false, 0, 0},
      {300, 339, false, 0, 0},  {350, 270, true, 1, 1},   {351, 271, true, 2, 2},
  };
  for (const Case& c : cases) {
    // Starts outside the board, so a hit that left the cell unfilled would fail the checks below;
    // after a miss its content is not examined.
    BoardCell cell{-1, -1};
    EXPECT_EQ(BoardCellAt(c.X, c.Y, &cell), c.Hit) << c.X << "," << c.Y;
    if (c.Hit) {
      EXPECT_EQ(cell.Column, c.Column) << c.X << "," << c.Y;
      EXPECT_EQ(cell.Row, c.Row) << c.X << "," << c.Y;
    }
  }
}

// A strength of -1 means no label. The labels repeat every 200 pixels, with hits from x 41 to 196
// for the first, so x 220 lies in the gap between two of them.
TEST(ScreenLayout, TitleLabelsReachTwentyPixelsPastTheirPictures) {
  struct Case {
    int X, Y, Strength;
  } cases[] = {
      {41, 321, 0},  {196, 356, 0},  {40, 330, -1},  {197, 330, -1}, {100, 320, -1}, {100, 357, -1},
      {241, 330, 1}, {396, 330, 1},  {397, 330, -1}, {441, 330, 2},  {596, 330, 2},  {597, 330, -1},
      {220, 330, -1}, {500, 300, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(TitleStrengthAt(c.X, c.Y), c.Strength) << c.X << "," << c.Y;
}

TEST(ScreenLayout, ButtonsHaveStrictBounds) {
  struct Case {
    bool (*On)(int, int);
    int X1, Y1, X2, Y2;  // the exclusive bounds
  } cases[] = {
      {OnQuitButton, 450, 150, 587, 187},
      {OnStrengthButton, 420, 50, 557, 87},
      {OnHintButton, 450, 250, 587, 287},
  };
  // Two opposite corners one pixel inside must hit. Each edge is then tried with the other
  // coordinate 5 pixels inside its range, so only the bound under test can cause the miss.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.X1);
    EXPECT_TRUE(c.On(c.X1 + 1, c.Y1 + 1));
    EXPECT_TRUE(c.On(c.X2 - 1, c.Y2 - 1));
    EXPECT_FALSE(c.On(c.X1, c.Y1 + 5));
    EXPECT_FALSE(c.On(c.X2, c.Y1 + 5));
    EXPECT_FALSE(c.On(c.X1 + 5, c.Y1));
    EXPECT_FALSE(c.On(c.X1 + 5, c.Y2));
  }
}

std::string RateText(float rate) {
  // An exact float comparison is enough because UnbeatenRate is a marker that WinRate must return
  // unchanged for a record such as 3 wins and 0 losses.
  if (rate == UnbeatenRate) return UnbeatenText;
  char text[64];
  std::snprintf(text, sizeof text, WinRateFormat, rate);
  return text;
}

// The rate is tenths of games won: 2 wins and 1 loss give 10 * 2 / 3, shown as 6.67. An empty
// record shows 0.00 and no star, not the unbeaten text, although it has no losses either.
TEST(RecordDisplay, ClassStarAndRateText) {
  struct Case {
    uint32_t Wins, Losses;
    int Star;
    const char* Text;
  } cases[] = {
      {2, 1, 2, "勝率：6.67"},  {3, 0, 1, "全勝中！！"},     {0, 0, 0, "勝率：0.00"},
      {0, 7, 0, "勝率：0.00"},  {4, 1, 1, "勝率：8.00"},     {1, 1, 2, "勝率：5.00"},
      {3, 7, 3, "勝率：3.00"},  {1, 9, 0, "勝率：1.00"},     {999, 0, 1, "全勝中！！"},
      // The sum of a crafted record wraps to 0 in 32 bits.
      {1, 0xFFFFFFFFu, 0, "勝率：0.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Wins) + " wins, " + std::to_string(c.Losses) + " losses");
    const float rate = WinRate(c.Wins, c.Losses);
    EXPECT_EQ(ClassStarFor(rate), c.Star);
    EXPECT_EQ(RateText(rate), c.Text);
  }
}

// A win at 999 changes neither count, a loss goes on past 999 (1500 becomes 1501), and a draw
// leaves both alone.
TEST(RecordDisplay, WinsStopAt999AndLossesKeepRising) {
  struct Case {
    int8_t Result;
    uint32_t Wins, Losses, WinsAfter, LossesAfter;
  } cases[] = {
      {ResultPlayerWon, 998, 5, 999, 5}, {ResultPlayerWon, 999, 5, 999, 5},
      {ResultComputerWon, 999, 5, 999, 6}, {ResultComputerWon, 0, 1500, 0, 1501},
      {ResultDraw, 10, 10, 10, 10},
  };
  for (const Case& c : cases) {
    // CountGameResult takes no arguments: it reads the result from GameState and updates the
    // counts there, so the state is cleared and filled before each call.
    GameState = GameStateRecord{};
    GameState.Result = c.Result;
    GameState.Wins = c.Wins;
    GameState.Losses = c.Losses;
    CountGameResult();
    EXPECT_EQ(GameState.Wins, c.WinsAfter);
    EXPECT_EQ(GameState.Losses, c.LossesAfter);
  }
}

}  // namespace
