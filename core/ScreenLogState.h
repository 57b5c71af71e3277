// State of the on-screen log.
#pragma once

constexpr int ScreenLogLines = 80;
constexpr int ScreenLogLineBytes = 255;  // text and its NUL

struct ScreenLog {
  int ScreenLogReady;
  int LogFontHandle;  // -1 when none
  int LogFontLost;    // 1 = (re)create the font before use
  int LogFontSize;
  int TabWidth;  // blanks per TAB
  char LineText[ScreenLogLines][ScreenLogLineBytes];
  int CurrentLine;
  int LineColumn;  // bytes in the current line
  int PixelX;      // width of the current line so far
  int ScreenLogShown;
};
