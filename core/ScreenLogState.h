// State of the on-screen log.
#pragma once

constexpr int ScreenLogLines = 80;
constexpr int ScreenLogLineBytes = 255;

struct ScreenLog {
  int ScreenLogReady;
  int LogFontHandle;
  int LogFontLost;
  int LogFontSize;
  int TabWidth;
  char LineText[ScreenLogLines][ScreenLogLineBytes];
  int CurrentLine;
  int LineColumn;
  int PixelX;
  int ScreenLogShown;
};
